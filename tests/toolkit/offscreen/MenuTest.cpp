// Menus from a layout file: opened at a point, submenus, items changed at
// run time, the choice posted to the owner, Escape closing without one.
#include "platform/dui/Offscreen.h"
#include "toolkit/ToolkitTestWindow.h"

#include <gtest/gtest.h>

using namespace DuiLib;
using namespace toolkit_test;

namespace {

// Opens menus for an owner window and collects each WM_MENUCLICK the owner receives in chosen. A
// test acts through Click or Offscreen, then checks chosen for the choice and IsWindow for what
// has closed.
class Menu : public testing::Test
{
protected:
    void SetUp() override
    {
        owner.onUser = [this](UINT msg, WPARAM w, LPARAM l) -> LRESULT {
            // wParam leads to the item's name through TakeItemName; lParam is kept as it comes and
            // is 1 for an item that has just been checked.
            if (msg == WM_MENUCLICK)
                chosen.emplace_back(CMenuWnd::TakeItemName(w), l);
            return 0;
        };
        ASSERT_NE(owner.Create(nullptr, L"owner", WS_POPUP, 0, 0, 0, 480, 380), nullptr);
        owner.ShowWindow(true);
        DuiPumpPending();
    }
    void TearDown() override
    {
        // Pumping here handles leftover messages while the fixture is alive. The handler writes to
        // chosen, which is declared after owner and so destroyed before it.
        owner.Close();
        DuiPumpPending();
    }

    // A choice or Escape closes the menu, so tests take its HWND beforehand and ask IsWindow
    // afterwards, leaving the returned pointer alone.
    CMenuWnd* Open(POINT at, MenuCheckInfo* checks = nullptr)
    {
        auto* menu = new CMenuWnd(owner.GetHWND());
        menu->Init(nullptr, FixturePath("Menu.xml").c_str(), at, &owner.PM(), checks);
        DuiPumpPending();
        return menu;
    }
    // The named item must exist, since the result of FindControl is used unchecked.
    static POINT Center(CMenuWnd* menu, LPCTSTR name)
    {
        RECT r = menu->GetMenuManager()->FindControl(name)->GetPos();
        return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }
    // Moves the mouse onto the item before pressing, as a user would. The menu may be gone when
    // this returns.
    static void Click(CMenuWnd* menu, LPCTSTR name)
    {
        POINT p = Center(menu, name);
        Offscreen::MouseMove(menu->GetHWND(), p.x, p.y);
        Offscreen::Click(menu->GetHWND(), p.x, p.y);
        DuiPumpPending();
    }

