// A row asked to be in view while the list's layout is pending is in view
// once the layout has been done; bringing a row into view measures no row.
// A list in row mode holds controls only for the rows in view, binds them to
// their rows as it scrolls, and answers scroll range, selection, keys and
// clicks in row numbers.
#include "toolkit/LayoutWindowTest.h"

#include "platform/dui/Offscreen.h"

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

constexpr int kRowHeight = 20;

class RowSource : public IListRowSourceUI
{
public:
    CControlUI* MakeRowControl() override
    {
        ++made;
        return new CListLabelElementUI;
    }
    void BindRow(CControlUI* c, int row) override
    {
        ++bound;
        c->SetText((L"row " + std::to_wstring(row)).c_str());
    }
    int GetRowHeight(int) override { return kRowHeight; }
    int made = 0;
    int bound = 0;
};

class ListRowMode : public LayoutWindowTest
{
protected:
    void SetUp() override
    {
        Open(kLayout, 0, 0, 400, 300);
        ASSERT_FALSE(HasFatalFailure());
        list = wnd->Get<CListUI>(L"list");
        list->SetRowSource(&source);
        list->SetRowCount(kRows);
        Paint();
    }
    RECT Body() const { return list->GetList()->GetPos(); }
    int ViewHeight() const
    {
        const RECT b = Body();
        return b.bottom - b.top;
    }
    // Every row that meets the view has a control, showing that row where it
    // belongs; none out of view has one.
    void ExpectBoundToView(const char* when)
    {
        SCOPED_TRACE(when);
        const int scroll = list->GetScrollPos().cy;
        const RECT body = Body();
        const int first = scroll / kRowHeight;
        const int last = std::min(kRows - 1, (scroll + ViewHeight() - 1) / kRowHeight);
        for (int r = first; r <= last; ++r) {
            CControlUI* c = list->GetItemAt(r);
            ASSERT_NE(c, nullptr) << "row " << r;
            EXPECT_EQ(std::wstring(c->GetText()), L"row " + std::to_wstring(r));
            EXPECT_EQ(list->GetItemIndex(c), r);
            EXPECT_EQ(c->GetPos().top, body.top + r * kRowHeight - scroll) << "row " << r;
            EXPECT_EQ(c->GetPos().bottom - c->GetPos().top, kRowHeight);
        }
        for (int r : {first - 3, last + 3, 0, kRows - 1})
            if (r >= 0 && r < kRows && (r < first - 1 || r > last + 2))
                EXPECT_EQ(list->GetItemAt(r), nullptr) << "row " << r;
    }
    POINT RowPoint(int row)
    {
        RECT r = list->GetItemAt(row)->GetPos();
        return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }

    static constexpr int kRows = 100000;
    RowSource source;
    CListUI* list = nullptr;
};

TEST_F(ListRowMode, RowsAreBoundAsTheViewScrolls)
{
    EXPECT_EQ(list->GetCount(), kRows);
    const int pool = ViewHeight() / kRowHeight + 2;
    EXPECT_LE(source.made, pool);
    ExpectBoundToView("at the top");
    const struct
    {
        const char* name;
        std::function<void()> act;
    } steps[] = {
        {"a page down", [&] { list->PageDown(); }},
        {"a line down", [&] { list->LineDown(); }},
        {"half way, off a row boundary", [&] { list->SetScrollPos({0, 50000 * kRowHeight + 7}); }},
        {"the end", [&] { list->EndDown(); }},
        {"the wheel up", [&] {
             Offscreen::Wheel(*wnd, 100, 150, 120);
             DuiPumpPending();
         }},
        {"the top again", [&] { list->HomeUp(); }},
    };
    for (const auto& s : steps) {
        s.act();
        // Scrolling binds the rows itself: no layout is asked for.
        EXPECT_FALSE(wnd->PM().IsUpdateNeeded()) << s.name;
        ExpectBoundToView(s.name);
        Paint();
        ExpectBoundToView(s.name);
    }
    EXPECT_LE(source.made, pool) << "the pool grew while scrolling";
}

TEST_F(ListRowMode, TheScrollRangeFollowsTheRowCount)
{
    const struct
    {
        int rows;
        bool bar;
    } cases[] = {{kRows, true}, {1000, true}, {3, false}, {0, false}, {kRows, true}};
    list->SetScrollPos({0, 999999 * kRowHeight});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rows);
        list->SetRowCount(c.rows);
        // A row that is gone has no control, even before the layout.
        EXPECT_EQ(list->GetItemAt(c.rows), nullptr);
        EXPECT_EQ(list->GetCount(), c.rows);
        Paint();
        EXPECT_EQ(list->GetVerticalScrollBar()->IsVisible(), c.bar);
        if (c.bar) {
            EXPECT_EQ(list->GetScrollRange().cy, c.rows * kRowHeight - ViewHeight());
            // Scrolled to the end: the last row sits at the bottom of the view.
            list->EndDown();
            const RECT last = list->GetItemAt(c.rows - 1)->GetPos();
            EXPECT_EQ(last.bottom, Body().bottom);
        } else {
            EXPECT_EQ(list->GetScrollPos().cy, 0);
            for (int r = 0; r < c.rows; ++r)
                EXPECT_EQ(list->GetItemAt(r)->GetPos().top, Body().top + r * kRowHeight);
        }
    }
}

