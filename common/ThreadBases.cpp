/*
 * Runs background work on threads that sleep until they are woken. In the queue classes a stop
 * sets a quit flag, releases the semaphore and waits; the thread looks at the flag after each
 * wake-up and before any work. CTmThreadBase instead runs one job and uses a single event both to
 * ask for the stop and to announce the end. Thread handles in the queue classes are taken by
 * atomic exchange, so the stopping side and the thread itself never close the same one twice.
 */
#include "common/ThreadBases.h"

#include "platform/win/Debug.h"
#include "platform/win/Sync.h"
#include "platform/win/Threads.h"

#include <string>

namespace {

// The flags are plain ints shared between threads, so the thread loops read them and the stops
// write them through these atomic helpers.
int LoadFlag(const int& flag)
{
    return __atomic_load_n(&flag, __ATOMIC_SEQ_CST);
}

void StoreFlag(int& flag, int value)
{
    __atomic_store_n(&flag, value, __ATOMIC_SEQ_CST);
}

// Returns the handle and leaves null in its place. Whoever receives the non-null value owns it and
// must close it; the other side gets null and leaves it alone.
HANDLE TakeHandle(HANDLE& h)
{
    return __atomic_exchange_n(&h, static_cast<HANDLE>(nullptr), __ATOMIC_SEQ_CST);
}

// The new thread runs at once with the default stack size. A failed start returns 0, which callers
// see as a null handle.
HANDLE StartThread(unsigned(__stdcall* proc)(void*), void* arg, unsigned* id)
{
    return reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, proc, arg, 0, id));
}

void ReportLeftRunning(const char* className, const char* what)
{
    OutputDebugStringA((std::string(className) + ": " + what + "\n").c_str());
}

// A thread that was left running still works on its object: the object may not go away first.
void WaitForLeftThread(HANDLE& h, const char* className)
{
    if (!h)
        return;
    ReportLeftRunning(className, "waiting for a thread that did not stop in time");
    WaitForSingleObject(h, INFINITE);
    CloseHandle(h);
    // A cleared handle makes a repeated call return at once.
    h = nullptr;
}

} // namespace

// ---- CBaseSingleThread ----

CBaseSingleThread::CBaseSingleThread() : CBaseSingleThread("CBaseSingleThread") {}

// The class name is kept as a pointer, not copied, so it must outlive the object, as a string
// literal does. The semaphore starts at 0, so the thread sleeps until the first release.
CBaseSingleThread::CBaseSingleThread(const char* pszClassName)
    : m_hThread(nullptr), m_nThreadId(0), m_nQuit(0), m_hSemaphore(nullptr), m_hLeftRunning(nullptr),
      m_pszClassName(pszClassName)
{
    m_hSemaphore = CreateSemaphore(nullptr, 0, MaxPendingWakeups, nullptr);
}

bool CBaseSingleThread::Start()
{
    if (m_hThread)
        return true;
    if (!m_hSemaphore)
        return false;
    m_hThread = StartThread(ThreadProc, this, &m_nThreadId);
    return m_hThread != nullptr;
}

CBaseSingleThread::~CBaseSingleThread()
{
    // The order matters: the thread waits on the semaphore and reads this object's members, so it
    // must have ended before the semaphore is closed.
    Stop(DefaultStopWait);
    WaitForLeftThread(m_hLeftRunning, m_pszClassName);
    if (m_hSemaphore)
        CloseHandle(m_hSemaphore);
}

void CBaseSingleThread::DoTask()
{
    Sleep(0);
}

void CBaseSingleThread::GetName()
{
    OutputDebugStringA("CBaseSingleThread");
}

bool CBaseSingleThread::Stop(DWORD dwMilliseconds)
{
    if (!m_hThread)
        return true;
    // The flag is set before the release, so the thread finds it when it wakes. If the semaphore
    // is already at its limit the release adds nothing, but the pending wake-ups rouse the thread
    // just as well.
    StoreFlag(m_nQuit, 1);
    ReleaseSemaphore(m_hSemaphore, 1, nullptr);
    Sleep(0);
    HANDLE thread = TakeHandle(m_hThread);
    if (!thread)
        return true; // the thread gave up on its own after a wait failure
    const DWORD r = WaitForSingleObject(thread, dwMilliseconds);
    m_nThreadId = 0;
    if (r != WAIT_OBJECT_0) {
        // Left running with the quit flag set: it ends when its current task returns.
        ReportLeftRunning(m_pszClassName, "thread did not stop in time and was left running");
        if (m_hLeftRunning)
            CloseHandle(m_hLeftRunning);
        m_hLeftRunning = thread;
        return false;
    }
    CloseHandle(thread);
    // Cleared only once the thread has ended, so that a later Start can work. Clearing it after a
    // timeout would let the left thread carry on with further tasks.
    StoreFlag(m_nQuit, 0);
    return true;
}

