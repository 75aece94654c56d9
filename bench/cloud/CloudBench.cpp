// GetChildren of folders of 10,000 and 65,535 nodes from the local peer:
// the time to the filled vector, and in the same run the time jsoncpp alone
// takes to parse that answer. Then 20 accounts signed in on their threads:
// the time until the last login message.
#include "cloud/service/AccountMap.h"
#include "bench/BenchTime.h"
#include "cloud/service/UlverinRequestInterface.h"
#include "cloud/view/UlverinWnd.h"
#include "common/JsonBase.h"
#include "peers/cloud/CloudPeer.h"
#include "platform/dui/WinUser.h"

#include <json/value.h>

#include <chrono>
#include <cstdio>
#include <string>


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
        Json::Value root;
        ParseJsonText(answer, root);
        auto t3 = Clock::now();
        std::vector<CCloudFileInfo> filled;
        ParseFileInfoList(answer, filled);
        auto t4 = Clock::now();
        printf("cloud_children_%d_nodes: %zu nodes\n", count, children.size());
        printf("cloud_children_%d_first_ms: %.1f ms\n", count, firstMs);
        printf("cloud_children_%d_ms: %.1f ms\n", count, Ms(t0, t1));
        printf("cloud_children_%d_fetch_ms: %.1f ms\n", count, Ms(t1, t2));
        printf("cloud_children_%d_jsoncpp_parse_ms: %.1f ms\n", count, Ms(t2, t3));
        printf("cloud_children_%d_parse_and_fill_ms: %.1f ms\n", count, Ms(t3, t4));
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
