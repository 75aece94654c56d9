// The unhandled-exception filter on signals: SIGSEGV, SIGBUS, SIGILL, SIGFPE
// and SIGABRT run the installed filter on an alternate stack, then the
// signal's default action ends the process by that signal, whatever the
// filter answers. The crash report is a text file written with
// async-signal-safe calls only: signal, address, thread, backtrace and the
// mapped libraries.
#pragma once

#include "platform/win/WinTypes.h"

#include <string>

#define EXCEPTION_EXECUTE_HANDLER 1
#define EXCEPTION_CONTINUE_SEARCH 0

#define EXCEPTION_ACCESS_VIOLATION 0xC0000005u
#define EXCEPTION_IN_PAGE_ERROR 0xC0000006u
#define EXCEPTION_ILLEGAL_INSTRUCTION 0xC000001Du
#define EXCEPTION_INT_DIVIDE_BY_ZERO 0xC0000094u
#define EXCEPTION_FLT_INVALID_OPERATION 0xC0000090u
#define STATUS_FATAL_APP_EXIT 0x40000015u

struct EXCEPTION_RECORD
{
    DWORD ExceptionCode;    // the Windows code of the signal (above)
    DWORD ExceptionFlags;   // 1: not continuable
    void* ExceptionAddress; // the instruction that failed
    int signal;             // SIGSEGV ...
    int signalCode;         // si_code
    void* faultAddress;     // si_addr: the address touched
};

struct CONTEXT
{
    void* ucontext; // the signal's ucontext_t
};

struct EXCEPTION_POINTERS
{
    EXCEPTION_RECORD* ExceptionRecord;
    CONTEXT* ContextRecord;
};
typedef EXCEPTION_POINTERS* PEXCEPTION_POINTERS;
typedef EXCEPTION_POINTERS* LPEXCEPTION_POINTERS;

typedef LONG (*LPTOP_LEVEL_EXCEPTION_FILTER)(EXCEPTION_POINTERS* pointers);

// Installs filter (null: the signals' default actions again); returns the
// previous one. The filter runs inside the signal handler: async-signal-safe
// calls only.
LPTOP_LEVEL_EXCEPTION_FILTER SetUnhandledExceptionFilter(LPTOP_LEVEL_EXCEPTION_FILTER filter);

// True while a tracer is attached (TracerPid in /proc/self/status).
// Async-signal-safe.
BOOL IsDebuggerPresent();

namespace winport {

// Gives the calling thread an alternate signal stack (freed when the thread
// ends), so that a stack overflow still reaches the filter. Threads of
// _beginthreadex get one at their start.
void EnsureSignalStack();

// The folder crash reports go to (with or without a trailing "/"), copied
// for the signal handler; set it before a crash can happen.
void SetCrashReportFolder(const std::string& folder);

// Writes "<folder><prefix>-YYYYMMDD-HHMMSS-<pid>-<tid>.dmp" (local time, the
// kernel's thread id of the crashing thread) describing the signal in
// pointers, never replacing a file. Async-signal-safe; true when written.
bool WriteCrashReport(const EXCEPTION_POINTERS* pointers, const char* prefix);

} // namespace winport
