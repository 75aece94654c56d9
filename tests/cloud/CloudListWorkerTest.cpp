// The list-update worker and the cloud-folder workers against the cloud
// peer, with an offscreen host window standing in for the panel.
#include "cloud/service/AccountMap.h"
#include "cloud/service/NetworkStatusWatcher.h"
#include "cloud/service/RecycleBinDb.h"
#include "cloud/service/SqliteCloudStorage.h"
#include "cloud/service/UlverinListWorkers.h"
#include "cloud/service/UlverinLocalFiles.h"
#include "cloud/service/UlverinState.h"
#include "common/CommonFunction.h"
#include "cloud/view/UlverinWnd.h"
#include "common/CppSQLite3.h"
#include "common/ProgramFolder.h"
#include "peers/cloud/CloudPeer.h"
#include "platform/dui/WinUser.h"
#include "platform/win/Kernel.h"
#include "platform/win/Shell.h"
#include "WaitUntil.h"

#include <gtest/gtest.h>
#include <json/value.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

namespace fs = std::filesystem;

namespace {

// The account SetUp registers with the peer and in g_vecAccountConfig. The cloud access paths in
// the tests start with it, followed by p or e, a root and a folder, joined by bars.
const std::wstring kAnn = L"ann@org.example";

// One message the host window received, with what it pointed at copied.
struct Event
{
    UINT msg = 0;
    WPARAM w = 0;
    std::wstring text;              // 3231 access path, 3237 path
    // Copies of the rows, not the pointers from the batch, because the worker keeps ownership and
    // the tests read the events long after the message has returned.
    std::vector<ListRowData> lines; // 3229
    // -1 stands for an event that carried no result, so it can't be mistaken for the 0 of a failed
    // request or the 1 of a good one.
    int result = -1;                // 3230
    int packetKind = 0;             // 3230
    std::vector<CloudListedNode> rows;
};

// Fixture that runs a real worker thread against a local peer. The worker reports by window
// messages, which arrive only while the test thread pumps, so a test posts a packet and then sits
// in one of the Wait methods. The window procedure turns each list message into an Event, and the
// tests judge order and content from the events vector.
class ListWorkerTest : public ::testing::Test
{
protected:
    // Builds the world from the outside in: temporary folder, peer, host window, view, then
    // account and texts. If an assertion fails here, gtest skips the test body but still runs
    // TearDown.
    void SetUp() override
    {
        // The workers make the watcher; it polls often in tests.
        CNetworkStatusWatcher::SetPollIntervalForTesting(2);
        // mkdtemp replaces the six X in place, so this has to be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/cloudlist-XXXXXX";
        dir = mkdtemp(tmpl);
        // Done before anything opens a database, so that Tamsick.sqlite and VorUzur.sqlite are
        // looked up in the temporary folder, where the tests read or damage them.
        OverrideProgramFolder(dir.string());
        peer = std::make_unique<CloudPeer>();
        peer->AddUser("ann@org.example", "pw-ann");
        ASSERT_TRUE(peer->Start());
        // The window exists before the view, because the view is given its handle below. The
        // procedure therefore has to cope with a null view, both here and after TearDown has reset
        // it.
        host = DuiCreateWindow(
            [this](HWND h, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
                // Only the contiguous range of list messages is recorded. Others go to the view
                // first and, if it doesn't handle them, to the default procedure. A new list
                // message outside this range would never show up in events.
                if (msg < UM_LIST_COLUMNS || msg > UM_LIST_FROM_CACHE)
                    return view && view->HandleMessage(msg, w, l) ? 0 : DefWindowProc(h, msg, w, l);
                Event e;
                e.msg = msg;
                e.w = w;
                if (msg == UM_LIST_ROWS) {
                    auto* batch = reinterpret_cast<std::vector<ListRowData*>*>(l);
                    // Read only: the lines left in the batch are the worker's.
                    for (ListRowData* line : *batch)
                        e.lines.push_back(*line);
                } else if (msg == UM_SHOW_LOCATION_CAPTION) {
                    e.text = *reinterpret_cast<std::wstring*>(l);
                } else if (msg == UM_LIST_FROM_CACHE) {
                    e.text = CommonFunction::Utf8ToUnicode(*reinterpret_cast<std::string*>(l));
                } else if (msg == UM_CHILDREN_RESULT) {
                    // This message carries its packet in the w parameter, while the row batch, the
                    // caption and the cache message carry their pointer in l.
                    auto* p = reinterpret_cast<CPacketUpdateCloudStorage*>(w);
                    e.result = p->m_nResult;
                    e.packetKind = p->m_nViewKind;
                    e.text = p->m_strAccessPath;
                    e.rows = p->m_rows;
                }
                // Stored before the hook runs, so a hook that looks at events finds the current
                // one already there.
                events.push_back(e);
                if (onEvent)
                    onEvent(events.back());
                return 0;
            },
            L"CloudListHost", L"host", 0, 0, nullptr, 0, 0, 10, 10, nullptr);
        view = std::make_unique<CUlverinWnd>();
        view->m_hHostWnd = host;
        g_pUlverinWnd = view.get();
        std::string url = peer->BaseUrl();
        // The URL is widened byte by byte, which is right only for plain ASCII. The entry has to
        // be in the list before LoadAccountMap runs.
        g_vecAccountConfig.push_back({kAnn, L"pw-ann", std::wstring(url.begin(), url.end()), L"/tmp"});
        LoadAccountMap();
        g_nLoginStartCount = 1;
        // Texts are looked up by number, and the tests compare rows with these exact strings; the
        // f-mybox row, for instance, is expected to read as text 103. Changing a text here means
        // changing the expectations too.
        g_UlverinTextTable = {{101, L"Security cloud disk"}, {102, L"Personal cloud disk"}, {103, L"My cloud disk"},
                              {104, L"My share"},           {105, L"Email big attachments"},
                              {106, L"Cloud disk recycle bin"}, {108, L"Enterprise recycle bin"}, {148, L"File"},
                              {158, L"Duva ziz\\Security folder"}, {315, L"(Login failed)"}, {316, L"(Login)"}};
        SetConnectedStateForTesting(1);
    }
    // The worker goes first, since it was built on the view and sends to the host. The view goes
    // before its window, and the pending messages are pumped out before the shared state is
    // cleared for the next test.
    void TearDown() override
    {
        worker.reset();
        view.reset();
        g_pUlverinWnd = nullptr;
        DestroyWindow(host);
        DuiPumpPending();
        ClearAccountMap();
        g_nLoginStartCount = 0;
        g_UlverinTextTable.clear();
        SetConnectedStateForTesting(-1);
        peer->Stop();
        OverrideProgramFolder("");
        // With an error code remove_all doesn't throw, so a leftover file can't make TearDown
        // fail.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    // Makes the worker on first use, so a test can change the connection state or the account
    // lists beforehand. After worker.reset() the next Post gets a fresh worker.
    CThreadListUpdate& Worker()
    {
        if (!worker)
            worker = std::make_unique<CThreadListUpdate>(view.get());
        return *worker;
    }
    // Fills the packet from the fixture's fields, so a test sets accountNames, loginStates,
    // dataDrive or accountFolder before posting. The returned pointer shares the packet with the
    // worker and lets the test ask for its state later.
    std::shared_ptr<CListUpdatePacket> Post(int kind, const std::wstring& access, const std::wstring& display = L"D")
    {
        auto p = std::make_shared<CListUpdatePacket>();
        p->m_nViewKind = kind;
        p->m_strAccessPath = access;
        p->m_strDisplayPath = display;
        p->m_vecAccountNames = accountNames;
        p->m_mapLoginStates = loginStates;
        p->m_strDataDrive = dataDrive;
        p->m_strAccountFolder = accountFolder;
        Worker().PostPacket(p);
        return p;
    }
    // Serves the host until an event matches (a failure and an empty event
    // after a minute).
    const Event& WaitEvent(const std::function<bool(const Event&)>& match)
    {
        // Starts at the first event, so one that has already arrived counts; clear events before
        // waiting for the same path again. The index survives between polls, and on a match the
        // lambda returns before raising it, so it still points at the match afterwards. The
        // returned reference is into the vector: a later event or a clear can invalidate it, so
        // copy the event if it is needed after more pumping.
        size_t seen = 0;
        const bool found = test_wait::WaitUntil(
            [&] {
                for (; seen < events.size(); ++seen)
                    if (match(events[seen]))
                        return true;
                return false;
            },
            std::chrono::minutes(1), [] { DuiPumpPending(); });
        static const Event none{};
        EXPECT_TRUE(found) << "no such event";
        return found ? events[seen] : none;
    }
    const Event& WaitCaption(const std::wstring& access)
    {
        return WaitEvent([&](const Event& e) { return e.msg == UM_SHOW_LOCATION_CAPTION && e.text == access; });
    }
    // The result is told apart by access path alone, not by success: a failed request matches as
    // well, and the caller checks the result field.
    const Event& WaitChildren(const std::wstring& access)
    {
        return WaitEvent([&](const Event& e) { return e.msg == UM_CHILDREN_RESULT && e.text == access; });
    }
    std::vector<UINT> Messages() const
    {
        std::vector<UINT> out;
        for (const Event& e : events)
            out.push_back(e.msg);
        return out;
    }
    // Folder ids in the order the peer recorded the requests. A request without a folderId field
    // throws, which fails the test.
    std::vector<std::string> FolderIdsAsked() const
    {
        std::vector<std::string> ids;
        for (const auto& r : peer->Requests("/folder/getChildren"))
            ids.push_back(r.form.at("folderId"));
        return ids;
    }
    // Builds a listing in which every third node, beginning with the first, is a folder. With
    // prefix "k0-", index 0 gives id "f-k0-0" named "Folder 0", and index 1 gives "d-k0-1" named
    // "file 1.txt" with size 1001. Six nodes make two folders and four files. The first letter of
    // the id is what tests use to tell the two apart.
    static Json::Value Nodes(const std::string& prefix, int count)
    {
        Json::Value list(Json::arrayValue);
        for (int i = 0; i < count; ++i) {
            Json::Value n(Json::objectValue);
            bool folder = i % 3 == 0;
            n["id"] = (folder ? "f-" : "d-") + prefix + std::to_string(i);
            n["name"] = (folder ? "Folder " : "file ") + std::to_string(i) + (folder ? "" : ".txt");
            n["type"] = folder ? "folder" : "file";
            n["logicSize"] = 1000 + i;
            list.append(n);
        }
        return list;
    }

    fs::path dir;
    std::unique_ptr<CloudPeer> peer;
    HWND host = nullptr;
    std::unique_ptr<CUlverinWnd> view;
    std::unique_ptr<CThreadListUpdate> worker;
    std::vector<Event> events;
    std::function<void(const Event&)> onEvent;
    // These fields are the defaults Post copies into each packet; by default there is one account,
    // with login state 1.
    std::vector<std::wstring> accountNames{kAnn};
    std::map<std::wstring, int> loginStates{{kAnn, 1}};
    std::wstring dataDrive, accountFolder;
};

// Returns the first column of each result row as text. It opens its own connection, so it sees
// only what the storage code has already written to the file.
std::vector<std::string> Column(const fs::path& db, const std::string& sql)
{
    std::vector<std::string> out;
    CppSQLite3DB d;
    d.open(db.c_str());
    // The query lives in the loop statement and is finalized when the loop ends, before the
    // database object closes.
    for (CppSQLite3Query q = d.execQuery(sql.c_str()); !q.eof(); q.nextRow())
        out.push_back(q.getStringField(0));
    return out;
}

} // namespace

// Follows a cloud listing through both of its outcomes: the messages to the host and the rows
// written to the cache table, with parent, display path and rights checked for each node.
TEST_F(ListWorkerTest, CloudFoldersFillTheCacheAndTheList)
{
    struct Case
    {
        int kind;
        std::wstring access;
        // Usually equal to kind, but a folder below f-myshare is posted as 17 and expected to use
        // the columns of 16, while its result packet still says 17.
        int columnKind;
        // The nodeRights value expected in the cache for folder rows and for file rows. Within one
        // root they may differ, as 381 and 511 do for f-mybox.
        int folderButtons, fileButtons;
    } cases[] = {
        {16, kAnn + L"|p|f-mybox|f-100", 16, 381, 511},
        {17, kAnn + L"|p|f-myshare", 17, 6144, 6144},
        {17, kAnn + L"|p|f-myshare|f-300", 16, 0, 0},
        {18, kAnn + L"|p|f-transferstation", 18, 1026, 1026},
        {19, kAnn + L"|p|f-recycle", 19, 1536, 1536},
        {14, kAnn + L"|e|f-enterprisefolder|f-400", 14, 3, 3},
    };
    int n = 0;
    for (const auto& c : cases) {
        // The folder id is the part after the last bar: a path ending in "|f-mybox|f-100" gives
        // "f-100", and one ending in "|p|f-recycle" gives "f-recycle".
        std::string folder = CommonFunction::UnicodeToUtf8(c.access.substr(c.access.rfind(L'|') + 1));
        // Reads n before the next line raises it, so only the first case gets 120 nodes. The
        // number also goes into the prefix, which keeps node ids distinct between cases.
        int count = n == 0 ? 120 : 6;
        peer->SetChildren(folder, Nodes("k" + std::to_string(n++) + "-", count));
        events.clear();
        // The ü makes the check on the stored display path depend on a correct conversion to
        // UTF-8.
        std::wstring display = L"Security cloud disk\\" + kAnn + L"\\Personal cloud disk\\Ordner ü";
        Post(c.kind, c.access, display);
        // A copy, because waiting for the caption below may add events and move the vector's
        // storage.
        const Event result = WaitChildren(c.access);
        EXPECT_EQ(result.result, 1);
        EXPECT_EQ(result.packetKind, c.kind) << "the refresh packet keeps the list's kind";
        ASSERT_EQ(result.rows.size(), static_cast<size_t>(count));
        // The caption and the result come from two threads, in either order.
        WaitCaption(c.access);
        // Columns, caption and children result, and nothing else: a cloud folder sends no row
        // batch of its own. Only the columns message has a fixed place, at the front.
        ASSERT_EQ(events.size(), 3u);
        EXPECT_EQ(events[0].msg, UM_LIST_COLUMNS);
        EXPECT_EQ(static_cast<int>(events[0].w), c.columnKind);

        // The list hears before the rows are written.
        CSqliteCloudStorage::WaitForListingWrites();
        fs::path db = dir / "Tamsick.sqlite";
        std::string access = CommonFunction::UnicodeToUtf8(c.access);
        std::vector<std::string> parents = Column(db, "SELECT count(*) FROM T_CloudStorageCache WHERE PATH_ACCESS_PARENT = '" + access + "'");
        EXPECT_EQ(parents.at(0), std::to_string(count));
        for (const CloudListedNode& row : result.rows) {
            EXPECT_EQ(row.AccessPath(), access + "|" + std::string(row.Id()));
            CloudFileCache stored;
            CSqliteCloudStorage::SelectRowByAccessPath(stored, row.AccessPath());
            EXPECT_EQ(stored.m_strParentAccessPath, access);
            EXPECT_EQ(stored.m_strDisplayPath, CommonFunction::UnicodeToUtf8(display) + "\\" + std::string(row.Name()));
            EXPECT_EQ(stored.m_info.nodeRights, row.Id()[0] == 'f' ? c.folderButtons : c.fileButtons)
                << row.AccessPath();
        }
    }
}

// While the request for f-a is held by the peer, three more folders are opened. Once it is
// released only the newest is asked for, so f-b and f-c never reach the peer.
TEST_F(ListWorkerTest, PacketsPostedWhileTheRequestIsBusyGiveOneRequest)
{
    for (const char* f : {"f-a", "f-b", "f-c", "f-d"})
        peer->SetChildren(f, Nodes(f, 2));
    // The twenty seconds are only an upper limit; ReleaseDelays ends the wait as soon as the other
    // packets are posted.
    peer->Delay("/folder/getChildren", std::chrono::seconds(20));
    const std::wstring base = kAnn + L"|p|f-mybox|";
    Post(16, base + L"f-a");
    WaitCaption(base + L"f-a");
    // The caption alone doesn't prove that the request has left. Without this wait f-b could
    // replace f-a before it was sent, and the expected list would no longer begin with f-a.
    ASSERT_TRUE(test_wait::WaitUntil([&] { return peer->Delayed() >= 1; }));
    for (const wchar_t* f : {L"f-b", L"f-c", L"f-d"}) {
        Post(16, base + f);
        // Waiting for each caption lets every packet get through the list worker. Otherwise a
        // newer packet could stop an older one there, and the test would no longer show how the
        // request side drops them.
        WaitCaption(base + f);
    }
    peer->ReleaseDelays();
    WaitChildren(base + L"f-d");
    EXPECT_EQ(FolderIdsAsked(), (std::vector<std::string>{"f-a", "f-d"}));

    // A failed request: flag 0 and no rows; an empty folder: flag 1, no rows.
    peer->Script("/folder/getChildren", 500, "broken");
    // f-b has children set at the peer and has not been asked for yet, so the empty rows can come
    // only from the failed request.
    Post(16, base + L"f-b");
    const Event failed = WaitChildren(base + L"f-b");
    EXPECT_EQ(failed.result, 0);
    EXPECT_TRUE(failed.rows.empty());
    peer->SetChildren("f-empty", Json::Value(Json::arrayValue));
    Post(16, base + L"f-empty");
    const Event empty = WaitChildren(base + L"f-empty");
    EXPECT_EQ(empty.result, 1);
    EXPECT_TRUE(empty.rows.empty());
}

// With the connection state at 0, each kind of list ends with its caption followed by a message
// naming the kind and access path to be read from the cache. This holds for local kinds such as 3
// and 5 as well as for cloud folders.
TEST_F(ListWorkerTest, OfflineTheSelectWorkerDropsAndTheCacheIsAsked)
{
    peer->SetChildren("f-off", Nodes("o", 3));
    peer->SetChildren("f-on", Nodes("n", 3));
    const std::wstring base = kAnn + L"|p|f-mybox|";
    SetConnectedStateForTesting(0);
    g_nLoginStartCount = 0;
    struct Case
    {
        int kind;
        std::wstring access;
    } cases[] = {{0, L"none"},        {3, dir.wstring()}, {4, L"bin"},      {5, L"drives"},    {10, L"top"},
                 {11, kAnn},          {12, kAnn + L"|p"}, {13, kAnn + L"|e"}, {16, base + L"f-off"}};
    for (const auto& c : cases) {
        events.clear();
        Post(c.kind, c.access);
        WaitEvent([&](const Event& e) { return e.msg == UM_LIST_FROM_CACHE; });
        std::vector<UINT> messages = Messages();
        // Stops the test before the index below, where size minus 2 would wrap around for a
        // shorter list.
        ASSERT_GE(messages.size(), 2u);
        EXPECT_EQ(messages[messages.size() - 2], UM_SHOW_LOCATION_CAPTION) << c.kind;
        EXPECT_EQ(events.back().text, c.access);
        EXPECT_EQ(static_cast<int>(events.back().w), c.kind);
    }
    // Online again, the next folder is asked for; the offline one never was.
    SetConnectedStateForTesting(1);
    Post(16, base + L"f-on");
    WaitChildren(base + L"f-on");
    // f-off is missing from the requests, which shows that an offline packet is dropped and not
    // kept for when the connection returns.
    EXPECT_EQ(FolderIdsAsked(), (std::vector<std::string>{"f-on"}));
}

// Covers three properties of local listings: which entries appear and how sizes are rounded, how
// rows are split into batches, and what a folder that can't be read sends.
TEST_F(ListWorkerTest, LocalFoldersAndBatches)
{
    fs::path folder = dir / "local";
    fs::create_directories(folder / ".hidden");
    fs::create_directories(folder / "sub");
    std::ofstream(folder / ".secret") << "x";
    std::ofstream(folder / "one.bin") << std::string(1, 'x');
    std::ofstream(folder / "kilo.bin") << std::string(1024, 'x');
    std::ofstream(folder / "more.bin") << std::string(1025, 'x');
    Post(3, folder.wstring());
    WaitCaption(folder.wstring());
    std::vector<ListRowData> lines;
    for (const Event& e : events)
        lines.insert(lines.end(), e.lines.begin(), e.lines.end());
    // Six entries were made, but the two whose names start with a dot are left out. The folder
    // comes ahead of the three files.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].m_strName, L"sub");
    EXPECT_EQ(lines[0].m_strIcon, L"Ulverin/UlverinWnd/folder.png");
    EXPECT_EQ(lines[0].m_strColumn2, L"File");
    // Collected in a map because the order of the files among themselves isn't part of the
    // expectation. Sizes round up to whole kilobytes: 1 and 1024 bytes both give 1KB, 1025 bytes
    // give 2KB.
    std::map<std::wstring, std::wstring> sizes;
    for (size_t i = 1; i < lines.size(); ++i)
        sizes[lines[i].m_strName] = lines[i].m_strColumn3;
    EXPECT_EQ(sizes, (std::map<std::wstring, std::wstring>{{L"one.bin", L"1KB"}, {L"kilo.bin", L"1KB"}, {L"more.bin", L"2KB"}}));

    // Exactly 50 folders: one batch at the 50th, none at the end of the pass.
    fs::path fifty = dir / "fifty";
    for (int i = 0; i < 50; ++i)
        fs::create_directories(fifty / ("d" + std::to_string(i)));
    events.clear();
    Post(6, fifty.wstring());
    WaitCaption(fifty.wstring());
    std::vector<size_t> batches;
    for (const Event& e : events)
        if (e.msg == UM_LIST_ROWS)
            batches.push_back(e.lines.size());
    EXPECT_EQ(batches, (std::vector<size_t>{50}));

    // An empty or unreadable folder: 3228 and 3231, no 3229.
    events.clear();
    Post(7, (dir / "missing").wstring());
    WaitCaption((dir / "missing").wstring());
    EXPECT_EQ(Messages(), (std::vector<UINT>{UM_LIST_COLUMNS, UM_SHOW_LOCATION_CAPTION}));
}

TEST_F(ListWorkerTest, AccountsRootsRecycleBinAndDrives)
{
    accountNames = {kAnn, L"bob@org.example", L"carl@org.example", L"nobody@org.example"};
    // State 1 shows the plain name, 0 adds text 316 and 2 adds text 315. The fourth account has no
    // entry here, and the top list is expected to leave it out.
    loginStates = {{kAnn, 1}, {L"bob@org.example", 0}, {L"carl@org.example", 2}};
    // Posts one packet and flattens its rows to "first path=name". The caption marks the end of
    // the listing, so all rows are in events once it has arrived.
    auto names = [&](int kind, const std::wstring& access, const std::wstring& display = L"D") {
        events.clear();
        Post(kind, access, display);
        WaitCaption(access);
        std::vector<std::wstring> out;
        for (const Event& e : events)
            for (const ListRowData& l : e.lines)
                out.push_back(l.m_strFirstPath + L"=" + l.m_strName);
        return out;
    };
    EXPECT_EQ(names(10, L"top"), (std::vector<std::wstring>{kAnn + L"=" + kAnn, L"bob@org.example(Login)=bob@org.example(Login)",
                                                             L"carl@org.example(Login failed)=carl@org.example(Login failed)"}));
    EXPECT_EQ(names(11, kAnn, L"Security cloud disk\\" + kAnn),
              (std::vector<std::wstring>{L"Security cloud disk\\" + kAnn + L"\\Personal cloud disk=Personal cloud disk"}));
    EXPECT_TRUE(names(11, L"nobody@org.example").empty());
    EXPECT_EQ(names(12, kAnn + L"|p"),
              (std::vector<std::wstring>{kAnn + L"|p|f-mybox=My cloud disk", kAnn + L"|p|f-myshare=My share",
                                         kAnn + L"|p|f-transferstation=Email big attachments",
                                         kAnn + L"|p|f-recycle=Cloud disk recycle bin"}));
    // The enterprise roots only once their root row is cached.
    EXPECT_TRUE(names(13, kAnn + L"|e").empty());
    // The row is found by its parent path, account plus "|e". After the insert the same packet
    // that gave nothing lists this root under its cached name, together with the enterprise
    // recycle bin.
    CloudFileCache root;
    root.m_info.id = "f-enterprisefolder";
    root.m_info.name = "Firma";
    root.m_strAccessPath = "ann@org.example|e|f-enterprisefolder";
    root.m_strParentAccessPath = "ann@org.example|e";
    ASSERT_TRUE(CSqliteCloudStorage::InsertRow(root));
    EXPECT_EQ(names(13, kAnn + L"|e"), (std::vector<std::wstring>{kAnn + L"|e|f-enterprisefolder=Firma",
                                                                   kAnn + L"|e|f-recycle-enterprise=Enterprise recycle bin"}));

    // The local recycle bin: the personal folder reads as text 158.
    fs::create_directories(dir / "vol/u1/PersonalFolder");
    // The drive and account are set before InitRecycleBinDatabase, and the packet gets the same
    // two values through the fixture's fields. At the end they are cleared and the call is
    // repeated, so that later tests don't go on with this folder.
    g_strDataDriveLetter = (dir / "vol").wstring();
    g_strCurrentAccountName = L"u1";
    dataDrive = g_strDataDriveLetter;
    accountFolder = L"u1";
    InitRecycleBinDatabase();
    std::wstring personal = (dir / "vol/u1/PersonalFolder").wstring();
    // The folder equals the personal folder, so column 1 is text 158 alone. The next row lies in a
    // subfolder and keeps the rest of its path, giving the same text plus "/sub". Its last value,
    // "File", equals text 148, and that row gets the folder icon.
    InsertRecycleBinRow({L"G1", personal, L"top.txt", L"2026/01/01 10:00", L"1KB", L"2025-12-31 09:00", L"Text"});
    InsertRecycleBinRow({L"G2", personal + L"/sub", L"docs", L"2026/01/02 10:00", L"", L"2025-12-30 09:00", L"File"});
    events.clear();
    Post(4, L"bin");
    WaitCaption(L"bin");
    std::vector<ListRowData> lines;
    for (const Event& e : events)
        lines.insert(lines.end(), e.lines.begin(), e.lines.end());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].m_strFirstPath, L"G1");
    EXPECT_EQ(lines[0].m_strColumn1, L"Duva ziz\\Security folder");
    EXPECT_EQ(lines[0].m_strColumn2, L"2026/01/01 10:00");
    EXPECT_EQ(lines[0].m_strColumn5, L"2025-12-31 09:00");
    EXPECT_EQ(lines[1].m_strColumn1, L"Duva ziz\\Security folder/sub");
    EXPECT_EQ(lines[1].m_strIcon, L"Ulverin/UlverinWnd/folder.png");
    g_strDataDriveLetter.clear();
    g_strCurrentAccountName.clear();
    InitRecycleBinDatabase();

    // Drives: one line per mounted file system.
    events.clear();
    Post(5, L"drives");
    WaitCaption(L"drives");
    size_t drives = 0;
    for (const Event& e : events)
        for (const ListRowData& l : e.lines) {
            ++drives;
            EXPECT_EQ(l.m_strSecondPath.back(), L'/');
            EXPECT_NE(l.m_strColumn2.find(L"GB"), std::wstring::npos);
        }
    // The number of mounted file systems depends on the machine, so it is compared with a direct
    // call and not with a constant.
    EXPECT_EQ(drives, ListLocalDrives().size());
}

