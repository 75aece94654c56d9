// One login thread per cloud account, and the manager that starts them.
#pragma once

#include "platform/win/WinTypes.h"

#include <map>
#include <memory>
#include <string>

class CUlverinWnd;

// Signs one account in on each wake and sends 3226 to the panel's host
// window. Its state is shared with the thread, so a thread that outlives
// the bounded stop finishes on objects it still holds.
class CThreadInitAccount
{
public:
    CThreadInitAccount(CUlverinWnd* view, const std::wstring& userName);
    CThreadInitAccount(const CThreadInitAccount&) = delete;
    CThreadInitAccount& operator=(const CThreadInitAccount&) = delete;
    virtual ~CThreadInitAccount();

    void Wake();
    // How long the destructor waits for the thread.
    static constexpr DWORD kStopWaitMs = 200;

    struct State;

private:
    std::shared_ptr<State> m_state;
    HANDLE m_hThread = nullptr;
};

class CUlverinAccountMgr
{
public:
    explicit CUlverinAccountMgr(CUlverinWnd* view) : m_pView(view) {}
    CUlverinAccountMgr(const CUlverinAccountMgr&) = delete;
    CUlverinAccountMgr& operator=(const CUlverinAccountMgr&) = delete;
    virtual ~CUlverinAccountMgr();

    // A thread for every account of the map that has none; every thread
    // is woken, so every account signs in (again).
    void StartAccountLogins();
    size_t ThreadCount() const { return m_threads.size(); }

private:
    CUlverinWnd* m_pView;
    std::map<std::wstring, std::shared_ptr<CThreadInitAccount>> m_threads;
};
