// The test window as a real GTK window under X, driven by xdotool.
#include "toolkit/GtkToplevels.h"
#include "toolkit/XClient.h"

#include <cairo.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace DuiLib;
using namespace toolkit_test;

namespace {

// Runs the loop until pred holds; false when it never does within the bound.
bool PumpUntil(const std::function<bool()>& pred)
{
    return PumpUntilTrue(pred);
}

bool Logged(CTestWnd* w, const std::wstring& entry)
{
    return std::find(w->log.begin(), w->log.end(), entry) != w->log.end();
}

TEST(GtkWindow, OpensAndReactsToRealInput)
{
    ASSERT_TRUE(UseGtkBackend()) << "no display";
    CTestWnd wnd;
    HWND h = wnd.Create(nullptr, L"Toolkit test", WS_OVERLAPPEDWINDOW, 0, 100, 80, 480, 380);
    ASSERT_NE(h, nullptr);
    wnd.ShowWindow(true);
    ASSERT_TRUE(PumpUntil([&] { return Logged(&wnd, L"windowinit:"); }));
    EXPECT_EQ(FindWindow(L"DuiTestWnd", L"Toolkit test"), h);

    auto screen = [&](LPCTSTR name) {
        POINT p = wnd.Center(name);
        ClientToScreen(h, &p);
        return std::vector<std::string>{"mousemove", "--sync", std::to_string(p.x), std::to_string(p.y)};
    };
    ASSERT_TRUE(PumpUntil([&] {
        RECT rc{};
        GetWindowRect(h, &rc);
        return rc.left == 100 && rc.top == 80;
    }));

    ASSERT_EQ(Xdotool(screen(L"okbtn")), 0);
    ASSERT_EQ(Xdotool({"click", "1"}), 0);
    EXPECT_TRUE(PumpUntil([&] { return Logged(&wnd, L"click:okbtn"); }));

    ASSERT_EQ(Xdotool(screen(L"edit")), 0);
    ASSERT_EQ(Xdotool({"click", "1"}), 0);
    ASSERT_TRUE(PumpUntil([&] { return Logged(&wnd, L"setfocus:edit"); }));
    ASSERT_EQ(Xdotool({"type", "--delay", "20", "hello"}), 0);
    EXPECT_TRUE(PumpUntil([&] { return std::wstring(wnd.Find(L"edit")->GetText()) == L"hello"; }));
    ASSERT_EQ(Xdotool({"key", "Return"}), 0);
    EXPECT_TRUE(PumpUntil([&] { return Logged(&wnd, L"return:edit"); }));

    // The wheel over the list scrolls it.
    FillList(wnd.Get<CListUI>(L"list"), 100);
    PumpUntil([] { return true; });
    RECT body = wnd.Get<CListUI>(L"list")->GetList()->GetPos();
    POINT inList{body.left + 50, body.top + 20};
    ClientToScreen(h, &inList);
    ASSERT_EQ(Xdotool({"mousemove", "--sync", std::to_string(inList.x), std::to_string(inList.y)}), 0);
    ASSERT_EQ(Xdotool({"click", "5"}), 0);
    EXPECT_TRUE(PumpUntil([&] { return wnd.Get<CListUI>(L"list")->GetScrollPos().cy > 0; }));

    // Dragging the caption moves the undecorated window.
    RECT before{};
    GetWindowRect(h, &before);
    POINT cap{200, 20};
    ClientToScreen(h, &cap);
    ASSERT_EQ(Xdotool({"mousemove", "--sync", std::to_string(cap.x), std::to_string(cap.y)}), 0);
    ASSERT_EQ(Xdotool({"mousedown", "1"}), 0);
    ASSERT_EQ(Xdotool({"mousemove", "--sync", std::to_string(cap.x + 60), std::to_string(cap.y + 40)}), 0);
    ASSERT_EQ(Xdotool({"mouseup", "1"}), 0);
    EXPECT_TRUE(PumpUntil([&] {
        RECT now{};
        GetWindowRect(h, &now);
        return now.left != before.left || now.top != before.top;
    }));

    ASSERT_EQ(Xdotool(screen(L"closebtn")), 0);
    ASSERT_EQ(Xdotool({"click", "1"}), 0);
    EXPECT_TRUE(PumpUntil([&] { return !IsWindow(h); }));
}

// The window paints into an image of the display's own kind (on X a shared-
// memory one, shown without a copy into cairo's upload buffer), kept from
// paint to paint, and the screen shows what it holds.
TEST(GtkWindow, PaintsIntoAnImageOfTheDisplaysKindThatTheScreenShows)
{
    ASSERT_TRUE(UseGtkBackend()) << "no display";
    CTestWnd wnd;
    HWND h = wnd.Create(nullptr, L"Buffer test", WS_OVERLAPPEDWINDOW, 0, 120, 90, 480, 380);
    ASSERT_NE(h, nullptr);
    wnd.ShowWindow(true);
    ASSERT_TRUE(PumpUntil([&] { return Logged(&wnd, L"windowinit:") && wnd.PM().GetSurface(); }));
    cairo_surface_t* buffer = wnd.PM().GetSurface();
    ASSERT_EQ(cairo_surface_get_type(buffer), CAIRO_SURFACE_TYPE_IMAGE);
    EXPECT_EQ(cairo_image_surface_get_width(buffer), 480);
    EXPECT_EQ(cairo_image_surface_get_height(buffer), 380);
    cairo_device_t* device = cairo_surface_get_device(buffer);
    ASSERT_NE(device, nullptr) << "a plain image, copied again to be shown";
    EXPECT_EQ(cairo_device_get_type(device), CAIRO_DEVICE_TYPE_XLIB);

    const int painted = wnd.PM().GetPaintCount();
    wnd.PM().Invalidate();
    ASSERT_TRUE(PumpUntil([&] { return wnd.PM().GetPaintCount() > painted; }));
    EXPECT_EQ(wnd.PM().GetSurface(), buffer) << "made again for a paint of the same size";

    // The ok button's middle, on the screen as in the buffer.
    const POINT at = wnd.Center(L"okbtn");
    cairo_surface_flush(buffer);
    const unsigned char* px = cairo_image_surface_get_data(buffer) +
                              at.y * cairo_image_surface_get_stride(buffer) + at.x * 4;
    const unsigned want = (unsigned(px[2]) << 16) | (unsigned(px[1]) << 8) | px[0];
    POINT onScreen = at;
    ClientToScreen(h, &onScreen);
    unsigned got = 0;
    EXPECT_TRUE(PumpUntil([&] {
        GdkPixbuf* pb = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), onScreen.x, onScreen.y, 1, 1);
        if (!pb)
            return false;
        const guchar* p = gdk_pixbuf_get_pixels(pb);
        got = (unsigned(p[0]) << 16) | (unsigned(p[1]) << 8) | p[2];
        g_object_unref(pb);
        return got == want;
    })) << std::hex << got << " on the screen, " << want << " painted";
    wnd.Close();
    EXPECT_TRUE(PumpUntil([&] { return !IsWindow(h); }));
}

} // namespace

