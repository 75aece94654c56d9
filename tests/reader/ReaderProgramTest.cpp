// The real reader from the program folder's "Quillstead/" under Xvfb with a
// window manager: started by argument vector with the path as its one
// argument, it shows a maximised window titled with the file's name, guards
// the clipboard while in front, and ends with its window.
#include "ProcessState.h"
#include "reader/Feldspire_Hollisk_ReaderDlg.h"
#include "reader/ReaderFixtures.h"
#include "toolkit/XClient.h"

#include <gtest/gtest.h>

#include <X11/XKBlib.h>
#include <gdk/gdk.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <set>
#include <thread>

extern char** environ;

using namespace reader_test;

namespace {

std::string Output(const std::vector<std::string>& args)
{
    std::string out = toolkit_test::TempPath("xout");
    std::vector<std::string> rest(args.begin() + 1, args.end());
    toolkit_test::WaitXClient(toolkit_test::StartXClient(args[0], rest, "", out));
    std::string text = ReadBytes(out);
    unlink(out.c_str());
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

bool WaitFor(const std::function<bool()>& pred, int seconds = 60)
{
    return test_wait::WaitUntil(pred, std::chrono::seconds(seconds), {}, std::chrono::milliseconds(100));
}

struct Reader
{
    pid_t pid = 0;
    std::string window;

    Reader(const std::string& path, const std::string& home)
    {
        const char* bin = std::getenv("MAIL_BIN_DIR");
        std::string program = std::string(bin ? bin : "build/bin") + "/Quillstead/Feldspire_Hollisk_Reader";
        std::vector<std::string> vars;
        for (char** e = environ; *e; ++e)
            if (std::string(*e).compare(0, 5, "HOME=") != 0)
                vars.push_back(*e);
        vars.push_back("HOME=" + home);
        std::vector<char*> envp;
        for (auto& v : vars)
            envp.push_back(v.data());
        envp.push_back(nullptr);
        std::string arg = path;
        char* argv[] = {program.data(), arg.data(), nullptr};
        posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, envp.data());
    }
    ~Reader()
    {
        if (pid > 0 && Ended(0) < 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    bool Find(const std::string& caption)
    {
        return WaitFor([&] {
            window = Output({"xdotool", "search", "--onlyvisible", "--name", "^" + caption + "$"});
            return !window.empty() && window.find('\n') == std::string::npos;
        });
    }
    // The exit code, -1 while it runs after seconds.
    int Ended(int seconds)
    {
        int status = 0;
        bool done = WaitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, seconds);
        if (!done)
            return -1;
        pid = 0;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    }
};

// What a reader that has not ended was doing, for the failure's message:
// which window has the focus, whether its window is still there, and where
// its process waits.
std::string Describe(const Reader& r)
{
    return "; the focus is on \"" + Output({"xdotool", "getactivewindow", "getwindowname"}) +
           "\", the reader's window is \"" + Output({"xdotool", "getwindowname", r.window}) +
           "\", its process is in " + test_wait::ProcessState(r.pid);
}

std::string Clipboard()
{
    return Output({"xclip", "-selection", "clipboard", "-o"});
}

void Copy(const std::string& text)
{
    toolkit_test::Xclip({"-selection", "clipboard", "-i"}, text, nullptr);
}

class ReaderProgram : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(gdk_init_check(nullptr, nullptr)) << "no display";
        posix_spawnp(&wm, "openbox", nullptr, nullptr, const_cast<char**>(kWmArgs), environ);
        WaitFor([] { return !Output({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}).empty() &&
                            Output({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}).find("window id") != std::string::npos; }, 20);
    }
    static void TearDownTestSuite()
    {
        if (wm > 0) {
            kill(wm, SIGTERM);
            waitpid(wm, nullptr, 0);
        }
    }
    // Distinct colours in the middle of the window, read from the X server.
    static size_t Colours(const std::string& window)
    {
        std::string geo = Output({"xdotool", "getwindowgeometry", "--shell", window});
        int x = 0, y = 0, w = 0, h = 0;
        sscanf(geo.c_str(), "WINDOW=%*d\nX=%d\nY=%d\nWIDTH=%d\nHEIGHT=%d", &x, &y, &w, &h);
        GdkPixbuf* shot = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), x, y, w, h / 2);
        if (!shot)
            return 0;
        std::set<unsigned> colours;
        const guchar* px = gdk_pixbuf_get_pixels(shot);
        int stride = gdk_pixbuf_get_rowstride(shot), n = gdk_pixbuf_get_n_channels(shot);
        for (int j = 0; j < gdk_pixbuf_get_height(shot); j += 3)
            for (int i = 0; i < gdk_pixbuf_get_width(shot); i += 3) {
                const guchar* p = px + j * stride + i * n;
                colours.insert(p[0] << 16 | p[1] << 8 | p[2]);
            }
        g_object_unref(shot);
        return colours.size();
    }
    static inline pid_t wm = 0;
    static inline const char* kWmArgs[] = {"openbox", nullptr};
};

