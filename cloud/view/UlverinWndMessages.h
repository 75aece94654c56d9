// The messages the cloud-disk panel gets through its host window. The
// workers send (never post) those that carry a pointer: it stays valid while
// the send lasts. The numbers are WM_USER offsets written out (3226 is
// WM_USER+2202).
#pragma once

#include "platform/dui/WinUser.h"

// Sent when an account's sign-in ended. wParam: the account's name, a
// const std::wstring* valid while the send lasts.
inline constexpr UINT UM_INIT_ACCOUNT_FINISH_ULVERIN = 3226;
// No payload: the first list load, when the tab is first shown.
inline constexpr UINT UM_START_LIST_LOAD = 3227;
// wParam, lParam: display and access path (std::wstring*) of a placeholder row.
inline constexpr UINT UM_RELOAD_FOLDER = 3031;
// Posted by the network watcher. lParam: 1 online, 0 offline.
inline constexpr UINT UM_NETWORK_STATE = 1935;
// wParam: the chosen item's name, a wchar_t[] the panel frees.
inline constexpr UINT UM_ULVERIN_MENU_COMMAND = 3225;
// lParam: a std::function<void()> to run on the user-interface thread.
inline constexpr UINT UM_ULVERIN_RUN_ON_UI = 3300;

// From the list workers. wParam: the view kind whose columns the list takes.
inline constexpr UINT UM_LIST_COLUMNS = 3228;
// wParam: the view kind; lParam: a std::vector<ListRowData*>*, which the
// receiver empties of the lines it takes.
inline constexpr UINT UM_LIST_ROWS = 3229;
// wParam: the CPacketUpdateCloudStorage* of the request; lParam 1.
inline constexpr UINT UM_CHILDREN_RESULT = 3230;
// lParam: the access path, a std::wstring*.
inline constexpr UINT UM_SHOW_LOCATION_CAPTION = 3231;
// wParam: the view kind; lParam: the access path, a std::string*.
inline constexpr UINT UM_LIST_FROM_CACHE = 3237;
// From the offline replay. lParam: the download line, a std::wstring*; a
// nonzero answer: taken.
inline constexpr UINT UM_DOWNLOAD_FILES = 3429;
// lParam: the download line, a std::wstring*; a nonzero answer: taken.
inline constexpr UINT UM_OPEN_CLOUD_ITEM = 3032;
