// Process-wide texts the panel sets and the library's helpers and workers
// read. Written on the user-interface thread only.
#pragma once

#include "platform/win/WinTypes.h"

#include <functional>
#include <map>
#include <string>

// The current account's local-copy folder (no trailing separator needed).
extern std::wstring g_strAccountTempDir;
// Name of the list sub-control the list is sorted by.
extern std::wstring g_strSortColumn;
// Current account name and data-drive text, set by SetAccountName.
extern std::wstring g_strCurrentAccountName;
extern std::wstring g_strDataDriveLetter;
// The panel's localized texts by string id (101 the root caption).
extern std::map<int, std::wstring> g_UlverinTextTable;

// The text of id; empty when the table does not hold it.
std::wstring UlverinText(int id);

// The panel's shared message box: (caption, parent, text, type) → button.
// Unset, the toolkit's plain message box is used.
using UlverinMessageBoxFn = std::function<int(const std::wstring&, HWND, const std::wstring&, int)>;
void SetUlverinMessageBox(UlverinMessageBoxFn box);
int UlverinMessageBox(const std::wstring& caption, HWND parent, const std::wstring& text, int type);
