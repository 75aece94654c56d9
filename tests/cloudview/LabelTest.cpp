// The gradient label with its effects on, as the message box draws it:
// left and vertically centred whatever the style, no stroke of colour 0,
// the enabled colours when disabled; HTML text on one line.
#include "CloudViewTestWindow.h"

#include "cloud/view/controls/LabelExUI.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cstring>

using namespace DuiLib;
using namespace cloudview_test;

namespace {

// Attributes shared by four labels, so that their rows can be compared pixel by pixel. The text
// ends in a space because each label adds its own attributes right behind it.
#define FX                                                                                                   \
    L"enabledeffect=\"true\" textcolor=\"#FF2F6FC0\" textcolor1=\"#FF9BC2F0\" transtext=\"255\" "            \
    L"transtext1=\"255\" enabledshadow=\"true\" textshadowcolora=\"#FF303030\" "                             \
    L"textshadowcolorb=\"#FF303030\" "                                                                       \
    L"transshadow=\"90\" transshadow1=\"90\" shadowoffset=\"1,1\" text=\"Cloud disk\" height=\"36\" "

// The order and the height of 36 fix where each label lies: fx starts at row 0, zerostroke at 36,
// nostroke at 72, disabled at 108 and html at 144. The test uses these numbers, so a label added
// or moved here changes them.
const wchar_t kLayout[] =
    L"<?xml version=\"1.0\" encoding=\"utf-8\"?>"
    L"<Window size=\"320,216\"><Font id=\"0\" name=\"Noto Sans\" size=\"16\" default=\"true\"/>"
    L"<VerticalLayout bkcolor=\"#FFFFFFFF\">"
    L"<LabelEx name=\"fx\" " FX L"align=\"right\" valign=\"bottom\" enabledstroke=\"true\" "
    L"strokecolor=\"#FFE8A33C\" transstroke=\"255\" textpadding=\"10,0,0,0\"/>"
    L"<LabelEx name=\"zerostroke\" " FX L"enabledstroke=\"true\" strokecolor=\"#00000000\"/>"
    L"<LabelEx name=\"nostroke\" " FX L"/>"
    L"<LabelEx name=\"disabled\" " FX L"enabled=\"false\" disabledtextcolor=\"#FFFF0000\"/>"
    L"<LabelEx name=\"html\" showhtml=\"true\" height=\"36\" textcolor=\"#FF000000\" "
    L"text=\"A &lt;b&gt;long&lt;/b&gt; text in markup that goes on past the right edge of the "
    L"label and further\"/>"
    L"<Control/></VerticalLayout></Window>";

class CLabelWnd : public CViewWnd
{
public:
    CLabelWnd() : CViewWnd(kLayout, L"CloudLabelTestWnd") {}
    // Only LabelEx is made here; the other classes in the layout go on to the base window.
    CControlUI* CreateControl(LPCTSTR cls) override
    {
        if (std::wstring(cls) == L"LabelEx")
            return new CLabelExUI;
        return CViewWnd::CreateControl(cls);
    }
};

// A screenshot read back from its PNG. It owns the surface for its whole life, and pointers from
// Row() are valid only as long.
struct Shot
{
    explicit Shot(const std::string& png) : s(cairo_image_surface_create_from_png(png.c_str())) {}
    ~Shot() { cairo_surface_destroy(s); }
    const unsigned char* Row(int y) const
    {
        // Rows are found by the stride, which may be larger than the width times four bytes.
        return cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s);
    }
    int Width() const { return cairo_image_surface_get_width(s); }
    // The box around the pixels that are not white in rows top..bottom.
    RECT Ink(int top, int bottom) const
    {
        // Starts inside out, so rows without ink give a right edge of -1, left of the left one;
        // the callers check for that first. After a hit all four edges are inclusive, while the
        // bottom passed in is not scanned.
        RECT box{Width(), bottom, -1, -1};
        for (int y = top; y < bottom; ++y)
            for (int x = 0; x < Width(); ++x) {
                const unsigned char* p = Row(y) + x * 4;
                // One channel below 230 is enough to count as ink; fainter edges of the smoothed
                // letters are passed over.
                if (p[0] < 230 || p[1] < 230 || p[2] < 230) {
                    box.left = std::min<LONG>(box.left, x);
                    box.right = std::max<LONG>(box.right, x);
                    box.top = std::min<LONG>(box.top, y);
                    box.bottom = std::max<LONG>(box.bottom, y);
                }
            }
        return box;
    }
    bool SameRows(int a, int b, int rows) const
    {
        for (int i = 0; i < rows; ++i)
            if (std::memcmp(Row(a + i), Row(b + i), static_cast<size_t>(Width()) * 4) != 0)
                return false;
        return true;
    }
    cairo_surface_t* s;
};

TEST(GradientLabel, EffectsDrawLeftCentredAndHtmlOnOneLine)
{
    UseProgramSkin();
    CLabelWnd wnd;
    ASSERT_NE(wnd.Create(nullptr, L"labels", WS_POPUP, 0, 0, 0, 320, 216), nullptr);
    wnd.ShowWindow(true);
    DuiPumpPending();
    ExpectShot(wnd.GetHWND(), "label_effects.png");
    // The picture that ExpectShot has just left in the temporary folder, so the call above has to
    // come first.
    const std::string png = (std::filesystem::temp_directory_path() / "cloudview_label_effects.png").string();
    Shot shot(png);

    // A right and bottom style still draws from the left padding, centred.
    const RECT fx = shot.Ink(0, 36);
    ASSERT_GT(fx.right, fx.left);
    EXPECT_NEAR(fx.left, 10, 2);
    // The text stays in the left half of the 320 wide label; aligned to the right it would end
    // beyond that.
    EXPECT_LT(fx.right, 160);
    EXPECT_NEAR((fx.top + fx.bottom) / 2.0, 18, 3);
    EXPECT_TRUE(shot.SameRows(36, 72, 36)) << "a stroke of colour 0 is not drawn";
    // Rows 108 to 143 against the plain label at 72: the red disabledtextcolor would show up as a
    // difference.
    EXPECT_TRUE(shot.SameRows(108, 72, 36)) << "disabled, the enabled colours";

    const RECT html = shot.Ink(144, 180);
    ASSERT_GT(html.right, html.left);
    EXPECT_LT(html.bottom - html.top, 24) << "one line";
    EXPECT_GT(html.right, 300) << "cut at the edge, not wrapped";
    wnd.Close();
    DuiPumpPending();
}

} // namespace
