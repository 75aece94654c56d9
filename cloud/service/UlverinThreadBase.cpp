/*
 * Runs one worker thread per object and ends it through a stop event. BeginThread passes the
 * object to ThreadProc, which calls the virtual DoTask; a DoTask learns of the stop through
 * WaitForStop. The wake variant adds a second event and makes DoTask a loop around Run.
 * Destructors wait for the thread before they close the events it uses.
 */
#include "cloud/service/UlverinThreadBase.h"

#include "platform/dui/WinUser.h"
#include "platform/win/Kernel.h"
#include "platform/win/Sync.h"
#include "platform/win/Threads.h"

CUlverinThreadBase::~CUlverinThreadBase()
{
    EndThread();
    if (m_hStopEvent)
        CloseHandle(m_hStopEvent);
}

void CUlverinThreadBase::EndThread()
{
    if (!m_hThread)
        return;
    if (m_hStopEvent)
        SetEvent(m_hStopEvent);
    // On the user-interface thread the wait serves sent messages: the thread
    // may be inside a blocking send to a window of this thread.
    HANDLE thread = m_hThread;
    DuiWaitServingMessages([thread](DWORD slice) { return WaitForSingleObject(thread, slice) == WAIT_OBJECT_0; },
                           INFINITE);
    CloseHandle(m_hThread);
    m_hThread = nullptr;
}

bool CUlverinThreadBase::WaitForStop(DWORD ms)
{
    if (!m_hStopEvent)
        m_hStopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // Only a time-out means "go on": a failed wait counts as a stop too, so a loop on this call
    // ends instead of spinning.
    return WaitForSingleObject(m_hStopEvent, ms) == WAIT_TIMEOUT;
}

bool CUlverinThreadBase::BeginThread()
{
    if (!m_hStopEvent)
        m_hStopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!m_hThread)
        m_hThread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, ThreadProc, this, 0, &m_nThreadId));
    return m_hThread != nullptr;
}

bool CUlverinThreadBase::StopThread(DWORD timeout, bool)
{
    DWORD code = 0;
    // A thread that has ended keeps its handle here; EndThread still has to close it.
    if (!m_hThread || !GetExitCodeThread(m_hThread, &code) || code != STILL_ACTIVE)
        return true;
    if (m_hStopEvent && SetEvent(m_hStopEvent)) {
        HANDLE thread = m_hThread;
        return DuiWaitServingMessages(
            [thread](DWORD slice) { return WaitForSingleObject(thread, slice) == WAIT_OBJECT_0; }, timeout);
    }
    return true;
}

unsigned __stdcall CUlverinThreadBase::ThreadProc(void* self)
{
    auto* thread = static_cast<CUlverinThreadBase*>(self);
    int result = thread ? thread->DoTask() : 0;
    if (thread && thread->m_hStopEvent)
        SetEvent(thread->m_hStopEvent);
    return static_cast<unsigned>(result);
}

CUlverinWakeThread::CUlverinWakeThread()
{
    m_hStopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    m_hWakeEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
}

CUlverinWakeThread::~CUlverinWakeThread()
{
    StopWorker();
    if (m_hWakeEvent)
        CloseHandle(m_hWakeEvent);
}

void CUlverinWakeThread::StopWorker()
{
    if (m_hThread && m_hWakeEvent) {
        // The stop must be set first. Were the wake first, the thread could see no stop, run once
        // more and then sleep for good on a wake already used up.
        SetEvent(m_hStopEvent);
        SetEvent(m_hWakeEvent);
    }
    EndThread();
}

void CUlverinWakeThread::Wake()
{
    if (m_hWakeEvent)
        SetEvent(m_hWakeEvent);
}

int CUlverinWakeThread::DoTask()
{
    for (;;) {
        DWORD woken = WaitForSingleObject(m_hWakeEvent, INFINITE);
        if (!WaitForStop(0))
            return 0;
        if (woken != WAIT_OBJECT_0)
            return 0;
        Run();
    }
}