namespace {

std::string Slurp(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace

// The icon resource becomes the X window's icon (_NET_WM_ICON) in its picture's size.
TEST(GtkWindow, SetIconShowsTheIconPicture)
{
    ASSERT_TRUE(UseGtkBackend()) << "no display";
    std::string dir = TempPath("icons/");
    ASSERT_EQ(RunXClient("mkdir", {"-p", dir}), 0);
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 48, 48);
    cairo_t* cr = cairo_create(s);
    cairo_set_source_rgb(cr, 0.1, 0.45, 0.9);
    cairo_paint(cr);
    cairo_destroy(cr);
    ASSERT_EQ(cairo_surface_write_to_png(s, (dir + "icon_105.png").c_str()), CAIRO_STATUS_SUCCESS);
    cairo_surface_destroy(s);
    CDuiString oldPath = CPaintManagerUI::GetResourcePath();
    CPaintManagerUI::SetResourcePath(DuiFromUtf8(dir).c_str());

    CTestWnd wnd;
    const std::string title = "Icon test " + std::to_string(getpid());
    HWND h = wnd.Create(nullptr, DuiFromUtf8(title).c_str(), WS_OVERLAPPEDWINDOW, 0, 120, 90, 300, 200);
    ASSERT_NE(h, nullptr);
    wnd.ShowWindow(true);
    ASSERT_TRUE(PumpUntil([&] { return Logged(&wnd, L"windowinit:"); }));
    wnd.SetIcon(105);
    wnd.SetIcon(999); // no such picture: the icon stays
    std::string ids = TempPath("ids"), props = TempPath("props");
    ASSERT_EQ(
        WaitXClient(StartXClient("xdotool", {"search", "--sync", "--name", "^" + title + "$"}, "", ids)), 0);
    std::string id = Slurp(ids).substr(0, Slurp(ids).find('\n'));
    ASSERT_FALSE(id.empty());
    EXPECT_TRUE(PumpUntil([&] {
        WaitXClient(StartXClient("xprop", {"-id", id, "_NET_WM_ICON"}, "", props));
        return Slurp(props).find("48 x 48") != std::string::npos;
    })) << Slurp(props).substr(0, 200);
    wnd.Close();
    PumpUntil([] { return true; });
    CPaintManagerUI::SetResourcePath(oldPath);
    RunXClient("rm", {"-rf", dir});
}

// The owner takes input again the moment its modal window is destroyed, not
// only when the loop next looks: a click right after a prompt's close is the
// owner's.
TEST(GtkWindow, AModalWindowsOwnerIsEnabledAsTheWindowGoes)
{
    ASSERT_TRUE(UseGtkBackend()) << "no display";
    CTestWnd owner, owned;
    HWND ho = owner.Create(nullptr, L"Owner of a modal", WS_OVERLAPPEDWINDOW, 0, 40, 60, 300, 200);
    ASSERT_NE(ho, nullptr);
    HWND hd = owned.Create(ho, L"Modal", WS_POPUP, 0, 400, 60, 300, 200);
    ASSERT_NE(hd, nullptr);
    struct Look
    {
        HWND owner, owned;
        int enabled = -1;
    } look{ho, hd};
    g_idle_add(
        +[](gpointer p) -> gboolean {
            auto* l = static_cast<Look*>(p);
            ::DestroyWindow(l->owned);
            l->enabled = ::IsWindowEnabled(l->owner) ? 1 : 0;
            return G_SOURCE_REMOVE;
        },
        &look);
    owned.ShowModal();
    EXPECT_EQ(look.enabled, 1);
    EXPECT_TRUE(IsWindowEnabled(ho));
    ::DestroyWindow(ho);
    PumpUntil([&] { return !::IsWindow(ho); });
}

// A key that reaches a modal window's owner before the window manager has
// moved the focus to the modal window is the modal window's: a Return typed
// at once into a prompt that had just opened was lost.
TEST(GtkWindow, AKeyThatReachesAModalWindowsOwnerFirstIsTheModalWindows)
{
    ASSERT_TRUE(UseGtkBackend()) << "no display";
    const std::string title = "Key owner " + std::to_string(getpid());
    CTestWnd owner, owned;
    HWND ho = owner.Create(nullptr, DuiFromUtf8(title).c_str(), WS_OVERLAPPEDWINDOW, 0, 40, 60, 480, 380);
    ASSERT_NE(ho, nullptr);
    owner.ShowWindow(true);
    ASSERT_TRUE(PumpUntil([&] { return Logged(&owner, L"windowinit:"); }));
    GtkWidget* ownerWidget = ToplevelTitled(title);
    ASSERT_NE(ownerWidget, nullptr);
    HWND hd = owned.Create(ho, L"Key modal", WS_POPUP, 0, 600, 60, 480, 380);
    ASSERT_NE(hd, nullptr);
    owned.ShowWindow(true);
    ASSERT_TRUE(PumpUntil([&] { return Logged(&owned, L"windowinit:"); }));
    owned.Find(L"edit")->SetFocus();
    owned.onNotify = [&](TNotifyUI& msg) {
        if (msg.sType == L"return")
            owned.Close();
    };
    // Delivered to the owner's window, as X does while its focus has not
    // moved yet; the loop is ended anyway when the key is lost.
    struct Send
    {
        GtkWidget* owner;
        HWND owned;
        bool bounded = false;
    } send{ownerWidget, hd};
    g_idle_add(
        +[](gpointer p) -> gboolean {
            auto* s = static_cast<Send*>(p);
            GdkEvent* key = gdk_event_new(GDK_KEY_PRESS);
            key->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(s->owner)));
            key->key.keyval = GDK_KEY_Return;
            key->key.time = GDK_CURRENT_TIME;
            gdk_event_set_device(key, gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_display_get_default())));
            gtk_widget_event(s->owner, key);
            gdk_event_free(key);
            return G_SOURCE_REMOVE;
        },
        &send);
    const guint bound = g_timeout_add(
        20000,
        +[](gpointer p) -> gboolean {
            auto* s = static_cast<Send*>(p);
            s->bounded = true;
            ::DestroyWindow(s->owned);
            return G_SOURCE_REMOVE;
        },
        &send);
    owned.ShowModal();
    if (!send.bounded)
        g_source_remove(bound);
    EXPECT_TRUE(Logged(&owned, L"return:edit"));
    ::DestroyWindow(ho);
    PumpUntil([&] { return !::IsWindow(ho); });
}

