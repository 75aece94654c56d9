// The cloud-disk panel in a real window under X, driven by the real mouse:
// a click on My cloud disk lists the peer's folder, a double click enters a
// folder row.
#include "../CloudPanelHost.h"

#include "platform/dui/Backend.h"
#include "toolkit/XClient.h"

using namespace cloudpanel_test;
using namespace toolkit_test;

namespace {

std::vector<std::string> MoveTo(HWND h, POINT p)
{
    ClientToScreen(h, &p);
    return {"mousemove", "--sync", std::to_string(p.x), std::to_string(p.y)};
}

} // namespace

TEST_F(PanelTest, RealClicksBrowseThePeersFolders)
{
    ASSERT_TRUE(UseGtkBackend()) << "no display";
    const std::string reports = peer->AddFolder("f-mybox", "Reports");
    peer->AddFolder(reports, "Q3");
    Open();
    ASSERT_TRUE(Pump([&] { return LoginsDone(); }, 60));
    const HWND h = host->GetHWND();
    DirTreeNode* node = Node(MyBox(kAnn));
    ASSERT_NE(node, nullptr);
    for (DirTreeNode* p = node->parent; p && p->element; p = p->parent)
        Tree().ExpandNode(p, true);
    ASSERT_TRUE(Pump([&] { return node->element->GetPos().bottom > 0 && node->element->IsVisible(); }));
    RECT r = node->element->GetPos();
    ASSERT_EQ(Xdotool(MoveTo(h, {r.left + 60, (r.top + r.bottom) / 2})), 0);
    ASSERT_EQ(Xdotool({"click", "1"}), 0);
    ASSERT_TRUE(Pump([&] { return RowNames() == std::vector<std::wstring>{L"Reports"}; }, 30));
    EXPECT_EQ(Crumbs(), (std::vector<std::wstring>{kAnn, L"Personal cloud disk", L"My cloud disk"}));

    ASSERT_TRUE(Pump([&] { return List().GetItemAt(0)->GetPos().bottom > 0; }));
    r = List().GetItemAt(0)->GetPos();
    ASSERT_EQ(Xdotool(MoveTo(h, {r.left + 40, (r.top + r.bottom) / 2})), 0);
    ASSERT_EQ(Xdotool({"click", "--repeat", "2", "--delay", "80", "1"}), 0);
    ASSERT_TRUE(Pump([&] { return RowNames() == std::vector<std::wstring>{L"Q3"}; }, 30));
    EXPECT_EQ(Panel().CurrentLocation().display, MyBox(kAnn) + L"\\Reports");
}
