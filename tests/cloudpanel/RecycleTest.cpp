// Deleting, restoring, deleting for good and unsharing cloud nodes from the
// panel against the cloud peer, online and queued offline; and the local
// recycle bin of the personal folder on real files and its SQLite database.
#include "CloudPanelHost.h"
#include "HookState.h"

#include "cloud/service/RecycleBinDb.h"
#include "cloud/service/UlverinFileOps.h"

#include <sys/stat.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <set>

using namespace cloudpanel_test;

namespace {

// Holds the first listing of one view kind after its first line, on the
// list worker, until released.
class LineHold
{
public:
    explicit LineHold(int kind)
    {
        Hook::Change([&](Shared& s) { s = {kind, false, false}; });
        CThreadListUpdate::SetLineHookForTesting(&OnLine);
    }
    ~LineHold()
    {
        Release();
        CThreadListUpdate::SetLineHookForTesting(nullptr);
    }
    bool Held()
    {
        return Hook::Read([](const Shared& s) { return s.held; });
    }
    void Release()
    {
        Hook::Change([](Shared& s) { s.released = true; });
    }

private:
    struct Shared
    {
        int kind = -1;
        bool held = false;
        bool released = true;
    };
    using Hook = HookState<Shared>;
    static void OnLine(int kind)
    {
        std::unique_lock<std::mutex> lock(Hook::Mutex());
        if (kind != Hook::Get().kind || Hook::Get().held)
            return;
        Hook::Get().held = true;
        Hook::Changed().wait(lock, [] { return Hook::Get().released; });
    }
};

std::string Slurp(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace

class RecycleTest : public PanelTest
{
protected:
    void Select(const std::vector<std::wstring>& names)
    {
        List().ClearSelection();
        const auto all = RowNames();
        for (const std::wstring& n : names) {
            const auto it = std::find(all.begin(), all.end(), n);
            ASSERT_NE(it, all.end()) << DuiToUtf8(n);
            List().AddSelectedIndex(static_cast<int>(it - all.begin()));
        }
    }
    std::wstring Access(const std::string& folder, const std::string& id)
    {
        return std::wstring(kAnn) + L"|p|" + DuiFromUtf8(folder) + L"|" + DuiFromUtf8(id);
    }
    std::wstring RecycleNode() const
    {
        return UlverinText(101) + L"\\" + kAnn + L"\\" + UlverinText(102) + L"\\" + UlverinText(106);
    }
    std::vector<OfflineOperationRecord> Queued()
    {
        std::vector<OfflineOperationRecord> out;
        CSqliteCloudStorage::SelectOfflineOperations(out);
        return out;
    }
    // Three files in My cloud disk, with a local copy of the first.
    void OpenThreeFiles()
    {
        a = peer->AddFile("f-mybox", "a.txt", 10, 1);
        b = peer->AddFile("f-mybox", "b.txt", 20, 1);
        c = peer->AddFile("f-mybox", "c.txt", 30, 1);
        // Newest first.
        OpenMyBox({L"c.txt", L"b.txt", L"a.txt"});
        copyOfA = fs::path(DuiToUtf8(ToTempDirPath(MyBox(kAnn) + L"\\a.txt")));
        fs::create_directories(copyOfA.parent_path());
        std::ofstream(copyOfA) << "local";
    }
    std::string a, b, c;
    fs::path copyOfA;
};

TEST_F(RecycleTest, DeleteRestoreAndDeleteForGoodSendOneRequestEachAndChangeTheCacheAtOnce)
{
    OpenThreeFiles();
    int listed = host->listings;
    Select({L"a.txt", L"c.txt"});
    Panel().ResponseDefaultKeyEvent(VK_DELETE);
    // The rows and the cache change before the peer answers.
    EXPECT_EQ(RowNames(), (std::vector<std::wstring>{L"b.txt"}));
    EXPECT_TRUE(Cached(Access("f-mybox", a)).m_strAccessPath.empty());
    EXPECT_EQ(Cached(Access("f-recycle", c)).m_info.name, "c.txt");
    EXPECT_FALSE(fs::exists(copyOfA));
    ASSERT_TRUE(Pump([&] { return peer->Requests("/cnode/delCNode").size() == 1; }));
    EXPECT_EQ(peer->Requests("/cnode/delCNode")[0].form.at("param"), c + "," + a);
    EXPECT_EQ(peer->Requests("/cnode/delCNode")[0].form.count("force"), 0u);
    EXPECT_EQ(peer->NodeParent(a), "f-recycle");
    // Each answered request lists the folder again; a listing still on its
    // way when the next step changes the cache would put its rows back.
    ASSERT_TRUE(Pump([&] { return host->listings > listed && Panel().ListUpdateIdle(); }));
    listed = host->listings;

    ClickNode(RecycleNode());
    ASSERT_TRUE(Pump([&] {
        auto names = RowNames();
        return host->listings > listed && Panel().ListUpdateIdle() &&
               std::set<std::wstring>(names.begin(), names.end()) == std::set<std::wstring>{L"a.txt", L"c.txt"};
    }));
    listed = host->listings;
    Select({L"a.txt"});
    Panel().OnFooterCommand(UlverinText(130));
    EXPECT_EQ(RowNames(), (std::vector<std::wstring>{L"c.txt"}));
    ASSERT_TRUE(Pump([&] { return peer->Requests("/cnode/restoreCNode").size() == 1; }));
    EXPECT_EQ(peer->Requests("/cnode/restoreCNode")[0].form.at("param"), a);
    EXPECT_EQ(peer->NodeParent(a), "f-mybox");

    // Shift delete asks first; anything but OK changes nothing.
    ASSERT_TRUE(Pump([&] {
        return host->listings > listed && Panel().ListUpdateIdle() &&
               RowNames() == std::vector<std::wstring>{L"c.txt"};
    }));
    Select({L"c.txt"});
    answer = 2;
    Panel().OnMenuCommand(L"MenuCompleteDelete");
    EXPECT_EQ(RowNames(), (std::vector<std::wstring>{L"c.txt"}));
    answer = 1;
    Panel().OnMenuCommand(L"MenuCompleteDelete");
    EXPECT_EQ(boxes, (std::vector<std::wstring>(2, L"Prompt|" + UlverinText(354))));
    EXPECT_TRUE(RowNames().empty());
    EXPECT_TRUE(Cached(Access("f-recycle", c)).m_strAccessPath.empty());
    ASSERT_TRUE(Pump([&] { return peer->Requests("/cnode/delCNode").size() == 2; }));
    const auto forever = peer->Requests("/cnode/delCNode")[1].form;
    EXPECT_EQ(forever.at("param"), c);
    EXPECT_EQ(forever.at("force"), "true");
    EXPECT_EQ(forever.at("cycle"), "true");
    // Gone from the peer.
    EXPECT_EQ(peer->NodeParent(c), "-");
}

TEST_F(RecycleTest, TwoRequestsInQuickSuccessionBothReachThePeer)
{
    OpenThreeFiles();
    // The first request is held at the peer while the second is handed over.
    peer->Delay("/cnode/delCNode", std::chrono::milliseconds(800));
    Select({L"a.txt"});
    Panel().DeleteSelected();
    ASSERT_TRUE(Pump([&] { return peer->Delayed() == 1; }));
    Select({L"b.txt"});
    Panel().DeleteSelected();
    Select({L"c.txt"});
    Panel().CancelSelectedShares();
    ASSERT_TRUE(Pump([&] {
        return peer->Requests("/cnode/delCNode").size() == 2 && peer->Requests("/cnode/removeShare").size() == 1;
    }));
    EXPECT_EQ(peer->Requests("/cnode/delCNode")[0].form.at("param"), a);
    EXPECT_EQ(peer->Requests("/cnode/delCNode")[1].form.at("param"), b);
    EXPECT_EQ(peer->Requests("/cnode/removeShare")[0].form.at("param"), c);
    EXPECT_EQ(peer->NodeParent(b), "f-recycle");
    // Unsharing changes no cache row.
    EXPECT_EQ(Cached(Access("f-mybox", c)).m_info.name, "c.txt");
}

TEST_F(RecycleTest, OfflineEachNodeIsQueuedWithTheTypeOfItsCommand)
{
    OpenThreeFiles();
    peer->ClearLog();
    SetConnectedStateForTesting(0);
    struct Case
    {
        std::function<void()> run;
        std::vector<std::wstring> rows;
        int type;
    };
    const Case cases[] = {
        {[&] { Panel().DeleteSelected(); }, {L"b.txt", L"a.txt"}, kOfflineDelete},
        {[&] { Panel().CancelSelectedShares(); }, {L"c.txt"}, kOfflineRemoveShare},
    };
    for (const Case& k : cases) {
        const std::vector<std::wstring> before = RowNames();
        std::vector<std::string> ids;
        for (const std::wstring& n : k.rows)
            ids.push_back(peer->FindNode("f-mybox", DuiToUtf8(n)));
        Select(k.rows);
        const size_t queued = Queued().size();
        k.run();
        const auto records = Queued();
        ASSERT_EQ(records.size(), queued + k.rows.size());
        for (size_t i = 0; i < k.rows.size(); ++i) {
            EXPECT_EQ(records[queued + i].m_nType, k.type);
            EXPECT_EQ(records[queued + i].m_strId, ids[i]);
            EXPECT_EQ(records[queued + i].m_strAccount, DuiToUtf8(kAnn));
        }
    }
    EXPECT_TRUE(RowNames().empty());
    EXPECT_FALSE(fs::exists(copyOfA));
    // The recycled rows wait under the recycle bin in the cache.
    EXPECT_EQ(Cached(Access("f-recycle", a)).m_info.name, "a.txt");
    EXPECT_TRUE(peer->Requests("/cnode/delCNode").empty());
    EXPECT_TRUE(peer->Requests("/cnode/removeShare").empty());

    // Restore and delete for good from the recycle bin's cached rows.
    List().ShowCacheRows({Cached(Access("f-recycle", a)), Cached(Access("f-recycle", b))}, 19);
    Panel().m_viewKind = 19;
    Select({L"a.txt"});
    Panel().RestoreSelected();
    Select({L"b.txt"});
    Panel().DeleteSelectedForever();
    const auto records = Queued();
    ASSERT_EQ(records.size(), 5u);
    EXPECT_EQ(records[3].m_nType, kOfflineRestore);
    EXPECT_EQ(records[3].m_strId, a);
    EXPECT_EQ(records[4].m_nType, kOfflineDeleteForever);
    EXPECT_EQ(records[4].m_strId, b);
    EXPECT_EQ(Cached(Access("f-mybox", a)).m_info.name, "a.txt");
    EXPECT_TRUE(Cached(Access("f-recycle", b)).m_strAccessPath.empty());
}

// The personal folder of account "ann" on a drive folder of the test.
class LocalRecycleTest : public RecycleTest
{
protected:
    void SetUp() override
    {
        RecycleTest::SetUp();
        drive = dir / "drive";
        personal = drive / "ann" / "PersonalFolder";
        bin = drive / "ann" / "RecycleBin";
        fs::create_directories(personal / "Plans" / "inner");
        fs::create_directories(bin);
        std::ofstream(personal / "Plans" / "inner" / "deep.txt") << "deep";
        std::ofstream(personal / "note.txt") << "note";
        std::ofstream(personal / "memo.txt") << "memo";
    }
    void TearDown() override
    {
        RecycleTest::TearDown();
        g_strCurrentAccountName.clear();
        g_strDataDriveLetter.clear();
    }
    void OpenPersonal()
    {
        Open();
        ASSERT_TRUE(Pump([&] { return LoginsDone(); }));
        RecordBoxes();
        Panel().SetAccountName(L"ann", (drive.wstring() + L"/"));
        ShowFolder(3, personal);
    }
    void ShowFolder(int kind, const fs::path& folder)
    {
        Panel().Navigate(kind, folder.wstring(), folder.wstring());
        ASSERT_TRUE(Pump([&] { return Panel().CurrentLocation().kind == kind; }));
        // By the names: the list of the place before may hold as many rows.
        ASSERT_TRUE(Pump([&] {
            std::error_code ec;
            std::vector<std::wstring> names;
            for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); ++it)
                names.push_back(it->path().filename().wstring());
            return SameNames(names);
        })) << ListState();
    }
    // What the list shows and where the panel is, for a wait that ends unmet.
    std::string ListState()
    {
        std::string out = "shown:";
        for (const std::wstring& n : RowNames())
            out += " [" + DuiToUtf8(n) + "]";
        const UlverinLocation at = Panel().CurrentLocation();
        out += "; at kind " + std::to_string(at.kind) + " " + DuiToUtf8(at.access);
        out += Panel().ListUpdateIdle() ? "; listing idle" : "; listing busy";
        out += "; logins " + std::to_string(g_nLoginStartCount.load());
        for (const std::wstring& b : boxes)
            out += "; box " + DuiToUtf8(b);
        return out;
    }
    void ShowBin()
    {
        Panel().Navigate(4, bin.wstring(), bin.wstring());
        ASSERT_TRUE(Pump([&] {
            std::vector<std::wstring> names;
            for (const RecycleBinRecord& r : SelectAllRecycleBinRows())
                names.push_back(r.m_strName);
            return Panel().CurrentLocation().kind == 4 && SameNames(names);
        }));
    }
    bool SameNames(std::vector<std::wstring> expected)
    {
        std::vector<std::wstring> shown = RowNames();
        std::sort(shown.begin(), shown.end());
        std::sort(expected.begin(), expected.end());
        return shown == expected;
    }
    RecycleBinRecord RowOf(const std::wstring& name)
    {
        for (const RecycleBinRecord& r : SelectAllRecycleBinRows())
            if (r.m_strName == name)
                return r;
        return {};
    }
    fs::path drive, personal, bin;
};

