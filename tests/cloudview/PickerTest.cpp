// The local file picker over a temporary personal folder, desktop and two
// drives, driven offscreen inside its modal loop.
#include "CloudViewTestWindow.h"

#include "cloud/service/UlverinState.h"
#include "cloud/view/controls/ControlTexts.h"
#include "cloud/view/WndBrowseFile.h"
#include "frame/BoxDriver.h"

#include "platform/win/Module.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <fstream>
#include <functional>

using namespace DuiLib;
using namespace cloudview_test;
namespace fs = std::filesystem;

namespace {

// Hands a test's script to the timer callback, which is a plain function and cannot capture. Run
// fills it just before the modal loop starts, RunScript takes it out inside that loop, and
// TearDown drops it if the timer never fired.
std::function<void()> g_script;

// Runs the pending script once, from a timer message handled by the picker's own modal loop. This
// is how a test acts on the window while ShowModal blocks its caller.
void RunScript(HWND h, UINT, UINT_PTR id, DWORD)
{
    // The timer goes first: scripts pump messages and open nested boxes, so a second tick could
    // arrive while the script is still running and find no script to call.
    KillTimer(h, id);
    // The closure refers to the picker, a local of Run, so it moves into a local here and dies
    // with this call instead of outliving the window in a global.
    auto script = std::move(g_script);
    script();
    // A failed step returns early: the loop still ends.
    if (IsWindow(h))
        PostMessage(h, WM_CLOSE, 0, 0);
}

// Replaces the file with exactly that many bytes. The temporary stream closes at the end of the
// statement, so the size is on disk before the next step.
void Write(const fs::path& p, size_t bytes)
{
    std::ofstream(p, std::ios::binary) << std::string(bytes, 'x');
}

// Gives a file a large size without writing its data, so the 3 GiB cases stay fast and, where the
// file system supports holes, take almost no disk space. The file has to exist before resize_file
// can stretch it.
void Sparse(const fs::path& p, uintmax_t bytes)
{
    std::ofstream(p, std::ios::binary).close();
    fs::resize_file(p, bytes);
}

// Turns a path into the wide form the picker reports. No trailing slash is added, so a drive root
// needs its own one, as stick_ has.
std::wstring W(const fs::path& p)
{
    return DuiFromUtf8(p.string());
}

// A cell of a row as shown: the row is brought into view.
std::wstring Cell(CCustomListUI* list, int row, const wchar_t* name)
{
    CContainerUI* shown = list->BringRowIntoView(row);
    CControlUI* c = shown ? shown->FindSubControl(name) : nullptr;
    return c ? std::wstring(c->GetText()) : L"<none>";
}

// Builds a fresh folder tree and resets the program's globals for each test, because the picker
// reads its folders, account, last folder and sort state from them. The language library is loaded
// once for the suite.
class Picker : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // The date column is compared as text, so the local zone must be fixed. tzset makes the C
        // library take up the new value.
        setenv("TZ", "UTC", 1);
        tzset();
        english_ = LoadLibraryW(L"PellomirEN.dll");
        for (int id : {138, 139, 140, 148, 155, 156, 159, 160, 161, 162, 163, 302, 327, 328, 353, 362}) {
            // Zeroed for each id, so a text that fails to load ends up empty in the table instead
            // of repeating the one before.
            wchar_t buffer[260] = {};
            LoadStringW(english_, id, buffer, 260);
            g_UlverinTextTable[id] = buffer;
        }
    }

    void SetUp() override
    {
        // The suite setup cannot stop a test by itself. A fatal failure here keeps the body from
        // running without its texts.
        ASSERT_NE(english_, nullptr);
        UseProgramSkin();
        SetControlTextLibrary(english_);
        SetControlSkinColor(0xFF2F6FC0);
        Offscreen::SetAutoAdvance(true);
        root_ = TempDir("picker");
        personal_ = root_ / "data" / "acct" / "PersonalFolder";
        fs::create_directories(personal_ / "Docs" / "Inner");
        // A name with a brace and angle brackets, which would change the display if it were read
        // as markup. The listing has to return it unchanged.
        fs::create_directories(personal_ / "{x 90}<b>x");
        fs::create_directories(personal_ / ".hidden" / "deep");
        Write(personal_ / "a.txt", 3);
        Write(personal_ / "b.txt", 5000);
        Write(personal_ / ".secret", 10);
        Write(personal_ / "Docs" / "in.txt", 10);
        Sparse(personal_ / "zero.bin", 0);
        // The two sizes straddle the limit: 0xBFFFFFFF is 3,221,225,471 bytes, one under 3 GiB,
        // and 0xC0000000 is 3,221,225,472, exactly 3 GiB.
        Sparse(personal_ / "almost.bin", 0xBFFFFFFFull);
        Sparse(personal_ / "big.bin", 0xC0000000ull);
        // Fixed times, so that the date column and the picture stay the same.
        // 2024-05-06 07:08 UTC.
        const auto when = std::chrono::time_point_cast<fs::file_time_type::duration>(
            std::chrono::file_clock::from_sys(std::chrono::sys_seconds{std::chrono::seconds{1714979280}}));
        // Times are set after everything exists, because writing a file or adding an entry to a
        // folder would move its time to now. The walk visits hidden entries too, but not the
        // personal folder itself.
        for (const auto& e : fs::recursive_directory_iterator(personal_))
            fs::last_write_time(e.path(), when);
        fs::create_directories(root_ / "home" / "Desktop" / "Shots");
        fs::create_directories(root_ / "home" / ".config");
        // The desktop is found through the XDG user directories file, here under the temporary
        // home. Its one subfolder, Shots, lets the desktop row expand later.
        std::ofstream(root_ / "home" / ".config" / "user-dirs.dirs") << "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n";
        fs::create_directories(root_ / "stick" / "Music");
        setenv("HOME", (root_ / "home").c_str(), 1);
        // Without this variable the XDG default, .config under HOME, applies. A value from the
        // real session would lead the lookup away from the temporary home.
        unsetenv("XDG_CONFIG_HOME");
        // Data folder and account name together must lead to personal_: the picker derives the
        // personal folder from these two globals.
        g_strDataDriveLetter = W(root_ / "data");
        g_strCurrentAccountName = L"acct";
        // These globals outlive a picker, so a folder or sort order left by one test would change
        // what the next one lists. Column -1 with an empty name means unsorted.
        g_strBrowseLastFolder.clear();
        g_nSortColumn = -1;
        g_strSortColumn.clear();
        // The slash belongs to a drive root, and the tree and the current folder are compared with
        // it. Folders below it still come out with single slashes, as in stick/Music.
        stick_ = W(root_ / "stick") + L"/";
        // Name, type, path, total size, free size and picture. The first drive points at the
        // machine's real root, so the tests check its row but never open it. Its name carries tags
        // to test how tree and list show them.
        drives_ = {{L"System <b>disk</b>", L"Local disk", L"/", L"50GB", L"20GB",
                    L"skin/Ulverin/CacheImg/disk1.png"},
                   {L"Stick", L"Removable disk", stick_, L"8GB", L"7GB", L"skin/Ulverin/CacheImg/disk2.png"}};
    }

    void TearDown() override
    {
        // A script whose timer never fired would still hold a reference to a picker that is gone.
        g_script = nullptr;
        Offscreen::SetAutoAdvance(false);
        SetControlTextLibrary(nullptr);
        fs::remove_all(root_);
    }

    // Opens a picker as the panel does and runs script inside its modal loop.
    UINT Run(std::function<void(CWndBrowseFile&, HWND)> script, std::wstring* result = nullptr)
    {
        // The drives come from the fixture through this callback, read when the picker asks, so
        // the real disks of the machine do not matter.
        CWndBrowseFile picker(UlverinText(155), [this] { return drives_; });
        HWND h = picker.Create(nullptr, UlverinText(364).c_str(), WS_VISIBLE | WS_OVERLAPPEDWINDOW, WS_EX_WINDOWEDGE,
                               CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT);
        EXPECT_NE(h, nullptr);
        picker.CenterWindow();
        // The script is captured by value and the picker by reference. That holds because
        // ShowModal returns before the picker goes out of scope. The update first gives the
        // controls their positions, which the click helpers read.
        g_script = [&picker, h, script] {
            UpdateWindow(h);
            script(picker, h);
        };
        // Must be set before ShowModal, which does not return until the window closes. The tick
        // then arrives inside its loop.
        SetTimer(h, 77, 1, RunScript);
        // The tests expect 1 when files were accepted and 2 when the window was closed without a
        // choice.
        const UINT code = picker.ShowModal();
        // Read after the loop has ended but while the picker still exists. The result stays
        // available once its window is gone.
        if (result)
            *result = picker.GetResult();
        return code;
    }

    // Clicks row i 50 pixels from its left edge, with vk held down if given. Scrolling changes
    // positions, so the window is updated before and after it, and the rectangle is read last.
    static void ClickRow(HWND h, CListUI* list, int i, int vk = 0)
    {
        UpdateWindow(h);
        list->EnsureVisible(i);
        UpdateWindow(h);
        CControlUI* row = list->GetItemAt(i);
        // Rows of the custom list are reached through BringRowIntoView, which returns the control
        // now showing the row. The tree's own item is used as it is.
        if (auto* rows = dynamic_cast<CCustomListUI*>(list))
            row = rows->BringRowIntoView(i);
        RECT r = row->GetPos();
        // Lives to the end of the function, so the key is still down when the click arrives.
        Held held(h, vk);
        Offscreen::Click(h, r.left + 50, (r.top + r.bottom) / 2);
    }
    // Works like ClickRow but does not scroll a plain tree, so a tree row must already be in view.
    // It pumps at the end so that posted work, such as opening the folder, is done before the
    // caller checks.
    static void DoubleClickRow(HWND h, CListUI* list, int i)
    {
        UpdateWindow(h);
        CControlUI* row = list->GetItemAt(i);
        if (auto* rows = dynamic_cast<CCustomListUI*>(list))
            row = rows->BringRowIntoView(i);
        RECT r = row->GetPos();
        Offscreen::DoubleClick(h, r.left + 50, (r.top + r.bottom) / 2);
        DuiPumpPending();
    }
    // Clicks the centre of the control, which has to be visible and laid out. Nothing is pumped
    // afterwards, so a caller that depends on posted messages must do that itself.
    static void ClickControl(HWND h, CControlUI* c)
    {
        UpdateWindow(h);
        RECT r = c->GetPos();
        Offscreen::Click(h, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
    }
    // Finds a row by its stored name without scrolling, and gives -1 if there is none. Tests look
    // rows up this way because an unsorted listing follows the file system's order.
    static int RowNamed(CCustomListUI* list, const std::wstring& name)
    {
        for (int i = 0; i < list->GetCount(); ++i)
            if (list->RowCell(i, L"Name") == name)
                return i;
        return -1;
    }
    static std::vector<std::wstring> Names(CCustomListUI* list)
    {
        std::vector<std::wstring> names;
        for (int i = 0; i < list->GetCount(); ++i)
            names.push_back(list->RowCell(i, L"Name"));
        return names;
    }

    static inline HMODULE english_ = nullptr;
    fs::path root_, personal_;
    std::wstring stick_;
    std::vector<LocalDriveInfo> drives_;
};

