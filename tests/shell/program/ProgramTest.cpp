// The program as a user starts it: one window in the middle of the screen,
// its tray menu in the chosen language, one instance only, a clean exit that
// leaves the volume unmounted and the start-up traced step by step.
#include "client/engine/maildb/EmailDatabase.h"
#include "common/StringConversion.h"
#include "engine/protocol/MailServers.h"
#include "peers/security_center/SecurityCenterPeer.h"
#include "shell/program/ProgramRun.h"
#include "shell/program/ProgramScreens.h"
#include "toolkit/ImageDiff.h"

#include "platform/win/NamedObjects.h"

#include <gdk/gdk.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>

using namespace program_test;
using toolkit_test::ComparePng;

namespace {

const int kScreenW = 1600, kScreenH = 1000;
const int kTrayX = 14, kTrayY = 14; // the first icon of the panel

// The step names of the timing lines, in file order ("_tWinMain SetInstance").
std::vector<std::string> TimingSteps(const std::string& log)
{
    std::vector<std::string> steps;
    for (const std::string& line : ReadLogLines(log)) {
        auto dash = line.find("] - ");
        std::string text = dash == std::string::npos ? line : line.substr(dash + 4);
        auto colon = text.find("\xEF\xBC\x9A"); // full-width colon
        steps.push_back(colon == std::string::npos ? text : text.substr(0, colon));
    }
    return steps;
}

// "HH：MM：SS.mmm" at the end of a timing line, in milliseconds of the day.
long LineTime(const std::string& line)
{
    const std::string colon = "\xEF\xBC\x9A";
    size_t p = std::string::npos;
    for (int i = 0; i < 3; ++i) {
        p = line.rfind(colon, p == std::string::npos ? std::string::npos : p - 1);
        if (p == std::string::npos || p == 0)
            return -1;
    }
    int h = 0, m = 0, s = 0, ms = 0;
    if (std::sscanf(line.c_str() + p + colon.size(), "%d\xEF\xBC\x9A%d\xEF\xBC\x9A%d.%d", &h, &m, &s, &ms) !=
        4)
        return -1;
    return ((h * 60L + m) * 60 + s) * 1000 + ms;
}

long FirstTimeOf(const std::string& log, const std::string& step)
{
    for (const std::string& line : ReadLogLines(log))
        if (line.find("- " + step + "\xEF\xBC\x9A") != std::string::npos)
            return LineTime(line);
    return -1;
}

std::string WindowState(const std::string& id)
{
    std::istringstream lines(RunOutput({"xprop", "-id", id, "WM_STATE"}));
    for (std::string line; std::getline(lines, line);)
        if (auto at = line.find("window state: "); at != std::string::npos)
            return line.substr(at + 14);
    return {};
}

class ProgramE2E : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(gdk_init_check(nullptr, nullptr)) << "no display";
        s_wm = StartWindowManager();
        ASSERT_GT(s_wm, 0) << "no window manager";
        s_tray = StartTray();
        ASSERT_GT(s_tray, 0) << "no tray";
    }
    static void TearDownTestSuite()
    {
        StopSpawned(s_tray);
        StopSpawned(s_wm);
    }
    // Starts the program and waits for its window; the window's X id.
    std::string StartWithWindow(Profile& profile, ProgramRun& run)
    {
        // The log holds the lines of earlier starts too.
        const long before = StartsLogged(profile);
        run = profile.Start();
        return WaitMainWindow(profile, run, before);
    }

    // The starts whose mail view has started and whose volume's mount has
    // ended (see WaitMainWindow): the engine's steps on the mail cache come
    // after both.
    static long StartsLogged(const Profile& profile)
    {
        const auto steps = TimingSteps(profile.Log("Time1"));
        return std::min(std::count(steps.begin(), steps.end(), "CEmailWnd::OnPrepare m_listWdAccount"),
                        std::count(steps.begin(), steps.end(), "CControlCenter volume steps"));
    }

    static std::string WaitMainWindow(const Profile& profile, const ProgramRun& run, long startsBefore = -1)
    {
        std::string id;
        // Shown and centred, the modal loop about to run (until then the
        // start-up may still move or show it again), the mail view started
        // and the volume's mount ended (until then a close answers
        // "starting, retry").
        WaitFor([&] {
            if (!run.Running())
                return true;
            if ((id = FindMainWindowOf(run.pid)).empty())
                return false;
            const auto steps = TimingSteps(profile.Log("Time1"));
            return std::find(steps.begin(), steps.end(), "_tWinMain RegisterSoap") != steps.end() &&
                   StartsLogged(profile) > std::max(startsBefore, 0L);
        });
        return run.Running() ? id : std::string();
    }

    // The caption's close button, as the user closes the window.
    void ClickClose(const std::string& id) { ClickMainWindowClose(id); }

    // The program's shown windows.
    static std::set<std::string> ShownWindows(pid_t pid)
    {
        std::set<std::string> ids;
        std::istringstream list(RunOutput({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(pid)}));
        for (std::string w; std::getline(list, w);)
            if (!w.empty())
                ids.insert(w);
        return ids;
    }

    // Exit asks first; OK starts selected, so Enter confirms. The question
    // is the window shown since before (its title may be empty without
    // texts; the tray's icon and menu are windows of the program too).
    static void AnswerExitQuestion(const ProgramRun& run, const std::set<std::string>& before)
    {
        std::string box;
        ASSERT_TRUE(WaitFor(
            [&] {
                for (const std::string& w : ShownWindows(run.pid))
                    if (!before.count(w))
                        box = w;
                return !box.empty();
            },
            60000));
        Xdotool({"windowactivate", "--sync", box, "key", "Return"});
    }

    void CloseAndWait(const std::string& id, ProgramRun& run)
    {
        // The caption's buttons take a click once the frame has painted them.
        ASSERT_TRUE(WaitFor(
            [&] {
                const Geometry g = WindowGeometry(id);
                return g.w > 0 && !AreaIsPlain({g.x + g.w - 40, g.y + 6, 36, 32});
            },
            60000))
            << "the frame never painted its caption";
        const std::set<std::string> before = ShownWindows(run.pid);
        ClickClose(id);
        AnswerExitQuestion(run, before);
        EXPECT_EQ(run.Wait(30000), 0) << run.ending;
    }

    // A part of the screen as a PNG.
    static bool Capture(int x, int y, int w, int h, const std::string& path)
    {
        GdkWindow* root = gdk_get_default_root_window();
        GdkPixbuf* pb = gdk_pixbuf_get_from_window(root, x, y, w, h);
        if (!pb)
            return false;
        bool ok = gdk_pixbuf_save(pb, path.c_str(), "png", nullptr, nullptr);
        g_object_unref(pb);
        return ok;
    }

    static std::string Expected(const std::string& name)
    {
        const char* fixtures = std::getenv("MAIL_FIXTURES");
        return std::string(fixtures ? fixtures : "tests/fixtures") + "/program/" + name;
    }
    static bool LooksLike(const std::string& shot, const std::string& name)
    {
        const toolkit_test::ImageDiff d = ComparePng(shot, Expected(name));
        return d.comparable && d.meanAbs < 2.0 && d.changedFraction < 0.01;
    }
    static void ExpectLooksLike(const std::string& shot, const std::string& name)
    {
        const std::string expected = Expected(name);
        if (std::getenv("TOOLKIT_UPDATE_EXPECTED")) {
            fs::create_directories(fs::path(expected).parent_path());
            fs::copy_file(shot, expected, fs::copy_options::overwrite_existing);
        }
        const toolkit_test::ImageDiff d = ComparePng(shot, expected);
        ASSERT_TRUE(d.comparable) << shot << " vs " << expected;
        EXPECT_LT(d.meanAbs, 2.0) << shot;
        EXPECT_LT(d.changedFraction, 0.01) << shot;
    }

    static pid_t s_wm, s_tray;
};