    CTestWnd owner;
    std::vector<std::pair<std::wstring, LPARAM>> chosen;
};

TEST_F(Menu, OpensAtThePointWithoutHiddenItems)
{
    CMenuWnd* menu = Open({200, 150});
    HWND h = menu->GetHWND();
    RECT rc{};
    GetWindowRect(h, &rc);
    EXPECT_EQ(rc.left, 200);
    EXPECT_EQ(rc.top, 150);
    // The height without the hidden item, to compare with once it is shown.
    int shownHeight = rc.bottom - rc.top;

    // Shown at run time, the hidden item takes its row.
    CControlUI* hidden = menu->GetMenuManager()->FindControl(L"menu_Hidden");
    ASSERT_NE(hidden, nullptr);
    hidden->SetVisible(true);
    hidden->SetText(L"Now shown");
    // Showing the item is followed by ResizeMenu so that the window gains its row, 30 pixels.
    menu->ResizeMenu();
    DuiPumpPending();
    GetWindowRect(h, &rc);
    EXPECT_EQ(rc.bottom - rc.top, shownHeight + 30);
    Click(menu, L"menu_Hidden");
    ASSERT_EQ(chosen.size(), 1u);
    EXPECT_EQ(chosen[0].first, L"menu_Hidden");
    EXPECT_FALSE(IsWindow(h));
}

TEST_F(Menu, SubmenuReportsItsItemAndCheckState)
{
    // Carries check states both ways: submenu_Seen opens checked from it, and the later click
    // writes submenu_UnSeen into it. It has to outlive the menu.
    MenuCheckInfo checks{{L"submenu_Seen", true}};
    CMenuWnd* menu = Open({100, 100}, &checks);
    HWND h = menu->GetHWND();
    POINT mark = Center(menu, L"menu_mark");
    // Hovering over the item is enough to open its submenu.
    Offscreen::MouseMove(h, mark.x, mark.y);
    DuiPumpPending();
    CMenuWnd* sub = menu->GetSubMenu();
    ASSERT_NE(sub, nullptr);
    HWND hs = sub->GetHWND();
    RECT subRc{}, rc{};
    GetWindowRect(hs, &subRc);
    GetWindowRect(h, &rc);
    EXPECT_GE(subRc.left, rc.right - 2);        // beside its parent item
    EXPECT_EQ(sub->GetMenuUI()->GetCount(), 2); // the hidden child stays out
    auto* seen = static_cast<CMenuElementUI*>(sub->GetMenuManager()->FindControl(L"submenu_Seen"));
    ASSERT_NE(seen, nullptr);
    EXPECT_TRUE(seen->GetChecked());

    // Moving to a plain item closes the submenu again.
    POINT reply = Center(menu, L"menu_Reply");
    Offscreen::MouseMove(h, reply.x, reply.y);
    DuiPumpPending();
    EXPECT_FALSE(IsWindow(hs));
    Offscreen::MouseMove(h, mark.x, mark.y);
    DuiPumpPending();
    ASSERT_NE(menu->GetSubMenu(), nullptr);
    // The first submenu window was destroyed, so the handle has to be fetched again.
    hs = menu->GetSubMenu()->GetHWND();

    Click(menu->GetSubMenu(), L"submenu_UnSeen");
    ASSERT_EQ(chosen.size(), 1u);
    EXPECT_EQ(chosen[0].first, L"submenu_UnSeen");
    EXPECT_EQ(chosen[0].second, 1); // a check item toggles
    EXPECT_TRUE(checks[L"submenu_UnSeen"]);
    EXPECT_FALSE(IsWindow(hs));
    EXPECT_FALSE(IsWindow(h));
}

TEST_F(Menu, ItemsAddedAtRunTimeFormASubmenu)
{
    CMenuWnd* menu = Open({100, 100});
    auto* del = static_cast<CMenuElementUI*>(menu->GetMenuManager()->FindControl(L"menu_Delete"));
    auto* added = new CMenuElementUI;
    added->SetName(L"Inbox_moveTo");
    added->SetText(L"Inbox");
    // Added while the menu is already open: with a child, the item becomes the parent of a
    // submenu.
    del->Add(added);
    Click(menu, L"menu_Delete"); // now opens its submenu instead of choosing
    EXPECT_TRUE(chosen.empty());
    ASSERT_NE(menu->GetSubMenu(), nullptr);
    Click(menu->GetSubMenu(), L"Inbox_moveTo");
    ASSERT_EQ(chosen.size(), 1u);
    EXPECT_EQ(chosen[0].first, L"Inbox_moveTo");
}

TEST_F(Menu, EscapeClosesWithoutAChoice)
{
    CMenuWnd* menu = Open({100, 100});
    HWND h = menu->GetHWND();
    POINT mark = Center(menu, L"menu_mark");
    Offscreen::MouseMove(h, mark.x, mark.y);
    DuiPumpPending();
    ASSERT_NE(menu->GetSubMenu(), nullptr);
    HWND hs = menu->GetSubMenu()->GetHWND();
    // Escape goes to the submenu and closes that level alone; the root menu needs its own.
    Offscreen::Key(hs, VK_ESCAPE); // one level
    DuiPumpPending();
    EXPECT_FALSE(IsWindow(hs));
    EXPECT_TRUE(IsWindow(h));
    Offscreen::Key(h, VK_ESCAPE);
    DuiPumpPending();
    EXPECT_FALSE(IsWindow(h));
    EXPECT_TRUE(chosen.empty());
}

} // namespace

