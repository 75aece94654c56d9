// Base of the cloud library's workers: one thread running DoTask, an
// unnamed manual-reset stop event (a named one would be shared by every
// instance of the library, and by other processes of the user).
#pragma once

#include "platform/win/WinTypes.h"

class CUlverinThreadBase
{
public:
    CUlverinThreadBase() = default;
    CUlverinThreadBase(const CUlverinThreadBase&) = delete;
    CUlverinThreadBase& operator=(const CUlverinThreadBase&) = delete;
    // Stops a thread still running and waits for it: it runs on this object.
    virtual ~CUlverinThreadBase();

    // False when the stop event is set within ms, true when the time ran out.
    virtual bool WaitForStop(DWORD ms);
    virtual int DoTask() = 0;

    // Starts the thread once; true when it exists.
    bool BeginThread();
    // True when the thread has ended (at once when it already had) within
    // timeout; false when it still runs (it cannot be ended by force).
    bool StopThread(DWORD timeout, bool force = false);

    HANDLE m_hStopEvent = nullptr;
    HANDLE m_hThread = nullptr;
    unsigned m_nThreadId = 0;

protected:
    // Derived destructors stop their thread first, while their members live.
    void EndThread();

private:
    static unsigned __stdcall ThreadProc(void* self);
};

// The pattern of the event-driven workers: each wake runs Run once; two
// wakes before a run give one run (the wake event resets itself).
class CUlverinWakeThread : public CUlverinThreadBase
{
public:
    CUlverinWakeThread();
    ~CUlverinWakeThread() override;
    void Wake();
    // Ends the thread after its current run; derived destructors call it
    // first, so that no run meets a half-destroyed worker.
    void StopWorker();
    int DoTask() override;
    virtual void Run() = 0;

    HANDLE m_hWakeEvent = nullptr;
};