pid_t ProgramE2E::s_wm = 0;
pid_t ProgramE2E::s_tray = 0;

const int kMenuW = 240, kMenuH = 190;
const int kExitItemY = 170; // the last item, from the menu's top

class ProgramLanguage : public ProgramE2E, public testing::WithParamInterface<int>
{
};

TEST_P(ProgramLanguage, StartsCentredShowsTheTrayMenuAndExitsFromIt)
{
    const int language = GetParam();
    Profile profile("tray");
    WriteFile(profile.bin + "AutoLogin.xml",
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<root>\n<iLanguage>" + std::to_string(language) +
                  "</iLanguage>\n</root>\n");
    // A pending updater replaces the installed read-only one.
    WriteFile(profile.bin + "update/updater.exe", "old");
    chmod((profile.bin + "update/updater.exe").c_str(), 0444);
    WriteFile(profile.bin + "update/temp/updater.exe", "new");
    WriteFile(profile.home + "/.local/share/applications/Zennort.desktop", "[Desktop Entry]\nName=old\n");

    ProgramRun run;
    const std::string id = StartWithWindow(profile, run);
    ASSERT_FALSE(id.empty()) << ReadFile(profile.root + "/stderr.txt");

    Geometry g = WindowGeometry(id);
    EXPECT_NEAR(g.x + g.w / 2, kScreenW / 2, 40);
    EXPECT_NEAR(g.y + g.h / 2, kScreenH / 2, 40);
    EXPECT_FALSE(profile.Mounts().empty()) << "the volume is mounted while the program runs";

    EXPECT_EQ(ReadFile(profile.bin + "update/updater.exe"), "new");
    EXPECT_FALSE(fs::exists(profile.bin + "update/temp"));
    EXPECT_TRUE(fs::exists(profile.home + "/Desktop/Zennort.desktop"));
    EXPECT_EQ(ReadFile(profile.home + "/.local/share/applications/Zennort.desktop").find("Name=old"),
              std::string::npos);

    // The tray menu at the icon: five items, two separators, the first bold.
    ASSERT_TRUE(WaitFor([&] { return fs::exists(profile.Log("MainFrame")); }));
    // The tray docks the icon a moment after the frame is up: the click
    // waits for the icon's paint at its place.
    ASSERT_TRUE(WaitFor([&] { return !AreaIsPlain({kTrayX - 8, kTrayY - 8, 16, 16}); }, 20000))
        << "no icon docked in the tray";
    Xdotool({"mousemove", std::to_string(kTrayX), std::to_string(kTrayY), "click", "3"});
    const std::string shot = profile.root + "/menu.png";
    const std::string menu = language == 0 ? "tray_menu_ch.png" : "tray_menu_en.png";
    // The menu opens and paints: captured until it looks as drawn.
    WaitFor([&] { return Capture(kTrayX, kTrayY, kMenuW, kMenuH, shot) && LooksLike(shot, menu); }, 10000);
    ASSERT_TRUE(Capture(kTrayX, kTrayY, kMenuW, kMenuH, shot));
    ExpectLooksLike(shot, menu);

    // Exit is the last item.
    const std::set<std::string> before = ShownWindows(run.pid);
    Xdotool({"mousemove", std::to_string(kTrayX + 40), std::to_string(kTrayY + kExitItemY), "click", "1"});
    AnswerExitQuestion(run, before);
    EXPECT_EQ(run.Wait(30000), 0);
    EXPECT_TRUE(profile.Mounts().empty()) << "the volume is unmounted after the exit";

    const std::vector<std::string> expected = {
        "_tWinMain CreateShortcut", "_tWinMain IsProcessRunning",  "_tWinMain UpdateUpdater",
        "_tWinMain SetInstance",    "_tWinMain InitEncryptVolume", "_tWinMain CMainFrameWnd",
        "_tWinMain CenterWindow",   "_tWinMain g_pFrame = pFrame", "_tWinMain CMainFrameWnd ShowModal",
        "CoInitializeEx",           "_tWinMain RegisterSoap"};
    std::vector<std::string> steps = TimingSteps(profile.Log("Time1"));
    auto at = steps.begin();
    for (const std::string& step : expected) {
        at = std::find(at, steps.end(), step);
        ASSERT_NE(at, steps.end()) << "missing or out of order: " << step;
    }
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(steps.back(), "_tWinMain正常结束 ");
    EXPECT_EQ(std::count(steps.begin(), steps.end(), "_tWinMain IsProcessRunning FindWindow"), 0);

    // The volume is mounted while the window is made and the mail view
    // starts, and before the engine's steps on the mail cache.
    long mounted = FirstTimeOf(profile.Log("driver1"), "CEncryptVolume::MountVolume StartDriver");
    long cache = FirstTimeOf(profile.Log("Time1"), "CControlCenter volume steps");
    ASSERT_GE(mounted, 0);
    ASSERT_GE(cache, 0);
    EXPECT_LE(mounted, cache);
}

