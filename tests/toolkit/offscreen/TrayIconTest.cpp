// The tray icon offscreen: shown, changed, clicked and removed.
#include "platform/dui/TrayIcon.h"
#include "toolkit/ToolkitTestWindow.h"

#include <gtest/gtest.h>

using namespace DuiLib;
using namespace toolkit_test;

namespace {

// Takes one icon through its life with a single NOTIFYICONDATA that is altered between calls.
// Window handle and id together name the icon in each call, so both stay as set while flags and
// tip change. Simulated clicks come back through the window's onUser handler, which collects them
// for the checks.
TEST(TrayIcon, ClicksReachTheOwnerAsItsCallbackMessage)
{
    CTestWnd wnd;
    ASSERT_NE(wnd.Create(nullptr, L"tray", WS_POPUP, 0, 0, 0, 200, 100), nullptr);
    std::vector<std::pair<WPARAM, LPARAM>> clicks;
    wnd.onUser = [&](UINT msg, WPARAM w, LPARAM l) -> LRESULT {
        if (msg == WM_USER + 77)
            clicks.emplace_back(w, l);
        return 0;
    };
    NOTIFYICONDATA nid;
    nid.hWnd = wnd.GetHWND();
    nid.uID = 3;
    nid.uFlags = NIF_MESSAGE | NIF_TIP | NIF_ICON;
    nid.uCallbackMessage = WM_USER + 77;
    wcscpy(nid.szTip, L"邮件 Mail");
    nid.iconPath = L"/skin/tray.png";
    ASSERT_TRUE(Shell_NotifyIcon(NIM_ADD, &nid));
    EXPECT_FALSE(Shell_NotifyIcon(NIM_ADD, &nid)); // once per owner and id
    EXPECT_EQ(Offscreen::GetTrayIcon(wnd.GetHWND(), 3).tip, L"邮件 Mail");

    // The flags say which fields the change applies to, here the tip alone.
    nid.uFlags = NIF_TIP;
    wcscpy(nid.szTip, L"3 new");
    ASSERT_TRUE(Shell_NotifyIcon(NIM_MODIFY, &nid));
    auto state = Offscreen::GetTrayIcon(wnd.GetHWND(), 3);
    EXPECT_EQ(state.tip, L"3 new");
    EXPECT_EQ(state.iconPath, L"/skin/tray.png"); // untouched without NIF_ICON

    for (UINT m : {WM_LBUTTONUP, WM_RBUTTONUP})
        EXPECT_TRUE(Offscreen::ClickTrayIcon(wnd.GetHWND(), 3, m));
    DuiPumpPending();
    // Stops the test on a wrong count, before the elements are indexed.
    ASSERT_EQ(clicks.size(), 2u);
    // wParam carries the icon's id and lParam the mouse message.
    EXPECT_EQ(clicks[0], (std::pair<WPARAM, LPARAM>{3, WM_LBUTTONUP}));
    EXPECT_EQ(clicks[1].second, WM_RBUTTONUP);

    ASSERT_TRUE(Shell_NotifyIcon(NIM_DELETE, &nid));
    EXPECT_FALSE(Offscreen::GetTrayIcon(wnd.GetHWND(), 3).shown);
    EXPECT_FALSE(Shell_NotifyIcon(NIM_MODIFY, &nid));
    wnd.Close();
    DuiPumpPending();
}

} // namespace
