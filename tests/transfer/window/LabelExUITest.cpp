// The message box's label, offscreen: a fitting line is centred, a longer
// text wraps.
#include "cloud/view/controls/LabelExUI.h"

#include "frame/Reference.h"
#include "toolkit/ToolkitTestWindow.h"

#include "platform/dui/Offscreen.h"

#include <cairo.h>
#include <gtest/gtest.h>

using namespace DuiLib;
using namespace toolkit_test;

namespace {

// The two 60-high labels stack to fill the 120-high window, so rows 0 to 59 belong to "short" and
// 60 to 119 to "long". The test below measures those bands by number, so heights and bands have to
// change together. Black text on white lets ink be told from background by brightness.
const wchar_t kLayout[] = LR"(<?xml version="1.0" encoding="utf-8"?>
<Window size="300,120">
  <Font id="0" name="Noto Sans" size="13" default="true"/>
  <VerticalLayout bkcolor="#FFFFFFFF">
    <LabelEx name="short" text="Error" height="60" textcolor="#FF000000"/>
    <LabelEx name="long" height="60" textcolor="#FF000000"
      text="The transfer list could not be built from its layout file, please check it"/>
  </VerticalLayout>
</Window>
)";

// Gradient fill, the four-way outline and the shadow, each alone and together.
const wchar_t kEffects[] = LR"(<?xml version="1.0" encoding="utf-8"?>
<Window size="300,160">
  <Font id="0" name="Noto Sans" size="22" bold="true" default="true"/>
  <VerticalLayout bkcolor="#FFFFFFFF">
    <LabelEx name="gradient" height="40" text="Gradient" enabledeffect="true" textcolor="#FF1060D0"
      textcolor1="#FFD02010" gradientlength="30" gradientangle="90"/>
    <LabelEx name="stroke" height="40" text="Stroke" enabledeffect="true" textcolor="#FFFFFFFF"
      enabledstroke="true" strokecolor="#FF202020"/>
    <LabelEx name="shadow" height="40" text="Shadow" enabledeffect="true" textcolor="#FF2A7A2A"
      enabledshadow="true" textshadowcolora="#FF000000" textshadowcolorb="#FF808080" shadowoffset="3,3"/>
    <LabelEx name="all" height="40" text="All three" enabledeffect="true" textcolor="#FFFFD000"
      textcolor1="#FFFF4000" gradientlength="20" enabledstroke="true" strokecolor="#FF000080"
      enabledshadow="true" shadowoffset="2,2"/>
  </VerticalLayout>
</Window>
)";

// Turns the LabelEx elements of the layout into real CLabelExUI controls and leaves other element
// names to the base class.
class CLabelWnd : public CTestWnd
{
public:
    explicit CLabelWnd(const wchar_t* layout = kLayout) : CTestWnd(layout, L"LabelExUITestWnd") {}
    CControlUI* CreateControl(LPCTSTR cls) override
    {
        // Wrapping cls in a std::wstring compares the characters; a bare == would compare two
        // pointers.
        if (std::wstring(cls) == L"LabelEx")
            return new CLabelExUI;
        return CTestWnd::CreateControl(cls);
    }
};

// The box around the dark pixels of the rows top..bottom of a screenshot.
RECT InkBox(const std::string& png, int top, int bottom)
{
    cairo_surface_t* s = cairo_image_surface_create_from_png(png.c_str());
    const int w = cairo_image_surface_get_width(s), stride = cairo_image_surface_get_stride(s);
    const unsigned char* d = cairo_image_surface_get_data(s);
    // The box starts inside out, so the first dark pixel sets all four sides. With no dark pixel,
    // right stays at -1, below left, which callers can test for. Both right and bottom are
    // inclusive.
    RECT box{w, bottom, -1, -1};
    for (int y = top; y < bottom; ++y)
        for (int x = 0; x < w; ++x)
            if (d[y * stride + x * 4 + 1] < 128) {
                // Each pixel takes four bytes, and byte 1 is green in cairo's 32-bit formats on a
                // little-endian machine. Rows are stepped by stride because cairo may pad them
                // beyond w * 4.
                box.left = std::min<LONG>(box.left, x);
                box.right = std::max<LONG>(box.right, x);
                box.top = std::min<LONG>(box.top, y);
                box.bottom = std::max<LONG>(box.bottom, y);
            }
    // The pixel data belongs to the surface, so d is invalid from here on.
    cairo_surface_destroy(s);
    return box;
}

TEST(LabelExUI, CentresAFittingLineAndWrapsALongerOne)
{
    struct Case
    {
        // Text exactly as wide as the label still counts as fitting: 100 in 100 keeps the centred
        // style, and 101 is the first to switch.
        int text, width;
        UINT style;
    } cases[] = {{80, 100, 0x825}, {100, 100, 0x825}, {101, 100, 0x40814}, {0, 0, 0x825}};
    for (const Case& c : cases)
        EXPECT_EQ(CLabelExUI::PlanCenterOrWrap(c.text, c.width), c.style) << c.text << " in " << c.width;

    CLabelWnd wnd;
    ASSERT_NE(wnd.Create(nullptr, L"labels", WS_POPUP, 0, 0, 0, 300, 120), nullptr);
    wnd.ShowWindow(true);
    // Handles the queued window messages before the screenshot is taken.
    DuiPumpPending();
    EXPECT_NE(wnd.Find(L"short")->GetInterface(L"LabelEx"), nullptr);
    EXPECT_EQ(std::wstring(wnd.Find(L"short")->GetClass()), L"LabelExUI");
    const std::string shot = ::testing::TempDir() + "labelexui.png";
    ASSERT_TRUE(Offscreen::Screenshot(wnd.GetHWND(), shot));
    const RECT fits = InkBox(shot, 0, 60), wraps = InkBox(shot, 60, 120);
    // Rules out an empty box, whose sides would make the checks below meaningless.
    ASSERT_GT(fits.right, fits.left);
    // Compares the left and right margins. The extra 1 is there because right is inclusive: ink
    // from 134 to 165 leaves 134 pixels on either side.
    EXPECT_NEAR(fits.left, 300 - 1 - fits.right, 3) << "centred";
    EXPECT_NEAR((fits.top + fits.bottom) / 2, 30, 3) << "centred";
    // Two lines of text.
    EXPECT_GT(wraps.bottom - wraps.top, 2 * (fits.bottom - fits.top));
    wnd.Close();
    DuiPumpPending();
    std::remove(shot.c_str());
}

// Effects are hard to measure by ink alone, so the whole window, four rows of 40, is compared with
// a stored picture. An intended change to kEffects or the drawing needs a new reference.
TEST(LabelExUI, EffectTextPaintsAsDrawn)
{
    CLabelWnd wnd(kEffects);
    ASSERT_NE(wnd.Create(nullptr, L"effects", WS_POPUP, 0, 0, 0, 300, 160), nullptr);
    wnd.ShowWindow(true);
    DuiPumpPending();
    const std::string shot = ::testing::TempDir() + "labelexui_effects.png";
    ASSERT_TRUE(Offscreen::Screenshot(wnd.GetHWND(), shot));
    frame_test::ExpectMatchesReference(shot, "transfer_labelex_effects.png", "tests/transfer/references");
    wnd.Close();
    DuiPumpPending();
    std::remove(shot.c_str());
}

} // namespace
