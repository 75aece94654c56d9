#include "cloud/service/UlverinThreadBase.h"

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
    WaitForSingleObject(m_hThread, INFINITE);
    CloseHandle(m_hThread);
    m_hThread = nullptr;
}

bool CUlverinThreadBase::WaitForStop(DWORD ms)
{
    if (!m_hStopEvent)
        m_hStopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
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
    if (!m_hThread || !GetExitCodeThread(m_hThread, &code) || code != STILL_ACTIVE)
        return true;
    if (m_hStopEvent && SetEvent(m_hStopEvent))
        return WaitForSingleObject(m_hThread, timeout) == WAIT_OBJECT_0;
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
