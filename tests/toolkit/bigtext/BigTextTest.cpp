// A text view holding a text of 150,000 paragraphs (some of them long and
// wrapped, Chinese and English) as a real window under X: its first and
// last lines, the wheel (also over text not laid out yet), a selection over
// several pages copied whole, and rewrapping when the window is made
// narrower. Pointer and keys come from xdotool, the clipboard is read back
// by xclip.
#include "toolkit/ScreenCapture.h"
#include "toolkit/WrappedLayout.h"
#include "toolkit/XClient.h"

#include <gtest/gtest.h>

using namespace DuiLib;
using namespace toolkit_test;

namespace {

const wchar_t kLayout[] = LR"(<Window size="700,500">
  <Font id="0" name="Noto Sans CJK SC" size="15" default="true"/>
  <VerticalLayout bkcolor="#FFFFFFFF">
    <RichEdit name="text" readonly="true" multiline="true" wantreturn="true" vscrollbar="true"
              textcolor="#FF000000" bkcolor="#FFFFFFFF" textpadding="6,4,6,4"/>
  </VerticalLayout>
</Window>)";

const int kParagraphs = 150000;

// Short lines at both ends; in between every fiftieth paragraph is long enough to wrap.
bool IsLong(int k)
{
    return k >= 2000 && k < kParagraphs - 2000 && k % 50 == 7;
}

class BigText : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(UseGtkBackend()) << "no display";
        for (int k = 0; k < kParagraphs; ++k) {
            starts.push_back(static_cast<long>(text.size()));
            if (IsLong(k)) {
                text += L"第" + std::to_wstring(k) + L"段：";
                for (int i = 0; i < 6; ++i)
                    text += L"一段很长的中文文字，用来换行。a long paragraph of WWMMWW mmwwmm words that wraps, ";
            } else {
                text += L"第" + std::to_wstring(k) + L"行 line " + std::to_wstring(k) +
                        L": the quick brown fox jumps over the lazy dog";
            }
            if (k + 1 < kParagraphs)
                text += L"\n";
        }
    }
    static void TearDownTestSuite()
    {
        text.clear();
        starts.clear();
    }
    void SetUp() override
    {
        wnd = new CTestWnd(kLayout);
        h = wnd->Create(nullptr, L"Big text", WS_POPUP, 0, 40, 40, 700, 500);
        ASSERT_NE(h, nullptr);
        wnd->ShowWindow(true);
        ASSERT_TRUE(PumpUntilTrue([&] { return !wnd->log.empty() && IsWindowVisible(h); }));
        edit = wnd->Get<CRichEditUI>(L"text");
        ASSERT_NE(edit, nullptr);
        edit->SetText(text.c_str());
        lh = edit->GetLineHeight();
        ASSERT_GT(lh, 0);
        // Somewhere no test clicks, so that the first click moves the pointer.
        static int tests = 0;
        pointer = Screen(200 + 3 * tests++, 300);
        ASSERT_EQ(PointerTo(pointer), 0);
        // Focus by a click, as a user would, where the tests do not click
        // (a second click there would be a double click).
        ASSERT_EQ(Click(edit->GetTextRect().right - 20, edit->GetTextRect().bottom - lh), 0);
        ASSERT_TRUE(PumpUntilTrue([&] { return edit->IsFocused(); }));
    }
    void TearDown() override
    {
        if (wnd) {
            wnd->Close();
            DuiPumpPending();
            delete wnd;
        }
    }

    POINT Screen(int x, int y) const
    {
        POINT p{x, y};
        ClientToScreen(h, &p);
        return p;
    }
    int Click(int x, int y)
    {
        // A move with --sync to where the pointer already is waits for a motion that never comes.
        POINT to = Screen(x, y);
        if ((to.x != pointer.x || to.y != pointer.y) && PointerTo(to) != 0)
            return -1;
        pointer = to;
        return Xdotool({"click", "1"});
    }
    int Key(const std::string& keys) { return Xdotool({"key", "--clearmodifiers", keys}); }
    int Left() const { return edit->GetTextRect().left + 1; }
    int Caret() const { return static_cast<int>(edit->GetCaret()); }
    void Shot(const std::string& name) { EXPECT_TRUE(CaptureShownWindow(h, "bigtext_" + name + ".png")) << name; }
    // The caret's line is wholly in the text's rectangle.
    ::testing::AssertionResult CaretInView() const
    {
        RECT c = edit->GetCaretRect(), t = edit->GetTextRect();
        if (c.top >= t.top && c.bottom <= t.bottom)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << "caret " << c.top << "-" << c.bottom << " outside " << t.top << "-" << t.bottom;
    }

    static std::wstring text;
    static std::vector<long> starts;
    CTestWnd* wnd = nullptr;
    HWND h = nullptr;
    CRichEditUI* edit = nullptr;
    int lh = 0;
    POINT pointer{-1, -1};
};

