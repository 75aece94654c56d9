// The messages the security-center window gets from its sign-in panels'
// workers.
#pragma once

#include "platform/dui/WinUser.h"

// The sign-in failed. wParam 0; lParam: the security center's result code.
inline constexpr UINT UM_SELF_LOGINWARDHOLLOW = WM_USER + 1502;
// The sign-in succeeded. wParam 1; lParam 0.
inline constexpr UINT UM_SELF_LOGINSUCCESS = WM_USER + 1504;
// The sign-in after a registration. wParam and lParam: 1 signed in, 0 not.
inline constexpr UINT UM_LOGIN_AFTER_REGISTER = WM_USER + 1515;
