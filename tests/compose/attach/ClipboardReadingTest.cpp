// Clipboard readings: what each kind of copied content becomes, how it is
// published under the paste lock and announced, and the converted page's
// filter and sanitising.
#include "client/ui/compose/SelfClipboard.h"
#include "client/ui/frame/ClipboardData.h"
#include "common/StringConversion.h"
#include "platform/word/WordAutomation.h"

#include "toolkit/ToolkitTestWindow.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;
using namespace DuiLib;

namespace {

// Reads in binary mode so that the bytes compare exactly. A file that can't be opened gives an
// empty string.
std::string ReadAll(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Each test passes content through a whole reading, then looks at the shared item list and at the
// messages the window logged. The serial number is not reset between tests, so it is compared with
// a value taken beforehand.
class ClipboardReading : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = fs::temp_directory_path() / ("clip-read-" + std::to_string(getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder);
        ASSERT_NE(wnd.Create(nullptr, L"frame", WS_POPUP, 0, 0, 0, 100, 100), nullptr);
        // The item list is global and guarded by this lock. Clearing it keeps items of an earlier
        // test out of the first comparison.
        std::lock_guard<std::recursive_mutex> lock(g_csClipboardData);
        g_sSelfData.clear();
    }
    void TearDown() override
    {
        // The switch is static and would otherwise reach the next test. Resetting it here also
        // covers a test that an assertion ended early.
        CWordAutomation::SetAbsentForTesting(false);
        wnd.Close();
        DuiPumpPending();
        fs::remove_all(folder);
    }
    // One reading of content; the items published afterwards.
    std::vector<SelfDataItem> Read(const ClipboardContent& content)
    {
        IDataObject* snapshot = MakeClipboardSnapshot(content);
        // The items are fetched straight after this call, so the reading must have published them
        // by the time it returns.
        RunClipboardReading(snapshot, wnd.GetHWND(), Utf8ToWide(folder.string()));
        snapshot->Release();
        std::lock_guard<std::recursive_mutex> lock(g_csClipboardData);
        // The copy is made while the lock is still held, so the caller can look at it freely
        // afterwards.
        return g_sSelfData;
    }
    // Pending messages are run first so that posted announcements reach the log. Taking the log
    // empties it, so each call counts only what came since the last one.
    size_t Announcements()
    {
        DuiPumpPending();
        size_t n = 0;
        for (const std::wstring& line : wnd.TakeLog())
            n += line == L"msg:1301";
        return n;
    }

    fs::path folder;
    toolkit_test::CTestWnd wnd;
};

TEST_F(ClipboardReading, FilesPicturesAndTextBecomeItems)
{
    ClipboardContent files;
    files.files = {L"/tmp/a.jpg", L"/tmp/b.JPG", L"/tmp/nodot"};
    const int before = g_nClipboardSerial;
    std::vector<SelfDataItem> items = Read(files);
    ASSERT_EQ(items.size(), 3u);
    // The extension is matched by case: .jpg counts as a picture, .JPG does not, and neither does
    // a name without a dot.
    const struct
    {
        const wchar_t* path;
        int kind;
        bool picture;
    } expected[] = {{L"/tmp/a.jpg", 2, true}, {L"/tmp/b.JPG", 0, false}, {L"/tmp/nodot", 0, false}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(items[i].nFormat, 15);
        EXPECT_EQ(items[i].strText, expected[i].path);
        EXPECT_EQ(items[i].nKind, expected[i].kind);
        EXPECT_EQ(items[i].bIsPicture, expected[i].picture);
        // Only the first item of a reading carries the new serial number; the others hold 0.
        EXPECT_EQ(items[i].nSerial, i == 0 ? before + 1 : 0);
    }
    EXPECT_EQ(Announcements(), 1u);

    ClipboardContent picture;
    // The eight bytes are the PNG signature, and what follows is no real image data. The file must
    // hold exactly these bytes, so the reading can't have decoded and written the picture anew.
    picture.png = std::string("\x89PNG\r\n\x1a\n", 8) + "pixels";
    items = Read(picture);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].nFormat, 2);
    EXPECT_EQ(items[0].nKind, 2);
    const fs::path png = WideToUtf8(items[0].strText);
    EXPECT_EQ(png.parent_path(), folder);
    EXPECT_EQ(png.extension(), ".png");
    EXPECT_EQ(ReadAll(png), picture.png);

    ClipboardContent text;
    text.text = L"copied \u6587\u5b57";
    items = Read(text);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].nKind, 1);
    EXPECT_EQ(items[0].strText, text.text);
    const int first = items[0].nSerial;
    items = Read(text);
    EXPECT_EQ(items[0].nSerial, first + 1) << "the same text twice publishes twice";
    // Three readings have been made since the last count: the picture and the text twice.
    EXPECT_EQ(Announcements(), 3u);

    // Nothing readable leaves the published items as they were; readings never
    // share files, even in the same millisecond.
    items = Read(ClipboardContent());
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].strText, text.text);
    EXPECT_EQ(Announcements(), 0u);
    const std::wstring firstPicture = Read(picture)[0].strText;
    const std::wstring secondPicture = Read(picture)[0].strText;
    EXPECT_NE(firstPicture, secondPicture);
    EXPECT_TRUE(fs::exists(WideToUtf8(firstPicture)));
}