unsigned __stdcall CBaseSingleThread::ThreadProc(void* pParam)
{
    auto* self = static_cast<CBaseSingleThread*>(pParam);
    if (!self)
        return 0;
    for (;;) {
        const DWORD r = WaitForSingleObject(self->m_hSemaphore, INFINITE);
        // Checked before DoTask, so the wake-up sent by Stop runs no task and items still queued
        // are left undone.
        if (LoadFlag(self->m_nQuit))
            return 0;
        if (r == WAIT_OBJECT_0) {
            self->DoTask();
            continue;
        }
        if (r == WAIT_TIMEOUT)
            continue;
        // Reached when the wait itself failed. The thread gives up and closes its own handle,
        // unless Stop has already taken it and is waiting on it.
        if (HANDLE own = TakeHandle(self->m_hThread))
            CloseHandle(own);
        self->m_nThreadId = 0;
        return 0;
    }
}

// ---- CBaseSingleThread2 ----

CBaseSingleThread2::CBaseSingleThread2() : CBaseSingleThread("CBaseSingleThread2") {}

void CBaseSingleThread2::GetName()
{
    OutputDebugStringA("CBaseSingleThread2");
}

// This overload hides the base's Stop(DWORD), so the base version has to be named in full, here
// and by callers who want another time limit.
bool CBaseSingleThread2::Stop()
{
    return CBaseSingleThread::Stop(DefaultStopWait);
}

// ---- CBaseMultiThread ----

CBaseMultiThread::CThreadInfo::~CThreadInfo()
{
    // Runs when the last reference to the record goes, be it the list's or the worker's. A handle
    // already taken by StopWorkers or by the worker is null by now and is not closed again.
    if (m_hThread) {
        CloseHandle(m_hThread);
        m_nQuit = 1;
        Sleep(1);
    }
}

CBaseMultiThread::CBaseMultiThread() : m_hSemaphore(nullptr), m_nStopping(0)
{
    m_hSemaphore = CreateSemaphore(nullptr, 0, MaxPendingWakeups, nullptr);
}

CBaseMultiThread::~CBaseMultiThread()
{
    // Same order as in the single-thread class: workers use the owner's semaphore and DoTask, so
    // all must have ended before the semaphore is closed.
    StopWorkers();
    for (HANDLE& h : m_vecLeftRunning)
        WaitForLeftThread(h, "CBaseMultiThread");
    if (m_hSemaphore)
        CloseHandle(m_hSemaphore);
}

void CBaseMultiThread::DoTask()
{
    Sleep(0);
}

void CBaseMultiThread::GetName()
{
    OutputDebugStringA("CBaseMultiThread");
}

bool CBaseMultiThread::AddWorkers(int nCount)
{
    if (nCount < 0 || nCount > MaxWorkersPerCall)
        return false;
    if (nCount > 0 && !m_hSemaphore)
        return false;
    for (int i = 0; i < nCount; ++i) {
        auto info = std::make_shared<CThreadInfo>(this);
        // The worker holds its own reference, so that its record outlives an emptied list.
        auto* ref = new std::shared_ptr<CThreadInfo>(info);
        info->m_hThread = StartThread(WorkerProc, ref, nullptr);
        if (!info->m_hThread) {
            // On success WorkerProc owns ref and frees it; here no thread exists to do so.
            delete ref;
            StopWorkers();
            return false;
        }
        m_vecWorkers.push_back(info);
    }
    return true;
}

bool CBaseMultiThread::StopWorkers()
{
    if (m_vecWorkers.empty())
        return true;
    // All flags are set before any release, because a wake-up may reach any worker, and one that
    // found its flag clear would use it up on a task.
    for (auto& w : m_vecWorkers)
        StoreFlag(w->m_nQuit, 1);
    StoreFlag(m_nStopping, 1);
    // Each stopping worker uses up one wake-up, so four workers need four.
    ReleaseSemaphore(m_hSemaphore, static_cast<LONG>(m_vecWorkers.size()), nullptr);
    Sleep(0);
    bool allEnded = true;
    for (auto& w : m_vecWorkers) {
        HANDLE h = TakeHandle(w->m_hThread);
        if (!h)
            continue;
        // The limit holds for each worker in turn, so three stuck workers can hold the caller for
        // about 3 x 5000 ms, or 15 seconds.
        if (WaitForSingleObject(h, StopWait) != WAIT_OBJECT_0) {
            GetName();
            ReportLeftRunning("CBaseMultiThread", "worker did not stop in time and was left running");
            m_vecLeftRunning.push_back(h);
            allEnded = false;
            continue;
        }
        CloseHandle(h);
    }
    m_vecWorkers.clear();
    StoreFlag(m_nStopping, 0);
    return allEnded;
}