// A damaged database ends its listing with the lines read before the damage
// and the failure box on the interface thread; the worker goes on to the
// next packet.
TEST_F(ListWorkerTest, DamagedDatabasesEndTheirListing)
{
    g_UlverinTextTable[355] = L"List indicates unknown abnormal thread!";
    g_UlverinTextTable[356] = L"Abnormal";
    struct Box
    {
        std::wstring caption, text;
        bool onUiThread;
        size_t after; // events the host had received when it showed
    };
    std::vector<Box> boxes;
    // Replaces the real message box with a recorder, which notes the calling thread and how many
    // events had arrived by then. It refers to the local vector boxes, so it must be removed
    // before the test returns.
    SetUlverinMessageBox([&](const std::wstring& caption, HWND, const std::wstring& text, int) {
        boxes.push_back({caption, text, DuiIsUiThread(), events.size()});
        return 1;
    });
    fs::create_directories(dir / "vol/u1/PersonalFolder");
    g_strDataDriveLetter = (dir / "vol").wstring();
    g_strCurrentAccountName = L"u1";
    const std::wstring bin = InitRecycleBinDatabase();
    const int total = 400;
    {
        // This connection closes at the end of the block, before the file's bytes are overwritten
        // from outside SQLite.
        CppSQLite3DB d;
        d.open(CommonFunction::UnicodeToUtf8(bin).c_str());
        // One transaction for all 400 inserts, which avoids a commit for every row.
        d.execDML("BEGIN;");
        for (int i = 0; i < total; ++i) {
            CppSQLite3Statement st =
                d.compileStatement("INSERT INTO RecycleBin VALUES (?1, ?2, ?3, '', '', '', '');");
            st.bind(1, "G" + std::to_string(i));
            // Padding that makes the table span many pages: 400 rows of 200 characters are about
            // 80,000 bytes, or some twenty pages of 4096 bytes.
            st.bind(2, std::string(200, 'p'));
            st.bind(3, "n" + std::to_string(i));
            st.execDML();
        }
        d.execDML("COMMIT;");
    }
    // Rows are appended leaf by leaf: garbage over the file's last page
    // damages only the last rows.
    {
        std::fstream f(fs::path(bin), std::ios::in | std::ios::out | std::ios::binary);
        unsigned char header[18] = {};
        f.read(reinterpret_cast<char*>(header), sizeof header);
        // The SQLite header keeps the page size in bytes 16 and 17, high byte first: 0x10 and 0x00
        // give 4096. The shift binds tighter than the bitwise or, so no brackets are needed.
        const size_t page = header[16] << 8 | header[17];
        const auto size = fs::file_size(fs::path(bin));
        // With more than ten pages, damage to the last one leaves plenty of readable rows before
        // it, which the later check for more than zero rows relies on.
        ASSERT_GT(size, 10 * page);
        f.seekp(static_cast<std::streamoff>(size - page));
        f << std::string(page, '\xA5');
    }
    // And the mail database is no database at all.
    std::ofstream(dir / "VorUzur.sqlite") << std::string(8192, 'x');
    // The lines read, and whether one box showed after the last of them and
    // before the listing's end (3231).
    auto lines = [&](int kind, const std::wstring& access, bool failed) -> size_t {
        events.clear();
        boxes.clear();
        Post(kind, access);
        WaitCaption(access);
        size_t n = 0, lastLines = 0;
        // lastLines becomes the number of events up to and including the last one with rows. For
        // columns, rows, rows, caption it is 3; a box shown after the second batch also records 3,
        // and events[3] is the caption, as checked below.
        for (size_t i = 0; i < events.size(); ++i)
            if (!events[i].lines.empty())
                n += events[i].lines.size(), lastLines = i + 1;
        EXPECT_EQ(events.front().msg, UM_LIST_COLUMNS);
        EXPECT_EQ(boxes.size(), failed ? 1u : 0u) << kind;
        for (const Box& b : boxes) {
            EXPECT_EQ(b.caption, L"Abnormal");
            EXPECT_EQ(b.text, L"List indicates unknown abnormal thread!");
            EXPECT_TRUE(b.onUiThread);
            EXPECT_GE(b.after, lastLines);
            EXPECT_TRUE(b.after < events.size() && events[b.after].msg == UM_SHOW_LOCATION_CAPTION);
        }
        return n;
    };
    // Strictly between 0 and 400: rows before the damaged page must arrive, and those on it must
    // not.
    const size_t read = lines(4, L"bin", true);
    EXPECT_GT(read, 0u);
    EXPECT_LT(read, static_cast<size_t>(total));
    accountFolder = L"BindUser";
    EXPECT_EQ(lines(1, L"mail", true), 0u);
    // An ordinary packet after two failures gets its columns and caption without a box, which
    // shows that the worker thread is still serving.
    EXPECT_EQ(lines(0, L"after", false), 0u);
    // No mail database and no recycle bin are no failures.
    fs::remove(dir / "VorUzur.sqlite");
    EXPECT_EQ(lines(1, L"no mail", false), 0u);
    SetUlverinMessageBox(nullptr);
    g_strDataDriveLetter.clear();
    g_strCurrentAccountName.clear();
    InitRecycleBinDatabase();
}

