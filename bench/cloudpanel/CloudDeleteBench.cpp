// Deleting rows of a 50,000-entry cloud folder in the panel: 10,000 selected
// rows and all rows after Ctrl+A, online and offline, into the recycle bin
// and for good, then restoring the recycled ones,
// each from the command to the updated list; beside the peer's bare handling
// of the same request in the same run. (The organisation tree's fill is
// measured by the share tree benchmark.)
#include "bench/BenchTime.h"
#include "cloud/service/AccountMap.h"
#include "cloud/service/NetworkStatusWatcher.h"
#include "cloud/service/SqliteCloudStorage.h"
#include "cloud/service/UlverinOfflineReplay.h"
#include "cloud/service/UlverinRequestInterface.h"
#include "cloud/service/UlverinState.h"
#include "cloud/view/UlverinList.h"
#include "cloud/view/UlverinTree.h"
#include "cloud/view/UlverinWnd.h"
#include "bench/cloudpanel/PanelBenchHost.h"
#include "common/CppSQLite3.h"
#include "common/ProgramFolder.h"
#include "peers/cloud/CloudPeer.h"
#include "toolkit/ToolkitTestWindow.h"

#include "platform/dui/Offscreen.h"

#include <json/value.h>

#include <cstdio>
#include <filesystem>
#include <string>

using namespace DuiLib;

namespace {

const std::wstring kAnn = L"ann@org.example";
constexpr int kRows = 50000;

Json::Value Nodes(int count)
{
    Json::Value list(Json::arrayValue);
    for (int i = 0; i < count; ++i) {
        Json::Value n(Json::objectValue);
        n["id"] = "d-" + std::to_string(100000 + i);
        n["name"] = "file " + std::to_string(i) + ".docx";
        n["type"] = "file";
        n["size"] = Json::Int64(i), n["logicSize"] = Json::Int64(i), n["physicalSize"] = Json::Int64(i);
        n["operatorDate"] = Json::Int64(1600000000000LL + i * 1000LL);
        n["rid"] = "";
        list.append(n);
    }
    return list;
}

std::wstring SelectedIds(CUlverinList& list)
{
    std::wstring ids;
    for (int i : list.GetSelectedIndices()) {
        const std::wstring access = list.RowUserData(i);
        ids += access.substr(access.rfind(L'|') + 1) + L",";
    }
    if (!ids.empty())
        ids.pop_back();
    return ids;
}

} // namespace

