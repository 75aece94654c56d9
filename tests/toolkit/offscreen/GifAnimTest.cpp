// Animated GIF frames and delays, and the frame shown as time passes.
#include "platform/dui/Offscreen.h"
#include "toolkit/ToolkitTestWindow.h"

#include <gtest/gtest.h>

#include <cairo.h>

using namespace DuiLib;
using namespace toolkit_test;

namespace {

// The colour at the centre of the control, read from a screenshot.
DWORD CenterColor(CTestWnd& wnd, CControlUI* c)
{
    std::string png = ::testing::TempDir() + "gif.png";
    EXPECT_TRUE(Offscreen::Screenshot(wnd.GetHWND(), png));
    cairo_surface_t* s = cairo_image_surface_create_from_png(png.c_str());
    RECT r = c->GetPos();
    int x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
    // Cairo requires a flush before the pixel memory is read directly.
    cairo_surface_flush(s);
    auto* row =
        reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s));
    // Drops the alpha byte, so the expected colours are written as 0xRRGGBB.
    DWORD px = row[x] & 0xFFFFFF;
    cairo_surface_destroy(s);
    return px;
}

TEST(GifAnim, PlaysEachFrameForItsDelay)
{
    CTestWnd wnd;
    ASSERT_NE(wnd.Create(nullptr, L"gif", WS_POPUP, 0, 0, 0, 480, 380), nullptr);
    wnd.ShowWindow(true);
    DuiPumpPending();
    auto* gif = new CGifAnimUI;
    // Floating, the control takes its place from pos, a 32x32 square, and not from the layout of
    // its siblings.
    gif->SetFloat(true);
    gif->SetAttribute(L"pos", L"10,10,42,42");
    gif->SetBkImage(FixturePath("spinner.gif").c_str());
    static_cast<CContainerUI*>(wnd.PM().GetRoot())->Add(gif);
    DuiPumpPending();

    ASSERT_EQ(gif->GetFrameCount(), 3);
    EXPECT_EQ(gif->GetFrameDelay(0), 100u);
    EXPECT_EQ(gif->GetFrameDelay(2), 300u);
    ASSERT_TRUE(gif->IsPlaying());

    // Each advance is added to the last, so the clock stands at 0, 100, 299, 300 and 600 ms. Frame
    // 1 still shows at 299 and gives way at 300; frame 2 lasts its 300 ms, then the animation
    // wraps to frame 0.
    struct
    {
        DWORD advanceMs;
        int frame;
        DWORD color;
    } steps[] = {
        {0, 0, 0xFF0000}, {100, 1, 0x00FF00}, {199, 1, 0x00FF00}, {1, 2, 0x0000FF}, {300, 0, 0xFF0000}};
    for (auto& s : steps) {
        Offscreen::AdvanceClock(s.advanceMs);
        DuiPumpPending();
        EXPECT_EQ(gif->GetCurrentFrame(), s.frame) << s.advanceMs;
        EXPECT_EQ(CenterColor(wnd, gif), s.color) << s.advanceMs;
    }
    // One round takes 600 ms, so 1000 ms more would put a running animation 400 ms into a round,
    // on frame 2. Staying on frame 0 shows the pause holds.
    gif->PauseGif();
    Offscreen::AdvanceClock(1000);
    DuiPumpPending();
    EXPECT_EQ(gif->GetCurrentFrame(), 0);

    // A file that cannot be loaded must also clear the frames of the previous picture and stop
    // playing.
    gif->SetBkImage(FixturePath("missing.gif").c_str());
    EXPECT_EQ(gif->GetFrameCount(), 0);
    EXPECT_FALSE(gif->IsPlaying());
    wnd.Close();
    DuiPumpPending();
}

} // namespace
