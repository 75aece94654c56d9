// The crash filter: one text report per crash in the data folder, none while
// a debugger is attached (so that it sees the fault itself).
#pragma once

#include "platform/win/ErrorHandling.h"

// The process's unhandled-exception filter: EXCEPTION_CONTINUE_SEARCH under
// a debugger, else what WriteCrashDump returns.
LONG CrashFilter(EXCEPTION_POINTERS* pointers);
// Writes "test_v1.0-YYYYMMDD-HHMMSS-<pid>-<tid>.dmp" into the data folder;
// returns EXCEPTION_EXECUTE_HANDLER.
LONG WriteCrashDump(EXCEPTION_POINTERS* pointers);
// Hands the data folder to the signal handler, then installs CrashFilter.
void InstallCrashFilter();
