// Cut or copied cloud nodes pasted in the panel, against the cloud peer:
// their local copies in the local-copy folder, and the cache offline.
#include "CloudPanelHost.h"

#include "cloud/service/UlverinFileOps.h"
#include "cloud/service/UlverinOfflineReplay.h"
#include "cloud/view/controls/CloudMessageBox.h"

#include <sys/stat.h>

#include <fstream>
#include <iterator>

using namespace cloudpanel_test;

namespace {

int64_t WriteTime(const fs::path& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_mtime) : 0;
}

} // namespace

class PasteTest : public PanelTest
{
protected:
    // My cloud disk of ann holding the folder Sub and the files named, with
    // Sub holding those named in sub as well.
    void OpenMyBox(const std::vector<std::string>& files, const std::vector<std::string>& inSub = {})
    {
        sub = peer->AddFolder("f-mybox", "Sub");
        for (const std::string& name : files)
            ids[name] = peer->AddFile("f-mybox", name, 100, 1);
        for (const std::string& name : inSub)
            subIds[name] = peer->AddFile(sub, name, 100, 1);
        Open();
        ASSERT_TRUE(Pump([&] { return LoginsDone(); }));
        RecordBoxes();
        GoTo(SubDisplay(), SubAccess());
        GoTo(MyBox(kAnn), mybox);
    }
    // Runs step and waits for the listing it starts; offline the cached
    // rows are all the list shows.
    void ThenListed(const std::function<void()>& step)
    {
        const int listed = host->listings;
        step();
        ASSERT_TRUE(Pump([&] { return (!online || host->listings > listed) && Panel().ListUpdateIdle(); }));
    }
    void GoTo(const std::wstring& display, const std::wstring& access)
    {
        ThenListed([&] { Panel().Navigate(16, display, access); });
    }
    // How often each name shows in the list and in the cache of the folder.
    std::map<std::wstring, int> Shown()
    {
        std::map<std::wstring, int> shown;
        for (const std::wstring& name : RowNames())
            ++shown[name];
        return shown;
    }
    std::map<std::wstring, int> CachedNames(const std::wstring& access)
    {
        std::vector<CloudFileCache> rows;
        CSqliteCloudStorage::SelectChildren(DuiToUtf8(access), rows);
        std::map<std::wstring, int> names;
        for (const CloudFileCache& row : rows)
            ++names[DuiFromUtf8(row.m_info.name)];
        return names;
    }
    std::wstring SubAccess() const { return mybox + L"|" + DuiFromUtf8(sub); }
    static std::wstring SubDisplay() { return MyBox(kAnn) + L"\\Sub"; }
    fs::path LocalCopy(const std::wstring& display) { return fs::path(DuiToUtf8(ToTempDirPath(display))); }
    // A local copy of the row as an open records it; written seconds ago
    // when the user has edited it since.
    void RecordCopy(const std::wstring& access, const std::string& text, bool edited = false)
    {
        CloudFileCache row = Cached(access);
        ASSERT_FALSE(row.m_strAccessPath.empty()) << DuiToUtf8(access);
        const fs::path local = LocalCopy(DuiFromUtf8(row.m_strDisplayPath));
        fs::create_directories(local.parent_path());
        std::ofstream(local) << text;
        row.m_nLocalCopy = 1;
        row.m_strLocalPath = local.string();
        row.m_nCopyWriteTime = WriteTime(local) - (edited ? 60 : 0);
        CSqliteCloudStorage::InsertRow(row);
    }
    // Answers the name question with a choice of its three buttons.
    void AnswerClash(int choice)
    {
        SetUlverinMessageBox(
            [this, choice](const std::wstring& caption, HWND, const std::wstring& text, int) {
                boxes.push_back(caption + L"|" + text);
                g_nMessageBoxChoice = choice;
                return choice == 1 ? 2 : 1;
            });
    }
    void PasteInto(const std::wstring& display, const std::wstring& access)
    {
        GoTo(display, access);
        ThenListed([&] { Panel().ResponseCombinationKeyEvent('V'); });
    }
    // The network as the panel's watcher tells it; back online, the
    // accounts sign in again before anything is listed.
    void SetOnline(bool on)
    {
        SetConnectedStateForTesting(on ? 1 : 0);
        online = on;
        ASSERT_TRUE(
            Pump([&] { return on ? g_nLoginStartCount > 0 && LoginsDone() : g_nLoginStartCount == 0; }));
    }
    bool online = true;
    std::string sub;
    std::map<std::string, std::string> ids, subIds;
    std::wstring mybox = std::wstring(kAnn) + L"|p|f-mybox";
};

