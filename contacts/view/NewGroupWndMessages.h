// The messages the new-group window gets.
#pragma once

#include "platform/dui/WinUser.h"

namespace ZennortContactDll {

// Sent by the add-members dialog. wParam: a MemberMap*, valid during the call.
inline constexpr UINT kMembersPicked = WM_USER + 2008;
// Posted by the save worker. wParam: the result; lParam: the stored name, a
// heap std::wstring the window frees.
inline constexpr UINT kSaveDone = WM_USER + 2009;
// Posted to itself. lParam: the names of deleted members whose hidden rows
// go, a heap std::vector<std::wstring> the window frees.
inline constexpr UINT kRemoveRows = WM_USER + 2010;

} // namespace ZennortContactDll
