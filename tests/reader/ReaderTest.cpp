// The reader in-process on the offscreen toolkit: its command line, file
// types and settings, the failures and their messages, the picture's place,
// the refused hook, and documents converted and shown read-only.
#include "reader/Feldspire_Hollisk_ReaderDlg.h"
#include "reader/ReaderFixtures.h"
#include "platform/dui/Offscreen.h"
#include "toolkit/ToolkitTestWindow.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <thread>

using namespace DuiLib;
using namespace reader;
using namespace reader_test;

namespace {

std::wstring W(const std::string& s)
{
    return DuiFromUtf8(s);
}

// Both folder helpers fall back to build/bin relative to the working directory when MAIL_BIN_DIR
// is unset. The trailing slash has to stay, since callers append file names straight onto the
// result.
std::wstring SkinFolder()
{
    const char* bin = std::getenv("MAIL_BIN_DIR");
    return W(std::string(bin ? bin : "build/bin") + "/skin/Reader/");
}

std::wstring SettingsFolder()
{
    const char* bin = std::getenv("MAIL_BIN_DIR");
    return W(std::string(bin ? bin : "build/bin") + "/Quillstead/");
}

// The program name ends at its closing quote or, unquoted, at the first whitespace. Everything
// after that is one path, so the unquoted "/d/a b/report.DOCX" keeps its space. A lone quote or
// trailing blanks give an empty path.
TEST(ReaderCommandLine, TakesThePathWhole)
{
    // 5 + 300 + 8 = 313 characters, longer than the 260 of Windows' MAX_PATH, so a buffer of that
    // size would cut the path.
    std::wstring longPath = L"/tmp/" + std::wstring(300, L'a') + L"/b c.txt";
    struct Case
    {
        std::wstring line, path;
    } cases[] = {
        {L"\"/opt/r/Feldspire_Hollisk_Reader\" \"/d/a b/report.DOCX\"", L"/d/a b/report.DOCX"},
        {L"\"/opt/r/Feldspire_Hollisk_Reader\" /d/a b/report.DOCX", L"/d/a b/report.DOCX"},
        {L"Feldspire_Hollisk_Reader \t\r\n /d/x.txt", L"/d/x.txt"},
        {L"\"/opt/r/reader\" " + longPath, longPath},
        {L"\"/opt/r/reader\"", L""},
        {L"\"/opt/r/reader\" \"", L""},
        {L"\"/opt/r/reader\"   ", L""},
        {L"Feldspire_Hollisk_Reader", L""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseCommandLine(c.line), c.path) << c.line;
    // argv carries no quotes, so the joined line must still let the parser find where the program
    // name ends and keep the space inside the argument.
    char prog[] = "/opt/r/Feldspire_Hollisk_Reader", arg[] = "/d/a b/notes.txt";
    char* argv[] = {prog, arg};
    EXPECT_EQ(ParseCommandLine(JoinCommandLine(2, argv)), L"/d/a b/notes.txt");
}

TEST(ReaderFileTypes, DetectsByExtensionAndSettings)
{
    TempDir dir;
    // An entry counts when a bar closes it. The same suffix without the bar in bare.ini adds
    // nothing, which the two app.log cases below tell apart.
    WriteBytes(dir / "good.ini", "[TxtFile]\nSuffix=.log|\n");
    WriteBytes(dir / "bare.ini", "[TxtFile]\nSuffix=.log\n");
    Extensions builtin, good, bare, shipped;
    good.AddFromSettings(W(dir / "good.ini"));
    bare.AddFromSettings(W(dir / "bare.ini"));
    shipped.AddFromSettings(SettingsFolder() + L"Feldspire_Hollisk_ExtraSuffix.ini");
    // The cases pin the matching rules: letter case is ignored, the dot in the folder v1.2 is no
    // extension, a name that is just ".txt" counts as text, and neither "tx" nor "lo" matches as
    // the beginning of a longer suffix.
    struct Case
    {
        const wchar_t* path;
        // A reference, so the four sets above have to outlive the table.
        const Extensions& ext;
        FileType type;
    } cases[] = {
        {L"/d/a b/report.DOCX", builtin, kOffice},
        {L"/d/notes.TXT", builtin, kText},
        {L"/d/photo.Jpeg", builtin, kPicture},
        {L"/d/archive.zip", builtin, kUnsupported},
        {L"/d/README", builtin, kUnsupported},
        {L"/d/v1.2/README", builtin, kUnsupported},
        {L"/d/.txt", builtin, kText},
        {L"/d/x.tx", builtin, kUnsupported},
        {L"/d/app.log", builtin, kUnsupported},
        {L"/d/app.log", good, kText},
        {L"/d/app.log", bare, kUnsupported},
        {L"/d/app.lo", good, kUnsupported},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DetectFileType(c.path, c.ext), c.type) << c.path;
    // Every extension the two callers hand over, and PDF, with the shipped file.
    for (const wchar_t* e : {L"gif", L"jpeg", L"jpg", L"png", L"bmp", L"ico", L"txt", L"csv", L"xml", L"doc",
                             L"docx", L"xls", L"xlsx", L"ppt", L"pptx", L"pptm", L"vsd", L"log", L"vsdx", L"ini",
                             L"INI", L"htm", L"html", L"JPG", L"JPEG", L"BMP", L"PNG", L"ICO", L"tiff", L"pdf"})
        EXPECT_NE(DetectFileType(std::wstring(L"/d/f.") + e, shipped), kUnsupported) << e;
    EXPECT_EQ(FileNameOf(L"/d/a b/report.DOCX"), L"report.DOCX");
    // The check ignores letter case. A .pptm file is a supported type through the shipped
    // settings, yet it does not count as a presentation.
    EXPECT_TRUE(IsPresentation(L"/d/s.PPTX"));
    EXPECT_FALSE(IsPresentation(L"/d/s.pptm"));
}

TEST(ReaderText, ReadsUpToTheZeroByte)
{
    TempDir dir;
    // The length is given because a plain literal would end at its first zero byte. The 13 bytes
    // are 3 + 3 for the first two characters, 1 for the invalid 0xff, 3 for the next character,
    // the zero and "af". The bad byte must come back as U+FFFD, and nothing after the zero may
    // appear.
    WriteBytes(dir / "nul.txt", std::string("前半\xff段\0after", 13));
    WriteBytes(dir / "empty.txt", "");
    std::wstring text;
    EXPECT_EQ(ReadTextFile(W(dir / "nul.txt"), text), kTextOk);
    EXPECT_EQ(text, L"前半\xFFFD段");
    EXPECT_EQ(ReadTextFile(W(dir / "empty.txt"), text), kTextOk);
    EXPECT_EQ(text, L"");
    EXPECT_EQ(ReadTextFile(W(dir / "missing.txt"), text), kTextCannotOpen);
    // A sparse file of 4 GiB takes no room.
    int fd = open((dir / "big.txt").c_str(), O_CREAT | O_WRONLY, 0600);
    // 4ll << 30 is 4294967296, one more than a 32-bit unsigned size can hold. The ll suffix keeps
    // the shift itself from overflowing an int. A failed open is caught here too, since ftruncate
    // refuses a descriptor of -1.
    ASSERT_EQ(ftruncate(fd, 4ll << 30), 0);
    close(fd);
    EXPECT_EQ(ReadTextFile(W(dir / "big.txt"), text), kTextTooLarge);
}

// One reader window on the offscreen backend, 1600×900 client area.
class ReaderWindow : public testing::Test
{
protected:
    // Creates the window, starts it, gives it the fixed size and pumps until it settles. An ASSERT
    // in here leaves only this helper, so the calling test carries on after such a failure.
    void Open(const std::string& path, bool refuseHook = false)
    {
        // The recorded dialog calls are shared by all windows. Clearing them first means
        // Messages() reports this opening alone.
        Offscreen::DialogCalls().clear();
        dlg = new CFeldspire_Hollisk_ReaderDlg(L"\"reader\" " + W(path), SkinFolder(), SettingsFolder());
        // These fields are set before Create and Start so that they already hold when the file is
        // opened and a message may be shown.
        dlg->quitOnEnd = false;
        dlg->language = language;
        if (refuseHook)
            dlg->setHook = [](HWND) { return 5; };
        // Start comes after Create because it needs the window, and the resize comes after Start,
        // so the content is laid out again at the final size.
        ASSERT_NE(dlg->Create(nullptr, kMessageCaption, WS_OVERLAPPEDWINDOW, WS_EX_APPWINDOW), nullptr);
        dlg->Start();
        ::MoveWindow(dlg->GetHWND(), 0, 0, 1600, 900, TRUE);
        // The bound keeps a window that goes on producing work from hanging the test. The counter
        // is a member, so it runs on across several openings within one test.
        while (DuiPumpPending() && ++rounds < 50) {
        }
        RECT rc{};
        ::GetClientRect(dlg->GetHWND(), &rc);
        // The position checks in the tests count on these exact numbers, so a frame that took
        // space from the client area has to fail here first.
        ASSERT_EQ(rc.right - rc.left, 1600);
        ASSERT_EQ(rc.bottom - rc.top, 900);
    }
    // Loops that open several windows call this by hand and then set dlg to null, which turns the
    // framework's own call at the end into a harmless repeat. The window may already be gone,
    // hence the IsWindow check.
    void TearDown() override
    {
        if (dlg && ::IsWindow(dlg->GetHWND()))
            ::DestroyWindow(dlg->GetHWND());
        // Work still queued by the destruction is handled while the dialog object exists. Deleting
        // it first could leave that work with a dangling pointer.
        DuiPumpPending();
        delete dlg;
    }
    // Returns the texts of the message boxes in the order recorded, skipping other kinds of
    // dialog, and checks the title of each on the way.
    std::vector<std::wstring> Messages() const
    {
        std::vector<std::wstring> out;
        for (const auto& c : Offscreen::DialogCalls())
            if (c.kind == L"message") {
                EXPECT_EQ(c.title, kMessageCaption);
                out.push_back(c.text);
            }
        return out;
    }
    std::wstring Caption() const
    {
        wchar_t buf[512] = {};
        ::GetWindowText(dlg->GetHWND(), buf, 512);
        return buf;
    }
    CFeldspire_Hollisk_ReaderDlg* dlg = nullptr;
    // Set by a test before Open, which hands it to the dialog: 0 gives Chinese texts, 1 English.
    int language = 0;
    int rounds = 0;
    TempDir dir;
};

TEST_F(ReaderWindow, PicturesAreScaledDownOnlyAndCentred)
{
    MakePng(dir / "big.png", 4000, 3000);
    Open(dir / "big.png");
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ(Caption(), L"big.png");
    ASSERT_EQ(dlg->GetFileType(), kPicture);
    // The scale is the smaller of 1600/4000 = 0.4 and 900/3000 = 0.3. That makes 1200×900, with
    // (1600 - 1200) / 2 = 200 left free on either side.
    RECT r = dlg->Picture()->GetPos();
    EXPECT_EQ(r.left, 200);
    EXPECT_EQ(r.top, 0);
    EXPECT_EQ(r.right - r.left, 1200);
    EXPECT_EQ(r.bottom - r.top, 900);
    // A resize fits it again.
    ::MoveWindow(dlg->GetHWND(), 0, 0, 800, 900, TRUE);
    DuiPumpPending();
    // Now the width decides: 800/4000 = 0.2 gives 800×600, and (900 - 600) / 2 = 150 above and
    // below.
    r = dlg->Picture()->GetPos();
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.right - r.left, 800);
    EXPECT_EQ(r.bottom - r.top, 600);
    EXPECT_EQ(r.top, 150);

    // A picture smaller than the window keeps its size and is just centred: (1600 - 100) / 2 = 750
    // and (900 - 50) / 2 = 425.
    RECT small = FitPicture({1600, 900}, {100, 50});
    EXPECT_EQ(small.left, 750);
    EXPECT_EQ(small.top, 425);
    EXPECT_EQ(small.right - small.left, 100);
    EXPECT_EQ(small.bottom - small.top, 50);
}

TEST_F(ReaderWindow, TextFillsTheWindowAndKeysNeverReachIt)
{
    // 9 bytes of Chinese, a newline and 11 letters and blanks make 21. The zero and "hi" bring it
    // to 24, so there is text behind the zero that must stay hidden.
    WriteBytes(dir / "notes.TXT", std::string("第一行\nsecond line\0hidden", 24));
    Open(dir / "notes.TXT");
    EXPECT_TRUE(Messages().empty());
    ASSERT_EQ(dlg->GetFileType(), kText);
    EXPECT_EQ(std::wstring(dlg->TextBox()->GetText()), L"第一行\nsecond line");
    RECT r = dlg->TextBox()->GetPos();
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.right, 1600);
    EXPECT_EQ(r.bottom, 900);
    EXPECT_TRUE(dlg->TextBox()->IsReadOnly());
    // The click goes into the text first, so that the keys which follow are aimed at the text box
    // and their absence there means something.
    Offscreen::Click(dlg->GetHWND(), 100, 20);
    Offscreen::Key(dlg->GetHWND(), 'A', true);
    Offscreen::Key(dlg->GetHWND(), 'C', true);
    // A select-all that got through would leave a range over the whole text, so equal ends show
    // that it was held back.
    long start = 0, end = 0;
    dlg->TextBox()->GetSel(start, end);
    EXPECT_EQ(start, end) << "Ctrl+A reached the text box";
    // A known text is put on the clipboard so the check can tell three outcomes apart: left alone,
    // the document's text copied, or replaced by the warning. Only the last one passes.
    DuiSetClipboardText(L"mine");
    Offscreen::Key(dlg->GetHWND(), 'C', true);
    Offscreen::RightClick(dlg->GetHWND(), 100, 20);
    DuiPumpPending();
    std::wstring clip;
    DuiGetClipboardText(clip);
    EXPECT_EQ(clip, dlg->WarningText());
    // Counted since Open cleared the list, so neither the keys nor the right click brought up a
    // recorded dialog.
    EXPECT_EQ(Offscreen::DialogCalls().size(), 0u);
}

