// The animated picture over GIF fixtures written at test time, the bounded
// history and the clipboard text.
#include "CloudViewTestWindow.h"

#include "cloud/view/controls/BoundedHistory.h"

#include "platform/dui/Clipboard.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace DuiLib;
using namespace cloudview_test;
namespace fs = std::filesystem;

namespace {

// A 1x1 GIF whose frames alternate two colours, with these delays (1/100 s).
std::string Gif(const std::vector<int>& delays)
{
    std::string g = "GIF89a";
    // The lengths are given because the pieces contain zero bytes, and a plain literal would end
    // at the first of them.
    g += std::string("\x01\x00\x01\x00\x80\x00\x00", 7);
    g += std::string("\xD0\x30\x30\x30\x60\xD0", 6);
    g += std::string("\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00", 19);
    for (size_t i = 0; i < delays.size(); ++i) {
        g += std::string("\x21\xF9\x04\x00", 4);
        // The delay goes in as two bytes, low one first: 20 becomes 0x14 0x00, and 300 would
        // become 0x2C 0x01.
        g += static_cast<char>(delays[i] & 0xFF);
        g += static_cast<char>(delays[i] >> 8);
        g += std::string("\x00\x00", 2);
        g += std::string("\x2C\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02", 12);
        g += i % 2 ? std::string("\x4C\x01\x00", 3) : std::string("\x44\x01\x00", 3);
    }
    return g + "\x3B";
}

const wchar_t kLayout[] = LR"(<?xml version="1.0" encoding="utf-8"?>
<Window size="200,100">
  <HorizontalLayout bkcolor="#FFFFFFFF">
    <GifAnimEx name="gif" width="32" height="32"/>
    <GifAnimEx name="still" width="32" height="32" autoplay="false"/>
  </HorizontalLayout>
</Window>
)";

// The fixtures are written to disk before the window exists. The control loads its file while
// painting, so a test sets a name, calls Paint() and only then looks at the frames; from there
// Tick() moves the animation.
class GifAnim : public ::testing::Test
{
protected:
    void SetUp() override
    {
        UseProgramSkin();
        dir_ = TempDir("gif");
        Write("d20.gif", Gif({20, 20, 20}));
        Write("d0.gif", Gif({0, 0}));
        Write("one.gif", Gif({30}));
        const std::string full = Gif({20, 20, 20, 20});
        // Half the bytes of a four-frame file, so the data breaks off before its end.
        Write("cut.gif", full.substr(0, full.size() / 2));
        ASSERT_NE(wnd_.Create(nullptr, L"gif", WS_POPUP, 0, 0, 0, 200, 100), nullptr);
        wnd_.ShowWindow(true);
        gif_ = wnd_.Get<CGifAnimUIEx>(L"gif");
        DuiPumpPending();
    }
    void TearDown() override
    {
        wnd_.Close();
        DuiPumpPending();
        fs::remove_all(dir_);
    }
    // The stream is a temporary and closes at the end of the statement, so the whole file is on
    // disk when Write returns. Binary mode keeps the bytes as they are.
    void Write(const char* name, const std::string& bytes) { std::ofstream(dir_ / name, std::ios::binary) << bytes; }
    std::wstring Path(const char* name) { return DuiFromUtf8((dir_ / name).string()); }
    // Forces a real drawing pass by taking a screenshot. The picture written is not compared with
    // anything and is overwritten each time.
    void Paint()
    {
        wnd_.PM().Invalidate();
        Offscreen::Screenshot(wnd_.GetHWND(), (fs::temp_directory_path() / "cloudview_gif.png").string());
    }
    // Moves the test clock instead of sleeping; the timers that have become due then run in the
    // pump.
    void Tick(DWORD ms)
    {
        Offscreen::AdvanceClock(ms);
        DuiPumpPending();
    }

    fs::path dir_;
    CViewWnd wnd_{kLayout, L"GifTestWnd"};
    CGifAnimUIEx* gif_ = nullptr;
};

