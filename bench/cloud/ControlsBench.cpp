// The cloud-disk view's file list and folder tree at size, offscreen: fill,
// select all, a frame dragged across, a new order of every row, removing
// 10,000 selected rows from the highest index; a folder node with 5,000
// subfolders expanded, collapsed and expanded again. The toolkit's plain
// list does the same list work beside it, in the same run.
#include "cloud/view/controls/CustomList.h"
#include "cloud/view/controls/DirectoryTree.h"

#include "toolkit/ToolkitTestWindow.h"

#include "platform/dui/Offscreen.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <unistd.h>

using namespace DuiLib;
namespace fs = std::filesystem;

namespace {

// Both lists sit in one window with the same selection colour. The plain list has its columns
// here, while the custom list starts with an empty header that ListFigures fills with the same
// widths: 200, 80 and 80.
const wchar_t kLayout[] = LR"(<Window size="800,600">
  <HorizontalLayout bkcolor="#FFFFFFFF">
    <CDirectoryUI name="tree" width="200" vscrollbar="true"/>
    <CustomList name="custom" vscrollbar="true" itemselectedbkcolor="#FFD2E3FC"><ListHeader height="24"/></CustomList>
    <List name="plain" vscrollbar="true" itemselectedbkcolor="#FFD2E3FC">
      <ListHeader height="24"><ListHeaderItem text="Name" width="200"/><ListHeaderItem text="Size" width="80"/>
      <ListHeaderItem text="Type" width="80"/></ListHeader>
    </List>
  </HorizontalLayout>
</Window>)";

// Test window that knows the two cloud controls by the class names used in the layout.
class CBenchWnd : public toolkit_test::CTestWnd
{
public:
    CBenchWnd() : CTestWnd(kLayout, L"CloudControlsBench") {}
    CControlUI* CreateControl(LPCTSTR cls) override
    {
        if (std::wstring(cls) == L"CustomList")
            return new CCustomListUI;
        if (std::wstring(cls) == L"CDirectoryUI")
            return new CDirectoryUI;
        // Other class names, such as those of the plain list, are left to the base window.
        return CTestWnd::CreateControl(cls);
    }
};

// Milliseconds from the given moment until now, so the call itself ends the measured span.
double Ms(std::chrono::steady_clock::time_point a)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - a).count();
}

// Marks the whole window dirty, paints it at once and then handles the queued messages. It runs
// before most clocks are read, so a figure includes layout and painting and not just the change to
// the data.
void Settle(CBenchWnd& w)
{
    InvalidateRect(w, nullptr, FALSE);
    UpdateWindow(w);
    DuiPumpPending();
}

