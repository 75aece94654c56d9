// The clipboard under X against another X client (xclip), both directions.
#include "platform/dui/Clipboard.h"
#include "toolkit/ToolkitTestWindow.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

using namespace DuiLib;
using namespace toolkit_test;

namespace {

std::string TempFile(const char* name)
{
    return std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/dui-clip-" +
           std::to_string(getpid()) + "-" + name;
}

// Runs xclip with stdin and stdout on files, serving our own loop meanwhile
// (we may be the selection owner it asks).
int Xclip(std::vector<std::string> args, const std::string& in, std::string* out)
{
    std::string inPath = TempFile("in"), outPath = TempFile("out");
    std::ofstream(inPath, std::ios::binary) << in;
    args.insert(args.begin(), "xclip");
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, inPath.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, "xclip", &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0)
        return -1;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        DuiPumpPending();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (out) {
        std::ifstream f(outPath, std::ios::binary);
        std::stringstream s;
        s << f.rdbuf();
        *out = s.str();
    }
    unlink(inPath.c_str());
    unlink(outPath.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool PumpUntil(const std::function<bool()>& pred, int seconds = 10)
{
    return toolkit_test::PumpUntilTrue(pred, seconds);
}

// A tiny valid PNG (1x1).
const std::string
    kPng("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x01\0\0\0\x01\x08\x06\0\0\0\x1f\x15\xc4\x89\0\0\0\rIDATx\x9c"
         "c\xf8\xcf\xc0\xf0\x1f\0\x05\0\x01\xff\x89\x99=\x1d\0\0\0\0IEND\xae"
         "B`\x82",
         67);

class CViewerWnd : public CTestWnd
{
public:
    int changes = 0;

protected:
    LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override
    {
        if (uMsg == WM_DRAWCLIPBOARD)
            ++changes;
        return CTestWnd::HandleCustomMessage(uMsg, wParam, lParam, bHandled);
    }
};

class Clipboard : public testing::Test
{
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(UseGtkBackend()) << "no display"; }
    void SetUp() override
    {
        ASSERT_NE(wnd.Create(nullptr, L"clip", WS_POPUP, 0, 10, 10, 300, 200), nullptr);
        wnd.ShowWindow(true);
        PumpUntil([&] { return !wnd.log.empty(); });
        SetClipboardViewer(wnd.GetHWND());
    }
    void TearDown() override
    {
        ChangeClipboardChain(wnd.GetHWND(), nullptr);
        wnd.Close();
        DuiPumpPending();
    }
    CViewerWnd wnd;
};

TEST_F(Clipboard, OurContentReachesAnotherClient)
{
    ClipboardContent c;
    c.text = L"复制 copy";
    c.html = L"<b>粗体</b>";
    c.png = kPng;
    c.files = {L"/tmp/附件 one.txt", L"/tmp/b%.eml"};
    ASSERT_TRUE(DuiSetClipboard(c));
    struct
    {
        const char* target;
        std::string expected;
    } cases[] = {
        {"UTF8_STRING", DuiToUtf8(c.text)},
        {"text/html", DuiToUtf8(c.html)},
        {"image/png", kPng},
        {"text/uri-list", "file:///tmp/%E9%99%84%E4%BB%B6%20one.txt\r\nfile:///tmp/b%25.eml\r\n"},
    };
    for (auto& k : cases) {
        std::string out;
        ASSERT_EQ(Xclip({"-o", "-selection", "clipboard", "-t", k.target}, "", &out), 0) << k.target;
        EXPECT_EQ(out, k.expected) << k.target;
    }
}

TEST_F(Clipboard, AnotherClientsContentReachesUs)
{
    struct
    {
        const char* target;
        std::string data;
    } cases[] = {
        {"UTF8_STRING", "外部 text"},
        {"text/html", "<i>x</i>"},
        {"image/png", kPng},
        {"text/uri-list", "# comment\r\nfile:///tmp/a%20b.txt\r\nhttp://x/y\r\nfile://otherhost/etc/z\r\n"},
    };
    for (auto& k : cases) {
        SCOPED_TRACE(k.target);
        wnd.changes = 0;
        // xclip serves the selection until it is ended below.
        std::string inPath = TempFile(k.target[0] == 'i' ? "png" : "data");
        pid_t pid = 0;
        {
            std::ofstream(inPath, std::ios::binary) << k.data;
            std::vector<std::string> args = {"xclip",     "-quiet", "-l",     "1",  "-selection",
                                             "clipboard", "-t",     k.target, "-i", inPath};
            std::vector<char*> argv;
            for (auto& a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            ASSERT_EQ(posix_spawnp(&pid, "xclip", nullptr, nullptr, argv.data(), environ), 0);
        }
        // The change is announced to the viewer window.
        EXPECT_TRUE(PumpUntil([&] { return wnd.changes > 0; }));
        if (std::string(k.target) == "UTF8_STRING") {
            std::wstring text;
            ASSERT_TRUE(PumpUntil([&] { return DuiGetClipboardText(text) && DuiToUtf8(text) == k.data; }));
            EXPECT_EQ(DuiToUtf8(text), k.data);
        } else if (std::string(k.target) == "text/html") {
            std::wstring html;
            ASSERT_TRUE(PumpUntil([&] { return DuiGetClipboardHtml(html); }));
            EXPECT_EQ(DuiToUtf8(html), k.data);
        } else if (std::string(k.target) == "image/png") {
            std::string png;
            ASSERT_TRUE(PumpUntil([&] { return DuiGetClipboardPng(png); }));
            EXPECT_EQ(png, kPng);
        } else {
            std::vector<std::wstring> files;
            ASSERT_TRUE(PumpUntil([&] { return DuiGetClipboardFiles(files); }));
            EXPECT_EQ(files, std::vector<std::wstring>{L"/tmp/a b.txt"});
        }
        kill(pid, SIGTERM);
        int status = 0;
        waitpid(pid, &status, 0);
        unlink(inPath.c_str());
    }
}

} // namespace