TEST_F(LocalRecycleTest, ItemsGoIntoTheBinWithTheirRowsAndComeBackWhole)
{
    OpenPersonal();
    Select({L"note.txt"});
    answer = 2;
    Panel().DeleteSelected();
    EXPECT_TRUE(fs::exists(personal / "note.txt"));
    answer = 1;
    Select({L"Plans", L"note.txt"});
    Panel().DeleteSelected();
    EXPECT_EQ(boxes, (std::vector<std::wstring>{L"Prompt|" + UlverinText(340),
                                                L"Prompt|" + UlverinText(338) + L"2" + UlverinText(339)}));
    EXPECT_EQ(RowNames(), (std::vector<std::wstring>{L"memo.txt"}));
    const RecycleBinRecord plans = RowOf(L"Plans"), note = RowOf(L"note.txt");
    ASSERT_FALSE(plans.m_strGuid.empty());
    ASSERT_FALSE(note.m_strGuid.empty());
    EXPECT_EQ(plans.m_strOldPath, personal.wstring());
    EXPECT_EQ(plans.m_strType, UlverinText(148));
    EXPECT_EQ(Slurp(bin / DuiToUtf8(plans.m_strGuid) / "inner" / "deep.txt"), "deep");
    EXPECT_EQ(Slurp(bin / DuiToUtf8(note.m_strGuid)), "note");
    EXPECT_FALSE(fs::exists(personal / "Plans"));

    // The former folder chain is made again; the folder comes back whole.
    fs::remove_all(personal);
    ShowBin();
    Select({L"Plans", L"note.txt"});
    Panel().RestoreSelected();
    EXPECT_EQ(Slurp(personal / "Plans" / "inner" / "deep.txt"), "deep");
    EXPECT_EQ(Slurp(personal / "note.txt"), "note");
    EXPECT_TRUE(SelectAllRecycleBinRows().empty());
    EXPECT_TRUE(RowNames().empty());
}

