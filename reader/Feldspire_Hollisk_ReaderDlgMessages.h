// The message the reader's window posts itself.
#pragma once

#include "platform/dui/WinUser.h"

// No payload: open the file of the command line, once the window shows.
inline constexpr UINT kOpenFileMessage = WM_USER + 1;
