// The panel's right-button menu: a small window holding one list. An item
// click becomes a notification to one of the panel's own controls, so the
// panel runs the same command as from its toolbar.
#pragma once

#include "platform/dui/UIlib.h"

#include <string>
#include <vector>

namespace ZennortContactDll {

class CMenuListUI : public DuiLib::CListUI
{
public:
    ~CMenuListUI() override = default;
};

class CMenuWnd : public DuiLib::WindowImplBase
{
public:
    explicit CMenuWnd(int kind) : MenuKind(kind) {}

    int MenuKind;
    DuiLib::CPaintManagerUI* HostManager = nullptr;

    // Creates the window at the cursor, kept inside the work area, and fills it.
    void ShowMenu(LPCTSTR name, int width, int height);
    void AddMenuItem(LPCTSTR name, LPCTSTR ignored, LPCTSTR text, bool enabled);
    static std::wstring GetMenuItemImage(const std::wstring& name);
    void OnMenuCommand(const std::wstring& name);
    DuiLib::CListUI* MenuList() const;

    static constexpr int kItemHeight = 28;
    // The menu window that exists now, if any (the panel keeps at most one).
    static CMenuWnd* Current();

    ~CMenuWnd() override = default;

protected:
    LPCTSTR GetWindowClassName() const override { return _T("CMenuWnd"); }
    // The layout path already names the folder.
    DuiLib::CDuiString GetSkinFolder() override { return DuiLib::CDuiString(); }
    DuiLib::CDuiString GetSkinFile() override { return _T("ZennortContacts/MenuWnd/RightMenuWnd.xml"); }
    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
    void OnFinalMessage(HWND hWnd) override;
    void Notify(DuiLib::TNotifyUI& msg) override;
    DuiLib::CControlUI* CreateControl(LPCTSTR pstrClass) override;

private:
    std::wstring m_strName;
    bool m_bClicked = false;
    bool m_bShown = false;
};

} // namespace ZennortContactDll