TEST_F(LocalRecycleTest, RestoreNextToATakenNameNumbersItAndNeverReplaces)
{
    OpenPersonal();
    // Three deletes of a file of one name, each put back beside the others.
    for (int i = 0; i < 3; ++i) {
        std::ofstream(personal / "note.txt") << "v" << i;
        ShowFolder(3, personal);
        Select({L"note.txt"});
        Panel().DeleteSelected();
    }
    std::ofstream(personal / "note.txt") << "current";
    ShowBin();
    ASSERT_EQ(List().GetCount(), 3);
    boxes.clear();
    answer = 2;
    Select({L"note.txt"});
    Panel().RestoreSelected();
    EXPECT_EQ(List().GetCount(), 3);
    answer = 1;
    for (int n = 1; n <= 2; ++n) {
        List().ClearSelection();
        List().AddSelectedIndex(0);
        Panel().RestoreSelected();
        EXPECT_TRUE(fs::exists(personal / ("note(" + std::to_string(n) + ").txt")));
    }
    EXPECT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[0], L"Prompt|" + UlverinText(346) + L"note.txt" + UlverinText(347));
    EXPECT_EQ(Slurp(personal / "note.txt"), "current");
    const std::set<std::string> versions{"v0", "v1", "v2"};
    EXPECT_TRUE(versions.count(Slurp(personal / "note(1).txt")));
    EXPECT_TRUE(versions.count(Slurp(personal / "note(2).txt")));
    // With every numbered name taken the last one stays in the bin.
    for (int n = 3; n <= 99; ++n)
        std::ofstream(personal / ("note(" + std::to_string(n) + ").txt")) << "taken";
    List().ClearSelection();
    List().AddSelectedIndex(0);
    Panel().RestoreSelected();
    EXPECT_EQ(List().GetCount(), 1);
    ASSERT_EQ(SelectAllRecycleBinRows().size(), 1u);
    const RecycleBinRecord last = SelectAllRecycleBinRows()[0];
    EXPECT_TRUE(fs::exists(bin / DuiToUtf8(last.m_strGuid)));
    EXPECT_EQ(Slurp(personal / "note(99).txt"), "taken");
    EXPECT_FALSE(fs::exists(personal / "note(100).txt"));
}

