// The combo: rows from the layout, selection and its notification, the
// drop-down that opens under it without taking the focus, mouse and keys.
#include "platform/dui/Offscreen.h"
#include "toolkit/LayoutWindowTest.h"

#include <gtest/gtest.h>

using namespace DuiLib;
using namespace toolkit_test;

namespace {

const wchar_t kLayout[] = LR"(<Window size="400,300">
  <Font id="0" name="Noto Sans" size="13" default="true"/>
  <Font id="1" name="Noto Sans" size="18"/>
  <VerticalLayout inset="10,10,10,10" childpadding="8">
    <Edit name="edit" height="30"/>
    <Combo name="proto" height="30" width="160" itemfont="1">
      <ListLabelElement name="imap" text="IMAP" selected="true"/>
      <ListLabelElement name="pop3" text="POP3"/>
      <ListLabelElement name="off" text="Disabled" enabled="false"/>
      <ListLabelElement name="smtp" text="SMTP"/>
    </Combo>
    <Combo name="long" height="30" width="160" dropboxsize="0,100"/>
    <Control/>
  </VerticalLayout>
</Window>)";

class Combo : public LayoutWindowTest
{
protected:
    void SetUp() override
    {
        Open(kLayout, 100, 100, 400, 300);
        ASSERT_FALSE(HasFatalFailure());
        wnd->onNotify = [this](TNotifyUI& msg) {
            if (msg.sType == DUI_MSGTYPE_ITEMSELECT && msg.pSender && msg.pSender->GetName() == L"proto")
                selects.push_back({static_cast<int>(msg.wParam), static_cast<int>(msg.lParam)});
        };
        DuiPumpPending();
        combo = wnd->Get<CComboUI>(L"proto");
        ASSERT_NE(combo, nullptr);
        wnd->TakeLog();
    }
    bool Logged(const std::wstring& entry)
    {
        return std::find(wnd->log.begin(), wnd->log.end(), entry) != wnd->log.end();
    }
    // Centre of a row of the open drop-down, in its client coordinates.
    POINT RowCenter(int index)
    {
        RECT r = combo->GetItemAt(index)->GetPos();
        return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }
    void ClickCombo()
    {
        POINT c = wnd->Center(L"proto");
        Offscreen::Click(*wnd, c.x, c.y);
        DuiPumpPending();
    }

    CComboUI* combo = nullptr;
    std::vector<std::pair<int, int>> selects;
};

TEST_F(Combo, RowsFromTheLayoutAndSelection)
{
    EXPECT_EQ(combo->GetCount(), 4);
    EXPECT_EQ(combo->GetCurSel(), 0);
    EXPECT_EQ(std::wstring(combo->GetText()), L"IMAP");
    EXPECT_TRUE(combo->SelectItem(1));
    EXPECT_EQ(std::wstring(combo->GetText()), L"POP3");
    ASSERT_EQ(selects.size(), 1u);
    EXPECT_EQ(selects[0], std::make_pair(1, 0));
    EXPECT_FALSE(combo->SelectItem(2)); // a disabled row cannot be chosen
    EXPECT_EQ(combo->GetCurSel(), 1);
    EXPECT_TRUE(combo->SelectItem(-1));
    EXPECT_EQ(std::wstring(combo->GetText()), L"");
    EXPECT_EQ(selects.back(), std::make_pair(-1, 1));

    // Removing the selected row selects its neighbour; indices follow.
    combo->SelectItem(1);
    combo->RemoveAt(1);
    EXPECT_EQ(combo->GetCount(), 3);
    EXPECT_EQ(std::wstring(combo->GetText()), L"IMAP"); // the next one is disabled: the one before
    auto* smtp = combo->GetItemAt(2);
    EXPECT_EQ(static_cast<IListItemUI*>(smtp->GetInterface(DUI_CTR_LISTITEM))->GetIndex(), 2);
    combo->RemoveAll();
    EXPECT_EQ(combo->GetCurSel(), -1);
    EXPECT_EQ(std::wstring(combo->GetText()), L"");
}

