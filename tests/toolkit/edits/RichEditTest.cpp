// The rich edit: editing through the shared text core, the container's
// scroll bar, and growing with its lines up to a limit.
#include "platform/dui/Offscreen.h"
#include "toolkit/LayoutWindowTest.h"

#include <gtest/gtest.h>

using namespace DuiLib;
using namespace toolkit_test;

namespace {

const wchar_t kLayout[] = LR"(<Window size="400,400">
  <Font id="0" name="Noto Sans" size="13" default="true"/>
  <VerticalLayout inset="10,10,10,10" childpadding="8">
    <RichEdit name="note" width="240" inset="2,2,2,2" bordersize="1" bordercolor="#FFD0D4DA"
              autoheight="true" maxlines="3" vscrollbar="true"/>
    <RichEdit name="plain" width="240" height="60" wantreturn="false"/>
    <Control/>
  </VerticalLayout>
</Window>)";

class RichEdit : public LayoutWindowTest
{
protected:
    void SetUp() override
    {
        Open(kLayout, 0, 0, 400, 400);
        ASSERT_FALSE(HasFatalFailure());
        note = wnd->Get<CRichEditUI>(L"note");
        ASSERT_NE(note, nullptr);
        ASSERT_TRUE(note->IsAutoHeight());
    }
    CRichEditUI* note = nullptr;
};

TEST_F(RichEdit, GrowsWithItsLinesUpToTheLimit)
{
    const int line = note->GetLineHeight();
    ASSERT_GT(line, 0);
    // Inset and text padding around n lines.
    const int frame = 2 + 2 + 3 + 3;
    EXPECT_EQ(note->HeightForLines(3), 3 * line + frame);
    EXPECT_EQ(note->GetHeight(), line + frame); // empty: one line

    note->SetFocus();
    Offscreen::Type(*wnd, L"one");
    Offscreen::Key(*wnd, VK_RETURN);
    Offscreen::Type(*wnd, L"two");
    DuiPumpPending();
    EXPECT_EQ(std::wstring(note->GetText()), L"one\ntwo");
    EXPECT_EQ(note->GetHeight(), 2 * line + frame);
    EXPECT_FALSE(note->GetVerticalScrollBar()->IsVisible());

    // Beyond the limit the height stays and the scroll bar takes over.
    note->SetText(L"1\n2\n3\n4\n5");
    DuiPumpPending();
    EXPECT_EQ(note->GetLineCount(), 5);
    EXPECT_EQ(note->GetHeight(), 3 * line + frame);
    EXPECT_TRUE(note->GetVerticalScrollBar()->IsVisible());
    EXPECT_GT(note->GetScrollPos().cy, 0); // the caret at the end is in view
    RECT caret = note->GetCaretRect(), text = note->GetTextRect();
    EXPECT_LE(caret.bottom, text.bottom);

    // Shrinking again hides the bar.
    note->SetText(L"short");
    DuiPumpPending();
    EXPECT_EQ(note->GetHeight(), line + frame);
    EXPECT_FALSE(note->GetVerticalScrollBar()->IsVisible());
    EXPECT_EQ(note->GetScrollPos().cy, 0);
}

TEST_F(RichEdit, WrappedLinesCountAndTheLimitHolds)
{
    note->SetAutoHeight(true, 0); // no limit
    note->SetText(L"a rather long line of text that cannot fit into two hundred and forty pixels");
    DuiPumpPending();
    int lines = note->GetLineCount();
    EXPECT_GE(lines, 2);
    EXPECT_EQ(note->GetHeight(), note->HeightForLines(lines));

    auto* plain = wnd->Get<CRichEditUI>(L"plain");
    plain->SetLimitText(5);
    plain->SetFocus();
    wnd->TakeLog();
    Offscreen::Type(*wnd, L"abcdefg");
    Offscreen::Key(*wnd, VK_RETURN); // without wantreturn: "return", no break
    DuiPumpPending();
    EXPECT_EQ(std::wstring(plain->GetText()), L"abcde");
    auto log = wnd->TakeLog();
    EXPECT_NE(std::find(log.begin(), log.end(), L"return:plain"), log.end());
    EXPECT_NE(std::find(log.begin(), log.end(), L"textchanged:plain"), log.end());
    ASSERT_TRUE(Offscreen::Screenshot(*wnd, "rich_edit.png"));
}

} // namespace