// A window made with a parent is owned: transient for its owner and out of
// the taskbar. A modal loop disables the owner: clicks on it are lost until
// the loop ends.
TEST(GtkWindow, OwnedWindowsStayWithTheirOwnerWhoseModalLoopDisablesIt)
{
    ASSERT_TRUE(UseGtkBackend()) << "no display";
    const std::string tag = std::to_string(getpid());
    CTestWnd owner, owned;
    HWND ho =
        owner.Create(nullptr, DuiFromUtf8("Owner " + tag).c_str(), WS_OVERLAPPEDWINDOW, 0, 40, 60, 480, 380);
    ASSERT_NE(ho, nullptr);
    owner.ShowWindow(true);
    ASSERT_TRUE(PumpUntil([&] { return Logged(&owner, L"windowinit:"); }));
    HWND hd = owned.Create(ho, DuiFromUtf8("Owned " + tag).c_str(), WS_POPUP, 0, 600, 60, 480, 380);
    ASSERT_NE(hd, nullptr);
    // Laid out before its modal loop, so that its button's place is known.
    owned.ShowWindow(true);
    ASSERT_TRUE(PumpUntil([&] { return Logged(&owned, L"windowinit:"); }));
    auto xid = [&](const std::string& title) {
        std::string ids = TempPath("ids");
        WaitXClient(StartXClient("xdotool", {"search", "--sync", "--name", "^" + title + "$"}, "", ids));
        const std::string found = Slurp(ids);
        std::remove(ids.c_str());
        return found.substr(0, found.find('\n'));
    };
    auto screen = [](CTestWnd& w, LPCTSTR name) {
        POINT p = w.Center(name);
        ClientToScreen(w.GetHWND(), &p);
        return p;
    };
    const POINT ownerOk = screen(owner, L"okbtn");
    const POINT ownedOk = screen(owned, L"okbtn");
    owned.onNotify = [&](TNotifyUI& msg) {
        if (msg.sType == DUI_MSGTYPE_CLICK && std::wstring(msg.pSender->GetName()) == L"okbtn")
            owned.Close(IDOK);
    };
    // Known before the user starts: the search serves the toolkit loop, which
    // would take a click on the owner before its modal loop disabled it.
    const std::string ownerId = xid("Owner " + tag);
    // Served inside the modal loop, so once the owner is disabled.
    std::mutex modalLock;
    std::condition_variable modalBegun;
    bool modal = false;
    owned.onUser = [&](UINT msg, WPARAM, LPARAM) -> LRESULT {
        if (msg == WM_USER + 77) {
            std::lock_guard<std::mutex> l(modalLock);
            modal = true;
            modalBegun.notify_all();
        }
        return 0;
    };
    ::PostMessage(hd, WM_USER + 77, 0, 0);
    // The user clicks the owner, then the modal window, from outside while
    // the modal loop runs.
    std::string transient, state;
    std::thread user([&] {
        {
            std::unique_lock<std::mutex> l(modalLock);
            modalBegun.wait_for(l, std::chrono::seconds(30), [&] { return modal; });
        }
        const std::string props = TempPath("owned-props");
        pid_t search =
            StartXClient("xdotool", {"search", "--sync", "--onlyvisible", "--name", "^Owned " + tag + "$"},
                         "", "/dev/null");
        int status = 0;
        waitpid(search, &status, 0);
        pid_t prop =
            StartXClient("xprop", {"-name", "Owned " + tag, "WM_TRANSIENT_FOR", "_NET_WM_STATE"}, "", props);
        waitpid(prop, &status, 0);
        transient = Slurp(props);
        std::remove(props.c_str());
        for (POINT p : {ownerOk, ownedOk}) {
            XdotoolBlocking({"mousemove", "--sync", std::to_string(p.x), std::to_string(p.y)});
            XdotoolBlocking({"click", "1"});
        }
    });
    UINT result = owned.ShowModal();
    user.join();
    EXPECT_EQ(result, static_cast<UINT>(IDOK));
    EXPECT_FALSE(Logged(&owner, L"click:okbtn")) << "the owner took a click under its modal window";
    EXPECT_TRUE(IsWindowEnabled(ho));
    // WM_TRANSIENT_FOR(WINDOW): window id # 0x...
    const size_t at = transient.find("window id # ");
    ASSERT_NE(at, std::string::npos) << transient;
    EXPECT_EQ(std::stoul(transient.substr(at + 12), nullptr, 16), std::stoul(ownerId)) << transient;
    EXPECT_NE(transient.find("_NET_WM_STATE_SKIP_TASKBAR"), std::string::npos) << transient;

    // The modal loop over, the owner takes clicks again.
    ASSERT_EQ(PointerTo(ownerOk), 0);
    ASSERT_EQ(Xdotool({"click", "1"}), 0);
    EXPECT_TRUE(PumpUntil([&] { return Logged(&owner, L"click:okbtn"); }));
    owner.Close();
    PumpUntil([&] { return !IsWindow(ho); });
}

