// A menu under a window manager that answers late (a busy desktop): the
// manager is stopped while a window asks it for the focus, the menu opens at
// once, then the manager goes on and grants the old request after the menu
// is up. The menu must stay open and take the user's click and keys; a press
// outside it, in this program or another, still closes it. And a minimise
// by the manager can be asked of it before the window has heard of it.
#include "WaitUntil.h"
#include "frame/XDesktop.h"
#include "toolkit/GtkToplevels.h"
#include "toolkit/ToolkitTestWindow.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <signal.h>

#include <memory>

using namespace DuiLib;
using namespace toolkit_test;

namespace {

// X has given the window the focus.
bool XActive(const std::string& title)
{
    GtkWidget* w = ToplevelTitled(title);
    return w && gtk_window_is_active(GTK_WINDOW(w));
}

class WmMenu : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(UseGtkBackend()) << "no display";
        s_wm = frame_test::StartWindowManager();
        ASSERT_GT(s_wm, 0) << "no window manager";
        s_other = XOpenDisplay(nullptr);
        ASSERT_NE(s_other, nullptr);
    }
    static void TearDownTestSuite()
    {
        if (s_other)
            XCloseDisplay(s_other);
        frame_test::StopXClient(s_wm);
    }
    void SetUp() override { MakeOwner(); }
    void TearDown() override
    {
        kill(s_wm, SIGCONT);
        EndOwner();
    }

    // A new owner, not shown yet.
    void MakeOwner()
    {
        EndOwner();
        owner = std::make_unique<CTestWnd>();
        owner->onUser = [this](UINT msg, WPARAM w, LPARAM) -> LRESULT {
            if (msg == WM_MENUCLICK)
                chosen.push_back(CMenuWnd::TakeItemName(w).c_str());
            return 0;
        };
        ASSERT_NE(owner->Create(nullptr, L"Menu owner", WS_OVERLAPPEDWINDOW, 0, 40, 60, 600, 400), nullptr);
    }
    void EndOwner()
    {
        if (!owner)
            return;
        if (HWND m = FindWindow(L"DuiMenuWnd", nullptr))
            DestroyWindow(m);
        HWND h = owner->GetHWND();
        DestroyWindow(h);
        EXPECT_TRUE(PumpUntilTrue([&] { return !IsWindow(h); }));
        owner.reset();
    }

    // Everything the window manager was asked before is done, and what it did
    // has reached this program: it answers a frame-extents request of another
    // client only after what came before it.
    static void WaitWindowManagerDone()
    {
        Window probe = XCreateSimpleWindow(s_other, DefaultRootWindow(s_other), 0, 0, 10, 10, 0, 0, 0);
        const Atom request = XInternAtom(s_other, "_NET_REQUEST_FRAME_EXTENTS", False);
        const Atom extents = XInternAtom(s_other, "_NET_FRAME_EXTENTS", False);
        XEvent ev{};
        ev.xclient.type = ClientMessage;
        ev.xclient.window = probe;
        ev.xclient.message_type = request;
        ev.xclient.format = 32;
        XSendEvent(s_other, DefaultRootWindow(s_other), False,
                   SubstructureRedirectMask | SubstructureNotifyMask, &ev);
        XFlush(s_other);
        EXPECT_TRUE(PumpUntilTrue([&] {
            Atom type = None;
            int format = 0;
            unsigned long items = 0, rest = 0;
            unsigned char* data = nullptr;
            XGetWindowProperty(s_other, probe, extents, 0, 4, False, XA_CARDINAL, &type, &format, &items,
                               &rest, &data);
            if (data)
                XFree(data);
            return items == 4;
        })) << "the window manager did not answer";
        XDestroyWindow(s_other, probe);
        XFlush(s_other);
        // Its focus changes, and what this program does about them (it sets
        // the focus itself when told to take it).
        Display* own = gdk_x11_get_default_xdisplay();
        for (int i = 0; i < 3; ++i) {
            XSync(own, False);
            DuiPumpPending();
        }
    }

    CMenuWnd* OpenMenu(POINT at)
    {
        auto* menu = new CMenuWnd(owner->GetHWND());
        EXPECT_TRUE(menu->Init(nullptr, FixturePath("Menu.xml").c_str(), at, &owner->PM()));
        return menu;
    }

    // The pointer is at the point (xdotool's --sync waits for a motion that
    // never comes when it is there already).
    static bool MoveTo(POINT p)
    {
        if (Xdotool({"mousemove", std::to_string(p.x), std::to_string(p.y)}) != 0)
            return false;
        return PumpUntilTrue([&] {
            POINT now{};
            GetCursorPos(&now);
            return now.x == p.x && now.y == p.y;
        });
    }

    static POINT At(CMenuWnd* menu, LPCTSTR name)
    {
        RECT r = menu->GetMenuManager()->FindControl(name)->GetPos();
        POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        ClientToScreen(menu->GetHWND(), &p);
        return p;
    }

    static pid_t s_wm;
    static Display* s_other; // another program's connection
    std::unique_ptr<CTestWnd> owner;
    std::vector<std::wstring> chosen;
};

