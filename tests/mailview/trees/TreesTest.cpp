// The mailbox tree and the address tree in an offscreen window: placement in
// pre-order, hidden rows under collapsed parents, expander ranges, eased
// wheel scrolling, in-place naming without a server, and names from outside
// shown literally.
#include "client/ui/frame/Panels.h"
#include "client/ui/frame/UIText.h"
#include "client/ui/mailview/AddressTreeList.h"
#include "client/ui/mailview/EmailWnd.h"
#include "client/ui/mailview/MailBoxTree.h"

#include "frame/Reference.h"
#include "mailview/MailViewTestWindow.h"

#include "platform/dui/Offscreen.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace DuiLib;
using namespace toolkit_test;

namespace {

// Exercises both trees in one window with no engine behind them, so what happens depends on the
// tree's records, its rows and the panel's editing state alone. Each test builds nodes through the
// fixture, changes them by calls or by simulated keys, wheel and clock, and compares row order,
// visibility and markup text. Nodes hold level, children and the expanded flag; rows are the list
// elements drawn for them, and the two have to stay in step. Posted messages run when the test
// pumps them, so checks on their effects come after a pump.
const wchar_t kLayout[] = LR"(<?xml version="1.0" encoding="utf-8"?>
<Window size="520,360" defaultfontcolor="#FF202124">
  <Font id="0" name="Noto Sans" size="12" default="true"/>
  <HorizontalLayout bkcolor="#FFFFFFFF">
    <MailBoxTree name="boxtree" header="hidden" width="260" bkcolor="#FFF4F6F9" itemselectedbkcolor="#FFD6E6FB" vscrollbar="true"/>
    <AddressTreeList name="addrtree" header="hidden" bkcolor="#FFFFFFFF" itemselectedbkcolor="#FFD6E6FB"/>
  </HorizontalLayout>
</Window>
)";

// Enter and Escape as the main window answers them on the mail tab.
class CTreesWnd : public mailview_test::CControlsWnd
{
public:
    using CControlsWnd::CControlsWnd;
    // Hands Enter and Escape to the frame's shared answer, so that during naming Escape ends the
    // edit and does not close the window.
    LRESULT ResponseDefaultKeyEvent(WPARAM key) override
    {
        return FrameDefaultKeyAnswer(m_PaintManager, key);
    }
};

class Trees : public ::testing::Test
{
protected:
    // The resource path and the texts are process-wide, so they are set once for the suite, before
    // the first window loads its skin.
    static void SetUpTestSuite()
    {
        std::string bin = std::getenv("MAIL_BIN_DIR") ? std::getenv("MAIL_BIN_DIR") : ".";
        CPaintManagerUI::SetResourcePath(DuiFromUtf8(bin + "/skin/").c_str());
        UIText.Set(10014, L"New folder");
    }
    void SetUp() override
    {
        g_pEmailWnd = &panel;
        wnd = new CTreesWnd(kLayout, L"TreesWnd",
                            {{L"MailBoxTree", [] { return new CMailBoxTree; }},
                             {L"AddressTreeList", [] { return new CAddressTreeList; }}});
        ASSERT_NE(wnd->Create(nullptr, L"trees", WS_POPUP, 0, 0, 0, 520, 360), nullptr);
        wnd->ShowWindow(true);
        tree = wnd->Get<CMailBoxTree>(L"boxtree");
        addr = wnd->Get<CAddressTreeList>(L"addrtree");
        ASSERT_NE(tree, nullptr);
        ASSERT_NE(addr, nullptr);
        // As the owners do: removed rows are detached, not destroyed.
        for (CListUI* l : {static_cast<CListUI*>(tree), static_cast<CListUI*>(addr)}) {
            // A list and its inner list each have their own flag, so both are switched off for
            // both trees.
            l->SetAutoDestroy(false);
            l->GetList()->SetAutoDestroy(false);
        }
        DuiPumpPending();
    }
    void TearDown() override
    {
        wnd->Close();
        // Lets messages posted by the close run before the window is deleted, and while the panel
        // is still published.
        DuiPumpPending();
        delete wnd;
        g_pEmailWnd = nullptr;
    }