TEST_F(LocalRecycleTest, DeleteForGoodBadRowsAndFailedMovesKeepWhatTheyMust)
{
    OpenPersonal();
    Select({L"memo.txt", L"note.txt"});
    Panel().DeleteSelected();
    ASSERT_EQ(SelectAllRecycleBinRows().size(), 2u);
    // A damaged row names an item outside its former folder.
    RecycleBinRecord evil = RowOf(L"memo.txt");
    DeleteRecycleBinRow(evil.m_strGuid);
    evil.m_strName = L"../escaped.txt";
    InsertRecycleBinRow(evil);
    ShowBin();
    boxes.clear();
    Select({L"../escaped.txt"});
    Panel().RestoreSelected();
    EXPECT_FALSE(fs::exists(drive / "ann" / "escaped.txt"));
    EXPECT_TRUE(fs::exists(bin / DuiToUtf8(evil.m_strGuid)));
    EXPECT_EQ(List().GetCount(), 2);

    // Delete for good asks with the count, then removes item and row.
    Select({L"note.txt"});
    const std::wstring noteGuid = RowOf(L"note.txt").m_strGuid;
    Panel().DeleteSelectedForever();
    EXPECT_EQ(boxes, (std::vector<std::wstring>{L"Prompt|" + UlverinText(354),
                                                L"Prompt|" + UlverinText(341) + L"1" + UlverinText(342)}));
    EXPECT_FALSE(fs::exists(bin / DuiToUtf8(noteGuid)));
    EXPECT_TRUE(RowOf(L"note.txt").m_strGuid.empty());

    // A bin row whose record went meanwhile names no item to delete: its
    // item stays in the bin and so does the row, and the user is told.
    Select({L"../escaped.txt"});
    DeleteRecycleBinRow(evil.m_strGuid);
    boxes.clear();
    Panel().DeleteSelectedForever();
    EXPECT_EQ(boxes, (std::vector<std::wstring>{L"Prompt|" + UlverinText(354),
                                                L"Prompt|" + UlverinText(341) + L"1" + UlverinText(342),
                                                L"Prompt|" + UlverinText(331)}));
    EXPECT_TRUE(fs::exists(bin / DuiToUtf8(evil.m_strGuid)));
    EXPECT_EQ(RowNames(), (std::vector<std::wstring>{L"../escaped.txt"}));

    // Without the bin folder the move fails: the item stays, no row; its
    // list row stays too, and the user is told.
    fs::remove_all(bin);
    ShowFolder(3, personal);
    Select({L"Plans"});
    boxes.clear();
    Panel().DeleteSelected();
    EXPECT_TRUE(fs::exists(personal / "Plans" / "inner" / "deep.txt"));
    EXPECT_TRUE(RowOf(L"Plans").m_strGuid.empty());
    EXPECT_EQ(boxes, (std::vector<std::wstring>{L"Prompt|" + UlverinText(340), L"Prompt|" + UlverinText(331)}));
    EXPECT_EQ(RowNames(), (std::vector<std::wstring>{L"Plans"}));

    // Other local folders delete for good, read-only files too.
    const fs::path other = dir / "other";
    fs::create_directories(other / "sub");
    std::ofstream(other / "locked.txt") << "x";
    fs::permissions(other / "locked.txt", fs::perms::owner_read);
    ShowFolder(6, other);
    boxes.clear();
    Select({L"locked.txt"});
    Panel().DeleteSelected();
    Select({L"sub"});
    answer = 2;
    Panel().DeleteSelected();
    EXPECT_EQ(boxes, (std::vector<std::wstring>(2, L"Prompt|" + UlverinText(343))));
    EXPECT_FALSE(fs::exists(other / "locked.txt"));
    EXPECT_TRUE(fs::exists(other / "sub"));
}

