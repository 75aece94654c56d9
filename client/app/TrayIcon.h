// The mail client's icon in the notification area and the icon's pop-up menu.
// The main window receives the icon's mouse messages (kTrayCallbackMessage)
// and shows the menu through ShowMenu. An HICON here stands for a picture of
// the skin: the icon with resource id N is the skin file "tray_N.png".
#pragma once

#include "platform/dui/PopupMenu.h"
#include "client/app/TrayIconMessages.h"
#include "platform/dui/TrayIcon.h"

const UINT kTrayIconId = 25;
const UINT kTrayIconResource = 106;

class CTrayIcon
{
public:
    CTrayIcon(HINSTANCE hInstance, HWND hWnd);
    virtual ~CTrayIcon();
    CTrayIcon(const CTrayIcon&) = delete;
    CTrayIcon& operator=(const CTrayIcon&) = delete;

    // Adds, changes or (without an icon) removes the icon; the shell's answer.
    BOOL SetIcon(HICON hIcon, LPCWSTR lpTip);
    // Shows the icon with resource id N while the icon is shown; a removed
    // icon (the exit) stays removed.
    void ShowResource(UINT id);
    // The resource id of the icon shown, 0 when none is.
    UINT ShownResource() const { return static_cast<UINT>(reinterpret_cast<uintptr_t>(m_nid.hIcon)); }
    // The chosen command (1 to 5), 0 when the menu was dismissed.
    UINT ShowMenu();
    // The taskbar came back: add the icon shown last again.
    virtual LRESULT OnTaskbarCreated(WPARAM wParam, LPARAM lParam);

private:
    // The menu's items in the texts of the language in force.
    void BuildMenu();

    NOTIFYICONDATAW m_nid;
    HMENU m_hMenu = nullptr;
    HINSTANCE m_hInstance = nullptr;
};
