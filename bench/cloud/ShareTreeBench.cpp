// The share window's organisation tree of 100 departments with 20 people
// each, from the click on the colleague choice to the painted tree, against
// the local cloud peer; beside it, in the same run, the peer answering the
// same 101 tree requests sent bare.
#include "bench/BenchTime.h"
#include "cloud/service/AccountMap.h"
#include "cloud/service/UlverinRequestInterface.h"
#include "cloud/view/CloudShareWnd.h"
#include "cloud/view/UlverinWnd.h"
#include "cloud/view/controls/OrgTree.h"
#include "common/ProgramFolder.h"
#include "peers/cloud/CloudPeer.h"
#include "platform/dui/Offscreen.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

using namespace DuiLib;

// Prepares the peer, the login and the painted share window first, then times the click and the
// bare requests one after the other against the same peer.
int main()
{
    char tmpl[] = "/tmp/share-tree-bench-XXXXXX";
    const std::filesystem::path dir = mkdtemp(tmpl);
    OverrideProgramFolder(dir.string());
    CPaintManagerUI::SetResourcePath(L"./skin/");
    CloudPeer peer;
    peer.AddUser("ann@org.example", "pw");
    // Makes 2,000 people in all. The ids "dep-0" to "dep-99" are the ones the bare requests ask
    // for later.
    for (int d = 0; d < 100; ++d) {
        std::vector<std::string> people;
        for (int p = 0; p < 20; ++p)
            people.push_back("p" + std::to_string(d) + "-" + std::to_string(p) + "@org.example");
        peer.AddDepartment("dep-" + std::to_string(d), "部门 " + std::to_string(d), people);
    }
    if (!peer.Start(std::chrono::seconds(600)))
        return 1;
    const std::string base = peer.BaseUrl();
    g_vecAccountConfig.push_back(
        {L"ann@org.example", L"pw", std::wstring(base.begin(), base.end()), dir.wstring()});
    LoadAccountMap();
    CUlverinWnd view;
    g_pUlverinWnd = &view;
    CUlverinRequestInterface ann(L"ann@org.example");
    // Signing in here keeps the login out of both figures.
    if (!ann.Login())
        return 1;

    CWndCloudFileShare window(nullptr, L"ann@org.example", L"d-1", L"a.txt", L"1 KB");
    if (!window.Create(nullptr, L"分享", WS_POPUP | WS_VISIBLE, 0))
        return 1;
    ::UpdateWindow(window.GetHWND());
    // The button is found by its name in the layout; without it there is nothing to click and the
    // run ends.
    CControlUI* button = window.GetPaintManager().FindControl(L"ulverin_btnFriendShare");
    if (!button)
        return 1;
    // Clicking the middle of the button's own rectangle keeps the bench independent of the
    // layout's coordinates.
    const RECT r = button->GetPos();
    auto t0 = Clock::now();
    Offscreen::Click(window.GetHWND(), (r.left + r.right) / 2, (r.top + r.bottom) / 2);
    ::UpdateWindow(window.GetHWND());
    // Read after UpdateWindow, so the tree's painting counts too.
    auto t1 = Clock::now();
    // Without a tree the count is 0, which shows in the output that the time beside it is not that
    // of a filled tree.
    const int rows = window.OrgTree() ? window.OrgTree()->GetCount() : 0;

    // The same requests, answered and read without a tree.
    auto t2 = Clock::now();
    std::string answer;
    // One request for the top level, then one per department: 101 together.
    ann.Exchange(L"/cnode/getTheOrgTree", L"sid=", answer);
    for (int d = 0; d < 100; ++d)
        ann.Exchange(L"/cnode/getTheOrgTree", L"sid=&id=dep-" + std::to_wstring(d) + L"&type=2", answer);
    auto t3 = Clock::now();

    printf("share_tree_rows: %d rows\n", rows);
    printf("share_tree_fill_ms: %.1f ms\n", Ms(t0, t1));
    printf("share_tree_peer_requests_ms: %.1f ms\n", Ms(t2, t3));
    DestroyWindow(window.GetHWND());
    // The view is a local of main, so the global pointer is cleared before it goes out of scope.
    g_pUlverinWnd = nullptr;
    peer.Stop();
    OverrideProgramFolder("");
    // With an error code remove_all reports a failure there instead of throwing, so a leftover
    // folder does not spoil a finished run.
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return 0;
}
