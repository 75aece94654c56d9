// The recipient fields and the address drop-down in an offscreen window that
// plays the compose window: separators, the field's height by its lines,
// suggestions for the part typed after the last ";" steered by keys and
// clicks, and the import window's plain field.
#include "client/ui/mailview/EditComboPopupWnd.h"
#include "client/ui/mailview/MultiLineEdit.h"

#include "mailview/MailViewTestWindow.h"

#include "platform/dui/Clipboard.h"
#include "platform/dui/Offscreen.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace DuiLib;

namespace {

// Each field sits alone in its own HorizontalLayout because the tests read the field's height from
// the parent's fixed height. toBox and importBox start at 20, so the 34 expected later has to come
// from the fields themselves.
const wchar_t kLayout[] = LR"(<?xml version="1.0" encoding="utf-8"?>
<Window size="420,300">
  <Font id="0" name="Noto Sans" size="12" default="true"/>
  <VerticalLayout inset="10,10,10,10" childpadding="6" bkcolor="#FFFFFFFF">
    <HorizontalLayout name="toBox" height="20" bordersize="1" bordercolor="#FFE6E6E6">
      <MultiLineEdit name="to" showvsline="1"/>
    </HorizontalLayout>
    <HorizontalLayout name="ccBox" height="34" bordersize="1" bordercolor="#FFE6E6E6">
      <MultiLineEdit name="cc" showvsline="1"/>
    </HorizontalLayout>
    <HorizontalLayout name="importBox" height="20">
      <ImportEdit name="import"/>
    </HorizontalLayout>
    <Edit name="subject" height="30"/>
    <Control/>
  </VerticalLayout>
</Window>
)";

const std::vector<std::wstring> kAddresses = {L"john@a.b", L"joan@c.d", L"bob@e.f"};

// The compose window's part: matches for the part after the last ";".
class CComposeWnd : public mailview_test::CControlsWnd, public IRecipientFieldOwner
{
public:
    // MultiLineEdit fields get this window as their owner, while ImportEdit builds the same class
    // with a null owner. That null is what the import checks rely on: commas stay and no text
    // change is reported.
    CComposeWnd()
        : CControlsWnd(kLayout, L"ComposeTestWnd",
                       {{L"MultiLineEdit", [this] { return new CMultiLineEditUI(this); }},
                        {L"ImportEdit", [] { return new CMultiLineEditUI(nullptr); }}})
    {
        // The handler is set while popup is still null, and it uses popup for non-empty text in an
        // owned field. MakePopup therefore has to run before a test types.
        onNotify = [this](TNotifyUI& msg) { OnTextChanged(msg); };
    }
    ~CComposeWnd() override { delete popup; }

    CEditComboPopupWnd* GetAddressPopup() override { return popup; }
    void SetCurrentRecipientEdit(CMultiLineEditUI* edit) override { current = edit; }

    // Needs the "to" field, so it runs after Create has built the layout. The ASSERT returns from
    // this function alone; on failure current stays null and Open carries on.
    void MakePopup()
    {
        popup = new CEditComboPopupWnd;
        auto* to = Get<CMultiLineEditUI>(L"to");
        ASSERT_TRUE(popup->Init(to, 0));
        current = to;
    }

    CEditComboPopupWnd* popup = nullptr;
    CMultiLineEditUI* current = nullptr;

private:
    void OnTextChanged(TNotifyUI& msg)
    {
        if (msg.sType != DUI_MSGTYPE_TEXTCHANGED || std::wcscmp(msg.pSender->GetClass(), L"MultiLineEditUI"))
            return;
        auto* field = static_cast<CMultiLineEditUI*>(msg.pSender);
        std::wstring text = field->GetText().c_str();
        long caret = field->GetCaret();
        size_t semi = text.rfind(L';', caret > 0 ? caret - 1 : 0);
        // At caret 0 the search still looks at index 0, and a ";" there lies behind the caret.
        // Without the extra check start would be 1 and the length below negative, so start is
        // forced to 0.
        long start = semi == std::wstring::npos || caret == 0 ? 0 : static_cast<long>(semi) + 1;
        std::wstring typed = text.substr(start, caret - start);
        // Right after a ";" the part is empty, and an empty string would be found in every
        // address. Returning here leaves the drop-down as it is.
        if (typed.empty())
            return;
        std::vector<std::wstring> matches;
        for (const auto& a : kAddresses)
            if (a.find(typed) != std::wstring::npos)
                matches.push_back(a);
        if (matches.empty()) {
            popup->Hide();
            return;
        }
        // Owner and place are set just when the drop-down opens, so it does not wander along with
        // the caret while more letters narrow the list.
        if (!popup->IsShown()) {
            popup->SetOwnerEdit(field);
            RECT f = field->GetPos();
            // The field's left edge cancels out, which leaves x at the caret's left edge.
            int x = f.left + field->GetCaretRect().left - f.left;
            // The rectangle spans the field from top to bottom, which gives the drop-down both
            // edges to attach to: below the field, or above it when there is no room.
            popup->ShowNear({x, f.top, x + 295, f.bottom}, {295, 150});
        }
        // The range goes along with the matches even when the drop-down is already open, since
        // each letter moves its end and a pick replaces exactly this range.
        popup->ShowMatches(matches, static_cast<int>(start), static_cast<int>(caret));
    }
};

