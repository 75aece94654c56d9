// The message a copy's progress window gets from the copy worker.
#pragma once

#include "platform/dui/WinUser.h"

// Posted. No payload: the packet's counts changed.
inline constexpr UINT UM_COPY_PROGRESS = WM_USER + 1620;