TEST_F(GifAnim, FramesWaitTheirDelaysAndZeroMeansATenthOfASecond)
{
    // The waits are in milliseconds and the file's delays in hundredths of a second: 20 gives 200,
    // and 0 is raised to 100. The single frame waits 100 although its file says 30.
    struct Case
    {
        const char* file;
        unsigned frames;
        UINT wait;
    } cases[] = {{"d20.gif", 3, 200}, {"d0.gif", 2, 100}, {"one.gif", 1, 100}};
    for (const Case& c : cases) {
        gif_->SetBkImage(Path(c.file).c_str());
        EXPECT_FALSE(gif_->IsLoaded()) << "loaded at the next paint";
        Paint();
        ASSERT_TRUE(gif_->IsLoaded()) << c.file;
        EXPECT_EQ(gif_->GetFrameTotal(), c.frames) << c.file;
        EXPECT_TRUE(gif_->IsAnimating()) << c.file;
        EXPECT_EQ(gif_->CurrentFrameWait(), c.wait) << c.file;
        // Looks 10 ms before and 10 ms after the change is due: for d20.gif at 190 and 210 ms.
        Tick(c.wait - 10);
        EXPECT_EQ(gif_->GetFrameIndex(), 0u) << c.file;
        Tick(20);
        // With one frame the index wraps back to 0; with two or three it is 1.
        EXPECT_EQ(gif_->GetFrameIndex(), 1u % c.frames) << c.file;
    }
    // A single frame is drawn again every 100 ms (the toolkit keeps no delay for it).
    // The same name again neither stops nor reloads.
    Tick(300);
    const unsigned frame = gif_->GetFrameIndex();
    gif_->SetBkImage(Path("one.gif").c_str());
    EXPECT_TRUE(gif_->IsAnimating());
    EXPECT_TRUE(gif_->IsLoaded());
    EXPECT_EQ(gif_->GetFrameIndex(), frame);

    // Hiding stops at frame 0; showing starts again.
    gif_->SetBkImage(Path("d20.gif").c_str());
    Paint();
    Tick(210);
    EXPECT_EQ(gif_->GetFrameIndex(), 1u);
    gif_->SetVisible(false);
    EXPECT_FALSE(gif_->IsAnimating());
    EXPECT_EQ(gif_->GetFrameIndex(), 0u);
    gif_->SetVisible(true);
    EXPECT_TRUE(gif_->IsAnimating());
}

TEST_F(GifAnim, BadMissingAndStillPicturesLeaveTheControlUsable)
{
    // A missing file leaves it empty and is looked for at every paint.
    gif_->SetBkImage(Path("later.gif").c_str());
    Paint();
    EXPECT_FALSE(gif_->IsLoaded());
    // The file is created after a paint has failed to find it, and the name is not set again, so
    // only a new look at the disk can load it.
    Write("later.gif", Gif({20, 20}));
    Paint();
    EXPECT_TRUE(gif_->IsLoaded());

    // A truncated GIF and a PNG neither crash nor animate past what they hold.
    gif_->SetBkImage(Path("cut.gif").c_str());
    Paint();
    Tick(500);
    Paint();
    const std::string png = BinDir() + "/skin/Ulverin/UlverinWnd/folder.png";
    // Makes sure the picture exists, since a missing file would also leave the control without
    // animation.
    ASSERT_TRUE(fs::exists(png));
    gif_->SetBkImage(DuiFromUtf8(png).c_str());
    Paint();
    EXPECT_TRUE(gif_->IsLoaded());
    EXPECT_FALSE(gif_->IsAnimating()) << "a still picture is shown still";

    // Without autoplay the first frame stays until the control is shown again.
    auto* still = wnd_.Get<CGifAnimUIEx>(L"still");
    still->SetBkImage(Path("d20.gif").c_str());
    Paint();
    EXPECT_TRUE(still->IsLoaded());
    EXPECT_FALSE(still->IsAnimating());
    // The control was visible all along; the call alone starts the animation, even with autoplay
    // off.
    still->SetVisible(true);
    EXPECT_TRUE(still->IsAnimating());
    still->SetAttribute(L"autosize", L"true");
    EXPECT_EQ(std::wstring(still->GetClass()), L"GifAnimUI");
    EXPECT_NE(still->GetInterface(L"GIFANIM"), nullptr);
}

TEST(BoundedHistory, KeepsTheNewestTenAndPopsSafely)
{
    BoundedHistory h(10);
    // Popping an empty history must do nothing.
    h.PopBack();
    EXPECT_TRUE(h.Empty());
    // Eleven entries into room for ten: the first is dropped, so the front is number 2 and the
    // back number 11.
    for (int i = 1; i <= 11; ++i)
        h.Push({16, "f-mybox/" + std::to_string(i), "id" + std::to_string(i)});
    ASSERT_EQ(h.Count(), 10);
    EXPECT_EQ(h.Entries().front().displayPath, "f-mybox/2");
    EXPECT_EQ(h.Back().accessPath, "id11");
    h.PopBack();
    EXPECT_EQ(h.Back().accessPath, "id10");
}

// The text goes in as UTF-8 and comes back as wide characters, so the last letter of the address
// checks the conversion too.
TEST(ClipboardText, TextAndEmptyTextReachTheClipboard)
{
    CopyTextToClipboard("https://share.example/abc?x=1&y=季");
    std::wstring t;
    ASSERT_TRUE(DuiGetClipboardText(t));
    EXPECT_EQ(t, L"https://share.example/abc?x=1&y=季");
    // Copying an empty text has to replace the old one. t still holds the address at this point,
    // so a read that left it untouched would fail the comparison.
    CopyTextToClipboard("");
    DuiGetClipboardText(t);
    EXPECT_EQ(t, L"");
}

} // namespace
