// Disabled buttons and options take their disabled text colour, background
// colour and picture, and leave them when enabled again.
#include "platform/dui/Offscreen.h"
#include "toolkit/LayoutWindowTest.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <filesystem>

using namespace DuiLib;
using namespace toolkit_test;

namespace {

// Colours are 0xAARRGGBB with full alpha, the layout of a CAIRO_FORMAT_ARGB32 pixel read as one
// 32-bit word, so the value At returns can be compared with them directly.
const uint32_t kRed = 0xFFFF0000, kGreen = 0xFF00FF00, kBlue = 0xFF0000FF, kGrey = 0xFF808080,
               kYellow = 0xFFFFFF00, kPurple = 0xFF800080;

// Fills a 10x10 PNG with one opaque colour; the alpha byte of c is ignored.
void WritePicture(const std::string& path, uint32_t c)
{
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 10, 10);
    cairo_t* cr = cairo_create(s);
    // Cairo wants channels from 0 to 1: kPurple's red byte 0x80 becomes 128/255, which is stored
    // as 0x80 again, so exact comparison works later.
    cairo_set_source_rgb(cr, ((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, (c & 0xFF) / 255.0);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_write_to_png(s, path.c_str());
    cairo_surface_destroy(s);
}

// The large bold letters have strokes wide enough for fully covered pixels. Has depends on that,
// since antialiased edges blend the text with the background and match neither colour.
const wchar_t kLayout[] = LR"(<Window size="300,200">
  <Font id="0" name="Noto Sans" size="28" bold="true" default="true"/>
  <VerticalLayout bkcolor="#FFFFFFFF" inset="10,10,10,10" childpadding="10">
    <Button name="coloured" height="60" text="MMMM" textcolor="#FFFF0000" disabledtextcolor="#FF00FF00"
            bkcolor="#FF0000FF" disabledbkcolor="#FF808080" enabled="false"/>
    <Option name="pictured" height="40" selected="true" normalimage="normal.png" selectedimage="selected.png"
            disabledimage="disabled.png" enabled="false"/>
  </VerticalLayout>
</Window>)";

class DisabledButtons : public LayoutWindowTest
{
protected:
    void SetUp() override
    {
        // The process id keeps test processes running side by side from overwriting or deleting
        // each other's pictures.
        dir = std::filesystem::temp_directory_path() / ("toolkit_disabled_" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
        WritePicture((dir / "normal.png").string(), kYellow);
        WritePicture((dir / "selected.png").string(), kPurple);
        WritePicture((dir / "disabled.png").string(), kGrey);
        // The resource path is shared by the whole process, so the old one is kept for TearDown to
        // put back.
        oldPath = CPaintManagerUI::GetResourcePath();
        // Has to come before Open: the layout names its pictures by bare file name.
        CPaintManagerUI::SetResourcePath(DuiFromUtf8(dir.string() + "/").c_str());
        Open(kLayout, 0, 0, 300, 200);
    }
    void TearDown() override
    {
        // The window goes first, while its resource path and pictures are still there.
        LayoutWindowTest::TearDown();
        CPaintManagerUI::SetResourcePath(oldPath);
        std::filesystem::remove_all(dir);
    }
    // The window as painted now.
    cairo_surface_t* Shot()
    {
        // Goes through a PNG file. The caller owns the returned surface and must destroy it; an
        // unreadable file gives a surface with an error status, not null, so check the status
        // before reading pixels.
        std::string png = (dir / "shot.png").string();
        EXPECT_TRUE(Offscreen::Screenshot(*wnd, png));
        return cairo_image_surface_create_from_png(png.c_str());
    }
    // The stride counts bytes, so it is added before the cast to 32-bit pixels. x and y must lie
    // inside the surface.
    static uint32_t At(cairo_surface_t* s, int x, int y)
    {
        return reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s))[x];
    }
    // Whether any pixel inside rc has exactly the colour.
    static bool Has(cairo_surface_t* s, RECT rc, uint32_t colour)
    {
        for (int y = rc.top; y < rc.bottom; ++y)
            for (int x = rc.left; x < rc.right; ++x)
                if (At(s, x, y) == colour)
                    return true;
        return false;
    }
    std::filesystem::path dir;
    CDuiString oldPath;
};

TEST_F(DisabledButtons, UseTheirDisabledColoursAndPicturesUntilEnabled)
{
    CControlUI* coloured = wnd->Find(L"coloured");
    CControlUI* pictured = wnd->Find(L"pictured");
    // The disabled row comes again after the enabled one, so a colour that sticks after a switch
    // in either direction is caught. notText is the other state's text colour.
    const struct
    {
        bool enabled;
        uint32_t background, text, notText, picture;
    } states[] = {
        {false, kGrey, kGreen, kRed, kGrey},
        {true, kBlue, kRed, kGreen, kPurple},
        {false, kGrey, kGreen, kRed, kGrey},
    };
    for (const auto& s : states) {
        SCOPED_TRACE(s.enabled ? "enabled" : "disabled");
        coloured->SetEnabled(s.enabled);
        pictured->SetEnabled(s.enabled);
        cairo_surface_t* shot = Shot();
        ASSERT_EQ(cairo_surface_status(shot), CAIRO_STATUS_SUCCESS);
        RECT b = coloured->GetPos();
        EXPECT_EQ(At(shot, b.left + 2, b.top + 2), s.background);
        EXPECT_TRUE(Has(shot, b, s.text));
        EXPECT_FALSE(Has(shot, b, s.notText));
        RECT p = pictured->GetPos();
        // The option is selected, so once enabled it shows selected.png (purple) and not
        // normal.png (yellow).
        EXPECT_EQ(At(shot, (p.left + p.right) / 2, (p.top + p.bottom) / 2), s.picture);
        cairo_surface_destroy(shot);
    }
}

} // namespace
