// The folder tree over a temporary folder tree: row order and markup, lazy
// loading of local folders, cloud nodes, removal and the rows' events.
#include "CloudViewTestWindow.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace DuiLib;
using namespace cloudview_test;
namespace fs = std::filesystem;

namespace {

const wchar_t kLayout[] = LR"(<?xml version="1.0" encoding="utf-8"?>
<Window size="320,360">
  <Font id="0" name="Noto Sans" size="12" default="true"/>
  <VerticalLayout bkcolor="#FFFFFFFF">
    <CDirectoryUI name="tree" vscrollbar="true" itemhotbkcolor="#FFE8F0FB" itemselectedbkcolor="#FFD5E6FA"/>
  </VerticalLayout>
</Window>
)";

// Each test gets its own folder tree and window, both built in SetUp. No node exists until a test
// adds one: cloud nodes through AddNode with made-up paths, local ones through Local(), whose
// folders are read from root_ as they are expanded. Tests identify rows by their user data, which
// holds the path.
class DirectoryTree : public ::testing::Test
{
protected:
    void SetUp() override
    {
        UseProgramSkin();
        root_ = TempDir("tree");
        // The set covers the cases a listing must tell apart: nested subfolders, a dot folder that
        // is left out of the rows, a name full of markup characters, and folders with nothing
        // inside. The two files written next must not become nodes.
        for (const char* d : {"alpha/one/deep", "alpha/two", "beta", ".hidden/inner", "{x 90}<b>x", "empty"})
            fs::create_directories(root_ / d);
        std::ofstream(root_ / "alpha" / "file.txt") << "x";
        std::ofstream(root_ / "notes.txt") << "x";
        // A fatal failure here leaves SetUp at once, and gtest then skips the test body, so no
        // test runs with tree_ still null.
        ASSERT_NE(wnd_.Create(nullptr, L"tree", WS_POPUP, 0, 0, 0, 320, 360), nullptr);
        wnd_.ShowWindow(true);
        tree_ = wnd_.Get<CDirectoryUI>(L"tree");
        // Senders are kept in order of arrival and with repeats, so a test can check how often a
        // row reported as well as which row did.
        wnd_.onNotify = [this](TNotifyUI& msg) {
            if (msg.sType == L"itemclick")
                clicks_.push_back(msg.pSender);
        };
        DuiPumpPending();
    }
    void TearDown() override
    {
        // The window is closed and its pending messages handled while wnd_ is still alive; the
        // folders go last, once no tree can read them.
        wnd_.Close();
        DuiPumpPending();
        fs::remove_all(root_);
    }
    std::wstring P(const std::string& rel = "")
    {
        // The empty name is a case of its own because root_ / "" would end in a separator, and
        // filename() of such a path is empty; Shown() would then give a blank name for the top
        // row.
        return DuiFromUtf8((rel.empty() ? root_ : root_ / rel).string());
    }
    // Adds a node for a folder below root_, or root_ itself when rel is empty. It is announced as
    // having children whatever the disk holds, so that it can be expanded and the tree has to find
    // out.
    DirTreeNode* Local(const std::string& rel = "", DirTreeNode* parent = nullptr)
    {
        return tree_->AddNode(L"root", P(rel).c_str(), L"Root", true, 7, parent);
    }
    // Rows under a collapsed parent stay in the list and are only hidden, so GetCount() alone does
    // not tell what is on screen. The result keeps the list's order.
    std::vector<std::wstring> Shown()
    {
        std::vector<std::wstring> rows;
        for (int i = 0; i < tree_->GetCount(); ++i) {
            CControlUI* r = tree_->GetItemAt(i);
            if (r->IsVisible())
                rows.push_back(fs::path(std::wstring(r->GetUserData())).filename().wstring());
        }
        return rows;
    }
    // Sorted, because the file system may list folders in any order. The order is by character
    // code, which puts a name starting with "{" after the lower-case letters.
    std::vector<std::wstring> Names(DirTreeNode* n)
    {
        std::vector<std::wstring> v;
        for (DirTreeNode* c : n->children)
            v.push_back(fs::path(std::wstring(c->element->GetUserData())).filename().wstring());
        std::sort(v.begin(), v.end());
        return v;
    }

