// Follows the machine's connection state and posts 1935 (lParam the online
// flag) to every registered window when it changes.
#pragma once

#include "platform/win/Sync.h"
#include "platform/win/WinTypes.h"

#include <atomic>
#include <set>

class CNetworkStatusWatcher
{
public:
    // Made on first use; its thread ends at process exit, before the
    // toolkit's process-wide state goes.
    static CNetworkStatusWatcher* GetInstance();
    // The watcher when one was made, else null.
    static CNetworkStatusWatcher* Existing();
    // Tests shorten the 3000 ms poll; before the first GetInstance.
    static void SetPollIntervalForTesting(DWORD ms);

    ~CNetworkStatusWatcher();
    CNetworkStatusWatcher(const CNetworkStatusWatcher&) = delete;
    CNetworkStatusWatcher& operator=(const CNetworkStatusWatcher&) = delete;

    void RegisterWindow(HWND hWnd);
    void UnregisterWindow(HWND hWnd);
    void Broadcast();
    // Ends the poll thread; nothing is posted afterwards.
    void StopPolling();
    bool Polling() const { return m_hThread != nullptr; }
    bool IsOnline() const { return m_nOnline != 0; }
    // Polls done so far.
    unsigned PollCount() const { return m_nPolls; }

    std::atomic<int> m_nQuit{0};
    HANDLE m_hStopEvent = nullptr;
    std::atomic<HANDLE> m_hThread{nullptr};
    std::atomic<int> m_nOnline{1};
    CRITICAL_SECTION m_lock;
    std::set<HWND> m_windows;

private:
    CNetworkStatusWatcher();
    static unsigned __stdcall Poll(void* self);
    std::atomic<unsigned> m_nPolls{0};
};
