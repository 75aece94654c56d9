// The messages the library panels send to the main window and to a compose
// window. Their receivers' own messages are named beside them.
#pragma once

#include "platform/dui/WinUser.h"

// Sent to the main window. wParam: a const std::list<std::wstring>* of
// addresses valid while the send lasts, or 0; a new mail to them.
inline constexpr UINT kMsgWriteToAddresses = WM_USER + 1503;
// To the main window. No payload (wParam ignored; the contacts library sends
// 8): the contacts changed, the frequent contacts are read again.
inline constexpr UINT kMsgContactsChanged = WM_USER + 1505;
// To a compose window that asked for the book roots, and again after every
// rebuild of the contacts tree. lParam: token of a copy of the roots (none
// before the books are open), taken from ZennortContactDll::BookRootPosts().
inline constexpr UINT kMsgAddressBookRoots = WM_USER + 1506;
// To the main window, sent. lParam: a const std::vector<std::wstring>* of
// share links, valid while the send lasts; a new mail with them.
inline constexpr UINT kMsgWriteWithShareLinks = WM_USER + 2211;
// To the main window, sent. lParam: a const std::vector<std::wstring>* of
// cloud files, valid while the send lasts; a new mail with them.
inline constexpr UINT kMsgWriteWithCloudFiles = WM_USER + 2212;
