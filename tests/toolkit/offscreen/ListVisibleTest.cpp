// A row asked to be in view while the list's layout is pending is in view
// once the layout has been done; bringing a row into view measures no row.
#include "toolkit/LayoutWindowTest.h"

#include <gtest/gtest.h>

using namespace DuiLib;
using namespace toolkit_test;

namespace {

const wchar_t kLayout[] = LR"(<Window size="400,300">
  <VerticalLayout>
    <List name="list" vscrollbar="true">
      <ListHeader height="24"><ListHeaderItem text="Subject" width="200"/><ListHeaderItem text="From"/></ListHeader>
    </List>
  </VerticalLayout>
</Window>)";

class ListVisible : public LayoutWindowTest
{
protected:
    void SetUp() override
    {
        Open(kLayout, 0, 0, 400, 300);
        ASSERT_FALSE(HasFatalFailure());
        list = wnd->Get<CListUI>(L"list");
    }
    void Paint()
    {
        InvalidateRect(*wnd, nullptr, FALSE);
        UpdateWindow(*wnd);
        DuiPumpPending();
    }
    bool InView(int index)
    {
        RECT body = list->GetList()->GetPos(), row = list->GetItemAt(index)->GetPos();
        return row.top >= body.top && row.bottom <= body.bottom;
    }
    CListUI* list = nullptr;
};

TEST_F(ListVisible, RowsSelectedBeforeTheLayoutAreInViewAfterIt)
{
    const struct
    {
        const wchar_t* name;
        std::function<void()> act;
        int row;
    } cases[] = {
        {L"filled and selected at once", [&] { FillList(list, 300), list->SelectItem(250); }, 250},
        {L"more rows, then back near the top", [&] { FillList(list, 100), list->SelectItem(3); }, 3},
        {L"selected then made visible at the end", [&] { list->SelectItem(399), list->EnsureVisible(399); },
         399},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.act();
        Paint();
        EXPECT_TRUE(InView(c.row));
    }
}

// A row that counts how often it is measured.
class CCountedRow : public CListTextElementUI
{
public:
    static inline int measured = 0;
    SIZE EstimateSize(SIZE available) override
    {
        ++measured;
        return CListTextElementUI::EstimateSize(available);
    }
};

TEST_F(ListVisible, BringingARowIntoViewMeasuresNoRow)
{
    for (int i = 0; i < 3000; ++i) {
        auto* row = new CCountedRow;
        list->Add(row);
        row->SetText(0, (L"row " + std::to_wstring(i)).c_str());
    }
    Paint();
    for (int target : {2999, 1500, 0, 2998}) {
        SCOPED_TRACE(target);
        list->SelectItem(target);
        Paint();
        CCountedRow::measured = 0;
        list->EnsureVisible(target);
        EXPECT_EQ(CCountedRow::measured, 0) << "rows measured to find the target";
        Paint();
        EXPECT_TRUE(InView(target));
    }
}

} // namespace
