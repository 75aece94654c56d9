// The tip (placeholder) of an edit: shown only while empty and unfocused,
// never part of the text.
#include "platform/dui/Offscreen.h"
#include "toolkit/ToolkitTestWindow.h"

#include <gtest/gtest.h>

using namespace DuiLib;
using namespace toolkit_test;

namespace {

TEST(EditTip, ShownOnlyWhileEmptyAndUnfocused)
{
    CTestWnd wnd;
    ASSERT_NE(wnd.Create(nullptr, L"tip", WS_POPUP, 0, 0, 0, 480, 380), nullptr);
    wnd.ShowWindow(true);
    DuiPumpPending();
    auto* edit = wnd.Get<CEditUI>(L"edit");
    edit->SetAttribute(L"tipvalue", L"搜索邮件 Search");
    EXPECT_TRUE(edit->IsShowingTip());
    EXPECT_EQ(edit->GetText(), L"");

    POINT c = wnd.Center(L"edit");
    Offscreen::Click(wnd.GetHWND(), c.x, c.y);
    DuiPumpPending();
    EXPECT_FALSE(edit->IsShowingTip()); // focused: the caret is shown instead
    Offscreen::Type(wnd.GetHWND(), L"ab");
    DuiPumpPending();
    EXPECT_EQ(edit->GetText(), L"ab");

    Offscreen::Click(wnd.GetHWND(), 5, 370); // focus elsewhere
    DuiPumpPending();
    EXPECT_FALSE(edit->IsShowingTip()); // has text
    edit->SetText(L"");
    EXPECT_TRUE(edit->IsShowingTip());
    EXPECT_EQ(edit->GetText(), L"");
    wnd.Close();
    DuiPumpPending();
}

} // namespace