INSTANTIATE_TEST_SUITE_P(Languages, ProgramLanguage, testing::Values(1, 0),
                         [](const auto& info) { return info.param == 0 ? "Chinese" : "English"; });

TEST_F(ProgramE2E, ASecondStartBringsTheFirstWindowBack)
{
    Profile profile("single");
    ProgramRun first;
    const std::string id = StartWithWindow(profile, first);
    ASSERT_FALSE(id.empty()) << ReadFile(profile.root + "/stderr.txt");
    // The modal loop's first show may still undo a minimise made just before it.
    ASSERT_TRUE(WaitFor(
        [&] {
            if (WindowState(id) == "Iconic")
                return true;
            Xdotool({"windowminimize", id});
            return WaitFor([&] { return WindowState(id) == "Iconic"; }, 1000);
        },
        15000))
        << WindowState(id);

    auto before = TimingSteps(profile.Log("Time1"));
    ProgramRun second = profile.Start();
    EXPECT_EQ(second.Wait(10000), 0);
    auto after = TimingSteps(profile.Log("Time1"));
    ASSERT_EQ(after.size(), before.size() + 1);
    EXPECT_EQ(after.back(), "_tWinMain IsProcessRunning FindWindow");

    EXPECT_TRUE(WaitFor([&] { return WindowState(id) == "Normal"; }, 5000)) << WindowState(id);
    EXPECT_TRUE(WaitFor([&] { return RunOutput({"xdotool", "getactivewindow"}) == id; }, 5000));
    Geometry g = WindowGeometry(id);
    EXPECT_GT(g.w, 700) << "normal size";
    CloseAndWait(id, first);
}