// The drop-down's own first paint starts its window, not the combo's: a
// window that fills its combos when it starts would empty them and close
// the drop-down at once.
TEST_F(Combo, TheDropDownsStartIsNotTheWindowsStart)
{
    int starts = 0;
    wnd->onNotify = [&](TNotifyUI& msg) {
        if (msg.sType == DUI_MSGTYPE_WINDOWINIT) {
            ++starts;
            combo->RemoveAll();
            combo->Add(new CListLabelElementUI);
        }
    };
    ClickCombo();
    if (HWND drop = combo->GetDropDownWindow())
        UpdateWindow(drop);
    DuiPumpPending();
    EXPECT_EQ(starts, 0);
    HWND drop = combo->GetDropDownWindow();
    ASSERT_NE(drop, nullptr);
    EXPECT_TRUE(IsWindowVisible(drop));
    EXPECT_EQ(combo->GetCount(), 4);
}

TEST_F(Combo, ClickOpensWithoutTakingTheFocusAndAClickChooses)
{
    ClickCombo();
    HWND drop = combo->GetDropDownWindow();
    ASSERT_NE(drop, nullptr);
    EXPECT_TRUE(IsWindowVisible(drop));
    EXPECT_TRUE(Logged(L"dropdown:proto"));
    EXPECT_EQ(GetFocus(), wnd->GetHWND());
    EXPECT_EQ(wnd->PM().GetFocus(), combo);
    // Under the combo, as wide as it.
    RECT dr{}, cr = combo->GetPos();
    GetWindowRect(drop, &dr);
    POINT bottomLeft{cr.left, cr.bottom};
    ClientToScreen(*wnd, &bottomLeft);
    EXPECT_EQ(dr.left, bottomLeft.x);
    EXPECT_EQ(dr.top, bottomLeft.y);
    EXPECT_EQ(dr.right - dr.left, cr.right - cr.left);

    POINT row = RowCenter(3);
    Offscreen::Click(drop, row.x, row.y);
    DuiPumpPending();
    EXPECT_EQ(combo->GetCurSel(), 3);
    EXPECT_EQ(std::wstring(combo->GetText()), L"SMTP");
    EXPECT_EQ(combo->GetDropDownWindow(), nullptr);
    EXPECT_FALSE(IsWindow(drop));
    EXPECT_EQ(GetFocus(), wnd->GetHWND());
    EXPECT_EQ(wnd->PM().GetFocus(), combo);
    // The row's own notification reached the combo's window; the rows are back.
    EXPECT_TRUE(Logged(L"itemclick:smtp"));
    EXPECT_EQ(combo->GetItemAt(3)->GetManager(), &wnd->PM());
    EXPECT_EQ(wnd->PM().FindControl(L"smtp"), combo->GetItemAt(3));
    ASSERT_TRUE(Offscreen::Screenshot(*wnd, "combo_closed.png"));

    // A second click on the combo opens, a third closes without a choice.
    ClickCombo();
    ASSERT_NE(combo->GetDropDownWindow(), nullptr);
    ASSERT_TRUE(Offscreen::Screenshot(combo->GetDropDownWindow(), "combo_dropdown.png"));
    ClickCombo();
    EXPECT_EQ(combo->GetDropDownWindow(), nullptr);
    EXPECT_EQ(combo->GetCurSel(), 3);
}