// A text longer than the window opens at its first line, not scrolled to its end.
TEST_F(ReaderWindow, ALongTextOpensAtItsStart)
{
    std::string text;
    for (int i = 0; i < 3000; ++i)
        text += "line " + std::to_string(i) + "\n";
    WriteBytes(dir / "long.txt", text);
    Open(dir / "long.txt");
    ASSERT_EQ(dlg->GetFileType(), kText);
    DuiPumpPending();
    // Guards the next check: with nothing to scroll, a position of 0 would prove nothing.
    ASSERT_GT(dlg->TextBox()->GetScrollRange().cy, 0) << "the text fits the window";
    EXPECT_EQ(dlg->TextBox()->GetScrollPos().cy, 0);
    // Starting at -1 makes a GetSel that writes nothing fail. The caret belongs at 0, because a
    // caret left at the end could pull the view down to it.
    long start = -1, end = -1;
    dlg->TextBox()->GetSel(start, end);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(end, 0);
}

TEST_F(ReaderWindow, FailuresShowTheirMessage)
{
    struct Case
    {
        std::string name;
        std::string bytes;
        std::wstring message;
    } cases[] = {
        {"archive.zip", "PK", L"Hollisk阅读器不支持此文件格式！文件："},
        {"broken.png", "not a picture", L"无法加载图片！"},
        {"empty.txt", "", L""},
        {"gone.txt", "", L"无法打开文件："},
    };
    for (const auto& c : cases) {
        std::string path = dir / c.name;
        // gone.txt is left unwritten on purpose, to reach the message for a file that cannot be
        // opened. An empty file, by contrast, is shown without any message.
        if (c.name != "gone.txt")
            WriteBytes(path, c.bytes);
        Open(path);
        auto messages = Messages();
        if (c.message.empty()) {
            EXPECT_TRUE(messages.empty()) << c.name;
        } else {
            ASSERT_EQ(messages.size(), 1u) << c.name;
            EXPECT_EQ(messages[0].substr(0, c.message.size()), c.message) << c.name;
            // An expected text ending in the full-width colon is followed by the path, so the
            // whole message is compared. The others are compared by their beginning.
            if (c.message.back() == L'：') {
                EXPECT_EQ(messages[0], c.message + W(path));
            }
        }
        EXPECT_TRUE(::IsWindow(dlg->GetHWND())) << "the window stays";
        TearDown();
        dlg = nullptr;
    }
    // Linux lets a directory be opened for reading and refuses the read itself, so a folder with a
    // text extension reaches the read failure and not the open failure.
    std::error_code ec;
    fs::create_directory(dir / "folder.txt", ec);
    Open(dir / "folder.txt");
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0], L"无法读取文件数据！");
}