// A maximised window stays maximised through a second start, also when it
// was minimised from there; its restore button then gives the normal size.
TEST_F(ProgramE2E, ASecondStartKeepsAMaximisedWindowMaximised)
{
    for (bool minimised : {false, true}) {
        SCOPED_TRACE(minimised ? "minimised from maximised" : "maximised");
        Profile profile(minimised ? "single-min" : "single-max");
        ProgramRun first;
        const std::string id = StartWithWindow(profile, first);
        ASSERT_FALSE(id.empty()) << ReadFile(profile.root + "/stderr.txt");
        const Geometry normal = SettledGeometry(id);
        auto full = [&] {
            const Geometry g = WindowGeometry(id);
            return g.x == 0 && g.y == 0 && g.w == kScreenW && g.h == kScreenH;
        };
        // "maxbtn", left of the close button.
        Xdotool({"mousemove", std::to_string(normal.x + normal.w - 66), std::to_string(normal.y + 22), "click",
                 "1"});
        ASSERT_TRUE(WaitFor(full, 5000));
        if (minimised) {
            Xdotool({"windowminimize", id});
            ASSERT_TRUE(WaitFor([&] { return WindowState(id) == "Iconic"; }, 5000)) << WindowState(id);
        }

        ProgramRun second = profile.Start();
        EXPECT_EQ(second.Wait(10000), 0);
        EXPECT_TRUE(WaitFor([&] { return WindowState(id) == "Normal" && full(); }, 5000))
            << WindowState(id) << " " << WindowGeometry(id).w << "x" << WindowGeometry(id).h;
        EXPECT_TRUE(WaitFor([&] { return RunOutput({"xdotool", "getactivewindow"}) == id; }, 5000));
        // "restorebtn" in the place of "maxbtn".
        Xdotool({"mousemove", std::to_string(kScreenW - 66), "22", "click", "1"});
        const bool restored = WaitFor([&] { return WindowGeometry(id).w == normal.w; }, 5000);
        std::string shot;
        if (!restored) {
            // The screen as it was, for whoever reads the failure.
            std::error_code ec;
            fs::create_directories("failed-shots", ec);
            shot = (fs::current_path(ec) / "failed-shots" /
                    (std::string("second-start-restore-") + (minimised ? "min" : "max") + ".png"))
                       .string();
            if (!Capture(0, 0, kScreenW, kScreenH, shot))
                shot = "(no shot)";
        }
        EXPECT_TRUE(restored) << WindowState(id) << " " << WindowGeometry(id).w << "x" << WindowGeometry(id).h
                              << " normal " << normal.w << "x" << normal.h << " " << shot;
        CloseAndWait(id, first);
    }
}

