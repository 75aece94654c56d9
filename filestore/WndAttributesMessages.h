// The messages the folder properties dialog gets from its size count.
#pragma once

#include "platform/dui/WinUser.h"

// Sent. lParam: the size text, a const wchar_t* valid while the send lasts.
inline constexpr UINT UM_FOLDER_SIZE = WM_USER + 701;
// Sent. lParam: the contents text, a const wchar_t* valid while the send lasts.
inline constexpr UINT UM_FOLDER_CONTENTS = WM_USER + 702;