    // User data of the rows in list order; only the shown ones with visibleOnly.
    std::vector<std::wstring> Rows(bool visibleOnly) const
    {
        std::vector<std::wstring> out;
        for (int i = 0; i < tree->GetCount(); ++i) {
            CControlUI* r = tree->GetItemAt(i);
            // Rows under a collapsed parent stay in the list and are merely invisible, so the full
            // count does not change when a node is closed.
            if (!visibleOnly || r->IsVisible())
                out.emplace_back(r->GetUserData().c_str());
        }
        return out;
    }
    // The name serves as both text and user data, so Rows gives back what was passed here. A null
    // parent makes a top-level node.
    MailTreeNode* Folder(const std::wstring& name, MailTreeNode* parent)
    {
        return tree->AddNode(name, parent, L"", name);
    }
    // Taking a screenshot forces layout and drawing; the picture itself is not compared.
    void Paint()
    {
        Offscreen::Screenshot(wnd->GetHWND(), "/tmp/trees_paint_" + std::to_string(getpid()) + ".png");
    }

    // Holds the editing flag and the pointer to the row being named, which the naming tests read
    // back.
    CEmailWnd panel;
    CTreesWnd* wnd = nullptr;
    CMailBoxTree* tree = nullptr;
    CAddressTreeList* addr = nullptr;
};

using Names = std::vector<std::wstring>;

TEST_F(Trees, RowsStandInPreorderAndFollowTheirParents)
{
    MailTreeNode* acc = Folder(L"acc", nullptr);
    MailTreeNode* inbox = Folder(L"INBOX", acc);
    MailTreeNode* work = Folder(L"Work", acc);
    MailTreeNode* sub = Folder(L"Work/Sub", work);
    Folder(L"Later", acc);
    // After the last descendant of the parent, not after its last child.
    EXPECT_EQ(Rows(false), (Names{L"acc", L"INBOX", L"Work", L"Work/Sub", L"Later"}));
    // Top-level nodes start expanded and the ones below them collapsed, so Work/Sub is in the list
    // but hidden.
    EXPECT_EQ(Rows(true), (Names{L"acc", L"INBOX", L"Work", L"Later"}));
    EXPECT_EQ(acc->level, 0);
    EXPECT_TRUE(acc->expanded);
    EXPECT_FALSE(inbox->expanded);
    EXPECT_EQ(sub->level, 2);

    tree->SetChildVisible(work, true);
    MailTreeNode* deep = Folder(L"Work/Sub/Deep", sub);
    EXPECT_EQ(Rows(true), (Names{L"acc", L"INBOX", L"Work", L"Work/Sub", L"Later"}));

    // Closing the account hides the whole subtree, while Work keeps its own expanded flag for
    // later.
    tree->SetChildVisible(acc, false);
    EXPECT_EQ(Rows(true), (Names{L"acc"}));
    // The icon follows the state: treeexpand on a closed node, treebexpand on an open one.
    EXPECT_STREQ(acc->row->GetText(), L"<x 4><i EmailWnd/treeexpand.png> acc");
    // A hidden node changes only its flag.
    tree->SetChildVisible(sub, true);
    EXPECT_TRUE(sub->expanded);
    EXPECT_FALSE(deep->row->IsVisible());
    // Opening the account restores each level by its own flag. Deep appears now because Sub was
    // expanded while it was hidden.
    tree->SetChildVisible(acc, true);
    EXPECT_STREQ(acc->row->GetText(), L"<x 4><i EmailWnd/treebexpand.png> acc");
    EXPECT_EQ(Rows(true), (Names{L"acc", L"INBOX", L"Work", L"Work/Sub", L"Work/Sub/Deep", L"Later"}));
    // Work is closed before the account is closed and reopened. Sub still has its flag set, yet
    // stays hidden because its parent is closed.
    tree->SetChildVisible(work, false);
    tree->SetChildVisible(acc, false);
    tree->SetChildVisible(acc, true);
    EXPECT_EQ(Rows(true), (Names{L"acc", L"INBOX", L"Work", L"Later"}));
    // One 34 wide indent stands for each level below the top, so a node on level 2 has two.
    EXPECT_STREQ(sub->row->GetText(), L"<x 4><x 34><x 34>Work/Sub");

    MailTreeNode* acc2 = Folder(L"acc2", nullptr);
    EXPECT_EQ(Rows(false).back(), L"acc2");

    // The size is used as a horizontal range: cx is where the expander begins and cy where it
    // ends.
    struct Range
    {
        MailTreeNode* node;
        SIZE expected;
    };
    // The range moves by 24 for each level: 0 to 24, 24 to 48, 48 to 72. Deep on level 3 has none,
    // and neither have the root and a null node. INBOX has one although it has no children.
    for (const Range& r : {Range{tree->GetRoot(), {0, 0}}, Range{acc, {0, 24}}, Range{inbox, {24, 48}},
                           Range{sub, {48, 72}}, Range{deep, {0, 0}}, Range{nullptr, {0, 0}}}) {
        SIZE s = tree->GetExpanderSizeX(r.node);
        EXPECT_EQ(s.cx, r.expected.cx);
        EXPECT_EQ(s.cy, r.expected.cy);
    }

    // The subtree goes with its node, rows and records alike.
    EXPECT_TRUE(tree->RemoveNode(work));
    EXPECT_EQ(Rows(false), (Names{L"acc", L"INBOX", L"Later", L"acc2"}));
    EXPECT_EQ(acc->children.size(), 2u);
    EXPECT_FALSE(tree->RemoveNode(tree->GetRoot()));
    EXPECT_FALSE(tree->RemoveNode(nullptr));
    // Removing a row through the list's interface takes its subtree too.
    EXPECT_TRUE(tree->Remove(acc2->row));
    // Row 0 is the account, and INBOX and Later go with it, which leaves the list empty.
    EXPECT_TRUE(tree->RemoveAt(0));
    EXPECT_EQ(tree->GetCount(), 0);
    EXPECT_TRUE(tree->GetRoot()->children.empty());
    DuiPumpPending();
}