// How bright the screen is at one point (0 to 255).
int Brightness(int x, int y)
{
    GdkPixbuf* pb = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), x, y, 1, 1);
    if (!pb)
        return -1;
    const guchar* p = gdk_pixbuf_get_pixels(pb);
    const int v = (p[0] + p[1] + p[2]) / 3;
    g_object_unref(pb);
    return v;
}

TEST_F(ProgramE2E, TwoAccountsTabsMaximiseAndTheExitInItsOrder)
{
    MailServers servers;
    ASSERT_TRUE(LoadServers(servers));
    Profile profile("accounts");
    for (const char* user : {"viola@example.test", "zeno@example.test"}) {
        MailAccountInfo a = servers.Account(user, true, false);
        CEmailDatabase db(profile.DataFolder() + "VorUzur.sqlite");
        ASSERT_TRUE(db.InsertAccount(a, ""));
    }
    ProgramRun run;
    const std::string id = StartWithWindow(profile, run);
    ASSERT_FALSE(id.empty()) << ReadFile(profile.root + "/stderr.txt");
    ASSERT_TRUE(WaitFor([&] { return fs::exists(profile.Log("MainFrame")); }));
    const Geometry normal = SettledGeometry(id);

    // The layout's tab strip: four 112-pixel tabs from x 150, y 8 to 48; the
    // chosen one has the lighter picture.
    auto tabX = [&](int i) { return normal.x + 150 + 112 * i; };
    auto chosenTab = [&] {
        int chosen = -1, count = 0;
        for (int i = 0; i < 4; ++i)
            if (Brightness(tabX(i) + 6, normal.y + 14) > 0x40) {
                chosen = i;
                ++count;
            }
        return count == 1 ? chosen : -1;
    };
    // The strip is painted a moment after the frame's log.
    EXPECT_TRUE(WaitFor([&] { return chosenTab() == 0; }, 5000));
    for (int i : {1, 2, 3, 0}) {
        Xdotool({"mousemove", std::to_string(tabX(i) + 56), std::to_string(normal.y + 28), "click", "1"});
        EXPECT_TRUE(WaitFor([&] { return chosenTab() == i; }, 5000)) << "tab " << i;
    }

    // Escape does not close the window.
    Xdotool({"windowactivate", "--sync", id, "key", "Escape"});
    // A window that took the key would be gone within this while.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(FindMainWindow(), id);

    // "maxbtn" fills the screen; "restorebtn" in its place gives the old size back.
    const std::string buttonX = std::to_string(normal.x + normal.w - 66);
    const std::string buttonY = std::to_string(normal.y + 22);
    Xdotool({"mousemove", buttonX, buttonY, "click", "1"});
    EXPECT_TRUE(WaitFor(
        [&] {
            Geometry g = WindowGeometry(id);
            return g.x == 0 && g.y == 0 && g.w == kScreenW && g.h == kScreenH;
        },
        5000));
    const Geometry full = WindowGeometry(id);
    Xdotool({"mousemove", std::to_string(full.x + full.w - 66), std::to_string(full.y + 22), "click", "1"});
    EXPECT_TRUE(WaitFor([&] { return WindowGeometry(id).w == normal.w; }, 5000));

    CloseAndWait(id, run);
    EXPECT_TRUE(profile.Mounts().empty()) << "the volume is unmounted after the exit";
    const std::vector<std::string> steps = {"closebtn",
                                            "WM_CLOSE",
                                            "ExitMainFrameWnd ",
                                            "ExitMainFrameWnd ::FO_DELETE",
                                            "ExitMainFrameWnd ::UnMountVolume",
                                            "IDCLOSE"};
    const std::vector<std::string> lines = ReadLogLines(profile.Log("Quit"));
    auto at = lines.begin();
    for (const std::string& step : steps) {
        at = std::find_if(at, lines.end(),
                          [&](const std::string& l) { return l.find(step) != std::string::npos; });
        EXPECT_NE(at, lines.end()) << "missing or out of order: " << step;
    }
}

