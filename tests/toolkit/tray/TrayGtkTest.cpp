// The notification-area icon under X, embedded in a real tray (trayer, a
// panel at the top left of the screen); xdotool clicks it.
#include "platform/dui/PopupMenu.h"
#include "platform/dui/TrayIcon.h"
#include "toolkit/XClient.h"

#include <gtest/gtest.h>

using namespace DuiLib;
using namespace toolkit_test;

namespace {

const UINT kTrayMsg = WM_USER + 77;
const POINT kIcon{14, 14}; // the first icon of the panel

class CTrayOwner : public CTestWnd
{
public:
    std::vector<std::pair<WPARAM, LPARAM>> clicks;
    UINT chosen = 0;
    HMENU menu = nullptr;

protected:
    LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override
    {
        if (uMsg != kTrayMsg)
            return CTestWnd::HandleCustomMessage(uMsg, wParam, lParam, bHandled);
        bHandled = TRUE;
        clicks.emplace_back(wParam, lParam);
        if (lParam == WM_RBUTTONUP && menu) {
            // The tray menu opens at the cursor, as the main window does it.
            POINT pt{};
            GetCursorPos(&pt);
            chosen = static_cast<UINT>(TrackPopupMenu(menu, TPM_RETURNCMD, pt.x, pt.y, 0, m_hWnd, nullptr));
        }
        return 0;
    }
};

class GtkTray : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(UseGtkBackend()) << "no display";
        s_panel =
            StartXClient("trayer", {"--edge", "top", "--align", "left", "--widthtype", "pixel", "--width",
                                    "120", "--heighttype", "pixel", "--height", "28", "--SetDockType",
                                    "false", "--SetPartialStrut", "false", "--transparent", "false"});
        ASSERT_GT(s_panel, 0) << "trayer is missing (scripts/bootstrap installs it)";
        // No wait for the panel here: an icon embeds whenever it comes up, and SetUp waits for that.
    }
    static void TearDownTestSuite()
    {
        if (s_panel > 0) {
            kill(s_panel, SIGTERM);
            waitpid(s_panel, nullptr, 0);
        }
    }
    void SetUp() override
    {
        ASSERT_NE(owner.Create(nullptr, L"owner", WS_POPUP, 0, 300, 300, 300, 200), nullptr);
        owner.ShowWindow(true);
        ASSERT_TRUE(PumpUntilTrue([&] { return !owner.log.empty(); }));
        data.hWnd = owner.GetHWND();
        data.uID = 1;
        data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
        data.uCallbackMessage = kTrayMsg;
        wcscpy(data.szTip, L"Brannock · 3 new mails");
        data.iconPath = FixturePath("window.png");
        ASSERT_TRUE(Shell_NotifyIcon(NIM_ADD, &data));
        ASSERT_TRUE(PumpUntilTrue([&] { return Offscreen::GetTrayIcon(owner.GetHWND(), 1).embedded; }));
        PumpUntilTrue([] { return false; }, 0); // drawn
    }
    void TearDown() override
    {
        Shell_NotifyIcon(NIM_DELETE, &data);
        owner.Close();
        DuiPumpPending();
    }

    CTrayOwner owner;
    NOTIFYICONDATA data;
    static pid_t s_panel;
};

pid_t GtkTray::s_panel = 0;

// One icon through the test: a tray takes long to embed a second one.
TEST_F(GtkTray, ClicksAndMenuReachTheOwner)
{
    auto tray = Offscreen::GetTrayIcon(owner.GetHWND(), 1);
    EXPECT_TRUE(tray.shown);
    EXPECT_EQ(tray.tip, L"Brannock · 3 new mails");

    ASSERT_EQ(PointerTo(kIcon), 0);
    ASSERT_EQ(Xdotool({"click", "1"}), 0);
    ASSERT_TRUE(PumpUntilTrue([&] { return !owner.clicks.empty(); }));
    EXPECT_EQ(owner.clicks[0], (std::pair<WPARAM, LPARAM>{1, WM_LBUTTONUP}));

    // The right click opens the menu.
    owner.menu = CreatePopupMenu();
    ASSERT_TRUE(AppendMenu(owner.menu, MF_STRING, 31, L"Open"));
    ASSERT_TRUE(AppendMenu(owner.menu, MF_STRING, 32, L"Quit"));
    // The user picks the second item once the menu is up.
    std::thread user([] {
        test_wait::WaitUntil(
            [] {
                return XdotoolBlocking({"search", "--onlyvisible", "--name", "^menu$"}) == 0;
            },
            std::chrono::seconds(10), {}, std::chrono::milliseconds(100));
        // A person's pause before picking: a menu just shown has no grab yet.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        // Items are 30 px high below a 4 px inset; the menu opens at the cursor.
        XdotoolBlocking(
            {"mousemove", "--sync", std::to_string(kIcon.x + 40), std::to_string(kIcon.y + 4 + 45)});
        XdotoolBlocking({"click", "1"});
    });
    ASSERT_EQ(Xdotool({"click", "3"}), 0);
    EXPECT_TRUE(PumpUntilTrue([&] { return owner.chosen != 0; }));
    user.join();
    ASSERT_EQ(owner.clicks.size(), 2u);
    EXPECT_EQ(owner.clicks[1], (std::pair<WPARAM, LPARAM>{1, WM_RBUTTONUP}));
    EXPECT_EQ(owner.chosen, 32u);
    DestroyMenu(owner.menu);
    owner.menu = nullptr;

    // A changed tip keeps the icon; a removed icon gets no more clicks.
    wcscpy(data.szTip, L"Brannock");
    data.uFlags = NIF_TIP;
    ASSERT_TRUE(Shell_NotifyIcon(NIM_MODIFY, &data));
    EXPECT_EQ(Offscreen::GetTrayIcon(owner.GetHWND(), 1).tip, L"Brannock");
    ASSERT_TRUE(Shell_NotifyIcon(NIM_DELETE, &data));
    EXPECT_FALSE(Shell_NotifyIcon(NIM_MODIFY, &data));
    owner.clicks.clear();
    PumpUntilTrue([] { return false; }, 1);
    ASSERT_EQ(PointerTo(kIcon), 0);
    ASSERT_EQ(Xdotool({"click", "1"}), 0);
    PumpUntilTrue([] { return false; }, 1);
    EXPECT_TRUE(owner.clicks.empty());
}

} // namespace
