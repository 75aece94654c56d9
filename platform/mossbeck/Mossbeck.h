// The reader's hook library: SetHook and RemoveHook around a reader window.
// It stands for a library that keeps input and screen capture away from the
// window. On X11 no client can keep other clients from reading its pixels,
// so screenshots are NOT prevented: SetHook only records the window; what
// can be done, dropping keys and the right button before dispatch, is the
// reader's own input filter.
#pragma once

#include "platform/win/WinTypes.h"

// 0 on success, anything else on failure.
extern "C" int SetHook(HWND hWnd);
extern "C" void RemoveHook();

// The window of the engaged hook, null when none.
HWND MossbeckHookedWindow();
