// The file-box panel in a host window, built through the library's factory
// on the scratch encrypted volume: the account's folders, the tree roots, a
// large listing in batches, navigation and history, the information area
// and sorting by a header.
#include "FileBoxHost.h"
#include "FileBoxTexts.h"

#include "cloud/view/controls/CustomList.h"
#include "cloud/view/controls/DirectoryTree.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <tuple>
#include <sqlite3.h>

using namespace filebox_test;

namespace {

// The suite fills account u1 once with 10,300 visible entries, because making them for each test
// would be slow. Each test gets a new host window signed in to u1, and those that need a small,
// known folder sign in again under an account of their own. Several tests rely on the contents of
// u1, so whatever one of them changes in that folder has to be put back.
class FileBoxPanel : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_drive = ScratchVolume::Mount();
        OverrideProgramFolder(BinDir() + "/");
        CPaintManagerUI::SetResourcePath(DuiLib::DuiFromUtf8(BinDir() + "/skin/").c_str());
        // With an empty mount path, the paths below would be relative, and the thousands of files
        // would land in the working directory.
        if (s_drive.empty())
            return;
        // 300 folders and 10,000 files in the user's personal folder.
        const fs::path personal = fs::path(s_drive) / "u1" / "PersonalFolder";
        fs::create_directories(personal);
        for (int i = 0; i < 300; ++i)
            fs::create_directories(personal / ("dir" + std::to_string(i)));
        // The sizes run from 0 to 2,999 bytes and then repeat, which gives the size column both
        // equal and different texts for the sorting test.
        for (int i = 0; i < 10000; ++i)
            std::ofstream(personal / ("f" + std::to_string(i) + ".txt")) << std::string(static_cast<size_t>(i % 3000), 'x');
        // The two dot entries are on the disk but are not counted in the 10,300 rows that the
        // large listing expects.
        std::ofstream(personal / ".hidden.txt") << "never listed";
        fs::create_directories(personal / ".hiddendir");
    }
    static void TearDownTestSuite() { ScratchVolume::Unmount(); }

    void SetUp() override
    {
        if (s_drive.empty())
            GTEST_SKIP() << "FUSE mounts are impossible here";
        ShowHost(host);
        // A fatal failure in ShowHost returns from that function alone, so it is asked for here
        // before the panel is used.
        if (HasFatalFailure())
            return;
        host.panel->SetAccountName(L"u1", Drive().c_str());
        ASSERT_TRUE(host.WaitListed(L"SafeTamsick", 0));
    }
    void TearDown() override
    {
        if (host.GetHWND())
            host.Close();
        DuiPumpPending();
    }
    static std::wstring Drive() { return DuiLib::DuiFromUtf8(s_drive); }
    static fs::path Personal() { return fs::path(s_drive) / "u1" / "PersonalFolder"; }
    void OpenPersonalFolder()
    {
        const size_t before = host.listed.size();
        // The recorded batches are cleared before the click, so those of the root's listing do not
        // mix with the ones the batch test checks. The wait covers the listing of the folder; a
        // test that needs the finished list also waits for doneCount.
        host.batches.clear();
        host.ClickTreeRow(L"Duva ziz\\Security folder");
        ASSERT_TRUE(host.WaitListed(DuiLib::DuiFromUtf8(Personal().string()), before));
    }

    static inline std::string s_drive;
    CHostWnd host{1};
};

// SetUp has already signed u1 in, so the folders and the database must exist when the body starts.
// The test then signs in again over a changed database, tries names that must prepare nothing, and
// last compares the tree with the roots it should hold.
TEST_F(FileBoxPanel, AccountPreparesItsFoldersOnTheVolumeAndTheTreeShowsTheRoots)
{
    const fs::path user = fs::path(s_drive) / "u1";
    EXPECT_TRUE(fs::is_directory(user / "PersonalFolder"));
    EXPECT_TRUE(fs::is_directory(user / "RecycleBin"));
    ASSERT_TRUE(fs::exists(user / "RecycleBin.sqlite"));
    // Equal sizes show that the database began as a copy of the template. This has to be compared
    // before the row below is added.
    EXPECT_EQ(fs::file_size(user / "RecycleBin.sqlite"), fs::file_size(fs::path(BinDir()) / "Module" / "RecycleBin.sqlite"));

    // An existing database is kept: a row written into it survives another sign-in.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((user / "RecycleBin.sqlite").c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "insert into RecycleBin values('g1','/x','a.txt','t','1KB','t','Text');", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    host.panel->SetAccountName(L"u1", Drive().c_str());
    ASSERT_EQ(sqlite3_open((user / "RecycleBin.sqlite").c_str(), &db), SQLITE_OK);
    // The callback returns 1, which makes sqlite3_exec stop with SQLITE_ABORT, and it is called
    // just when a row is found. An empty result would end with SQLITE_OK, so the abort code is the
    // proof that the row is still there.
    EXPECT_EQ(sqlite3_exec(db, "select 1 from RecycleBin where GUID='g1';", [](void*, int, char**, char**) { return 1; },
                           nullptr, nullptr),
              SQLITE_ABORT)
        << "the template replaced the user's database";
    sqlite3_close(db);

    // A name that is not one path component prepares nothing.
    for (const wchar_t* bad : {L"../evil", L"a/b", L"..", L""}) {
        // Joined to the drive unchecked, "../evil" would reach a folder beside the account's and
        // "a/b" would make two levels, so those two places are looked at after each name.
        host.panel->SetAccountName(bad, Drive().c_str());
        EXPECT_FALSE(fs::exists(fs::path(s_drive) / "evil"));
        EXPECT_FALSE(fs::exists(fs::path(s_drive) / "a"));
    }

    const std::vector<std::wstring> names = host.TreeNames();
    // Five fixed roots and Desktop make six names at least. The drives of the machine stand
    // between them, so Desktop is looked for at the end instead of at a fixed index.
    ASSERT_GE(names.size(), 6u);
    EXPECT_EQ(names[0], L"Duva ziz");
    EXPECT_EQ(names[1], L"Duva ziz\\Accessories center");
    EXPECT_EQ(names[2], L"Duva ziz\\Security folder");
    EXPECT_EQ(names[3], L"Duva ziz\\Safe recycling");
    EXPECT_EQ(names[4], L"Computer");
    EXPECT_EQ(names.back(), L"Desktop");
    EXPECT_EQ(host.TreeRow(L"Duva ziz\\Security folder")->GetUserData().GetData(),
              DuiLib::DuiFromUtf8(Personal().string()));
    // Drives are mount points; the volume's own FUSE mount is not among them.
    for (size_t i = 5; i + 1 < names.size(); ++i) {
        // The loop covers the rows between Computer and Desktop and does not run at all when there
        // are six names. A drive's name ends in a slash, and none may contain the path of the
        // scratch volume.
        EXPECT_EQ(names[i].back(), L'/');
        EXPECT_EQ(names[i].find(Drive()), std::wstring::npos);
    }
    EXPECT_EQ(host.Text(L"path"), L"Duva ziz");
    EXPECT_TRUE(host.Part(L"LabelWelcome")->IsVisible());
    ExpectControlScreenshot(host.GetHWND(), host.Part(L"LabelWelcome"), "panel_welcome.png");
    // The root shows the welcome picture in place of the list. It is also the first place in the
    // history, so there is no step back or forward yet.
    EXPECT_FALSE(host.List()->IsVisible());
    EXPECT_FALSE(host.Enabled(L"btnBack"));
    EXPECT_FALSE(host.Enabled(L"btnForward"));
}