class Recipients : public ::testing::Test
{
protected:
    // Builds the window at a given screen height so that a test can reopen it lower down. The
    // order matters: the popup needs the created fields, and the focus goes to "to" before typing.
    void Open(int y)
    {
        wnd = new CComposeWnd;
        ASSERT_NE(wnd->Create(nullptr, L"compose", WS_POPUP, 0, 100, y, 420, 300), nullptr);
        wnd->ShowWindow(true);
        DuiPumpPending();
        wnd->MakePopup();
        to = wnd->Get<CMultiLineEditUI>(L"to");
        cc = wnd->Get<CMultiLineEditUI>(L"cc");
        plain = wnd->Get<CMultiLineEditUI>(L"import");
        to->SetFocus();
        DuiPumpPending();
        // Takes out what opening and focusing logged, so that Changes counts what the test itself
        // causes.
        wnd->TakeLog();
    }
    void SetUp() override { Open(100); }
    // Also called by hand by the test that reopens the window, so it must leave the fixture ready
    // for another Open. Messages are pumped between Close and delete, while the window object
    // still exists.
    void TearDown() override
    {
        wnd->Close();
        DuiPumpPending();
        delete wnd;
    }
    void Type(const std::wstring& text)
    {
        Offscreen::Type(wnd->GetHWND(), text);
        DuiPumpPending();
    }
    void Key(int vk, bool ctrl = false)
    {
        Offscreen::Key(wnd->GetHWND(), vk, ctrl);
        DuiPumpPending();
    }
    int ParentHeight(CControlUI* c) { return c->GetParent()->GetFixedHeight(); }
    // Taking the log uses it up, so a second call counts from the first one onwards.
    size_t Changes(const wchar_t* name)
    {
        auto log = wnd->TakeLog();
        return std::count(log.begin(), log.end(), std::wstring(L"textchanged:") + name);
    }

    CComposeWnd* wnd = nullptr;
    CMultiLineEditUI* to = nullptr;
    CMultiLineEditUI* cc = nullptr;
    CMultiLineEditUI* plain = nullptr;
};

TEST_F(Recipients, SeparatorsBecomeSemicolonsAndKeysNeverBreakLines)
{
    EXPECT_EQ(to->GetNativeWindow(), nullptr);
    EXPECT_STREQ(to->GetClass(), L"MultiLineEditUI");
    EXPECT_EQ(to->GetInterface(L"Edit"), to);
    // The layout's resize put the parent at the table's one-line height.
    EXPECT_EQ(ParentHeight(to), 34);
    // The focused field colours its parent's border; once Tab moves on, the border is back at the
    // layout's own colour.
    EXPECT_EQ(to->GetParent()->GetBorderColor(), 0xFF46B7FEu);

    // Letters of no known address: the drop-down stays away.
    Type(L"q,r");
    EXPECT_STREQ(to->GetText(), L"q;r");
    // Three characters give three changes: turning the comma into ";" is not reported as a change
    // of its own.
    EXPECT_EQ(Changes(L"to"), 3u);
    // U+FF0C and U+FF1B are the full-width comma and semicolon, and both end up as a plain ";".
    Type(L"\xFF0C"
         L"s\xFF1B");
    EXPECT_STREQ(to->GetText(), L"q;r;s;");
    Key(VK_RETURN);
    EXPECT_STREQ(to->GetText(), L"q;r;s;");
    ASSERT_TRUE(DuiSetClipboardText(L"x\xFF0Cy,z"));
    Key('V', true);
    EXPECT_STREQ(to->GetText(), L"q;r;s;x;y;z");
    // Six characters were there and the paste adds five, "x;y;z", so the caret ends at 11.
    EXPECT_EQ(to->GetCaret(), 11);

    Key(VK_TAB);
    EXPECT_EQ(wnd->PM().GetFocus(), cc);
    EXPECT_EQ(to->GetParent()->GetBorderColor(), 0xFFE6E6E6u);

    // The import window's field keeps its commas and reports nothing.
    plain->SetFocus();
    DuiPumpPending();
    wnd->TakeLog();
    Type(L"a,b");
    EXPECT_STREQ(plain->GetText(), L"a,b");
    EXPECT_EQ(Changes(L"import"), 0u);
    EXPECT_EQ(ParentHeight(plain), 34);
    EXPECT_FALSE(plain->IsMultiLine());

    struct Attr
    {
        const wchar_t* value;
        bool readOnly;
    };
    // Just the lowercase "true" switches read-only on. The attribute is set back after each value
    // so that the next one starts from a writable field.
    for (const Attr& a : {Attr{L"True", false}, Attr{L"1", false}, Attr{L"true", true}}) {
        plain->SetAttribute(L"readonly", a.value);
        EXPECT_EQ(plain->IsReadOnly(), a.readOnly) << a.value;
        plain->SetAttribute(L"readonly", L"false");
    }
}