// Text committed by an input method reaches the focused edit: GTK's built-in
// one composes a character from its code (Ctrl+Shift+U, hex digits, space).
TEST(GtkWindow, InputMethodCommitsReachTheEdit)
{
    ASSERT_TRUE(UseGtkBackend()) << "no display";
    g_object_set(gtk_settings_get_default(), "gtk-im-module", "gtk-im-context-simple", nullptr);
    CTestWnd wnd;
    HWND h = wnd.Create(nullptr, L"IME test", WS_OVERLAPPEDWINDOW, 0, 100, 80, 480, 380);
    ASSERT_NE(h, nullptr);
    wnd.ShowWindow(true);
    ASSERT_TRUE(PumpUntil([&] { return Logged(&wnd, L"windowinit:"); }));
    POINT p = wnd.Center(L"edit");
    ClientToScreen(h, &p);
    ASSERT_EQ(PointerTo(p), 0);
    ASSERT_EQ(Xdotool({"click", "1"}), 0);
    ASSERT_TRUE(PumpUntil([&] { return Logged(&wnd, L"setfocus:edit"); }));
    ASSERT_EQ(Xdotool({"type", "--delay", "20", "ab"}), 0);
    ASSERT_EQ(Xdotool({"key", "--delay", "40", "ctrl+shift+u", "4", "e", "2", "d", "space"}), 0);
    ASSERT_EQ(Xdotool({"type", "--delay", "20", "c"}), 0);
    EXPECT_TRUE(PumpUntil([&] { return std::wstring(wnd.Find(L"edit")->GetText()) == L"ab\u4E2Dc"; }))
        << DuiToUtf8(wnd.Find(L"edit")->GetText().GetData());
    wnd.Close();
    PumpUntil([&] { return !IsWindow(h); });
}
