// The panel's context menu and "New" drop-down, the file and folder
// properties dialogs they reach and the copy-progress window, on the
// scratch encrypted volume.
#include "FileBoxHost.h"
#include "FileBoxTexts.h"

#include "filestore/TamsickTexts.h"
#include "filestore/ThreadListUpdate.h"
#include "filestore/WndAttributes.h"
#include "filestore/WndBrowseFolder.h"
#include "filestore/WndCopyProgress.h"

#include "cloud/view/controls/CustomList.h"
#include "cloud/view/controls/MenuWnd.h"

#include <sys/stat.h>
#include <utime.h>

#include <ctime>

using namespace filebox_test;

namespace {

using Names = std::vector<std::wstring>;

// A failed lstat reads as not writable, so a true result also proves that the entry exists, while
// a false one does not. lstat looks at the entry itself and does not follow a symbolic link.
bool OwnerWritable(const fs::path& p)
{
    struct stat st;
    return lstat(p.c_str(), &st) == 0 && (st.st_mode & S_IWUSR) != 0;
}

// The volume is mounted once for the suite, while SetUp rebuilds the personal folder of account m1
// and shows a new host window for each test. A test drives that window by clicks or by direct
// calls on the panel, then pumps messages until the expected state appears, since listings and
// file work run on workers. The helpers use fatal assertions, which end just the helper, so a
// caller carries on after a failed one.
class FileBoxMenus : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // An empty string here means that the mount failed. It is kept in a static because the
        // tests share the volume, and SetUp turns the empty value into a skip.
        s_drive = ScratchVolume::Mount();
        OverrideProgramFolder(BinDir() + "/");
        CPaintManagerUI::SetResourcePath(DuiLib::DuiFromUtf8(BinDir() + "/skin/").c_str());
    }
    static void TearDownTestSuite() { ScratchVolume::Unmount(); }

    void SetUp() override
    {
        // Skipping in SetUp keeps the test body from running, but TearDown still runs. That is why
        // TearDown asks for a window handle before it closes the host.
        if (s_drive.empty())
            GTEST_SKIP() << "FUSE mounts are impossible here";
        // The volume outlives the single test, so files moved, renamed or marked read-only by an
        // earlier one are removed first. The three entries made below, docs, a.txt and b.txt, are
        // the three rows that OpenPersonalFolder waits for.
        fs::remove_all(Personal());
        fs::create_directories(Personal() / "docs" / "sub");
        std::ofstream(Personal() / "a.txt") << std::string(1500, 'a');
        std::ofstream(Personal() / "b.txt") << std::string(999, 'b');
        // Even numbers land in docs and odd ones in docs/sub, 600 files each. At two bytes a file
        // the folder dialog must count 1,200 files, one folder and 2,400 bytes.
        for (int i = 0; i < 1200; ++i)
            std::ofstream(Personal() / "docs" / (i % 2 ? "sub" : "") / ("f" + std::to_string(i))) << "xy";
        ShowHost(host);
        // A fatal assertion inside ShowHost returns from ShowHost alone. Without this check the
        // lines below would go on with a host whose panel may not be there.
        if (HasFatalFailure())
            return;
        // The clipboard outlives a test, and a file list left on it would enable Paste, which the
        // first menu check expects to be disabled.
        DuiEmptyClipboard();
        host.panel->SetAccountName(L"m1", DuiFromUtf8(s_drive).c_str());
        ASSERT_TRUE(host.WaitListed(L"SafeTamsick", 0));
    }
    void TearDown() override
    {
        if (host.GetHWND())
            host.Close();
        DuiPumpPending();
    }
    static fs::path Personal() { return fs::path(s_drive) / "m1" / "PersonalFolder"; }
    void OpenPersonalFolder()
    {
        // The root's listings end first: a click during one is not lost to it.
        ASSERT_TRUE(toolkit_test::PumpUntilTrue([&] { return host.panel->ListWorker()->IsIdle(); }));
        // The number of listings is taken before the click, so the wait passes over earlier
        // listings of the same folder. The rows are then awaited separately, because they are
        // added as the worker delivers them.
        const size_t before = host.listed.size();
        host.ClickTreeRow(L"Duva ziz\\Security folder");
        ASSERT_TRUE(host.WaitListed(DuiFromUtf8(Personal().string()), before));
        ASSERT_TRUE(toolkit_test::PumpUntilTrue([&] { return host.List()->GetCount() == 3; }));
    }
    // Rows are found by the item name kept as their user data, and -1 means that no row has it.
    // Look a row up again after a listing or a deletion, since its index can change.
    int Row(const wchar_t* name)
    {
        for (int i = 0; i < host.List()->GetCount(); ++i)
            if (name == host.List()->RowUserData(i))
                return i;
        return -1;
    }
    void SelectOnly(const wchar_t* name)
    {
        const int row = Row(name);
        ASSERT_GE(row, 0);
        // Empty space first: a press on a selected row keeps the selection.
        const POINT empty = BelowRows(), p = OnRow(row);
        // Both points come from helpers that update the window first. The closing assertion checks
        // the set of selected indices, so a second row left selected fails here rather than later
        // as an unexpected menu.
        Offscreen::Click(host.GetHWND(), empty.x, empty.y);
        Offscreen::Click(host.GetHWND(), p.x, p.y);
        DuiPumpPending();
        ASSERT_EQ(dynamic_cast<CCustomListUI*>(host.List())->GetSelectedIndices(), std::set<int>{row});
    }
    // The open menu against its reference picture.
    void ExpectMenuLooks(const char* name)
    {
        // The menu is a window of its own, found by its class name whatever its title. A menu left
        // open by an earlier step could be found instead, so each open menu has to be closed
        // before the next one is looked at.
        HWND menu = FindWindow(L"CMenuWnd", nullptr);
        ASSERT_NE(menu, nullptr);
        ExpectScreenshot(menu, name);
    }
    void CloseMenu()
    {
        // The close message is posted and handled by the pump below, which runs until the global
        // flag says the menu has gone. With no menu open the post is skipped and the wait ends at
        // once.
        if (HWND menu = FindWindow(L"CMenuWnd", nullptr))
            ::PostMessage(menu, WM_CLOSE, 0, 0);
        ASSERT_TRUE(toolkit_test::PumpUntilTrue([] { return !g_bMenuAlive; }));
    }
    void RightClickAt(POINT p)
    {
        // DuiLib lays its controls out while painting, so a pending paint is carried out before
        // the click. Otherwise the point could meet the layout from before the last change.
        UpdateWindow(host.GetHWND());
        Offscreen::RightClick(host.GetHWND(), p.x, p.y);
        DuiPumpPending();
    }
    POINT BelowRows()
    {
        UpdateWindow(host.GetHWND());
        // The point lies 60 pixels in from the list's left edge and 12 above its bottom. It is
        // empty space only while the rows do not fill the list, which holds for the small folders
        // of these tests.
        const RECT r = host.List()->GetPos();
        return {r.left + 60, r.bottom - 12};
    }
    POINT OnRow(int row)
    {
        UpdateWindow(host.GetHWND());
        // The row is scrolled into view before its rectangle is read, so the point can be clicked
        // even for a row that lay outside the visible part.
        const RECT r = host.List()->BringRowIntoView(row)->GetPos();
        return {r.left + 40, (r.top + r.bottom) / 2};
    }
    // Clicks the open menu's item (rows of 22 pixels below a 1-pixel border).
    void ChooseMenuItem(int index)
    {
        HWND menu = FindWindow(L"CMenuWnd", nullptr);
        ASSERT_NE(menu, nullptr);
        ::UpdateWindow(menu);
        // The click goes to the middle of the item: index 0 gives y = 1 + 0 + 11 = 12, and index 1
        // gives y = 1 + 22 + 11 = 34. The index counts from the top of the menu and includes
        // disabled items.
        Offscreen::Click(menu, 80, 1 + 22 * index + 11);
        DuiPumpPending();
        ASSERT_TRUE(toolkit_test::PumpUntilTrue([] { return !g_bMenuAlive; }));
        // The wait ends as soon as the menu has gone. This second pump runs what is still queued
        // at that moment, so the caller sees the effect of the chosen command.
        DuiPumpPending();
    }

    static inline std::string s_drive;
    CHostWnd host{1};
};

