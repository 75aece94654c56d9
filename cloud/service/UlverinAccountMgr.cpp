/*
 * Signs each cloud account in on a worker thread of its own. StartAccountLogins makes the missing
 * threads and wakes them; a thread sleeps on two events, and each wake it takes leads to one Run,
 * which logs in, records the result in the account map and tells the host window. Thread object
 * and worker share one State through a shared_ptr, so whichever lets go last closes the events.
 * Stopping goes through the stop event and the cancel flag, with a bounded wait.
 */
#include "cloud/service/UlverinAccountMgr.h"

#include "cloud/service/AccountMap.h"
#include "cloud/service/UlverinRequestInterface.h"
#include "cloud/view/UlverinWnd.h"
#include "platform/dui/WinUser.h"
#include "platform/win/Debug.h"
#include "platform/win/Kernel.h"
#include "platform/win/Sync.h"
#include "platform/win/Threads.h"

#include <cstdio>

struct CThreadInitAccount::State
{
    CUlverinWnd* view = nullptr;
    HWND hostWnd = nullptr;
    std::wstring userName;
    HANDLE stopEvent = nullptr; // manual reset, unnamed
    HANDLE wakeEvent = nullptr; // auto reset, unnamed
    std::atomic<bool> cancel{false};
    ~State()
    {
        CloseHandle(stopEvent);
        CloseHandle(wakeEvent);
    }
    // Polls without waiting. The event is manual reset, so looking at it does not use up the stop.
    bool Stopped() const { return WaitForSingleObject(stopEvent, 0) == WAIT_OBJECT_0; }
    void Run();
};

namespace {

// arg is a shared_ptr on the heap, owned by this thread once it runs: its content is moved out and
// the shell deleted.
unsigned __stdcall LoginThread(void* arg)
{
    std::shared_ptr<CThreadInitAccount::State> state(
        std::move(*static_cast<std::shared_ptr<CThreadInitAccount::State>*>(arg)));
    delete static_cast<std::shared_ptr<CThreadInitAccount::State>*>(arg);
    char trace[80];
    snprintf(trace, sizeof trace, "CThreadInitAccount: BeginThread () %lu \n",
             static_cast<unsigned long>(GetCurrentThreadId()));
    OutputDebugStringA(trace);
    // The stop event comes first because the lowest signalled index is reported: with both set,
    // the stop wins.
    HANDLE waits[2] = {state->stopEvent, state->wakeEvent};
    // The stop event is waited on too: a stop while asleep ends at once.
    while (WaitForMultipleObjects(2, waits, FALSE, INFINITE) == WAIT_OBJECT_0 + 1 && !state->Stopped())
        state->Run();
    return 0;
}

} // namespace

void CThreadInitAccount::State::Run()
{
    // An account that is no longer in the map ends the run with no state set and no message sent.
    CCloudAccountInfo known;
    if (!CopyAccount(userName, known))
        return;
    CUlverinRequestInterface request(userName);
    request.SetCancelFlag(&cancel);
    g_pUlverinWnd = view;
    bool ok = request.Login();
    // A thread that outlived its stop leaves the map alone: the panel may be
    // replacing it.
    if (Stopped())
        return;
    // Recorded before the message goes out, so its handler finds the new state. SendMessage
    // returns only after handling, which keeps the pointer to userName valid.
    SetAccountLoginState(userName, ok ? 1 : 2);
    // A stopped thread tells nobody: its panel may be going away.
    if (!Stopped() && hostWnd)
        SendMessage(hostWnd, UM_INIT_ACCOUNT_FINISH_ULVERIN, reinterpret_cast<WPARAM>(&userName), 0);
}

CThreadInitAccount::CThreadInitAccount(CUlverinWnd* view, const std::wstring& userName)
    : m_state(std::make_shared<State>())
{
    m_state->view = view;
    m_state->hostWnd = view ? view->m_hHostWnd : nullptr;
    m_state->userName = userName;
    m_state->stopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    m_state->wakeEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!m_state->stopEvent || !m_state->wakeEvent)
        return;
    // The thread needs a reference of its own before it runs; if it fails to start, the copy is
    // deleted here.
    auto* arg = new std::shared_ptr<State>(m_state);
    m_hThread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, LoginThread, arg, 0, nullptr));
    if (!m_hThread)
        delete arg;
}

CThreadInitAccount::~CThreadInitAccount()
{
    if (!m_hThread)
        return;
    // Set before the cancel flag: a login broken off by the flag then finds Stopped() true and is
    // not recorded as failed.
    SetEvent(m_state->stopEvent);
    m_state->cancel = true;
    // A sign-in may be sending 3226 to this very thread: serve it meanwhile.
    HANDLE thread = m_hThread;
    DuiWaitServingMessages(
        [thread](DWORD slice) { return WaitForSingleObject(thread, slice) == WAIT_OBJECT_0; }, kStopWaitMs);
    CloseHandle(m_hThread);
}

// The event is auto reset: several wakes during one sign-in merge into a single further one.
void CThreadInitAccount::Wake()
{
    if (m_state->wakeEvent)
        SetEvent(m_state->wakeEvent);
}

CUlverinAccountMgr::~CUlverinAccountMgr()
{
    // The thread objects are destroyed one after another, each waiting up to kStopWaitMs: five
    // stalled logins take about a second.
    m_threads.clear();
}

void CUlverinAccountMgr::StartAccountLogins()
{
    // Set before the first wake, so no login of this round can finish ahead of the count.
    g_nLoginStartCount = static_cast<int>(g_mapAccount.size());
    for (const auto& [name, account] : g_mapAccount) {
        auto& thread = m_threads[name];
        if (!thread)
            thread = std::make_shared<CThreadInitAccount>(m_pView, name);
        thread->Wake();
    }
}
