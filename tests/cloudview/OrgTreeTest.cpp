// The organisation tree: check states through the subtree and the
// ancestors, expanders following children, and the smooth wheel.
#include "CloudViewTestWindow.h"

#include <gtest/gtest.h>

using namespace DuiLib;
using namespace cloudview_test;
using FriendShare::CCustomTreeUI;
using FriendShare::ShareTreeNode;

namespace {

const wchar_t kLayout[] = LR"(<?xml version="1.0" encoding="utf-8"?>
<Window size="300,240">
  <Font id="0" name="Noto Sans" size="12" default="true"/>
  <VerticalLayout bkcolor="#FFFFFFFF">
    <OrgTree name="tree" vscrollbar="true" itemhotbkcolor="#FFE8F0FB"/>
  </VerticalLayout>
</Window>
)";

// The tree is dept over team and c, with a and b under team. Nodes without a parent go to the top
// level. All start unchecked and collapsed.
class OrgTree : public ::testing::Test
{
protected:
    void SetUp() override
    {
        UseProgramSkin();
        ASSERT_NE(wnd_.Create(nullptr, L"org", WS_POPUP, 0, 0, 0, 300, 240), nullptr);
        wnd_.ShowWindow(true);
        tree_ = wnd_.Get<CCustomTreeUI>(L"tree");
        const wchar_t* person = L"{x 4}{i Ulverin\\UlverinWnd\\person.png 1 0}{x 4}";
        dept_ = tree_->AddNode(nullptr, L"d1", person, L"Sales <east>", true);
        team_ = tree_->AddNode(dept_, L"d2", person, L"Team", true);
        a_ = tree_->AddNode(team_, L"u1", person, L"Anna", false);
        b_ = tree_->AddNode(team_, L"u2", person, L"李娜", false);
        c_ = tree_->AddNode(dept_, L"u3", person, L"Carl", false);
        DuiPumpPending();
    }
    void TearDown() override
    {
        wnd_.Close();
        DuiPumpPending();
    }
    // The order dept, team, a, b, c is also that of the expected lists and of the indexes in the
    // check test.
    std::vector<int> Checks() { return {dept_->check, team_->check, a_->check, b_->check, c_->check}; }

    CViewWnd wnd_{kLayout, L"OrgTreeTestWnd"};
    CCustomTreeUI* tree_ = nullptr;
    ShareTreeNode *dept_ = nullptr, *team_ = nullptr, *a_ = nullptr, *b_ = nullptr, *c_ = nullptr;
};

// 0 is unchecked, 1 partial and 2 checked. The steps build on one another and nothing is reset
// between them. In the second, a becomes 0 while b stays 2, so team is 1; dept then sees 1 and 2
// and is 1 as well.
TEST_F(OrgTree, ChecksGoDownTheSubtreeAndUpAsTheChildrenGive)
{
    struct Step
    {
        const char* what;
        int which; // 0 dept, 1 team, 2 a, 3 b, 4 c
        int state;
        std::vector<int> checks;
    } steps[] = {
        {"checking the department checks all", 0, 2, {2, 2, 2, 2, 2}},
        {"one member unchecked: partial up the chain", 2, 0, {1, 1, 0, 2, 2}},
        {"the last checked member of the team", 3, 0, {1, 0, 0, 0, 2}},
        {"the other branch too", 4, 0, {0, 0, 0, 0, 0}},
        {"one member checked", 3, 2, {1, 1, 0, 2, 0}},
    };
    ShareTreeNode* nodes[] = {dept_, team_, a_, b_, c_};
    for (const Step& s : steps) {
        tree_->SetCheckState(s.state, nodes[s.which]);
        EXPECT_EQ(Checks(), s.checks) << s.what;
    }
    // The last step left team partial, a unchecked and b checked, so the three pictures can be
    // checked on one state.
    EXPECT_NE(std::wstring(team_->element->GetText()).find(L"partselected.png"), std::wstring::npos);
    EXPECT_NE(std::wstring(a_->element->GetText()).find(L"unselected.png"), std::wstring::npos);
    EXPECT_NE(std::wstring(b_->element->GetText()).find(L"fullselected.png"), std::wstring::npos);

    // A new child of a checked department starts checked.
    tree_->SetCheckState(2, team_);
    ShareTreeNode* d = tree_->AddNode(team_, L"u4", L"", L"Dora", false);
    EXPECT_EQ(d->check, 2);
    // The state is worked out from the children: team is 2 and c is still 0, so dept is partial.
    EXPECT_EQ(CCustomTreeUI::ComputeCheckState(dept_), 1);
}