namespace {

// The pop-up menu runs its own loop; a timer of the owner plays the user.
std::function<void()> g_user;
// Runs g_user once. The timer is killed first because the menu's loop keeps handling timers and
// would otherwise fire it again.
void PlayUser(HWND h, UINT, UINT_PTR id, DWORD)
{
    KillTimer(h, id);
    if (g_user)
        g_user();
}

// Finds a menu by its window class and gives null when none is open, so it also serves to check
// that the menu has closed.
HWND OpenMenuWindow()
{
    return FindWindow(L"DuiMenuWnd", nullptr);
}

TEST(PopupMenu, TrackReturnsTheChosenCommand)
{
    CTestWnd owner;
    ASSERT_NE(owner.Create(nullptr, L"owner", WS_POPUP, 0, 0, 0, 300, 200), nullptr);
    // TrackPopupMenu does not return until the menu ends, so the test cannot advance the clock for
    // the 10 ms timer itself.
    Offscreen::SetAutoAdvance(true);

    HMENU sub = CreatePopupMenu();
    ASSERT_TRUE(AppendMenu(sub, MF_STRING, 21, L"Pause all"));
    HMENU menu = CreatePopupMenu();
    ASSERT_TRUE(AppendMenu(menu, MF_STRING, 11, L"Open"));
    ASSERT_TRUE(AppendMenu(menu, MF_STRING, 12, L"Settings"));
    ASSERT_TRUE(AppendMenu(menu, MF_SEPARATOR, 0, nullptr));
    ASSERT_TRUE(AppendMenu(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(sub), L"Transfers"));
    ASSERT_TRUE(AppendMenu(menu, MF_STRING, 13, L"Quit"));
    // A menu cannot be its own submenu. The refused item is not counted, so five remain.
    EXPECT_FALSE(AppendMenu(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(menu), L"self"));
    // Returns the previous state, 0 for enabled, or -1 when no item has that id.
    EXPECT_EQ(EnableMenuItem(menu, 12, MF_GRAYED), 0u);
    EXPECT_EQ(EnableMenuItem(menu, 99, MF_GRAYED), static_cast<UINT>(-1));
    EXPECT_EQ(GetMenuItemCount(menu), 5);

    // Each y is the middle of a row. Quit is at 4 + 60 + 9 + 30 + 15 = 118: the inset, two items,
    // the separator at 9 pixels, Transfers, then half a row.
    struct Case
    {
        int clickY; // client row of the root menu, 30 px per item after a 4 px inset
        UINT expected;
    } cases[] = {
        {4 + 15, 11}, {4 + 30 + 15, 0} /* greyed: no choice, Escape ends */, {4 + 60 + 9 + 30 + 15, 13}};
    for (const Case& c : cases) {
        g_user = [&c] {
            HWND m = OpenMenuWindow();
            ASSERT_NE(m, nullptr);
            Offscreen::MouseMove(m, 40, c.clickY);
            Offscreen::Click(m, 40, c.clickY);
            // Clicking the greyed item leaves the menu open; without Escape, TrackPopupMenu would
            // go on waiting.
            if (IsWindow(m))
                Offscreen::Key(m, VK_ESCAPE);
        };
        // Set before TrackPopupMenu, since nothing after that call runs until the menu has closed.
        SetTimer(owner.GetHWND(), 7, 10, PlayUser);
        EXPECT_EQ(static_cast<UINT>(TrackPopupMenu(menu, TPM_RETURNCMD, 50, 50, 0, owner.GetHWND(), nullptr)),
                  c.expected)
            << c.clickY;
        EXPECT_EQ(OpenMenuWindow(), nullptr);
    }

    // The last function refers to a case of the finished loop, so it must not be called again.
    g_user = nullptr;
    EXPECT_TRUE(DestroyMenu(menu));
    EXPECT_FALSE(DestroyMenu(sub)); // went with its parent
    // The setting is not tied to this window, so it is switched off again for the tests that
    // follow.
    Offscreen::SetAutoAdvance(false);
    owner.Close();
    DuiPumpPending();
}

} // namespace
