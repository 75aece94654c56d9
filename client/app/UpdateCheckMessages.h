// The message the update check's thread posts to its own window.
#pragma once

#include "platform/dui/WinUser.h"

// No payload: a newer version is known, the question is asked.
inline constexpr UINT kUpdatePromptMessage = WM_USER + 0x3A1;
