// The cloud-disk panel in an offscreen host against the local cloud peer:
// from the click on My cloud disk to the sorted, painted list of 5,000 and
// 50,000 entries, beside the bare children request of the same folder in the
// same run; then the list's own fill and sort, the header re-sorts, the
// search filter, Ctrl+A, the offline fill from the cache (beside the cache's
// read of the folder alone), the paint of one scrolled frame beside a
// 500-row folder's, and the panel's peak memory: the peer serves from a
// process of its own, as the service does, and the bare request is made
// before the click, so that neither its records nor the peer's count.
#include "cloud/service/AccountMap.h"
#include "bench/BenchTime.h"
#include "cloud/service/CloudRecords.h"
#include "cloud/service/NetworkStatusWatcher.h"
#include "cloud/service/SqliteCloudStorage.h"
#include "cloud/service/UlverinListWorkers.h"
#include "cloud/service/UlverinRequestInterface.h"
#include "cloud/service/UlverinState.h"
#include "cloud/view/UlverinList.h"
#include "cloud/view/UlverinTree.h"
#include "cloud/view/UlverinWnd.h"
#include "common/ProgramFolder.h"
#include "peers/cloud/CloudPeer.h"
#include "cloudpanel/PanelHostWindow.h"
#include "bench/cloudpanel/PanelBenchHost.h"
#include "toolkit/ToolkitTestWindow.h"

#include "platform/dui/Offscreen.h"
#include "platform/win/Shell.h"

#include <json/value.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>

using namespace DuiLib;

namespace {

const std::wstring kAnn = L"ann@org.example";

// A tenth folders; names of mixed length with CJK; dates and sizes spread.
Json::Value Nodes(int count)
{
    static const char* words[] = {"季度报告", "plan", "Übersicht", "合同草案 final", "x", "会议纪要-二〇二六"};
    Json::Value list(Json::arrayValue);
    for (int i = 0; i < count; ++i) {
        const bool folder = i % 10 == 0;
        Json::Value n(Json::objectValue);
        n["id"] = (folder ? "f-" : "d-") + std::to_string(100000 + i);
        n["name"] = std::string(words[i % 6]) + " " + std::to_string(i * 7919 % count) + (folder ? "" : ".docx");
        n["type"] = folder ? "folder" : "file";
        const int64_t size = folder ? 0 : (i * 104729LL) % 50000000;
        n["size"] = Json::Int64(size), n["logicSize"] = Json::Int64(size), n["physicalSize"] = Json::Int64(size);
        n["viewSize"] = std::to_string(size / 1024) + " KB";
        n["operatorDate"] = Json::Int64(1600000000000LL + (i * 2654435761LL) % 100000000000LL);
        n["rid"] = "";
        list.append(n);
    }
    return list;
}

// The peer in a child made before any thread: it gives its address, then
// for each count read from the bench lists that many nodes in My cloud disk
// and answers once it does.
class PeerProcess
{
public:
    bool Start()
    {
        int down[2], up[2];
        if (pipe(down) != 0 || pipe(up) != 0)
            return false;
        m_pid = fork();
        if (m_pid == 0) {
            close(down[1]);
            close(up[0]);
            _exit(Serve(fdopen(down[0], "r"), fdopen(up[1], "w")));
        }
        close(down[0]);
        close(up[1]);
        if (m_pid < 0)
            return false;
        m_to = fdopen(down[1], "w");
        m_from = fdopen(up[0], "r");
        char line[512] = {};
        if (!m_to || !m_from || !std::fgets(line, sizeof line, m_from))
            return false;
        m_url = line;
        while (!m_url.empty() && (m_url.back() == '\n' || m_url.back() == '\r'))
            m_url.pop_back();
        return !m_url.empty();
    }
    bool SetChildren(int count)
    {
        int done = -1;
        return std::fprintf(m_to, "%d\n", count) > 0 && std::fflush(m_to) == 0 &&
               std::fscanf(m_from, "%d", &done) == 1 && done == count;
    }
    const std::string& Url() const { return m_url; }
    ~PeerProcess()
    {
        if (m_to)
            std::fclose(m_to);
        if (m_from)
            std::fclose(m_from);
        if (m_pid > 0)
            waitpid(m_pid, nullptr, 0);
    }

private:
    // Until the bench closes its end; the peer's store goes with it.
    static int Serve(FILE* in, FILE* out)
    {
        CloudPeer peer;
        peer.AddUser("ann@org.example", "pw");
        if (!in || !out || !peer.Start(std::chrono::seconds(900)))
            return 1;
        std::fprintf(out, "%s\n", peer.BaseUrl().c_str());
        std::fflush(out);
        int count = 0;
        while (std::fscanf(in, "%d", &count) == 1) {
            peer.SetChildren("f-mybox", Nodes(count));
            std::fprintf(out, "%d\n", count);
            std::fflush(out);
        }
        peer.Stop();
        return 0;
    }

    pid_t m_pid = -1;
    FILE* m_to = nullptr;
    FILE* m_from = nullptr;
    std::string m_url;
};

} // namespace