TEST_F(Recipients, HeightFollowsTheLines)
{
    struct Case
    {
        int lines;
        int height;
        bool barAfterSetText;
        bool barAfterCaret;
    };
    // Two lines still fit the one-line height, and growth stops at 55 from four lines on. Four
    // lines is the case where the two ways of setting text differ: SetText shows no bar,
    // SetTextAndCaret does.
    const Case cases[] = {{1, 34, false, false}, {2, 34, false, false}, {3, 41, false, false},
                          {4, 55, false, true},  {5, 55, true, true},   {18, 55, true, true}};
    for (const Case& c : cases) {
        std::wstring text = L"a@b.c";
        for (int i = 1; i < c.lines; ++i)
            text += L"\nd@e.f";
        to->SetText(text.c_str());
        EXPECT_EQ(to->GetLineCount(), c.lines);
        EXPECT_EQ(ParentHeight(to), c.height) << c.lines;
        EXPECT_EQ(to->IsVScrollBarShown(), c.barAfterSetText) << c.lines;
        to->SetTextAndCaret(text, 0);
        EXPECT_EQ(ParentHeight(to), c.height) << c.lines;
        EXPECT_EQ(to->IsVScrollBarShown(), c.barAfterCaret) << c.lines;
        EXPECT_EQ(to->GetCaret(), 0);
        // Typing applies the same rows as SetText.
        to->SetSel(static_cast<long>(text.size()), static_cast<long>(text.size()));
        Type(L"x");
        EXPECT_EQ(to->GetLineCount(), c.lines) << c.lines;
        // With four lines, SetTextAndCaret has just shown the bar, so typing has to take it away
        // again.
        EXPECT_EQ(to->IsVScrollBarShown(), c.barAfterSetText) << c.lines;
    }
    // From 17 on SetText leaves the height alone and shows the bar only past 17 lines.
    cc->SetAttribute(L"showvsline", L"17");
    // 60 is none of the heights in the table above, so a SetText that touched the height would be
    // noticed.
    cc->GetParent()->SetFixedHeight(60);
    for (int lines : {5, 17, 18}) {
        std::wstring text = L"a";
        for (int i = 1; i < lines; ++i)
            text += L"\nb";
        // The bar is hidden before each text so that its state comes from this SetText and not
        // from the previous round.
        cc->ShowVScrollBar(false);
        cc->SetText(text.c_str());
        EXPECT_EQ(ParentHeight(cc), 60) << lines;
        EXPECT_EQ(cc->IsVScrollBarShown(), lines > 17) << lines;
    }
    // Long text wraps onto further lines.
    to->SetText(L"");
    // The text holds no line break, so a second line can only come from wrapping.
    Type(L"averylongname@example.test;anotherlongname@example.test;thirdname@example.test;");
    EXPECT_GE(to->GetLineCount(), 2);
}

