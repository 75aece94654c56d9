// The message the transfer list window gets from the transfer threads.
#pragma once

#include "platform/dui/WinUser.h"

// No payload: the window's queue of transfer notices has new entries.
inline constexpr UINT WM_GRELLIN_QUEUE = WM_USER + 1101;