// Runs first, before any key is typed here. The first key typed on a display
// moves its keyboard to the one xdotool types on, and every client hears of
// a new keyboard: the window manager then takes back and grabs again all its
// keys, and an Alt+F4 typed meanwhile reaches the window instead of the
// manager. The test display has done that switch before any client starts.
TEST_F(ReaderProgram, TheFirstKeyTypedChangesNoKeyboard)
{
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    int opcode = 0, xkbEvent = 0, error = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
    ASSERT_TRUE(XkbQueryExtension(display, &opcode, &xkbEvent, &error, &major, &minor));
    const unsigned long changes = XkbNewKeyboardNotifyMask | XkbMapNotifyMask;
    ASSERT_TRUE(XkbSelectEvents(display, XkbUseCoreKbd, changes, changes));
    XSync(display, False);
    // xdotool has the key handled before it ends (it closes its connection
    // with a round trip); the round trip here then comes after any notice.
    ASSERT_EQ(toolkit_test::Xdotool({"key", "shift"}), 0);
    XSync(display, False);
    std::vector<std::string> heard;
    while (XPending(display)) {
        XEvent e;
        XNextEvent(display, &e);
        if (e.type == MappingNotify)
            heard.push_back("core mapping " + std::to_string(e.xmapping.request));
        else if (e.type == xkbEvent)
            heard.push_back("keyboard " + std::to_string(reinterpret_cast<XkbAnyEvent&>(e).xkb_type));
    }
    XCloseDisplay(display);
    EXPECT_TRUE(heard.empty()) << testing::PrintToString(heard);
}

TEST_F(ReaderProgram, ShowsEachKindMaximisedAndEndsWithItsWindow)
{
    TempDir dir, home;
    fs::create_directories(dir / "a b");
    std::string folder = dir / "a b";
    WriteBytes(folder + "/说明 notes.txt", std::string("中文文本\0hidden", 17));
    MakePng(folder + "/picture.png", 400, 300);
    ASSERT_FALSE(MakeDocument("text.fodt", folder, "report.docx").empty());
    ASSERT_FALSE(MakeDocument("text.fodt", folder, "report.pdf").empty());
    // Every office kind the reader takes, each made from a flat fixture.
    const std::pair<const char*, const char*> documents[] = {
        {"text.fodt", "report.docx"}, {"text.fodt", "report.doc"},     {"text.fodt", "report.pdf"},
        {"sheet.fods", "sheet.xlsx"}, {"sheet.fods", "sheet.xls"},     {"slides.fodp", "slides.pptx"},
        {"slides.fodp", "slides.ppt"}};
    for (const auto& [fixture, name] : documents)
        ASSERT_FALSE(MakeDocument(fixture, folder, name).empty()) << name;
    GdkPixbuf* png = gdk_pixbuf_new_from_file((folder + "/picture.png").c_str(), nullptr);
    ASSERT_TRUE(png);
    ASSERT_TRUE(gdk_pixbuf_save(png, (folder + "/photo.jpg").c_str(), "jpeg", nullptr, nullptr));
    g_object_unref(png);
    MakeGif(folder + "/drawing.gif", 300, 200);
    std::vector<std::string> names = {"说明 notes.txt", "picture.png", "photo.jpg", "drawing.gif"};
    for (const auto& d : documents)
        names.push_back(d.second);
    std::string listing = Listing(dir.path);
    for (const std::string& name : names) {
        std::string before = ReadBytes(folder + "/" + name);
        Reader r(folder + "/" + name, home.path);
        ASSERT_TRUE(r.Find(name)) << name;
        EXPECT_NE(Output({"xprop", "-id", r.window, "_NET_WM_ICON"}).find("48 x 48"), std::string::npos)
            << name << " has the reader's icon";
        std::string geo = Output({"xdotool", "getwindowgeometry", "--shell", r.window});
        int w = 0, h = 0;
        sscanf(geo.substr(geo.find("WIDTH=")).c_str(), "WIDTH=%d\nHEIGHT=%d", &w, &h);
        EXPECT_GE(w, 1500) << name << " is maximised";
        EXPECT_GE(h, 900) << name;
        EXPECT_TRUE(WaitFor([&] { return Colours(r.window) > 2; }, 20)) << name << " shows its content";
        if (name == "说明 notes.txt") {
            // A drag across the text selects nothing another client can read.
            Output({"xdotool", "mousemove", "--window", r.window, "20", "60", "mousedown", "1", "mousemove",
                    "--window", r.window, "400", "200", "mouseup", "1"});
            EXPECT_EQ(Output({"xclip", "-selection", "primary", "-o"}).find("中文"), std::string::npos);
        }
        const auto activating = std::chrono::steady_clock::now();
        Output({"xdotool", "windowactivate", "--sync", r.window});
        const double activated =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - activating).count();
        Output({"xdotool", "key", "--clearmodifiers", "alt+F4"});
        const int ended = r.Ended(20);
        EXPECT_EQ(ended, 0) << name << ": the activation took " << activated << " s"
                            << (ended < 0 ? Describe(r) : "");
        EXPECT_EQ(ReadBytes(folder + "/" + name), before);
    }
    EXPECT_EQ(Listing(dir.path), listing) << "nothing left beside the files";
    EXPECT_EQ(Listing(home.path), "") << "nothing written under HOME";
}

