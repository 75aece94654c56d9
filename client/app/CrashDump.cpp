#include "client/app/CrashDump.h"

#include "common/DataFolder.h"

LONG CrashFilter(EXCEPTION_POINTERS* pointers)
{
    if (IsDebuggerPresent())
        return EXCEPTION_CONTINUE_SEARCH;
    return WriteCrashDump(pointers);
}

LONG WriteCrashDump(EXCEPTION_POINTERS* pointers)
{
    winport::WriteCrashReport(pointers, "test_v1.0");
    return EXCEPTION_EXECUTE_HANDLER;
}

void InstallCrashFilter()
{
    // The handler may not allocate or lock: the folder is settled now.
    winport::SetCrashReportFolder(GetDataFolderA());
    SetUnhandledExceptionFilter(CrashFilter);
}
