// Base classes of the background workers.
//
// Queue workers (CBaseSingleThread, CBaseSingleThread2, CBaseMultiThread) sleep on a
// counting semaphore of at most 1024 pending wake-ups; the derived class keeps its own
// queue and releases m_hSemaphore once per item, and every release runs DoTask once.
// CTmThreadBase runs DoTask once on its own thread with a stop-and-done event.
//
// No base starts a thread in its constructor: the thread calls the derived
// class's DoTask, so the most-derived class starts it (Start, AddWorkers,
// BeginThread) once it is whole. Wake-ups given before wait for the start.
//
// A stop sets the quit flag, wakes the thread and waits a bounded time. Threads are
// never ended by force: one that does not end in time is left running (it ends at its
// next look at the quit flag), which the stop reports by returning false and through
// the debugger output. The destructors then wait for such a thread without limit,
// because it still runs on this object. Derived classes stop in their own destructor,
// while their part of the object still exists.
#pragma once

#include "platform/win/WinTypes.h"

#include <memory>
#include <vector>

class CBaseSingleThread
{
public:
    enum
    {
        MaxPendingWakeups = 1024,
        DefaultStopWait = 5000,
    };

    CBaseSingleThread();
    virtual ~CBaseSingleThread();
    CBaseSingleThread(const CBaseSingleThread&) = delete;
    CBaseSingleThread& operator=(const CBaseSingleThread&) = delete;

    // One unit of work per wake-up; the default only yields.
    virtual void DoTask();
    // Writes the class name to the debugger output.
    virtual void GetName();

    // Starts the thread; true when it runs (at once when it already did).
    bool Start();
    // True when the thread has ended (or none ran); false when it did not end within
    // dwMilliseconds and was left running. Pending wake-ups are dropped.
    bool Stop(DWORD dwMilliseconds);

protected:
    HANDLE m_hThread;
    unsigned m_nThreadId;
    int m_nQuit;
    HANDLE m_hSemaphore;

    static unsigned __stdcall ThreadProc(void* pParam);

    explicit CBaseSingleThread(const char* pszClassName);

private:
    // A thread that outlived its stop; waited for by the destructor.
    HANDLE m_hLeftRunning;
    const char* m_pszClassName;
};

// A second, independent single-thread queue, so that one class can inherit two.
class CBaseSingleThread2 : public CBaseSingleThread
{
public:
    CBaseSingleThread2();
    void GetName() override;
    bool Stop();
};

class CBaseMultiThread
{
public:
    enum
    {
        MaxPendingWakeups = 1024,
        MaxWorkersPerCall = 1024,
        StopWait = 5000,
    };

    struct CThreadInfo
    {
        HANDLE m_hThread;
        int m_nQuit;
        CBaseMultiThread* m_pOwner;
        CThreadInfo(CBaseMultiThread* pOwner) : m_hThread(nullptr), m_nQuit(0), m_pOwner(pOwner) {}
        ~CThreadInfo();
        CThreadInfo(const CThreadInfo&) = delete;
        CThreadInfo& operator=(const CThreadInfo&) = delete;
    };

    // Starts with no worker: the owner adds them.
    CBaseMultiThread();
    virtual ~CBaseMultiThread();
    CBaseMultiThread(const CBaseMultiThread&) = delete;
    CBaseMultiThread& operator=(const CBaseMultiThread&) = delete;

    // Runs on several workers at once: derived pools guard their queues.
    virtual void DoTask();
    virtual void GetName();

    // False for more than 1024 (nothing started) or when a worker cannot start (the
    // whole pool is then stopped); true at once for 0.
    bool AddWorkers(int nCount);
    // Stops every worker and empties the list; false when a worker was left running.
    bool StopWorkers();

protected:
    std::vector<std::shared_ptr<CThreadInfo>> m_vecWorkers;
    HANDLE m_hSemaphore;
    int m_nStopping;

    static unsigned __stdcall WorkerProc(void* pParam);

private:
    std::vector<HANDLE> m_vecLeftRunning;
};

class CTmThreadBase
{
public:
    CTmThreadBase();
    // Closes the handles; it does not stop the thread: owners call StopThread first.
    virtual ~CTmThreadBase();
    CTmThreadBase(const CTmThreadBase&) = delete;
    CTmThreadBase& operator=(const CTmThreadBase&) = delete;

    // Waits up to dwMilliseconds on the stop-and-done event: false when it is signalled
    // (stop asked, or the job is done), true when the time ran out. DoTask bodies call it
    // between steps as the test whether to go on and as an interruptible sleep.
    virtual bool WaitForStop(DWORD dwMilliseconds);
    // The whole job; its result becomes the thread's exit code.
    virtual int DoTask() = 0;

    // Runs DoTask once on a new thread; an object runs at most one thread in its life.
    bool BeginThread();
    bool IsRunning();
    // Signals the event and waits for the thread without limit. True when the thread
    // has ended or was not running, false when the wait failed.
    bool StopThread();

protected:
    HANDLE m_hEvent;
    HANDLE m_hThread;
    unsigned m_nThreadId;

    static unsigned __stdcall ThreadProc(void* pParam);

private:
    // The event, made on first use when the derived class did not make its own.
    HANDLE EnsureEvent();
};