// Walks from the roots through the drive list to an empty folder. The steps depend on each other:
// later clicks use the selection and the expanded rows left by earlier ones.
TEST_F(Picker, RootsDrivesAndFolderListing)
{
    Run([&](CWndBrowseFile& p, HWND h) {
        CDirectoryUI* tree = p.Tree();
        CCustomListUI* list = p.List();
        ASSERT_NE(tree, nullptr);
        ASSERT_NE(list, nullptr);
        // Personal folder, computer with its drives, desktop.
        ASSERT_EQ(tree->GetCount(), 5);
        // The expected tree rows from top to bottom; level 1 marks the drives under the computer.
        // In the tree text each "<" of a name is doubled, so "<b>" is displayed and not taken as a
        // tag.
        struct Root
        {
            std::wstring userData;
            int kind;
            int level;
            const wchar_t* shown;
        } roots[] = {{W(personal_), 7, 0, L"Security folder"},
                     {L"Computer", 5, 0, L"Computer"},
                     {L"/", 7, 1, L"System <<b>disk<</b>"},
                     {stick_, 7, 1, L"Stick"},
                     {W(root_ / "home" / "Desktop"), 6, 0, L"Desktop"}};
        for (int i = 0; i < 5; ++i) {
            auto* row = static_cast<CTreeDirElementUI*>(tree->GetItemAt(i));
            EXPECT_EQ(std::wstring(row->GetUserData()), roots[i].userData) << i;
            EXPECT_EQ(row->Node()->kind, roots[i].kind) << i;
            EXPECT_EQ(row->Node()->level, roots[i].level) << i;
            // A search, not a comparison, because the row text also holds markup such as the
            // picture tag checked below.
            EXPECT_NE(std::wstring(row->GetText()).find(roots[i].shown), std::wstring::npos) << i;
            EXPECT_TRUE(row->IsVisible()) << i;
        }
        // The drive's picture path loses its leading "skin/" on the way into the tree's markup.
        EXPECT_NE(std::wstring(tree->GetItemAt(2)->GetText()).find(L"{i Ulverin/CacheImg/disk1.png 1 0}"),
                  std::wstring::npos);

        // The personal folder shows first: folders, then files, hidden ones never.
        EXPECT_EQ(tree->GetCurSel(), 0);
        EXPECT_EQ(p.GetCurrentFolder(), W(personal_));
        ASSERT_EQ(list->GetHeader()->GetCount(), 4);
        const wchar_t* columns[] = {L"Name", L"LastWriteTime", L"Type", L"Size"};
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(std::wstring(list->GetHeader()->GetItemAt(i)->GetName()), columns[i]);
        EXPECT_EQ(std::wstring(list->GetHeader()->GetItemAt(1)->GetText()), L"Modification date");
        // Two folders and five files. The .hidden folder and the .secret file would make it nine.
        ASSERT_EQ(list->GetCount(), 7);
        std::vector<std::wstring> names = Names(list);
        // The order inside a group is up to the file system, so each group is sorted by itself.
        // The split after two entries still proves that folders come first: a file among them
        // would break the comparison.
        std::sort(names.begin(), names.begin() + 2);
        std::sort(names.begin() + 2, names.end());
        EXPECT_EQ(names, (std::vector<std::wstring>{L"Docs", L"{x 90}<b>x", L"a.txt", L"almost.bin", L"b.txt",
                                                    L"big.bin", L"zero.bin"}));
        const int docs = RowNamed(list, L"Docs");
        EXPECT_EQ(Cell(list, docs, L"Type"), L"File");
        EXPECT_EQ(Cell(list, docs, L"LastWriteTime"), L"2024-05-06 07:08");
        EXPECT_EQ(Cell(list, docs, L"Size"), L"<none>");
        const int b = RowNamed(list, L"b.txt");
        EXPECT_EQ(Cell(list, b, L"Size"), L"5KB");
        // The full path travels as the row's user data, so the visible name need not be parsed to
        // find the file.
        EXPECT_EQ(list->RowUserData(b), W(personal_ / "b.txt"));
        EXPECT_EQ(list->RowName(b), L"");

        // The computer row lists the drives.
        ClickRow(h, tree, 1);
        EXPECT_EQ(p.GetCurrentFolder(), L"Computer");
        ASSERT_EQ(list->GetCount(), 2);
        const wchar_t* driveColumns[] = {L"Name", L"Type", L"TotalSize", L"FreeSize"};
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(std::wstring(list->GetHeader()->GetItemAt(i)->GetName()), driveColumns[i]);
        // The list shows the tagged name as it is, unlike the tree, which doubles the "<".
        EXPECT_EQ(Cell(list, 0, L"Name"), L"System <b>disk</b>");
        EXPECT_EQ(Cell(list, 1, L"FreeSize"), L"7GB");
        for (int i = 0; i < 2; ++i)
            EXPECT_NE(list->RowNamePicture(i).find(i == 0 ? L"disk1.png" : L"disk2.png"), std::wstring::npos);

        // A press on the drive's expander opens it without selecting it; a
        // double click on the drive row in the list opens it in the tree.
        RECT r = tree->GetItemAt(3)->GetPos();
        // The range is measured from the row's left edge, so the row's position is added, and 4
        // more pixels land inside the expander. Row 3 is the stick.
        const auto range =
            tree->GetExpanderRange(static_cast<CTreeDirElementUI*>(tree->GetItemAt(3))->Node());
        Offscreen::Click(h, r.left + range.first + 4, (r.top + r.bottom) / 2);
        // Still the computer row. The list therefore keeps showing the drives, which the double
        // click on its row 1 below needs.
        EXPECT_EQ(tree->GetCurSel(), 1);
        auto* stick = static_cast<CTreeDirElementUI*>(tree->GetItemAt(3))->Node();
        EXPECT_TRUE(stick->expanded);
        ASSERT_EQ(stick->children.size(), 1u);
        DoubleClickRow(h, list, 1);
        EXPECT_EQ(p.GetCurrentFolder(), stick_);
        EXPECT_EQ(Names(list), (std::vector<std::wstring>{L"Music"}));
        DoubleClickRow(h, list, 0);
        EXPECT_EQ(p.GetCurrentFolder(), W(root_ / "stick" / "Music"));
        EXPECT_EQ(list->GetCount(), 0);
        // An empty folder must still show its columns.
        EXPECT_TRUE(list->GetHeader()->IsVisible());

        // Ctrl+A in an empty folder selects nothing and focuses the tree.
        Offscreen::Key(h, 'A', true);
        EXPECT_TRUE(list->GetSelectedIndices().empty());
        EXPECT_EQ(p.GetPaintManager().GetFocus(), tree);

        // Closes the picker from inside the script. RunScript tests the handle before posting its
        // own close for this reason.
        ClickControl(h, p.GetPaintManager().FindControl(L"browsefile_btnCancel"));
    });
}

