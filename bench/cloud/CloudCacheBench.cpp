// The node cache and the list workers at scale, each beside a bare peer
// measured in the same run:
//  - a cloud folder of 50,000 children from the local cloud peer through the
//    list-update, select and request workers up to the 3230 message and the
//    rows written into Tamsick.sqlite behind it, beside SQLite inserting the
//    same 32-column rows in one transaction;
//  - SelectChildren of those 50,000 rows, beside a bare SQLite select;
//  - a local folder of 50,000 files to a host window in batches of 50,
//    beside a bare directory walk.
#include "cloud/service/AccountMap.h"
#include "cloud/service/SqliteCloudStorage.h"
#include "cloud/service/UlverinListWorkers.h"
#include "cloud/view/UlverinWnd.h"
#include "common/CppSQLite3.h"
#include "common/ProgramFolder.h"
#include "peers/cloud/CloudPeer.h"
#include "platform/dui/WinUser.h"
#include "platform/win/Kernel.h"
#include "platform/win/Shell.h"

#include <dirent.h>
#include <json/value.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Shared by the peer's nodes, the bare insert and the local folder, so each figure and the one
// beside it cover the same number of items.
const int kCount = 50000;

double Seconds(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}

// Every tenth node is a folder, which gives 5,000 folders and 45,000 files. Node 20 becomes "f-20"
// without an extension, node 21 becomes "d-21" with ".docx".
Json::Value Nodes()
{
    Json::Value list(Json::arrayValue);
    for (int i = 0; i < kCount; ++i) {
        Json::Value n(Json::objectValue);
        bool folder = i % 10 == 0;
        n["id"] = (folder ? "f-" : "d-") + std::to_string(i);
        n["name"] = "文件 " + std::to_string(i) + (folder ? "" : ".docx");
        n["parentid"] = "f-mybox", n["type"] = folder ? "folder" : "file", n["ownerId"] = "u-1";
        // Millisecond times do not fit in 32 bits, hence the explicit Int64. The create date grows
        // by 1 per node, while the operator date is the same for all of them.
        n["createDate"] = Json::Int64(1700000000000LL + i), n["operatorDate"] = Json::Int64(1700000000000LL);
        n["logicSize"] = Json::Int64(1000 + i), n["viewSize"] = "1.00KB", n["path"] = "我的云盘";
        // The first append turns the still null "rh" member into an array.
        n["rh"].append("open"), n["rh"].append("download"), n["rid"] = "", n["remark"] = "";
        list.append(n);
    }
    return list;
}

// The bare insert: the same 32 values per row, one prepared statement, one transaction.
double BareInsert(const std::string& path)
{
    // A file left at this path would make CREATE TABLE fail. Removing one that does not exist is
    // no error.
    fs::remove(path);
    CppSQLite3DB db;
    db.open(path.c_str());
    // The clock starts after the open, so the figure holds the table's creation, the inserts and
    // the commit.
    auto start = Clock::now();
    db.execDML("CREATE TABLE T (c1,c2,c3,c4,c5,c6,c7,c8,c9,c10,c11,c12,c13,c14,c15,c16,c17,c18,c19,c20,c21,c22,c23,"
               "c24,c25 PRIMARY KEY,c26,c27,c28,c29,c30,c31,c32);");
    // Without this, SQLite would commit after each of the 50,000 inserts, and the figure would
    // measure commits instead of rows.
    db.execDML("begin transaction;");
    CppSQLite3Statement st = db.compileStatement(
        "INSERT OR REPLACE INTO T VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?14,?15,?16,?17,?18,?19,?20,?21,"
        "?22,?23,?24,?25,?26,?27,?28,?29,?30,?31,?32);");
    for (int i = 0; i < kCount; ++i) {
        std::string id = "d-" + std::to_string(i);
        // Column 25 is the primary key and needs a different value per row, or INSERT OR REPLACE
        // would overwrite earlier rows. For i = 7 it gets "ann|p|f-mybox|d-7", column 2 gets the
        // name, and the other 30 share one constant.
        for (int c = 1; c <= 32; ++c)
            st.bind(c, c == 25 ? "ann|p|f-mybox|" + id : (c == 2 ? "文件 " + id : std::string("1700000000000")));
        // execDML also resets the statement, so the next round can bind new values to it.
        st.execDML();
    }
    db.execDML("commit transaction;");
    return Seconds(start, Clock::now());
}

// Reads the table that the cache itself filled, so it has to run after the listing has been
// written. The row count goes out through rows.
double BareSelect(const std::string& path, size_t& rows)
{
    CppSQLite3DB db;
    db.open(path.c_str());
    auto start = Clock::now();
    CppSQLite3Statement st = db.compileStatement("SELECT * FROM T_CloudStorageCache WHERE PATH_ACCESS_PARENT = ?1;");
    st.bind(1, std::string("ann@org.example|p|f-mybox"));
    rows = 0;
    for (CppSQLite3Query q = st.execQuery(); !q.eof(); q.nextRow()) {
        // Fetches all 32 columns as text, so the figure includes reading the values and not just
        // stepping over the rows.
        for (int c = 0; c < 32; ++c)
            (void)q.getStringField(c);
        ++rows;
    }
    return Seconds(start, Clock::now());
}

} // namespace

