// A list row whose text its box cuts ends with the ellipsis and has its
// whole text as its tooltip; a row that fits, or one with a tooltip of its
// own, keeps what it has.
#include "toolkit/LayoutWindowTest.h"

#include <gtest/gtest.h>

using namespace DuiLib;
using namespace toolkit_test;

namespace {

const wchar_t kLayout[] = LR"(<Window size="400,300">
  <HorizontalLayout>
    <List name="plain" width="150" header="hidden"/>
    <List name="marked" width="150" header="hidden" itemshowhtml="true"/>
    <Control/>
  </HorizontalLayout>
</Window>)";

class RowTip : public LayoutWindowTest
{
protected:
    void SetUp() override
    {
        Open(kLayout, 0, 0, 400, 300);
        ASSERT_FALSE(HasFatalFailure());
    }
};

TEST_F(RowTip, ACutRowEndsWithTheEllipsisAndShowsItsWholeText)
{
    const struct
    {
        const wchar_t* list;
        const wchar_t* text;
        const wchar_t* own; // the row's own tooltip
        const wchar_t* tip;
    } cases[] = {
        {L"plain", L"cecil@example.test(Login failed)", L"", L"cecil@example.test(Login failed)"},
        {L"plain", L"Inbox", L"", L""},
        {L"plain", L"cecil@example.test(Login failed)", L"Sign in again", L"Sign in again"},
        {L"marked", L"<x 16><i nothing.png >{x 4}<b>cecil@example.test</b>(Login failed)", L"",
         L"cecil@example.test(Login failed)"},
        {L"marked", L"<x 2>a <<b>", L"", L""},
        {L"marked", L"<x 2>a <<b> and a rather long name that does not fit", L"",
         L"a <b> and a rather long name that does not fit"},
    };
    std::vector<CListLabelElementUI*> rows;
    for (const auto& c : cases) {
        auto* row = new CListLabelElementUI;
        row->SetText(c.text);
        row->SetToolTip(c.own);
        ASSERT_TRUE(wnd->Get<CListUI>(c.list)->Add(row));
        rows.push_back(row);
    }
    UpdateWindow(*wnd);
    DuiPumpPending();
    for (const wchar_t* list : {L"plain", L"marked"})
        EXPECT_TRUE(wnd->Get<CListUI>(list)->GetListInfo()->uTextStyle & DT_END_ELLIPSIS) << DuiToUtf8(list);
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(DuiToUtf8(cases[i].text));
        EXPECT_GT(rows[i]->GetPos().right, rows[i]->GetPos().left);
        EXPECT_EQ(std::wstring(rows[i]->GetToolTip()), cases[i].tip);
    }
}

} // namespace