    fs::path root_;
    CViewWnd wnd_{kLayout, L"DirectoryTreeTestWnd"};
    CDirectoryUI* tree_ = nullptr;
    std::vector<CControlUI*> clicks_;
};

TEST_F(DirectoryTree, NodesGoAfterTheirParentsLastDescendantWithTheirMarkup)
{
    DirTreeNode* a = tree_->AddNode(L"a", L"c:a", L"A", true, 16);
    DirTreeNode* b = tree_->AddNode(L"b", L"c:b", L"B", false, 16);
    // Added after b, yet it must land in front of it: a child goes behind the last descendant of
    // its parent, not at the end of the list. Likewise a2 below has to pass a11, the last row
    // under a1.
    DirTreeNode* a1 = tree_->AddNode(L"a1", L"c:a1", L"A1", true, 16, a);
    DirTreeNode* a11 = tree_->AddNode(L"a11", L"c:a11", L"A11", false, 16, a1);
    DirTreeNode* a2 = tree_->AddNode(L"a2", L"c:a2", L"A2", false, 16, a);
    std::vector<std::wstring> order;
    for (int i = 0; i < tree_->GetCount(); ++i)
        order.push_back(std::wstring(tree_->GetItemAt(i)->GetUserData()));
    EXPECT_EQ(order, (std::vector<std::wstring>{L"c:a", L"c:a1", L"c:a11", L"c:a2", L"c:b"}));
    EXPECT_EQ(LastDescendant(a), a2);
    EXPECT_EQ(std::wstring(a->element->GetText()), L"<x 2><i noexpand_ulverin.png >A");
    EXPECT_EQ(std::wstring(b->element->GetText()), L"<x 2><x 12>B");
    // The indent is x 2, then one x 16 for each level below the top, here two. A node without
    // children gets x 12 where the others have their expander picture, so the names line up.
    EXPECT_EQ(std::wstring(a11->element->GetText()), L"<x 2><x 16><x 16><x 12>A11");
    EXPECT_FALSE(a1->element->IsVisible()) << "under a collapsed parent";
    EXPECT_EQ(a->element->GetFixedHeight(), 24);
    // At the first level the expander's place starts at 2 + 16 = 18 and is 12 wide, up to 30. The
    // range is 4 wider on both sides: 14 to 34. The root has no row in the list and so gives an
    // empty range.
    EXPECT_EQ(tree_->GetExpanderRange(a1), std::make_pair(14, 34));
    EXPECT_EQ(tree_->GetExpanderRange(tree_->GetRoot()), std::make_pair(0, 0));

    // A cloud node shows and hides the rows it was given.
    tree_->ExpandNode(a, true);
    EXPECT_EQ(std::wstring(a->element->GetText()), L"<x 2><i expanded_ulverin.png >A");
    EXPECT_TRUE(a1->element->IsVisible());
    EXPECT_FALSE(a11->element->IsVisible()) << "its own parent is still collapsed";
    tree_->ExpandNode(b, true);
    EXPECT_FALSE(b->expanded) << "a cloud node without children stays collapsed";

    // Removal through the list takes the subtree; only tree rows are taken.
    EXPECT_TRUE(tree_->Remove(a1->element));
    // a1 takes a11 with it, so of the five rows a, a2 and b are left.
    EXPECT_EQ(tree_->GetCount(), 3);
    EXPECT_EQ(a->children.size(), 1u);
    CListLabelElementUI stranger; // refused: the caller keeps it
    EXPECT_FALSE(tree_->Add(&stranger));
    EXPECT_FALSE(tree_->RemoveNode(tree_->GetRoot()));
    // Clearing drops the nodes but keeps the root, so the tree can be filled again at once.
    tree_->RemoveAll();
    EXPECT_EQ(tree_->GetCount(), 0);
    EXPECT_TRUE(tree_->GetRoot()->children.empty());
    EXPECT_NE(tree_->AddNode(L"n", L"c:n", L"N", false, 16), nullptr);
}