TEST_F(OrgTree, ExpandersFollowChildrenAndTextsAreShownAsTyped)
{
    EXPECT_FALSE(team_->leaf);
    const std::wstring t(dept_->element->GetText());
    // The check picture follows right after the expander, and the node's own picture and name come
    // behind it.
    EXPECT_EQ(t.rfind(L"<x 2><i noexpand_ulverin.png >{x 4}{i Ulverin\\UlverinWnd\\unselected.png 1 0}", 0), 0u);
    EXPECT_NE(t.find(L"Sales <<east>"), std::wstring::npos) << "the name is escaped";
    EXPECT_FALSE(a_->element->IsVisible());
    tree_->ExpandNode(dept_, true);
    EXPECT_TRUE(dept_->opened);
    EXPECT_TRUE(team_->element->IsVisible());
    EXPECT_FALSE(a_->element->IsVisible()) << "the team is still collapsed";
    // Losing its last child turns team into a leaf, and x 12 takes the place of the expander
    // picture so that the check box does not move.
    tree_->RemoveNode(a_);
    tree_->RemoveNode(b_);
    EXPECT_TRUE(team_->leaf);
    EXPECT_NE(std::wstring(team_->element->GetText()).find(L"<x 16><x 12>"), std::wstring::npos);
    EXPECT_EQ(tree_->GetCount(), 3);
    EXPECT_EQ(tree_->GetExpanderRange(team_), std::make_pair(14, 34));
    // The check range starts at 34, where the expander's range ends, so no point belongs to both.
    EXPECT_EQ(tree_->GetCheckRange(team_), std::make_pair(34, 50));
    CListLabelElementUI stranger; // refused: the caller keeps it
    EXPECT_FALSE(tree_->Add(&stranger));
}

TEST_F(OrgTree, WheelTurnsAddUpAndStopAtTheEnds)
{
    // Forty more rows make the list far taller than the 240 high window, so there is something to
    // scroll.
    for (int i = 0; i < 40; ++i)
        tree_->AddNode(nullptr, L"x", L"", (L"Person " + std::to_wstring(i)).c_str(), false);
    DuiPumpPending();
    const HWND h = wnd_.GetHWND();
    const int down = -120;
    Offscreen::Wheel(h, 100, 100, down);
    const int first = tree_->StepSize();
    EXPECT_EQ(first, -8);
    Offscreen::Wheel(h, 100, 100, down);
    Offscreen::Wheel(h, 100, 100, down);
    EXPECT_LT(tree_->StepSize(), first) << "turns in one direction add up";
    for (int i = 0; i < 30; ++i)
        Offscreen::Wheel(h, 100, 100, down);
    // The step grows with each turn only up to a limit: after 33 turns of the wheel it stands at
    // -100.
    EXPECT_EQ(tree_->StepSize(), -100);
    // The scroll moves on a timer, so the clock is advanced bit by bit. The count limits the loop,
    // so a scroll that never ended would fail the test and not hang it.
    for (int i = 0; i < 200 && tree_->StepsLeft() > 0; ++i) {
        Offscreen::AdvanceClock(50);
        DuiPumpPending();
    }
    EXPECT_GT(tree_->GetScrollPos().cy, 0);
    // Up past the top: the scroll ends there.
    for (int i = 0; i < 30; ++i)
        Offscreen::Wheel(h, 100, 100, 120);
    for (int i = 0; i < 400 && tree_->StepsLeft() > 0; ++i) {
        Offscreen::AdvanceClock(50);
        DuiPumpPending();
    }
    EXPECT_EQ(tree_->GetScrollPos().cy, 0);
    // Reaching the top also clears the step, so nothing of the thirty turns is left to carry on
    // with.
    EXPECT_EQ(tree_->StepSize(), 0);
}

TEST_F(OrgTree, ThreeCheckPicturesMatchTheirReference)
{
    tree_->ExpandNode(dept_, true);
    tree_->ExpandNode(team_, true);
    // Checking a alone brings all three pictures into one shot: a checked, b and c unchecked, team
    // and dept partial.
    tree_->SetCheckState(2, a_);
    DuiPumpPending();
    ExpectShot(wnd_.GetHWND(), "org_tree.png");
}

} // namespace
