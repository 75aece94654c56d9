// The program's tray icon under X, in a real tray (trayer at the top left of
// the screen) that xdotool clicks, kills and starts again.
#include "client/app/DialogTexts.h"
#include "client/app/TrayIcon.h"
#include "toolkit/XClient.h"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtest/gtest.h>

#include <memory>

using namespace DuiLib;
using namespace toolkit_test;

namespace {

const POINT kIcon{14, 14}; // the first icon of the panel

pid_t StartTray()
{
    return StartXClient("trayer", {"--edge", "top", "--align", "left", "--widthtype", "pixel", "--width",
                                   "120", "--heighttype", "pixel", "--height", "28", "--SetDockType", "false",
                                   "--SetPartialStrut", "false", "--transparent", "false"});
}

// The window owning the screen's tray selection, 0 while no tray runs.
unsigned long TrayOwner()
{
    Display* display = gdk_x11_get_default_xdisplay();
    const std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(display));
    return XGetSelectionOwner(display, XInternAtom(display, name.c_str(), False));
}

void StopTray(pid_t& tray)
{
    if (tray > 0) {
        kill(tray, SIGTERM);
        waitpid(tray, nullptr, 0);
    }
    tray = 0;
}

// The main window's part: the icon's clicks open the menu, and a new taskbar
// gets the icon again.
class CTrayOwner : public CTestWnd
{
public:
    std::unique_ptr<CTrayIcon> tray;
    std::vector<UINT> chosen;
    std::vector<Offscreen::PopupMenuItem> shown;
    int taskbarCreated = 0;

protected:
    LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override
    {
        static const UINT kTaskbarCreated = RegisterWindowMessage(L"TaskbarCreated");
        if (uMsg == kTaskbarCreated && tray) {
            bHandled = TRUE;
            ++taskbarCreated;
            return tray->OnTaskbarCreated(wParam, lParam);
        }
        if (uMsg == kTrayCallbackMessage && tray) {
            bHandled = TRUE;
            if (lParam == WM_RBUTTONUP) {
                chosen.push_back(tray->ShowMenu());
                shown = Offscreen::LastPopupMenu();
            }
            return 0;
        }
        return CTestWnd::HandleCustomMessage(uMsg, wParam, lParam, bHandled);
    }
};

class TrayIcon : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(UseGtkBackend()) << "no display";
        const char* bin = std::getenv("MAIL_BIN_DIR");
        ASSERT_NE(bin, nullptr);
        CPaintManagerUI::SetResourcePath(DuiFromUtf8(std::string(bin) + "/skin").c_str());
        s_tray = StartTray();
        ASSERT_GT(s_tray, 0) << "trayer is missing (scripts/bootstrap installs it)";
        // SetUp waits for the icon to embed, whenever the panel comes up.
    }
    static void TearDownTestSuite() { StopTray(s_tray); }

    void SetUp() override
    {
        ASSERT_NE(owner.Create(nullptr, L"owner", WS_POPUP, 0, 300, 300, 300, 200), nullptr);
        owner.ShowWindow(true);
        owner.tray = std::make_unique<CTrayIcon>(nullptr, owner.GetHWND());
        ASSERT_TRUE(PumpUntilTrue([&] { return Icon().embedded; }));
        PumpUntilTrue([] { return false; }, 0); // drawn
    }
    void TearDown() override
    {
        owner.tray->SetIcon(nullptr, L"close");
        owner.tray.reset();
        owner.Close();
        DuiPumpPending();
    }
    Offscreen::TrayState Icon() { return Offscreen::GetTrayIcon(owner.GetHWND(), kTrayIconId); }

    CTrayOwner owner;
    static pid_t s_tray;
};

pid_t TrayIcon::s_tray = 0;

TEST_F(TrayIcon, ShowsTheSkinPictureAndCutsLongTips)
{
    auto icon = Icon();
    EXPECT_TRUE(icon.shown);
    EXPECT_EQ(icon.tip, L"Zennort邮件");
    EXPECT_EQ(icon.iconPath, CPaintManagerUI::GetResourcePath() + L"tray_106.png");
    EXPECT_EQ(access(DuiToUtf8(icon.iconPath).c_str(), R_OK), 0);

    // Removed, and removing again asks nobody and succeeds.
    EXPECT_TRUE(owner.tray->SetIcon(nullptr, L"close"));
    EXPECT_FALSE(Icon().shown);
    EXPECT_TRUE(owner.tray->SetIcon(nullptr, nullptr));
    EXPECT_FALSE(Icon().shown);

    const std::wstring tip(200, L'新');
    ASSERT_TRUE(owner.tray->SetIcon(reinterpret_cast<HICON>(uintptr_t{kTrayIconResource}), tip.c_str()));
    EXPECT_TRUE(Icon().shown);
    EXPECT_EQ(Icon().tip, tip.substr(0, 127));
}