// Every text in the suite's language, and only what is so: the guard keeps
// copies off the clipboard (it cannot stop screenshots here), a damaged
// document is not a missing program, OpenDocument files are documents.
TEST_F(ReaderWindow, TextsAreTheSuitesLanguageAndSayWhatIsSo)
{
    TempDir folder;
    WriteBytes(folder / "zh.xml", "<Root><iLanguage>0</iLanguage></Root>");
    WriteBytes(folder / "en.xml", "<Root><iLanguage>1</iLanguage></Root>");
    WriteBytes(folder / "odd.xml", "<Root><iLanguage>7</iLanguage></Root>");
    EXPECT_EQ(ReadSuiteLanguage(folder / "zh.xml"), 0);
    EXPECT_EQ(ReadSuiteLanguage(folder / "en.xml"), 1);
    // An unknown value such as 7 and a missing file both fall back to 1, English.
    EXPECT_EQ(ReadSuiteLanguage(folder / "odd.xml"), 1);
    EXPECT_EQ(ReadSuiteLanguage(folder / "missing.xml"), 1);
    EXPECT_EQ(DetectFileType(L"/d/minutes.ODT", Extensions{}), kOffice);
    EXPECT_TRUE(IsPresentation(L"/d/slides.odp"));

    WriteBytes(dir / "archive.zip", "PK");
    WriteBytes(dir / "broken.pdf", "%PDF-1.4 cut off");
    WriteBytes(dir / "broken.png", "not a picture");
    WriteBytes(dir / "minutes.odt", "PK not really");
    const struct
    {
        int language;
        std::string file;
        std::wstring message; // its start
        // Empty where the case does not check the beginning of the warning.
        std::wstring warning;
    } cases[] = {
        {1, "archive.zip", L"The Hollisk reader does not support this file format! File: ",
         L"A read-only attachment of Hollisk secure mail is open and cannot be copied."},
        {1, "broken.pdf", L"The file is damaged and cannot be shown!", L""},
        {1, "broken.png", L"Cannot load the picture!", L""},
        {1, "minutes.odt", L"No office program is installed to show this document!", L""},
        {0, "broken.pdf", L"文件已损坏，无法显示！", L"Hollisk安全邮件的只读附件已打开，不能复制。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file + (c.language ? " in English" : " in Chinese"));
        language = c.language;
        // No program exists at this path, so the .odt gets the message about a missing office
        // program. The PDF is still reported as damaged, which shows that the two causes are kept
        // apart.
        COffice_file_show::SetConverter(W(dir / "none"));
        Open(dir / c.file);
        // The converter is set on the class and not on one window. It is cleared before the
        // assertions, because a failed one would leave the test and carry the setting into later
        // ones.
        COffice_file_show::SetConverter(L"");
        const auto messages = Messages();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].substr(0, c.message.size()), c.message);
        const std::wstring warning = dlg->WarningText();
        if (!c.warning.empty())
            EXPECT_EQ(warning.substr(0, c.warning.size()), c.warning);
        for (const wchar_t* untrue : {L"screenshot", L"截屏"})
            EXPECT_EQ(warning.find(untrue), std::wstring::npos);
        // CJK punctuation, Chinese characters and full-width forms such as the colon U+FF1A all
        // lie at U+3000 or above, so a count of zero means no Chinese slipped into an English
        // text.
        if (c.language == 1)
            for (const std::wstring& text : {messages[0], warning})
                EXPECT_EQ(std::count_if(text.begin(), text.end(), [](wchar_t ch) { return ch >= 0x3000; }), 0)
                    << DuiToUtf8(text);
        TearDown();
        dlg = nullptr;
    }
}