TEST_F(Trees, RefusesForeignRowsAndStartsAfreshAfterRemoveAll)
{
    Folder(L"acc", nullptr);
    // An edit is no list row, so both trees refuse it. A refused control stays with the caller,
    // who deletes it below.
    auto* edit = new CEditUI;
    EXPECT_FALSE(tree->Add(edit));
    EXPECT_FALSE(tree->AddAt(edit, 0));
    EXPECT_FALSE(tree->Add(nullptr));
    EXPECT_FALSE(addr->Add(edit));
    delete edit;
    // A bare list row is accepted even though it was not made through AddNode; it counts as a row
    // and can be removed again.
    auto* loose = new CListLabelElementUI;
    ASSERT_TRUE(tree->Add(loose));
    EXPECT_EQ(tree->GetCount(), 2);
    auto* button = new CButtonUI;
    EXPECT_FALSE(tree->Remove(button));
    EXPECT_FALSE(addr->Remove(button));
    delete button;
    EXPECT_FALSE(tree->Remove(nullptr));
    // Index 7 lies past the two rows there are, and the call answers false without removing
    // anything.
    EXPECT_FALSE(tree->RemoveAt(7));
    EXPECT_TRUE(tree->Remove(loose));
    EXPECT_EQ(tree->GetCount(), 1);

    // Gives the account a child, so that RemoveAll has a nested node to clear as well.
    Folder(L"x", tree->GetRoot()->children.front());
    tree->RemoveAll();
    EXPECT_EQ(tree->GetCount(), 0);
    EXPECT_NE(tree->GetRoot(), nullptr);
    EXPECT_TRUE(tree->GetRoot()->children.empty());
    // The root stands on level -1 and has no row, so a node added right under it gets level 0,
    // after a RemoveAll too.
    EXPECT_EQ(tree->GetRoot()->level, -1);
    EXPECT_EQ(Folder(L"again", nullptr)->level, 0);
    // Drawing after the removal would bring out a row still referred to from before it.
    Paint();
    DuiPumpPending();
}