std::wstring BigText::text;
std::vector<long> BigText::starts;

TEST_F(BigText, ShowsItsFirstAndLastLinesAndScrollsByTheWheel)
{
    ASSERT_EQ(Key("ctrl+Home"), 0);
    ASSERT_TRUE(PumpUntilTrue([&] { return Caret() == 0 && edit->GetScrollPos().cy == 0; }));
    Shot("first");
    // Clicks at the start of the first lines land on their paragraphs.
    const RECT t = edit->GetTextRect();
    for (int line : {0, 1, 5}) {
        SCOPED_TRACE(line);
        ASSERT_EQ(Click(Left(), t.top + line * lh + lh / 2), 0);
        EXPECT_TRUE(PumpUntilTrue([&] { return Caret() == starts[line]; })) << Caret();
    }

    ASSERT_EQ(Key("ctrl+End"), 0);
    ASSERT_TRUE(PumpUntilTrue([&] { return Caret() == static_cast<long>(text.size()); }));
    EXPECT_TRUE(CaretInView());
    // The last line ends the view: no gap below it.
    EXPECT_GT(edit->GetCaretRect().bottom, t.bottom - lh);
    Shot("last");
    RECT last = edit->GetCaretRect();
    ASSERT_EQ(Click(Left(), (last.top + last.bottom) / 2), 0);
    EXPECT_TRUE(PumpUntilTrue([&] { return Caret() == starts.back(); })) << Caret();
    ASSERT_EQ(Click(Left(), (last.top + last.bottom) / 2 - 4 * lh), 0);
    EXPECT_TRUE(PumpUntilTrue([&] { return Caret() == starts[kParagraphs - 5]; })) << Caret();

    // Three lines a notch, up and down again.
    const int end = edit->GetScrollPos().cy;
    ASSERT_GT(end, 0);
    ASSERT_EQ(Xdotool({"click", "--repeat", "4", "--delay", "30", "4"}), 0);
    EXPECT_TRUE(PumpUntilTrue([&] { return edit->GetScrollPos().cy == end - 12 * lh; })) << edit->GetScrollPos().cy;
    Shot("wheel_up");
    // What was six lines above the last is twelve lines further down.
    ASSERT_EQ(Click(Left(), (last.top + last.bottom) / 2 - 6 * lh), 0);
    EXPECT_TRUE(PumpUntilTrue([&] { return Caret() == starts[kParagraphs - 7 - 12]; })) << Caret();
    ASSERT_EQ(Xdotool({"click", "--repeat", "4", "--delay", "30", "5"}), 0);
    EXPECT_TRUE(PumpUntilTrue([&] { return edit->GetScrollPos().cy == end; })) << edit->GetScrollPos().cy;
    // The scroll bar ends where the text does.
    EXPECT_EQ(edit->GetVerticalScrollBar()->GetScrollRange(), end);
}