// Open is not used here because it goes on to resize and measure a window that Start has already
// ended.
TEST_F(ReaderWindow, NoPathEndsTheWindow)
{
    Offscreen::DialogCalls().clear();
    // The lone quote parses to an empty path, as the command line cases show.
    dlg = new CFeldspire_Hollisk_ReaderDlg(L"\"reader\" \"", SkinFolder(), SettingsFolder());
    dlg->quitOnEnd = false;
    dlg->language = 0;
    ASSERT_NE(dlg->Create(nullptr, kMessageCaption, WS_OVERLAPPEDWINDOW, 0), nullptr);
    // Kept before Start, since the dialog may no longer give its handle once the window is
    // destroyed.
    HWND h = dlg->GetHWND();
    dlg->Start();
    DuiPumpPending();
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0], L"无指定文件！");
    EXPECT_FALSE(::IsWindow(h));
}

TEST_F(ReaderWindow, RefusedHookOpensNothing)
{
    // These bytes are no complete PDF, so trying to show them would add a message of its own.
    // Exactly one message, the hook's, shows that the refusal comes before the file is touched.
    WriteBytes(dir / "report.pdf", "%PDF-1.4");
    Open(dir / "report.pdf", true);
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0], L"设置文件控制权限失败！");
    EXPECT_FALSE(dlg->IsHookEngaged());
    EXPECT_EQ(dlg->Framer()->GetPageCount(), 0);
}