// The panel keeps what it last built in lastMenu, so names, texts and enabled marks are compared
// without reading pixels. The expected heights follow the number of items, 22 pixels each plus 10:
// 32 for one, 54 for two, 98 for four and 164 for seven.
TEST_F(FileBoxMenus, TheContextMenuFollowsTheLocationAndTheSelectionAndRunsTheChosenItem)
{
    OpenPersonalFolder();
    // Empty space with nothing to paste: Refresh and a disabled Paste.
    RightClickAt(BelowRows());
    EXPECT_EQ(host.panel->lastMenu.names, (Names{L"MenuRefresh", L"MenuPaste"}));
    EXPECT_EQ(host.panel->lastMenu.texts, (Names{L"Refresh ", L"Paste (Ctrl + V)"}));
    EXPECT_EQ(host.panel->lastMenu.enabled, (std::vector<bool>{true, false}));
    EXPECT_EQ(host.panel->lastMenu.height, 54);
    EXPECT_TRUE(g_bMenuAlive);
    ExpectMenuLooks("menu_folder_space.png");
    CloseMenu();

    struct Case
    {
        // The first name is selected by a click and is also the row that gets the right click;
        // further names are added to the selection. A null picture name leaves the screenshot out.
        std::vector<const wchar_t*> selected;
        bool onRow;
        Names names;
        int height;
        const char* shot;
    };
    // The last case keeps a file selected but clicks below the rows, and the menu is the folder's.
    // The place of the click decides, not a selection left over from before.
    const Case cases[] = {
        {{L"a.txt"},
         true,
         {L"MenuOpen", L"MenuWriteMail", L"MenuCut", L"MenuCopy", L"MenuDelete", L"MenuRename",
          L"MenuAttribute"},
         164,
         "menu_folder_one_file.png"},
        {{L"a.txt", L"b.txt"},
         true,
         {L"MenuWriteMail", L"MenuCut", L"MenuCopy", L"MenuDelete"},
         98,
         "menu_folder_two_files.png"},
        {{L"a.txt"}, false, {L"MenuRefresh", L"MenuPaste"}, 54, nullptr},
    };
    for (const Case& c : cases) {
        SelectOnly(c.selected[0]);
        for (size_t i = 1; i < c.selected.size(); ++i)
            dynamic_cast<CCustomListUI*>(host.List())->AddSelectedIndex(Row(c.selected[i]));
        // With two rows selected, the right click lands on one of them and must leave the
        // selection alone. Were it cut down to the clicked row, the seven items for one file would
        // appear instead of four.
        RightClickAt(c.onRow ? OnRow(Row(c.selected[0])) : BelowRows());
        EXPECT_EQ(host.panel->lastMenu.names, c.names) << c.selected.size() << c.onRow;
        EXPECT_EQ(host.panel->lastMenu.height, c.height);
        if (c.shot)
            ExpectMenuLooks(c.shot);
        CloseMenu();
    }

    // A file list on the clipboard enables Paste; the chosen item runs.
    SelectOnly(L"a.txt");
    host.panel->OnCtrlKey('C');
    std::vector<std::wstring> copied;
    ASSERT_TRUE(DuiGetClipboardFiles(copied));
    EXPECT_EQ(copied, (Names{DuiFromUtf8((Personal() / "a.txt").string())}));
    RightClickAt(BelowRows());
    EXPECT_EQ(host.panel->lastMenu.enabled, (std::vector<bool>{true, true}));
    // Refresh lists the folder that is already shown, so the folder's name alone proves nothing. A
    // listing beyond the count taken here shows that the menu item ran.
    const size_t before = host.listed.size();
    ChooseMenuItem(0);
    EXPECT_TRUE(host.WaitListed(DuiFromUtf8(Personal().string()), before));

    // Computer: a menu only outside the selected rows.
    host.ClickTreeRow(computerCaption);
    ASSERT_TRUE(toolkit_test::PumpUntilTrue([&] { return host.panel->ViewKind() == 5; }));
    RightClickAt(BelowRows());
    EXPECT_EQ(host.panel->lastMenu.names, (Names{L"MenuRefresh"}));
    EXPECT_EQ(host.panel->lastMenu.height, 32);
    ExpectMenuLooks("menu_computer.png");
    CloseMenu();

    // The recycle bin and the attachment centre, both empty here.
    const std::pair<const wchar_t*, Names> others[] = {
        {L"Duva ziz\\Safe recycling", {L"MenuEmptyRecycle"}},
        {L"Duva ziz\\Accessories center", {L"MenuRefresh"}},
    };
    for (const auto& [node, names] : others) {
        // No location key is compared for these two nodes, so a growing number of listings is the
        // sign that the click was taken. The menu is opened after that, when the panel has moved
        // to the new location.
        const size_t listedBefore = host.listed.size();
        host.ClickTreeRow(node);
        ASSERT_TRUE(toolkit_test::PumpUntilTrue([&] { return host.listed.size() > listedBefore; }));
        RightClickAt(BelowRows());
        EXPECT_EQ(host.panel->lastMenu.names, names);
        if (names.front() == L"MenuEmptyRecycle")
            ExpectMenuLooks("menu_recycle_bin.png");
        CloseMenu();
    }
}