// Of 130 files only the first batch of 50 may arrive, since the user moves on while that batch is
// being handled.
TEST_F(ListWorkerTest, NewerPacketsStopListingsAndCancelledOnesSendNothing)
{
    fs::path folder = dir / "many";
    fs::create_directories(folder);
    for (int i = 0; i < 130; ++i)
        std::ofstream(folder / ("f" + std::to_string(i))) << "x";
    std::shared_ptr<CListUpdatePacket> skipped;
    onEvent = [&](const Event& e) {
        // At the first batch the user moves on twice: the first of the two
        // is cancelled before the worker ever takes it.
        if (e.msg == UM_LIST_ROWS && !skipped) {
            onEvent = nullptr;
            skipped = Post(12, L"skipped");
            Post(0, L"last");
        }
    };
    auto first = Post(3, folder.wstring());
    WaitCaption(L"last");
    size_t rowsOfFirst = 0;
    for (const Event& e : events) {
        // Row messages carry the kind in w, so rows of the first listing can be told from those of
        // later packets.
        if (e.msg == UM_LIST_ROWS && static_cast<int>(e.w) == 3)
            rowsOfFirst += e.lines.size();
        EXPECT_NE(e.text, L"skipped");
        EXPECT_FALSE(e.msg == UM_LIST_COLUMNS && e.w == 12);
    }
    EXPECT_EQ(rowsOfFirst, 50u);
    // The first packet was cut off in the middle of its listing and must end in state 3. For the
    // skipped one it is enough that it never reaches state 2.
    EXPECT_EQ(PacketState(*first), 3);
    EXPECT_NE(PacketState(*skipped), 2);
    // The caption of the last packet comes before the worker marks it done.
    EXPECT_TRUE(test_wait::WaitUntil([&] { return Worker().IsIdle(); }, std::chrono::seconds(5),
                                     [] { DuiPumpPending(); }));
}