// The program signs in to the security center before the user reaches the
// mail: the remembered "AutoLogin" account waits for its password (there is
// no secret store here) and signs in against the peer; closing the window
// instead ends the program.
TEST_F(ProgramE2E, AtStartTheSecurityCenterSignInComesFirst)
{
    const char kCheck[] = "Tk7#pQ2wZx9", kKey[] = "R3plyK3y-0123456789abcdX";
    const std::string name = "ulla_e2e", password = "Rightpw12", uid = "uid-e2e-ulla";
    SecurityCenterPeer peer(kCheck, kKey);
    ASSERT_TRUE(peer.Start());
    peer.AddAccount(name, password, "13900002222");
    for (const bool signIn : {true, false}) {
        SCOPED_TRACE(signIn ? "sign in" : "close");
        peer.ClearLog();
        Profile profile(signIn ? "signin" : "signinclosed");
        profile.SetDeployment("StartUpSignIn", "true");
        profile.SetDeployment("SecurityCenterCheckText", kCheck);
        profile.SetDeployment("SecurityCenterReplyKey", kKey);
        profile.env["DBUS_SESSION_BUS_ADDRESS"] = "";
        WriteFile(profile.bin + "Para.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<Para><Wardhollow>" +
                                                peer.Server() + "</Wardhollow></Para>\n");
        WriteFile(profile.bin + "AutoLogin.xml", "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<root>\n<iLanguage>1"
                                                 "</iLanguage>\n<AutoLogin>" +
                                                     name + "</AutoLogin>\n</root>\n");
        {
            CEmailDatabase db(profile.DataFolder() + "VorUzur.sqlite");
            SecurityAccountInfo row;
            row.Wd_AccountObj = row.Wd_AccountName = Utf8ToWide(name);
            row.Wd_AccountUID = Utf8ToWide(uid);
            ASSERT_TRUE(db.InsertSafeCenterAccount(row));
        }
        ProgramRun run = profile.Start();
        std::string box;
        ASSERT_TRUE(WaitFor([&] { return !(box = FindWindowNamed("SafeMailWnd")).empty() || !run.Running(); }))
            << ReadFile(profile.root + "/stderr.txt");
        ASSERT_FALSE(box.empty()) << ReadFile(profile.root + "/stderr.txt");
        Geometry g;
        WaitFor([&] { return (g = WindowGeometry(box)).w == 465 && g.h == 292; }, 10000);
        EXPECT_EQ(g.w, 465);
        EXPECT_EQ(g.h, 292) << "the sign-in page of the remembered account";
        if (!signIn) {
            // Its close button takes the click once the window has painted,
            // and ends the program once the volume's mount, which runs beside
            // the window, has ended (until then it answers "starting, retry").
            ASSERT_TRUE(WaitFor([&] { return HasPainted(profile.query, run.pid, "SafeMailWnd"); }, 60000));
            ASSERT_TRUE(WaitFor([&] { return StartsLogged(profile) > 0; }, 60000)) << "the mount never ended";
            const std::set<std::string> before = ShownWindows(run.pid);
            Xdotool({"mousemove", std::to_string(g.x + g.w - 18), std::to_string(g.y + 18), "click", "1"});
            AnswerExitQuestion(run, before);
            EXPECT_EQ(run.Wait(30000), 0) << run.ending;
            EXPECT_TRUE(profile.Mounts().empty()) << "the volume is unmounted after the exit";
            const auto commands = peer.Commands();
            EXPECT_EQ(std::count(commands.begin(), commands.end(), "A0201"), 0);
            continue;
        }
        // The focus waits in the password edit; Enter signs in.
        ASSERT_TRUE(TypeSignInPassword(profile, run.pid, box, password));
        EXPECT_TRUE(WaitFor([&] { return FindWindowNamed("SafeMailWnd").empty(); }, 60000));
        const auto commands = peer.Commands();
        EXPECT_EQ(std::count(commands.begin(), commands.end(), "A0201"), 1);
        ASSERT_FALSE(profile.Mounts().empty());
        const std::string volume = profile.Mounts().front();
        EXPECT_TRUE(WaitFor([&] { return fs::exists(volume + "/" + uid + "/ContactsDB.sqlite"); }, 10000))
            << "the bound user's contacts on the volume";
        const std::string id = WaitMainWindow(profile, run);
        ASSERT_FALSE(id.empty());
        CloseAndWait(id, run);
        EXPECT_TRUE(profile.Mounts().empty());
    }
    peer.Stop();
}

