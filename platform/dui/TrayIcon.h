// The notification-area icon: Shell_NotifyIcon on a GTK status icon. Clicks
// reach the owner window as its callback message with the mouse message
// (WM_LBUTTONUP, WM_RBUTTONUP, WM_LBUTTONDBLCLK) in lParam and the icon id in
// wParam. The icon picture is a file path (hIcon is not used on this system).
// A tray that goes away loses the icons, as a restarted taskbar does (only
// NIM_ADD works on them again); when one comes back, the owners get the
// registered message "TaskbarCreated".
#pragma once

#include "platform/dui/WinUser.h"

#include <string>

#define NIM_ADD 0x00000000u
#define NIM_MODIFY 0x00000001u
#define NIM_DELETE 0x00000002u
#define NIF_MESSAGE 0x00000001u
#define NIF_ICON 0x00000002u
#define NIF_TIP 0x00000004u
#define NIF_INFO 0x00000010u

struct NOTIFYICONDATAW
{
    DWORD cbSize = sizeof(NOTIFYICONDATAW);
    HWND hWnd = nullptr;
    UINT uID = 0;
    UINT uFlags = 0;
    UINT uCallbackMessage = 0;
    HICON hIcon = nullptr;
    wchar_t szTip[128] = {};
    wchar_t szInfo[256] = {};
    wchar_t szInfoTitle[64] = {};
    // The picture file of the icon (a PNG of the skin).
    std::wstring iconPath;
};
typedef NOTIFYICONDATAW NOTIFYICONDATA;

BOOL Shell_NotifyIconW(DWORD message, NOTIFYICONDATAW* data);
inline BOOL Shell_NotifyIcon(DWORD message, NOTIFYICONDATAW* data)
{
    return Shell_NotifyIconW(message, data);
}

namespace DuiLib::Offscreen {
struct TrayState
{
    bool shown = false;
    std::wstring tip;
    std::wstring iconPath;
    bool embedded = false; // GTK: sitting in a tray that shows it
    unsigned long window = 0; // GTK: the icon's X window, once a tray has taken it
};
// The icon of (owner, id) as the user would see it.
TrayState GetTrayIcon(HWND owner, UINT id);
// The user clicks the icon: mouseMsg is WM_LBUTTONUP, WM_RBUTTONUP or WM_LBUTTONDBLCLK.
bool ClickTrayIcon(HWND owner, UINT id, UINT mouseMsg);
} // namespace DuiLib::Offscreen