// The local-copy folder is the user's: an entry at the pasted node's name
// there may hold edits or a document made there, and is never replaced nor
// filled. Only the overwritten node's own copy, unchanged since its fetch,
// gives way. A copy that cannot follow stays, no longer the node's.
TEST_F(PasteTest, ALocalCopyFollowsItsNodeOnlyOntoAFreePlaceOrTheOverwrittenNodesUnchangedCopy)
{
    enum Before
    {
        kFree,
        kUserFile,
        kFolder,
        kOwnCopy,
        kEditedCopy
    };
    struct Case
    {
        const char* name; // in My cloud disk, with a local copy
        bool cut;
        int choice; // to the name question: -1 not asked, 0 overwrite, 2 keep both
        const char* target;
        Before before; // at the target's local place
        bool follows;
    };
    const Case cases[] = {
        // First: Sub has no local folder yet.
        {"free.docx", true, -1, "free.docx", kFree, true},
        {"cut-stale.docx", true, -1, "cut-stale.docx", kUserFile, false},
        {"copy-stale.docx", false, -1, "copy-stale.docx", kUserFile, false},
        {"cut-folder.docx", true, -1, "cut-folder.docx", kFolder, false},
        {"numbered.docx", false, 2, "numbered(1).docx", kUserFile, false},
        {"over-own.docx", true, 0, "over-own.docx", kOwnCopy, true},
        {"over-edited.docx", false, 0, "over-edited.docx", kEditedCopy, false},
        {"over-stranger.docx", true, 0, "over-stranger.docx", kUserFile, false},
    };
    std::vector<std::string> files, inSub;
    for (const Case& c : cases) {
        files.push_back(c.name);
        if (c.choice >= 0)
            inSub.push_back(c.name);
    }
    OpenMyBox(files, inSub);
    ASSERT_FALSE(fs::exists(LocalCopy(SubDisplay())));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::wstring name = DuiFromUtf8(c.name), target = DuiFromUtf8(c.target);
        const fs::path source = LocalCopy(MyBox(kAnn) + L"\\" + name);
        const fs::path place = LocalCopy(SubDisplay() + L"\\" + target);
        RecordCopy(mybox + L"|" + DuiFromUtf8(ids[c.name]), "pasted");
        if (c.before != kFree)
            fs::create_directories(place.parent_path());
        if (c.before == kUserFile)
            std::ofstream(place) << "the user's own";
        else if (c.before == kFolder)
            fs::create_directories(place / "kept");
        else if (c.before != kFree)
            RecordCopy(SubAccess() + L"|" + DuiFromUtf8(subIds[c.name]), "the overwritten one's",
                       c.before == kEditedCopy);

        ClickRow(name);
        Panel().ResponseCombinationKeyEvent(c.cut ? 'X' : 'C');
        boxes.clear();
        AnswerClash(c.choice);
        PasteInto(SubDisplay(), SubAccess());
        EXPECT_EQ(boxes.size(), c.choice < 0 ? 0u : 1u);

        // The listing after the paste has put the node in its placeholder's place.
        const std::string node = peer->FindNode(sub, c.target);
        ASSERT_NE(node, "");
        EXPECT_TRUE(Cached(SubAccess() + L"|d" + target).m_strAccessPath.empty());
        const CloudFileCache pasted = Cached(SubAccess() + L"|" + DuiFromUtf8(node));
        ASSERT_FALSE(pasted.m_strAccessPath.empty());
        EXPECT_EQ(pasted.m_nLocalCopy, c.follows ? 1 : 0);
        EXPECT_EQ(pasted.m_strLocalPath, c.follows ? place.string() : "");
        EXPECT_EQ(fs::exists(source), !(c.cut && c.follows));
        if (fs::exists(source))
            EXPECT_EQ(Text(source), "pasted");
        switch (c.before) {
        case kFolder:
            EXPECT_EQ(std::distance(fs::directory_iterator(place), fs::directory_iterator()), 1);
            EXPECT_TRUE(fs::is_directory(place / "kept"));
            break;
        case kUserFile:
            EXPECT_EQ(Text(place), "the user's own");
            break;
        case kEditedCopy:
            EXPECT_EQ(Text(place), "the overwritten one's");
            break;
        default:
            EXPECT_EQ(Text(place), "pasted");
        }
        GoTo(MyBox(kAnn), mybox);
    }
}