int main()
{
    // mkdtemp writes the final name into this buffer, so it has to be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/cloudcachebench-XXXXXX";
    fs::path dir = mkdtemp(tmpl);
    OverrideProgramFolder(dir.string());
    SetConnectedStateForTesting(1);

    CloudPeer peer;
    peer.AddUser("ann@org.example", "pw");
    if (!peer.Start(std::chrono::seconds(900)))
        return 1;
    peer.SetChildren("f-mybox", Nodes());
    std::string base = peer.BaseUrl();
    g_vecAccountConfig.push_back({L"ann@org.example", L"pw", std::wstring(base.begin(), base.end()), L"/tmp"});
    LoadAccountMap();
    g_nLoginStartCount = 1;

    // The window procedure below changes these counters while this thread pumps messages, so they
    // need no lock.
    size_t results = 0, rowsSeen = 0, lines = 0;
    HWND host = DuiCreateWindow(
        [&](HWND h, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
            if (msg == UM_CHILDREN_RESULT) {
                rowsSeen = reinterpret_cast<CPacketUpdateCloudStorage*>(w)->m_rows.size();
                ++results;
            } else if (msg == UM_LIST_ROWS) {
                auto* batch = reinterpret_cast<std::vector<ListRowData*>*>(l);
                lines += batch->size();
            }
            return DefWindowProc(h, msg, w, l);
        },
        L"CloudBenchHost", L"host", 0, 0, nullptr, 0, 0, 10, 10, nullptr);
    CUlverinWnd view;
    view.m_hHostWnd = host;
    g_pUlverinWnd = &view;
    // Held by pointer so that it can be destroyed at a chosen moment, before the view and the host
    // window it works with.
    auto worker = std::make_unique<CThreadListUpdate>(&view);

    // Hands the packet back as well, so that a caller can watch its state while the worker has it.
    auto post = [&](int kind, const std::wstring& access) {
        auto p = std::make_shared<CListUpdatePacket>();
        p->m_nViewKind = kind;
        p->m_strAccessPath = access;
        p->m_strDisplayPath = L"Security cloud disk\\ann@org.example\\Personal cloud disk\\My cloud disk";
        worker->PostPacket(p);
        return p;
    };

    auto start = Clock::now();
    post(16, L"ann@org.example|p|f-mybox");
    // Results arrive as window messages, so this thread has to pump them or the count would stay
    // 0. The 1 ms sleep leaves the processor to the workers.
    while (results == 0) {
        DuiPumpPending();
        Sleep(1);
    }
    // The rows are written behind the list: the figure is up to both.
    CSqliteCloudStorage::WaitForListingWrites();
    double folder = Seconds(start, Clock::now());
    double bareInsert = BareInsert((dir / "bare.sqlite").string());
    printf("cloud folder of %d children, peer to cache to 3230: %.3f s (goal < 3 s; %zu rows); "
           "SQLite's bare insert of the same rows in one transaction: %.3f s\n",
           kCount, folder, rowsSeen, bareInsert);

    std::vector<CloudFileCache> children;
    start = Clock::now();
    CSqliteCloudStorage::SelectChildren("ann@org.example|p|f-mybox", children);
    double select = Seconds(start, Clock::now());
    size_t bareRows = 0;
    double bareSelect = BareSelect(CSqliteCloudStorage::DatabasePath(), bareRows);
    printf("SelectChildren of %zu rows: %.3f s (goal < 0.5 s); bare SQLite select of %zu rows: %.3f s\n",
           children.size(), select, bareRows, bareSelect);

    fs::path local = dir / "local";
    fs::create_directories(local);
    for (int i = 0; i < kCount; ++i)
        std::ofstream(local / ("file " + std::to_string(i) + ".txt")) << "x";
    start = Clock::now();
    size_t walked = 0;
    if (DIR* d = opendir(local.c_str())) {
        while (dirent* e = readdir(d)) {
            struct stat st;
            // Skips "." and "..", which readdir also returns. The stat per entry makes the walk
            // read each file's data as well as its name.
            if (e->d_name[0] != '.' && stat((local / e->d_name).c_str(), &st) == 0)
                ++walked;
        }
        closedir(d);
    }
    double walk = Seconds(start, Clock::now());
    auto packet = post(3, local.wstring());
    start = Clock::now();
    // The wait ends once the packet's state is 0 or 3. Until then the host's batches are handled
    // here.
    while (PacketState(*packet) != 0 && PacketState(*packet) != 3) {
        DuiPumpPending();
        Sleep(1);
    }
    // Batches posted just before the state changed may still be queued. This last pump counts them
    // into lines.
    DuiPumpPending();
    double listing = Seconds(start, Clock::now());
    printf("local folder of %d files to the host in batches of 50: %.0f lines/s (%zu lines); "
           "bare directory walk with stat: %.0f entries/s\n",
           kCount, lines / listing, lines, walked / walk);

    // The worker holds a pointer to the view and posts to the host, so it goes first.
    worker.reset();
    DestroyWindow(host);
    peer.Stop();
    OverrideProgramFolder("");
    fs::remove_all(dir);
    return 0;
}
