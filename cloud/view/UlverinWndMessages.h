// The messages the cloud-disk panel gets through its host window. Its list
// workers' are beside them (cloud/service/UlverinListWorkers.h,
// cloud/service/UlverinOfflineReplay.h). The numbers are WM_USER offsets
// written out (3226 is WM_USER+2202).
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