TEST_F(Trees, WheelNotchEasesOutOverTicks)
{
    // Far more rows than the window can show, so there is room to scroll to the offsets used
    // below.
    for (int i = 0; i < 200; ++i)
        Folder(L"f" + std::to_wstring(i), nullptr);
    DuiPumpPending();
    Paint();
    HWND h = wnd->GetHWND();
    POINT p = wnd->Center(L"boxtree");
    // Plays the motion in ticks of 50 ms and collects the moves that are not zero. Upward moves
    // count as positive, since the new offset is taken from the old one. The guard ends the loop
    // if the motion never does.
    auto run = [&] {
        std::vector<int> moves;
        for (int guard = 0; guard < 200 && (tree->ScrollStepsLeft() > 0 || tree->ScrollDelta() != 0);
             ++guard) {
            int before = tree->GetScrollPos().cy;
            Offscreen::AdvanceClock(50);
            DuiPumpPending();
            if (tree->GetScrollPos().cy != before)
                moves.push_back(before - tree->GetScrollPos().cy);
        }
        return moves;
    };

    tree->SetScrollPos({0, 500});
    Offscreen::Wheel(h, p.x, p.y, 120);
    // One notch sets an impulse of 8 pixels over 10 steps, and no movement happens before the
    // first tick.
    EXPECT_EQ(tree->ScrollDelta(), 8);
    EXPECT_EQ(tree->ScrollStepsLeft(), 10u);
    // The moves fit the impulse times the square of the share of steps left, truncated: 8 * 0.9 *
    // 0.9 = 6.48 gives 6, and 8 * 0.8 * 0.8 = 5.12 gives 5. The seventh tick yields 0.72, thus 0,
    // and ends the motion. The sum is 19.
    EXPECT_EQ(run(), (std::vector<int>{6, 5, 3, 2, 2, 1}));
    EXPECT_EQ(tree->GetScrollPos().cy, 500 - 19);

    // Down moves the other way.
    Offscreen::Wheel(h, p.x, p.y, -120);
    EXPECT_EQ(tree->ScrollDelta(), -8);
    EXPECT_EQ(run(), (std::vector<int>{-6, -5, -3, -2, -2, -1}));

    // At the top the motion ends at the first tick.
    tree->SetScrollPos({0, 0});
    Offscreen::Wheel(h, p.x, p.y, 120);
    EXPECT_EQ(run(), std::vector<int>{});
    EXPECT_EQ(tree->ScrollStepsLeft(), 0u);

    // Notches add up to a full impulse of 100 pixels over 50 ticks.
    tree->SetScrollPos({0, 3000});
    // The clock stands still between the notches, so nothing wears off. At 8 pixels each, 14 of
    // them would make 112, which shows the limit of 100.
    for (int i = 0; i < 14; ++i)
        Offscreen::Wheel(h, p.x, p.y, 120);
    EXPECT_EQ(tree->ScrollDelta(), 100);
    EXPECT_EQ(tree->ScrollStepsLeft(), 50u);
    // Of its 50 ticks the last four truncate to 0 pixels: the fifth from
    // the end stops it, as the seventh tick stops a single notch.
    int ticks = 0;
    while (tree->ScrollStepsLeft() > 0 && ticks < 100) {
        Offscreen::AdvanceClock(50);
        DuiPumpPending();
        ++ticks;
    }
    // The same rule at full impulse: tick 46 leaves 4 of 50 steps, and 100 * 0.08 * 0.08 = 0.64
    // truncates to 0.
    EXPECT_EQ(ticks, 46);
    EXPECT_EQ(tree->ScrollDelta(), 0);
}