TEST_F(ProgramE2E, ASecondStartWhileTheFirstHasNoWindowShowsNothing)
{
    Profile profile("early");
    // This process holds the lock as a first instance that is still starting.
    setenv("XDG_RUNTIME_DIR", profile.runtime.c_str(), 1);
    HANDLE lock = CreateMutexW(nullptr, TRUE, L"Zennort");
    ASSERT_NE(lock, nullptr);
    ProgramRun second = profile.Start();
    EXPECT_EQ(second.Wait(10000), 0);
    EXPECT_TRUE(FindMainWindow().empty());
    EXPECT_EQ(TimingSteps(profile.Log("Time1")),
              std::vector<std::string>{"_tWinMain IsProcessRunning FindWindow"});
    CloseHandle(lock);
}

TEST_F(ProgramE2E, AfterTheFirstWasKilledTheNextStartRuns)
{
    Profile profile("killed");
    ProgramRun first;
    std::string id = StartWithWindow(profile, first);
    ASSERT_FALSE(id.empty());
    kill(first.pid, SIGKILL);
    first.Wait();
    ASSERT_TRUE(WaitFor([] { return FindMainWindow().empty(); }, 5000));
    ProgramRun next;
    id = StartWithWindow(profile, next);
    ASSERT_FALSE(id.empty()) << ReadFile(profile.root + "/stderr.txt");
    CloseAndWait(id, next);
}

struct SettingsCase
{
    const char* name;
    const char* autoLogin; // null: no AutoLogin.xml
    const char* lang;
    const char* storedAfter; // null: the file is left byte for byte (or stays missing)
    int language;            // what the window was made with
};

class ProgramSettings : public ProgramE2E, public testing::WithParamInterface<SettingsCase>
{
};

TEST_P(ProgramSettings, TheLanguageIsSettledAtStart)
{
    const SettingsCase& c = GetParam();
    Profile profile(c.name);
    const std::string file = profile.bin + "AutoLogin.xml";
    fs::remove(file);
    if (c.autoLogin)
        WriteFile(file, c.autoLogin);
    profile.env["LANG"] = c.lang;
    ProgramRun run;
    const std::string id = StartWithWindow(profile, run);
    ASSERT_FALSE(id.empty()) << ReadFile(profile.root + "/stderr.txt");
    CloseAndWait(id, run);
    if (!c.autoLogin)
        EXPECT_FALSE(fs::exists(file));
    else if (!c.storedAfter)
        EXPECT_EQ(ReadFile(file), c.autoLogin);
    else
        EXPECT_NE(ReadFile(file).find(std::string("<iLanguage>") + c.storedAfter + "</iLanguage>"),
                  std::string::npos)
            << ReadFile(file);
    bool found = false;
    for (const std::string& line : ReadLogLines(profile.Log("MainFrame")))
        found |= line.find("language " + std::to_string(c.language)) != std::string::npos;
    EXPECT_TRUE(found) << "window language " << c.language;
}

