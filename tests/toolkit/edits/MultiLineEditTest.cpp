// Multi-line edits: wrapping, line count, line breaks, caret movement across
// lines and vertical scrolling; the single-line modes the two share.
#include "platform/dui/Offscreen.h"
#include "toolkit/LayoutWindowTest.h"

#include <gtest/gtest.h>

using namespace DuiLib;
using namespace toolkit_test;

namespace {

// Drives edits inside an offscreen 400 by 300 window with synthetic keys, clicks and wheel turns,
// then compares text, caret, selection, line and scroll position. The fixture opens this layout
// anew for each test, so no edit state carries over from one test to the next. Most tests set
// focus and text first, send input to the window, let DuiPumpPending work off what is queued, and
// only then read the edit. Notifications are read from the window's log, which is taken once
// before the input under test so that earlier entries do not count.
const wchar_t kLayout[] = LR"(<Window size="400,300">
  <Font id="0" name="Noto Sans" size="13" default="true"/>
  <VerticalLayout inset="10,10,10,10" childpadding="8">
    <Edit name="single" height="30" maxchar="64"/>
    <Edit name="multi" height="80" width="200" multiline="true" vscrollbar="true"/>
    <Edit name="notes" height="80" width="200" multiline="true" wantreturn="true"/>
    <Control/>
  </VerticalLayout>
</Window>)";

// The window owns the edits. These pointers are plain lookups by name and are valid only while the
// test's window is open.
class MultiLineEdit : public LayoutWindowTest
{
protected:
    void SetUp() override
    {
        Open(kLayout, 0, 0, 400, 300);
        // A fatal assertion inside Open leaves only Open, so it is checked for here before wnd is
        // used.
        ASSERT_FALSE(HasFatalFailure());
        multi = wnd->Get<CEditUI>(L"multi");
        notes = wnd->Get<CEditUI>(L"notes");
        ASSERT_NE(multi, nullptr);
        ASSERT_TRUE(multi->IsMultiLine());
    }
    CEditUI* multi = nullptr;
    CEditUI* notes = nullptr;
};

TEST_F(MultiLineEdit, WrapsAndCountsLines)
{
    multi->SetText(L"short");
    EXPECT_EQ(multi->GetLineCount(), 1);
    // Wrapped lines count; the text itself has no line break.
    multi->SetText(L"alice@example.com;bob@example.org;carol@example.net;dave@example.com;");
    // Where the text wraps depends on the font, so the count is only bounded from below and kept
    // for the comparison after widening.
    int wrapped = multi->GetLineCount();
    EXPECT_GE(wrapped, 3);
    EXPECT_EQ(std::wstring(multi->GetText()).find(L'\n'), std::wstring::npos);
    EXPECT_EQ(multi->LineFromChar(0), 0);
    // Lines count from 0, and the length is a valid position, the one behind the last character.
    // It belongs to the last line, hence wrapped - 1.
    EXPECT_EQ(multi->LineFromChar(multi->GetText().GetLength()), wrapped - 1);
    // The caret at the end is on the last line, below the first.
    RECT end = multi->GetCaretRect();
    multi->SetSel(0, 0);
    RECT start = multi->GetCaretRect();
    EXPECT_GT(end.top, start.top);
    // Wider means fewer lines.
    multi->SetFixedWidth(380);
    // Pumped before counting, so that pending layout with the new width is done.
    DuiPumpPending();
    EXPECT_LT(multi->GetLineCount(), wrapped);
}