TEST_F(Trees, NamesCustomFoldersInPlace)
{
    MailTreeNode* acc = Folder(L"acc", nullptr);
    // These siblings occupy the plain proposal and its first numbered form, so the next free name
    // is the one with 2.
    Folder(L"New folder", acc);
    Folder(L"New folder ( 1 )", acc);
    MailTreeNode* node = tree->AddCustomFolderNode(L"", acc, L"");
    ASSERT_NE(node, nullptr);
    auto* row = static_cast<CMailBoxTreeContainerElement*>(node->row);
    EXPECT_STREQ(row->GetName(), L"customfolder");
    // A custom folder starts expanded, unlike a node that AddNode puts on the same level.
    EXPECT_TRUE(node->expanded);
    // Set by hand here, so the later checks can show that leaving edit mode clears it.
    panel.m_pEditingFolderRow = row;
    row->SetEditMode(true);
    EXPECT_STREQ(row->m_pEdit->GetText(), L"New folder ( 2 )");
    EXPECT_TRUE(panel.m_bFolderEditing);
    EXPECT_FALSE(row->m_pLabel->IsVisible());
    EXPECT_EQ(wnd->PM().GetFocus(), row->m_pEdit);

    struct Case
    {
        const wchar_t* typed;
        bool editStaysOpen;
    };
    // A sibling's name keeps the edit open; without a control center a new
    // name cannot be created and stays in the edit too.
    for (const Case& c : {Case{L"New folder", true}, Case{L"Fresh", true}}) {
        row->m_pEdit->SetText(c.typed);
        // Leaving edit mode is what commits the typed name; the edit closes only if the commit
        // succeeds.
        row->SetEditMode(false);
        EXPECT_EQ(row->m_pEdit->IsVisible(), c.editStaysOpen) << c.typed;
        // Empty user data means the folder still does not exist on the server.
        EXPECT_STREQ(row->GetUserData(), L"") << c.typed;
        // The panel's flag and row pointer are cleared even though the edit remains on screen.
        EXPECT_FALSE(panel.m_bFolderEditing);
        EXPECT_EQ(panel.m_pEditingFolderRow, nullptr);
    }

    // An empty name removes the row from inside the edit's own notification.
    row->SetEditMode(true);
    row->m_pEdit->SetText(L"");
    size_t before = acc->children.size();
    // Enter removes the row while its own edit is still handling the key. With auto-destroy off
    // the list does not delete it in the middle of that.
    Offscreen::Key(wnd->GetHWND(), VK_RETURN);
    DuiPumpPending();
    EXPECT_EQ(acc->children.size(), before - 1);
    EXPECT_EQ(Rows(false), (Names{L"acc", L"New folder", L"New folder ( 1 )"}));

    // An existing folder renamed to its own name calls nothing and shows the name.
    MailTreeNode* proj = tree->AddCustomFolderNode(L"", acc, L"Proj");
    auto* prow = static_cast<CMailBoxTreeContainerElement*>(proj->row);
    prow->SetEditMode(true);
    EXPECT_STREQ(prow->m_pEdit->GetText(), L"Proj");
    prow->SetEditMode(false);
    EXPECT_FALSE(prow->m_pEdit->IsVisible());
    EXPECT_TRUE(prow->m_pLabel->IsVisible());
    // The label is built anew from indent, icon and name when the edit closes.
    EXPECT_STREQ(prow->m_pLabel->GetText(), L"<x 4><x 34><i EmailWnd/boxarchive.png> Proj");
    // A null notification is accepted and answered with true.
    EXPECT_TRUE(prow->OnEditNotify(nullptr));
    DuiPumpPending();
}