// Offline a pasted node shows as a row of its own until the service lists
// it: the listed node takes the row's place (and its local copy), and an
// overwritten node's row goes at once.
TEST_F(PasteTest, AnOfflinePasteShowsEachNodeOnceBeforeAndAfterItsReplay)
{
    struct Case
    {
        const char* name;
        bool cut;
        bool overwrites; // a node of the name is in Sub
    };
    const Case cases[] = {
        {"copied.docx", false, false},
        {"cut.docx", true, false},
        {"copied-over.docx", false, true},
        {"cut-over.docx", true, true},
    };
    std::vector<std::string> files, inSub;
    for (const Case& c : cases) {
        files.push_back(c.name);
        if (c.overwrites)
            inSub.push_back(c.name);
    }
    OpenMyBox(files, inSub);
    Panel().StartOfflineReplay();
    CThreadOfflineOperate* replay = Panel().OfflineReplay();
    ASSERT_TRUE(Pump([&] { return replay->PassCount() == 1 && !replay->IsBusy(); }));
    for (const Case& c : cases)
        RecordCopy(mybox + L"|" + DuiFromUtf8(ids[c.name]), c.name);
    fs::create_directories(LocalCopy(SubDisplay()));
    SetOnline(false);
    GoTo(MyBox(kAnn), mybox);

    auto once = [&](const char* when) {
        SCOPED_TRACE(when);
        auto shown = Shown(), cached = CachedNames(SubAccess());
        for (const Case& c : cases) {
            EXPECT_EQ(shown[DuiFromUtf8(c.name)], 1) << c.name;
            EXPECT_EQ(cached[DuiFromUtf8(c.name)], 1) << c.name;
        }
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClickRow(DuiFromUtf8(c.name));
        Panel().ResponseCombinationKeyEvent(c.cut ? 'X' : 'C');
        AnswerClash(0);
        PasteInto(SubDisplay(), SubAccess());
        // Pasting again asks again, and the answer "overwrite" keeps one row.
        if (!c.cut)
            PasteInto(SubDisplay(), SubAccess());
        GoTo(MyBox(kAnn), mybox);
    }
    GoTo(SubDisplay(), SubAccess());
    once("offline");

    const unsigned passes = replay->PassCount();
    SetOnline(true);
    Panel().StartOfflineReplay();
    ASSERT_TRUE(Pump([&] { return replay->PassCount() > passes && !replay->IsBusy(); }));
    GoTo(MyBox(kAnn), mybox);
    GoTo(SubDisplay(), SubAccess());
    for (const Case& c : cases)
        EXPECT_NE(peer->FindNode(sub, c.name), "") << c.name;
    once("listed");
    // The listed node of a cut file is linked to the copy that followed it.
    const CloudFileCache cut = Cached(SubAccess() + L"|" + DuiFromUtf8(ids["cut.docx"]));
    EXPECT_EQ(cut.m_nLocalCopy, 1);
    EXPECT_EQ(cut.m_strLocalPath, LocalCopy(SubDisplay() + L"\\cut.docx").string());

    SetOnline(false);
    GoTo(MyBox(kAnn), mybox);
    GoTo(SubDisplay(), SubAccess());
    once("offline again");
}