// The types are written straight into the panel's public list, so the result does not depend on
// the templates that are installed. Of the six, the first four belong to the buttons, and the
// fifth and sixth, .rtf and .odt, are left for the drop-down.
TEST_F(FileBoxMenus, TheNewDropDownListsTheTypesAfterTheFourthAndMakesTheChosenOne)
{
    OpenPersonalFolder();
    host.panel->newFileTypes = {{L".txt", L"Text"},    {L".docx", L"Word"},     {L".xlsx", L"Sheet"},
                                {L".pptx", L"Slides"}, {L".rtf", L"Rich text"}, {L".odt", L"Text document"}};
    CControlUI* more = host.Part(L"btnNewFile");
    ASSERT_NE(more, nullptr);
    host.panel->ShowNewFileMenu(more);
    EXPECT_EQ(host.panel->lastMenu.names, (Names{L".rtf", L".odt"}));
    EXPECT_EQ(host.panel->lastMenu.texts, (Names{L"Rich text", L"Text document"}));
    EXPECT_EQ(host.panel->lastMenu.height, 44);
    EXPECT_EQ(host.panel->lastMenu.width, 360);
    // ".odt" has no template: "1.file" stands in.
    ChooseMenuItem(1);
    EXPECT_EQ(newFileExtension, L".odt");
    const fs::path made = Personal() / (DuiToUtf8(TmText(3156)) + ".odt");
    ASSERT_TRUE(toolkit_test::PumpUntilTrue([&] { return fs::exists(made); }));
    // Equal sizes show that the new file was made from the fallback file in Module.
    // CommitRename(true) then drops the rename that a new file starts, so the file keeps its
    // default name and the edit is closed for the steps below.
    EXPECT_EQ(fs::file_size(made), fs::file_size(fs::path(BinDir()) / "Module" / "1.file"));
    host.panel->CommitRename(true);

    // The tool area by the number of types: the first four buttons, the drop-down only beyond four.
    const std::vector<NewFileType> six = host.panel->newFileTypes;
    const struct
    {
        size_t types;
        size_t buttons;
        bool dropDown;
    } areas[] = {{6, 4, true}, {3, 3, false}};
    for (const auto& a : areas) {
        SCOPED_TRACE(a.types);
        // The types are taken from the copy, because assigning a vector from its own elements is
        // not allowed. With three types buttons 0 to 2 show, button 3 is hidden and so is the
        // drop-down; with six, all four buttons and the drop-down show.
        host.panel->newFileTypes.assign(six.begin(), six.begin() + static_cast<long>(a.types));
        host.panel->ShowNewFileButtons(kPersonalFolder);
        for (size_t i = 0; i < 4; ++i)
            EXPECT_EQ(host.Part((L"btnNewFile" + std::to_wstring(i)).c_str())->IsVisible(), i < a.buttons) << i;
        EXPECT_EQ(more->IsVisible(), a.dropDown);
    }

    // Four types or fewer: no drop-down.
    host.panel->newFileTypes = six;
    // Four is the boundary: the buttons already cover the whole list, so asking for the menu must
    // open none. The types are restored to six first because the loop left three.
    host.panel->newFileTypes.resize(4);
    host.panel->ShowNewFileMenu(more);
    EXPECT_FALSE(g_bMenuAlive);
}