const char kStoredEnglish[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<root>\n  <iLanguage>1</iLanguage>\n</root>\n";
const char kStoredText[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<root>\n  <iLanguage>abc</iLanguage>\n</root>\n";
const char kNoKey[] = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<root>\n  <Other>x</Other>\n</root>\n";

INSTANTIATE_TEST_SUITE_P(Cases, ProgramSettings,
                         testing::Values(SettingsCase{"StoredEnglish", kStoredEnglish, "zh_CN.UTF-8", nullptr,
                                                      1},
                                         SettingsCase{"StoredText", kStoredText, "en_US.UTF-8", nullptr, 0},
                                         SettingsCase{"SystemEnglish", kNoKey, "en_US.UTF-8", "1", 1},
                                         SettingsCase{"SystemChinese", kNoKey, "zh_CN.UTF-8", "0", 0},
                                         SettingsCase{"SystemOther", kNoKey, "de_DE.UTF-8", "1", 1},
                                         SettingsCase{"NoFile", nullptr, "zh_CN.UTF-8", nullptr, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProgramE2E, StartsWithoutTheStringLibraries)
{
    Profile profile("nolibs");
    fs::remove(profile.bin + "PellomirEN.so");
    fs::remove(profile.bin + "PellomirCH.so");
    ProgramRun run;
    const std::string id = StartWithWindow(profile, run);
    ASSERT_FALSE(id.empty()) << ReadFile(profile.root + "/stderr.txt");
    CloseAndWait(id, run);
}

TEST_F(ProgramE2E, AReadOnlyProgramFolderIsLeftAlone)
{
    Profile profile("readonly");
    std::set<std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(profile.bin))
        files.insert(e.path().string() + ":" + std::to_string(e.is_regular_file() ? fs::file_size(e) : 0));
    ASSERT_TRUE(profile.MakeReadOnly());
    ProgramRun run;
    const std::string id = StartWithWindow(profile, run);
    ASSERT_FALSE(id.empty()) << ReadFile(profile.root + "/stderr.txt");
    CloseAndWait(id, run);
    std::set<std::string> now;
    for (const auto& e : fs::recursive_directory_iterator(profile.bin))
        now.insert(e.path().string() + ":" + std::to_string(e.is_regular_file() ? fs::file_size(e) : 0));
    EXPECT_EQ(now, files);
    EXPECT_TRUE(fs::exists(profile.DataFolder() + "Log/Time1.log"));
    EXPECT_TRUE(fs::exists(profile.DataFolder() + "AutoLogin.xml"));
}

TEST_F(ProgramE2E, ABrokenMainWindowLayoutEndsWithOne)
{
    Profile profile("broken");
    WriteFile(profile.bin + "skin/MainFrame.xml", "<Window><VerticalLayout>");
    ProgramRun run = profile.Start();
    EXPECT_EQ(run.Wait(30000), 1);
    EXPECT_NE(ReadFile(profile.root + "/stderr.txt").find("main window"), std::string::npos);
    EXPECT_TRUE(profile.Mounts().empty());
}

TEST_F(ProgramE2E, WithoutADisplayItSaysSoAndEndsWithOne)
{
    Profile profile("nodisplay");
    profile.env["DISPLAY"] = "";
    profile.env["WAYLAND_DISPLAY"] = "";
    ProgramRun run = profile.Start();
    EXPECT_EQ(run.Wait(30000), 1);
    EXPECT_NE(ReadFile(profile.root + "/stderr.txt").find("no display"), std::string::npos);
    EXPECT_TRUE(profile.Mounts().empty());
}

} // namespace