// Nodes cut from a folder are pasted there to no effect, and a folder is
// never pasted into itself or a folder inside it: nothing is sent, and the
// rows and local copies stay as they were.
TEST_F(PasteTest, APasteWhereTheNodesAreAlreadyOrIntoAFolderItselfChangesNothing)
{
    OpenMyBox({"report.docx"}, {"inside.docx"});
    const std::string inner = peer->AddFolder(sub, "Inner");
    const std::wstring innerAccess = SubAccess() + L"|" + DuiFromUtf8(inner);
    GoTo(SubDisplay(), SubAccess());
    GoTo(MyBox(kAnn), mybox);
    const std::wstring reportAccess = mybox + L"|" + DuiFromUtf8(ids["report.docx"]);
    const std::wstring insideAccess = SubAccess() + L"|" + DuiFromUtf8(subIds["inside.docx"]);
    RecordCopy(reportAccess, "edited report", true);
    RecordCopy(insideAccess, "edited inside", true);
    const std::wstring refused = L"Prompt|" + UlverinText(365);
    struct Case
    {
        const char* what;
        const wchar_t* row; // in My cloud disk
        bool cut;
        std::wstring display, access; // pasted into
        std::vector<std::wstring> boxes;
    };
    const Case cases[] = {
        {"cut into its own folder", L"report.docx", true, MyBox(kAnn), mybox, {}},
        {"cut into itself", L"Sub", true, SubDisplay(), SubAccess(), {refused}},
        {"copied into a folder inside", L"Sub", false, SubDisplay() + L"\\Inner", innerAccess, {refused}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GoTo(MyBox(kAnn), mybox);
        ClickRow(c.row);
        Panel().ResponseCombinationKeyEvent(c.cut ? 'X' : 'C');
        boxes.clear();
        peer->ClearLog();
        PasteInto(c.display, c.access);
        EXPECT_EQ(boxes, c.boxes);
        for (const char* route : {"/cnode/moveCNode", "/cnode/copyCNode", "/cnode/moveCNodeOverWrite",
                                  "/cnode/copyCNodeOverWrite"})
            EXPECT_TRUE(peer->Requests(route).empty()) << route;
        EXPECT_EQ(peer->NodeParent(sub), "f-mybox");
        EXPECT_EQ(peer->NodeParent(ids["report.docx"]), "f-mybox");
        for (const auto& [access, text] :
             {std::pair{reportAccess, "edited report"}, {insideAccess, "edited inside"}}) {
            const CloudFileCache row = Cached(access);
            EXPECT_EQ(row.m_nLocalCopy, 1) << DuiToUtf8(access);
            EXPECT_EQ(Text(row.m_strLocalPath), text);
        }
        EXPECT_FALSE(Cached(innerAccess).m_strAccessPath.empty());
        auto names = CachedNames(c.access);
        EXPECT_EQ(names[L"report.docx"], c.access == mybox ? 1 : 0);
        EXPECT_EQ(names[L"report(1).docx"], 0);
        EXPECT_EQ(names[L"Sub"], c.access == mybox ? 1 : 0);
    }
}

// The clipboard's nodes are one account's: a folder of another account is
// no place for them, even one whose path names that account.
TEST_F(PasteTest, NodesCutInOneAccountAreNotPastedIntoAnotherAccountsFolder)
{
    const std::string named = peer->AddFolder("f-mybox", DuiToUtf8(kBob));
    OpenMyBox({"report.docx"});
    const std::wstring bobBox = std::wstring(kBob) + L"|p|f-mybox";
    GoTo(MyBox(kBob), bobBox);
    const std::wstring report = bobBox + L"|" + DuiFromUtf8(ids["report.docx"]);
    RecordCopy(report, "bob's edits", true);
    ClickRow(L"report.docx");
    Panel().ResponseCombinationKeyEvent('X');
    ASSERT_EQ(TheCloudClipboard().account, kBob);

    const std::wstring folder = mybox + L"|" + DuiFromUtf8(named);
    GoTo(MyBox(kAnn), mybox);
    ASSERT_TRUE(CanUploadInto(folder));
    boxes.clear();
    peer->ClearLog();
    PasteInto(MyBox(kAnn) + L"\\" + kBob, folder);
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(peer->Requests("/cnode/moveCNode").empty());
    EXPECT_EQ(peer->NodeParent(ids["report.docx"]), "f-mybox");
    EXPECT_TRUE(CachedNames(folder).empty());
    const CloudFileCache row = Cached(report);
    EXPECT_EQ(row.m_nLocalCopy, 1);
    EXPECT_EQ(Text(row.m_strLocalPath), "bob's edits");
}

// The service refuses a move or a copy (or does not answer): the user is
// told, and the nodes, their rows and their local copies stay where they
// were.
TEST_F(PasteTest, APasteTheServiceRefusesLeavesTheNodesAndTheirCopiesWhereTheyWere)
{
    struct Case
    {
        const char* name;
        bool cut;
        const char* route;
        int status;
    };
    const Case cases[] = {
        {"moved.docx", true, "/cnode/moveCNode", 200},
        {"copied.docx", false, "/cnode/copyCNode", 200},
        {"unanswered.docx", true, "/cnode/moveCNode", CloudPeer::kNoAnswer},
    };
    std::vector<std::string> files;
    for (const Case& c : cases)
        files.push_back(c.name);
    OpenMyBox(files);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::wstring access = mybox + L"|" + DuiFromUtf8(ids[c.name]);
        RecordCopy(access, "edited", true);
        const fs::path copy = LocalCopy(MyBox(kAnn) + L"\\" + DuiFromUtf8(c.name));
        GoTo(MyBox(kAnn), mybox);
        ClickRow(DuiFromUtf8(c.name));
        Panel().ResponseCombinationKeyEvent(c.cut ? 'X' : 'C');
        peer->Script(c.route, c.status, R"({"status":"0","message":"refused"})");
        boxes.clear();
        PasteInto(SubDisplay(), SubAccess());
        EXPECT_EQ(boxes, std::vector<std::wstring>{L"Prompt|" + UlverinText(331)});
        EXPECT_EQ(peer->Requests(c.route).size(), 1u);
        EXPECT_EQ(peer->NodeParent(ids[c.name]), "f-mybox");
        EXPECT_TRUE(CachedNames(SubAccess()).empty());
        const CloudFileCache row = Cached(access);
        EXPECT_EQ(row.m_nLocalCopy, 1);
        EXPECT_EQ(row.m_strLocalPath, copy.string());
        EXPECT_EQ(Text(copy), "edited");
        EXPECT_FALSE(fs::exists(LocalCopy(SubDisplay() + L"\\" + DuiFromUtf8(c.name))));
        peer->ClearLog();
    }
}