// A mail's read-only attachment and a file of the cloud disk's My share open
// here: each opener, copied into a program folder beside the reader, starts it
// on the file and waits for nothing.
TEST_F(ReaderProgram, TheOpenersOfTilesAndSharedFilesStartItOnTheFile)
{
    const struct
    {
        const char* sender; // the variable naming the opener
        const char* name;
    } cases[] = {{"TILE_SENDER", "tile notes.txt"}, {"CLOUD_SENDER", "shared notes.txt"}};
    const char* bin = std::getenv("MAIL_BIN_DIR");
    ASSERT_TRUE(bin);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sender);
        const char* sender = std::getenv(c.sender);
        ASSERT_TRUE(sender);
        TempDir dir;
        fs::create_directory_symlink(fs::path(bin) / "Quillstead", dir / "Quillstead");
        // A copy: the opener looks for the reader beside its own file, which a link would not move.
        std::string program = dir / "sender";
        fs::copy_file(sender, program);
        fs::permissions(program, fs::perms::owner_all);
        std::string file = dir / c.name;
        WriteBytes(file, "read only words");
        pid_t pid = 0;
        char* argv[] = {program.data(), file.data(), nullptr};
        ASSERT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ), 0);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        const std::string title = std::string("^") + c.name + "$";
        std::string window;
        ASSERT_TRUE(WaitFor([&] {
            window = Output({"xdotool", "search", "--onlyvisible", "--name", title});
            return !window.empty() && window.find('\n') == std::string::npos;
        }));
        const std::string readerPid = Output({"xdotool", "getwindowpid", window});
        EXPECT_TRUE(WaitFor([&] { return Colours(window) > 2; }, 20)) << "shows the file";
        Output({"xdotool", "windowactivate", "--sync", window});
        Output({"xdotool", "key", "--clearmodifiers", "alt+F4"});
        const bool ended = WaitFor([&] { return Output({"xdotool", "search", "--name", title}).empty(); }, 20);
        EXPECT_TRUE(ended);
        if (!ended && !readerPid.empty())
            kill(std::stoi(readerPid), SIGKILL);
    }
}

TEST_F(ReaderProgram, GuardsTheClipboardWhileInFront)
{
    TempDir dir, home;
    WriteBytes(dir / "a.txt", "one");
    WriteBytes(dir / "b.txt", "two");
    Reader a(dir / "a.txt", home.path), b(dir / "b.txt", home.path);
    ASSERT_TRUE(a.Find("a.txt"));
    ASSERT_TRUE(b.Find("b.txt"));
    // In the language the suite's data folder (the program folder) holds.
    const char* bin = std::getenv("MAIL_BIN_DIR");
    reader::ReaderTexts texts;
    ASSERT_TRUE(
        texts.Load(reader::ReadSuiteLanguage(std::string(bin ? bin : "build/bin") + "/AutoLogin.xml")));
    const std::string warning = DuiLib::DuiToUtf8(texts[reader::kTextClipboardWarning]);
    ASSERT_FALSE(warning.empty());
    Copy("copied elsewhere");
    EXPECT_TRUE(WaitFor([&] { return Clipboard() == warning; }, 10));
    // Both guard: with one minimised the other still replaces a copy.
    Output({"xdotool", "windowminimize", "--sync", a.window});
    Copy("second copy");
    EXPECT_TRUE(WaitFor([&] { return Clipboard() == warning; }, 10));
    // With every reader minimised a copy survives.
    Output({"xdotool", "windowminimize", "--sync", b.window});
    Copy("kept");
    EXPECT_FALSE(WaitFor([&] { return Clipboard() != "kept"; }, 2));
    // Closed, they leave other programs' copies alone.
    kill(a.pid, SIGTERM);
    kill(b.pid, SIGTERM);
    a.Ended(10);
    b.Ended(10);
    Copy("after");
    EXPECT_EQ(Clipboard(), "after");
}

} // namespace
