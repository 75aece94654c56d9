// The messages the file box panel gets through its host window, from the
// panel's menu, its list and copy workers and the host. A worker sends
// (never posts) those that carry a pointer: it stays valid while the send
// lasts.
#pragma once

#include "platform/dui/WinUser.h"

// Posted by the menu. wParam: the chosen item's name, a heap wchar_t[] the
// panel frees.
inline constexpr UINT UM_MENU_COMMAND = WM_USER + 1601;
// wParam: the location kind; lParam: the worker's RowBatch*.
inline constexpr UINT UM_LIST_ADD_ROWS = WM_USER + 1602;
// No payload: the selected location is listed again.
inline constexpr UINT UM_LIST_REFRESH = WM_USER + 1603;
// lParam: a TreeNodeInfo* (nothing sends it in this program).
inline constexpr UINT UM_TREE_ADD_NODE = WM_USER + 1604;
// lParam: the listed location's key, a const std::wstring*.
inline constexpr UINT UM_LOCATION_LISTED = WM_USER + 1605;
// wParam: the location kind whose columns the list takes.
inline constexpr UINT UM_LIST_SET_COLUMNS = WM_USER + 1606;
// lParam: the node's name, a const wchar_t*.
inline constexpr UINT UM_TREE_REMOVE_NODE = WM_USER + 1607;
// lParam a wide text: with wParam non-zero a folder path, else a node's name.
inline constexpr UINT UM_TREE_UPDATE_NODE = WM_USER + 1608;
// No payload: the worker has listed everything.
inline constexpr UINT UM_LIST_UPDATE_DONE = WM_USER + 1609;
// From the copy worker: lParam the clashing name (const std::wstring*);
// the answer 1 replace, 2 keep both, anything else skip.
inline constexpr UINT UM_COPY_CLASH = WM_USER + 1610;
// From the copy worker when it ends: lParam the target folder (const std::wstring*).
inline constexpr UINT UM_COPY_DONE = WM_USER + 1611;
// From the host when the mail engine has received an account's mail: the
// attachment centre, when shown, is listed again.
inline constexpr UINT UM_MAIL_RECEIVED = WM_USER + 1612;