TEST_F(FileBoxMenus, FilePropertiesShowSizeTimesAndLocationAndApplyTheReadOnlyMark)
{
    // Last access at local midnight: the date only.
    struct tm midnight
    {
    };
    // In struct tm years count from 1900 and months from 0, so 2 is March. The value -1 for
    // daylight saving lets mktime work it out, which keeps the time at midnight in whatever zone
    // the test runs.
    midnight.tm_year = 2025 - 1900;
    midnight.tm_mon = 2;
    midnight.tm_mday = 4;
    midnight.tm_isdst = -1;
    const time_t access = mktime(&midnight);
    // The order is access time, then modification time. 3,723 seconds are 1 hour, 2 minutes and 3
    // seconds, which the dialog shows as 1:02:03 after the date, while the access time at midnight
    // shows no time of day.
    const utimbuf times{access, access + 3723};
    ASSERT_EQ(utime((Personal() / "a.txt").c_str(), &times), 0);
    OpenPersonalFolder();

    SelectOnly(L"a.txt");
    // The first function opens the modal dialog and the second drives it while it is up. Checks on
    // the disk follow the call, when the dialog has applied its choice.
    WithDialog<CWndFileAttribute>([&] { host.panel->RunMenuCommand(L"MenuAttribute"); },
                                  [&](CWndFileAttribute& d) {
                                      EXPECT_EQ(TextIn(d, L"FileName"), L"a.txt");
                                      // 1,500 / 1,024 is 1.4648, shown as 1.46 KB. The 999 bytes
                                      // of b.txt stay below 1,024, so its dialog shows the count
                                      // in bytes twice.
                                      EXPECT_EQ(TextIn(d, L"FileSize"), L"1.46 KB (1,500 Byte)");
                                      EXPECT_EQ(TextIn(d, L"FileLocation"), L"Duva ziz\\Security folder");
                                      EXPECT_EQ(TextIn(d, L"FileLastAccessTime"), L"2025/3/4 ");
                                      EXPECT_EQ(TextIn(d, L"FileLastWriteTime"), L"2025/3/4 ，1:02:03");
                                      EXPECT_EQ(TextIn(d, L"title"), L"File attributes");
                                      EXPECT_FALSE(d.Find(L"applybtn")->IsEnabled());
                                      ClickIn(d, L"FileReadOnly");
                                      EXPECT_TRUE(d.Find(L"applybtn")->IsEnabled());
                                      ClickIn(d, L"okbtn");
                                  });
    EXPECT_FALSE(OwnerWritable(Personal() / "a.txt"));

    // Cancel keeps the file as it is.
    SelectOnly(L"b.txt");
    WithDialog<CWndFileAttribute>([&] { host.panel->ShowProperties(); },
                                  [&](CWndFileAttribute& d) {
                                      EXPECT_EQ(TextIn(d, L"FileSize"), L"999 Byte (999 Byte)");
                                      ClickIn(d, L"FileReadOnly");
                                      ClickIn(d, L"cancelbtn");
                                  });
    EXPECT_TRUE(OwnerWritable(Personal() / "b.txt"));
}

