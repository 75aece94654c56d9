// Events, semaphores, mutexes, critical sections and the wait functions.
// A name given to CreateEvent or CreateMutex makes an object shared with
// other processes of the same user (see NamedObjects.h).
#pragma once

#include "platform/win/Kernel.h"
#include "platform/win/WinTypes.h"

#include <functional>
#include <mutex>
#include <new>

HANDLE CreateEventW(LPSECURITY_ATTRIBUTES lpEventAttributes, BOOL bManualReset, BOOL bInitialState,
                    LPCWSTR lpName);
HANDLE CreateEventA(LPSECURITY_ATTRIBUTES lpEventAttributes, BOOL bManualReset, BOOL bInitialState,
                    LPCSTR lpName);
inline HANDLE CreateEvent(LPSECURITY_ATTRIBUTES sa, BOOL bManualReset, BOOL bInitialState, LPCWSTR lpName)
{
    return CreateEventW(sa, bManualReset, bInitialState, lpName);
}
BOOL SetEvent(HANDLE hEvent);
BOOL ResetEvent(HANDLE hEvent);

HANDLE CreateSemaphoreW(LPSECURITY_ATTRIBUTES lpSemaphoreAttributes, LONG lInitialCount, LONG lMaximumCount,
                        LPCWSTR lpName);
inline HANDLE CreateSemaphore(LPSECURITY_ATTRIBUTES sa, LONG lInitialCount, LONG lMaximumCount,
                              LPCWSTR lpName)
{
    return CreateSemaphoreW(sa, lInitialCount, lMaximumCount, lpName);
}
// Fails with ERROR_TOO_MANY_POSTS when the count would pass the maximum; the count is then unchanged.
BOOL ReleaseSemaphore(HANDLE hSemaphore, LONG lReleaseCount, LPLONG lpPreviousCount);

HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES lpMutexAttributes, BOOL bInitialOwner, LPCWSTR lpName);
HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES lpMutexAttributes, BOOL bInitialOwner, LPCSTR lpName);
inline HANDLE CreateMutex(LPSECURITY_ATTRIBUTES sa, BOOL bInitialOwner, LPCWSTR lpName)
{
    return CreateMutexW(sa, bInitialOwner, lpName);
}
// Mutexes are recursive; each successful wait needs one release by the owning thread.
BOOL ReleaseMutex(HANDLE hMutex);

// A wait that serves what other threads send to the waiting thread while it
// waits: slice(ms) waits on the objects for at most ms and returns true once
// they are signalled; the server returns true when slice did.
using ThreadWaitServer = bool (*)(const std::function<bool(DWORD sliceMs)>& slice, DWORD timeoutMs);
// The window layer installs its server on its own thread, so a worker that
// sends to a window while that thread waits here for it cannot deadlock.
// Waits of other threads, and waits without a time (0), are plain.
void SetThreadWaitServer(ThreadWaitServer server);

DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds);
// Waits for any (WAIT_OBJECT_0 + index of the first signalled) or all of 1 to 64 objects.
DWORD WaitForMultipleObjects(DWORD nCount, const HANDLE* lpHandles, BOOL bWaitAll, DWORD dwMilliseconds);

// A recursive lock for the threads of one process.
struct CRITICAL_SECTION
{
    alignas(std::recursive_mutex) unsigned char storage[sizeof(std::recursive_mutex)];
};
typedef CRITICAL_SECTION* LPCRITICAL_SECTION;

inline void InitializeCriticalSection(LPCRITICAL_SECTION cs)
{
    new (cs->storage) std::recursive_mutex();
}
inline BOOL InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION cs, DWORD)
{
    InitializeCriticalSection(cs);
    return TRUE;
}
inline void DeleteCriticalSection(LPCRITICAL_SECTION cs)
{
    std::launder(reinterpret_cast<std::recursive_mutex*>(cs->storage))->~recursive_mutex();
}
inline void EnterCriticalSection(LPCRITICAL_SECTION cs)
{
    std::launder(reinterpret_cast<std::recursive_mutex*>(cs->storage))->lock();
}
inline BOOL TryEnterCriticalSection(LPCRITICAL_SECTION cs)
{
    return std::launder(reinterpret_cast<std::recursive_mutex*>(cs->storage))->try_lock() ? TRUE : FALSE;
}
inline void LeaveCriticalSection(LPCRITICAL_SECTION cs)
{
    std::launder(reinterpret_cast<std::recursive_mutex*>(cs->storage))->unlock();
}