// An expander update names its node, by folder path or by the node's own
// name; a name the tree does not hold changes nothing.
TEST_F(FileBoxPanel, ExpanderUpdatesFindTheirNodeByName)
{
    auto* row = dynamic_cast<CTreeDirElementUI*>(host.TreeRow(L"Duva ziz\\Security folder"));
    ASSERT_NE(row, nullptr);
    // The node is read straight from the tree row and kept over the loop, since an update changes
    // the node in place. The last two cases must leave its mark false, which shows that a failed
    // search does not fall back to some other node.
    DirTreeNode* node = row->Node();
    ASSERT_NE(node, nullptr);
    const std::wstring personal = DuiLib::DuiFromUtf8(Personal().string());
    struct Case
    {
        const char* what;
        WPARAM wParam;
        std::wstring text;
        bool updated;
    } cases[] = {
        {"the node's name", 0, L"Duva ziz\\Security folder", true},
        {"its folder path", 1, personal, true},
        {"a name of no node", 0, L"Duva ziz\\Nothing", false},
        {"a path of no node", 1, personal + L"/nothing", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // As an expander that has not seen the folder's sub-folders yet.
        node->hasChildren = false;
        ::SendMessage(host.GetHWND(), UM_TREE_UPDATE_NODE, c.wParam, reinterpret_cast<LPARAM>(c.text.c_str()));
        // SendMessage returns after the host has handled the message, so the mark can be read at
        // once and the text needed to live just for the call. The first message parameter chooses
        // the search: 0 by the node's name, 1 by its folder path.
        EXPECT_EQ(node->hasChildren, c.updated);
    }
}

TEST_F(FileBoxPanel, ALargeFolderArrivesInBatchesFoldersFirst)
{
    OpenPersonalFolder();
    ASSERT_TRUE(toolkit_test::PumpUntilTrue([&] { return host.doneCount > 0; }));
    // 300 folders and 10,000 files make 10,300 rows. The two dot entries would raise the number to
    // 10,302 if they were listed.
    EXPECT_EQ(host.List()->GetCount(), 10300);
    EXPECT_EQ(host.Text(L"FileInfo_1"), L"10300 Object");
    // Full batches of 50, a short one only at the end of each pass.
    ASSERT_FALSE(host.batches.empty());
    int shortBatches = 0;
    // Folders and files come in separate passes, and each may end with one batch below 50, so two
    // short ones are allowed. With 300 and 10,000 entries both passes divide evenly into batches
    // of 50.
    for (size_t n : host.batches) {
        EXPECT_LE(n, 50u);
        shortBatches += n < 50;
    }
    EXPECT_LE(shortBatches, 2);
    for (int i = 0; i < 300; ++i)
        ASSERT_EQ(host.Cell(i, L"Type"), L"Folder") << i;
    // The folder rows are checked one by one, the file rows in steps of 997: 300, 1297, 2294 and
    // on. That samples the whole list without reading 10,000 cells.
    for (int i = 300; i < host.List()->GetCount(); i += 997)
        EXPECT_NE(host.Cell(i, L"Type"), L"Folder") << i;
    for (int i = 0; i < host.List()->GetCount(); ++i)
        ASSERT_NE(host.List()->RowUserData(i)[0], L'.') << "hidden entry listed";
    EXPECT_TRUE(host.Part(L"labMessage")->IsVisible());
    // rfind with start 0 can match at the beginning alone, so the comparison means "starts with".
    // The amount of free space that follows differs between machines.
    EXPECT_EQ(host.Text(L"labMessage").rfind(L"Available space:", 0), 0u) << host.Text(L"labMessage").size();
    EXPECT_TRUE(host.Enabled(L"btnBack"));
    EXPECT_FALSE(host.Enabled(L"btnForward"));
}

// The history is walked through three places, the root, the personal folder and one of its
// sub-folders, and the two buttons are checked at the steps. The last part takes the sub-folder
// away while it is still the next place forward.
TEST_F(FileBoxPanel, ADoubleClickGoesIntoAFolderAndTheHistoryComesBack)
{
    OpenPersonalFolder();
    // The first row is a folder; it gets one sub-folder to show.
    const std::string name = DuiLib::DuiToUtf8(host.List()->RowUserData(0));
    fs::create_directories(Personal() / name / "inner");
    // This count is renewed before each step. The same folders are listed again and again in this
    // test, and an old count would let an earlier listing satisfy the wait.
    size_t before = host.listed.size();
    host.DoubleClickListRow(0);
    const std::wstring dir7 = DuiLib::DuiFromUtf8((Personal() / name).string());
    ASSERT_TRUE(host.WaitListed(dir7, before));
    EXPECT_EQ(host.Text(L"path"), L"Duva ziz\\Security folder/" + DuiLib::DuiFromUtf8(name));
    EXPECT_EQ(host.List()->GetCount(), 1);
    EXPECT_EQ(host.Text(L"FileInfo_1"), L"1 Object");

    before = host.listed.size();
    host.ClickPart(L"btnBack");
    ASSERT_TRUE(host.WaitListed(DuiLib::DuiFromUtf8(Personal().string()), before));
    // One step back from the sub-folder leaves the root behind and the sub-folder ahead, so both
    // buttons are enabled. At the root itself the back button goes out.
    EXPECT_TRUE(host.Enabled(L"btnBack"));
    EXPECT_TRUE(host.Enabled(L"btnForward"));
    before = host.listed.size();
    host.ClickPart(L"btnBack");
    ASSERT_TRUE(host.WaitListed(L"SafeTamsick", before));
    EXPECT_FALSE(host.Enabled(L"btnBack"));
    EXPECT_EQ(host.Text(L"FileInfo_1"), L"Duva ziz");

    before = host.listed.size();
    host.ClickPart(L"btnForward");
    ASSERT_TRUE(host.WaitListed(DuiLib::DuiFromUtf8(Personal().string()), before));
    EXPECT_TRUE(host.Enabled(L"btnBack"));
    EXPECT_TRUE(host.Enabled(L"btnForward"));

    // The expander toggles without navigating; the shown location is not listed again.
    before = host.listed.size();
    CControlUI* root = host.TreeRow(L"Duva ziz");
    const RECT r = root->GetPos();
    const bool open = host.TreeRow(L"Duva ziz\\Accessories center")->IsVisible();
    // Eight pixels from the row's left edge is the expander and not the caption, so the click
    // opens or closes the node without going there. The second click brings the first state back,
    // whichever it was.
    Offscreen::Click(host.GetHWND(), r.left + 8, (r.top + r.bottom) / 2);
    DuiPumpPending();
    EXPECT_NE(host.TreeRow(L"Duva ziz\\Accessories center")->IsVisible(), open);
    Offscreen::Click(host.GetHWND(), r.left + 8, (r.top + r.bottom) / 2);
    DuiPumpPending();
    EXPECT_EQ(host.TreeRow(L"Duva ziz\\Accessories center")->IsVisible(), open);
    host.ClickTreeRow(L"Duva ziz\\Security folder");
    // The condition never holds, so the pump runs for its whole second. That gives an unwanted
    // listing time to appear before the counts are compared.
    toolkit_test::PumpUntilTrue([] { return false; }, 1);
    EXPECT_EQ(host.listed.size(), before);

    // A folder that has gone: the history moves, a box tells, no listing starts.
    fs::rename(Personal() / name, Personal() / "moved-away");
    // The list is refreshed so that the renamed folder's old row goes, while the history still
    // holds its old path as the next place forward.
    before = host.listed.size();
    host.ClickPart(L"btnRefresh");
    ASSERT_TRUE(host.WaitListed(DuiLib::DuiFromUtf8(Personal().string()), before));
    {
        BoxAnswerer box(L"The position is not available");
        before = host.listed.size();
        host.ClickPart(L"btnForward");
        EXPECT_EQ(box.answered, 1);
    }
    DuiPumpPending();
    EXPECT_EQ(host.listed.size(), before);
    // The step into the missing folder was taken in the history, so there is no place ahead any
    // more, although the list still shows the personal folder.
    EXPECT_FALSE(host.Enabled(L"btnForward"));
    // The folder gets its name back and loses the added sub-folder, since the other tests on u1
    // share these files.
    fs::rename(Personal() / "moved-away", Personal() / name);
    fs::remove_all(Personal() / name / "inner");
}

TEST_F(FileBoxPanel, HeaderClicksSortFilesBySizeTextKeepingFoldersInTheirGroup)
{
    OpenPersonalFolder();
    ASSERT_TRUE(toolkit_test::PumpUntilTrue([&] { return host.doneCount > 0; }));
    CControlUI* size = nullptr;
    CListHeaderUI* header = host.List()->GetHeader();
    // The header cell is found by its name, so the test does not depend on the order of the
    // columns.
    for (int i = 0; i < header->GetCount(); ++i)
        if (std::wstring(header->GetItemAt(i)->GetName()) == L"Size")
            size = header->GetItemAt(i);
    ASSERT_NE(size, nullptr);
    // The header's rectangle is read anew for each click after a paint, because the layout may
    // have changed since the last one.
    auto clickHeader = [&] {
        UpdateWindow(host.GetHWND());
        const RECT r = size->GetPos();
        Offscreen::Click(host.GetHWND(), (r.left + r.right) / 2, (r.top + r.bottom) / 2);
        DuiPumpPending();
    };
    const int n = host.List()->GetCount();
    const std::wstring firstFolder = host.List()->RowUserData(0);
    // A click while the listing's worker is still finishing (its last
    // message comes before it is idle) is ignored: clicked until one is taken.
    ASSERT_NE(host.Cell(n - 300, L"Type"), L"Folder");
    // The condition clicks each time it is tried and stops as soon as the order has changed, so
    // just one click is taken. Row n - 300 is row 10,000, the first folder once the 10,000 files
    // have moved to the front.
    ASSERT_TRUE(toolkit_test::PumpUntilTrue([&] {
        clickHeader();
        return host.Cell(n - 300, L"Type") == L"Folder";
    }));
    // Ascending: files by text length then text, the folders after them in their old order.
    EXPECT_EQ(host.Cell(n - 300, L"Type"), L"Folder");
    EXPECT_EQ(host.List()->RowUserData(n - 300), firstFolder);
    // The order is by length first and by characters for equal lengths, so "9KB" would stand
    // before "10KB", which plain text order would reverse. The loop ends before the folders.
    for (int i = 1; i < n - 300; ++i) {
        const std::wstring a = host.Cell(i - 1, L"Size"), b = host.Cell(i, L"Size");
        ASSERT_TRUE(a.size() < b.size() || (a.size() == b.size() && a <= b)) << i;
    }
    // One selected file: its two lines in the information area.
    host.List()->EnsureVisible(0);
    DuiPumpPending();
    UpdateWindow(host.GetHWND());
    // After the sort row 0 is a file. It is clicked like a user would, because the information
    // area follows the selection.
    const RECT first = host.List()->BringRowIntoView(0)->GetPos();
    Offscreen::Click(host.GetHWND(), first.left + 60, (first.top + first.bottom) / 2);
    DuiPumpPending();
    const std::wstring name = host.List()->RowUserData(0);
    EXPECT_EQ(host.Text(L"FileInfo_1").rfind(name + L"    Modify date:", 0), 0u);
    EXPECT_NE(host.Text(L"FileInfo_2").find(L"Size:"), std::wstring::npos);

    clickHeader();
    EXPECT_EQ(host.Cell(0, L"Type"), L"Folder");
    EXPECT_EQ(host.List()->RowUserData(0), firstFolder);
    // The second click turns the order round and brings the folders to the front, as rows 0 to
    // 299. The comparison starts at 301, whose neighbour 300 is the first file.
    for (int i = 301; i < n; ++i) {
        const std::wstring a = host.Cell(i - 1, L"Size"), b = host.Cell(i, L"Size");
        ASSERT_TRUE(a.size() > b.size() || (a.size() == b.size() && a >= b)) << i;
    }
}

// Files of the volume are plaintext to whatever reads them: the reader shows
// what it can, anything else leaves only when the user agrees, and a program
// never starts.
TEST_F(FileBoxPanel, OpeningShowsVolumeFilesInTheReaderAsksBeforeOthersLeaveAndNeverStartsAProgram)
{
    // The two recorders note what would have been handed to the desktop's opener and to the
    // reader. They have to live for the whole test, so they are made before the first file is
    // opened.
    const RecordingOpener opener;
    const RecordingReader reader;

    const fs::path personal = fs::path(s_drive) / "u2" / "PersonalFolder";
    fs::create_directories(personal);
    std::ofstream(personal / "invoice.pdf.exe") << "MZ\x90";
    // The literal is split because a hexadecimal escape takes in as many hexadecimal digits as
    // follow, and the E would have become part of it. The file has no extension, so what marks it
    // as a program is its content and the execute permission set below.
    std::ofstream(personal / "tool") << "\x7f" "ELF";
    fs::permissions(personal / "tool", fs::perms::owner_all);
    std::ofstream(personal / "app.desktop") << "[Desktop Entry]\nExec=/bin/true\n";
    std::ofstream(personal / "run.sh") << "#!/bin/sh\ntrue\n";
    std::ofstream(personal / "note.txt") << "hello";
    std::ofstream(personal / "saved.eml") << "Subject: x\r\n\r\nbody";
    // One fixed time, so the list looks the same at every run.
    using namespace std::chrono;
    // 36,000 seconds after midnight is 10:00 UTC on 4 March 2025. The modification time shows in
    // the list, and the list is compared with a picture.
    const auto fixed = fs::file_time_type::clock::from_sys(sys_seconds{sys_days{year{2025} / 3 / 4}} + seconds{36000});
    for (const auto& e : fs::directory_iterator(personal))
        fs::last_write_time(e.path(), fixed);
    host.panel->SetAccountName(L"u2", Drive().c_str());
    const size_t before = host.listed.size();
    host.ClickTreeRow(L"Duva ziz\\Security folder");
    ASSERT_TRUE(host.WaitListed(DuiLib::DuiFromUtf8(personal.string()), before));
    ASSERT_TRUE(toolkit_test::PumpUntilTrue([&] { return host.List()->GetCount() == 6; }));
    // Sorted by name: the volume lists its entries in no fixed order.
    // A click toggles the order, and a late second listing may still replace
    // the rows: click until the list stands ascending.
    CListHeaderUI* header = host.List()->GetHeader();
    // Of the six names app.desktop sorts first and tool last, so the first row tells an ascending
    // list from a descending one. The count guards against a list that is being filled again.
    auto ascending = [&] {
        return host.List()->GetCount() == 6 &&
               host.List()->RowUserData(0) == L"app.desktop";
    };
    ASSERT_TRUE(toolkit_test::PumpUntilTrue([&] {
        // The order is looked at before the click, since a click on a list that already stands
        // right would turn it round.
        if (ascending())
            return true;
        for (int i = 0; i < header->GetCount(); ++i)
            if (std::wstring(header->GetItemAt(i)->GetName()) == L"Name") {
                UpdateWindow(host.GetHWND());
                const RECT r = header->GetItemAt(i)->GetPos();
                Offscreen::Click(host.GetHWND(), (r.left + r.right) / 2, (r.top + r.bottom) / 2);
                DuiPumpPending();
            }
        return ascending();
    })) << DuiLib::DuiToUtf8(host.List()->RowUserData(0));
    ExpectControlScreenshot(host.GetHWND(), host.List(), "panel_folder_list.png");

    // Each program is asked about (leaving the protected folder), and once
    // the user agrees the shell refuses it: two boxes, and nothing started.
    for (WPARAM answer : {WPARAM(VK_ESCAPE), WPARAM(VK_RETURN)}) {
        int boxes = 0;
        for (int i = 0; i < host.List()->GetCount(); ++i) {
            const std::wstring name = host.List()->RowUserData(i);
            // The text file and the saved mail are opened without a question, so they expect no
            // box. The four others expect one when the user cancels, and two when the user agrees,
            // the second being the refusal.
            const int expected = name == L"note.txt" || name == L"saved.eml" ? 0
                                 : answer == VK_RETURN                       ? 2
                                                                             : 1;
            BoxAnswerer box(L"Prompt", answer);
            host.DoubleClickListRow(i);
            toolkit_test::PumpUntilTrue([&] { return box.answered >= expected; }, expected ? 10 : 1);
            // The first wait ends with the second box. Another second is pumped to catch a third,
            // which would otherwise go unseen.
            if (expected == 2)
                toolkit_test::PumpUntilTrue([&] { return box.answered > 2; }, 1);
            boxes += box.answered;
            EXPECT_EQ(box.answered, expected) << DuiLib::DuiToUtf8(name);
            if (box.answered > 0)
                EXPECT_EQ(box.texts[0], EnglishText(3343));
        }
        // Four files ask: app.desktop, invoice.pdf.exe, run.sh and tool. That makes 4 × 1 boxes
        // for Cancel and 4 × 2 for OK.
        EXPECT_EQ(boxes, answer == VK_RETURN ? 8 : 4);
    }
    // The loop goes through the list twice, once for each answer, so the saved mail is handed to
    // the host twice, and the text file reaches the reader twice.
    ASSERT_EQ(host.emlOpened.size(), 2u);
    EXPECT_EQ(host.emlOpened[0], DuiLib::DuiFromUtf8((personal / "saved.eml").string()));
    // The text file went to the reader each time, and nothing to the desktop's opener.
    EXPECT_EQ(reader.Lines(2), (std::vector<std::string>{reader.Line(personal / "note.txt"),
                                                         reader.Line(personal / "note.txt")}));
    EXPECT_TRUE(opener.Lines().empty());
}

// The bin has two halves, a row in the account's database and an item in its RecycleBin folder,
// and both are counted after each step. The steps build on one another: three items are deleted,
// one is restored, and the two left over are kept through three cancelled questions before the bin
// is emptied.
TEST_F(FileBoxPanel, DeleteAsksThenKeepsTheItemsWithTheirRowsAndRestoreAndEmptyFollowTheUser)
{
    const fs::path account = fs::path(s_drive) / "u3";
    const fs::path personal = account / "PersonalFolder";
    fs::create_directories(personal / "docs");
    std::ofstream(personal / "a.txt") << "A";
    std::ofstream(personal / "b.txt") << "B";
    std::ofstream(personal / "docs" / "c.txt") << "C";
    host.panel->SetAccountName(L"u3", Drive().c_str());
    // An empty path stands for the recycle bin, whose listings are recorded under the key
    // "RecycleBin" instead of a folder path.
    auto open = [&](const wchar_t* node, const fs::path& key) {
        const size_t before = host.listed.size();
        host.ClickTreeRow(node);
        ASSERT_TRUE(host.WaitListed(key.empty() ? L"RecycleBin" : DuiLib::DuiFromUtf8(key.string()), before));
        DuiPumpPending();
    };
    // The database is read through a connection of its own, opened read-only, so the count comes
    // from the file and not from the panel. A failed open leaves the result empty, and SQLite
    // wants the handle closed in that case too.
    auto rows = [&] {
        std::vector<std::string> names;
        sqlite3* db = nullptr;
        if (sqlite3_open_v2((account / "RecycleBin.sqlite").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_stmt* q = nullptr;
            sqlite3_prepare_v2(db, "SELECT Name FROM RecycleBin;", -1, &q, nullptr);
            while (q && sqlite3_step(q) == SQLITE_ROW)
                names.push_back(reinterpret_cast<const char*>(sqlite3_column_text(q, 0)));
            sqlite3_finalize(q);
        }
        sqlite3_close(db);
        return names;
    };
    auto kept = [&] {
        size_t n = 0;
        // Kept items bear names of 36 characters, the length of a GUID written with hyphens, so
        // other entries in the folder are left out of the count.
        for (auto& e : fs::directory_iterator(account / "RecycleBin"))
            n += e.path().filename().string().size() == 36;
        return n;
    };
    open(L"Duva ziz\\Security folder", personal);
    ASSERT_EQ(host.List()->GetCount(), 3);

    // Cancel changes nothing.
    host.panel->OnCtrlKey('A');
    {
        BoxAnswerer box(L"Prompt");
        host.panel->OnKeyDown(VK_DELETE);
        ASSERT_TRUE(toolkit_test::PumpUntilTrue([&] { return box.answered == 1; }, 10));
        // The question counts the selected rows, a.txt, b.txt and docs, which makes 3. The file
        // inside docs is not counted.
        EXPECT_EQ(box.texts, std::vector<std::wstring>{EnglishText(3305) + L"3" + EnglishText(3306)});
    }
    EXPECT_TRUE(fs::exists(personal / "a.txt"));
    EXPECT_EQ(host.List()->GetCount(), 3);

    // Pressed twice quickly: one question, the second press finds nothing selected.
    host.panel->OnCtrlKey('A');
    {
        BoxAnswerer box(L"Prompt", VK_RETURN);
        // The two presses follow each other without a pump between them. One second is pumped
        // after the deletion, so that a second question would have time to show.
        host.panel->OnKeyDown(VK_DELETE);
        host.panel->OnKeyDown(VK_DELETE);
        ASSERT_TRUE(toolkit_test::PumpUntilTrue([&] { return box.answered >= 1 && !fs::exists(personal / "a.txt"); }, 10));
        toolkit_test::PumpUntilTrue([] { return false; }, 1);
        EXPECT_EQ(box.answered, 1);
    }
    EXPECT_FALSE(fs::exists(personal / "docs"));
    EXPECT_EQ(host.List()->GetCount(), 0) << "the deleted items' rows leave the list";
    // The folder docs is kept as one item with one row, so three rows and three items stand for
    // the four files and folders deleted.
    EXPECT_EQ(rows().size(), 3u);
    EXPECT_EQ(kept(), 3u);

    // Restore beside a clash, after a question.
    std::ofstream(personal / "a.txt") << "new";
    open(L"Duva ziz\\Safe recycling", {});
    ASSERT_EQ(host.List()->GetCount(), 3);
    // The bin's row for a.txt is looked up by name, because the order of its rows is not assumed.
    for (int i = 0; i < host.List()->GetCount(); ++i)
        if (host.List()->RowUserData(i) == L"a.txt")
            host.List()->BringRowIntoView(i)->Select(true);
    {
        BoxAnswerer box(L"Prompt", VK_RETURN);
        host.panel->RunMenuCommand(L"MenuRestoreFile");
        // A new a.txt took the old place, so the restored one comes back as a(1).txt. The question
        // is asked for that clash, and the item's row and its entry in the bin go together.
        ASSERT_TRUE(toolkit_test::PumpUntilTrue([&] { return fs::exists(personal / "a(1).txt"); }, 10));
        EXPECT_EQ(box.answered, 1);
    }
    EXPECT_EQ(host.List()->GetCount(), 2);
    EXPECT_EQ(rows().size(), 2u);

    // Deleting for good asks with the count, or with its own text for one row; Cancel keeps them.
    for (int selected : {1, 2}) {
        // The first round selects one row and the second both, since a single row has a question
        // text of its own without a number.
        if (selected == 1)
            host.List()->BringRowIntoView(0)->Select(true);
        else
            host.panel->OnCtrlKey('A');
        BoxAnswerer box(L"Prompt");
        host.panel->RunMenuCommand(L"MenuCompleteDelete");
        ASSERT_TRUE(toolkit_test::PumpUntilTrue([&] { return box.answered == 1; }, 10));
        EXPECT_EQ(box.texts, std::vector<std::wstring>{selected == 1 ? EnglishText(3310)
                                                                     : EnglishText(3308) + L"2" + EnglishText(3309)});
    }
    DuiPumpPending();
    EXPECT_EQ(rows().size(), 2u);
    EXPECT_EQ(kept(), 2u);

    // Empty asks; Cancel keeps everything, OK empties.
    {
        BoxAnswerer box(L"Prompt");
        host.panel->RunMenuCommand(L"MenuEmptyRecycle");
        ASSERT_TRUE(toolkit_test::PumpUntilTrue([&] { return box.answered == 1; }, 10));
        EXPECT_EQ(box.texts, std::vector<std::wstring>{EnglishText(3308) + L"2" + EnglishText(3309)});
    }
    DuiPumpPending();
    EXPECT_EQ(rows().size(), 2u);
    EXPECT_EQ(kept(), 2u);
    {
        BoxAnswerer box(L"Prompt", VK_RETURN);
        host.panel->RunMenuCommand(L"MenuEmptyRecycle");
        // The rows in the database are the sign that the emptying is done. The kept items must
        // then have gone too, while the folder itself stays for the next deletion.
        ASSERT_TRUE(toolkit_test::PumpUntilTrue([&] { return rows().empty(); }, 10));
    }
    DuiPumpPending();
    EXPECT_EQ(kept(), 0u);
    EXPECT_EQ(host.List()->GetCount(), 0);
    EXPECT_TRUE(fs::is_directory(account / "RecycleBin"));
}

// Three deleted files come back together, two of them onto names taken again meanwhile, which
// shows the order of the questions. The second half puts an item into the bin's folder without a
// row in the database, so the list is empty although the folder is not.
TEST_F(FileBoxPanel, RestoreAsksFromTheLastRowUpThenSelectsTheRootAndEmptyClearsABinShowingNoRow)
{
    const fs::path account = fs::path(s_drive) / "u13";
    const fs::path personal = account / "PersonalFolder";
    fs::create_directories(personal);
    for (const char* name : {"a.txt", "b.txt", "c.txt"})
        std::ofstream(personal / name) << name;
    host.panel->SetAccountName(L"u13", Drive().c_str());
    auto open = [&](const wchar_t* node, const std::wstring& key) {
        const size_t before = host.listed.size();
        host.ClickTreeRow(node);
        ASSERT_TRUE(host.WaitListed(key, before));
        DuiPumpPending();
    };
    open(L"Duva ziz\\Security folder", DuiLib::DuiFromUtf8(personal.string()));
    ASSERT_EQ(host.List()->GetCount(), 3);
    host.panel->OnCtrlKey('A');
    {
        BoxAnswerer box(L"Prompt", VK_RETURN);
        host.panel->OnKeyDown(VK_DELETE);
        ASSERT_TRUE(toolkit_test::PumpUntilTrue([&] { return !fs::exists(personal / "c.txt"); }, 10));
    }
    // Two of the three clash on their way back.
    std::ofstream(personal / "a.txt") << "new a";
    std::ofstream(personal / "b.txt") << "new b";
    open(L"Duva ziz\\Safe recycling", L"RecycleBin");
    ASSERT_EQ(host.List()->GetCount(), 3);
    std::vector<std::wstring> expected;
    // The expected questions are built from the list as it stands, last row first, so the test
    // does not depend on how the bin orders its rows. c.txt has no clash and asks nothing.
    for (int i = host.List()->GetCount() - 1; i >= 0; --i) {
        const std::wstring name = host.List()->RowUserData(i);
        if (name != L"c.txt")
            expected.push_back(EnglishText(3313) + name + EnglishText(3314));
    }
    host.panel->OnCtrlKey('A');
    {
        BoxAnswerer box(L"Prompt", VK_RETURN);
        host.panel->RunMenuCommand(L"MenuRestoreFile");
        ASSERT_TRUE(toolkit_test::PumpUntilTrue([&] { return host.List()->GetCount() == 0; }, 10));
        // The whole vector is compared, so the number of questions, their texts and their order
        // all count.
        EXPECT_EQ(box.texts, expected) << "the highest row is asked about first";
    }
    EXPECT_TRUE(fs::exists(personal / "a(1).txt"));
    EXPECT_TRUE(fs::exists(personal / "b(1).txt"));
    EXPECT_TRUE(fs::exists(personal / "c.txt"));
    EXPECT_EQ(host.Tree()->GetCurSel(), 0) << "the tree's root is selected after a restore";

    // An item kept without its row is not listed, yet Empty clears it, asking nothing.
    ASSERT_EQ(host.List()->GetCount(), 0);
    // The name has the 36-character form of the kept items. No row in the database mentions it, so
    // there is nothing to show or count.
    const fs::path stray = account / "RecycleBin" / "0b5e2a8c-7d41-4c3e-9f16-2a7b8c9d0e1f";
    std::ofstream(stray) << "left by a crash";
    {
        BoxAnswerer box(L"Prompt");
        host.panel->RunMenuCommand(L"MenuEmptyRecycle");
        // An empty list would give the question no number to name, so none is asked. The item
        // still has to go, and the wait looks at the disk because the list cannot tell.
        EXPECT_TRUE(toolkit_test::PumpUntilTrue([&] { return !fs::exists(stray); }, 10));
        EXPECT_EQ(box.answered, 0);
    }
    EXPECT_TRUE(fs::is_directory(account / "RecycleBin"));
}

// A rename under way while the folder is listed again, with an item that came meanwhile,
// ends on the item it began on: the rows are made anew, and another item's row may take
// the renamed row's place.
TEST_F(FileBoxPanel, ARenameOverARelistedFolderRenamesTheItemItBeganOn)
{
    const fs::path personal = fs::path(s_drive) / "u15" / "PersonalFolder";
    fs::create_directories(personal);
    // The names serve twice: as the files to make, and later as the list of which five of the six
    // must have kept their names.
    const std::vector<std::string> files = {"a.txt", "b.txt", "c.txt", "d.txt", "e.txt", "f.txt"};
    for (const std::string& f : files)
        std::ofstream(personal / f) << f;
    host.panel->SetAccountName(L"u15", Drive().c_str());
    size_t before = host.listed.size();
    host.ClickTreeRow(L"Duva ziz\\Security folder");
    ASSERT_TRUE(host.WaitListed(DuiLib::DuiFromUtf8(personal.string()), before));
    ASSERT_TRUE(toolkit_test::PumpUntilTrue([&] { return host.List()->GetCount() == 6; }));
    auto* edit = static_cast<CEditUI*>(host.Part(L"rename"));
    // The row of an item, -1 for none.
    auto rowOf = [&](const std::wstring& name) {
        // The search runs from the end and falls through to -1 when no row matches, or when the
        // list is empty.
        int i = host.List()->GetCount() - 1;
        while (i >= 0 && name != host.List()->RowUserData(i))
            --i;
        return i;
    };
    // The loop takes the first name, the last and one from the middle, since a row put back at
    // another index would show differently for each. The folder is restored at the end of every
    // round, so the rounds are alike.
    for (const wchar_t* item : {L"a.txt", L"f.txt", L"c.txt"}) {
        const std::string what = DuiLib::DuiToUtf8(item);
        const int row = rowOf(item);
        ASSERT_GE(row, 0) << what;
        host.List()->BringRowIntoView(row)->Select(true);
        host.panel->OnKeyDown(VK_F2);
        ASSERT_EQ(std::wstring(edit->GetText()), item) << what;
        // The new file is made after the rename has begun. It raises the list to seven rows and
        // can shift the others, so the row number from before no longer has to mean the same item.
        std::ofstream(personal / "0-came.txt") << "new";
        before = host.listed.size();
        host.panel->RefreshCurrent();
        ASSERT_TRUE(host.WaitListed(DuiLib::DuiFromUtf8(personal.string()), before)) << what;
        ASSERT_TRUE(toolkit_test::PumpUntilTrue([&] { return host.List()->GetCount() == 7; })) << what;
        const std::wstring to = L"renamed-" + std::wstring(item);
        edit->SetText(to.c_str());
        // The argument false applies the typed name; true would drop it. The edit was filled after
        // the new listing, so the commit works on rows that were not there when F2 was pressed.
        host.panel->CommitRename(false);
        size_t kept = 0;
        for (const std::string& f : files)
            kept += fs::exists(personal / f);
        std::string there;
        for (const auto& e : fs::directory_iterator(personal))
            there += e.path().filename().string() + " ";
        // Five originals must remain whatever was renamed. With the checks on the newcomer and the
        // old name, this tells a rename of the wrong item from one that did nothing, and the
        // failure text lists the folder.
        EXPECT_EQ(kept, 5u) << what << ": " << there;
        EXPECT_TRUE(fs::exists(personal / "0-came.txt")) << what << ": " << there;
        EXPECT_FALSE(fs::exists(personal / what)) << what << ": " << there;
        EXPECT_TRUE(fs::exists(personal / DuiLib::DuiToUtf8(to))) << what;
        EXPECT_EQ(rowOf(to) >= 0, true) << what;
        // The file gets its first name back and the newcomer goes, and the list is refreshed until
        // it shows six rows with the item among them.
        fs::rename(personal / DuiLib::DuiToUtf8(to), personal / what);
        fs::remove(personal / "0-came.txt");
        before = host.listed.size();
        host.panel->RefreshCurrent();
        ASSERT_TRUE(host.WaitListed(DuiLib::DuiFromUtf8(personal.string()), before)) << what;
        ASSERT_TRUE(toolkit_test::PumpUntilTrue([&] { return rowOf(item) >= 0 && host.List()->GetCount() == 6; }))
            << what;
    }
}

// One edit control, moved over the row being renamed, serves every rename here. The test goes from
// new folders and documents through the naming rules to the keys of the host window, and later
// parts use the files left by earlier ones, so the order of the parts matters.
TEST_F(FileBoxPanel, NewFoldersAndDocumentsAreRenamedInPlaceUnderTheNameRules)
{
    const fs::path personal = fs::path(s_drive) / "u4" / "PersonalFolder";
    fs::create_directories(personal);
    std::ofstream(personal / "a.txt") << "A";
    std::ofstream(personal / "b.txt") << "B";
    std::ofstream(personal / "report.final.txt") << "R";
    host.panel->SetAccountName(L"u4", Drive().c_str());
    const size_t before = host.listed.size();
    host.ClickTreeRow(L"Duva ziz\\Security folder");
    ASSERT_TRUE(host.WaitListed(DuiLib::DuiFromUtf8(personal.string()), before));
    ASSERT_TRUE(toolkit_test::PumpUntilTrue([&] { return host.List()->GetCount() == 3; }));
    auto* edit = static_cast<CEditUI*>(host.Part(L"rename"));
    auto rowOf = [&](const std::wstring& name) {
        for (int i = 0; i < host.List()->GetCount(); ++i)
            if (name == host.List()->RowUserData(i))
                return i;
        return -1;
    };

    // The shipped templates: four types, so the four buttons show and the drop-down stays hidden.
    EXPECT_TRUE(host.Part(L"btnNewFile0")->IsVisible());
    EXPECT_TRUE(host.Part(L"btnNewFile2")->IsVisible());
    EXPECT_TRUE(host.Part(L"btnNewFile3")->IsVisible());
    EXPECT_FALSE(host.Part(L"btnNewFile")->IsVisible());
    // A button carries its type's extension as user data, and a click reads it from there. The
    // test uses this further down to give button 0 a type that has no template.
    EXPECT_EQ(std::wstring(host.Part(L"btnNewFile1")->GetUserData()), L".docx");

    // Two new folders; the button waits for the rename to end.
    host.ClickPart(L"btnNewFolder");
    EXPECT_TRUE(fs::is_directory(personal / "New folder"));
    EXPECT_EQ(std::wstring(edit->GetText()), L"New folder");
    EXPECT_EQ(edit->GetSelStart(), 0);
    // The whole of "New folder" is selected, characters 0 to 10, so typing replaces it. A folder's
    // name has no extension to spare.
    EXPECT_EQ(edit->GetSelEnd(), 10);
    EXPECT_FALSE(host.Enabled(L"btnNewFolder"));
    // The commit leaves the name as it was, which still ends the rename and enables the button
    // again. The next new folder then meets that name and becomes "New folder(1)".
    host.panel->CommitRename(false);
    EXPECT_TRUE(host.Enabled(L"btnNewFolder"));
    host.ClickPart(L"btnNewFolder");
    EXPECT_TRUE(fs::is_directory(personal / "New folder(1)"));
    edit->SetText(L"Letters");
    host.panel->CommitRename(false);
    EXPECT_TRUE(fs::is_directory(personal / "Letters"));
    EXPECT_FALSE(fs::exists(personal / "New folder(1)"));
    EXPECT_GE(rowOf(L"Letters"), 0);

    // A new document from its template, then one whose type has none.
    host.ClickPart(L"btnNewFile1");
    EXPECT_TRUE(fs::exists(personal / "New document.docx"));
    // "New document" has 12 characters, so the selection stops before ".docx" and typing keeps the
    // extension.
    EXPECT_EQ(edit->GetSelEnd(), 12) << "the name up to the extension";
    edit->SetText(L"Plan.docx");
    host.panel->CommitRename(false);
    EXPECT_TRUE(fs::exists(personal / "Plan.docx"));
    EXPECT_GT(fs::file_size(personal / "Plan.docx"), 0u);
    host.Part(L"btnNewFile0")->SetUserData(L".rtf");
    host.ClickPart(L"btnNewFile0");
    ASSERT_TRUE(fs::exists(personal / "New document.rtf"));
    // With no template for .rtf the content comes from the fallback file, which is empty, so the
    // size is 0. The .docx above came from a real template and must be larger.
    EXPECT_EQ(fs::file_size(personal / "New document.rtf"), 0u) << "the content of Module/1.file";
    edit->SetText(L"../escape.rtf");
    {
        BoxAnswerer box(L"Prompt");
        host.panel->CommitRename(false);
        // A name with a slash would lead out of the folder. It is refused with the text for
        // forbidden characters, and the document keeps its default name.
        EXPECT_EQ(box.texts, std::vector<std::wstring>{EnglishText(3325)});
    }
    EXPECT_TRUE(fs::exists(personal / "New document.rtf"));

    // F2 on a file selects its name up to the last dot; the name rules.
    const std::wstring clash = EnglishText(3327) + L"report.final.txt" + EnglishText(3328) + L"b(1).txt" +
                               EnglishText(3329) + L"\n\r" + EnglishText(3342);
    // The cases share one file and run in order. The first four must leave report.final.txt in
    // place for the next, and the last one agrees to the suggested name and renames it, so it has
    // to stay at the end.
    struct Case
    {
        const wchar_t* to;
        const wchar_t* caption; // the box asked, or none
        std::wstring text;      // and its text
        WPARAM key;
        const char* after; // what then exists
    } cases[] = {
        {L"a?.txt", L"Prompt", EnglishText(3325), VK_ESCAPE, "report.final.txt"},
        {L"b.", L"Prompt", EnglishText(3326), VK_ESCAPE, "report.final.txt"},
        {L"report.final.txt", nullptr, L"", 0, "report.final.txt"},
        {L"b.txt", L"Rename", clash, VK_ESCAPE, "report.final.txt"},
        {L"b.txt", L"Rename", clash, VK_RETURN, "b(1).txt"},
    };
    for (const Case& c : cases) {
        const std::string what = DuiLib::DuiToUtf8(c.to);
        const int row = rowOf(L"report.final.txt");
        ASSERT_GE(row, 0) << what;
        host.List()->BringRowIntoView(row)->Select(true);
        host.panel->OnKeyDown(VK_F2);
        EXPECT_EQ(std::wstring(edit->GetText()), L"report.final.txt") << what;
        // "report.final" has 12 characters. The selection runs to the last dot, not the first,
        // which would have given 6.
        EXPECT_EQ(edit->GetSelEnd(), 12) << what;
        edit->SetText(c.to);
        // The answerer must exist before the commit, because the question is modal and the commit
        // does not return until it is answered. The cases without a caption expect no question and
        // make none.
        std::unique_ptr<BoxAnswerer> box;
        if (c.caption)
            box = std::make_unique<BoxAnswerer>(c.caption, c.key);
        host.panel->CommitRename(false);
        if (box) {
            EXPECT_EQ(box->texts, std::vector<std::wstring>{c.text}) << what;
        }
        EXPECT_TRUE(fs::exists(personal / c.after)) << what;
        // A left edge of 4000 is where the edit is parked while no rename is under way. The test
        // reads this position as the sign of a rename further down too.
        EXPECT_EQ(edit->GetPos().left, 4000) << what;
    }
    // A name longer than the file system holds is refused whole, also when typed
    // (the edit takes more than the 255 characters of its default).
    {
        const int row = rowOf(L"b(1).txt");
        ASSERT_GE(row, 0);
        host.List()->BringRowIntoView(row)->Select(true);
        // The number of entries is taken before the long name is typed, so a file made under a
        // shortened name would show as a difference.
        const auto files = std::distance(fs::directory_iterator(personal), fs::directory_iterator());
        host.panel->OnKeyDown(VK_F2);
        edit->SetSelAll();
        Offscreen::Type(host.GetHWND(), std::wstring(300, L'n') + L".txt");
        // 300 letters and the four characters of ".txt" make 304, past the 255 that the edit would
        // take by default. The text arrives whole, so it is the rename and not the edit that
        // refuses it.
        EXPECT_EQ(std::wstring(edit->GetText()).size(), 304u);
        BoxAnswerer box(L"Prompt");
        host.panel->CommitRename(false);
        EXPECT_EQ(box.texts, std::vector<std::wstring>{EnglishText(3344)});
        EXPECT_TRUE(fs::exists(personal / "b(1).txt"));
        EXPECT_EQ(std::distance(fs::directory_iterator(personal), fs::directory_iterator()), files);
    }
    // The clash question shows two lines, 3342 on the second (a carriage return draws nothing).
    std::wstring drawn = clash;
    drawn.erase(std::remove(drawn.begin(), drawn.end(), L'\r'), drawn.end());
    EXPECT_EQ(drawn.substr(drawn.find(L'\n') + 1), EnglishText(3342));
    // One line feed means two lines. The check below that the last text is not empty keeps the
    // comparison above from passing with two empty strings.
    EXPECT_EQ(std::count(drawn.begin(), drawn.end(), L'\n'), 1);
    EXPECT_NE(EnglishText(3342), L"");
    EXPECT_EQ(rowOf(L"b(1).txt") >= 0, true);
    EXPECT_EQ(host.Cell(rowOf(L"b(1).txt"), L"Name"), L"b(1).txt");

    // Esc ends a rename without renaming, also through the "killfocus" after it.
    host.List()->BringRowIntoView(rowOf(L"a.txt"))->Select(true);
    host.panel->OnKeyDown(VK_F2);
    edit->SetText(L"z.txt");
    host.panel->CommitRename(true);
    // The second commit is the one that losing the focus would bring. It must find no rename under
    // way, or the dropped name z.txt would still be applied.
    host.panel->CommitRename(false);
    EXPECT_TRUE(fs::exists(personal / "a.txt"));
    EXPECT_FALSE(fs::exists(personal / "z.txt"));

    // Keys pressed on the host window, by the control that has the focus: where the focus goes, whether
    // a rename is under way, what the folder then holds, and how often a row was opened.
    const RecordingReader reader;
    constexpr int kF3 = 0x72;
    // The rows form a chain: Enter turns a.txt into c.txt, F3 turns c.txt into d.txt, and the last
    // row opens d.txt. A row moved or left out would break those after it. An empty "gone" means
    // that no missing file is checked.
    const struct
    {
        const char* what;
        const wchar_t* select; // the row selected first
        const wchar_t* focus;  // the control given the focus, or nullptr: a rename begun with F2
        const wchar_t* typed;  // typed into that rename
        int key;
        const wchar_t* focused;
        bool renaming;
        const char* exists;
        const char* gone;
        int opened;
    } keys[] = {
        {"F2 in the list", L"a.txt", L"file_list", nullptr, VK_F2, L"rename", true, "a.txt", "", 0},
        {"F3 in the list", L"a.txt", L"file_list", nullptr, kF3, L"search", false, "a.txt", "", 0},
        {"F2 in the search edit", L"a.txt", L"search", nullptr, VK_F2, L"search", false, "a.txt", "", 0},
        {"Delete while renaming", L"a.txt", nullptr, L"c", VK_DELETE, L"rename", true, "a.txt", "c.txt", 0},
        {"Esc while renaming", L"a.txt", nullptr, L"c", VK_ESCAPE, L"<none>", false, "a.txt", "c.txt", 0},
        {"Enter while renaming", L"a.txt", nullptr, L"c", VK_RETURN, L"file_list", false, "c.txt", "a.txt", 0},
        {"F3 while renaming", L"c.txt", nullptr, L"d", kF3, L"search", false, "d.txt", "c.txt", 0},
        {"Enter in the list", L"d.txt", L"file_list", nullptr, VK_RETURN, L"file_list", false, "d.txt", "", 1},
    };
    for (const auto& k : keys) {
        SCOPED_TRACE(k.what);
        ASSERT_GE(rowOf(k.select), 0);
        host.List()->BringRowIntoView(rowOf(k.select))->Select(true);
        // With a control named, the key goes to that control and no rename is begun. Otherwise F2
        // is pressed in the list and the letter typed over the selected part, so "c" over a.txt
        // gives c.txt.
        if (k.focus) {
            host.Part(k.focus)->SetFocus();
        } else {
            host.Part(L"file_list")->SetFocus();
            Offscreen::Key(host.GetHWND(), VK_F2);
            ASSERT_EQ(host.PM().GetFocus(), edit);
            Offscreen::Type(host.GetHWND(), k.typed); // over the name's selected part
        }
        // The log is emptied just before the key, so the activations counted below belong to this
        // key and not to the clicks or keys that prepared it.
        host.TakeLog();
        Offscreen::Key(host.GetHWND(), k.key);
        DuiPumpPending();
        CControlUI* focus = host.PM().GetFocus();
        EXPECT_EQ(focus ? std::wstring(focus->GetName()) : L"<none>", k.focused);
        EXPECT_EQ(edit->GetPos().left != 4000, k.renaming);
        EXPECT_TRUE(fs::exists(personal / k.exists));
        if (*k.gone)
            EXPECT_FALSE(fs::exists(personal / k.gone));
        const std::vector<std::wstring> log = host.TakeLog();
        EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::wstring& n) { return n.rfind(L"itemactivate:", 0) == 0; }),
                  k.opened);
        if (k.opened) // the reader has had the file
            EXPECT_EQ(reader.Lines(1), std::vector<std::string>{reader.Line(personal / k.exists)});
        // Two rows leave a rename under way, and it is dropped here, so the next row starts with a
        // parked edit and the focus in the list.
        if (edit->GetPos().left != 4000) {
            host.panel->CommitRename(true);
            host.Part(L"file_list")->SetFocus();
        }
    }

    // Ctrl with a key typed into the rename edit is the edit's: a file on the clipboard is not
    // pasted into the folder, and the list keeps its one selected row.
    const size_t files = std::distance(fs::directory_iterator(personal), fs::directory_iterator());
    ASSERT_GE(rowOf(L"d.txt"), 0);
    host.List()->BringRowIntoView(rowOf(L"d.txt"))->Select(true);
    host.Part(L"file_list")->SetFocus();
    // Ctrl+C is pressed while the list has the focus, so d.txt is on the clipboard. After F2 the
    // same kind of key goes to the edit, and a paste into the folder would now have a file to work
    // with.
    Offscreen::Key(host.GetHWND(), 'C', true);
    Offscreen::Key(host.GetHWND(), VK_F2);
    ASSERT_EQ(host.PM().GetFocus(), edit);
    BoxAnswerer pasteBox(L"Prompt"); // a paste of d.txt into its own folder would ask
    for (const int key : {'V', 'A'}) {
        Offscreen::Key(host.GetHWND(), key, true);
        DuiPumpPending();
    }
    // Here a change is what must not happen, so the pump is expected to run out after its second.
    // The number of entries would rise if a copy of d.txt were made.
    EXPECT_FALSE(toolkit_test::PumpUntilTrue(
        [&] { return size_t(std::distance(fs::directory_iterator(personal), fs::directory_iterator())) != files; }, 1));
    EXPECT_EQ(pasteBox.answered, 0);
    // Ctrl+A in the edit selects its text. Had the list taken the key, more than one row would be
    // selected.
    EXPECT_EQ(static_cast<CCustomListUI*>(host.List())->GetSelectedIndices().size(), 1u);
    host.panel->CommitRename(true);
}