TEST_F(ReaderWindow, ConverterMissingOrHangingIsTheControlsError)
{
    WriteBytes(dir / "hang", "#!/bin/sh\nsleep 100\n");
    chmod((dir / "hang").c_str(), 0700);
    WriteBytes(dir / "report.docx", "PK not really");
    const std::pair<std::string, std::wstring> converters[] = {{dir / "none", L"请安装office程序"},
                                                               {dir / "hang", L"文件已损坏，无法显示！"}};
    for (const auto& [converter, message] : converters) {
        COffice_file_show::SetConverter(W(converter));
        COffice_file_show::SetConvertTimeout(1000);
        Open(dir / "report.docx");
        // Both settings belong to the class, so they are reset before the first assertion can end
        // the test.
        COffice_file_show::SetConverter(L"");
        COffice_file_show::SetConvertTimeout(60000);
        ASSERT_EQ(Messages().size(), 1u) << converter;
        EXPECT_EQ(Messages()[0], message);
        // A failed conversion leaves the copy guard on and the document control visible.
        EXPECT_TRUE(dlg->IsHookEngaged());
        EXPECT_TRUE(dlg->Framer()->IsVisible());
        TearDown();
        dlg = nullptr;
    }
    // The slash binds tighter than the plus, so this is two full paths, each with its newline. The
    // exact match makes any other entry in the folder a failure.
    EXPECT_EQ(Listing(dir.path), dir / "hang\n" + dir / "report.docx\n") << "no work folder stays";
}