// Runs the steps on one window in a fixed order, and each works on what the last one left: the
// reorder needs the filled rows, and the removal comes last because it empties much of the list.
void ListFigures(int rows)
{
    CBenchWnd w;
    w.Create(nullptr, L"bench", WS_POPUP, 0, 0, 0, 800, 600);
    w.ShowWindow(true);
    auto* custom = w.Get<CCustomListUI>(L"custom");
    auto* plain = w.Get<CListUI>(L"plain");
    custom->InsertHeaderItem(L"Name", L"Name", 0, 200);
    custom->InsertHeaderItem(L"Size", L"Size", 1, 80);
    custom->InsertHeaderItem(L"Type", L"Type", 2, 80);
    DuiPumpPending();
    const std::string n = std::to_string(rows);

    auto t = std::chrono::steady_clock::now();
    for (int i = 0; i < rows; ++i) {
        custom->InsertRow(i, L"/home/u/file", L"row");
        custom->SetNameCell(i, L"Name", (L"file " + std::to_wstring(i)).c_str(), L"Ulverin\\UlverinWnd\\folder.png");
        custom->SetCellText(i, 1, L"Size", L"right", L"12 KB", L"");
        custom->SetCellText(i, 2, L"Type", L"left", L"Document", L"");
    }
    Settle(w);
    std::printf("list_fill_%s: %.1f ms\n", n.c_str(), Ms(t));
    t = std::chrono::steady_clock::now();
    for (int i = 0; i < rows; ++i) {
        // The row joins the list before its texts are set, because DuiLib's text row asks its
        // owner for the number of columns. The list then owns the row.
        auto* r = new CListTextElementUI;
        plain->Add(r);
        r->SetText(0, (L"file " + std::to_wstring(i)).c_str());
        r->SetText(1, L"12 KB");
        r->SetText(2, L"Document");
    }
    Settle(w);
    std::printf("peer_plain_list_fill_%s: %.1f ms\n", n.c_str(), Ms(t));

    t = std::chrono::steady_clock::now();
    custom->SelectAllRows();
    Settle(w);
    std::printf("list_select_all_%s: %.1f ms\n", n.c_str(), Ms(t));
    t = std::chrono::steady_clock::now();
    // The plain list selects one row at a time: its first 5,000 in turn.
    for (int i = 0; i < std::min(rows, 5000); ++i)
        if (auto* item = static_cast<IListItemUI*>(plain->GetItemAt(i)->GetInterface(DUI_CTR_LISTITEM)))
            item->Select(true);
    Settle(w);
    std::printf("peer_plain_list_select_5000_in_turn_%s: %.1f ms\n", n.c_str(), Ms(t));
    // The frame below should start from no selection, not from the full one just made.
    custom->ClearSelection();

    // A frame dragged from the top to the bottom of the view, 40 moves.
    const HWND h = w.GetHWND();
    t = std::chrono::steady_clock::now();
    // Starts below the 24-pixel header, to the right of the 200-pixel tree. The moves run from y =
    // 60 to 567 in steps of 13, and the button is released at 580.
    Offscreen::MouseDown(h, 400, 40);
    for (int y = 60; y < 580; y += 13)
        Offscreen::MouseMove(h, 500, y);
    Offscreen::MouseUp(h, 500, 580);
    Settle(w);
    std::printf("list_frame_select_%s: %.1f ms\n", n.c_str(), Ms(t));

    // The fixed seed gives the same keys, and so the same new order, in each run.
    std::mt19937 rng(7);
    std::vector<int> keys(static_cast<size_t>(rows));
    for (int& k : keys)
        k = static_cast<int>(rng());
    t = std::chrono::steady_clock::now();
    // The keys stay in place during the sort, so a and b have to be row numbers from before it.
    custom->SortRows([&](int a, int b) { return keys[a] < keys[b]; });
    Settle(w);
    std::printf("list_reorder_%s: %.1f ms\n", n.c_str(), Ms(t));
    t = std::chrono::steady_clock::now();
    // The plain list has no reorder: each row moved to its place one by one.
    for (int i = 0; i < std::min(rows, 2000); ++i)
        plain->SetItemIndex(plain->GetItemAt(rows - 1), i);
    Settle(w);
    std::printf("peer_plain_list_move_2000_rows_%s: %.1f ms\n", n.c_str(), Ms(t));

    // 10,000 selected rows, every few rows, removed from the highest index.
    custom->ClearSelection();
    // Spreads the selection over the list: 50,000 rows give a step of 5 and the rows 0, 5, up to
    // 49,995. With 5,000 rows the division gives 0, max raises it to 1, and all 5,000 rows are
    // selected.
    const int step = std::max(1, rows / 10000);
    for (int i = 0, k = 0; i < rows && k < 10000; i += step, ++k)
        custom->AddSelectedIndex(i);
    t = std::chrono::steady_clock::now();
    // A copy, so the loop does not walk the list's own set while rows are removed. Going from the
    // highest index down keeps the remaining numbers right, since a removal shifts only the rows
    // after it.
    const std::set<int> chosen = custom->GetSelectedIndices();
    for (auto it = chosen.rbegin(); it != chosen.rend(); ++it)
        custom->RemoveAt(*it);
    Settle(w);
    std::printf("list_remove_10000_selected_%s: %.1f ms\n", n.c_str(), Ms(t));
    t = std::chrono::steady_clock::now();
    // Starts at the highest index chosen above, 49,995 for 50,000 rows or 4,999 for 5,000, and
    // steps down through the same indexes.
    for (int i = std::min(rows, 10000 * step) - step; i >= 0; i -= step)
        plain->RemoveAt(i);
    Settle(w);
    std::printf("peer_plain_list_remove_10000_%s: %.1f ms\n", n.c_str(), Ms(t));
    DestroyWindow(w);
    // Handles what the destroyed window left in the queue while w still exists.
    DuiPumpPending();
}

void TreeFigures()
{
    // The process id keeps two runs at the same time out of each other's folders.
    const fs::path dir = fs::temp_directory_path() / ("cloud_controls_bench_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    for (int i = 0; i < 5000; ++i)
        fs::create_directories(dir / ("folder " + std::to_string(i)));
    CBenchWnd w;
    w.Create(nullptr, L"bench", WS_POPUP, 0, 0, 0, 800, 600);
    w.ShowWindow(true);
    auto* tree = w.Get<CDirectoryUI>(L"tree");
    // 5,000 cloud nodes beside it, the folder node last.
    auto t = std::chrono::steady_clock::now();
    for (int i = 0; i < 5000; ++i)
        tree->AddNode(L"n", L"c:n", (L"Node " + std::to_wstring(i)).c_str(), false, 16);
    Settle(w);
    std::printf("tree_add_5000_nodes: %.1f ms\n", Ms(t));
    DirTreeNode* folder = tree->AddNode(L"f", DuiFromUtf8(dir.string()).c_str(), L"Folder", true, 7);
    t = std::chrono::steady_clock::now();
    tree->ExpandNode(folder, true);
    Settle(w);
    std::printf("tree_first_expand_5000_subfolders: %.1f ms\n", Ms(t));
    // Collapsed and settled outside the clock, so the next figure holds only the second expansion.
    tree->ExpandNode(folder, false);
    Settle(w);
    t = std::chrono::steady_clock::now();
    tree->ExpandNode(folder, true);
    Settle(w);
    std::printf("tree_expand_again: %.1f ms\n", Ms(t));
    t = std::chrono::steady_clock::now();
    // Counting the directories makes the bare listing check each entry's type, and the printed
    // number shows that all 5,000 were found.
    std::size_t peer = 0;
    for (const auto& e : fs::directory_iterator(dir))
        peer += e.is_directory();
    std::printf("peer_directory_listing_5000: %.1f ms (%zu folders)\n", Ms(t), peer);
    DestroyWindow(w);
    DuiPumpPending();
    fs::remove_all(dir);
}

} // namespace

int main()
{
    // Line buffering brings each figure out as soon as it is printed, even into a pipe or file.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // A relative path, so the bench has to be started from the folder that holds skin.
    CPaintManagerUI::SetResourcePath(L"./skin/");
    ListFigures(5000);
    ListFigures(50000);
    TreeFigures();
    return 0;
}
