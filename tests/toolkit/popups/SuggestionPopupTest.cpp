// A suggestion list under an edit on the pop-up base: shown while the user
// types, keys steered from the edit's window, a click picks a row, and the
// edit keeps the focus throughout. Also the plain WM_MOUSEACTIVATE answer.
#include "platform/dui/Offscreen.h"
#include "toolkit/LayoutWindowTest.h"

#include <gtest/gtest.h>

using namespace DuiLib;
using namespace toolkit_test;

namespace {

// Builds a small suggestion pop-up and drives it with simulated typing, keys and clicks. Text
// typed in the edit raises a change notification, the fixture filters the addresses by prefix, and
// the pop-up shows the matches or hides when there are none. A click or Enter then writes the
// chosen address back into the edit. The pop-up and the fixture share the edit by bare pointer. A
// last test, apart from the pop-up, clicks in a window that refuses activation.
const wchar_t kLayout[] = LR"(<Window size="400,300">
  <Font id="0" name="Noto Sans" size="13" default="true"/>
  <VerticalLayout inset="10,10,10,10" childpadding="8">
    <Edit name="to" height="30"/>
    <Edit name="subject" height="30"/>
    <Control/>
  </VerticalLayout>
</Window>)";

// What a compose window would build on the base: rows of addresses that
// match the typed text; Up and Down move, Enter or a click picks.
class CSuggestWnd : public CPopupWnd
{
public:
    std::vector<std::wstring> picked;

    // Has to succeed before any other method is used, since the list and edit pointers are null
    // until then.
    bool Open(CEditUI* edit)
    {
        m_pEdit = edit;
        m_pList = new CListUI;
        m_pList->GetHeader()->SetVisible(false);
        return Init(edit, m_pList);
    }
    // Rebuilds the list from scratch for each change of the text. The first row is selected, so
    // Enter works without an arrow key; with no matches the pop-up hides instead.
    void ShowMatches(const std::vector<std::wstring>& matches)
    {
        m_pList->RemoveAll();
        for (const auto& m : matches) {
            auto* row = new CListLabelElementUI;
            row->SetText(m.c_str());
            m_pList->Add(row);
        }
        if (matches.empty()) {
            Hide();
            return;
        }
        m_pList->SelectItem(0);
        ShowNear(m_pEdit->GetPos(), {220, 90});
    }
    CListUI* List() const { return m_pList; }

    void Notify(TNotifyUI& msg) override
    {
        if (msg.sType == DUI_MSGTYPE_ITEMCLICK && msg.pSender)
            Pick(msg.pSender->GetText());
    }

protected:
    // Returning true consumes the key, so the edit does not act on it as well; false leaves it to
    // the edit. Only key-down messages are taken.
    bool OnOwnerKey(UINT uMsg, WPARAM vk) override
    {
        if (uMsg != WM_KEYDOWN)
            return false;
        int n = m_pList->GetCount(), cur = m_pList->GetCurSel();
        switch (vk) {
        case VK_DOWN:
            // Wraps at the end: with 2 rows and row 1 selected, 1 + 1 is not below 2, so row 0 is
            // next.
            m_pList->SelectItem(cur + 1 < n ? cur + 1 : 0);
            return true;
        case VK_UP:
            // From row 0, or with no selection (-1), this goes to the last row.
            m_pList->SelectItem(cur > 0 ? cur - 1 : n - 1);
            return true;
        case VK_RETURN:
            // Enter is consumed even when no row is selected; it just picks nothing.
            if (cur >= 0)
                Pick(m_pList->GetItemAt(cur)->GetText());
            return true;
        default:
            return false;
        }
    }

private:
    // Common end of a click and of Enter. The semicolon makes the text longer than the address it
    // came from, so the finished entry no longer matches as a prefix and brings up no new
    // suggestions.
    void Pick(const std::wstring& text)
    {
        picked.push_back(text);
        m_pEdit->SetText((text + L";").c_str());
        Hide();
    }