// Files come in from outside by dropping and by the clipboard, and the same rules are checked for
// both: other folders are copied from, the folder being shown is refused. The copy runs on a
// worker, so the test waits for its results on the disk and for the rows that follow.
TEST_F(FileBoxPanel, DroppedAndPastedFilesAreCopiedByAWorkerAndClashesAsk)
{
    const fs::path personal = fs::path(s_drive) / "u5" / "PersonalFolder";
    const fs::path outside = MakeTempDir("drops");
    fs::create_directories(personal / "sub");
    std::ofstream(personal / "mine.txt") << "M";
    std::ofstream(outside / "one.txt") << "1";
    fs::create_directories(outside / "two");
    std::ofstream(outside / "two" / "in.txt") << "2";
    // mine.txt exists on both sides with different content, "M" in the personal folder and
    // "outside" in the other. The text read afterwards tells which one was kept.
    std::ofstream(outside / "mine.txt") << "outside";
    host.panel->SetAccountName(L"u5", Drive().c_str());
    auto open = [&](const wchar_t* node, const std::wstring& key) {
        const size_t before = host.listed.size();
        host.ClickTreeRow(node);
        ASSERT_TRUE(host.WaitListed(key, before));
    };
    open(L"Duva ziz\\Security folder", DuiFromUtf8(personal.string()));
    const RECT list = host.List()->GetPos();
    auto drop = [&](const std::vector<fs::path>& paths) {
        std::vector<std::wstring> files;
        for (const fs::path& p : paths)
            files.push_back(DuiFromUtf8(p.string()));
        // The drop is aimed at the middle of the list, taken once because the window does not
        // change its size here. The sources are passed as full paths, as a file manager would give
        // them.
        return Offscreen::DropFiles(host.GetHWND(), files, (list.left + list.right) / 2, (list.top + list.bottom) / 2);
    };

    // From another folder: copied, the sources stay; a clash asks (Escape: skipped).
    {
        BoxAnswerer box(L"Prompt");
        ASSERT_TRUE(drop({outside / "one.txt", outside / "two", outside / "mine.txt"}));
        // A file from inside the dropped folder and the answered question are both waited for,
        // since the order in which the worker reaches them is not assumed.
        ASSERT_TRUE(toolkit_test::PumpUntilTrue([&] { return fs::exists(personal / "two" / "in.txt") && box.answered == 1; }, 20));
    }
    EXPECT_TRUE(fs::exists(personal / "one.txt"));
    EXPECT_TRUE(fs::exists(outside / "one.txt"));
    std::ifstream mine(personal / "mine.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(mine), {}), "M") << "the skipped clash kept the file";
    // The four rows are sub, mine.txt, one.txt and two. The skipped file adds none.
    ASSERT_TRUE(toolkit_test::PumpUntilTrue([&] { return host.List()->GetCount() == 4; }, 20)) << "the list was listed again";

    // From the folder being shown: refused.
    {
        BoxAnswerer box(L"Prompt");
        ASSERT_TRUE(drop({personal / "one.txt"}));
        ASSERT_TRUE(toolkit_test::PumpUntilTrue([&] { return box.answered == 1; }, 10));
        EXPECT_EQ(box.texts, std::vector<std::wstring>{EnglishText(3323)});
    }

    // Ctrl+C on two rows, Ctrl+V in a sub-folder: copied; Ctrl+V where they came from: refused.
    host.panel->OnCtrlKey('A');
    host.panel->OnCtrlKey('C');
    std::vector<std::wstring> onClipboard;
    ASSERT_TRUE(DuiGetClipboardFiles(onClipboard));
    EXPECT_EQ(onClipboard.size(), 4u);
    {
        BoxAnswerer box(L"Prompt");
        host.panel->OnCtrlKey('V');
        // The refusal is shown during the call itself, so the answer can be counted without a
        // pump. Nothing has to be copied for this, and the four paths stay on the clipboard until
        // the next line replaces them.
        EXPECT_EQ(box.answered, 1);
    }
    DuiSetClipboard(ClipboardContent{L"", L"", "", {DuiFromUtf8((personal / "one.txt").string())}});
    int sub = 0;
    // The loop ends at the count when there is no such row, and the assertion below stops the test
    // before an invalid index is opened.
    while (sub < host.List()->GetCount() && host.List()->RowUserData(sub) != L"sub")
        ++sub;
    ASSERT_LT(sub, host.List()->GetCount());
    const size_t before = host.listed.size();
    host.DoubleClickListRow(sub);
    ASSERT_TRUE(host.WaitListed(DuiFromUtf8((personal / "sub").string()), before));
    host.panel->OnCtrlKey('V');
    // The same clipboard that was refused in its own folder is accepted one level down, because
    // the refusal depends on where the files lie and where they are to go.
    ASSERT_TRUE(toolkit_test::PumpUntilTrue([&] { return fs::exists(personal / "sub" / "one.txt"); }, 20));

    // The recycle bin takes no drops.
    open(L"Duva ziz\\Safe recycling", L"RecycleBin");
    {
        BoxAnswerer box(L"Prompt");
        ASSERT_TRUE(drop({outside / "one.txt"}));
        ASSERT_TRUE(toolkit_test::PumpUntilTrue([&] { return box.answered == 1; }, 10));
        EXPECT_EQ(box.texts, std::vector<std::wstring>{EnglishText(3324)});
    }
    fs::remove_all(outside);
}

// A switch reaches the panel as a notification with the language number. The texts are reloaded by
// a worker, whose wake rebuilds the tree, the history and the toolbar, so the test waits for a
// tree row in the new language before it looks at the rest.
TEST_F(FileBoxPanel, ALanguageSwitchReloadsTextsRootsPicturesAndTheNewToolbar)
{
    OpenPersonalFolder();
    // The step into the folder leaves a history behind. A disabled back button after the switch
    // then means that the history was cleared, and an enabled one after the first call that it was
    // kept.
    ASSERT_TRUE(host.Enabled(L"btnBack"));
    auto tip = [&](const wchar_t* name) {
        // A missing control gives a marker text instead of a null pointer, so a lost part fails a
        // comparison and does not end the program.
        return host.Part(name) ? std::wstring(host.Part(name)->GetToolTip().GetData()) : L"<none>";
    };
    auto picture = [&](const wchar_t* name) {
        return host.Part(name) ? std::wstring(host.Part(name)->GetBkImage()) : L"<none>";
    };
    auto switchTo = [&](int language) {
        // The last argument makes the notification synchronous, so the panel has handled it when
        // the call returns. The work it starts is still finished later, in the pump.
        host.PM().SendNotify(host.panel, L"menulanguage", static_cast<WPARAM>(language), 0, false);
    };
    auto hasRow = [&](const wchar_t* name) {
        const std::vector<std::wstring> names = host.TreeNames();
        return std::find(names.begin(), names.end(), name) != names.end();
    };

    // The language in force already: nothing is rebuilt, the history stays.
    switchTo(1);
    DuiPumpPending();
    EXPECT_TRUE(host.Enabled(L"btnBack"));
    EXPECT_EQ(host.panel->ViewKind(), kPersonalFolder);

    struct Case
    {
        int language;
        const wchar_t *personalNode, *back, *newLabel, *newTip, *pictures;
    };
    // Language 1 is in force at the start, so the first case is a real change and the second
    // changes back. Each therefore finds the other language's texts to replace.
    const Case cases[] = {
        {0, L"Duva ziz\\安全文件夹", L"后退", L"新建：", L"新建", L"CH_Picture"},
        {1, L"Duva ziz\\Security folder", L"Back", L"New:", L"New ", L"EN_Picture"},
    };
    for (const Case& c : cases) {
        switchTo(c.language);
        // The worker's wake reloads on this thread, inside the pump.
        ASSERT_TRUE(toolkit_test::PumpUntilTrue([&] { return hasRow(c.personalNode); }, 20)) << c.language;
        EXPECT_EQ(host.panel->ViewKind(), kRootLocation) << "the roots were rebuilt";
        EXPECT_FALSE(host.Enabled(L"btnBack")) << "the history starts again";
        EXPECT_FALSE(host.Enabled(L"btnForward"));
        // Tooltips, labels and pictures come from different sources, so one of each kind is looked
        // at. The toolbar's tip is compared by its beginning, because the name of the document
        // type follows.
        EXPECT_EQ(tip(L"btnBack"), c.back);
        EXPECT_EQ(host.Text(L"labFolderNew"), c.newLabel);
        EXPECT_EQ(tip(L"btnNewFile0").rfind(c.newTip, 0), 0u) << "the New toolbar was rebuilt";
        EXPECT_NE(picture(L"welcomename").find(c.pictures), std::wstring::npos);
        EXPECT_NE(picture(L"hortamsickname").find(c.pictures), std::wstring::npos);
    }
}

TEST_F(FileBoxPanel, TheInformationAreaShowsALongOriginalPathWholeBeforeTheSize)
{
    host.panel->SetAccountName(L"u12", Drive().c_str());
    // The path has 11 + 1,500 = 1,511 characters, far more than a usual line, so a text cut to a
    // fixed length would lose its end or the size after it.
    const std::string old = "/elsewhere/" + std::string(1500, 'd');
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((fs::path(s_drive) / "u12" / "RecycleBin.sqlite").c_str(), &db), SQLITE_OK);
    // The row is written straight into the database, without an item in the bin's folder. The list
    // is made from the rows, so it shows all the same. The connection is closed before the panel
    // reads the file.
    const std::string row = "insert into RecycleBin values('g-long','" + old + "','long.txt','2026-01-02 03:04','3KB',"
                            "'2026-01-01 00:00','Text');";
    ASSERT_EQ(sqlite3_exec(db, row.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    const size_t before = host.listed.size();
    host.ClickTreeRow(L"Duva ziz\\Safe recycling");
    ASSERT_TRUE(host.WaitListed(L"RecycleBin", before));
    ASSERT_EQ(host.List()->GetCount(), 1);
    UpdateWindow(host.GetHWND());
    const RECT r = host.List()->BringRowIntoView(0)->GetPos();
    Offscreen::Click(host.GetHWND(), r.left + 60, (r.top + r.bottom) / 2);
    DuiPumpPending();
    const std::wstring line = host.Text(L"FileInfo_2");
    EXPECT_NE(line.find(L"Original position:" + DuiLib::DuiFromUtf8(old)), std::wstring::npos);
    // "Size:3KB" has 8 characters and ends the line. Together with the whole path found above, it
    // shows that neither part was shortened.
    EXPECT_EQ(line.substr(line.size() - 8), L"Size:3KB") << "nothing cut after the path";
}

// Writing a mail hands paths to a callback of the host, which the test host collects. The number
// of calls must stay at one through the refusals and after the callbacks have been taken away.
TEST_F(FileBoxPanel, WriteHandsTheSelectedFilesToTheHostButNoEmptyFileAndNoCallbackIsNoCall)
{
    const fs::path personal = fs::path(s_drive) / "u6" / "PersonalFolder";
    fs::create_directories(personal);
    std::ofstream(personal / "a.txt") << "A";
    std::ofstream(personal / "b.txt") << "B";
    host.panel->SetAccountName(L"u6", Drive().c_str());
    size_t before = host.listed.size();
    host.ClickTreeRow(L"Duva ziz\\Security folder");
    ASSERT_TRUE(host.WaitListed(DuiFromUtf8(personal.string()), before));
    ASSERT_TRUE(toolkit_test::PumpUntilTrue([&] { return host.List()->GetCount() == 2; }));
    auto selectOnly = [&](const wchar_t* name) {
        for (int i = 0; i < host.List()->GetCount(); ++i)
            if (name == host.List()->RowUserData(i))
                host.List()->BringRowIntoView(i)->Select(true);
    };
    host.panel->OnCtrlKey('A');
    host.panel->RunMenuCommand(L"MenuWriteMail");
    ASSERT_EQ(host.mailsWritten.size(), 1u);
    std::vector<std::wstring> paths = host.mailsWritten[0];
    // The paths are sorted before the comparison, because the order of the rows, and with it that
    // of the paths, is not fixed.
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(paths, (std::vector<std::wstring>{DuiFromUtf8((personal / "a.txt").string()),
                                                 DuiFromUtf8((personal / "b.txt").string())}));

    // Refused with a message and nothing handed over: a folder, an empty file, and two rows of one
    // name (a search's hits in two folders).
    fs::create_directories(personal / "folder");
    // The second a.txt lies one folder deeper, so the folder's own view cannot show both. The
    // search does, and that is where two rows of one name come from.
    std::ofstream(personal / "folder" / "a.txt") << "A2";
    std::ofstream(personal / "empty.txt") << "";
    // The folder has four rows, a.txt, b.txt, folder and empty.txt, and the search finds two. The
    // search case is last because it leaves the results on show, which a later refresh of the
    // folder would not expect.
    const struct
    {
        const char* what;
        const wchar_t* search; // the rows: this search's, or the folder's
        const wchar_t* select; // or every row
        int rows;
        int text;
    } refused[] = {
        {"a folder", nullptr, L"folder", 4, 3336},
        {"an empty file", nullptr, L"empty.txt", 4, 3336},
        {"two rows of one name", L"a.txt", nullptr, 2, 3335},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.what);
        before = host.listed.size();
        if (r.search) {
            host.Part(L"search")->SetText(r.search);
            host.ClickPart(L"btnsearch");
        } else {
            host.panel->RefreshCurrent();
        }
        ASSERT_TRUE(host.WaitListed(DuiFromUtf8(personal.string()), before));
        ASSERT_TRUE(toolkit_test::PumpUntilTrue([&] { return host.List()->GetCount() == r.rows; }));
        if (r.select)
            selectOnly(r.select);
        else
            host.panel->OnCtrlKey('A');
        BoxAnswerer box(L"Prompt");
        // The command is written in small letters here and as "MenuWriteMail" elsewhere, and both
        // must run the same action.
        host.panel->RunMenuCommand(L"menuwritemail");
        EXPECT_EQ(box.texts, std::vector<std::wstring>{EnglishText(r.text)});
    }
    EXPECT_EQ(host.mailsWritten.size(), 1u);
    before = host.listed.size();
    // While results are shown the search button ends the search instead of starting one, so the
    // folder is listed again and its own rows are back for the next step.
    host.ClickPart(L"btnsearch"); // ends the search
    ASSERT_TRUE(host.WaitListed(DuiFromUtf8(personal.string()), before));

    // Callbacks the host did not set are not called.
    host.panel->SetWriteMailCallback(nullptr);
    host.panel->SetOpenMailCallback(nullptr);
    selectOnly(L"a.txt");
    // With both callbacks set to null, these commands must return without calling through them. A
    // call would end the program or, with the old callback still held, add to the lists checked
    // below.
    host.panel->RunMenuCommand(L"MenuWriteMail");
    host.panel->RunMenuCommand(L"MenuOpenMail");
    EXPECT_EQ(host.mailsWritten.size(), 1u);
    EXPECT_TRUE(host.mailOpened.empty());
}

} // namespace