TEST_F(TrayIcon, RightClickOpensTheMenu)
{
    struct Case
    {
        const char* name;
        std::vector<std::vector<std::string>> user; // xdotool runs once the menu is up
        UINT expected;
    } cases[] = {
        {"dismissed", {{"key", "Escape"}}, 0},
        // 4 px inset, items 30 px, separators 9 px: the fifth item's middle is 157 px down.
        {"exit",
         {{"mousemove", "--sync", std::to_string(kIcon.x + 40), std::to_string(kIcon.y + 157)},
          {"click", "1"}},
         5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        owner.chosen.clear();
        bool seen = false; // the menu was up when the user acted
        std::thread user([&] {
            seen = test_wait::WaitUntil(
                [] {
                    return XdotoolBlocking({"search", "--onlyvisible", "--name", "^menu$"}) == 0;
                },
                std::chrono::seconds(10), {}, std::chrono::milliseconds(100));
            // A person's pause before picking: a menu just shown has no grab yet.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            for (const auto& args : c.user)
                XdotoolBlocking(args);
        });
        ASSERT_EQ(PointerTo({200, 200}), 0);
        ASSERT_EQ(PointerTo(kIcon), 0);
        ASSERT_EQ(Xdotool({"click", "3"}), 0);
        EXPECT_TRUE(PumpUntilTrue([&] { return !owner.chosen.empty(); }, 20));
        user.join();
        EXPECT_TRUE(seen);
        ASSERT_EQ(owner.chosen.size(), 1u);
        EXPECT_EQ(owner.chosen[0], c.expected);
    }

    const std::vector<std::pair<UINT, unsigned>> items = {{1, 10091}, {2, 10093}, {0, 0},    {3, 10094},
                                                          {4, 10095}, {0, 0},     {5, 10096}};
    ASSERT_EQ(owner.shown.size(), items.size());
    for (size_t i = 0; i < items.size(); ++i) {
        const auto& got = owner.shown[i];
        EXPECT_EQ(got.separator, items[i].first == 0) << i;
        EXPECT_EQ(got.isDefault, i == 0) << i;
        if (items[i].first) {
            EXPECT_EQ(got.id, items[i].first);
            EXPECT_EQ(got.text, DialogText(items[i].second));
        }
    }
}

TEST_F(TrayIcon, ComesBackWithANewTray)
{
    StopTray(s_tray);
    ASSERT_TRUE(PumpUntilTrue([&] { return !Icon().embedded; }));
    EXPECT_FALSE(Icon().shown); // the shell forgot it, as a restarted taskbar does
    s_tray = StartTray();
    ASSERT_GT(s_tray, 0);
    ASSERT_TRUE(PumpUntilTrue([&] { return owner.taskbarCreated == 1 && Icon().embedded; }, 20));
    EXPECT_TRUE(Icon().shown);
    EXPECT_EQ(Icon().tip, L"Zennort邮件");
}

// A panel started after the program: the icon made while no tray was there
// docks once one comes.
TEST_F(TrayIcon, DocksInATrayStartedAfterIt)
{
    owner.tray->SetIcon(nullptr, L"close");
    owner.tray.reset();
    StopTray(s_tray);
    ASSERT_TRUE(PumpUntilTrue([] { return TrayOwner() == 0; }));
    owner.tray = std::make_unique<CTrayIcon>(nullptr, owner.GetHWND());
    EXPECT_TRUE(Icon().shown);
    PumpUntilTrue([] { return false; }, 0);
    EXPECT_FALSE(Icon().embedded);
    s_tray = StartTray();
    ASSERT_GT(s_tray, 0);
    ASSERT_TRUE(PumpUntilTrue([] { return TrayOwner() != 0; }, 20));
    ASSERT_TRUE(PumpUntilTrue([&] { return Icon().embedded; }, 20));
    EXPECT_EQ(owner.taskbarCreated, 0);
    EXPECT_EQ(Icon().tip, L"Zennort邮件");
}

// A tray that dies before the icon's window is out of it takes that window
// down too: GTK writes to the gone window afterwards, and the program must
// neither end on the X error nor lose its icon for good.
TEST_F(TrayIcon, OutlivesATrayThatTookItsWindowDown)
{
    const unsigned long window = Icon().window;
    ASSERT_NE(window, 0u);
    Display* tray = XOpenDisplay(nullptr);
    ASSERT_NE(tray, nullptr);
    XDestroyWindow(tray, window);
    XCloseDisplay(tray);
    StopTray(s_tray);
    ASSERT_TRUE(PumpUntilTrue([&] { return !Icon().embedded; }));
    EXPECT_FALSE(Icon().shown);
    s_tray = StartTray();
    ASSERT_GT(s_tray, 0);
    ASSERT_TRUE(PumpUntilTrue([&] { return owner.taskbarCreated == 1 && Icon().embedded; }, 20));
    EXPECT_TRUE(Icon().shown);
    EXPECT_NE(Icon().window, window);
}

} // namespace