// The edit without wantreturn keeps its text and reports "return" instead; the one with it stores
// a single \n and reports nothing. SetText leaves the caret at the end, which is why the typed "b"
// follows the "a".
TEST_F(MultiLineEdit, EnterBreaksLinesOnlyWhenWanted)
{
    multi->SetFocus();
    multi->SetText(L"a");
    wnd->TakeLog();
    Offscreen::Key(*wnd, VK_RETURN);
    Offscreen::Type(*wnd, L"b");
    DuiPumpPending();
    EXPECT_EQ(std::wstring(multi->GetText()), L"ab");
    auto log = wnd->TakeLog();
    EXPECT_NE(std::find(log.begin(), log.end(), L"return:multi"), log.end());

    notes->SetFocus();
    notes->SetText(L"a");
    Offscreen::Key(*wnd, VK_RETURN);
    Offscreen::Type(*wnd, L"b");
    DuiPumpPending();
    EXPECT_EQ(std::wstring(notes->GetText()), L"a\nb");
    EXPECT_EQ(notes->GetLineCount(), 2);
    log = wnd->TakeLog();
    EXPECT_EQ(std::find(log.begin(), log.end(), L"return:notes"), log.end());
    // Pasted CR LF becomes one break; a single-line edit drops it.
    notes->SetReplaceSel(L"\r\nc");
    EXPECT_EQ(std::wstring(notes->GetText()), L"a\nb\nc");
    auto* single = wnd->Get<CEditUI>(L"single");
    single->SetText(L"x");
    // With nothing selected this inserts at the caret: "x" and "1\r\n2" give "x12".
    single->SetReplaceSel(L"1\r\n2");
    EXPECT_EQ(std::wstring(single->GetText()), L"x12");
}

// Focus goes to the next edit in layout order. Both texts are compared, so a tab character landing
// in either one would show.
TEST_F(MultiLineEdit, TabMovesToTheNextEditWithoutTypingATab)
{
    auto* single = wnd->Get<CEditUI>(L"single");
    single->SetText(L"a");
    multi->SetText(L"b");
    single->SetFocus();
    Offscreen::Key(*wnd, VK_TAB);
    DuiPumpPending();
    EXPECT_EQ(wnd->PM().GetFocus(), multi);
    EXPECT_EQ(std::wstring(multi->GetText()), L"b");
    EXPECT_EQ(std::wstring(single->GetText()), L"a");
}

// Positions count the breaks too: "first" is 0 to 4 with its break at 5, "second" starts at 6 with
// its break at 12, and "third" starts at 13.
TEST_F(MultiLineEdit, CaretMovesAcrossLines)
{
    notes->SetFocus();
    notes->SetText(L"first\nsecond\nthird");
    notes->SetSel(8, 8); // "se|cond"
    Offscreen::Key(*wnd, VK_UP);
    DuiPumpPending();
    EXPECT_EQ(notes->LineFromChar(notes->GetCaret()), 0);
    Offscreen::Key(*wnd, VK_DOWN);
    Offscreen::Key(*wnd, VK_DOWN);
    DuiPumpPending();
    EXPECT_EQ(notes->LineFromChar(notes->GetCaret()), 2);
    Offscreen::Key(*wnd, VK_HOME);
    DuiPumpPending();
    EXPECT_EQ(notes->GetCaret(), 13);
    // From 13, the start of "third", Up lands on 6, the start of "second". Shift+End then extends
    // the selection to 12, just before the break.
    Offscreen::Key(*wnd, VK_UP);
    Offscreen::Key(*wnd, VK_END, false, true); // select to the end of "second"
    DuiPumpPending();
    EXPECT_EQ(notes->GetSelStart(), 6);
    EXPECT_EQ(notes->GetSelEnd(), 12);
    Offscreen::Key(*wnd, VK_HOME, true); // Ctrl+Home: start of the text
    DuiPumpPending();
    EXPECT_EQ(notes->GetCaret(), 0);
    // A click on the third line puts the caret there.
    RECT r = notes->GetPos();
    // Moves the caret to the end of the text, so its rectangle gives the height of the third line
    // for the click.
    notes->SetSel(-1, -1);
    RECT c = notes->GetCaretRect();
    Offscreen::Click(*wnd, r.left + 8, (c.top + c.bottom) / 2);
    DuiPumpPending();
    EXPECT_EQ(notes->LineFromChar(notes->GetCaret()), 2);
    EXPECT_EQ(notes->GetCaret(), 13);
}

