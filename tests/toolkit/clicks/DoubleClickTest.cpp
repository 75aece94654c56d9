// The roads' double click on a list row that opens a window, as the mail
// list opens a mail (made, centred and shown with activation once the row
// reports it), right after a click on that row, on a program that takes the
// presses only after all of them were made (a busy machine): its presses
// must not pair with that click, or the window opens behind the list.
#include "frame/XDesktop.h"
#include "toolkit/PointerClicks.h"
#include "toolkit/ToolkitTestWindow.h"
#include "toolkit/XClient.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace DuiLib;
using namespace toolkit_test;

namespace {

// The X ids of the managed windows, bottom first.
std::string Stacking()
{
    return program_test::RunOutput({"xprop", "-root", "_NET_CLIENT_LIST_STACKING"});
}

std::string Hex(const std::string& decimal)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "0x%lx", std::stoul(decimal));
    return buf;
}

// Where X has the window's top left corner on the screen.
POINT XOrigin(const std::string& decimalId)
{
    Display* dpy = gdk_x11_get_default_xdisplay();
    int x = -1, y = -1;
    Window child = 0;
    XTranslateCoordinates(dpy, static_cast<Window>(std::stoul(decimalId)), DefaultRootWindow(dpy), 0, 0, &x, &y,
                          &child);
    return {x, y};
}

using DoubleClicks = frame_test::OnWindowManager;

TEST_F(DoubleClicks, OpenTheirWindowInFrontRightAfterAClick)
{
    CTestWnd list;
    std::unique_ptr<CTestWnd> detail;
    list.onNotify = [&](TNotifyUI& msg) {
        if (msg.sType != DUI_MSGTYPE_ITEMACTIVATE || detail)
            return;
        detail = std::make_unique<CTestWnd>();
        if (detail->Create(nullptr, L"Mail detail", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 0, 480, 380)) {
            detail->CenterWindow();
            detail->ShowWindow(true, true);
        }
    };
    HWND h = list.Create(nullptr, L"Mail list", WS_OVERLAPPEDWINDOW, 0, 80, 80, 900, 640);
    ASSERT_NE(h, nullptr);
    FillList(list.Get<CListUI>(L"list"), 6);
    list.ShowWindow(true, true);
    std::string listId, active;
    ASSERT_TRUE(PumpUntilTrue([&] {
        listId = frame_test::OwnWindowNamed("Mail list");
        active = program_test::RunOutput({"xdotool", "getactivewindow"});
        return !listId.empty() && active == listId;
    })) << "the list window " << listId << " never became the active window; active: " << active;

    // The window manager may put the window in its frame after activating
    // it, and the rows are laid out at the first paint: the point is taken
    // once the rows have their places and the window's origin as the program
    // knows it is where X has it.
    CListUI* rows = list.Get<CListUI>(L"list");
    POINT at{}, origin{}, onScreen{};
    ASSERT_TRUE(PumpUntilTrue([&] {
        const RECT r = rows->GetItemAt(0)->GetPos();
        if (r.right <= r.left || r.bottom <= r.top)
            return false;
        origin = {0, 0};
        ClientToScreen(h, &origin);
        onScreen = XOrigin(listId);
        at = {origin.x + (r.left + r.right) / 2, origin.y + (r.top + r.bottom) / 2};
        return origin.x == onScreen.x && origin.y == onScreen.y;
    })) << "the list's rows never had their places on screen: the program has the window at " << origin.x << ","
        << origin.y << ", X at " << onScreen.x << "," << onScreen.y;
    // The row is chosen first, then opened; the double click is made while
    // the loop is not served, so all its presses are made before the list
    // window hears of the first.
    bool served = true;
    PointerClicks clicks([](const std::function<bool()>& pred) { return PumpUntilTrue(pred); },
                         [&](const std::vector<std::string>& args) {
                             EXPECT_EQ((served ? Xdotool(args) : XdotoolBlocking(args)), 0);
                         });
    clicks.Click(at.x, at.y);
    ASSERT_TRUE(PumpUntilTrue([&] { return rows->GetCurSel() == 0; })) << "the row was not chosen";
    served = false;
    clicks.DoubleClick(at.x, at.y);
    served = true;

    std::string detailId, stacking;
    const bool front = PumpUntilTrue([&] {
        detailId = frame_test::OwnWindowNamed("Mail detail");
        if (detailId.empty())
            return false;
        active = program_test::RunOutput({"xdotool", "getactivewindow"});
        stacking = Stacking();
        const std::string top = stacking.substr(stacking.find_last_of(" ,") + 1);
        return active == detailId && top == Hex(detailId);
    });
    EXPECT_TRUE(front) << "the opened window " << detailId << " is not the active one on top; active: " << active
                       << ", " << stacking;
    if (detail)
        detail->Close();
    list.Close();
    PumpUntilTrue([&] { return !IsWindow(h) && (!detail || !IsWindow(detail->GetHWND())); });
}

} // namespace
