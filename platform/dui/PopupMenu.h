// Win32-style pop-up menus (tray, transfer window), shown as toolkit menus.
#pragma once

#include "platform/dui/WinUser.h"

#include <string>
#include <vector>

#define MF_STRING 0x0000u
#define MF_ENABLED 0x0000u
#define MF_UNCHECKED 0x0000u
#define MF_BYCOMMAND 0x0000u
#define MF_GRAYED 0x0001u
#define MF_DISABLED 0x0002u
#define MF_CHECKED 0x0008u
#define MF_POPUP 0x0010u
#define MF_BYPOSITION 0x0400u
#define MF_SEPARATOR 0x0800u

#define TPM_LEFTALIGN 0x0000u
#define TPM_LEFTBUTTON 0x0000u
#define TPM_TOPALIGN 0x0000u
#define TPM_RIGHTBUTTON 0x0002u
#define TPM_RIGHTALIGN 0x0008u
#define TPM_BOTTOMALIGN 0x0020u
#define TPM_NONOTIFY 0x0080u
#define TPM_RETURNCMD 0x0100u

HMENU CreatePopupMenu();
HMENU CreateMenu();
// MF_POPUP: idOrSub is the submenu's HMENU, which then belongs to this menu.
BOOL AppendMenuW(HMENU hMenu, UINT flags, UINT_PTR idOrSub, LPCWSTR text);
inline BOOL AppendMenu(HMENU hMenu, UINT flags, UINT_PTR idOrSub, LPCWSTR text)
{
    return AppendMenuW(hMenu, flags, idOrSub, text);
}
// Previous state (MF_GRAYED / MF_DISABLED bits), or -1 when there is no such item.
UINT EnableMenuItem(HMENU hMenu, UINT idOrPos, UINT flags);
DWORD CheckMenuItem(HMENU hMenu, UINT idOrPos, UINT flags);
int GetMenuItemCount(HMENU hMenu);
// The item drawn bold (one per menu); item (UINT)-1 clears it.
BOOL SetMenuDefaultItem(HMENU hMenu, UINT item, UINT byPos);
BOOL DestroyMenu(HMENU hMenu);
// Shows the menu at x, y (screen) and waits until it closes. With
// TPM_RETURNCMD the chosen command is returned (0 for none); otherwise it is
// posted to hWnd as WM_COMMAND and the result is non-zero.
BOOL TrackPopupMenu(HMENU hMenu, UINT flags, int x, int y, int reserved, HWND hWnd, const RECT* rc);

namespace DuiLib::Offscreen {
struct PopupMenuItem
{
    UINT id = 0;
    std::wstring text;
    bool separator = false;
    bool isDefault = false;
    bool enabled = true;
};
// The top level of the menu TrackPopupMenu showed last (or shows now).
std::vector<PopupMenuItem> LastPopupMenu();
} // namespace DuiLib::Offscreen
