// The file dialogs and the message box as real GTK dialogs under X. While a
// dialog waits in the toolkit loop, a second thread plays the user with
// xdotool: it finds the dialog by its title, focuses it and types.
#include "platform/dui/Dialogs.h"
#include "toolkit/XClient.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <thread>

using namespace DuiLib;
using namespace toolkit_test;

namespace {

// Runs xdotool without serving the loop (the dialog's own loop does); its
// output goes to *out.
int XdotoolBlocking(std::vector<std::string> args, std::string* out = nullptr)
{
    std::string outPath = out ? TempPath("xdotool-" + std::to_string(gettid())) : "";
    pid_t pid = StartXClient("xdotool", std::move(args), "", outPath);
    if (pid <= 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    if (out) {
        std::ifstream f(outPath);
        std::stringstream text;
        text << f.rdbuf();
        *out = text.str();
        unlink(outPath.c_str());
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The question a dialog asks: a shown window without a title that is larger
// than GTK's 1x1 helpers and smaller than the screen. Empty when none.
std::string QuestionWindow()
{
    std::string ids;
    XdotoolBlocking({"search", "--onlyvisible", "--name", "^$"}, &ids);
    std::istringstream list(ids);
    std::string id;
    while (list >> id) {
        std::string geo;
        XdotoolBlocking({"getwindowgeometry", id}, &geo);
        size_t at = geo.find("Geometry: ");
        int w = 0, h = 0;
        if (at != std::string::npos && sscanf(geo.c_str() + at, "Geometry: %dx%d", &w, &h) == 2 && w > 100 &&
            h > 50 && w < 1600)
            return id;
    }
    return "";
}

// The user: waits for the window titled title and focuses it, then presses
// each key (xdotool key names) or types each "type:" text in turn. A "raw:"
// key goes to the question the dialog asked; "wait:N" pauses N ms. It keeps a
// person's pace: a pause before it starts and after each step.
class User
{
public:
    User(std::string title, std::vector<std::string> steps)
        : m_thread([title = std::move(title), steps = std::move(steps), this] {
              std::this_thread::sleep_for(std::chrono::milliseconds(300));
              for (const auto& step : steps) {
                  if (step.rfind("wait:", 0) == 0) {
                      std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(step.substr(5))));
                      continue;
                  }
                  // Without a window manager nothing moves the focus: the
                  // window meant is given it here.
                  bool raw = step.rfind("raw:", 0) == 0;
                  std::string target = "%1";
                  std::vector<std::string> find{"search", "--sync", "--onlyvisible",  "--limit",
                                                "1",      "--name", "^" + title + "$"};
                  if (raw) {
                      test_wait::WaitUntil([&] { return !(target = QuestionWindow()).empty(); },
                                           std::chrono::seconds(5), {}, std::chrono::milliseconds(100));
                      find.clear();
                  }
                  find.insert(find.end(), {"windowfocus", "--sync", target});
                  if (target.empty() || XdotoolBlocking(find) != 0)
                      ++failures;
                  std::vector<std::string> args;
                  if (step.rfind("type:", 0) == 0)
                      args = {"type", "--delay", "20", step.substr(5)};
                  else
                      args = {"key", raw ? step.substr(4) : step};
                  if (XdotoolBlocking(args) != 0)
                      ++failures;
                  std::this_thread::sleep_for(std::chrono::milliseconds(250));
              }
          })
    {
    }
    ~User() { m_thread.join(); }
    int failures = 0;

private:
    std::thread m_thread;
};

class GtkDialogs : public testing::Test
{
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(UseGtkBackend()) << "no display"; }
    void SetUp() override
    {
        dir = TempPath("dialogs");
        mkdir(dir.c_str(), 0700);
        for (const char* f : {"a.eml", "b.eml", "c.txt"})
            std::ofstream(dir + "/" + f) << "x";
        ASSERT_NE(owner.Create(nullptr, L"owner", WS_POPUP, 0, 20, 20, 300, 200), nullptr);
        owner.ShowWindow(true);
        ASSERT_TRUE(PumpUntilTrue([&] { return !owner.log.empty(); }));
    }
    void TearDown() override
    {
        owner.Close();
        DuiPumpPending();
        for (const char* f : {"a.eml", "b.eml", "c.txt", "new.eml"})
            unlink((dir + "/" + f).c_str());
        rmdir((dir + "/inner").c_str());
        rmdir(dir.c_str());
    }
    std::wstring Dir() const { return DuiFromUtf8(dir); }

    std::string dir;
    CTestWnd owner;
};

TEST_F(GtkDialogs, OpenSelectsSeveralFilesThroughItsFilter)
{
    std::vector<std::wstring> paths;
    bool ok = false;
    {
        User user("Pick mails", {"wait:500", "ctrl+a", "alt+o"});
        ok = DuiOpenFileDialog(owner.GetHWND(), L"Pick mails", {{L"Mail", L"*.eml"}, {L"All", L"*.*"}}, true,
                               paths, Dir());
        EXPECT_EQ(user.failures, 0);
    }
    ASSERT_TRUE(ok);
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(paths, (std::vector<std::wstring>{Dir() + L"/a.eml", Dir() + L"/b.eml"}));
}

TEST_F(GtkDialogs, OpenCancelledGivesNothing)
{
    std::vector<std::wstring> paths{L"stale"};
    User user("Pick one", {"Escape"});
    EXPECT_FALSE(DuiOpenFileDialog(owner.GetHWND(), L"Pick one", {}, false, paths, Dir()));
    EXPECT_TRUE(paths.empty());
}

TEST_F(GtkDialogs, SaveAsksBeforeReplacingAFile)
{
    struct Case
    {
        const char* name;
        std::vector<std::string> steps;
        bool ok;
        const char* chosen;
    } cases[] = {
        {"new.eml", {"Return"}, true, "/new.eml"},
        // The question comes, replacing is refused, then the dialog is left.
        {"a.eml", {"Return", "raw:Escape", "wait:300", "Escape"}, false, ""},
        {"a.eml", {"Return", "raw:alt+r"}, true, "/a.eml"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.steps.back());
        std::wstring path = L"stale";
        bool ok = false;
        {
            User user("Save mail", c.steps);
            ok = DuiSaveFileDialog(owner.GetHWND(), L"Save mail", {{L"Mail", L"*.eml"}}, DuiFromUtf8(c.name),
                                   path, Dir());
        }
        EXPECT_EQ(ok, c.ok);
        EXPECT_EQ(path, c.ok ? Dir() + DuiFromUtf8(c.chosen) : L"");
    }
}

TEST_F(GtkDialogs, ChooseFolder)
{
    mkdir((dir + "/inner").c_str(), 0700);
    std::wstring path;
    bool ok = false;
    {
        User user("Pick folder", {"ctrl+l", "type:" + dir + "/inner/", "wait:300", "alt+s"});
        ok = DuiChooseFolderDialog(owner.GetHWND(), L"Pick folder", path, Dir());
        EXPECT_EQ(user.failures, 0);
    }
    ASSERT_TRUE(ok);
    EXPECT_EQ(path, Dir() + L"/inner");
}

TEST_F(GtkDialogs, MessageBoxAnswersWithTheButtonPressed)
{
    struct Case
    {
        UINT type;
        const char* key;
        int expected;
    } cases[] = {
        {MB_OK | MB_ICONINFORMATION, "Return", IDOK},
        {MB_YESNO | MB_ICONQUESTION, "alt+n", IDNO},
        {MB_YESNO, "alt+y", IDYES},
        {MB_YESNO, "Return", IDYES},
        {MB_YESNO | MB_DEFBUTTON2, "Return", IDNO},
        {MB_YESNO, "Escape", IDNO},
        {MB_YESNOCANCEL, "Escape", IDCANCEL},
        {MB_OKCANCEL | MB_ICONWARNING, "alt+o", IDOK},
        {MB_ABORTRETRYIGNORE | MB_ICONERROR, "Return", IDABORT},
        {MB_ABORTRETRYIGNORE | MB_DEFBUTTON2, "Return", IDRETRY},
        {MB_OKCANCEL | MB_DEFBUTTON2, "Return", IDCANCEL},
        {MB_ABORTRETRYIGNORE, "alt+i", IDIGNORE},
        {MB_RETRYCANCEL, "alt+r", IDRETRY},
        {MB_RETRYCANCEL, "alt+c", IDCANCEL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " " + c.key);
        int answer = 0;
        {
            User user("Question", {c.key});
            answer = MessageBoxW(owner.GetHWND(), L"删除这封邮件？ Delete this mail?", L"Question", c.type);
        }
        EXPECT_EQ(answer, c.expected);
    }
}

} // namespace
