// COM and OLE initialisation. Nothing here needs an apartment, so these only
// keep the per-thread bookkeeping that callers check: the first call on a
// thread fixes its model, a later call of the same model answers S_FALSE and
// one of the other model RPC_E_CHANGED_MODE.
#pragma once

#include "platform/win/WinTypes.h"

#define COINIT_MULTITHREADED 0x0
#define COINIT_APARTMENTTHREADED 0x2
#define RPC_E_CHANGED_MODE ((HRESULT)0x80010106u)

HRESULT CoInitializeEx(LPVOID reserved, DWORD coInit);
void CoUninitialize();
// Single-threaded apartment, as OLE needs it.
HRESULT OleInitialize(LPVOID reserved);
void OleUninitialize();