TEST_F(ListRowMode, SelectionAndEnsureVisibleGoByRowNumber)
{
    const int viewRows = ViewHeight() / kRowHeight;
    list->SetFocus();
    const struct
    {
        const char* name;
        std::function<void()> act;
        int row;
    } cases[] = {
        {"selected far down", [&] { list->SelectItem(70000); }, 70000},
        {"the key down", [&] { Offscreen::Key(*wnd, VK_DOWN); }, 70001},
        {"the key up twice", [&] { Offscreen::Key(*wnd, VK_UP), Offscreen::Key(*wnd, VK_UP); }, 69999},
        {"the end key", [&] { Offscreen::Key(*wnd, VK_END); }, kRows - 1},
        {"selected near the top", [&] { list->SelectItem(3); }, 3},
        {"the home key", [&] { Offscreen::Key(*wnd, VK_HOME); }, 0},
        {"selected while a layout is pending", [&] {
             list->SetRowCount(kRows);
             list->SelectItem(40000);
         }, 40000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.act();
        Paint();
        EXPECT_EQ(list->GetCurSel(), c.row);
        CControlUI* row = list->GetItemAt(c.row);
        ASSERT_NE(row, nullptr);
        EXPECT_GE(row->GetPos().top, Body().top);
        EXPECT_LE(row->GetPos().bottom, Body().bottom);
        ExpectBoundToView(c.name);
    }
    // Far rows: the view moves the least that shows them.
    list->SelectItem(0);
    list->SelectItem(viewRows + 10);
    Paint();
    EXPECT_EQ(list->GetItemAt(viewRows + 10)->GetPos().bottom, Body().bottom);
}

TEST_F(ListRowMode, TheSelectionStaysWithItsRowAcrossScrolls)
{
    // A click selects the row under the mouse by its number.
    list->SetScrollPos({0, 20000 * kRowHeight});
    Paint();
    const POINT p = RowPoint(20004);
    Offscreen::Click(*wnd, p.x, p.y);
    DuiPumpPending();
    ASSERT_EQ(list->GetCurSel(), 20004);
    auto* marked = static_cast<IListItemUI*>(list->GetItemAt(20004)->GetInterface(DUI_CTR_LISTITEM));
    EXPECT_TRUE(marked->IsSelected());
    // Scrolled away, the same control shows another row, unmarked.
    for (int at : {20001, 20010, 60000, 0}) {
        SCOPED_TRACE(at);
        list->SetScrollPos({0, at * kRowHeight});
        for (int r = at; r < at + 5; ++r) {
            auto* item = static_cast<IListItemUI*>(list->GetItemAt(r)->GetInterface(DUI_CTR_LISTITEM));
            EXPECT_EQ(item->IsSelected(), r == 20004) << "row " << r;
        }
        EXPECT_EQ(list->GetCurSel(), 20004);
    }
    list->SetScrollPos({0, 20000 * kRowHeight});
    Paint();
    marked = static_cast<IListItemUI*>(list->GetItemAt(20004)->GetInterface(DUI_CTR_LISTITEM));
    EXPECT_TRUE(marked->IsSelected());
    // Enter on a selection scrolled out of view activates its row.
    list->SetScrollPos({0, 0});
    wnd->TakeLog();
    list->SetFocus();
    Offscreen::Key(*wnd, VK_RETURN);
    DuiPumpPending();
    EXPECT_NE(list->GetItemAt(20004), nullptr);
    const auto log = wnd->TakeLog();
    EXPECT_NE(std::find(log.begin(), log.end(), L"itemactivate:"), log.end());
}

TEST_F(ListRowMode, AnOrdinaryListTakesNoRowsFromASourceItHasNot)
{
    // Rows added to a list in row mode are refused: the source makes them.
    auto* row = new CListLabelElementUI;
    EXPECT_FALSE(list->Add(row));
    delete row;
    // Back to an ordinary list: its own rows count again.
    list->SetRowSource(nullptr);
    EXPECT_EQ(list->GetCount(), 0);
    FillList(list, 30);
    Paint();
    EXPECT_EQ(list->GetCount(), 30);
    EXPECT_NE(list->GetItemAt(29), nullptr);
}

} // namespace