    CEditUI* m_pEdit = nullptr;
    CListUI* m_pList = nullptr;
};

// Chosen for their prefixes: "a" and "al" match the first two, "b" only the last.
const std::vector<std::wstring> kAddresses = {L"alice@example.com", L"alan@example.org", L"bob@example.net"};

class SuggestionPopup : public LayoutWindowTest
{
protected:
    void SetUp() override
    {
        Open(kLayout, 100, 100, 400, 300);
        ASSERT_FALSE(HasFatalFailure());
        edit = wnd->Get<CEditUI>(L"to");
        popup = new CSuggestWnd;
        ASSERT_TRUE(popup->Open(edit));
        wnd->onNotify = [this](TNotifyUI& msg) {
            if (msg.sType != DUI_MSGTYPE_TEXTCHANGED || msg.pSender != edit)
                return;
            std::wstring typed = edit->GetText();
            std::vector<std::wstring> matches;
            // An empty prefix would compare equal to every address, so empty text is ruled out
            // first and gives no matches.
            for (const auto& a : kAddresses)
                if (!typed.empty() && a.compare(0, typed.size(), typed) == 0)
                    matches.push_back(a);
            popup->ShowMatches(matches);
        };
        edit->SetFocus();
        DuiPumpPending();
    }
    // The pop-up goes before the base class tears down, as it points to the edit in that window.
    // If SetUp stopped early the pointer is still null, and deleting null does nothing.
    void TearDown() override
    {
        delete popup;
        LayoutWindowTest::TearDown();
    }
    // Focus has two levels: the window that has it, and the control inside that window. Both must
    // be unchanged.
    void ExpectEditHasFocus()
    {
        EXPECT_EQ(GetFocus(), wnd->GetHWND());
        EXPECT_EQ(wnd->PM().GetFocus(), edit);
    }

    CEditUI* edit = nullptr;
    CSuggestWnd* popup = nullptr;
};

TEST_F(SuggestionPopup, ShownWhileTypingAndAClickPicksWithoutTakingTheFocus)
{
    EXPECT_FALSE(popup->IsShown());
    Offscreen::Type(*wnd, L"al");
    DuiPumpPending();
    ASSERT_TRUE(popup->IsShown());
    EXPECT_EQ(popup->List()->GetCount(), 2);
    ExpectEditHasFocus();
    // Right under the edit.
    RECT pr{}, er = edit->GetPos();
    GetWindowRect(popup->GetHWND(), &pr);
    POINT under{er.left, er.bottom};
    ClientToScreen(*wnd, &under);
    EXPECT_EQ(pr.left, under.x);
    EXPECT_EQ(pr.top, under.y);
    ASSERT_TRUE(Offscreen::Screenshot(popup->GetHWND(), "suggestions.png"));

    RECT row = popup->List()->GetItemAt(1)->GetPos();
    Offscreen::Click(popup->GetHWND(), (row.left + row.right) / 2, (row.top + row.bottom) / 2);
    DuiPumpPending();
    ASSERT_EQ(popup->picked, std::vector<std::wstring>{L"alan@example.org"});
    EXPECT_FALSE(popup->IsShown());
    ExpectEditHasFocus();
    // Typing goes on in the edit.
    Offscreen::Type(*wnd, L"b");
    DuiPumpPending();
    EXPECT_EQ(std::wstring(edit->GetText()), L"alan@example.org;b");
    EXPECT_FALSE(popup->IsShown()); // "alan@example.org;b" matches nothing
}