// A listing left for another place takes the rows it had not handed over
// with it: the personal folder opened while the accounts are being listed
// shows its own items only.
TEST_F(LocalRecycleTest, AFolderOpenedWhileTheAccountsAreListedShowsOnlyItsItems)
{
    Open();
    ASSERT_TRUE(Pump([&] { return LoginsDone(); }));
    Panel().SetAccountName(L"ann", (drive.wstring() + L"/"));
    ASSERT_TRUE(Pump([&] { return Panel().ListUpdateIdle(); }));
    ASSERT_EQ(Panel().CurrentLocation().kind, 10);
    LineHold hold(10);
    Panel().Refresh();
    ASSERT_TRUE(Pump([&] { return hold.Held(); }));
    Panel().Navigate(3, personal.wstring(), personal.wstring());
    hold.Release();
    ASSERT_TRUE(Pump([&] { return Panel().ListUpdateIdle(); }));
    EXPECT_TRUE(SameNames({L"Plans", L"memo.txt", L"note.txt"})) << ListState();
}

// Without a network the personal folder and the recycle bin are listed from
// the disk and their database as before: the cloud cache has no rows of them.
TEST_F(LocalRecycleTest, OfflineTheLocalPlacesStillListWhatTheyHold)
{
    OpenPersonal();
    SetConnectedStateForTesting(0);
    ASSERT_TRUE(Pump([&] { return g_nLoginStartCount == 0; }));
    struct Case
    {
        int kind;
        fs::path place;
        std::vector<std::wstring> names;
    } cases[] = {
        {3, personal / "Plans", {L"inner"}},
        {3, personal, {L"Plans", L"memo.txt", L"note.txt"}},
    };
    for (const Case& c : cases) {
        Panel().Navigate(c.kind, c.place.wstring(), c.place.wstring());
        // The listing is over, its last step (the cache's rows for a cloud place) included.
        ASSERT_TRUE(Pump([&] {
            return Panel().CurrentLocation().kind == c.kind && Panel().ListUpdateIdle();
        }));
        EXPECT_TRUE(SameNames(c.names)) << c.place;
    }
    Select({L"note.txt"});
    Panel().DeleteSelected();
    Panel().Navigate(4, bin.wstring(), bin.wstring());
    ASSERT_TRUE(Pump([&] { return Panel().CurrentLocation().kind == 4 && Panel().ListUpdateIdle(); }));
    EXPECT_EQ(RowNames(), (std::vector<std::wstring>{L"note.txt"}));
}