// Real conversions: the text is the fixture's, the source stays as it was,
// nothing is left beside it or written under HOME.
TEST_F(ReaderWindow, DocumentsAreConvertedAndShownReadOnly)
{
    struct Case
    {
        // The target names add a blank in the folder and an upper-case extension to the path the
        // converter has to cope with.
        std::string fixture, name;
        int pages;
    } cases[] = {{"text.fodt", "a b/report.DOCX", 1}, {"slides.fodp", "a b/slides.pptx", 2}};
    for (const auto& c : cases) {
        fs::create_directories(dir / "a b");
        std::string path = MakeDocument(c.fixture, dir / "a b", fs::path(c.name).filename().string());
        ASSERT_FALSE(path.empty()) << c.fixture;
        std::string before = ReadBytes(path);
        struct stat st0{};
        stat(path.c_str(), &st0);
        // Taken after the fixture is made, so whatever that step leaves behind is not counted
        // against the reader.
        std::string listing = Listing(dir.path);
        TempDir home;
        // Copied into a string because setenv may invalidate the pointer that getenv returned.
        std::string oldHome = std::getenv("HOME") ? std::getenv("HOME") : "";
        // A converter started during Open inherits this empty HOME, so a profile or cache written
        // there shows up in the listing below. The old value returns before any assertion can end
        // the test.
        setenv("HOME", home.path.c_str(), 1);
        Open(path);
        setenv("HOME", oldHome.c_str(), 1);
        EXPECT_TRUE(Messages().empty());
        ASSERT_EQ(dlg->GetFileType(), kOffice);
        EXPECT_EQ(dlg->Framer()->GetPresentation(), IsPresentation(W(path)));
        ASSERT_EQ(dlg->Framer()->GetPageCount(), c.pages) << c.fixture;
        EXPECT_NE(dlg->Framer()->GetPageText(0).find(L"Reader fixture text 4711"), std::wstring::npos);
        RECT r = dlg->Framer()->GetPos();
        EXPECT_EQ(r.right - r.left, 1600);
        EXPECT_EQ(r.bottom - r.top, 900);
        struct stat st1{};
        stat(path.c_str(), &st1);
        EXPECT_EQ(ReadBytes(path), before);
        // The time is compared down to the nanosecond, so even a rewrite with identical bytes
        // would be noticed.
        EXPECT_EQ(st1.st_mtim.tv_sec, st0.st_mtim.tv_sec);
        EXPECT_EQ(st1.st_mtim.tv_nsec, st0.st_mtim.tv_nsec);
        EXPECT_EQ(Listing(dir.path), listing) << "nothing beside the source";
        EXPECT_EQ(Listing(home.path), "") << "nothing under HOME";
        TearDown();
        dlg = nullptr;
    }
}

