#include "cloud/service/NetworkStatusWatcher.h"

#include "cloud/view/UlverinWnd.h"
#include "platform/dui/WinUser.h"
#include "platform/win/Debug.h"
#include "platform/win/Kernel.h"
#include "platform/win/Shell.h"
#include "platform/win/Threads.h"

#include <cstdlib>
#include <memory>
#include <mutex>

namespace {

std::atomic<DWORD> g_pollMs{3000};
std::mutex g_instanceLock;
// The object lives until the process ends (panels going away at exit still
// unregister from it); its thread ends at exit.
CNetworkStatusWatcher* g_instance = nullptr;

// Registered after the toolkit's and the thread layer's process-wide state
// was made, so it runs before that state goes: the poll thread never posts
// into a torn-down message queue.
void StopWatcherAtExit()
{
    if (CNetworkStatusWatcher* watcher = CNetworkStatusWatcher::Existing())
        watcher->StopPolling();
}

} // namespace

CNetworkStatusWatcher* CNetworkStatusWatcher::GetInstance()
{
    std::lock_guard<std::mutex> hold(g_instanceLock);
    if (!g_instance) {
        g_instance = new CNetworkStatusWatcher;
        std::atexit(StopWatcherAtExit);
    }
    return g_instance;
}

CNetworkStatusWatcher* CNetworkStatusWatcher::Existing()
{
    std::lock_guard<std::mutex> hold(g_instanceLock);
    return g_instance;
}

void CNetworkStatusWatcher::SetPollIntervalForTesting(DWORD ms)
{
    g_pollMs = ms;
}

CNetworkStatusWatcher::CNetworkStatusWatcher()
{
    InitializeCriticalSection(&m_lock);
    m_hStopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    m_hThread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, Poll, this, 0, nullptr));
}

CNetworkStatusWatcher::~CNetworkStatusWatcher()
{
    StopPolling();
    CloseHandle(m_hStopEvent);
    DeleteCriticalSection(&m_lock);
}

void CNetworkStatusWatcher::StopPolling()
{
    m_nQuit = 1;
    SetEvent(m_hStopEvent);
    HANDLE thread = m_hThread.exchange(nullptr);
    if (thread) {
        // The thread waits on the stop event and only posts: it ends at once.
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
    }
}

void CNetworkStatusWatcher::RegisterWindow(HWND hWnd)
{
    EnterCriticalSection(&m_lock);
    m_windows.insert(hWnd);
    LeaveCriticalSection(&m_lock);
}

void CNetworkStatusWatcher::UnregisterWindow(HWND hWnd)
{
    EnterCriticalSection(&m_lock);
    m_windows.erase(hWnd);
    LeaveCriticalSection(&m_lock);
}

void CNetworkStatusWatcher::Broadcast()
{
    EnterCriticalSection(&m_lock);
    for (HWND hWnd : m_windows)
        PostMessage(hWnd, UM_NETWORK_STATE, 0, m_nOnline);
    LeaveCriticalSection(&m_lock);
}

unsigned __stdcall CNetworkStatusWatcher::Poll(void* arg)
{
    auto* self = static_cast<CNetworkStatusWatcher*>(arg);
    while (!self->m_nQuit) {
        WaitForSingleObject(self->m_hStopEvent, g_pollMs);
        if (self->m_nQuit)
            break;
        int online = InternetGetConnectedState(nullptr, 0) ? 1 : 0;
        if (online != self->m_nOnline) {
            self->m_nOnline = online;
            self->Broadcast();
        }
        ++self->m_nPolls;
    }
    OutputDebugStringA("Network Status Watch Thread Exit ... \n");
    return 0;
}