// Stops the worker from the very thread its messages go to, by CancelAndWait, by destroying it in
// the middle of a listing, and by destroying it during a held request. A stop that waited without
// serving messages would hang here.
TEST_F(ListWorkerTest, StopsOnTheInterfaceThreadServeSentMessages)
{
    fs::path folder = dir / "many";
    fs::create_directories(folder);
    for (int i = 0; i < 120; ++i)
        std::ofstream(folder / ("f" + std::to_string(i))) << "x";
    // The worker blocks in its sends while this thread waits: the wait
    // must serve them.
    auto p = Post(3, folder.wstring());
    Worker().CancelAndWait();
    int state = PacketState(*p);
    // Two states are accepted because the cancel races with the worker, which may or may not have
    // started on the packet.
    EXPECT_TRUE(state == 0 || state == 3);
    Post(3, folder.wstring());
    worker.reset();

    // The request worker inside a slow request stops by cancelling it.
    peer->SetChildren("f-slow", Nodes("s", 2));
    peer->Delay("/folder/getChildren", std::chrono::seconds(60));
    const std::wstring access = kAnn + L"|p|f-mybox|f-slow";
    Post(16, access);
    WaitCaption(access);
    // Makes sure the request is really being held at the peer, so that the reset below interrupts
    // a running request and not one still to be sent.
    ASSERT_TRUE(test_wait::WaitUntil([&] { return peer->Delayed() >= 1; }));
    auto began = std::chrono::steady_clock::now();
    worker.reset();
    // The peer would hold its answer for 60 seconds, so finishing within 30 shows that the stop
    // didn't wait for it.
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(30));
    for (const Event& e : events)
        EXPECT_NE(e.msg, UM_CHILDREN_RESULT) << "a stopped worker reported";
    peer->ReleaseDelays();
}
