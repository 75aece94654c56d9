// Image descriptions (file, source, dest, mask, fade, corner) and reloading
// pictures from disk.
#include "platform/dui/UIlib.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <filesystem>

using namespace DuiLib;

namespace {

const uint32_t kRed = 0xFFFF0000, kGreen = 0xFF00FF00, kBlue = 0xFF0000FF, kBlack = 0xFF000000,
               kWhite = 0xFFFFFFFF;

// A 20x20 picture: red, green / blue, black quadrants.
void WriteQuadrants(const std::string& path, uint32_t topLeft = kRed)
{
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 20, 20);
    cairo_t* cr = cairo_create(s);
    // Row by row: index 2 gives x = (2 % 2) * 10 = 0 and y = (2 / 2) * 10 = 10, so blue is at the
    // bottom left.
    const uint32_t colours[4] = {topLeft, kGreen, kBlue, kBlack};
    for (int i = 0; i < 4; ++i) {
        uint32_t c = colours[i];
        cairo_set_source_rgb(cr, ((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, (c & 0xFF) / 255.0);
        cairo_rectangle(cr, (i % 2) * 10, (i / 2) * 10, 10, 10);
        cairo_fill(cr);
    }
    cairo_destroy(cr);
    cairo_surface_write_to_png(s, path.c_str());
    cairo_surface_destroy(s);
}

// A 40x40 white page, twice the picture's size each way. White is not among the picture's colours,
// so a white pixel means nothing was drawn there.
struct Canvas
{
    Canvas() : s(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 40, 40)), cr(cairo_create(s))
    {
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
    }
    ~Canvas()
    {
        cairo_destroy(cr);
        cairo_surface_destroy(s);
    }
    uint32_t At(int x, int y)
    {
        cairo_surface_flush(s);
        return reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(s) +
                                           y * cairo_image_surface_get_stride(s))[x];
    }
    // Must stay declared before cr: members are initialised in this order, and cr is created from
    // s.
    cairo_surface_t* s;
    cairo_t* cr;
};

class Images : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dir = std::filesystem::temp_directory_path() / "toolkit_images";
        std::filesystem::create_directories(dir);
        WriteQuadrants((dir / "quad.png").string());
        CPaintManagerUI::SetResourcePath(DuiFromUtf8(dir.string()).c_str());
    }
    // Each call draws on a fresh canvas, so nothing from an earlier call shows through. The same
    // rectangle serves as the target and as the area to paint.
    uint32_t Draw(LPCTSTR image, int x, int y)
    {
        Canvas c;
        RECT rc{0, 0, 40, 40};
        CRenderEngine::DrawImageString(c.cr, &pm, rc, rc, image);
        return c.At(x, y);
    }
    std::filesystem::path dir;
    CPaintManagerUI pm;
};

TEST_F(Images, DescriptionsSelectWhatIsDrawnWhere)
{
    struct Case
    {
        const wchar_t* image;
        int x, y;
        uint32_t expected;
    };
    // The points follow from the 20 to 40 pixel scaling. With dest='20,20,40,40' the picture keeps
    // its size, so (25,25) is its own pixel (5,5), red. With 10 pixel corners, columns 30 to 39
    // are the picture's last ten, so (35,5) falls in the green quadrant. A missing file leaves the
    // page white.
    const Case cases[] = {
        {L"quad.png", 5, 5, kRed}, // stretched: quadrants double in size
        {L"quad.png", 35, 35, kBlack},
        {L"file='quad.png' source='10,0,20,10'", 5, 35, kGreen}, // one quadrant fills everything
        {L"file='quad.png' dest='20,20,40,40'", 5, 5, kWhite},   // outside dest nothing is drawn
        {L"file='quad.png' dest='20,20,40,40'", 25, 25, kRed},
        {L"file='quad.png' mask='#FFFF0000'", 5, 5, kWhite}, // the mask colour is transparent
        {L"file='quad.png' mask='#FFFF0000'", 35, 5, kGreen},
        {L"file='quad.png' fade='0'", 35, 35, kWhite},
        {L"file='quad.png' corner='10,10,10,10'", 5, 5, kRed}, // corners keep their size
        {L"file='quad.png' corner='10,10,10,10'", 35, 5, kGreen},
        {L"file='missing.png'", 5, 5, kWhite},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Draw(c.image, c.x, c.y), c.expected) << DuiToUtf8(c.image) << " at " << c.x << "," << c.y;
}

TEST_F(Images, ReloadSkinReadsChangedFiles)
{
    EXPECT_EQ(Draw(L"quad.png", 5, 5), kRed);
    // The file changes under the same name, so the next draw still shows red from the cache;
    // ReloadSkin is what makes the new contents appear.
    WriteQuadrants((dir / "quad.png").string(), kBlue);
    EXPECT_EQ(Draw(L"quad.png", 5, 5), kRed); // cached
    CPaintManagerUI::ReloadSkin();
    EXPECT_EQ(Draw(L"quad.png", 5, 5), kBlue);
}

} // namespace