TEST_F(DirectoryTree, LocalFoldersLoadOnceAndShowNamesAsTyped)
{
    DirTreeNode* top = Local();
    ASSERT_NE(top, nullptr);
    tree_->ExpandNode(top, true);
    EXPECT_EQ(Names(top), (std::vector<std::wstring>{L"alpha", L"beta", L"empty", L"{x 90}<b>x"}));
    // Taken after the first level is loaded; the later counts are compared with it to show when
    // the disk is read again.
    const int searches = tree_->SearchCount();
    DirTreeNode* alpha = nullptr;
    DirTreeNode* odd = nullptr;
    for (DirTreeNode* c : top->children) {
        const std::wstring name = fs::path(std::wstring(c->element->GetUserData())).filename().wstring();
        if (name == L"alpha")
            alpha = c;
        if (name == L"{x 90}<b>x")
            odd = c;
        // Loaded folders take over the kind of the node they were loaded under, here the 7 that
        // Local() passes.
        EXPECT_EQ(c->kind, 7);
        EXPECT_EQ(c->hasChildren, name == L"alpha")
            << "has subfolders: " << std::string(name.begin(), name.end());
    }
    ASSERT_TRUE(alpha && odd);
    // In the name "{" and "<" are doubled so that the label shows them as characters; otherwise {x
    // 90} would become a gap and <b> would switch to bold. The closing signs stay single. The
    // folder picture in front is real markup and is not escaped.
    EXPECT_EQ(std::wstring(odd->element->GetText()),
              L"<x 2><x 16><x 12>{x 4}{i Ulverin\\UlverinWnd\\folder.png 1 0}{x 4} {{x 90}<<b>x");
    // A loaded folder is named after its parent node's name, a slash and its own folder name.
    EXPECT_EQ(std::wstring(alpha->element->GetName()), L"root/alpha");

    tree_->ExpandNode(alpha, true);
    EXPECT_EQ(Names(alpha), (std::vector<std::wstring>{L"one", L"two"}));
    tree_->ExpandNode(top, false);
    EXPECT_EQ(Shown(), std::vector<std::wstring>{root_.filename().wstring()});
    const int loaded = tree_->SearchCount();
    tree_->ExpandNode(top, true);
    EXPECT_EQ(tree_->SearchCount(), loaded) << "a loaded folder is not read again";
    // The top row, its four folders and the two under alpha: 1 + 4 + 2 = 7. Collapsing top only
    // hid alpha's rows and left its expanded state alone.
    EXPECT_EQ(Shown().size(), 7u) << "alpha stays expanded under it";
    // Loading alpha did raise the counter, so the equal counts above mean that nothing was read
    // and not that the counter stands still.
    EXPECT_GT(loaded, searches);

    // A folder without subfolders stays collapsed until its expander is re-read.
    DirTreeNode* empty = nullptr;
    for (DirTreeNode* c : top->children)
        if (fs::path(std::wstring(c->element->GetUserData())).filename() == "empty")
            empty = c;
    ASSERT_NE(empty, nullptr);
    const std::wstring before(empty->element->GetText());
    tree_->ExpandNode(empty, true);
    EXPECT_FALSE(empty->expanded);
    EXPECT_EQ(std::wstring(empty->element->GetText()), before);
    // The folder appears behind the tree's back. UpdateExpander only brings hasChildren up to
    // date; the child node itself comes with the next expansion.
    fs::create_directories(root_ / "empty" / "now");
    tree_->UpdateExpander(empty);
    EXPECT_TRUE(empty->hasChildren);
    tree_->ExpandNode(empty, true);
    EXPECT_EQ(Names(empty), std::vector<std::wstring>{L"now"});
    fs::remove_all(root_ / "empty" / "now");
    // Refreshing compares the node with the disk again: the vanished child goes, and with no child
    // left the node also collapses and loses its expander.
    tree_->RefreshNode(empty);
    EXPECT_TRUE(empty->children.empty());
    EXPECT_FALSE(empty->expanded);
    EXPECT_FALSE(empty->hasChildren);

    // A folder that cannot be read has no children.
    DirTreeNode* gone = Local("missing");
    tree_->LoadSubfolders(gone);
    tree_->ExpandNode(gone, true);
    EXPECT_TRUE(gone->children.empty());
}