namespace {

// The name is compared with the row's user data, and -1 means that no row has it. Tests use that
// value both as a failure and as the expected sign that a row has gone.
int RowOf(CHostWnd& host, const std::wstring& name)
{
    for (int i = 0; i < host.List()->GetCount(); ++i)
        if (name == host.List()->RowUserData(i))
            return i;
    return -1;
}

POINT RowPoint(CHostWnd& host, int row)
{
    UpdateWindow(host.GetHWND());
    // The row is scrolled into view first, so a point taken earlier for another row may be out of
    // date afterwards.
    const RECT r = host.List()->BringRowIntoView(row)->GetPos();
    return {r.left + 40, (r.top + r.bottom) / 2};
}

// Opens the tree row as its double click does, without going there.
void ExpandTreeRow(CHostWnd& host, const std::wstring& name)
{
    CControlUI* row = host.TreeRow(name);
    ASSERT_NE(row, nullptr);
    // The notification toggles the node, so it is sent just when the node is closed; sending it to
    // an open one would close it. The tag of a tree row holds the pointer to its node.
    if (!reinterpret_cast<DirTreeNode*>(row->GetTag())->expanded)
        host.PM().SendNotify(row, L"itemactivate", 0, 0, false);
    DuiPumpPending();
}

} // namespace

