// Menus from a layout file as real pop-up windows under X: the pointer and
// the keyboard come from xdotool.
#include "toolkit/XClient.h"

#include <gtest/gtest.h>

using namespace DuiLib;
using namespace toolkit_test;

namespace {

// A pop-up menu runs its own loop; a timer of the owner plays the user.
std::function<void()> g_user;
void PlayUser(HWND h, UINT, UINT_PTR id, DWORD)
{
    KillTimer(h, id);
    if (g_user)
        g_user();
}

class GtkMenu : public testing::Test
{
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(UseGtkBackend()) << "no display"; }
    void SetUp() override
    {
        owner.onUser = [this](UINT msg, WPARAM w, LPARAM l) -> LRESULT {
            if (msg == WM_MENUCLICK)
                chosen.emplace_back(CMenuWnd::TakeItemName(w), l);
            return 0;
        };
        ASSERT_NE(owner.Create(nullptr, L"owner", WS_POPUP, 0, 20, 20, 300, 200), nullptr);
        owner.ShowWindow(true);
        ASSERT_TRUE(PumpUntilTrue([&] { return !owner.log.empty(); }));
    }
    void TearDown() override
    {
        if (HWND m = FindWindow(L"DuiMenuWnd", nullptr))
            PostMessage(m, WM_CLOSE, 0, 0);
        owner.Close();
        DuiPumpPending();
    }

    CMenuWnd* Open(POINT at)
    {
        auto* menu = new CMenuWnd(owner.GetHWND());
        EXPECT_TRUE(menu->Init(nullptr, FixturePath("Menu.xml").c_str(), at, &owner.PM()));
        HWND h = menu->GetHWND();
        // Shown where asked once the X server has mapped it.
        EXPECT_TRUE(PumpUntilTrue([&] {
            RECT rc{};
            GetWindowRect(h, &rc);
            return IsWindowVisible(h) && rc.left == at.x && rc.top == at.y;
        }));
        return menu;
    }
    // The screen point of an item's centre.
    static POINT At(CMenuWnd* menu, LPCTSTR name)
    {
        CControlUI* c = menu->GetMenuManager()->FindControl(name);
        EXPECT_NE(c, nullptr) << name;
        RECT r = c ? c->GetPos() : RECT{};
        POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        ClientToScreen(menu->GetHWND(), &p);
        return p;
    }
    // Waits for the submenu to open; null when it does not.
    static CMenuWnd* SubMenuOf(CMenuWnd* menu)
    {
        PumpUntilTrue([&] { return menu->GetSubMenu() && IsWindowVisible(menu->GetSubMenu()->GetHWND()); });
        return menu->GetSubMenu();
    }

    CTestWnd owner;
    std::vector<std::pair<std::wstring, LPARAM>> chosen;
};

TEST_F(GtkMenu, ClickInSubmenuReportsTheItem)
{
    CMenuWnd* menu = Open({400, 300});
    HWND h = menu->GetHWND();
    // The hidden items take no row: "Mark" follows "Reply" and the line.
    EXPECT_EQ(menu->GetMenuManager()->FindControl(L"menu_Hidden")->IsVisible(), false);
    RECT reply = menu->GetMenuManager()->FindControl(L"menu_Reply")->GetPos();
    RECT mark = menu->GetMenuManager()->FindControl(L"menu_mark")->GetPos();
    EXPECT_EQ(mark.top, reply.bottom + 9);

    ASSERT_EQ(PointerTo(At(menu, L"menu_mark")), 0);
    CMenuWnd* sub = SubMenuOf(menu);
    ASSERT_NE(sub, nullptr);
    HWND hs = sub->GetHWND();
    EXPECT_EQ(sub->GetMenuManager()->FindControl(L"submenu_Gone"), nullptr);
    EXPECT_EQ(sub->GetMenuUI()->GetCount(), 2);

    // Across to the submenu and click its item.
    POINT item = At(sub, L"submenu_UnSeen");
    ASSERT_EQ(PointerTo(item), 0);
    ASSERT_EQ(Xdotool({"click", "1"}), 0);
    ASSERT_TRUE(PumpUntilTrue([&] { return !chosen.empty(); }));
    EXPECT_EQ(chosen[0].first, L"submenu_UnSeen");
    EXPECT_EQ(chosen[0].second, 1);
    EXPECT_TRUE(PumpUntilTrue([&] { return !IsWindow(h) && !IsWindow(hs); }));
    EXPECT_EQ(chosen.size(), 1u);
}

