// The mail panel with its menus wired as the main window wires them: a menu
// click comes back as "UM_MENU_CLICK", the main window's and the opened
// windows' calls are recorded, message boxes answer from a queue, and every
// mail action's record is kept in place of its worker.
#pragma once

#include "client/ui/mailview/EmailWndMenu.h"
#include "client/ui/mailview/MailAction.h"
#include "mailview/panel/PanelHost.h"
#include "platform/dui/Offscreen.h"

#include <deque>
#include <filesystem>

namespace mailmenus_test {

namespace fs = std::filesystem;

struct Box
{
    std::wstring text;
    int type;
};

inline std::deque<int>& BoxAnswers()
{
    static std::deque<int> answers;
    return answers;
}
inline std::vector<Box>& Boxes()
{
    static std::vector<Box> boxes;
    return boxes;
}
inline int RecordBox(const std::wstring&, HWND, const std::wstring& text, int type)
{
    Boxes().push_back({text, type});
    if (BoxAnswers().empty())
        return 2;
    const int a = BoxAnswers().front();
    BoxAnswers().pop_front();
    return a;
}

class MenuFixture : public mailview_test::PanelFixture
{
protected:
    void OpenMenuPanel()
    {
        OpenPanel();
        g_pEmailWnd = panel;
        auto inner = wnd->onUser;
        wnd->onUser = [this, inner](UINT msg, WPARAM w, LPARAM l) -> LRESULT {
            if (msg == WM_MENUCLICK) {
                ++clicks;
                wnd->PM().SendNotify(panel, L"UM_MENU_CLICK", w, l, false);
                return 1;
            }
            return inner ? inner(msg, w, l) : 0;
        };
        g_pfnMailViewMessageBox = &RecordBox;
        Boxes().clear();
        BoxAnswers().clear();
        SetMailActionHook([this](MailActionRecord* r) {
            records.push_back(*r);
            delete r;
            return true;
        });
        MailMenuHost& h = MailMenu();
        h.currentSkin = [this] { return skin; };
        h.currentLanguage = [this] { return language; };
        h.setFrameLanguage = [this](int l) { Call(L"frameLanguage " + std::to_wstring(l)); };
        h.notifyLanguageChanged = [this] { Call(L"notify " + std::to_wstring(g_nLanguage.load())); };
        h.changeSkin = [this](int s) { Call(L"skin " + std::to_wstring(s)); };
        h.selectFileBoxTab = [this] { Call(L"fileBox"); };
        h.closeProgram = [this] { Call(L"close"); };
        h.setSafeLoginState = [this](bool in) { Call(L"loginState " + std::to_wstring(in)); };
        h.setBindUser = [this](const std::wstring& u) { Call(L"bindUser " + u); };
        h.prepareBindUserContacts = [this](bool in) { Call(L"contacts " + std::to_wstring(in)); };
        h.prepareBindUserFolders = [this] { Call(L"folders"); };
        h.runSettings = [this](HWND) { Call(L"settings"); };
        h.runAbout = [this](HWND) { Call(L"about"); };
        h.showSkinWindow = [this](HWND, int s, POINT at) {
            Call(L"skinWindow " + std::to_wstring(s));
            skinAt = at;
        };
        h.runAccountManager = [this](HWND, CEmailWnd* v) { Call(v == panel ? L"accounts" : L"accounts?"); };
        h.runSignManager = [this](HWND) {
            Call(L"signatures");
            // A second click while the manager runs does nothing.
            SendItem(L"submenu_sign_manage");
        };
        h.runImportWizard = [this](HWND) { Call(L"import"); };
        h.openIdentityPage = [this](int k) { Call(L"identity " + std::to_wstring(k)); };
        h.showAddSafeMailWnd = [this](int m) { Call(L"signIn " + std::to_wstring(m)); };
        h.menuOpened = [this](DuiLib::CMenuWnd* m) { lastMenu = m; };
    }

    void TearDown() override
    {
        CloseMenus();
        SetMailActionHook(nullptr);
        ResetMailMenuHost();
        g_pfnMailViewMessageBox = nullptr;
        PanelFixture::TearDown();
    }

    // A call seen with the receive block and the volume flag of its moment.
    void Call(const std::wstring& what)
    {
        calls.push_back(what);
        blockedAt.push_back(panel->m_bReceiveBlocked.load());
    }

    // The main window's way: the item's name as a heap text the view frees.
    void SendItem(const std::wstring& item)
    {
        auto* copy = new wchar_t[item.size() + 1];
        std::copy(item.c_str(), item.c_str() + item.size() + 1, copy);
        wnd->PM().SendNotify(panel, L"UM_MENU_CLICK", reinterpret_cast<WPARAM>(copy), 0, false);
        DuiPumpPending();
    }

    static HWND MenuWindow() { return FindWindow(L"DuiMenuWnd", nullptr); }
    // The manager of the open menu or of its open submenu.
    DuiLib::CPaintManagerUI* ManagerOf(HWND h)
    {
        if (!lastMenu || !MenuWindow())
            return nullptr;
        for (DuiLib::CMenuWnd* m = lastMenu; m; m = m->GetSubMenu())
            if (::IsWindow(m->GetHWND()) && m->GetHWND() == h)
                return m->GetMenuManager();
        return nullptr;
    }
    // The open submenu's window, or null.
    HWND SubMenuWindow()
    {
        return lastMenu && MenuWindow() && lastMenu->GetSubMenu() ? lastMenu->GetSubMenu()->GetHWND()
                                                                  : nullptr;
    }
    DuiLib::CMenuElementUI* Item(HWND menu, const wchar_t* name)
    {
        DuiLib::CPaintManagerUI* pm = ManagerOf(menu);
        return pm ? static_cast<DuiLib::CMenuElementUI*>(pm->FindControl(name)) : nullptr;
    }
    void ClickItem(HWND menu, const wchar_t* name)
    {
        RECT r = Item(menu, name)->GetPos();
        const int x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
        DuiLib::Offscreen::MouseMove(menu, x, y);
        DuiLib::Offscreen::Click(menu, x, y);
        DuiPumpPending();
    }
    // Hovers an item of the open menu; its submenu's window.
    HWND HoverItem(HWND menu, const wchar_t* name)
    {
        RECT r = Item(menu, name)->GetPos();
        DuiLib::Offscreen::MouseMove(menu, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
        DuiPumpPending();
        return SubMenuWindow();
    }
    static void CloseMenus()
    {
        for (int i = 0; i < 5 && MenuWindow(); ++i) {
            DuiLib::Offscreen::Key(MenuWindow(), VK_ESCAPE);
            DuiPumpPending();
        }
    }
    // Right click as the toolkit reports it: "menu" from the control.
    void MenuOn(DuiLib::CControlUI* sender)
    {
        wnd->PM().SendNotify(sender, DUI_MSGTYPE_MENU, 0, 0, false);
        DuiPumpPending();
    }

    int skin = 1;
    POINT skinAt{};
    int language = 1;
    int clicks = 0;
    DuiLib::CMenuWnd* lastMenu = nullptr;
    std::vector<std::wstring> calls;
    std::vector<int> blockedAt;
    std::vector<MailActionRecord> records;
};

} // namespace mailmenus_test