TEST_F(Picker, SelectChecksTheFilesAndKeepsTheWindowOnARefusal)
{
    // Each case picks rows in a picker of its own and presses Select. The last one shows that the
    // size limit applies per file: almost.bin and b.txt together make 3,221,230,471 bytes, over 3
    // GiB, and are accepted.
    struct Case
    {
        const char* what;
        std::vector<std::wstring> rows;
        int message; // 0: accepted
        bool goneFirst = false; // the first row's file is deleted before Select
    } cases[] = {
        {"an empty file", {L"zero.bin", L"a.txt"}, 353},
        {"a file deleted after it was picked", {L"gone.txt", L"a.txt"}, 362, true},
        {"3 GiB exactly", {L"a.txt", L"big.bin"}, 327},
        {"folders alone", {L"Docs", L"{x 90}<b>x"}, 328},
        {"one byte under 3 GiB, a folder skipped", {L"almost.bin", L"Docs", L"b.txt"}, 0},
    };
    for (const Case& c : cases) {
        std::wstring shown, result;
        bool openAfterBox = false;
        // Created before the picker opens, so that it is listed and can be picked.
        if (c.goneFirst)
            std::ofstream(personal_ / c.rows[0]) << "soon gone";
        const UINT code = Run(
            [&](CWndBrowseFile& p, HWND h) {
                CCustomListUI* list = p.List();
                for (size_t i = 0; i < c.rows.size(); ++i) {
                    const int row = RowNamed(list, c.rows[i]);
                    ASSERT_GE(row, 0) << c.what;
                    // The plain first click replaces the selection; the Ctrl clicks add to it.
                    ClickRow(h, list, row, i ? VK_CONTROL : 0);
                }
                ASSERT_EQ(list->GetSelectedIndices().size(), c.rows.size()) << c.what;
                // The row stays selected while its file is gone, so Select has to look at the disk
                // again instead of relying on the listing.
                if (c.goneFirst)
                    fs::remove(personal_ / c.rows[0]);
                // Set up before the click, because the message box runs its own modal loop inside
                // it. An accepted case opens no box, and shown stays empty.
                frame_test::BoxDriver box(UlverinText(302), [&](HWND b, CPaintManagerUI& pm) {
                    shown = pm.FindControl(L"msg_text")->GetText();
                    frame_test::BoxDriver::Click(b, pm, L"btnOk");
                });
                ClickControl(h, p.GetPaintManager().FindControl(L"browsefile_btnSelect"));
                DuiPumpPending();
                // True when the box was answered and the picker survived the refusal. The picker
                // is then closed by its button, which gives code 2.
                openAfterBox = IsWindow(h) && box.Acted();
                if (openAfterBox)
                    ClickControl(h, p.GetPaintManager().FindControl(L"browsefile_closebtn"));
            },
            &result);
        if (c.goneFirst) {
            // For a missing file the message names it on a second line with its full path; the
            // other refusals show the message alone.
            EXPECT_EQ(shown, UlverinText(c.message) + L"\n" + W(personal_ / c.rows[0])) << c.what;
            EXPECT_TRUE(openAfterBox) << c.what;
            EXPECT_EQ(code, 2u) << c.what;
        } else if (c.message) {
            EXPECT_EQ(shown, UlverinText(c.message)) << c.what;
            EXPECT_TRUE(openAfterBox) << c.what;
            EXPECT_EQ(code, 2u) << c.what;
        } else {
            EXPECT_EQ(shown, L"") << c.what;
            EXPECT_EQ(code, 1u) << c.what;
            // In row order: the Ctrl clicks follow the list.
            const std::wstring almost = W(personal_ / "almost.bin"), btxt = W(personal_ / "b.txt");
            // The two files follow the listing, whose order is not fixed, so both orders pass. The
            // selected folder Docs adds nothing to the result.
            EXPECT_TRUE(result == almost + L"|" + btxt || result == btxt + L"|" + almost) << c.what;
            // The folder of an accepted choice is remembered for the next picker.
            EXPECT_EQ(g_strBrowseLastFolder, W(personal_));
        }
    }
}