TEST_F(FileBoxMenus, FolderPropertiesCountOnAWorkerAndApplyMarksOnlyTheFilesBelow)
{
    OpenPersonalFolder();
    SelectOnly(L"docs");
    // Closed with the box untouched: nothing changes.
    WithDialog<CWndFolderAtrribute>([&] { host.panel->ShowProperties(); },
                                    [&](CWndFolderAtrribute& d) {
                                        EXPECT_EQ(TextIn(d, L"FolderName"), L"docs");
                                        EXPECT_EQ(TextIn(d, L"FolderLocation"), L"Duva ziz\\Security folder");
                                        // The worker fills in the counts while the dialog is open,
                                        // so the text passes through smaller numbers. The final
                                        // text is waited for, and the size is read after it: 2,400
                                        // / 1,024 gives 2.34 KB.
                                        EXPECT_TRUE(toolkit_test::PumpUntilTrue([&] {
                                            return TextIn(d, L"FolderInclude") == L"1200file, 1folder";
                                        }));
                                        EXPECT_EQ(TextIn(d, L"FolderSize"), L"2.34 KB (2,400 Byte)");
                                        ClickIn(d, L"okbtn");
                                    });
    EXPECT_TRUE(OwnerWritable(Personal() / "docs" / "f0"));

    WithDialog<CWndFolderAtrribute>([&] { host.panel->ShowProperties(); },
                                    [&](CWndFolderAtrribute& d) {
                                        ClickIn(d, L"FolderReadOnly");
                                        EXPECT_TRUE(d.Find(L"applybtn")->IsEnabled());
                                        ClickIn(d, L"applybtn");
                                        EXPECT_FALSE(d.Find(L"applybtn")->IsEnabled());
                                    });
    // The three files stand for both levels: f0 lies directly in docs, while f1 and f1199 are the
    // first and last of the odd numbers in sub. The folders themselves must stay writable, since
    // without that mark their owner could add or remove no entries.
    for (const char* file : {"f0", "sub/f1", "sub/f1199"})
        EXPECT_FALSE(OwnerWritable(Personal() / "docs" / file)) << file;
    EXPECT_TRUE(OwnerWritable(Personal() / "docs"));
    EXPECT_TRUE(OwnerWritable(Personal() / "docs" / "sub"));
}