TEST_F(ClipboardReading, RichContentGivesTextThenTheCleanedPage)
{
    // The space in the name checks that such a path survives the conversion.
    fs::path picture = folder / "source pic.png";
    std::ofstream(picture) << "png bytes";
    ClipboardContent rich;
    rich.text = L"x z";
    rich.html = L"<html><head><link rel=stylesheet href=x.css></head><body><!-- a comment -->"
                L"<p class=MsoNormal>x<a href=\"javascript:alert(1)\">z</a></p>"
                L"<p class=MsoNormal><span lang=EN-US><o:p>&nbsp;</o:p></span></p>"
                L"<![if !vml]><img src=\"file://" +
                Utf8ToWide(picture.string()) +
                L"\"><![endif]>"
                L"<div onclick=\"steal()\">click</div><script>alert(2)</script><iframe "
                L"src=\"https://x.example/\"></iframe>"
                L"</body></html>";
    std::vector<SelfDataItem> items = Read(rich);
    // The page takes the place of the plain text, so one item remains and its format is 14, not 1.
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].nFormat, 14);
    const std::string html = WideToUtf8(items[0].strText);
    // The page runs the letters together while the plain text has a space between them, so this
    // match can only come from the page. It also shows that the link's text outlives its tags.
    EXPECT_NE(html.find("xz"), std::string::npos) << html;
    for (const char* gone : {"<!--", "<a ", "</a>", "<![if", "<![endif]>", "MsoNormal><span", "<body",
                             "<link", "onclick", "<script", "alert", "<iframe", "javascript:"})
        EXPECT_EQ(html.find(gone), std::string::npos) << gone << " in " << html;
    EXPECT_NE(html.find("<img id=\"_xhe_temp\" width=\"0\" height=\"0\" />"), std::string::npos);
    // The picture was copied by the converter and its source points into the files folder.
    const size_t src = html.find("src=\"");
    ASSERT_NE(src, std::string::npos) << html;
    // Skips the five characters of src=" and reads up to the closing quote. The hidden image at
    // the end has no src, so the first match is the copied picture.
    std::string source = html.substr(src + 5, html.find('"', src + 5) - src - 5);
    ASSERT_EQ(source.rfind("file://", 0), 0u) << source;
    source = source.substr(7);
    // The picture lies one level down, in a subfolder of the files folder.
    EXPECT_EQ(fs::path(source).parent_path().parent_path(), folder) << source;
    EXPECT_EQ(ReadAll(source), "png bytes");
    EXPECT_EQ(Announcements(), 1u);

    // Without the converter the plain text stays published and is announced.
    CWordAutomation::SetAbsentForTesting(true);
    items = Read(rich);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].nFormat, 1);
    EXPECT_EQ(items[0].nKind, 1);
    EXPECT_EQ(items[0].strText, L"x z");
    EXPECT_EQ(Announcements(), 1u);
}

TEST(WordHtmlFilter, KeepsTheResultOfTheStepByStepRemovals)
{
    const struct
    {
        const char* what;
        std::string page;
        std::string body;
    } cases[] = {
        {"paragraph and link",
         "<html><body lang=EN><p class=MsoNormal>x<a href=\"#\">z</a></p></body></html>",
         "<p class=\"MsoNormal\">xz</p>"},
        {"unterminated comment", "<body>keep<!-- gone</body>", "keep"},
        {"closing tags without openings stay counted", "<body><b>a</b>b<a x>c</a>d</a></body>",
         "<b>a</b>bcd"},
        {"paired markers go, a stray one with the sanitiser",
         "<body>1<![endif]>2<![if !vml]>3<![endif]>4</body>", "1234"},
        {"own pictures become file URLs", "<body><img src=\"95742.files/image001.png\"></body>",
         "<img src=\"file:///tmp/95742.files/image001.png\">"},
        {"no body", "<html>nothing</html>", ""},
    };
    for (const auto& c : cases) {
        std::string out;
        const bool ok = CleanWordHtml(c.page, "95742", "/tmp/95742.files/", out);
        EXPECT_EQ(ok, !c.body.empty()) << c.what;
        if (ok) {
            // Each accepted page ends with the hidden image, so the table lists only what comes
            // before it.
            EXPECT_EQ(out, c.body + "<img id=\"_xhe_temp\" width=\"0\" height=\"0\" />") << c.what;
        }
    }
}

} // namespace
