// The messages of the hidden window that runs work on the user-interface
// thread.
#pragma once

#include "platform/dui/WinUser.h"

// Posted. lParam: a heap std::function<void()>, run and freed there.
inline constexpr UINT kUiRelayPosted = WM_USER;
// Sent. lParam: a std::function<void()>* valid while the send lasts.
inline constexpr UINT kUiRelaySent = WM_USER + 1;
