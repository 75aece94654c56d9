/*
 * Runs a worker that sleeps on its work event and, once woken, at most writes one trace line. The
 * constructor makes the events before it starts the thread; SetWorkEvent wakes the worker, and the
 * destructor signals stop and work together before it waits.
 */
#include "common/ThreadEmailLogin.h"

#include "common/PathHelpers.h"
#include "common/StringConversion.h"
#include "platform/win/Kernel.h"
#include "platform/win/Sync.h"

CThreadEmailLogin::CThreadEmailLogin()
{
    m_hEvent = CreateEventW(nullptr, TRUE, FALSE, L"EventThreadEmailLogin");
    m_hWorkEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    // The thread starts only if the work event exists, because DoTask waits on it with no timeout.
    if (m_hWorkEvent && !m_hThread) {
        if (BeginThread())
            DebugTraceA("CThreadHttpRequest: BeginThread () %d \n", static_cast<int>(GetCurrentThreadId()));
        else
            DebugTraceA("ListUpdateThread Begin Failed! \n");
    }
}

CThreadEmailLogin::~CThreadEmailLogin()
{
    DebugTraceA("CThreadEmailLogin::~CThreadEmailLogin()\n");
    if (m_hThread) {
        SetEvent(m_hEvent);
        // DoTask blocks on the work event alone, so the stop event by itself would not wake it.
        SetEvent(m_hWorkEvent);
        Sleep(0);
        // The thread reads this object, so it is never left running past
        // the destructor: after the bounded wait it is waited for in full.
        if (WaitForSingleObject(m_hThread, 5000) == WAIT_TIMEOUT) {
            DebugTraceA("CThreadEmailLogin: thread still running after 5000 ms, waiting\n");
            WaitForSingleObject(m_hThread, INFINITE);
        }
    }
    if (m_hWorkEvent)
        CloseHandle(m_hWorkEvent);
}

void CThreadEmailLogin::SetWorkEvent()
{
    if (m_hWorkEvent)
        SetEvent(m_hWorkEvent);
}

int CThreadEmailLogin::DoTask()
{
    WaitForSingleObject(m_hWorkEvent, INFINITE);
    if (WaitForStop(0))
        DebugTraceA("CThreadEmailLogin::DoTask() begin: %s\n", WideToAnsi(m_strText).c_str());
    return 0;
}
