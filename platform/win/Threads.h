// Threads of the C runtime's thread start. A thread handle is signalled when the
// thread has ended; its exit code reads STILL_ACTIVE (259) while it runs.
// There is no forced end of a thread: a stop asks and waits.
#pragma once

#include "platform/win/Kernel.h"
#include "platform/win/WinTypes.h"

typedef unsigned(__stdcall* _beginthreadex_proc_type)(void*);
typedef DWORD (*LPTHREAD_START_ROUTINE)(LPVOID);

#define CREATE_SUSPENDED 0x00000004u

// Starts a thread running start(arglist); returns its handle (0 on failure, with errno
// and the last error set) and stores its identifier in thrdaddr when given. The stack
// size and security are ignored; CREATE_SUSPENDED holds the thread until ResumeThread.
uintptr_t _beginthreadex(void* security, unsigned stack_size, _beginthreadex_proc_type start, void* arglist,
                         unsigned initflag, unsigned* thrdaddr);
// Ends the calling thread (started by _beginthreadex) with the given code, unwinding its stack.
[[noreturn]] void _endthreadex(unsigned retval);

HANDLE CreateThread(LPSECURITY_ATTRIBUTES lpThreadAttributes, SIZE_T dwStackSize,
                    LPTHREAD_START_ROUTINE lpStartAddress, LPVOID lpParameter, DWORD dwCreationFlags,
                    LPDWORD lpThreadId);

BOOL GetExitCodeThread(HANDLE hThread, LPDWORD lpExitCode);
DWORD GetThreadId(HANDLE hThread);
// Previous suspend count, or (DWORD)-1 on failure.
DWORD ResumeThread(HANDLE hThread);