TEST_F(Trees, NameEditorKeepsWhatIsTypedAndEscapeCancels)
{
    MailTreeNode* acc = Folder(L"acc", nullptr);
    struct Case
    {
        const wchar_t* folder; // empty for a new folder
        const wchar_t* typed;
    };
    // The first case names a new folder and the second renames an existing one; Escape has to
    // treat them differently.
    for (const Case& c : {Case{L"", L"Projects"}, Case{L"Proj", L"Archive2017"}}) {
        MailTreeNode* node = tree->AddCustomFolderNode(c.folder, acc, c.folder);
        auto* row = static_cast<CMailBoxTreeContainerElement*>(node->row);
        // An existing folder gets its label text here, so there is something to compare after the
        // cancelled rename.
        if (*c.folder)
            row->m_pLabel->SetText(CustomFolderRowHtml(c.folder).c_str());
        // A copy, because the label may be rewritten during the edit.
        const std::wstring labelBefore = row->m_pLabel->GetText().c_str();
        panel.m_pEditingFolderRow = row;
        row->SetEditMode(true);
        DuiPumpPending();
        // The proposed name is selected once: the first letter replaces it,
        // the others follow it, whatever events pass meanwhile.
        Offscreen::TypeKeys(wnd->GetHWND(), c.typed);
        // A mouse move and 600 ms of timers pass over the open edit. If either selected the text
        // again or reset it, the comparison below would fail.
        Offscreen::MouseMove(wnd->GetHWND(), 100, 20);
        Offscreen::AdvanceClock(600);
        DuiPumpPending();
        EXPECT_STREQ(row->m_pEdit->GetText(), c.typed) << c.folder;

        // Counted with the node just added: a cancelled new folder goes from 1 back to 0, while
        // the cancelled rename stays at 1.
        size_t before = acc->children.size();
        Offscreen::Key(wnd->GetHWND(), VK_ESCAPE);
        DuiPumpPending();
        // Checked first and fatally, since the rest of the test needs the window.
        ASSERT_TRUE(::IsWindow(wnd->GetHWND())) << "Escape closed the window";
        EXPECT_FALSE(panel.m_bFolderEditing) << c.folder;
        EXPECT_EQ(panel.m_pEditingFolderRow, nullptr) << c.folder;
        if (*c.folder) {
            // A rename put off keeps the folder as it was.
            EXPECT_EQ(acc->children.size(), before);
            EXPECT_FALSE(row->m_pEdit->IsVisible());
            EXPECT_TRUE(row->m_pLabel->IsVisible());
            EXPECT_EQ(std::wstring(row->m_pLabel->GetText().c_str()), labelBefore);
            EXPECT_STREQ(row->GetUserData(), c.folder);
        } else {
            // A new folder put off is no folder.
            EXPECT_EQ(acc->children.size(), before - 1);
        }
    }
    EXPECT_EQ(Rows(false), (Names{L"acc", L"Proj"}));
}