TEST_F(FileBoxMenus, AFolderDialogClosedDuringALongWalkStopsItsWorker)
{
    // 100,000 files on the local disk; the dialog goes while they are counted.
    const fs::path big = MakeTempDir("walk");
    for (int d = 0; d < 100; ++d) {
        fs::create_directories(big / std::to_string(d));
        for (int i = 0; i < 1000; ++i)
            std::ofstream(big / std::to_string(d) / std::to_string(i));
    }
    // The pointer is compared with null after the dialog has gone, which proves that the script
    // ran and found a worker. It must not be followed there, because the dialog that gave it has
    // been destroyed.
    CThreadCalculateFolderSize* worker = nullptr;
    WithDialog<CWndFolderAtrribute>(
        [&] {
            CWndFolderAtrribute dialog(DuiFromUtf8(big.string()));
            ASSERT_NE(dialog.Create(host.GetHWND(), L"文件夹属性", WS_VISIBLE | WS_OVERLAPPEDWINDOW,
                                    WS_EX_WINDOWEDGE),
                      nullptr);
            dialog.ShowModal();
        },
        [&](CWndFolderAtrribute& d) {
            worker = d.Worker();
            // The first count that appears shows that the walk has begun, so the close button is
            // pressed while the worker is busy. The dialog is a local of the opening function and
            // is therefore destroyed before the checks below.
            ASSERT_TRUE(toolkit_test::PumpUntilTrue([&] { return !TextIn(d, L"FolderInclude").empty(); }));
            ClickIn(d, L"closebtn");
        });
    EXPECT_NE(worker, nullptr);
    EXPECT_EQ(CWndFolderAtrribute::Shown(), nullptr);
    fs::remove_all(big);
}