// A loopback listener that counts the connections made to it.
struct Listener
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    int port = 0;
    std::atomic<int> connections{0};
    std::atomic<bool> stop{false};
    std::thread thread;
    Listener()
    {
        sockaddr_in a{};
        // The port stays zero from the initialisation, which lets the system pick a free one.
        // getsockname then reads it back, so tests running side by side do not collide.
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t n = sizeof a;
        // On failure the port remains 0 and no thread starts. The test asserts a port above 0
        // before it relies on the count.
        if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 16) != 0 ||
            getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n) != 0)
            return;
        port = ntohs(a.sin_port);
        thread = std::thread([this] {
            while (!stop) {
                pollfd p{fd, POLLIN, 0};
                // The wait ends after at most 100 ms, so the loop looks at stop regularly and the
                // destructor is not held up by a blocking accept.
                if (poll(&p, 1, 100) <= 0)
                    continue;
                int c = accept(fd, nullptr, nullptr);
                if (c < 0)
                    continue;
                // Counted before the answer goes out, so a client that has its reply is already in
                // the count.
                ++connections;
                const char answer[] = "HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n";
                // A failed write is ignored, since the connection alone matters. The size less one
                // leaves off the literal's closing zero.
                if (write(c, answer, sizeof answer - 1) < 0) {
                }
                close(c);
            }
        });
    }
    ~Listener()
    {
        // The order matters: the thread is told to stop and joined before the socket closes, so it
        // cannot poll a closed or reused descriptor. After a failed setup there is no thread to
        // join.
        stop = true;
        if (thread.joinable())
            thread.join();
        close(fd);
    }
};