int main()
{
    PanelBenchHost bench;
    if (!bench.Start("cloudpanel-delete-bench"))
        return 1;
    CloudPeer& peer = bench.peer;
    auto* host = bench.host;
    CUlverinWnd& panel = bench.Panel();
    CUlverinList& list = *panel.List();
    const std::wstring& top = bench.top;
    const std::wstring& mybox = bench.mybox;
    const std::wstring myboxAccess = kAnn + L"|p|f-mybox";
    CUlverinRequestInterface request(kAnn);
    peer.SetChildren("f-mybox", Nodes(kRows));

    // A fresh listing of the folder: every row back in list and cache.
    auto fill = [&] {
        SetConnectedStateForTesting(1);
        panel.Navigate(12, top, kAnn + L"|p");
        toolkit_test::PumpUntilTrue([&] { return list.GetCount() == 4; }, 60);
        panel.Navigate(16, mybox, myboxAccess);
        if (!toolkit_test::PumpUntilTrue([&] { return list.GetCount() == kRows; }, 300))
            return false;
        // Back online, the replay sends what an offline run queued: each
        // command is timed once it is done, not beside it.
        return toolkit_test::PumpUntilTrue(
            [&] { return !panel.OfflineReplay() || !panel.OfflineReplay()->IsBusy(); }, 300);
    };
    auto selectEveryFifth = [&] {
        list.ClearSelection();
        for (int i = 0; i < kRows; i += 5)
            list.AddSelectedIndex(i);
    };
    // The command to the updated list; the request itself goes out after.
    auto timeCommand = [&](int flag) {
        auto t0 = Clock::now();
        list.ProcessSelection(panel, flag);
        ::UpdateWindow(host->GetHWND());
        return Ms(t0, Clock::now());
    };
    auto waitForRequests = [&](const char* path, size_t n) {
        toolkit_test::PumpUntilTrue([&] { return peer.Requests(path).size() >= n; }, 120);
    };

    // An offline run's records were done by the bare request that follows
    // it: the peer would refuse them, they would stay queued, and every later
    // run would be timed beside a replay sending them again.
    auto dropQueued = [&] {
        toolkit_test::PumpUntilTrue([&] { return !panel.OfflineReplay() || !panel.OfflineReplay()->IsBusy(); }, 300);
        CppSQLite3DB db;
        db.open(CSqliteCloudStorage::DatabasePath().c_str());
        db.setBusyTimeout(60000);
        db.execDML("DELETE FROM T_OperationOffLine;");
    };

    // flag: 0 into the recycle bin, 2 for good ("Shift delete").
    struct Run
    {
        const char* name;
        bool all;
        bool online;
        int flag;
    };
    size_t sent = 0;
    for (const Run& r : {Run{"delete_10000_of_50000", false, true, 0}, Run{"delete_all_50000", true, true, 0},
                         Run{"delete_10000_of_50000_offline", false, false, 0},
                         Run{"delete_all_50000_offline", true, false, 0},
                         Run{"delete_for_good_10000_of_50000", false, true, 2},
                         Run{"delete_for_good_all_50000", true, true, 2},
                         Run{"delete_for_good_all_50000_offline", true, false, 2}}) {
        if (!fill())
            return 1;
        if (r.all)
            panel.ResponseCombinationKeyEvent('A');
        else
            selectEveryFifth();
        const std::wstring ids = SelectedIds(list);
        SetConnectedStateForTesting(r.online ? 1 : 0);
        const double command = timeCommand(r.flag);
        const size_t left = list.GetCount();
        if (r.online)
            waitForRequests("/cnode/delCNode", ++sent);
        auto t1 = Clock::now();
        if (r.flag == 2)
            request.DeleteNodesForever(ids);
        else
            request.DeleteNodes(ids);
        const double bare = Ms(t1, Clock::now());
        ++sent;
        if (!r.online)
            dropQueued();
        std::printf("%s: %.1f ms (%zu rows left) beside the peer's bare request %.1f ms\n", r.name, command, left,
                    bare);
    }

    // Restore the recycled rows of the cache, all of them, online and offline.
    for (bool online : {true, false}) {
        std::vector<CloudFileCache> rows;
        CSqliteCloudStorage::SelectChildren(DuiToUtf8(kAnn + L"|p|f-recycle"), rows);
        if (rows.empty())
            return 1;
        list.RemoveAll();
        list.ShowCacheRows(rows, 19);
        panel.m_viewKind = 19;
        list.SelectAllRows();
        const std::wstring ids = SelectedIds(list);
        SetConnectedStateForTesting(online ? 1 : 0);
        const double command = timeCommand(1);
        if (online)
            waitForRequests("/cnode/restoreCNode", 1);
        auto t1 = Clock::now();
        request.RestoreNodes(ids);
        const double bare = Ms(t1, Clock::now());
        if (!online)
            dropQueued();
        std::printf("restore_%zu%s: %.1f ms beside the peer's bare request %.1f ms\n", rows.size(),
                    online ? "" : "_offline", command, bare);
        // The offline run restores rows the online one put back: move them
        // into the bin again for it.
        if (online) {
            std::vector<CloudFileCache> back;
            CSqliteCloudStorage::SelectChildren(DuiToUtf8(myboxAccess), back);
            std::vector<std::string> a2, d2;
            for (const CloudFileCache& row : back) {
                a2.push_back(row.m_strAccessPath);
                d2.push_back(row.m_strDisplayPath);
            }
            CSqliteCloudStorage::MoveRowsToRecycle(DuiToUtf8(kAnn), a2, d2);
        }
    }

    return 0;
}