TEST_F(FileBoxMenus, SaveAsRefusesComputerAsksBeforeReplacingAndPreselectsTheLastFolder)
{
    const fs::path docs = Personal() / "docs";
    std::ofstream(docs / "att.txt") << "old";
    // The existing file loses its write mark, so the accepted replacement at the end also covers a
    // read-only target.
    fs::permissions(docs / "att.txt", fs::perms::owner_write, fs::perm_options::remove);
    auto W = [](const fs::path& p) { return DuiFromUtf8(p.string()); };
    auto run = [&](const std::function<void(CWndBrowseFolder&)>& script) {
        // The value -1 stays if the dialog cannot be created, so it cannot be mistaken for an
        // answer: 1 stands for OK and 2 for Cancel in the checks below.
        int result = -1;
        WithDialog<CWndBrowseFolder>(
            [&] {
                CWndBrowseFolder dialog(L"att.txt");
                ASSERT_TRUE(dialog.Create(host.GetHWND(), TmText(3157).c_str(), WS_VISIBLE | WS_OVERLAPPEDWINDOW,
                                          WS_EX_WINDOWEDGE));
                dialog.CenterWindow();
                result = dialog.ShowModal();
            },
            script);
        return result;
    };
    lastSaveFolder.clear();
    const int result = run([&](CWndBrowseFolder& d) {
        EXPECT_EQ(TextIn(d, L"title"), L"Save attachments");
        EXPECT_EQ(TextIn(d, L"editFiletName"), L"att.txt");
        EXPECT_EQ(d.SelectedFolder(), L"Computer");
        auto* list = dynamic_cast<CCustomListUI*>(d.Find(L"file_list"));
        ASSERT_NE(list, nullptr);
        EXPECT_GT(list->GetCount(), 0) << "the drives";
        {
            // Each answerer lives in its own block, so it is gone before the next click needs a
            // new one. Without a key it cancels, and the dialog has to be open still after the
            // refused click.
            BoxAnswerer box(L"Prompt");
            ClickIn(d, L"btnOk");
            EXPECT_EQ(box.answered, 1) << "Computer is no place to save in";
        }
        ASSERT_TRUE(::IsWindow(d.GetHWND()));
        ASSERT_TRUE(d.SelectFolder(W(docs)));
        EXPECT_EQ(TextIn(d, L"editFilePath"), L"Security folder/docs");
        // The folder holds sub, 600 files from SetUp and att.txt: 1 + 600 + 1 = 602 rows.
        ASSERT_EQ(list->GetCount(), 602) << "sub, then the files";
        EXPECT_EQ(list->RowUserData(0), L"sub");
        {
            BoxAnswerer box(L"Prompt"); // Cancel on the replace question
            ClickIn(d, L"btnOk");
            EXPECT_EQ(box.answered, 1);
        }
        ASSERT_TRUE(::IsWindow(d.GetHWND()));
        EXPECT_EQ(ReadFile(docs / "att.txt"), "old");
        // A name that is not one plain component is refused.
        d.Find(L"editFiletName")->SetText(L"../escape.txt");
        {
            BoxAnswerer box(L"Prompt");
            ClickIn(d, L"btnOk");
            EXPECT_EQ(box.answered, 1);
        }
        d.Find(L"editFiletName")->SetText(L"att.txt");
        BoxAnswerer box(L"Prompt", VK_RETURN);
        ClickIn(d, L"btnOk");
        // The answerer for this last question lives until the script ends, so the pump here keeps
        // it in place until the dialog window has gone.
        toolkit_test::PumpUntilTrue([&] { return !::IsWindow(d.GetHWND()); });
    });
    EXPECT_EQ(result, 1);
    EXPECT_FALSE(fs::exists(docs / "att.txt")) << "the read-only file was replaced";
    // The dialog itself writes no file: it clears the old one away and leaves the chosen path in a
    // global for the caller. The folder is remembered in a second global, which the next dialog
    // reads.
    EXPECT_EQ(saveAsFilePath, W(docs / "att.txt"));
    EXPECT_EQ(lastSaveFolder, W(docs));

    // Reopened: the folder confirmed last; once it is gone, Computer. Cancel leaves no path.
    EXPECT_EQ(run([&](CWndBrowseFolder& d) {
                  EXPECT_EQ(d.SelectedFolder(), W(docs));
                  EXPECT_TRUE(saveAsFilePath.empty());
                  ClickIn(d, L"btnCancel");
              }),
              2);
    fs::remove_all(docs);
    run([&](CWndBrowseFolder& d) { EXPECT_EQ(d.SelectedFolder(), L"Computer"); });
}