TEST_F(Trees, NamesFromOutsideShowLiterally)
{
    // Each of these would be taken as markup if it reached a row unescaped: an image, a layout
    // tag, an unclosed bracket and a colour.
    const wchar_t* names[] = {L"<i ../../../x.png>", L"{x 30000}", L"a<b", L"<c #00FFFFFF>"};
    // AddNode takes its text as markup, as the icon in the next call shows, so the caller has to
    // escape the address. The user data stays raw.
    MailTreeNode* acc = tree->AddNode(CRenderEngine::EscapeHtmlText(L"user<1>@example.test").c_str(), nullptr,
                                      L"", L"user<1>@example.test");
    tree->AddNode(L"<i EmailWnd/boxarchive.png> Inbox", acc, L"tree_recvbox", L"INBOX");
    MailTreeNode* group = addr->AddNode(L"Friends     <i x.png>", nullptr, nullptr);
    for (const wchar_t* n : names) {
        MailTreeNode* node = tree->AddCustomFolderNode(L"", acc, n);
        auto* row = static_cast<CMailBoxTreeContainerElement*>(node->row);
        // Entering and leaving edit mode without a change makes the row write its label from the
        // stored name.
        row->SetEditMode(true);
        row->SetEditMode(false);
        std::wstring shown = row->m_pLabel->GetText().c_str();
        EXPECT_EQ(shown, CustomFolderRowHtml(n)) << n;
        // The indents and the icon tag are 5 + 6 + 27 = 38 characters long. A blank follows, so
        // the name begins at 39.
        EXPECT_EQ(shown.substr(0, 38), L"<x 4><x 34><i EmailWnd/boxarchive.png>") << n;
        EXPECT_EQ(std::wstring(CRenderEngine::EscapeHtmlText(n).c_str()), shown.substr(39)) << n;
        // The address tree escapes the contact's text itself; the raw name goes in and the escaped
        // one comes out after the indent.
        std::wstring a = addr->AddNode(n, group, n)->row->GetText().c_str();
        EXPECT_EQ(a, std::wstring(L"<x 4><x 15>") + CRenderEngine::EscapeHtmlText(n).c_str()) << n;
    }
    // One row stays in edit state for the picture.
    MailTreeNode* editing = tree->AddCustomFolderNode(L"", acc, L"");
    static_cast<CMailBoxTreeContainerElement*>(editing->row)->SetEditMode(true);
    // Row 1 is the Inbox, right under the account, so the picture also shows a selected row.
    tree->SelectItem(1);
    std::string shot = "/tmp/trees_markup_" + std::to_string(getpid()) + ".png";
    ASSERT_TRUE(Offscreen::Screenshot(wnd->GetHWND(), shot));
    frame_test::ExpectMatchesReference(shot, "trees.png", "tests/mailview/references");
}

TEST_F(Trees, AddressTreeDropsBlankRunsAndMarksGroups)
{
    struct Case
    {
        const wchar_t* text;
        const wchar_t* stored;
    };
    // On the top level blanks vanish in runs of five: 5 and 10 leave none, 7 leaves 2, and 4 is
    // too short to change.
    for (const Case& c : {Case{L"Team     A", L"TeamA"}, Case{L"Team          A", L"TeamA"},
                          Case{L"Team       A", L"Team  A"}, Case{L"Team    A", L"Team    A"}}) {
        MailTreeNode* top = addr->AddNode(c.text, nullptr, nullptr);
        EXPECT_STREQ(top->text, c.stored) << c.text;
        // Deeper texts keep their blanks.
        EXPECT_STREQ(addr->AddNode(c.text, top, L"x@a.b")->text, c.text);
    }
    // A group can be given with an empty address or with null; the inner one below uses null.
    MailTreeNode* group = addr->AddNode(L"Group", nullptr, L"");
    MailTreeNode* contact = addr->AddNode(L"Jo", group, L"jo@a.b");
    MailTreeNode* inner = addr->AddNode(L"Inner", group, nullptr);
    MailTreeNode* named = addr->AddNode(L"Named", nullptr, L"n@a.b");
    EXPECT_STREQ(contact->row->GetText(), L"<x 4><x 15>Jo");
    EXPECT_STREQ(contact->row->GetName(), L"jo@a.b");
    // The inner group starts closed and shows treeexpand, while a top-level node starts open.
    // Named shows the marker too, although it has an address.
    EXPECT_STREQ(inner->row->GetText(), L"<x 4><x 15><i EmailWnd/treeexpand.png> Inner");
    EXPECT_STREQ(named->row->GetText(), L"<x 4><i EmailWnd/treebexpand.png> Named");
    addr->SetChildVisible(group, false);
    EXPECT_FALSE(contact->row->IsVisible());
    EXPECT_STREQ(group->row->GetText(), L"<x 4><i EmailWnd/treeexpand.png> Group");
    EXPECT_FALSE(addr->RemoveAt(-1));
    EXPECT_TRUE(addr->Remove(group->row));
    // Removing the group took Jo and Inner along. The loop left 4 * 2 = 8 rows, and Named makes 9.
    EXPECT_EQ(addr->GetCount(), 9);
    SIZE s = addr->GetExpanderSizeX(named);
    EXPECT_EQ(s.cy, 24);
    DuiPumpPending();
}

} // namespace
