// Where the protocol layer writes its ERROR lines (the engine's log "c") and
// its step traces (debugger output only).
#pragma once

#include <string>

void LogEngineError(const std::wstring& line);