// One picker is taken through sorting, selection, tree toggling and a final double click. The size
// sort starts from the descending name order, so these steps cannot be swapped.
TEST_F(Picker, SortsFolderGroupsAndReturnsADoubleClickedFile)
{
    std::wstring result;
    const UINT code = Run(
        [&](CWndBrowseFile& p, HWND h) {
            CCustomListUI* list = p.List();
            auto header = [&](int i) { return list->GetHeader()->GetItemAt(i); };
            ClickControl(h, header(0));
            EXPECT_EQ(g_nSortColumn, 0);
            EXPECT_EQ(g_strSortColumn, L"Name");
            EXPECT_EQ(Names(list), (std::vector<std::wstring>{L"Docs", L"{x 90}<b>x", L"a.txt", L"almost.bin",
                                                              L"b.txt", L"big.bin", L"zero.bin"}));
            // A second click on the same column reverses the whole list, groups included, so the
            // folders end up last.
            ClickControl(h, header(0));
            EXPECT_EQ(Names(list),
                      (std::vector<std::wstring>{L"zero.bin", L"big.bin", L"b.txt", L"almost.bin", L"a.txt",
                                                 L"{x 90}<b>x", L"Docs"}));
            // By size: numeric texts, folders (no size) first, equal sizes keep their order.
            ClickControl(h, header(3));
            EXPECT_EQ(g_nSortColumn, 3);
            EXPECT_EQ(g_strSortColumn, L"Size");
            // almost.bin comes after big.bin although it is one byte smaller: both show the same
            // size text, so they keep the order of the descending name sort. The two folders keep
            // theirs for the same reason.
            EXPECT_EQ(Names(list), (std::vector<std::wstring>{L"{x 90}<b>x", L"Docs", L"zero.bin", L"a.txt",
                                                              L"b.txt", L"big.bin", L"almost.bin"}));
            // Ctrl+A selects every row and focuses the tree.
            Offscreen::Key(h, 'A', true);
            EXPECT_EQ(list->GetSelectedIndices().size(), 7u);
            EXPECT_EQ(p.GetPaintManager().GetFocus(), p.Tree());
            // A press on the list's empty part clears the selection.
            UpdateWindow(h);
            const RECT body = list->GetList()->GetPos();
            // This point lies below the last row because seven rows do not fill the list.
            Offscreen::Click(h, body.left + 100, body.bottom - 20);
            EXPECT_TRUE(list->GetSelectedIndices().empty());
            // A frame drawn over the rows selects them and focuses the list.
            const RECT first = list->GetItemAt(0)->GetPos(), third = list->GetItemAt(2)->GetPos();
            // From the middle of row 0 to the middle of row 2, the frame touches rows 0, 1 and 2,
            // hence three selected.
            Offscreen::MouseDown(h, first.left + 300, (first.top + first.bottom) / 2);
            Offscreen::MouseMove(h, first.left + 340, (third.top + third.bottom) / 2);
            Offscreen::MouseUp(h, first.left + 340, (third.top + third.bottom) / 2);
            EXPECT_EQ(list->GetSelectedIndices().size(), 3u);
            EXPECT_EQ(p.GetPaintManager().GetFocus(), list);
            // A double click on a tree row opens and closes it (and shows the
            // folder); one on the caption does not maximise the window.
            DirTreeNode* desktop = static_cast<CTreeDirElementUI*>(p.Tree()->GetItemAt(4))->Node();
            // Index 4 is the desktop only while no row above it is expanded. The double click
            // toggles, so the closed start must hold for the two checks that follow.
            ASSERT_FALSE(desktop->expanded);
            DoubleClickRow(h, p.Tree(), 4);
            EXPECT_TRUE(desktop->expanded);
            DoubleClickRow(h, p.Tree(), 4);
            EXPECT_FALSE(desktop->expanded);
            EXPECT_EQ(SendMessage(h, WM_NCLBUTTONDBLCLK, HTCAPTION, 0), 0);
            EXPECT_FALSE(IsZoomed(h));
            // Back in the personal folder, a double click returns that one
            // file, unchecked.
            ClickRow(h, p.Tree(), 0);
            // Looked up by name, because the position depends on the sort order in force.
            const int big = RowNamed(list, L"big.bin");
            ASSERT_GE(big, 0);
            // At exactly 3 GiB this file is refused by Select, so getting it back proves that the
            // double click skips that check. The call ends the picker, so nothing may use the list
            // after it.
            DoubleClickRow(h, list, big);
        },
        &result);
    EXPECT_EQ(code, 1u);
    EXPECT_EQ(result, W(personal_ / "big.bin"));
}