unsigned __stdcall CBaseMultiThread::WorkerProc(void* pParam)
{
    // Takes over the heap-held reference from AddWorkers, so it is released on every way out of
    // this function.
    std::unique_ptr<std::shared_ptr<CThreadInfo>> ref(static_cast<std::shared_ptr<CThreadInfo>*>(pParam));
    if (!ref || !*ref)
        return 0;
    CThreadInfo& info = **ref;
    CBaseMultiThread* owner = info.m_pOwner;
    if (!owner) {
        if (HANDLE own = TakeHandle(info.m_hThread))
            CloseHandle(own);
        return 0;
    }
    for (;;) {
        const DWORD r = WaitForSingleObject(owner->m_hSemaphore, INFINITE);
        if (LoadFlag(info.m_nQuit))
            return 0;
        if (r == WAIT_OBJECT_0) {
            owner->DoTask();
            continue;
        }
        if (r == WAIT_TIMEOUT)
            continue;
        if (HANDLE own = TakeHandle(info.m_hThread))
            CloseHandle(own);
        return 0;
    }
}

// ---- CTmThreadBase ----

CTmThreadBase::CTmThreadBase() : m_hEvent(nullptr), m_hThread(nullptr), m_nThreadId(0) {}

CTmThreadBase::~CTmThreadBase()
{
    if (m_hThread)
        CloseHandle(m_hThread);
    if (m_hEvent)
        CloseHandle(m_hEvent);
}

// The job's thread and the stopping thread may both get here first. The exchange lets one event
// win; the loser closes its own and returns the winner's, which the failed exchange has put in
// expected.
HANDLE CTmThreadBase::EnsureEvent()
{
    HANDLE current = __atomic_load_n(&m_hEvent, __ATOMIC_SEQ_CST);
    if (current)
        return current;
    // A manual-reset event stays signalled, so after a stop every later WaitForStop returns false,
    // not just the first.
    HANDLE made = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    if (!made)
        return nullptr;
    HANDLE expected = nullptr;
    if (!__atomic_compare_exchange_n(&m_hEvent, &expected, made, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST)) {
        CloseHandle(made);
        return expected;
    }
    return made;
}

bool CTmThreadBase::WaitForStop(DWORD dwMilliseconds)
{
    HANDLE e = EnsureEvent();
    if (!e)
        return true;
    const DWORD r = WaitForSingleObject(e, dwMilliseconds);
    // Every result other than a signal, a failed wait included, tells the caller to go on.
    return !(r == WAIT_OBJECT_0 || r == WAIT_ABANDONED);
}

bool CTmThreadBase::BeginThread()
{
    // The handle is kept after the job ends, so a second call returns true without starting
    // anything.
    if (m_hThread)
        return true;
    m_hThread = StartThread(ThreadProc, this, &m_nThreadId);
    return m_hThread != nullptr;
}

bool CTmThreadBase::IsRunning()
{
    DWORD code = 0;
    // STILL_ACTIVE is the ordinary number 259, so a DoTask that returned 259 would look as if it
    // were still running.
    return m_hThread && GetExitCodeThread(m_hThread, &code) && code == STILL_ACTIVE;
}

bool CTmThreadBase::StopThread()
{
    DWORD code = 0;
    if (!m_hThread || !GetExitCodeThread(m_hThread, &code) || code != STILL_ACTIVE)
        return true;
    // The event is made here when the thread has not made it yet: without it the
    // thread could not be asked to stop, and "ended" would be reported too early.
    HANDLE e = EnsureEvent();
    if (!e || !SetEvent(e))
        return true;
    // The wait lasts until DoTask returns, so a job that seldom calls WaitForStop holds up the
    // caller. Called from the job's own thread, it would wait for itself forever.
    const DWORD r = WaitForSingleObject(m_hThread, INFINITE);
    return !(r == WAIT_TIMEOUT || r == WAIT_FAILED);
}

unsigned __stdcall CTmThreadBase::ThreadProc(void* pParam)
{
    auto* self = static_cast<CTmThreadBase*>(pParam);
    if (!self)
        return 0;
    const int result = self->DoTask();
    // Signals the end to others waiting on the event. It is only loaded, not made, since without
    // an event nobody can be waiting on it.
    if (HANDLE e = __atomic_load_n(&self->m_hEvent, __ATOMIC_SEQ_CST))
        SetEvent(e);
    return static_cast<unsigned>(result);
}