TEST_F(MultiLineEdit, ScrollsToTheCaret)
{
    std::wstring text;
    for (int i = 0; i < 20; ++i)
        text += L"line " + std::to_wstring(i) + L"\n";
    notes->SetFocus();
    notes->SetText(text.c_str());
    // Nothing is pumped in between: SetText itself must have scrolled. Each of the 20 lines ends
    // in a break, so the caret stands on an empty line after them.
    EXPECT_GT(notes->GetScrollY(), 0); // the caret at the end is in view
    RECT pos = notes->GetPos(), caret = notes->GetCaretRect();
    EXPECT_LE(caret.bottom, pos.bottom);
    EXPECT_GE(caret.top, pos.top);
    Offscreen::Key(*wnd, VK_HOME, true);
    DuiPumpPending();
    EXPECT_EQ(notes->GetScrollY(), 0);
    // The wheel scrolls without moving the caret.
    RECT r = notes->GetPos();
    // A negative delta turns the wheel towards the end of the text.
    Offscreen::Wheel(*wnd, (r.left + r.right) / 2, (r.top + r.bottom) / 2, -WHEEL_DELTA);
    DuiPumpPending();
    EXPECT_GT(notes->GetScrollY(), 0);
    EXPECT_EQ(notes->GetCaret(), 0);
    ASSERT_TRUE(Offscreen::Screenshot(*wnd, "multiline_edit.png"));
}

TEST_F(MultiLineEdit, TheScrollBarThumbDragsAndTheTrackPages)
{
    std::wstring text;
    for (int i = 0; i < 12; ++i)
        text += L"name" + std::to_wstring(i) + L"@example.com;";
    multi->SetFocus();
    multi->SetText(text.c_str());
    // Back to the start, so that the thumb is at the top of the bar, where the mouse goes down.
    multi->SetSel(0, 0);
    ASSERT_EQ(multi->GetScrollY(), 0);
    RECT pos = multi->GetPos();
    int x = pos.right - 10, y = pos.top + 8; // on the thumb at the top of the bar
    Offscreen::MouseDown(*wnd, x, y);
    Offscreen::MouseMove(*wnd, x, y + 20);
    Offscreen::MouseUp(*wnd, x, y + 20);
    DuiPumpPending();
    int dragged = multi->GetScrollY();
    EXPECT_GT(dragged, 0);
    EXPECT_EQ(multi->GetCaret(), 0);           // the text keeps its caret and selection
    Offscreen::Click(*wnd, x, pos.bottom - 4); // the track below the thumb
    DuiPumpPending();
    EXPECT_GT(multi->GetScrollY(), dragged);
    // Without the bar the same place is text.
    multi->ShowVScrollBar(false);
    // The point where the drag began, near the right end of a line, so the caret must leave 0.
    Offscreen::Click(*wnd, x, pos.top + 8);
    DuiPumpPending();
    EXPECT_GT(multi->GetCaret(), 0);
}

