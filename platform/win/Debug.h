// Debugger output: written to standard error, one call as it stands, and only when
// the environment variable BRANNOCK_DEBUG is set; otherwise dropped.
#pragma once

#include "platform/win/Kernel.h"
#include "platform/win/WinTypes.h"

void OutputDebugStringW(LPCWSTR lpOutputString);
void OutputDebugStringA(LPCSTR lpOutputString);
inline void OutputDebugString(LPCWSTR lpOutputString)
{
    OutputDebugStringW(lpOutputString);
}
