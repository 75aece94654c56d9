// Context menus: pop-up windows built from a menu layout (a <Window> holding
// a <Menu> of <MenuElement> items; nested items form a submenu). A chosen
// item is posted to the window of the main paint manager as
// WM_USER+1201 (WM_MENUCLICK) with a heap copy of its name in wParam (taken
// back with CMenuWnd::TakeItemName) and its check state in lParam.
#pragma once

#include "platform/dui/UIContainer.h"
#include "platform/dui/UIManager.h"
#include "platform/dui/WindowImplBase.h"

#include <map>

namespace DuiLib {

#define WM_MENUCLICK (WM_USER + 1201)

enum MenuAlignment
{
    eMenuAlignment_Left = 1 << 1,
    eMenuAlignment_Top = 1 << 2,
    eMenuAlignment_Right = 1 << 3,
    eMenuAlignment_Bottom = 1 << 4,
};

typedef std::map<CDuiString, bool> MenuCheckInfo;

class CMenuElementUI;

class CMenuUI : public CVerticalLayoutUI
{
public:
    LPCTSTR GetClass() const override;
    LPVOID GetInterface(LPCTSTR pstrName) override;
    SIZE EstimateSize(SIZE szAvailable) override;
};

class CMenuElementUI : public CContainerUI
{
public:
    CMenuElementUI();
    LPCTSTR GetClass() const override;
    LPVOID GetInterface(LPCTSTR pstrName) override;
    void SetPos(RECT rc, bool bNeedInvalidate = true) override;
    SIZE EstimateSize(SIZE szAvailable) override;
    void DoPaint(HDC hDC, const RECT& rcPaint) override;
    void DoEvent(TEventUI& event) override;
    CControlUI* FindControl(FINDCONTROLPROC Proc, LPVOID pData, UINT uFlags) override;
    void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;

    bool GetChecked() const { return m_bChecked; }
    void SetChecked(bool bChecked);
    bool IsCheckItem() const { return m_bCheckItem; }
    void SetCheckItem(bool b) { m_bCheckItem = b; }
    // The default item is drawn bold.
    bool IsDefault() const { return m_bDefault; }
    void SetDefault(bool b);
    bool IsSeparator() const { return m_bLine; }
    // Items of the submenu: the element's own items that are not hidden.
    std::vector<CMenuElementUI*> SubItems() const;
    // Not hidden by SetVisible (SetInternVisible only hides it at its parent's level).
    bool IsShownInMenu() const { return m_bVisible; }
    // The Win32-style command id, 0 for named items.
    UINT GetCommand() const { return m_nCommand; }
    void SetCommand(UINT id) { m_nCommand = id; }

private:
    bool m_bChecked = false;
    bool m_bCheckItem = false;
    bool m_bLine = false;
    bool m_bDefault = false;
    bool m_bHot = false;
    UINT m_nCommand = 0;
};

class CMenuWnd : public WindowImplBase
{
public:
    explicit CMenuWnd(HWND hParent = nullptr);

    // Builds the menu from xml (a file of the skin or XML text) and shows it
    // at point (screen coordinates). The object deletes itself when closed,
    // and at once when the layout cannot be read (false).
    bool Init(CMenuElementUI* pOwner, STRINGorID xml, POINT point, CPaintManagerUI* pMainPaintManager,
              MenuCheckInfo* pMenuCheckInfo = nullptr,
              DWORD dwAlignment = eMenuAlignment_Left | eMenuAlignment_Top);

    // The menu's root and its own paint manager (items are found by name there).
    CMenuUI* GetMenuUI() const { return m_pMenu; }
    CPaintManagerUI* GetMenuManager() { return &m_PaintManager; }
    CMenuWnd* GetSubMenu() const { return m_pSubMenu; }
    // The item name of a WM_MENUCLICK, freeing its heap copy.
    static CDuiString TakeItemName(WPARAM wParam);
    // Lays out again after items were shown, hidden or added.
    void ResizeMenu();
    // Closes this menu with its submenus and parents, without a choice.
    void CloseAll();
    // Called by the items.
    void OnItemHot(CMenuElementUI* item);
    void OnItemClick(CMenuElementUI* item);

    // Set by the Win32-style pop-up menus: the chosen command goes here
    // instead of a posted message.
    UINT* m_pReturnCmd = nullptr;

protected:
    CDuiString GetSkinFolder() override { return CDuiString(); }
    CDuiString GetSkinFile() override { return m_sXml; }
    LPCTSTR GetWindowClassName() const override { return L"DuiMenuWnd"; }
    CControlUI* CreateControl(LPCTSTR pstrClass) override;
    void InitWindow() override;
    void OnFinalMessage(HWND hWnd) override;
    LRESULT ResponseDefaultKeyEvent(WPARAM wParam) override;
    LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;

private:
    CMenuWnd* Root();
    void OpenSubMenu(CMenuElementUI* item);

    HWND m_hParent;
    CMenuElementUI* m_pOwner = nullptr;
    CMenuWnd* m_pParentMenu = nullptr;
    CMenuWnd* m_pSubMenu = nullptr;
    CMenuUI* m_pMenu = nullptr;
    CPaintManagerUI* m_pMainManager = nullptr;
    MenuCheckInfo* m_pCheck = nullptr;
    CDuiString m_sXml;
    POINT m_ptBase{0, 0};
    DWORD m_dwAlignment = 0;
    bool m_bChosen = false;
    // Where the keys go that reach this menu after its item was chosen.
    HWND m_hKeysAfterChoice = nullptr;
};

} // namespace DuiLib
