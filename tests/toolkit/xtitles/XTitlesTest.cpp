// A top-level window's X title (WM_NAME, WM_ICON_NAME, _NET_WM_NAME) is its
// title in the window list: window lists and tools such as xdotool find and
// show windows by it. It holds whatever the locale the program runs in (an
// unset or missing LANG leaves the C locale, which cannot spell Chinese) and
// from whichever thread the title was set.
#include "frame/XDesktop.h"
#include "toolkit/ToolkitTestWindow.h"

#include <gdk/gdkx.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <clocale>
#include <set>
#include <string>
#include <thread>

using namespace DuiLib;
using namespace toolkit_test;

namespace {

class ScopedLocale
{
public:
    explicit ScopedLocale(const char* name) : m_old(std::setlocale(LC_ALL, nullptr))
    {
        ok = std::setlocale(LC_ALL, name) != nullptr;
    }
    ~ScopedLocale() { std::setlocale(LC_ALL, m_old.c_str()); }
    bool ok = false;

private:
    std::string m_old;
};

std::set<GtkWidget*> Toplevels()
{
    std::set<GtkWidget*> out;
    GList* tops = gtk_window_list_toplevels();
    for (GList* t = tops; t; t = t->next)
        out.insert(GTK_WIDGET(t->data));
    g_list_free(tops);
    return out;
}

std::wstring TitleOf(HWND h)
{
    wchar_t buf[256] = {};
    GetWindowText(h, buf, 256);
    return buf;
}

// Read as a window list in a UTF-8 locale reads them.
std::string XTitleProps(unsigned long xid)
{
    return program_test::RunOutput({"env", "LC_ALL=C.UTF-8", "xprop", "-id", std::to_string(xid), "WM_NAME",
                                    "WM_ICON_NAME", "_NET_WM_NAME"});
}

// The text of `name(TYPE) = "text"` in xprop's output, or "<none>".
std::string PropText(const std::string& props, const std::string& name)
{
    const size_t at = props.find(name + "(");
    if (at != 0 && (at == std::string::npos || props[at - 1] != '\n'))
        return "<none>";
    const size_t end = props.find('\n', at);
    const std::string line = props.substr(at, end - at);
    const size_t open = line.find(" = \""), close = line.rfind('"');
    if (open == std::string::npos || close <= open + 3)
        return "<none>";
    return line.substr(open + 4, close - open - 4);
}

// The shown windows of this process that xdotool finds by exactly this title,
// one X id a line.
std::string FoundByTitle(const std::string& title)
{
    return program_test::RunOutput({"env", "LC_ALL=C.UTF-8", "xdotool", "search", "--all", "--onlyvisible",
                                    "--pid", std::to_string(getpid()), "--name", "^" + title + "$"});
}

class XTitles : public frame_test::OnWindowManager
{
protected:
    // The X title of the window settles on its title in the window list. An
    // English one is a STRING, which readers that know no other type need.
    static void ExpectXTitle(const std::string& step, HWND h, unsigned long xid)
    {
        const std::wstring wide = TitleOf(h);
        const std::string title = DuiToUtf8(wide);
        const bool ascii = std::all_of(wide.begin(), wide.end(), [](wchar_t c) { return c < 0x80; });
        std::string props, found;
        const bool same = PumpUntilTrue([&] {
            props = XTitleProps(xid);
            found = FoundByTitle(title);
            return PropText(props, "WM_NAME") == title && PropText(props, "WM_ICON_NAME") == title &&
                   PropText(props, "_NET_WM_NAME") == title && found == std::to_string(xid) &&
                   (!ascii || props.rfind("WM_NAME(STRING) = ", 0) == 0);
        });
        EXPECT_TRUE(same) << step << ": the X window " << xid << " is not titled \"" << title << "\"\n"
                          << props << "xdotool found by the title: [" << found << "]";
    }
};

TEST_F(XTitles, AreTheWindowsTitles)
{
    for (const char* locale : {"C", "C.UTF-8"}) {
        SCOPED_TRACE(locale);
        ScopedLocale in(locale);
        ASSERT_TRUE(in.ok);
        // Made with its title, as the compose window is.
        const std::set<GtkWidget*> before = Toplevels();
        CTestWnd made;
        HWND hm = made.Create(nullptr, L"写信", WS_OVERLAPPEDWINDOW, 0, 60, 60, 360, 260);
        ASSERT_NE(hm, nullptr);
        // Retitled before it is shown.
        CTestWnd wnd;
        HWND h = wnd.Create(nullptr, L"Mail details", WS_OVERLAPPEDWINDOW, 0, 480, 60, 360, 260);
        ASSERT_NE(h, nullptr);
        SetWindowText(h, L"邮件详情");
        std::set<GtkWidget*> mine;
        for (GtkWidget* w : Toplevels())
            if (!before.count(w))
                mine.insert(w);
        ASSERT_EQ(mine.size(), 2u);
        made.ShowWindow(true);
        wnd.ShowWindow(true);
        auto xidOf = [&](HWND of) {
            for (GtkWidget* w : mine)
                if (gtk_widget_get_window(w) && DuiToUtf8(TitleOf(of)) == gtk_window_get_title(GTK_WINDOW(w)))
                    return static_cast<unsigned long>(gdk_x11_window_get_xid(gtk_widget_get_window(w)));
            return 0ul;
        };
        const unsigned long xm = xidOf(hm), x = xidOf(h);
        ASSERT_NE(xm, 0ul);
        ASSERT_NE(x, 0ul);
        ExpectXTitle("made with its title", hm, xm);
        ExpectXTitle("retitled before it is shown", h, x);

        // A language switch retitles shown windows both ways.
        SetWindowText(h, L"Mail details");
        ExpectXTitle("retitled in English once shown", h, x);
        SetWindowText(h, L"邮件详情");
        ExpectXTitle("retitled in Chinese after English", h, x);

        // Off the user-interface thread.
        for (const wchar_t* title : {L"Mail details", L"详情"}) {
            std::thread([&] { SetWindowText(h, title); }).join();
            ExpectXTitle("retitled off the user-interface thread", h, x);
        }
        made.Close();
        wnd.Close();
        PumpUntilTrue([&] { return !IsWindow(hm) && !IsWindow(h); });
    }
}

} // namespace