TEST_F(Recipients, DropDownPicksTheAddressForTheTypedPart)
{
    CEditComboPopupWnd* popup = wnd->popup;
    EXPECT_FALSE(popup->IsShown());
    to->SetText(L"x@a.b;");
    Type(L"jo");
    ASSERT_TRUE(popup->IsShown());
    CListUI* list = popup->GetList();
    EXPECT_EQ(list->GetCount(), 2);
    EXPECT_EQ(list->GetCurSel(), 0);
    RECT shown{};
    ::GetWindowRect(popup->GetHWND(), &shown);
    // The field's position is in client coordinates and the popup's rectangle in screen
    // coordinates, so the field's bottom edge is converted before comparing.
    POINT under{0, to->GetPos().bottom};
    ::ClientToScreen(wnd->GetHWND(), &under);
    EXPECT_EQ(shown.top, under.y);

    struct Step
    {
        int vk;
        int selected;
    };
    for (const Step& s :
         {Step{VK_DOWN, 1}, Step{VK_DOWN, 0}, Step{VK_UP, 1}, Step{VK_UP, 0}, Step{VK_UP, 1}}) {
        Key(s.vk);
        EXPECT_EQ(list->GetCurSel(), s.selected);
    }
    EXPECT_EQ(to->GetCaret(), 8);
    Key(VK_RETURN);
    EXPECT_STREQ(to->GetText(), L"x@a.b;joan@c.d;");
    EXPECT_EQ(to->GetCaret(), 15);
    EXPECT_FALSE(popup->IsShown());
    EXPECT_EQ(ParentHeight(to), 34);

    // A click picks without the field losing the focus.
    Type(L"b");
    ASSERT_TRUE(popup->IsShown());
    ASSERT_EQ(list->GetCount(), 2);
    RECT row = list->GetItemAt(1)->GetPos();
    Offscreen::Click(popup->GetHWND(), (row.left + row.right) / 2, (row.top + row.bottom) / 2);
    DuiPumpPending();
    EXPECT_STREQ(to->GetText(), L"x@a.b;joan@c.d;bob@e.f;");
    EXPECT_EQ(wnd->PM().GetFocus(), to);
    EXPECT_EQ(::GetFocus(), wnd->GetHWND());

    // No match hides it; a blank row cannot be picked.
    Type(L"zz");
    EXPECT_FALSE(popup->IsShown());
    popup->ShowMatches({L""}, 0, 0);
    popup->ShowNear(to->GetPos(), {295, 150});
    Key(VK_RETURN);
    EXPECT_STREQ(to->GetText(), L"x@a.b;joan@c.d;bob@e.f;zz");
    popup->ShowMatches({}, 0, 0);
    EXPECT_FALSE(popup->IsShown());

    // Tab stays in the field while the drop-down is open; leaving the field hides it.
    Type(L";jo");
    ASSERT_TRUE(popup->IsShown());
    Key(VK_TAB);
    EXPECT_EQ(wnd->PM().GetFocus(), to);
    EXPECT_TRUE(popup->IsShown());
    wnd->Find(L"subject")->SetFocus();
    DuiPumpPending();
    EXPECT_FALSE(popup->IsShown());
}

TEST(RecipientReplace, TheTypedPartGivesWayToThePick)
{
    struct Case
    {
        const wchar_t* text;
        int start, end;
        const wchar_t* result;
        long caret;
    };
    // The pick always brings its own ";" and the caret lands behind it. In "x;jo;y" the old ";"
    // stays, which gives ";;" and a caret of 2 + 9 = 11. For the range 2 to 1 the end is raised to
    // 2, so nothing is cut out of "abc"; a start of -3 becomes 0.
    const Case cases[] = {
        {L"x@a.b;jo", 6, 8, L"x@a.b;john@a.b;", 15},
        {L"jo", 0, 2, L"john@a.b;", 9},
        {L"x;jo;y", 2, 4, L"x;john@a.b;;y", 11},
        // A range from an older text is clamped into this one.
        {L"ab", 5, 9, L"abjohn@a.b;", 11},
        {L"abc", 2, 1, L"abjohn@a.b;c", 11},
        {L"abc", -3, 1, L"john@a.b;bc", 9},
    };
    for (const Case& c : cases) {
        long caret = -1;
        EXPECT_EQ(ReplaceTypedPart(c.text, c.start, c.end, L"john@a.b", caret), c.result) << c.text;
        EXPECT_EQ(caret, c.caret) << c.text;
    }
}

TEST_F(Recipients, DropDownOpensAboveAFieldTooLow)
{
    // SetUp has already opened a window at 100, so that one is closed first; the framework's own
    // TearDown later closes the low one.
    TearDown();
    Open(880);
    RECT shown{};
    to->SetText(L"");
    Type(L"jo");
    ASSERT_TRUE(wnd->popup->IsShown());
    ::GetWindowRect(wnd->popup->GetHWND(), &shown);
    POINT top{0, to->GetPos().top};
    ::ClientToScreen(wnd->GetHWND(), &top);
    // The popup's bottom meets the field's top, and it keeps its full height of 150 instead of
    // being squeezed.
    EXPECT_EQ(shown.bottom, top.y);
    EXPECT_EQ(shown.bottom - shown.top, 150);
}

} // namespace