// Every row starts from "1234" with "23" selected. Refused input leaves the text and the selection
// 1 to 3; accepted input replaces "23" and leaves the caret behind the new character, as "9" gives
// "194" with the caret at 2. With a limit of 4 the "X" still fits, since 4 - 2 + 1 = 3.
TEST_F(MultiLineEdit, RefusedTypingKeepsTheSelection)
{
    struct Case
    {
        const char* name;
        std::function<void(CEditUI*)> setup;
        std::wstring typed;
        std::wstring expected;
        long selStart, selEnd;
    };
    const std::vector<Case> cases = {
        {"digits only refuses a letter", [](CEditUI* e) { e->SetNumberOnly(true); }, L"a", L"1234", 1, 3},
        {"digits only takes a digit", [](CEditUI* e) { e->SetNumberOnly(true); }, L"9", L"194", 2, 2},
        {"a full edit still replaces its selection", [](CEditUI* e) { e->SetMaxChar(4); }, L"X", L"1X4", 2,
         2},
        {"read only", [](CEditUI* e) { e->SetReadOnly(true); }, L"X", L"1234", 1, 3},
    };
    auto* edit = wnd->Get<CEditUI>(L"single");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // All rows share one edit, so the modes of the row before are undone first.
        edit->SetNumberOnly(false);
        edit->SetReadOnly(false);
        edit->SetMaxChar(64);
        edit->SetText(L"1234");
        edit->SetFocus();
        c.setup(edit);
        // Selected last, after text, focus and mode, so that none of them can disturb it.
        edit->SetSel(1, 3);
        Offscreen::Type(*wnd, c.typed);
        DuiPumpPending();
        EXPECT_EQ(std::wstring(edit->GetText()), c.expected);
        EXPECT_EQ(edit->GetSelStart(), c.selStart);
        EXPECT_EQ(edit->GetSelEnd(), c.selEnd);
    }
}

} // namespace

namespace {

TEST_F(MultiLineEdit, CopyCutAndPaste)
{
    auto* single = wnd->Get<CEditUI>(L"single");
    single->SetFocus();
    single->SetText(L"alice;bob");
    single->SetSel(0, 5);
    Offscreen::Key(*wnd, 'C', true);
    std::wstring clip;
    ASSERT_TRUE(DuiGetClipboardText(clip));
    EXPECT_EQ(clip, L"alice");
    // An end of -1 means the end of the text, so this selects ";bob".
    single->SetSel(5, -1);
    Offscreen::Key(*wnd, 'X', true);
    EXPECT_EQ(std::wstring(single->GetText()), L"alice");
    ASSERT_TRUE(DuiGetClipboardText(clip));
    EXPECT_EQ(clip, L";bob");
    wnd->TakeLog();
    // The cut left the caret behind "alice", so pasting there restores the text.
    Offscreen::Key(*wnd, VK_INSERT, false, true); // Shift+Insert pastes
    EXPECT_EQ(std::wstring(single->GetText()), L"alice;bob");
    auto log = wnd->TakeLog();
    EXPECT_NE(std::find(log.begin(), log.end(), L"textchanged:single"), log.end());

    // Pasted text goes through the edit's rules.
    DuiSetClipboardText(L"12\r\n34x");
    single->SetText(L"");
    single->SetNumberOnly(true);
    // The break is dropped and the "x" refused, while the digits around them are kept: "1234".
    Offscreen::Key(*wnd, 'V', true);
    EXPECT_EQ(std::wstring(single->GetText()), L"1234");
    single->SetNumberOnly(false);

    // A password is never copied; a read-only edit copies but takes nothing.
    DuiSetClipboardText(L"before");
    single->SetPasswordMode(true);
    single->SetText(L"secret");
    single->SetSelAll();
    // The clipboard holds "before", so a copy or cut that got through would replace it.
    Offscreen::Key(*wnd, 'C', true);
    Offscreen::Key(*wnd, 'X', true);
    ASSERT_TRUE(DuiGetClipboardText(clip));
    EXPECT_EQ(clip, L"before");
    EXPECT_EQ(std::wstring(single->GetText()), L"secret");
    single->SetPasswordMode(false);
    single->SetReadOnly(true);
    single->SetText(L"fixed");
    single->SetSelAll();
    // On a read-only edit the cut works as a copy: the clipboard gets "fixed" and the text stays.
    Offscreen::Key(*wnd, 'X', true);
    Offscreen::Key(*wnd, 'V', true);
    EXPECT_EQ(std::wstring(single->GetText()), L"fixed");
    ASSERT_TRUE(DuiGetClipboardText(clip));
    EXPECT_EQ(clip, L"fixed");
}

} // namespace
