// Wrapped text drawn with DT_WORD_ELLIPSIS keeps the lines that fit its
// rectangle and ends the last of them after a whole word with an ellipsis.
#include "platform/dui/UIlib.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <sstream>
#include <vector>

using namespace DuiLib;

namespace {

const UINT kWrap = DT_WORDBREAK | DT_NOPREFIX;

std::vector<unsigned char> Render(CPaintManagerUI& pm, const std::wstring& text, UINT style, RECT rc)
{
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 200, 80);
    cairo_t* cr = cairo_create(s);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    CRenderEngine::DrawText(cr, &pm, rc, text.c_str(), 0xFF202124, -1, style);
    cairo_surface_flush(s);
    auto* d = cairo_image_surface_get_data(s);
    std::vector<unsigned char> px(d, d + cairo_image_surface_get_stride(s) * 80);
    cairo_destroy(cr);
    cairo_surface_destroy(s);
    return px;
}

// The text's words, and each run of its first words followed by an ellipsis.
std::vector<std::wstring> WordPrefixes(const std::wstring& text)
{
    std::wistringstream in(text);
    std::vector<std::wstring> out;
    std::wstring word, acc;
    while (in >> word) {
        acc += (acc.empty() ? L"" : L" ") + word;
        out.push_back(acc + L"\u2026");
    }
    return out;
}

TEST(WordEllipsis, WrappedTextEndsAfterAWholeWordWithAnEllipsis)
{
    CPaintManagerUI pm;
    const int lineHeight = pm.GetFontInfo(-1)->tmHeight;
    const std::wstring longText =
        L"Quarterly figures for the northern region were revised after the audit and the new numbers follow";
    const struct
    {
        const wchar_t* name;
        std::wstring text;
        int lines; // of the rectangle's height
        bool cut;
    } cases[] = {
        {L"two lines of many", longText, 2, true},
        {L"three lines of many", longText, 3, true},
        {L"fits whole", L"Short note", 2, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RECT rc{4, 2, 164, 2 + c.lines * lineHeight + lineHeight / 3};
        auto drawn = Render(pm, c.text, kWrap | DT_WORD_ELLIPSIS, rc);
        if (!c.cut) {
            EXPECT_EQ(drawn, Render(pm, c.text, kWrap, rc));
            continue;
        }
        // Exactly one run of whole words with an ellipsis looks the same, and
        // it takes every line the rectangle has room for.
        int match = -1;
        auto prefixes = WordPrefixes(c.text);
        for (size_t i = 0; i < prefixes.size(); ++i)
            if (Render(pm, prefixes[i], kWrap, rc) == drawn)
                match = static_cast<int>(i);
        ASSERT_GE(match, 0);
        RECT measure{0, 0, rc.right - rc.left, 1000};
        CRenderEngine::DrawText(nullptr, &pm, measure, prefixes[match].c_str(), 0, -1, kWrap | DT_CALCRECT);
        EXPECT_GT(measure.bottom, (c.lines - 1) * lineHeight);
        EXPECT_NE(drawn, Render(pm, c.text, kWrap, rc)); // not merely clipped
    }
}

} // namespace
