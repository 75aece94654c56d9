// The menus of the mail panel as real windows under Xvfb: the main menu
// opened by a click on "btnmenu" and a mail's menu opened by a right click in
// the list, each read back from the X server against its reference, and an
// item clicked with the pointer coming back to the panel.
#include "mailmenus/MenuHost.h"

#include "frame/Reference.h"
#include "toolkit/ScreenCapture.h"
#include "toolkit/XClient.h"

#include <gdk/gdk.h>

using namespace DuiLib;
using namespace mailmenus_test;
using namespace toolkit_test;

namespace {

class MailMenusGtk : public MenuFixture
{
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(UseGtkBackend()) << "no display"; }
    void SetUp() override
    {
        setenv("LC_ALL", "en_US.UTF-8", 1);
        g_nLanguage = 1;
        MakeProgramFolder("<AutoLogin><Frequent><a>1</a><a>1</a><a>1</a><a>1</a><a>1</a><a>1</a></Frequent>"
                          "</AutoLogin>");
        {
            CEmailDatabase db(dbPath);
            AddAccount(db, L"alice@example.test", L"Alice (alice)", {{L"INBOX", 2}});
        }
        OpenMenuPanel();
        wnd->PM().SendNotify(panel, DUI_MSGTYPE_WINDOWINIT, 0, 0, false);
        panel->ReloadMailBoxTree();
        ASSERT_TRUE(PumpUntilTrue([&] { return IsWindowVisible(wnd->GetHWND()) != FALSE; }));
        // Fixed labels, so that the picture does not follow the text library.
        const std::pair<UINT, const wchar_t*> labels[] = {{30401, L"Common folders"},
                                                          {30402, L"Settings"},
                                                          {30403, L"Accounts"},
                                                          {30404, L"Tools"},
                                                          {30405, L"Signatures"},
                                                          {30406, L"Import"},
                                                          {30407, L"Attachments"},
                                                          {30408, L"Skin"},
                                                          {30409, L"Dark"},
                                                          {30410, L"Light"},
                                                          {30414, L"Help"},
                                                          {30415, L"About"},
                                                          {30416, L"Exit"}};
        for (auto& l : labels)
            UIText.Set(l.first, l.second);
        skin = 2;
        language = 1;
    }
    void TearDown() override
    {
        MenuFixture::TearDown();
        unsetenv("LC_ALL");
    }

    // Clicks the given button at a point of the panel, waits for the menu to
    // open there and compares its picture on the X server with a reference.
    HWND OpenMenuAndCompare(POINT at, const char* button, const char* reference)
    {
        ClientToScreen(wnd->GetHWND(), &at);
        EXPECT_EQ(PointerTo(at), 0);
        EXPECT_EQ(Xdotool({"click", button}), 0);
        if (!PumpUntilTrue([&] { return MenuWindow() && IsWindowVisible(MenuWindow()); }))
            return nullptr;
        HWND menu = MenuWindow();
        RECT wr{};
        EXPECT_TRUE(PumpUntilTrue([&] {
            GetWindowRect(menu, &wr);
            return wr.left == at.x && wr.top == at.y;
        }));
        GdkPixbuf* shot = toolkit_test::CaptureSettled(wr);
        if (!shot)
            return nullptr;
        const std::string png = (root / reference).string();
        EXPECT_TRUE(gdk_pixbuf_save(shot, png.c_str(), "png", nullptr, nullptr));
        g_object_unref(shot);
        frame_test::ExpectMatchesReference(png, reference, "tests/mailmenus/references");
        return menu;
    }
};

TEST_F(MailMenusGtk, MainMenuLooksAsDrawnAndItsClickComesBack)
{
    CControlUI* button = wnd->Find(L"btnmenu");
    ASSERT_NE(button, nullptr);
    RECT r = button->GetPos();
    HWND menu = OpenMenuAndCompare({(r.left + r.right) / 2, (r.top + r.bottom) / 2}, "1", "main_menu_gtk.png");
    ASSERT_NE(menu, nullptr);

    // The pointer on "menu_FFolder": the group goes from the tree.
    ASSERT_TRUE(panel->m_vecFrequentFolders[0].second);
    CControlUI* item = ManagerOf(menu)->FindControl(L"menu_FFolder");
    RECT ir = item->GetPos();
    POINT p{(ir.left + ir.right) / 2, (ir.top + ir.bottom) / 2};
    ClientToScreen(menu, &p);
    ASSERT_EQ(PointerTo(p), 0);
    ASSERT_EQ(Xdotool({"click", "1"}), 0);
    EXPECT_TRUE(PumpUntilTrue([&] { return clicks == 1; }));
    EXPECT_FALSE(panel->m_vecFrequentFolders[0].second);
    EXPECT_TRUE(PumpUntilTrue([&] { return !MenuWindow(); }));
}

// A right click on an Inbox mail opens its menu at the pointer; a click on
// "menu_Delete" hands that mail to the action starter.
TEST_F(MailMenusGtk, MailMenuOpensAtTheRightClickAndDeletesThatMail)
{
    CMailList* list = panel->m_pMailList;
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(PumpUntilTrue([&] { return list->GetCount() >= 2 && list->GetItemAt(0) && list->GetItemAt(0)->IsVisible(); }));
    UpdateWindow(wnd->GetHWND());
    RECT r = list->GetItemAt(0)->GetPos();
    HWND menu = OpenMenuAndCompare({(r.left + r.right) / 2, (r.top + r.bottom) / 2}, "3", "mail_menu_gtk.png");
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(list->GetSelectedRows(), (std::set<int>{0}));

    const int32_t id = panel->LookupEnvelope(0, nullptr, 1);
    CControlUI* item = ManagerOf(menu)->FindControl(L"menu_Delete");
    ASSERT_NE(item, nullptr);
    RECT ir = item->GetPos();
    POINT p{(ir.left + ir.right) / 2, (ir.top + ir.bottom) / 2};
    ClientToScreen(menu, &p);
    ASSERT_EQ(PointerTo(p), 0);
    ASSERT_EQ(Xdotool({"click", "1"}), 0);
    ASSERT_TRUE(PumpUntilTrue([&] { return !records.empty(); }));
    EXPECT_EQ(records[0].m_strCommand, L"menu_Delete");
    ASSERT_EQ(records[0].m_vecMails.size(), 1u);
    EXPECT_EQ(records[0].m_vecMails[0].ID, id);
    EXPECT_TRUE(PumpUntilTrue([&] { return !MenuWindow(); }));
}

} // namespace