// A picture linked from outside is never fetched: the same document made
// and converted again with LibreOffice's own profile does fetch it.
TEST_F(ReaderWindow, LinkedPicturesAreNeverFetched)
{
    Listener listener;
    ASSERT_GT(listener.port, 0);
    std::string flat = dir / "linked.fodt";
    WriteBytes(flat, R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0" xmlns:xlink="http://www.w3.org/1999/xlink" xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0" office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.text">
 <office:body><office:text><text:p>Reader fixture text 4711<draw:frame draw:name="p" text:anchor-type="as-char" svg:width="2cm" svg:height="2cm"><draw:image xlink:href="http://127.0.0.1:)" +
                         std::to_string(listener.port) + R"(/linked.png" xlink:type="simple" xlink:show="embed" xlink:actuate="onLoad"/></draw:frame></text:p></office:text></office:body>
</office:document>
)");
    std::string path = MakeDocument(flat, dir.path, "linked.docx");
    ASSERT_FALSE(path.empty());
    // Making the .docx may itself fetch the picture, so the count is compared with this value and
    // not with zero.
    int made = listener.connections;
    // The control run: an ordinary conversion of the same file must raise the count. Without it, a
    // link lost in the .docx would let the final check pass for the wrong reason.
    ASSERT_FALSE(MakeDocument(path, dir.path, "linked.pdf").empty());
    ASSERT_GT(listener.connections, made) << "the link in the .docx is live";
    made = listener.connections;
    Open(path);
    EXPECT_TRUE(Messages().empty());
    ASSERT_EQ(dlg->GetFileType(), kOffice);
    // The text proves the reader really converted the document, so an unchanged count does not
    // come from a conversion that never happened.
    EXPECT_NE(dlg->Framer()->GetPageText(0).find(L"Reader fixture text 4711"), std::wstring::npos);
    EXPECT_EQ(listener.connections, made);
}

// A document macro bound to the load event that would write a file: the
// reader's converter profile runs no macro, so the file never appears.
TEST_F(ReaderWindow, DocumentMacrosNeverRun)
{
    const std::string ran = dir / "macro-ran";
    // Flat document content under an office extension: the converter goes by
    // content, the reader by the extension.
    std::string path = dir / "macro.doc";
    // The event listener ties Main to the document's load, and Main writes to the path in ran. The
    // file's existence afterwards is therefore the sign that the macro ran.
    WriteBytes(path, R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" xmlns:script="urn:oasis:names:tc:opendocument:xmlns:script:1.0" xmlns:ooo="http://openoffice.org/2004/office" xmlns:xlink="http://www.w3.org/1999/xlink" office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.text">
 <office:scripts>
  <office:script script:language="ooo:Basic"><ooo:libraries><ooo:library-embedded ooo:name="Standard"><ooo:module ooo:name="Module1"><ooo:source-code>Sub Main
  Dim n As Integer
  n = FreeFile
  Open ")" + ran + R"(" For Output As #n
  Print #n, "ran"
  Close #n
End Sub
</ooo:source-code></ooo:module></ooo:library-embedded></ooo:libraries></office:script>
  <office:event-listeners><script:event-listener script:language="ooo:script" script:event-name="dom:load" xlink:href="vnd.sun.star.script:Standard.Module1.Main?language=Basic&amp;location=document" xlink:type="simple"/></office:event-listeners>
 </office:scripts>
 <office:body><office:text><text:p>Reader fixture text 4711</text:p></office:text></office:body>
</office:document>
)");
    Open(path);
    EXPECT_TRUE(Messages().empty());
    ASSERT_EQ(dlg->GetFileType(), kOffice);
    // Shows that the document was loaded and converted, so a missing file is not just the result
    // of a failed load.
    EXPECT_NE(dlg->Framer()->GetPageText(0).find(L"Reader fixture text 4711"), std::wstring::npos);
    EXPECT_FALSE(fs::exists(ran));
}

TEST(ReaderWorkFolders, WhatAnEndedReaderLeftIsRemoved)
{
    TempDir dir;
    // The number in the folder name is a process id. 999999999 lies above the 4194304 that Linux
    // allows at most, so no running process can own it. The inner folder makes the removal work on
    // a tree that is not empty.
    fs::create_directories(dir / ".docframe-999999999-abc/out");
    // This process is running, so a folder bearing its id counts as in use and must survive the
    // clean-up.
    fs::create_directories(dir / (".docframe-" + std::to_string(getpid()) + "-live"));
    COffice_file_show::RemoveStaleWorkFolders(W(dir.path));
    EXPECT_FALSE(fs::exists(dir / ".docframe-999999999-abc"));
    EXPECT_TRUE(fs::exists(dir / (".docframe-" + std::to_string(getpid()) + "-live")));
}

} // namespace
