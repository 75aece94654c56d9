// Base of the file box's workers (the engine has its own CTmThreadBase): one
// thread running DoTask, its own unnamed manual-reset stop event (a named one
// would be shared with the cloud library's workers and between two workers of
// one class).
#pragma once

#include "platform/win/WinTypes.h"

#include <memory>

class CTamsickThreadBase
{
public:
    CTamsickThreadBase();
    CTamsickThreadBase(const CTamsickThreadBase&) = delete;
    CTamsickThreadBase& operator=(const CTamsickThreadBase&) = delete;
    // The thread must have ended (StopThread) before the object goes.
    virtual ~CTamsickThreadBase();

    // 0 when the stop event is set within ms, 1 when the time ran out.
    virtual int WaitForStop(DWORD ms);
    virtual int DoTask() = 0;

    // Starts the thread once; true when it exists.
    bool BeginThread();
    // True while the thread runs (exit code 259).
    bool IsRunning() const;
    // Sets the stop event and waits up to timeout for the thread, serving
    // sent messages when called on the user-interface thread (the worker may
    // be inside a send to it). True when the thread has ended.
    bool StopThread(DWORD timeout);
    // Waits for the thread without stopping it.
    bool WaitThreadEnd(DWORD timeout);

    HANDLE m_hStopEvent = nullptr;
    HANDLE m_hThread = nullptr;
    unsigned m_nThreadId = 0;

private:
    static unsigned __stdcall ThreadProc(void* self);
};

// Stops the worker and deletes it; a thread that does not end within timeout
// is never killed: the object is deleted by a watcher once its thread ends.
void StopAndDeleteWorker(CTamsickThreadBase* worker, DWORD timeout);