TEST_F(Picker, OpensInTheLastFolderOrThePersonalOne)
{
    // A folder two levels down on the stick, then one the tree cannot reach.
    struct Case
    {
        std::wstring last;
        std::wstring opened;
    } cases[] = {
        {W(root_ / "stick" / "Music"), W(root_ / "stick" / "Music")},
        {stick_, stick_},
        {W(personal_ / "Docs" / "Inner"), W(personal_ / "Docs" / "Inner")},
        {W(personal_ / ".hidden" / "deep"), W(personal_)},
        {L"Computer", W(personal_)},
        {W(root_ / "gone"), W(personal_)},
    };
    for (const Case& c : cases) {
        // Set before the picker is created, which chooses its first folder from it. Hidden,
        // missing and non-folder values fall back to the personal folder.
        g_strBrowseLastFolder = c.last;
        std::wstring opened;
        Run([&](CWndBrowseFile& p, HWND) {
            CControlUI* row = p.Tree()->GetItemAt(p.Tree()->GetCurSel());
            ASSERT_NE(row, nullptr);
            // The selected tree row and the current folder must agree, otherwise the tree would
            // point at one folder while the list shows another.
            opened = row->GetUserData();
            EXPECT_EQ(p.GetCurrentFolder(), opened);
        });
        EXPECT_EQ(opened, c.opened) << DuiToUtf8(c.last.c_str());
    }
    // Without a usable account name there is no personal folder: nothing is listed.
    g_strCurrentAccountName = L"..";
    // Cleared so that no earlier folder can stand in for the missing personal one. The account
    // name ".." would lead to the parent of the data folder if it were used as a path part.
    g_strBrowseLastFolder.clear();
    Run([&](CWndBrowseFile& p, HWND) {
        EXPECT_EQ(p.GetCurrentFolder(), L"");
        EXPECT_EQ(p.List()->GetCount(), 0);
        EXPECT_EQ(p.List()->GetHeader()->GetCount(), 4);
    });
}

TEST_F(Picker, MatchesItsReference)
{
    Run([&](CWndBrowseFile& p, HWND h) {
        // Names sorted, so that the picture does not follow the file system's order.
        ClickControl(h, p.List()->GetHeader()->GetItemAt(0));
        // After the name sort the two folders take rows 0 and 1, so row 2 is a.txt.
        ClickRow(h, p.List(), 2);
        // Moves the pointer off the list so that no hovered row gets into the picture; the update
        // then paints that state before the shot.
        Offscreen::MouseMove(h, 5, 470);
        UpdateWindow(h);
        ExpectShot(h, "picker.png");
    });
}

} // namespace
