// The contacts tab as a real GTK window under X: xdotool drags two directory
// persons onto a personal group, with the cursors changing on the way, and
// opens the context menu, which shows at the pointer.
#include "../view/PanelFixture.h"
#include "contacts/view/MenuWnd.h"
#include "frame/Reference.h"
#include "toolkit/XClient.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <cairo.h>

using namespace toolkit_test;

namespace {

// Drives the panel with real X input on the GTK backend: Screen turns a control into a root-window
// point, xdotool moves or clicks there, and the test pumps messages until the expected state
// appears, because X events arrive asynchronously. The drag is checked in the panel's ShownCursor,
// in the cursor the X server reports and in the database rows. The steps depend on each other: the
// selection feeds the drag, and the open menu is what the last click closes.
class ContactPanelX : public ContactPanel
{
protected:
    void SetUp() override
    {
        // A failed ASSERT leaves SetUp, and googletest then skips the test body, so without a
        // display no pointer step runs.
        ASSERT_TRUE(UseGtkBackend()) << "no display";
        ContactPanel::SetUp();
        ASSERT_TRUE(PumpUntilTrue([&] { return ::IsWindowVisible(host_.GetHWND()) && Tree()->GetCount() > 0; }));
        Layout();
    }
    // Takes the control's centre in client pixels, shifts it by dy and converts it: top 40, bottom
    // 64 and dy 4 give a client y of 56. The position is read at the call, so a later layout makes
    // the point stale.
    POINT Screen(CControlUI* c, int dy = 0)
    {
        const RECT r = c->GetPos();
        POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2 + dy};
        ::ClientToScreen(host_.GetHWND(), &p);
        return p;
    }
    // An ASSERT in here ends only this helper; the test records the failure and carries on.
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

// True when the X server's cursor is the picture: same size, hot spot at
// its top-left pixel, same opacity everywhere.
bool ServerCursorIs(const std::string& png)
{
    Display* d = XOpenDisplay(nullptr);
    if (!d)
        return false;
    bool same = false;
    cairo_surface_t* s = cairo_image_surface_create_from_png(png.c_str());
    if (XFixesCursorImage* c = XFixesGetCursorImage(d)) {
        // For a missing or unreadable file cairo returns a surface in an error state, not null, so
        // the status is tested before the size and the surface can still be destroyed below.
        if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS && c->width == cairo_image_surface_get_width(s) &&
            c->height == cairo_image_surface_get_height(s) && c->xhot == 0 && c->yhot == 0) {
            cairo_surface_flush(s);
            const unsigned char* data = cairo_image_surface_get_data(s);
            const int stride = cairo_image_surface_get_stride(s);
            same = true;
            for (int y = 0; y < c->height && same; ++y)
                for (int x = 0; x < c->width && same; ++x) {
                    const uint32_t ours = *reinterpret_cast<const uint32_t*>(data + y * stride + x * 4);
                    // XFixes stores each pixel in an unsigned long, which may be 64 bits wide, so
                    // it is indexed by element and masked to the alpha byte. At width 32, pixel
                    // (3, 2) is element 67. Colours are not compared.
                    same = (ours >> 24) == ((c->pixels[y * c->width + x] >> 24) & 0xFF);
                }
        }
        XFree(c);
    }
    cairo_surface_destroy(s);
    XCloseDisplay(d);
    return same;
}

TEST_F(ContactPanelX, DragOntoAGroupAndTheMenuAtThePointer)
{
    SelectBothSalesPersons();
    ASSERT_EQ(List()->GetSelection().size(), 2u);
    Shot(host_.PM(), "panel_department.png");

    ASSERT_EQ(PointerTo(Screen(List()->GetItemAt(0))), 0);
    ASSERT_EQ(Xdotool({"mousedown", "1"}), 0);
    ASSERT_EQ(PointerTo(Screen(List()->GetItemAt(0), 4)), 0);
    EXPECT_TRUE(PumpUntilTrue([&] { return host_.panel->ShownCursor == 1; }));
    const std::string picture = BinDir() + "/skin/Icon/movetab.png";
    // Waited for separately, as the panel's own state can change before the server shows the new
    // cursor.
    EXPECT_TRUE(PumpUntilTrue([&] { return ServerCursorIs(picture); })) << "the drag shows the skin's picture";
    ASSERT_EQ(PointerTo(Screen(TreeNode(L"Acme")->Element)), 0);
    EXPECT_TRUE(PumpUntilTrue([&] { return host_.panel->ShownCursor == 2; })); // no drop on the directory
    EXPECT_TRUE(PumpUntilTrue([&] { return !ServerCursorIs(picture); }));
    ASSERT_EQ(PointerTo(Screen(TreeNode(L"Friends")->Element)), 0);
    EXPECT_TRUE(PumpUntilTrue([&] { return host_.panel->ShownCursor == 1; }));
    ASSERT_EQ(Xdotool({"mouseup", "1"}), 0);
    EXPECT_TRUE(PumpUntilTrue([&] { return host_.panel->ShownCursor == 0; }));
    // The drop is finished by workers; counting before they are joined could miss rows.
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
    // Visibility alone does not prove the final place and height, so these are awaited before the
    // picture is taken.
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
