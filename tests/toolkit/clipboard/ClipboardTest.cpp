// The clipboard under X against another X client (xclip), both directions.
#include "platform/dui/Clipboard.h"
#include "toolkit/XClient.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace DuiLib;
using namespace toolkit_test;

namespace {

// Checks that four formats (plain text, HTML, PNG and a file list) survive the trip between the
// toolkit's clipboard calls and a separate process. The fixture shows a window and registers it as
// a clipboard viewer, so each test starts with a live window. Outbound, one ClipboardContent
// carries all four and is read back once per target. Inbound, a fresh xclip process owns the
// selection for each case, and the test pumps the loop until the viewer is told and the matching
// getter succeeds.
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
    // Counts the announcement and still hands the message to the base class, so its own handling
    // goes on as before.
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
        // The window leaves the viewer chain while its handle is still valid, so this comes before
        // Close.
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
        // A std::string keeps its length, so the comparison covers the zero bytes inside the PNG.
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
        // Reset before xclip starts, so that a count left from the previous case cannot satisfy
        // the wait.
        wnd.changes = 0;
        // xclip serves the selection until it is ended below.
        std::string inPath = TempPath(k.target[0] == 'i' ? "png" : "data");
        // The temporary stream closes at the end of this statement, so the data is on file before
        // xclip opens it.
        std::ofstream(inPath, std::ios::binary) << k.data;
        pid_t pid = StartXClient(
            "xclip", {"-quiet", "-l", "1", "-selection", "clipboard", "-t", k.target, "-i", inPath});
        ASSERT_GT(pid, 0);
        // The change is announced to the viewer window.
        EXPECT_TRUE(PumpUntil([&] { return wnd.changes > 0; }));
        if (std::string(k.target) == "UTF8_STRING") {
            std::wstring text;
            // Waits for the expected value and not just for success, as a read may succeed with
            // other text.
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
            // Of the four lines only one gives a path: the comment, the http address and the file
            // on another host are dropped, and %20 becomes a space.
            EXPECT_EQ(files, std::vector<std::wstring>{L"/tmp/a b.txt"});
        }
        kill(pid, SIGTERM);
        int status = 0;
        // Reaps the process before its input file is removed and the next case starts a new owner.
        waitpid(pid, &status, 0);
        unlink(inPath.c_str());
    }
}

} // namespace