TEST_F(FileBoxMenus, ACopyShowsItsProgressCancelStopsBeforeTheNextItemAndTheEndClosesTheWindow)
{
    OpenPersonalFolder();
    fs::create_directories(Personal() / "src");
    std::ofstream(Personal() / "src" / "a.bin") << std::string(3000, 'a');
    std::ofstream(Personal() / "src" / "b.txt") << std::string(1000, 'n');
    std::ofstream(Personal() / "src" / "c.txt") << std::string(1000, 'c');
    std::ofstream(Personal() / "src" / "d.txt") << "d";
    auto paste = [&](const std::vector<const char*>& names) {
        ClipboardContent content;
        for (const char* n : names)
            content.files.push_back(DuiFromUtf8((Personal() / "src" / n).string()));
        DuiSetClipboard(content);
        host.panel->OnCtrlKey('V');
    };
    // The latest window may already be closed, so its handle is tested and null is returned then.
    // The callers ask again at each use instead of keeping the pointer over a pump.
    auto shown = [] {
        CWndCopyProgress* w = CWndCopyProgress::Latest();
        return w && ::IsWindow(w->GetHWND()) ? w : nullptr;
    };

    // The host gives the black skin's title colour.
    const DWORD hostColour = skinColour;
    skinColour = 0xFFFFFFFF;
    // The colour is a global, so it is put back by a destructor, which also runs when a fatal
    // assertion leaves the test early.
    struct Back
    {
        DWORD colour;
        ~Back() { skinColour = colour; }
    } back{hostColour};
    // The clash on b.txt holds the worker after a.bin, so the window shows
    // that much; Cancel there, then "skip" for b, leaves c uncopied.
    bool seen = false;
    {
        BoxAnswerer box(L"Prompt", VK_ESCAPE, [&](HWND) {
            // The worker's last wake may still be queued behind the question.
            CWndCopyProgress* w = shown();
            // Returning false leaves the question open to be looked at again later; true lets the
            // answerer press its key. The worker waits behind the question meanwhile, so the
            // numbers checked below stand still.
            if (!w || static_cast<CProgressUI*>(w->Find(L"copy_progress"))->GetValue() == 0)
                return false;
            EXPECT_EQ(TextIn(*w, L"title"), L"Copying");
            EXPECT_EQ(TextIn(*w, L"copy_text"), L"Copying files...");
            EXPECT_EQ(TextIn(*w, L"copy_from"), L"From: Duva ziz\\Security folder/src");
            EXPECT_EQ(TextIn(*w, L"copy_to"), L"To: Duva ziz\\Security folder");
            // The bar runs to 1,000. The three files hold 3,000 + 1,000 + 1,000 bytes and a.bin is
            // done, so it stands at 3,000 / 5,000 × 1,000 = 600.
            EXPECT_EQ(static_cast<CProgressUI*>(w->Find(L"copy_progress"))->GetValue(), 600)
                << "3,000 of 5,000 bytes";
            EXPECT_EQ(TextIn(*w, L"btn_cancel"), L"Cancel");
            ExpectScreenshot(w->GetHWND(), "copy_progress.png");
            // The title in the black skin's title colour stands out from its bar.
            EXPECT_GT(frame_test::BrightnessSpreadOf(w->GetHWND(), w->Find(L"title")), 120);
            ClickIn(*w, L"btn_cancel");
            EXPECT_FALSE(w->Find(L"btn_cancel")->IsEnabled()) << "pressed once";
            seen = true;
            return true;
        });
        paste({"a.bin", "b.txt", "c.txt"});
        ASSERT_TRUE(toolkit_test::PumpUntilTrue([&] { return box.answered == 1 && !shown(); }, 20));
    }
    EXPECT_TRUE(seen);
    EXPECT_TRUE(fs::exists(Personal() / "a.bin"));
    // The size and the letter both tell the files apart: the kept one has 999 times b, while the
    // source has 1,000 times n.
    EXPECT_EQ(ReadFile(Personal() / "b.txt"), std::string(999, 'b')) << "skipped";
    EXPECT_FALSE(fs::exists(Personal() / "c.txt")) << "cancelled before it";

    // Run to its end: "Copy complete" and "Close", then the window goes by itself.
    paste({"d.txt"});
    ASSERT_TRUE(toolkit_test::PumpUntilTrue(
        [&] { return shown() && TextIn(*shown(), L"copy_text") == L"Copy complete"; }, 20));
    EXPECT_EQ(TextIn(*shown(), L"btn_cancel"), L"Close");
    EXPECT_EQ(static_cast<CProgressUI*>(shown()->Find(L"copy_progress"))->GetValue(), 1000);
    EXPECT_EQ(ReadFile(Personal() / "d.txt"), "d");
    // The window closes itself after a delay, and moving the test clock on by that delay spares
    // the real wait.
    Offscreen::AdvanceClock(CWndCopyProgress::kCloseDelay);
    EXPECT_TRUE(toolkit_test::PumpUntilTrue([&] { return !shown(); }, 10));
}

} // namespace