// The moves build on one another, and the expected row counts depend on what came before. Cut and
// paste empties src into deep, a dragged file joins its namesake in box, five drops are refused,
// and at last box goes into deep with its tree node.
TEST_F(FileBoxPanel, ACutIsPastedOnceAndDraggedRowsMoveIntoFoldersUnlessTheTargetIsRefused)
{
    const fs::path personal = fs::path(s_drive) / "u7" / "PersonalFolder";
    fs::create_directories(personal / "deep" / "inner");
    fs::create_directories(personal / "box");
    // Each file's content is its own relative path, so a later read shows which file is which,
    // even when two have the same name.
    for (const char* f : {"src/a.txt", "src/c.doc", "f.txt", "g.txt", "box/f.txt"})
        WriteFile(personal / f, f);
    host.panel->SetAccountName(L"u7", Drive().c_str());
    const std::wstring shown = L"Duva ziz\\Security folder";
    auto open = [&](const std::wstring& node, const fs::path& key) {
        const size_t before = host.listed.size();
        host.ClickTreeRow(node);
        ASSERT_TRUE(host.WaitListed(DuiFromUtf8(key.string()), before));
        DuiPumpPending();
    };
    auto into = [&](const wchar_t* folder) {
        const size_t before = host.listed.size();
        host.DoubleClickListRow(RowOf(host, folder));
        ASSERT_TRUE(host.WaitListed(DuiFromUtf8((personal / folder).string()), before));
    };
    open(shown, personal);
    // The five rows are src, deep, box, f.txt and g.txt. The empty src still counts when the
    // folder is shown again after the paste.
    ASSERT_EQ(host.List()->GetCount(), 5);

    // Cut marks the list; the rows stay until the paste, which moves them and empties the clipboard.
    into(L"src");
    host.panel->OnCtrlKey('A');
    host.panel->OnCtrlKey('X');
    std::vector<std::wstring> files;
    bool cut = false;
    // The second argument reports whether the list was cut or copied. A paste has nothing else to
    // tell a move from a copy.
    ASSERT_TRUE(DuiGetClipboardFiles(files, &cut));
    EXPECT_TRUE(cut);
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::wstring>{DuiFromUtf8((personal / "src" / "a.txt").string()),
                                                DuiFromUtf8((personal / "src" / "c.doc").string())}));
    EXPECT_EQ(host.List()->GetCount(), 2);
    open(shown, personal);
    into(L"deep");
    host.panel->OnCtrlKey('V');
    ASSERT_TRUE(toolkit_test::PumpUntilTrue(
        [&] { return fs::exists(personal / "deep" / "a.txt") && fs::exists(personal / "deep" / "c.doc"); }, 20));
    EXPECT_TRUE(fs::is_empty(personal / "src"));
    // The clipboard is emptied after the move, since the paths on it no longer exist. The three
    // rows below are inner, a.txt and c.doc.
    EXPECT_FALSE(DuiGetClipboardFiles(files)) << "a cut is pasted once";
    ASSERT_TRUE(toolkit_test::PumpUntilTrue([&] { return host.List()->GetCount() == 3; }, 20));

    // Back where they came from: the remaining rows are dragged about.
    open(shown, personal);
    ASSERT_EQ(host.List()->GetCount(), 5);
    // A file onto a folder row holding its name: moved in as name(1), its row gone.
    DragRow(host, RowOf(host, L"f.txt"), RowPoint(host, RowOf(host, L"box")));
    EXPECT_TRUE(fs::exists(personal / "box" / "f(1).txt"));
    // The file that was there first keeps its content, and the one moved in takes the number. The
    // dragged row has left the list without a new listing being waited for.
    EXPECT_EQ(ReadFile(personal / "box" / "f.txt"), "box/f.txt");
    EXPECT_EQ(RowOf(host, L"f.txt"), -1);

    // Refused drops: nothing moves, one prompt each.
    std::ofstream(personal / "h.txt") << "h";
    size_t before = host.listed.size();
    host.panel->RefreshCurrent();
    ASSERT_TRUE(host.WaitListed(DuiFromUtf8(personal.string()), before));
    // The nodes are opened before the drops, because a closed branch gives its sub-folders no
    // place on the screen to drop on.
    ExpandTreeRow(host, shown);
    ExpandTreeRow(host, shown + L"/deep");
    // The targets are functions because the points depend on the layout at the moment of the drag,
    // which scrolling to another row can change. The numbers are the texts expected: 3338 where
    // nothing can be dropped, 3340 for a folder going into itself, its parent or its own
    // sub-folder.
    const std::tuple<const wchar_t*, std::function<POINT()>, int> refused[] = {
        {L"g.txt", [&] { return RowPoint(host, RowOf(host, L"h.txt")); }, 3338},   // a file row
        {L"deep", [&] { return TreePoint(host, shown); }, 3340},                   // the folder shown
        {L"deep", [&] { return TreePoint(host, shown + L"/deep"); }, 3340},        // itself
        {L"deep", [&] { return TreePoint(host, shown + L"/deep/inner"); }, 3340},  // its own sub-folder
        {L"g.txt", [&] { return TreePoint(host, L"Duva ziz\\Safe recycling"); }, 3338},
    };
    for (const auto& [row, target, text] : refused) {
        SCOPED_TRACE(DuiToUtf8(row));
        const POINT to = target();
        // A negative x means that the target was not found on the screen. Without this stop the
        // drag would end somewhere else and might be refused for another reason.
        ASSERT_GE(to.x, 0);
        BoxAnswerer box(L"Prompt");
        DragRow(host, RowOf(host, row), to);
        ASSERT_TRUE(toolkit_test::PumpUntilTrue([&] { return box.answered == 1; }, 10));
        EXPECT_EQ(box.texts, std::vector<std::wstring>{EnglishText(text)});
        EXPECT_TRUE(fs::exists(personal / row));
        EXPECT_NE(RowOf(host, row), -1);
    }

    // A folder onto another folder's tree node on the same file system: moved with its tree node.
    DragRow(host, RowOf(host, L"box"), TreePoint(host, shown + L"/deep"));
    // The numbered file from the first drag has come along, which shows that the folder moved with
    // its content. The node under the shown folder has gone, and one under deep has taken its
    // place.
    EXPECT_TRUE(fs::exists(personal / "deep" / "box" / "f(1).txt"));
    EXPECT_FALSE(fs::exists(personal / "box"));
    EXPECT_EQ(RowOf(host, L"box"), -1);
    EXPECT_EQ(host.TreeRow(shown + L"/box"), nullptr);
    EXPECT_NE(host.TreeRow(shown + L"/deep/box"), nullptr);
}