// A folder cut into another takes its local folder along, and the files in
// it stay linked to their local copies, edits and all.
TEST_F(PasteTest, ACutFolderTakesItsLocalFolderAndItsFilesCopiesAlong)
{
    const std::string dest = peer->AddFolder("f-mybox", "Dest");
    OpenMyBox({}, {"inside.docx"});
    const std::wstring destDisplay = MyBox(kAnn) + L"\\Dest";
    const std::wstring destAccess = mybox + L"|" + DuiFromUtf8(dest);
    GoTo(destDisplay, destAccess);
    GoTo(MyBox(kAnn), mybox);
    const std::string inside = subIds["inside.docx"];
    RecordCopy(SubAccess() + L"|" + DuiFromUtf8(inside), "edited inside", true);
    const fs::path oldFolder = LocalCopy(SubDisplay());

    ClickRow(L"Sub");
    Panel().ResponseCombinationKeyEvent('X');
    PasteInto(destDisplay, destAccess);
    ASSERT_EQ(peer->NodeParent(sub), dest);
    EXPECT_FALSE(fs::exists(oldFolder));
    const std::wstring movedDisplay = destDisplay + L"\\Sub";
    const std::wstring movedAccess = destAccess + L"|" + DuiFromUtf8(sub);
    GoTo(movedDisplay, movedAccess);
    EXPECT_EQ(RowNames(), std::vector<std::wstring>{L"inside.docx"});
    const CloudFileCache row = Cached(movedAccess + L"|" + DuiFromUtf8(inside));
    const fs::path copy = LocalCopy(movedDisplay + L"\\inside.docx");
    EXPECT_EQ(row.m_strDisplayPath, DuiToUtf8(movedDisplay) + "\\inside.docx");
    EXPECT_EQ(row.m_nLocalCopy, 1);
    EXPECT_EQ(row.m_strLocalPath, copy.string());
    EXPECT_EQ(Text(copy), "edited inside");
    EXPECT_TRUE(Cached(SubAccess() + L"|" + DuiFromUtf8(inside)).m_strAccessPath.empty());
}