// The user clicks an item that opens an edit (a new folder's name) and types
// at once, before the program has seen the click: the keys reach the menu,
// which still has the keyboard. They follow the choice into the edit.
TEST_F(GtkMenu, KeysTypedRightAfterAChoiceReachWhatItOpens)
{
    owner.onUser = [this](UINT msg, WPARAM w, LPARAM l) -> LRESULT {
        if (msg == WM_MENUCLICK) {
            chosen.emplace_back(CMenuWnd::TakeItemName(w), l);
            owner.Find(L"edit")->SetFocus();
        }
        return 0;
    };
    CMenuWnd* menu = Open({400, 300});
    HWND h = menu->GetHWND();
    ASSERT_TRUE(PumpUntilTrue([&] { return GetFocus() == h; }));
    ASSERT_EQ(PointerTo(At(menu, L"menu_Reply")), 0);
    DuiPumpPending();
    // Clicked and typed while this thread serves nothing.
    ASSERT_EQ(XdotoolBlocking({"click", "1"}), 0);
    ASSERT_EQ(XdotoolBlocking({"type", "--delay", "20", "Projects"}), 0);
    EXPECT_TRUE(PumpUntilTrue([&] { return owner.Find(L"edit")->GetText() == L"Projects"; }))
        << DuiToUtf8(owner.Find(L"edit")->GetText().GetData());
    ASSERT_EQ(chosen.size(), 1u);
    EXPECT_EQ(chosen[0].first, L"menu_Reply");
    EXPECT_FALSE(IsWindow(h));
}

TEST_F(GtkMenu, EscapeClosesWithoutAChoice)
{
    CMenuWnd* menu = Open({400, 300});
    HWND h = menu->GetHWND();
    ASSERT_EQ(PointerTo(At(menu, L"menu_mark")), 0);
    CMenuWnd* sub = SubMenuOf(menu);
    ASSERT_NE(sub, nullptr);
    HWND hs = sub->GetHWND();

    // The first Escape closes the submenu only, the second the menu.
    ASSERT_EQ(Xdotool({"key", "Escape"}), 0);
    ASSERT_TRUE(PumpUntilTrue([&] { return !IsWindow(hs); }));
    EXPECT_TRUE(IsWindow(h));
    ASSERT_EQ(Xdotool({"key", "Escape"}), 0);
    EXPECT_TRUE(PumpUntilTrue([&] { return !IsWindow(h); }));
    PumpUntilTrue([] { return false; }, 1);
    EXPECT_TRUE(chosen.empty());
}

TEST_F(GtkMenu, PopupMenuTracksAtTheCursor)
{
    HMENU menu = CreatePopupMenu();
    ASSERT_TRUE(AppendMenu(menu, MF_STRING, 11, L"Open"));
    ASSERT_TRUE(AppendMenu(menu, MF_STRING | MF_GRAYED, 12, L"Settings"));
    ASSERT_TRUE(AppendMenu(menu, MF_STRING, 13, L"Quit"));
    ASSERT_EQ(PointerTo({500, 400}), 0);
    POINT cursor{};
    GetCursorPos(&cursor);
    EXPECT_EQ(cursor.x, 500);
    EXPECT_EQ(cursor.y, 400);

    struct Case
    {
        int row; // item row, from the top
        UINT expected;
    } cases[] = {{2, 13}, {1, 0} /* greyed: no choice, Escape ends */};
    for (const Case& c : cases) {
        // xdotool plays the user while the menu runs its own loop.
        auto play = [&c] {
            HWND m = FindWindow(L"DuiMenuWnd", nullptr);
            RECT rc{};
            GetWindowRect(m, &rc);
            POINT p{rc.left + 40, rc.top + 4 + 30 * c.row + 15};
            PointerTo(p);
            Xdotool({"click", "1"});
            if (IsWindow(m))
                Xdotool({"key", "Escape"});
        };
        bool played = false;
        g_user = [&] {
            played = true;
            play();
        };
        SetTimer(owner.GetHWND(), 7, 50, PlayUser);
        UINT cmd = static_cast<UINT>(TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, cursor.x, cursor.y,
                                                    0, owner.GetHWND(), nullptr));
        EXPECT_TRUE(played);
        EXPECT_EQ(cmd, c.expected) << c.row;
        EXPECT_EQ(FindWindow(L"DuiMenuWnd", nullptr), nullptr);
    }
    g_user = nullptr;
    EXPECT_TRUE(DestroyMenu(menu));
}

} // namespace