// A listing that arrives while a row is dragged takes the dragged row with
// it: letting go onto a folder row, and a frame let go on a folder's tree
// node afterwards, move nothing.
TEST_F(FileBoxPanel, AListingDuringADragMovesNothing)
{
    const fs::path personal = fs::path(s_drive) / "u14" / "PersonalFolder";
    fs::create_directories(personal / "box");
    WriteFile(personal / "f.txt", "f");
    WriteFile(personal / "g.txt", "g");
    host.panel->SetAccountName(L"u14", Drive().c_str());
    const std::wstring key = DuiFromUtf8(personal.string());
    size_t before = host.listed.size();
    host.ClickTreeRow(L"Duva ziz\\Security folder");
    ASSERT_TRUE(host.WaitListed(key, before));
    DuiPumpPending();
    // The drag is made from single mouse events instead of the helper used elsewhere, because the
    // new listing has to arrive between the press and the release.
    const int row = RowOf(host, L"f.txt");
    ASSERT_GE(row, 0);
    const HWND h = host.GetHWND();
    host.List()->EnsureVisible(row);
    DuiPumpPending();
    UpdateWindow(h);
    const RECT r = host.List()->BringRowIntoView(row)->GetPos();
    const int x = r.left + 40, y = (r.top + r.bottom) / 2;
    Offscreen::MouseDown(h, x, y);
    // Twelve pixels in both directions are enough to turn the press into a drag. The button stays
    // down while the folder is listed again.
    Offscreen::MouseMove(h, x + 12, y + 12);
    before = host.listed.size();
    host.panel->RefreshCurrent();
    ASSERT_TRUE(host.WaitListed(key, before));
    // The rows were made anew, so the target row is waited for and its point taken afterwards. The
    // one dragged at the start no longer exists.
    ASSERT_TRUE(toolkit_test::PumpUntilTrue([&] { return RowOf(host, L"box") >= 0; }));
    const POINT to = RowPoint(host, RowOf(host, L"box"));
    Offscreen::MouseMove(h, to.x, to.y);
    Offscreen::MouseUp(h, to.x, to.y);
    DuiPumpPending();
    // The release went with the row. A frame begun below the rows and let
    // go on the folder's tree node is no drop of the row dragged before.
    ExpandTreeRow(host, L"Duva ziz\\Security folder");
    const POINT node = TreePoint(host, L"Duva ziz\\Security folder/box");
    ASSERT_GE(node.x, 0);
    const RECT list = host.List()->GetPos();
    BoxAnswerer box(L"Prompt");
    // This press starts 20 pixels above the list's bottom, below the three rows, so it draws a
    // selection frame. A drag remembered from before would make the release on the node count as a
    // drop.
    Offscreen::MouseDown(h, to.x, list.bottom - 20);
    Offscreen::MouseMove(h, node.x, node.y);
    Offscreen::MouseUp(h, node.x, node.y);
    DuiPumpPending();
    // Neither a move nor a question may come of it: a refused drop would have shown a box, and an
    // accepted one would have put a file into the folder.
    EXPECT_EQ(box.answered, 0);
    EXPECT_TRUE(fs::exists(personal / "f.txt"));
    EXPECT_TRUE(fs::exists(personal / "g.txt"));
    EXPECT_TRUE(fs::is_empty(personal / "box"));
    EXPECT_NE(RowOf(host, L"f.txt"), -1);
    EXPECT_NE(RowOf(host, L"g.txt"), -1);
}

