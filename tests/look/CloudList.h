// The main window's cloud panel as the walk meets it, kept apart from the
// file box's headers: both name their list records alike.
#pragma once

#include "platform/dui/WinUser.h"

#include <set>
#include <string>
#include <vector>

class CUlverinWnd;

namespace look_test {

// A listing of the service reaching the panel through its host.
bool IsCloudListing(UINT msg);
// The account has signed in, in the language in force: its My cloud disk
// is in the tree.
bool CloudSignedIn(const CUlverinWnd& panel, const std::wstring& account);
// Clicks the account's My cloud disk in the tree.
void ClickCloudMyBox(HWND host, CUlverinWnd& panel, const std::wstring& account);
bool CloudListIdle(const CUlverinWnd& panel);
// The list's row names, sorted.
std::vector<std::wstring> CloudRows(const CUlverinWnd& panel);
// Client point on the named row, or on the list's empty space for "";
// false when there is no such row.
bool CloudListPoint(HWND host, const CUlverinWnd& panel, const std::wstring& name, POINT& at);
// The row's index, or -1.
int CloudRowOf(const CUlverinWnd& panel, const std::wstring& name);
std::set<int> CloudSelection(const CUlverinWnd& panel);

// The panel's text from the string library of the language (0 Chinese, 1 English).
std::wstring CloudText(unsigned id, int language);
// The account's sign-in was refused: its tree node carries the failure mark.
bool CloudSignInFailed(const CUlverinWnd& panel, const std::wstring& account, int language);
// Client point on the caption of the account's tree node, or of the top
// root's for ""; false when there is none.
bool CloudTreePoint(HWND host, const CUlverinWnd& panel, const std::wstring& account, POINT& at);
// The top root's list, one row per account: the rows' texts, sorted.
std::vector<std::wstring> CloudAccountRows(const CUlverinWnd& panel);
// Client point on the account's row of the top root's list.
bool CloudAccountRowPoint(HWND host, const CUlverinWnd& panel, const std::wstring& account, POINT& at);

} // namespace look_test
