/*
 * Keeps one notification icon and its popup menu, with m_nid as the shared state: every change is
 * made there and then sent whole to Shell_NotifyIconW. A null m_nid.hIcon means that no icon is
 * shown, and SetIcon chooses between adding, changing and deleting by it.
 */
#include "client/app/TrayIcon.h"

#include "client/app/DialogTexts.h"
#include "platform/dui/UIManager.h"

#include <cwchar>

namespace {

HICON IconOfResource(UINT id)
{
    // The handle is just the resource number in pointer form; PictureOf turns it back into a
    // number for the file name, so 7 gives "tray_7.png".
    return reinterpret_cast<HICON>(static_cast<uintptr_t>(id));
}

std::wstring PictureOf(HICON icon)
{
    return std::wstring(DuiLib::CPaintManagerUI::GetResourcePath()) + L"tray_" +
           std::to_wstring(reinterpret_cast<uintptr_t>(icon)) + L".png";
}

} // namespace

CTrayIcon::CTrayIcon(HINSTANCE hInstance, HWND hWnd) : m_hInstance(hInstance)
{
    m_nid.cbSize = sizeof(m_nid);
    m_nid.hWnd = hWnd;
    m_nid.uID = kTrayIconId;
    m_nid.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    m_nid.uCallbackMessage = kTrayCallbackMessage;
    m_nid.hIcon = IconOfResource(kTrayIconResource);
    m_nid.iconPath = PictureOf(m_nid.hIcon);
    wcscpy(m_nid.szTip, L"Zennort邮件");
    Shell_NotifyIconW(NIM_ADD, &m_nid);

    BuildMenu();
}

void CTrayIcon::BuildMenu()
{
    if (m_hMenu)
        DestroyMenu(m_hMenu);
    m_hMenu = CreatePopupMenu();
    // Pairs of command id and text id; a zero id makes a separator. The command ids are what
    // ShowMenu returns.
    const struct
    {
        UINT id;
        unsigned text;
    } items[] = {{1, 10091}, {2, 10093}, {0, 0}, {3, 10094}, {4, 10095}, {0, 0}, {5, 10096}};
    for (const auto& item : items) {
        if (item.id)
            AppendMenuW(m_hMenu, MF_STRING, item.id, DialogText(item.text).c_str());
        else
            AppendMenuW(m_hMenu, MF_SEPARATOR, 0, nullptr);
    }
}

CTrayIcon::~CTrayIcon()
{
    DestroyMenu(m_hMenu);
}

BOOL CTrayIcon::SetIcon(HICON hIcon, LPCWSTR lpTip)
{
    // The flags are built anew on each call, so that only the fields filled in are announced.
    m_nid.uFlags = 0;
    DWORD op = NIM_ADD;
    if (hIcon) {
        op = m_nid.hIcon ? NIM_MODIFY : NIM_ADD;
        m_nid.hIcon = hIcon;
        m_nid.iconPath = PictureOf(hIcon);
        m_nid.uFlags |= NIF_ICON;
    } else {
        // With no icon shown there is nothing to delete, which counts as success.
        if (!m_nid.hIcon)
            return TRUE;
        op = NIM_DELETE;
    }
    if (lpTip) {
        // The last element is kept for the null, since wcsncpy writes none when the tip fills the
        // buffer.
        const size_t max = sizeof(m_nid.szTip) / sizeof(m_nid.szTip[0]) - 1;
        wcsncpy(m_nid.szTip, lpTip, max);
        m_nid.szTip[max] = L'\0';
    }
    if (m_nid.szTip[0])
        m_nid.uFlags |= NIF_TIP;
    if (m_nid.uCallbackMessage && m_nid.hWnd)
        m_nid.uFlags |= NIF_MESSAGE;
    BOOL ok = Shell_NotifyIconW(op, &m_nid);
    // Cleared after a delete or a failure, so that the next call with an icon adds it instead of
    // changing one that is not there.
    if (op == NIM_DELETE || !ok)
        m_nid.hIcon = nullptr;
    return ok;
}

void CTrayIcon::ShowResource(UINT id)
{
    // Does nothing while no icon is shown or when this one already is. The null tip keeps the
    // present text.
    if (m_nid.hIcon && m_nid.hIcon != IconOfResource(id))
        SetIcon(IconOfResource(id), nullptr);
}

UINT CTrayIcon::ShowMenu()
{
    POINT pt{};
    GetCursorPos(&pt);
    // On Windows, a tray menu whose owner is not in the foreground stays open when the user clicks
    // elsewhere.
    SetForegroundWindow(m_nid.hWnd);
    // The texts of the language in force, which may have changed since the last show.
    BuildMenu();
    SetMenuDefaultItem(m_hMenu, 1, FALSE);
    // TPM_RETURNCMD makes the call return the chosen id, 1 to 5 here, or 0 when the menu is closed
    // without a choice.
    return static_cast<UINT>(TrackPopupMenu(m_hMenu, TPM_RETURNCMD, pt.x, pt.y, 0, m_nid.hWnd, nullptr));
}

LRESULT CTrayIcon::OnTaskbarCreated(WPARAM, LPARAM)
{
    // A new taskbar has lost the icon. Clearing the handle first makes SetIcon add it again, with
    // the tip still in m_nid; if none was shown, SetIcon returns at once.
    HICON icon = m_nid.hIcon;
    m_nid.hIcon = nullptr;
    SetIcon(icon, nullptr);
    return 0;
}