// The first part searches the personal folder on the disk, with its sub-folders; the second
// filters the rows the recycle bin already shows. Both start and end with the same button, and
// searchIdle tells whether a search is in force.
TEST_F(FileBoxPanel, ASearchFindsEveryLetterCaseBelowTheFolderAndFiltersCountTheRowsTheyKeep)
{
    const fs::path account = fs::path(s_drive) / "u8";
    const fs::path personal = account / "PersonalFolder";
    fs::create_directories(personal / "x" / "DOC");
    fs::create_directories(personal / "x" / "y" / "z");
    for (const char* f : {"Doc.txt", "x/y/z/mydoc.pdf", "x/y/other.txt", ".hidden.doc"})
        std::ofstream(personal / f) << f;
    // The link points back to the folder the search starts from, so following it would find the
    // same files over and over below x/loop.
    fs::create_directory_symlink(personal, personal / "x" / "loop");
    host.panel->SetAccountName(L"u8", Drive().c_str());
    const std::wstring shown = L"Duva ziz\\Security folder";
    auto open = [&](const std::wstring& node, const std::wstring& key) {
        const size_t before = host.listed.size();
        host.ClickTreeRow(node);
        ASSERT_TRUE(host.WaitListed(key, before));
        DuiPumpPending();
    };
    auto search = [&](const wchar_t* text) {
        host.Part(L"search")->SetText(text);
        // The button has two meanings: it starts a search when none is shown and ends the one that
        // is. Calls of this helper are therefore made with no search in force.
        host.ClickPart(L"btnsearch");
    };
    open(shown, DuiFromUtf8(personal.string()));

    size_t before = host.listed.size();
    search(L"doc");
    ASSERT_TRUE(host.WaitListed(DuiFromUtf8(personal.string()), before));
    EXPECT_EQ(host.panel->ViewKind(), kSearchResults);
    // The names are mapped to the folder shown for each hit, which makes the comparison
    // independent of the order in which the search finds them.
    std::map<std::wstring, std::wstring> found;
    for (int i = 0; i < host.List()->GetCount(); ++i)
        found[host.List()->RowUserData(i)] = host.Cell(i, L"LocalPath");
    // The text "doc" matches a file, a folder and a file three levels down, whatever the case of
    // their letters. other.txt does not contain it, and .hidden.doc does but is hidden.
    const std::map<std::wstring, std::wstring> expected = {
        {L"Doc.txt", shown}, {L"DOC", shown + L"/x"}, {L"mydoc.pdf", shown + L"/x/y/z"}};
    EXPECT_EQ(found, expected) << "hidden entries left out, the link not walked";
    EXPECT_EQ(host.Text(L"FileInfo_1"), L"3 Object");
    // Enter in the search edit while the results show does nothing for the same
    // text (the button cancels); a new text searches the folder again.
    host.Part(L"search")->SetFocus();
    // Results are listed under the key of the folder searched, so the number of listings shows
    // whether Enter started another search.
    before = host.listed.size();
    Offscreen::Key(host.GetHWND(), VK_RETURN);
    DuiPumpPending();
    EXPECT_EQ(host.panel->ViewKind(), kSearchResults);
    EXPECT_FALSE(host.panel->searchIdle);
    EXPECT_EQ(host.listed.size(), before);
    EXPECT_EQ(host.List()->GetCount(), 3);
    const struct
    {
        const wchar_t* text;
        std::set<std::wstring> names;
    } again[] = {{L"other", {L"other.txt"}}, {L"doc", {L"Doc.txt", L"DOC", L"mydoc.pdf"}}};
    // Enter with a new text replaces the results without ending the search first. The second round
    // goes back to the first text, which is new again after "other".
    for (const auto& a : again) {
        host.Part(L"search")->SetText(a.text);
        before = host.listed.size();
        Offscreen::Key(host.GetHWND(), VK_RETURN);
        ASSERT_TRUE(host.WaitListed(DuiFromUtf8(personal.string()), before)) << DuiToUtf8(a.text);
        std::set<std::wstring> names;
        for (int i = 0; i < host.List()->GetCount(); ++i)
            names.insert(host.List()->RowUserData(i));
        EXPECT_EQ(names, a.names) << DuiToUtf8(a.text);
        EXPECT_EQ(host.panel->ViewKind(), kSearchResults);
    }

    // A hit opens at its real path below the personal folder.
    {
        const RecordingReader reader;
        // The double click works on a hit whose file lies three levels below the folder in view,
        // so the path handed to the reader has to come from the hit and not from the folder shown.
        for (int i = 0; i < host.List()->GetCount(); ++i)
            if (host.List()->RowUserData(i) == L"mydoc.pdf")
                host.DoubleClickListRow(i);
        EXPECT_EQ(reader.Lines(1),
                  std::vector<std::string>{reader.Line(personal / "x" / "y" / "z" / "mydoc.pdf")});
    }

    // "Open file location" goes to a result's folder, which ends the search.
    for (int i = 0; i < host.List()->GetCount(); ++i)
        if (host.List()->RowUserData(i) == L"mydoc.pdf")
            host.List()->BringRowIntoView(i)->Select(true);
    before = host.listed.size();
    host.panel->RunMenuCommand(L"MenuSearchFileParent");
    ASSERT_TRUE(host.WaitListed(DuiFromUtf8((personal / "x" / "y" / "z").string()), before));
    // Going to another folder ends the search: the idle mark is set, the text is cleared and the
    // view is an ordinary folder again. The folder z holds the one file mydoc.pdf.
    EXPECT_TRUE(host.panel->searchIdle);
    EXPECT_EQ(host.panel->ViewKind(), kPersonalFolder);
    EXPECT_EQ(host.Text(L"search"), L"");
    EXPECT_EQ(host.List()->GetCount(), 1);
    open(shown, DuiFromUtf8(personal.string()));

    // The recycle bin's filter hides the other rows and counts the kept ones; cancel brings all back.
    host.panel->OnCtrlKey('A');
    {
        BoxAnswerer box(L"Prompt", VK_RETURN);
        host.panel->OnKeyDown(VK_DELETE);
        // The personal folder shows two rows, Doc.txt and x, so the bin gets two. Waiting for x to
        // go covers the larger of them, a whole folder.
        ASSERT_TRUE(toolkit_test::PumpUntilTrue([&] { return !fs::exists(personal / "x"); }, 20));
    }
    open(L"Duva ziz\\Safe recycling", L"RecycleBin");
    ASSERT_EQ(host.List()->GetCount(), 2);
    search(L"DOC");
    // The filter does not remove rows, it hides them, so the list's count stays as it was. The
    // rows shown have to be asked for one by one.
    auto visible = [&] {
        std::vector<std::wstring> names;
        for (int i = 0; i < host.List()->GetCount(); ++i)
            if (host.List()->IsRowShown(i))
                names.push_back(host.List()->RowUserData(i));
        return names;
    };
    // "DOC" in capitals keeps Doc.txt. The other row is the folder x, whose own name does not
    // match, although files inside it would.
    EXPECT_EQ(visible().size(), 1u);
    EXPECT_EQ(host.Text(L"FileInfo_1"), L"1 Object");
    before = host.listed.size();
    host.ClickPart(L"btnsearch");
    ASSERT_TRUE(host.WaitListed(L"RecycleBin", before));
    // Ending the filter lists the bin again, so both rows are visible and the search counts as
    // idle.
    EXPECT_EQ(visible().size(), 2u);
    EXPECT_TRUE(host.panel->searchIdle);
}