// A left and a right press both arrive as "itemclick" from the row, while selection is left to
// whoever handles the event.
TEST_F(DirectoryTree, RowsReportPressesWithoutSelectingThemselves)
{
    DirTreeNode* a = tree_->AddNode(L"a", L"c:a", L"A", false, 16);
    DirTreeNode* b = tree_->AddNode(L"b", L"c:b", L"B", false, 16);
    DuiPumpPending();
    const RECT ra = a->element->GetPos();
    // At the top level the expander's range ends at 2 + 12 + 4 = 18, so x 40 hits the row itself
    // and not its expander.
    Offscreen::Click(wnd_.GetHWND(), 40, (ra.top + ra.bottom) / 2);
    Offscreen::RightClick(wnd_.GetHWND(), 40, (ra.top + ra.bottom) / 2);
    DuiPumpPending();
    EXPECT_EQ(clicks_, (std::vector<CControlUI*>{a->element, a->element}));
    EXPECT_FALSE(a->element->IsSelected());
    EXPECT_EQ(tree_->GetCurSel(), -1);
    EXPECT_TRUE(a->element->IsHot());
    const RECT rb = b->element->GetPos();
    Offscreen::MouseMove(wnd_.GetHWND(), 40, (rb.top + rb.bottom) / 2);
    EXPECT_FALSE(a->element->IsHot());
    EXPECT_TRUE(b->element->IsHot());
    EXPECT_EQ(tree_->NodeAtPoint(40, (rb.top + rb.bottom) / 2), b->element);
    // Two rows of 24 leave y 350 far below the last one, where there is no node to find.
    EXPECT_EQ(tree_->NodeAtPoint(40, 350), nullptr);
}

TEST_F(DirectoryTree, ExpandedTreeMatchesItsReference)
{
    // Cloud nodes: their order is the caller's, not the file system's.
    const wchar_t* folder = L"{x 4}{i Ulverin\\UlverinWnd\\folder.png 1 0}{x 4} ";
    DirTreeNode* top = tree_->AddNode(
        L"root", L"c:root", L"{x 4}{i Ulverin\\UlverinWnd\\person.png 1 0}{x 4}Security folder", true, 7);
    DirTreeNode* docs =
        tree_->AddNode(L"docs", L"c:docs", (std::wstring(folder) + L"Documents").c_str(), true, 7, top);
    tree_->AddNode(L"q3", L"c:q3", (std::wstring(folder) + L"季度报告").c_str(), false, 7, docs);
    // Announced with children but given none, so the picture also shows a collapsed expander.
    tree_->AddNode(L"pics", L"c:pics", (std::wstring(folder) + L"Pictures").c_str(), true, 7, top);
    tree_->AddNode(L"pc", L"c:pc", L"{x 4}{i Ulverin\\UlverinWnd\\computer.png 1 0}{x 4}Computer", true, 5);
    tree_->ExpandNode(top, true);
    tree_->ExpandNode(docs, true);
    // Row 1 is docs, right under top. Selecting it in code puts the selected colour into the
    // picture, which a click would not do.
    tree_->SelectItem(1);
    DuiPumpPending();
    ExpectShot(wnd_.GetHWND(), "directory_tree.png");
}

// The file box's tree: its own expanders and folder picture.
class FileBoxTree : public DirectoryTree
{
protected:
    // The base's members already exist here but SetUp has not run, so the look is set before
    // Create builds the tree from the layout.
    FileBoxTree() { wnd_.dirLook = DirTreeLook::FileBox(); }
};

TEST_F(FileBoxTree, LoadedFoldersShowTheFileBoxPictures)
{
    DirTreeNode* top = Local();
    tree_->ExpandNode(top, true);
    EXPECT_EQ(std::wstring(top->element->GetText()), L"<x 2><i Tamsick\\MainWnd\\expanded.png >Root");
    // Without this an empty folder list would let the loop below pass without checking a row.
    ASSERT_FALSE(top->children.empty());
    for (DirTreeNode* c : top->children)
        EXPECT_NE(std::wstring(c->element->GetText()).find(L"{i Tamsick\\MainWnd\\folder.png 1 0}"),
                  std::wstring::npos);
    tree_->ExpandNode(top, false);
    EXPECT_EQ(std::wstring(top->element->GetText()), L"<x 2><i Tamsick\\MainWnd\\noexpand.png >Root");
}

} // namespace