TEST_F(SuggestionPopup, KeysFromTheEditWindowSteerTheList)
{
    Offscreen::Type(*wnd, L"a");
    DuiPumpPending();
    ASSERT_TRUE(popup->IsShown());
    EXPECT_EQ(popup->List()->GetCurSel(), 0);
    Offscreen::Key(*wnd, VK_UP); // from the first row to the last
    DuiPumpPending();
    EXPECT_EQ(popup->List()->GetCurSel(), 1);
    Offscreen::Key(*wnd, VK_DOWN); // and round again
    DuiPumpPending();
    EXPECT_EQ(popup->List()->GetCurSel(), 0);
    // Still right after the typed "a".
    EXPECT_EQ(edit->GetCaret(), 1); // the keys did not reach the edit
    Offscreen::Key(*wnd, VK_RETURN);
    DuiPumpPending();
    EXPECT_EQ(std::wstring(edit->GetText()), L"alice@example.com;");
    EXPECT_FALSE(popup->IsShown());
    // Hidden, the keys are the edit's again.
    Offscreen::Key(*wnd, VK_LEFT);
    DuiPumpPending();
    // The text has 18 characters; one step left from the end puts the caret at 17.
    EXPECT_EQ(edit->GetCaret(), static_cast<long>(edit->GetText().size()) - 1);
    ExpectEditHasFocus();
}

TEST_F(SuggestionPopup, GoesWhenTheOwnerWindowMovesOrLosesTheFocus)
{
    Offscreen::Type(*wnd, L"b");
    DuiPumpPending();
    ASSERT_TRUE(popup->IsShown());
    RECT r{};
    GetWindowRect(*wnd, &r);
    // Only the position changes, by 30 pixels; the size is kept, so the move alone must hide the
    // pop-up.
    MoveWindow(*wnd, r.left + 30, r.top, r.right - r.left, r.bottom - r.top, TRUE);
    DuiPumpPending();
    EXPECT_FALSE(popup->IsShown());

    // Without clearing, the next "b" would make "bb", which matches no address.
    edit->SetText(L"");
    Offscreen::Type(*wnd, L"b");
    DuiPumpPending();
    ASSERT_TRUE(popup->IsShown());
    CTestWnd other(kLayout, L"OtherWnd");
    ASSERT_NE(other.Create(nullptr, L"other", WS_POPUP, 0, 600, 100, 200, 200), nullptr);
    other.ShowWindow(true);
    DuiPumpPending();
    EXPECT_FALSE(popup->IsShown());
    other.Close();
    DuiPumpPending();
}

// A window of the Win32 kind: it answers WM_MOUSEACTIVATE itself.
class CNoActivateWnd : public CTestWnd
{
public:
    using CTestWnd::CTestWnd;

protected:
    LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override
    {
        if (uMsg == WM_MOUSEACTIVATE) {
            // Marks the message as answered, so the returned value counts as the reply; all other
            // messages go on to the base class.
            bHandled = TRUE;
            return MA_NOACTIVATE;
        }
        return CTestWnd::HandleCustomMessage(uMsg, wParam, lParam, bHandled);
    }
};

TEST(MouseActivate, NoActivateLeavesTheFocusWhereItIs)
{
    CTestWnd main(kLayout);
    ASSERT_NE(main.Create(nullptr, L"main", WS_POPUP, 0, 0, 0, 400, 300), nullptr);
    main.ShowWindow(true);
    main.Find(L"subject")->SetFocus();
    DuiPumpPending();
    CNoActivateWnd list(kLayout, L"ListWnd");
    ASSERT_NE(list.Create(main, nullptr, WS_POPUP, WS_EX_TOOLWINDOW, 500, 0, 400, 300), nullptr);
    // The second argument shows the window without giving it the focus, which the check below
    // confirms before the click.
    list.ShowWindow(true, false);
    DuiPumpPending();
    ASSERT_EQ(GetFocus(), main.GetHWND());

    // This point lies on an edit, a control that would take the focus in an ordinary window.
    POINT c = list.Center(L"to");
    Offscreen::Click(list, c.x, c.y);
    DuiPumpPending();
    EXPECT_EQ(GetFocus(), main.GetHWND());
    EXPECT_EQ(main.PM().GetFocus(), main.Find(L"subject"));
    EXPECT_EQ(list.PM().GetFocus(), nullptr); // the click did not focus its control
    // Created with main as its parent, so it is closed first.
    list.Close();
    main.Close();
    DuiPumpPending();
}

} // namespace
