// The contacts tab as a real GTK window under X: xdotool drags two directory
// persons onto a personal group, with the cursors changing on the way, and
// opens the context menu, which shows at the pointer.
#include "../view/PanelFixture.h"
#include "contacts/view/MenuWnd.h"
#include "frame/Reference.h"
#include "toolkit/XClient.h"

#include <cairo.h>

using namespace toolkit_test;

namespace {

class ContactPanelX : public ContactPanel
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(UseGtkBackend()) << "no display";
        ContactPanel::SetUp();
        ASSERT_TRUE(PumpUntilTrue([&] { return ::IsWindowVisible(host_.GetHWND()) && Tree()->GetCount() > 0; }));
        Layout();
    }
    POINT Screen(CControlUI* c, int dy = 0)
    {
        const RECT r = c->GetPos();
        POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2 + dy};
        ::ClientToScreen(host_.GetHWND(), &p);
        return p;
    }
    void Shot(CPaintManagerUI& pm, const std::string& name)
    {
        PumpUntilTrue([] { return true; });
        cairo_surface_t* s = pm.GetSurface();
        ASSERT_NE(s, nullptr);
        const std::string path = TempPath(name);
        ASSERT_EQ(cairo_surface_write_to_png(s, path.c_str()), CAIRO_STATUS_SUCCESS);
        frame_test::ExpectMatchesReference(path, name, "tests/contacts/references");
    }
};

using ContactMenu = ZennortContactDll::CMenuWnd;

TEST_F(ContactPanelX, DragOntoAGroupAndTheMenuAtThePointer)
{
    SelectBothSalesPersons();
    ASSERT_EQ(List()->GetSelection().size(), 2u);
    Shot(host_.PM(), "panel_department.png");

    ASSERT_EQ(PointerTo(Screen(List()->GetItemAt(0))), 0);
    ASSERT_EQ(Xdotool({"mousedown", "1"}), 0);
    ASSERT_EQ(PointerTo(Screen(List()->GetItemAt(0), 4)), 0);
    EXPECT_TRUE(PumpUntilTrue([&] { return host_.panel->ShownCursor == 1; }));
    ASSERT_EQ(PointerTo(Screen(TreeNode(L"Acme")->Element)), 0);
    EXPECT_TRUE(PumpUntilTrue([&] { return host_.panel->ShownCursor == 2; })); // no drop on the directory
    ASSERT_EQ(PointerTo(Screen(TreeNode(L"Friends")->Element)), 0);
    EXPECT_TRUE(PumpUntilTrue([&] { return host_.panel->ShownCursor == 1; }));
    ASSERT_EQ(Xdotool({"mouseup", "1"}), 0);
    EXPECT_TRUE(PumpUntilTrue([&] { return host_.panel->ShownCursor == 0; }));
    host_.panel->JoinDropWorkers();
    EXPECT_EQ(Count(db_, "SELECT COUNT(*) FROM ABGroupMembers m JOIN ABPerson p ON p.ID = m.member_id "
                         "WHERE m.group_id = 1 AND p.Email LIKE '%@a.example.org'"),
              2);

    // The right button on a group opens its menu with its corner at the pointer.
    const POINT at = Screen(TreeNode(L"Friends")->Element);
    ASSERT_EQ(PointerTo(at), 0);
    ASSERT_EQ(Xdotool({"click", "3"}), 0);
    ASSERT_TRUE(PumpUntilTrue([] { return ContactMenu::Current() && ::IsWindowVisible(ContactMenu::Current()->GetHWND()); }));
    ContactMenu* menu = ContactMenu::Current();
    ASSERT_TRUE(PumpUntilTrue([&] {
        RECT r{};
        ::GetWindowRect(menu->GetHWND(), &r);
        return r.left == at.x && r.top == at.y && r.bottom - r.top == 150;
    }));
    Shot(menu->GetPaintManager(), "group_menu.png");

    // A click elsewhere in the panel closes it.
    ASSERT_EQ(PointerTo(Screen(List()->GetItemAt(0))), 0);
    ASSERT_EQ(Xdotool({"click", "1"}), 0);
    EXPECT_TRUE(PumpUntilTrue([] { return ContactMenu::Current() == nullptr; }));
}

} // namespace