TEST_F(Combo, KeysSelectAndCloseWhileTheComboKeepsTheFocus)
{
    combo->SetFocus();
    Offscreen::Key(*wnd, VK_DOWN); // closed: the next row
    DuiPumpPending();
    EXPECT_EQ(combo->GetCurSel(), 1);
    Offscreen::Key(*wnd, VK_DOWN); // the disabled row is skipped
    DuiPumpPending();
    EXPECT_EQ(combo->GetCurSel(), 3);
    Offscreen::Key(*wnd, VK_DOWN); // at the end it stays
    DuiPumpPending();
    EXPECT_EQ(combo->GetCurSel(), 3);

    Offscreen::Key(*wnd, VK_F4);
    DuiPumpPending();
    ASSERT_NE(combo->GetDropDownWindow(), nullptr);
    Offscreen::Key(*wnd, VK_UP);
    Offscreen::Key(*wnd, VK_UP);
    DuiPumpPending();
    EXPECT_EQ(combo->GetCurSel(), 0);
    EXPECT_NE(combo->GetDropDownWindow(), nullptr);
    Offscreen::Key(*wnd, VK_RETURN);
    DuiPumpPending();
    EXPECT_EQ(combo->GetDropDownWindow(), nullptr);
    EXPECT_EQ(combo->GetCurSel(), 0);

    Offscreen::Key(*wnd, VK_F4);
    Offscreen::Key(*wnd, VK_ESCAPE);
    DuiPumpPending();
    EXPECT_EQ(combo->GetDropDownWindow(), nullptr);
    EXPECT_EQ(combo->GetCurSel(), 0);
    EXPECT_TRUE(IsWindow(*wnd)); // Escape closed the drop-down, not the window

    // The focus moving on closes the drop-down.
    Offscreen::Key(*wnd, VK_F4);
    DuiPumpPending();
    ASSERT_NE(combo->GetDropDownWindow(), nullptr);
    POINT e = wnd->Center(L"edit");
    Offscreen::Click(*wnd, e.x, e.y);
    DuiPumpPending();
    EXPECT_EQ(combo->GetDropDownWindow(), nullptr);
    EXPECT_EQ(wnd->PM().GetFocus(), wnd->Find(L"edit"));
}

TEST_F(Combo, LongListsScrollAndTheWindowGoingAwayClosesIt)
{
    auto* list = wnd->Get<CComboUI>(L"long");
    for (int i = 0; i < 30; ++i) {
        auto* row = new CListLabelElementUI;
        row->SetText((L"account " + std::to_wstring(i) + L"@example.com").c_str());
        list->Add(row);
    }
    list->SelectItem(0);
    list->SetFocus();
    Offscreen::Key(*wnd, VK_F4);
    DuiPumpPending();
    HWND drop = list->GetDropDownWindow();
    ASSERT_NE(drop, nullptr);
    RECT dr{};
    GetWindowRect(drop, &dr);
    EXPECT_EQ(dr.bottom - dr.top, 100);
    Offscreen::Key(*wnd, VK_END);
    DuiPumpPending();
    EXPECT_EQ(list->GetCurSel(), 29);
    // The chosen row is in view in the drop-down.
    RECT row = list->GetItemAt(29)->GetPos();
    EXPECT_LE(row.bottom, dr.bottom - dr.top);
    EXPECT_GE(row.top, 0);

    // The window losing the focus to another window closes the drop-down.
    CTestWnd other(kLayout, L"OtherWnd");
    ASSERT_NE(other.Create(nullptr, L"other", WS_POPUP, 0, 600, 100, 200, 200), nullptr);
    other.ShowWindow(true);
    DuiPumpPending();
    EXPECT_EQ(list->GetDropDownWindow(), nullptr);
    other.Close();
    DuiPumpPending();
}

TEST(ComboPlacement, OpensAboveWhenThereIsNoRoomBelow)
{
    // The offscreen work area ends at y = 960.
    CTestWnd wnd(kLayout);
    ASSERT_NE(wnd.Create(nullptr, L"low", WS_POPUP, 0, 100, 840, 400, 120), nullptr);
    wnd.ShowWindow(true);
    DuiPumpPending();
    auto* combo = wnd.Get<CComboUI>(L"proto");
    combo->SetFocus();
    Offscreen::Key(wnd, VK_F4);
    DuiPumpPending();
    HWND drop = combo->GetDropDownWindow();
    ASSERT_NE(drop, nullptr);
    RECT dr{}, cr = combo->GetPos();
    GetWindowRect(drop, &dr);
    POINT top{cr.left, cr.top};
    ClientToScreen(wnd, &top);
    EXPECT_EQ(dr.bottom, top.y);
    wnd.Close();
    DuiPumpPending();
}

} // namespace

