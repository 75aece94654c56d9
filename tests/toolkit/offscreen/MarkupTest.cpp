// Label markup: what the tags do, and that escaped data shows literally.
#include "platform/dui/UIlib.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace DuiLib;

namespace {

// A white page for one line of text. Two renderings are compared by drawing each on its own page
// and comparing all the bytes.
struct Canvas
{
    Canvas() : surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 320, 40)), cr(cairo_create(surface))
    {
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
    }
    ~Canvas()
    {
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
    // Returns a copy, which outlives the surface: the render helpers return it while their canvas
    // is being destroyed. At 320 pixels of 4 bytes and 40 rows it holds 51200 bytes.
    std::vector<unsigned char> Pixels()
    {
        cairo_surface_flush(surface);
        auto* d = cairo_image_surface_get_data(surface);
        return {d, d + cairo_image_surface_get_stride(surface) * cairo_image_surface_get_height(surface)};
    }
    // Must stay declared before cr, whose initialiser uses it.
    cairo_surface_t* surface;
    cairo_t* cr;
};

const UINT kStyle = DT_SINGLELINE | DT_VCENTER | DT_LEFT;

// Uses the same rectangle, colour and style as RenderPlain, so the bytes differ only where the
// text itself is drawn differently. Keep the two in step. Links are not asked for, hence the null
// arrays and a count of 0.
std::vector<unsigned char> RenderHtml(CPaintManagerUI& pm, LPCTSTR text)
{
    Canvas c;
    RECT rc{4, 0, 316, 40};
    int n = 0;
    CRenderEngine::DrawHtmlText(c.cr, &pm, rc, text, 0xFF202124, nullptr, nullptr, n, kStyle);
    return c.Pixels();
}

std::vector<unsigned char> RenderPlain(CPaintManagerUI& pm, LPCTSTR text)
{
    Canvas c;
    RECT rc{4, 0, 316, 40};
    CRenderEngine::DrawText(c.cr, &pm, rc, text, 0xFF202124, -1, kStyle);
    return c.Pixels();
}

// DT_CALCRECT shrinks or grows rc to the size of the text and draws nothing, which is why no cairo
// context is needed.
SIZE Measure(CPaintManagerUI& pm, LPCTSTR text, UINT style = DT_SINGLELINE)
{
    RECT rc{0, 0, 1000, 1000};
    int n = 0;
    CRenderEngine::DrawHtmlText(nullptr, &pm, rc, text, 0, nullptr, nullptr, n, style | DT_CALCRECT);
    return {rc.right - rc.left, rc.bottom - rc.top};
}

TEST(Markup, EscapedDataRendersLiterally)
{
    CPaintManagerUI pm;
    const std::vector<std::wstring> names = {
        L"<b>Inbox</b>",        L"{c #FFFF0000}red{/c}",     L"a<<b {{x}}",
        L"<i logo.png> <x 40>", L"<a http://evil>click</a>", L"收件箱 <n> 张伟"};
    for (const auto& data : names) {
        SCOPED_TRACE(std::string(DuiToUtf8(data)));
        CDuiString escaped = CRenderEngine::EscapeHtmlText(data.c_str());
        EXPECT_EQ(RenderHtml(pm, escaped), RenderPlain(pm, data.c_str()));
        RECT links[4];
        CDuiString targets[4];
        // Goes in as the room in the arrays and comes back as the number of links found, so 4 must
        // turn into 0: even the escaped <a> tag makes no link.
        int n = 4;
        RECT rc{0, 0, 300, 40};
        CRenderEngine::DrawHtmlText(nullptr, &pm, rc, escaped, 0, links, targets, n, kStyle);
        EXPECT_EQ(n, 0);
    }
    // Unescaped, the same data is markup: it renders differently.
    EXPECT_NE(RenderHtml(pm, L"<b>Inbox</b>"), RenderPlain(pm, L"<b>Inbox</b>"));
}

TEST(Markup, TagsChangeTheLayout)
{
    CPaintManagerUI pm;
    // The font that <f 1> below refers to; its height of 24 is what makes that line taller.
    pm.AddFont(1, L"Noto Sans", 24, false, false, false);
    SIZE plain = Measure(pm, L"Inbox");
    EXPECT_GT(Measure(pm, L"<b>Inbox</b>").cx, plain.cx);
    EXPECT_GT(Measure(pm, L"{b}Inbox{/b}").cx, plain.cx);
    EXPECT_EQ(Measure(pm, L"<x 30>Inbox").cx, plain.cx + 30);
    EXPECT_GT(Measure(pm, L"<f 1>Inbox</f>").cy, plain.cy);
    // Measured without DT_SINGLELINE so that <n> can break the line. Two pixels of slack are
    // allowed on the height of two lines.
    EXPECT_GE(Measure(pm, L"Inbox<n>Sent", 0).cy, 2 * plain.cy - 2);
    EXPECT_EQ(Measure(pm, L"<c #FF0000>Inbox</c>").cx, plain.cx);
    // Unknown tags stay as text.
    EXPECT_GT(Measure(pm, L"<zz>Inbox").cx, plain.cx);
}

TEST(Markup, LinksReportTheirRectangleAndTarget)
{
    CPaintManagerUI pm;
    RECT links[4];
    CDuiString targets[4];
    int n = 4;
    RECT rc{10, 0, 300, 30};
    Canvas c;
    CRenderEngine::DrawHtmlText(c.cr, &pm, rc, L"see <a https://example.com/x>the page</a> now", 0xFF000000,
                                links, targets, n, kStyle);
    ASSERT_EQ(n, 1);
    EXPECT_EQ(std::wstring(targets[0]), L"https://example.com/x");
    // The text "see " comes before the link, so its rectangle must start to the right of rc, not
    // at its edge.
    EXPECT_GT(links[0].left, rc.left);
    EXPECT_GT(links[0].right, links[0].left);
    EXPECT_GE(links[0].top, rc.top);
    EXPECT_LE(links[0].bottom, rc.bottom);
}

TEST(Markup, PlainTextFlags)
{
    CPaintManagerUI pm;
    RECT rc{0, 0, 60, 20};
    // On a single line the rectangle is widened past its 60 pixels to fit the text. Its height
    // serves below as the height of one line.
    CRenderEngine::DrawText(nullptr, &pm, rc, L"a fairly long folder name", 0, -1,
                            DT_SINGLELINE | DT_CALCRECT);
    EXPECT_GT(rc.right, 60);
    // Word breaking wraps into the width; the height grows instead.
    RECT wrap{0, 0, 60, 20};
    CRenderEngine::DrawText(nullptr, &pm, wrap, L"a fairly long folder name", 0, -1,
                            DT_WORDBREAK | DT_CALCRECT);
    EXPECT_LE(wrap.right, 60);
    // Taller than the single line, so the text did wrap and was not just cut at the width.
    EXPECT_GT(wrap.bottom, rc.bottom);
    // An ampersand is shown, not taken as a mnemonic prefix.
    EXPECT_NE(RenderPlain(pm, L"R&D"), RenderPlain(pm, L"RD"));
}

} // namespace