pid_t WmMenu::s_wm = 0;
Display* WmMenu::s_other = nullptr;

TEST_F(WmMenu, StaysOpenWhenAnOlderFocusRequestIsGrantedLate)
{
    struct Case
    {
        const char* name;
        bool afterModal; // else at the owner's start
        bool escape;     // the user leaves with Escape, else clicks an item
    } cases[] = {
        {"after a modal window closed, then a click", true, false},
        {"after a modal window closed, then Escape", true, true},
        {"at the owner's start, then a click", false, false},
        {"at the owner's start, then Escape", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MakeOwner();
        chosen.clear();
        HWND ho = owner->GetHWND();
        if (c.afterModal) {
            owner->ShowWindow(true);
            ASSERT_TRUE(PumpUntilTrue([&] { return XActive("Menu owner"); }));
            // The modal window goes once X has focused it; the manager is
            // stopped first, so the owner's request as the loop ends waits.
            CTestWnd modal;
            HWND hm = modal.Create(ho, L"Modal", WS_OVERLAPPEDWINDOW, 0, 120, 120, 300, 200);
            ASSERT_NE(hm, nullptr);
            struct Closer
            {
                HWND modal;
                pid_t wm;
            } closer{hm, s_wm};
            g_timeout_add(
                5,
                +[](gpointer p) -> gboolean {
                    auto* c = static_cast<Closer*>(p);
                    if (!XActive("Modal"))
                        return G_SOURCE_CONTINUE;
                    kill(c->wm, SIGSTOP);
                    ::DestroyWindow(c->modal);
                    return G_SOURCE_REMOVE;
                },
                &closer);
            modal.ShowModal();
        } else {
            // The program's first window shows and raises itself while the
            // manager is stopped: it is not even mapped yet.
            kill(s_wm, SIGSTOP);
            owner->ShowWindow(true);
            ::SetForegroundWindow(ho);
        }
        // The user clicked the menu button at once.
        CMenuWnd* menu = OpenMenu({300, 200});
        HWND h = menu->GetHWND();
        DuiPumpPending();
        kill(s_wm, SIGCONT);
        WaitWindowManagerDone();
        ASSERT_TRUE(IsWindow(h)) << "the menu closed when the manager granted the older request";
        ASSERT_TRUE(IsWindowVisible(h));
        if (c.escape) {
            ASSERT_EQ(Xdotool({"key", "Escape"}), 0);
            EXPECT_TRUE(PumpUntilTrue([&] { return !IsWindow(h); }));
            EXPECT_TRUE(chosen.empty());
        } else {
            ASSERT_TRUE(MoveTo(At(menu, L"menu_Delete")));
            ASSERT_EQ(Xdotool({"click", "1"}), 0);
            EXPECT_TRUE(PumpUntilTrue([&] { return !chosen.empty(); }));
            EXPECT_EQ(chosen, std::vector<std::wstring>{L"menu_Delete"});
            EXPECT_TRUE(PumpUntilTrue([&] { return !IsWindow(h); }));
        }
        // The owner has the keys again.
        EXPECT_TRUE(PumpUntilTrue([&] { return GetFocus() == ho; }));
    }
}

// A press outside the menu closes it without a choice: in the owner, and in
// another program's window; so does another program's window becoming the
// active one.
TEST_F(WmMenu, APressOutsideClosesIt)
{
    owner->ShowWindow(true);
    ASSERT_TRUE(PumpUntilTrue([&] { return XActive("Menu owner"); }));
    Window other =
        XCreateSimpleWindow(s_other, DefaultRootWindow(s_other), 900, 100, 300, 300, 0, 0, 0xFFFFFF);
    XStoreName(s_other, other, "Another program");
    XSelectInput(s_other, other, ButtonPressMask);
    XMapWindow(s_other, other);
    XFlush(s_other);
    ASSERT_TRUE(PumpUntilTrue([&] {
        XWindowAttributes a{};
        return XGetWindowAttributes(s_other, other, &a) && a.map_state == IsViewable;
    }));
    WaitWindowManagerDone();
    // Where the window manager has put them: their middles.
    RECT rc{};
    ASSERT_TRUE(GetWindowRect(owner->GetHWND(), &rc));
    XWindowAttributes a{};
    ASSERT_TRUE(XGetWindowAttributes(s_other, other, &a));
    int x = 0, y = 0;
    Window child = None;
    ASSERT_TRUE(XTranslateCoordinates(s_other, other, DefaultRootWindow(s_other), 0, 0, &x, &y, &child));
    struct Case
    {
        const char* name;
        POINT press;
    } cases[] = {
        {"in the owner", {(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2 + 100}},
        {"in another program's window", {x + a.width / 2, y + a.height / 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        chosen.clear();
        CMenuWnd* menu = OpenMenu({300, 100});
        HWND h = menu->GetHWND();
        ASSERT_TRUE(PumpUntilTrue([&] { return IsWindowVisible(h); }));
        WaitWindowManagerDone();
        ASSERT_TRUE(IsWindow(h));
        ASSERT_TRUE(MoveTo(c.press));
        ASSERT_EQ(Xdotool({"click", "1"}), 0);
        EXPECT_TRUE(PumpUntilTrue([&] { return !IsWindow(h); }));
        EXPECT_TRUE(chosen.empty());
    }
    // Not a press: another program's window is made the active one (a
    // pager, a notification).
    {
        SCOPED_TRACE("another program's window activated");
        ::SetForegroundWindow(owner->GetHWND());
        ASSERT_TRUE(PumpUntilTrue([&] { return XActive("Menu owner"); }));
        CMenuWnd* menu = OpenMenu({300, 100});
        HWND h = menu->GetHWND();
        ASSERT_TRUE(PumpUntilTrue([&] { return IsWindowVisible(h); }));
        WaitWindowManagerDone();
        ASSERT_TRUE(IsWindow(h));
        ASSERT_EQ(Xdotool({"windowactivate", std::to_string(other)}), 0);
        EXPECT_TRUE(PumpUntilTrue([&] { return !IsWindow(h); }));
        EXPECT_TRUE(chosen.empty());
    }
    XDestroyWindow(s_other, other);
    XFlush(s_other);
}


// A minimise by the window manager is known to DuiIsIconicNow before the
// window has heard of it: a guard deciding on a copy made right after the
// minimise (its change report came first) must not go by the older state.
TEST_F(WmMenu, AMinimiseIsKnownBeforeTheWindowHearsOfIt)
{
    owner->ShowWindow(true);
    HWND h = owner->GetHWND();
    GtkWidget* top = nullptr;
    ASSERT_TRUE(PumpUntilTrue([&] {
        top = ToplevelTitled("Menu owner");
        return top && gtk_widget_get_mapped(top);
    }));
    WaitWindowManagerDone();
    ASSERT_FALSE(DuiIsIconicNow(h));
    const Window xid = gdk_x11_window_get_xid(gtk_widget_get_window(top));
    const Atom wmState = XInternAtom(s_other, "WM_STATE", False);
    auto iconicOnServer = [&] {
        Atom type = None;
        int format = 0;
        unsigned long items = 0, rest = 0;
        unsigned char* data = nullptr;
        XGetWindowProperty(s_other, xid, wmState, 0, 2, False, wmState, &type, &format, &items, &rest, &data);
        const bool iconic = data && items >= 1 && *reinterpret_cast<long*>(data) == IconicState;
        if (data)
            XFree(data);
        return iconic;
    };
    XIconifyWindow(s_other, xid, DefaultScreen(s_other));
    XFlush(s_other);
    // This program's events are not handled meanwhile: it has not heard.
    ASSERT_TRUE(test_wait::WaitUntil(iconicOnServer, std::chrono::seconds(10)))
        << "the window manager did not minimise the window";
    EXPECT_FALSE(IsIconic(h));
    EXPECT_TRUE(DuiIsIconicNow(h));
    EXPECT_TRUE(PumpUntilTrue([&] { return IsIconic(h) != FALSE; }));
}

} // namespace
