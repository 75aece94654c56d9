// The keep-alive worker and the short workers of the panel.
#pragma once

#include "cloud/service/UlverinThreadBase.h"

#include <atomic>
#include <string>

class CUlverinWnd;

// Every interval asks the history of "f-mybox" (start 0, limit 1) for each
// signed-in account, so the service keeps its session; a new Set-Cookie in
// the answer replaces the stored session. The first touch comes one
// interval after the start; a stop ends the wait at once.
class CThreadActiveCookies : public CUlverinThreadBase
{
public:
    ~CThreadActiveCookies() override;
    int DoTask() override;
    // 900,000 ms unless a test shortens it; read at each wait.
    static void SetIntervalForTesting(DWORD ms);

private:
    std::atomic<bool> m_cancel{false};
};

// Deletes, restores, deletes for good or unshares the nodes the list
// control names; on success asks the panel to load the list again (3227).
class CThreadDeleteListItem : public CUlverinWakeThread
{
public:
    explicit CThreadDeleteListItem(CUlverinWnd* view);
    ~CThreadDeleteListItem() override;
    void Run() override;

    // Written by the list control before Wake, on the user-interface thread.
    std::wstring m_strParam;
    std::wstring m_strAccount;
    int m_nCode = 0; // 0 delete, 1 restore, 2 delete for good, else unshare

protected:
    // For a derived worker, which starts the thread once it is whole: a thread
    // started here would meet the object while it is still being built.
    struct NotStarted
    {
    };
    CThreadDeleteListItem(CUlverinWnd* view, NotStarted) : m_pView(view) {}

private:
    CUlverinWnd* m_pView;
};

// Builds the roots and then the tree nodes of every account whose login has
// ended, in the order their 3226 arrived; the panel's work runs on the
// user-interface thread.
class CThreadAccountFinish : public CUlverinWakeThread
{
public:
    explicit CThreadAccountFinish(CUlverinWnd* view);
    ~CThreadAccountFinish() override;
    void Run() override;

private:
    CUlverinWnd* m_pView;
};

// Rebuilds the panel after "UpdateUlverin" (and, as the language worker,
// after a new language): Reinitialize, then the buttons.
class CThreadUpdateCloud : public CUlverinWakeThread
{
public:
    explicit CThreadUpdateCloud(CUlverinWnd* view) : CThreadUpdateCloud(view, true) {}
    ~CThreadUpdateCloud() override;
    void Run() override;

protected:
    // A derived worker starts the thread once it is whole: the thread calls
    // its virtual members.
    CThreadUpdateCloud(CUlverinWnd* view, bool start);

private:
    CUlverinWnd* m_pView;
};

class CThreadUpdateLanguage final : public CThreadUpdateCloud
{
public:
    explicit CThreadUpdateLanguage(CUlverinWnd* view) : CThreadUpdateCloud(view, false) { BeginThread(); }
    ~CThreadUpdateLanguage() override { StopWorker(); }
};
