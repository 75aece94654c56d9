// A multi-line edit holding a text of many paragraphs (empty ones, wrapped
// ones, characters of several bytes) places lines, the caret and clicks as
// one pango layout of the whole text does, and follows changes of its text.
#include "platform/dui/Offscreen.h"
#include "toolkit/LayoutWindowTest.h"
#include "toolkit/WrappedLayout.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <gtest/gtest.h>

using namespace DuiLib;
using namespace toolkit_test;

namespace {

const wchar_t kLayout[] = LR"(<Window size="400,300">
  <Font id="0" name="Noto Sans" size="13" default="true"/>
  <VerticalLayout inset="10,10,10,10">
    <Edit name="text" height="200" width="300" multiline="true" readonly="true" vscrollbar="true"/>
    <Control/>
  </VerticalLayout>
</Window>)";

std::wstring ManyParagraphs()
{
    const std::wstring parts[] = {
        L"Short line.",
        L"",
        L"A paragraph long enough to wrap over several lines of the edit, with words of every length "
        L"and a very-long-hyphenated-compound-word-that-needs-breaking somewhere in it.",
        L"中文邮件正文，包含多字节字符。",
        L"> quoted reply line",
        L""};
    std::wstring t;
    for (int i = 0; i < 30; ++i)
        t += parts[i % 6] + L"\n";
    return t + L"last";
}

class LongTextEdit : public LayoutWindowTest
{
protected:
    void SetUp() override
    {
        Open(kLayout, 0, 0, 400, 300);
        ASSERT_FALSE(HasFatalFailure());
        edit = wnd->Get<CEditUI>(L"text");
        ASSERT_NE(edit, nullptr);
        surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
        cr = cairo_create(surface);
    }
    void TearDown() override
    {
        if (whole)
            g_object_unref(whole);
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
        LayoutWindowTest::TearDown();
    }
    // The text rectangle: the edit less its padding and the scroll bar.
    RECT TextRect() const
    {
        RECT rc = edit->GetPos();
        return {rc.left + 6, rc.top + 3, rc.right - 6 - 10, rc.bottom - 3};
    }
    // The reference: the whole text in one layout, wrapped as the edit wraps.
    PangoLayout* Whole(const std::wstring& text)
    {
        if (whole)
            g_object_unref(whole);
        RECT rc = TextRect();
        whole = WrappedLayout(cr, wnd->PM().GetFont(0), DuiToUtf8(text), rc.right - rc.left);
        return whole;
    }
    static int ByteOf(const std::wstring& text, long i) { return static_cast<int>(DuiToUtf8(text.substr(0, i)).size()); }

    CEditUI* edit = nullptr;
    cairo_surface_t* surface = nullptr;
    cairo_t* cr = nullptr;
    PangoLayout* whole = nullptr;
};

TEST_F(LongTextEdit, PlacesLinesCaretAndClicksAsOneLayoutOfTheWholeText)
{
    std::wstring text = ManyParagraphs();
    edit->SetText(text.c_str());
    PangoLayout* ref = Whole(text);
    ASSERT_GT(pango_layout_get_line_count(ref), 35);
    EXPECT_EQ(edit->GetLineCount(), pango_layout_get_line_count(ref));
    RECT rc = TextRect();
    const long n = static_cast<long>(text.size());
    // Every paragraph's start and end, and characters inside wrapped lines.
    std::vector<long> probes{0, n};
    for (long i = 0; i < n; ++i)
        if (text[i] == L'\n' || i % 23 == 0)
            probes.insert(probes.end(), {i, i + 1});
    for (long i : probes) {
        SCOPED_TRACE(i);
        int line = 0, x = 0;
        pango_layout_index_to_line_x(ref, ByteOf(text, i), FALSE, &line, &x);
        EXPECT_EQ(edit->LineFromChar(i), line);
        edit->SetSel(i, i);
        PangoRectangle pos;
        pango_layout_index_to_pos(ref, ByteOf(text, i), &pos);
        RECT caret = edit->GetCaretRect();
        EXPECT_EQ(caret.left, rc.left + pos.x / PANGO_SCALE);
        EXPECT_NEAR(caret.top, rc.top - edit->GetScrollY() + pos.y / PANGO_SCALE, 1);
        // A click on the caret's place puts the caret there again.
        Offscreen::Click(*wnd, caret.left, (caret.top + caret.bottom) / 2);
        DuiPumpPending();
        EXPECT_EQ(edit->GetCaret(), i);
    }
}

// An edit whose owner writes the text without telling it, as derived controls do.
class CDirectEdit : public CEditUI
{
public:
    void Write(const wchar_t* text) { m_sText = text; }
};

TEST_F(LongTextEdit, FollowsItsTextWhereverItChanges)
{
    auto* direct = new CDirectEdit;
    direct->SetMultiLine(true);
    direct->SetFixedHeight(60);
    static_cast<CContainerUI*>(edit->GetParent())->Add(direct);
    DuiPumpPending();
    std::wstring text = ManyParagraphs();
    direct->SetText(text.c_str());
    int lines = direct->GetLineCount();
    ASSERT_GT(lines, 35);
    CEditUI* edit = direct;
    // Set by the program, typed, and written by a derived control directly.
    const struct
    {
        const wchar_t* name;
        std::function<void()> change;
        int expectLines;
    } cases[] = {
        {L"set", [&] { edit->SetText(L"one\ntwo"); }, 2},
        {L"replaced", [&] { edit->SetSel(0, -1), edit->SetReplaceSel(L"a\nb\nc"); }, 3},
        {L"direct", [&] { direct->Write(L"x"); }, 1},
        {L"again", [&] { edit->SetText(text.c_str()); }, lines},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.change();
        EXPECT_EQ(edit->GetLineCount(), c.expectLines);
        EXPECT_EQ(edit->LineFromChar(static_cast<long>(std::wstring(edit->GetText()).size())), c.expectLines - 1);
    }
}

} // namespace