namespace {

// The sign-in panel's way: on a choice, move the focus away and clear the
// selection again, from inside the notification of the click in the drop-down.
TEST_F(Combo, AChoiceHandlerMayMoveTheFocusAndClearTheSelection)
{
    std::wstring chosen;
    wnd->onNotify = [&](TNotifyUI& msg) {
        if (msg.sType != DUI_MSGTYPE_ITEMSELECT || msg.pSender != combo || combo->GetCurSel() < 0)
            return;
        chosen = combo->GetText();
        wnd->Find(L"edit")->SetFocus();
        combo->SelectItem(-1);
    };
    ClickCombo();
    HWND drop = combo->GetDropDownWindow();
    ASSERT_NE(drop, nullptr);
    POINT row = RowCenter(1);
    Offscreen::Click(drop, row.x, row.y);
    DuiPumpPending();
    EXPECT_EQ(chosen, L"POP3");
    EXPECT_EQ(combo->GetCurSel(), -1);
    EXPECT_EQ(combo->GetDropDownWindow(), nullptr);
    EXPECT_FALSE(IsWindow(drop));
    EXPECT_EQ(wnd->PM().GetFocus(), wnd->Find(L"edit"));
    EXPECT_EQ(combo->GetItemAt(1)->GetManager(), &wnd->PM());
    // The combo still works afterwards.
    ClickCombo();
    EXPECT_NE(combo->GetDropDownWindow(), nullptr);
}

} // namespace

namespace {

// Rows with controls of their own (a remembered account with a delete
// button): the button's click reaches the combo's window, and the row can
// leave the combo afterwards.
TEST_F(Combo, ControlsInsideRowsReportToTheComboWindow)
{
    auto* accounts = wnd->Get<CComboUI>(L"long");
    for (int i = 0; i < 2; ++i) {
        auto* row = new CListContainerElementUI;
        row->SetFixedHeight(30);
        auto* name = new CLabelUI;
        name->SetText(i == 0 ? L"zhang@example.com" : L"li@example.com");
        name->SetMouseEnabled(false);
        auto* del = new CButtonUI;
        del->SetName((L"del" + std::to_wstring(i)).c_str());
        del->SetText(L"✕");
        del->SetFixedWidth(24);
        del->SetTag(reinterpret_cast<UINT_PTR>(row));
        row->Add(name);
        row->Add(del);
        accounts->Add(row);
    }
    int removeAt = -1;
    wnd->onNotify = [&](TNotifyUI& msg) {
        if (msg.sType == DUI_MSGTYPE_CLICK && msg.pSender && msg.pSender->GetName() == L"del1") {
            removeAt = accounts->GetItemIndex(reinterpret_cast<CControlUI*>(msg.pSender->GetTag()));
            PostMessage(*wnd, WM_USER + 7, 0, 0); // the row leaves later, as after a worker
        }
    };
    wnd->onUser = [&](UINT, WPARAM, LPARAM) {
        accounts->RemoveAt(removeAt);
        return 0;
    };
    accounts->SetFocus();
    Offscreen::Key(*wnd, VK_F4);
    DuiPumpPending();
    HWND drop = accounts->GetDropDownWindow();
    ASSERT_NE(drop, nullptr);
    RECT b = wnd->Find(L"del1")->GetPos();
    Offscreen::Click(drop, (b.left + b.right) / 2, (b.top + b.bottom) / 2);
    DuiPumpPending();
    EXPECT_EQ(removeAt, 1);
    EXPECT_TRUE(Logged(L"msg:7"));
    EXPECT_EQ(accounts->GetCount(), 1);
    EXPECT_EQ(wnd->PM().FindControl(L"del1"), nullptr);
    EXPECT_EQ(accounts->GetDropDownWindow(), nullptr);
    EXPECT_EQ(GetFocus(), wnd->GetHWND());
}

} // namespace