int main()
{
    PeerProcess peer;
    if (!peer.Start())
        return 1;
    PanelBenchHost bench;
    if (!bench.Start("cloudpanel-bench", peer.Url()))
        return 1;
    auto* host = bench.host;
    CUlverinWnd& panel = bench.Panel();
    CUlverinList& list = *panel.List();
    const std::wstring& top = bench.top;
    const std::wstring& mybox = bench.mybox;
    CUlverinRequestInterface request(kAnn);

    // The list as left by the last step is painted first: that layout belongs
    // to the step, the frames after it only to scrolling.
    auto paintFrame = [&] {
        list.Invalidate();
        ::UpdateWindow(host->GetHWND());
        auto t0 = Clock::now();
        for (int i = 0; i < 30; ++i) {
            list.Scroll(0, 22 * 3);
            list.Invalidate();
            ::UpdateWindow(host->GetHWND());
        }
        return Ms(t0, Clock::now()) / 30;
    };

    double paint500 = 0;
    for (int count : {500, 5000, 50000}) {
        if (!peer.SetChildren(count))
            return 1;
        // The bench's own records go before the click: the peak is the panel's.
        double bare = 0;
        {
            std::vector<CCloudFileInfo> children;
            auto t1 = Clock::now();
            request.GetChildren(L"f-mybox", L"", L"all", children);
            bare = Ms(t1, Clock::now());
        }
        // Leave the folder so that the click is a new navigation.
        panel.Navigate(12, top, kAnn + L"|p");
        toolkit_test::PumpUntilTrue([&] { return list.GetCount() == 4; }, 30);

        auto t0 = Clock::now();
        panel.Navigate(16, mybox, kAnn + L"|p|f-mybox");
        toolkit_test::PumpUntilTrue([&] { return list.GetCount() == count; }, 120);
        ::UpdateWindow(host->GetHWND());
        const double clickToList = Ms(t0, Clock::now());

        // The cache's own read of the folder: the offline fill's first step,
        // once the listing is written.
        CSqliteCloudStorage::WaitForListingWrites();
        std::vector<CloudListedNode> rows;
        auto tc = Clock::now();
        CSqliteCloudStorage::SelectListedChildren(DuiToUtf8(kAnn + L"|p|f-mybox"), 0, rows);
        const double cacheRead = Ms(tc, Clock::now());
        auto t2 = Clock::now();
        list.RemoveAll();
        list.ShowCacheRows(std::move(rows), 16);
        list.SortRows(16, -1, L"LastWriteTime", false, kAnn + L"|p|f-mybox");
        const double fill = Ms(t2, Clock::now());
        rows = {};

        auto t3 = Clock::now();
        list.SortRows(16, 0, L"Name", true, kAnn + L"|p|f-mybox");
        const double byName = Ms(t3, Clock::now());
        auto t4 = Clock::now();
        list.SortRows(16, 2, L"Size", true, kAnn + L"|p|f-mybox");
        const double bySize = Ms(t4, Clock::now());

        // A name part that about a sixth of the rows hold.
        CControlUI* search = host->PM().FindControl(L"ulverin_search");
        search->SetText(L"plan");
        search->SetFocus();
        auto t6 = Clock::now();
        panel.ResponseDefaultKeyEvent(VK_RETURN);
        ::UpdateWindow(host->GetHWND());
        const double filter = Ms(t6, Clock::now());
        int shown = 0;
        for (int i = 0; i < list.GetCount(); ++i)
            shown += list.IsRowShown(i);
        search->SetText(L"");
        for (int i = 0; i < list.GetCount(); ++i)
            list.SetRowShown(i, true);

        auto t5 = Clock::now();
        panel.ResponseCombinationKeyEvent('A');
        const double selectAll = Ms(t5, Clock::now());
        list.ClearSelection();

        // What the list worker sends while the network is down.
        const std::string access = DuiToUtf8(kAnn + L"|p|f-mybox");
        auto t7 = Clock::now();
        ::SendMessage(host->GetHWND(), UM_LIST_FROM_CACHE, 16, reinterpret_cast<LPARAM>(&access));
        ::UpdateWindow(host->GetHWND());
        const double offline = Ms(t7, Clock::now());
        const int offlineRows = list.GetCount();

        const double paint = paintFrame();
        if (count == 500) {
            paint500 = paint;
            continue;
        }
        std::printf("click_to_sorted_list_%d: %.1f ms\n", count, clickToList);
        std::printf("bare_get_children_%d: %.1f ms\n", count, bare);
        std::printf("fill_and_sort_%d: %.1f ms\n", count, fill);
        std::printf("resort_by_name_%d: %.1f ms\n", count, byName);
        std::printf("resort_by_size_%d: %.1f ms\n", count, bySize);
        std::printf("search_filter_%d: %.1f ms (%d rows shown)\n", count, filter, shown);
        std::printf("select_all_%d: %.1f ms\n", count, selectAll);
        std::printf("offline_fill_from_cache_%d: %.1f ms (%d rows) beside the cache's read alone %.1f ms\n", count,
                    offline, offlineRows, cacheRead);
        std::printf("paint_per_scrolled_frame_%d: %.2f ms\n", count, paint);
        std::printf("paint_per_scrolled_frame_500: %.2f ms\n", paint500);
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("peak_memory: %ld KB\n", usage.ru_maxrss);

    return 0;
}
