// Hooks between the window registry and the backends.
#pragma once

#include "platform/dui/Backend.h"

namespace DuiLib {

// The backend reports that the native window now covers screenRect.
void DuiNativeBoundsChanged(HWND hWnd, const RECT& screenRect);
void DuiNativeStateChanged(HWND hWnd, bool minimized, bool maximized);
void DuiSetKeyDown(int vk, bool down);
void DuiSetCursorScreenPos(POINT pt);
POINT DuiCursorScreenPos();
INativeWindow* DuiGetNative(HWND hWnd);
// Calls through the focus bookkeeping without asking the native window.
void DuiNativeFocusChanged(HWND hWnd, bool focused);

} // namespace DuiLib
