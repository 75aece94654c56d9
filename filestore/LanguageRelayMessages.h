// The message of the file box's hidden relay window.
#pragma once

#include "platform/dui/WinUser.h"

// No payload: run the relay's reload on the user-interface thread.
inline constexpr UINT kLanguageRelayReload = WM_USER + 1;
