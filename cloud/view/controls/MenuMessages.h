// What the cloud-disk view's and the file box's menus post to their owner.
#pragma once

#include "platform/dui/WinUser.h"

// wParam: the chosen item's name, a heap wchar_t[] the receiver frees.
// To the cloud panel (its UM_ULVERIN_MENU_COMMAND).
inline constexpr UINT kMenuCloudCommand = WM_USER + 2201;
// The same to the file box (its UM_MENU_COMMAND).
inline constexpr UINT kMenuFileBoxCommand = WM_USER + 1601;
