/*
 * Sends an engine error to the debug trace with an error prefix.
 */
#include "client/engine/protocol/ProtocolLog.h"

#include "common/PathHelpers.h"

void LogEngineError(const std::wstring& line)
{
    DebugTraceW(L"ERROR c: %s\n", line.c_str());
}