TEST_F(BigText, ASelectionOverSeveralPagesIsCopiedWhole)
{
    // From the last line's start forty lines up: two pages and more.
    ASSERT_EQ(Key("ctrl+End"), 0);
    ASSERT_TRUE(PumpUntilTrue([&] { return Caret() == static_cast<long>(text.size()); }));
    ASSERT_EQ(Key("Home"), 0);
    ASSERT_TRUE(PumpUntilTrue([&] { return Caret() == starts.back(); }));
    ASSERT_EQ(Xdotool({"key", "--delay", "10", "--repeat", "40", "shift+Up"}), 0);
    const long from = starts[kParagraphs - 41];
    ASSERT_TRUE(PumpUntilTrue([&] { return Caret() == from; })) << Caret();
    EXPECT_TRUE(CaretInView());
    long a = 0, b = 0;
    edit->GetSel(a, b);
    EXPECT_EQ(a, from);
    EXPECT_EQ(b, starts.back());
    Shot("selection");
    ASSERT_EQ(Key("ctrl+c"), 0);
    const std::string expected = DuiToUtf8(text.substr(from, starts.back() - from));
    std::string out;
    EXPECT_TRUE(PumpUntilTrue([&] {
        return Xclip({"-o", "-selection", "clipboard", "-t", "UTF8_STRING"}, "", &out) == 0 && out == expected;
    })) << out.size() << " bytes of " << expected.size();
}

TEST_F(BigText, RewrapsWhenTheWindowGetsNarrower)
{
    // A long paragraph in the middle, its start at the top of the view.
    int k = kParagraphs / 2;
    while (!IsLong(k))
        ++k;
    edit->SetSel(starts[k + 1], starts[k + 1]);
    edit->SetSel(starts[k], starts[k]);
    ASSERT_TRUE(CaretInView());
    const long end = starts[k + 1] - 1;
    // A plain pango layout of the paragraph at the text's width tells where its lines start.
    auto check = [&](const char* name) {
        SCOPED_TRACE(name);
        const RECT t = edit->GetTextRect();
        // The paragraph's first line at the top of the view.
        edit->SetScrollPos({0, edit->GetScrollPos().cy + edit->GetCaretRect().top - t.top});
        cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
        cairo_t* cr = cairo_create(s);
        const std::string u = DuiToUtf8(text.substr(starts[k], end - starts[k]));
        PangoLayout* ref = WrappedLayout(cr, wnd->PM().GetFont(0), u, t.right - t.left);
        const int lines = pango_layout_get_line_count(ref);
        EXPECT_EQ(edit->LineFromChar(end) - edit->LineFromChar(starts[k]) + 1, lines);
        // A click at the start of its second and last line.
        RECT first = edit->GetCaretRect();
        for (int line : {1, lines - 1}) {
            SCOPED_TRACE(line);
            PangoLayoutLine* pl = pango_layout_get_line_readonly(ref, line);
            const long expected = starts[k] + g_utf8_pointer_to_offset(u.c_str(), u.c_str() + pl->start_index);
            EXPECT_EQ(Click(Left(), first.top + line * lh + lh / 2), 0);
            EXPECT_TRUE(PumpUntilTrue([&] { return Caret() == expected; })) << Caret() << " for " << expected;
        }
        g_object_unref(ref);
        cairo_destroy(cr);
        cairo_surface_destroy(s);
        Shot(name);
        // Forty notches up over paragraphs not laid out yet, long ones among
        // them: the text moves by just as much as the view.
        const RECT before = edit->GetCaretRect();
        EXPECT_EQ(Xdotool({"click", "--repeat", "40", "--delay", "20", "4"}), 0);
        EXPECT_TRUE(PumpUntilTrue([&] { return edit->GetCaretRect().top - before.top >= 120 * lh - 1; }))
            << edit->GetCaretRect().top - before.top << " for " << 120 * lh;
        EXPECT_NEAR(edit->GetCaretRect().top - before.top, 120 * lh, 1);
        Shot(std::string(name) + "_wheel");
        edit->SetSel(starts[k], starts[k]);
        return lines;
    };
    ASSERT_EQ(Click(Left(), edit->GetCaretRect().top + lh / 2), 0);
    ASSERT_TRUE(PumpUntilTrue([&] { return Caret() == starts[k]; })) << Caret();
    const int wide = check("wide");
    ::MoveWindow(h, 40, 40, 360, 500, TRUE);
    ASSERT_TRUE(PumpUntilTrue([&] { return edit->GetPos().right - edit->GetPos().left == 360; }));
    EXPECT_TRUE(CaretInView());
    const int narrow = check("narrow");
    EXPECT_GT(narrow, wide);
}

} // namespace
