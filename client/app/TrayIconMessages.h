// The message the tray icon sends its owner window.
#pragma once

#include "platform/dui/WinUser.h"

// wParam: the icon's id (kTrayIconId); lParam: the mouse message.
inline constexpr UINT kTrayCallbackMessage = WM_USER + 1001;
