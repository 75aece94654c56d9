// GetChildren of folders of 10,000 and 65,535 nodes from the local peer:
// the time to the filled vector, and in the same run the time jsoncpp alone
// takes to parse that answer beside the listing's own reading of it. Then 20 accounts signed in on their threads:
// the time until the last login message.
#include "cloud/service/AccountMap.h"
#include "bench/BenchTime.h"
#include "cloud/service/UlverinRequestInterface.h"
#include "cloud/view/UlverinWnd.h"
#include "common/CloudFileInfo.h"
#include "common/JsonBase.h"
#include "peers/cloud/CloudPeer.h"
#include "platform/dui/WinUser.h"

#include <json/reader.h>
#include <json/value.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>


namespace {

Json::Value Nodes(int count)
{
    Json::Value list(Json::arrayValue);
    for (int i = 0; i < count; ++i) {
        Json::Value n(Json::objectValue);
        n["id"] = "d-" + std::to_string(i);
        n["name"] = "文件 " + std::to_string(i) + ".docx";
        n["parentid"] = "f-big", n["type"] = "file", n["owner"] = "ann@org.example";
        n["createDate"] = Json::Int64(1700000000000LL + i), n["operatorDate"] = Json::Int64(1700000000000LL);
        n["logicSize"] = Json::Int64(1000 + i), n["viewSize"] = "1.00KB", n["path"] = "我的云盘/big";
        n["rh"].append("open"), n["rh"].append("download"), n["rid"] = "", n["remark"] = "";
        list.append(n);
    }
    return list;
}

} // namespace

int main()
{
    CloudPeer peer;
    peer.AddUser("ann@org.example", "pw");
    for (int i = 0; i < 20; ++i)
        peer.AddUser("user" + std::to_string(i) + "@org.example", "pw");
    if (!peer.Start(std::chrono::seconds(600)))
        return 1;
    std::string base = peer.BaseUrl();
    std::wstring url(base.begin(), base.end());
    g_vecAccountConfig.push_back({L"ann@org.example", L"pw", url, L"/tmp"});
    LoadAccountMap();
    CUlverinWnd view;
    g_pUlverinWnd = &view;
    CUlverinRequestInterface ann(L"ann@org.example");
    if (!ann.Login())
        return 1;

    for (int count : {10000, 65535}) {
        std::string id = "f-big" + std::to_string(count);
        peer.SetChildren(id, Nodes(count));
        std::wstring wid(id.begin(), id.end());
        // The first listing also faults in the heap the later ones reuse: it
        // is printed apart, and the compared figures are taken after it.
        std::vector<CCloudFileInfo> children;
        auto first = Clock::now();
        ann.GetChildren(wid, L"", L"all", children);
        const double firstMs = Ms(first, Clock::now());
        children.clear();
        children.shrink_to_fit();
        auto t0 = Clock::now();
        ann.GetChildren(wid, L"", L"all", children);
        auto t1 = Clock::now();
        std::string answer;
        ann.Exchange(L"/folder/getChildren?full=true", L"rid=&sid=&folderId=" + wid + L"&start=0&limit=65535",
                     answer);
        auto t2 = Clock::now();
        // Rounds in turn: jsoncpp's bare parse of the answer (the tree is
        // freed untimed), the listing's own reading of it (everything it
        // allocates and frees), and the reading through jsoncpp's tree it
        // falls back on. Medians of wall and thread processor time.
        constexpr int kRounds = 7;
        std::vector<double> wall[3], cpu[3];
        size_t filledCount = 0;
        for (int round = 0; round < kRounds; ++round) {
            for (int road = 0; road < 3; ++road) {
                std::vector<CCloudFileInfo> filled;
                Json::Value root;
                RequestResult envelope;
                auto w0 = Clock::now();
                double c0 = ThreadCpuMs();
                if (road == 0) {
                    Json::CharReaderBuilder builder;
                    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
                    std::string errors;
                    reader->parse(answer.data(), answer.data() + answer.size(), &root, &errors);
                } else if (road == 1) {
                    ParseListingAnswer(answer, envelope, filled);
                } else {
                    Json::Value tree;
                    ParseJsonText(answer, tree);
                    envelope.ReadMembers(tree);
                    ReadFileInfoList(tree, filled);
                }
                cpu[road].push_back(ThreadCpuMs() - c0);
                wall[road].push_back(Ms(w0, Clock::now()));
                if (road == 1)
                    filledCount = filled.size();
            }
        }
        auto median = [](std::vector<double> v) {
            std::sort(v.begin(), v.end());
            return v[v.size() / 2];
        };
        const char* names[3] = {"jsoncpp_parse", "listing_read", "tree_read"};
        printf("cloud_children_%d_nodes: %zu nodes (%zu read, answer %.1f MB)\n", count, children.size(),
               filledCount, static_cast<double>(answer.size()) / 1e6);
        printf("cloud_children_%d_first_ms: %.1f ms\n", count, firstMs);
        printf("cloud_children_%d_ms: %.1f ms\n", count, Ms(t0, t1));
        printf("cloud_children_%d_fetch_ms: %.1f ms\n", count, Ms(t1, t2));
        for (int road = 0; road < 3; ++road)
            printf("cloud_children_%d_%s_ms: %.1f ms wall, %.1f ms processor (median of %d)\n", count, names[road],
                   median(wall[road]), median(cpu[road]), kRounds);
        printf("cloud_children_%d_listing_read_vs_jsoncpp_parse: %.2fx processor, %.2fx wall\n", count,
               median(cpu[1]) / median(cpu[0]), median(wall[1]) / median(wall[0]));
        printf("cloud_children_%d_tree_read_vs_jsoncpp_parse: %.2fx processor, %.2fx wall\n", count,
               median(cpu[2]) / median(cpu[0]), median(wall[2]) / median(wall[0]));
    }

    // 20 accounts on their threads, to the last login message.
    ClearAccountMap();
    int done = 0;
    HWND host = DuiCreateWindow(
        [&](HWND h, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
            if (msg == UM_INIT_ACCOUNT_FINISH_ULVERIN)
                ++done;
            return DefWindowProc(h, msg, w, l);
        },
        L"CloudBenchHost", L"host", 0, 0, nullptr, 0, 0, 10, 10, nullptr);
    view.m_hHostWnd = host;
    for (int i = 0; i < 20; ++i)
        g_vecAccountConfig.push_back({L"user" + std::to_wstring(i) + L"@org.example", L"pw", url, L"/tmp"});
    auto t0 = Clock::now();
    view.InitAccounts();
    DuiRunLoopUntil([&] { return done >= 20; });
    printf("cloud_signin_20_accounts_ms: %.1f ms\n", Ms(t0, Clock::now()));
    view.StopAccountLogins();
    DestroyWindow(host);
    peer.Stop();
    return 0;
}
