// The panel of one signed-in account in an offscreen host, against the local
// cloud peer, for the panel's benchmarks.
#pragma once

#include "cloud/service/AccountMap.h"
#include "cloud/service/NetworkStatusWatcher.h"
#include "cloud/service/UlverinState.h"
#include "cloud/view/UlverinTree.h"
#include "cloud/view/UlverinWnd.h"
#include "cloudpanel/PanelHostWindow.h"
#include "common/ProgramFolder.h"
#include "peers/cloud/CloudPeer.h"
#include "toolkit/ToolkitTestWindow.h"

#include "platform/win/Shell.h"

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

struct PanelBenchHost
{
    static constexpr const wchar_t* kAnn = L"ann@org.example";

    // False when the peer, the host or the sign-in failed. peerUrl: a peer
    // of another process, signed in as ann; else the one here.
    bool Start(const char* tempName, const std::string& peerUrl = std::string())
    {
        // The skin, the string libraries and the host's layout are found
        // from the program folder and the sources, wherever the bench starts.
        if (chdir(PROGRAM_FOLDER) != 0)
            return false;
        setenv("MAIL_SOURCE_DIR", SOURCE_FOLDER, 0);
        CNetworkStatusWatcher::SetPollIntervalForTesting(50);
        SetConnectedStateForTesting(1);
        std::string tmpl = std::string("/tmp/") + tempName + "-XXXXXX";
        dir = mkdtemp(tmpl.data());
        OverrideProgramFolder(dir.string());
        DuiLib::CPaintManagerUI::SetResourcePath(L"./skin/");
        if (peerUrl.empty()) {
            peer.AddUser("ann@org.example", "pw");
            if (!peer.Start(std::chrono::seconds(900)))
                return false;
        }
        const std::string base = peerUrl.empty() ? peer.BaseUrl() : peerUrl;
        host = new cloudpanel_test::CHostWnd;
        if (!host->Create(nullptr, L"host", WS_POPUP | WS_VISIBLE, 0, 0, 0, 1000, 640) || !host->panel)
            return false;
        ::UpdateWindow(host->GetHWND());
        DuiPumpPending();
        configs = {{kAnn, L"pw", std::wstring(base.begin(), base.end()), (dir / "ann").wstring()}};
        host->PM().SendNotify(host->panel, L"UpdateUlverin", reinterpret_cast<WPARAM>(&configs), 0, false);
        accountNode = UlverinText(101) + L"\\" + kAnn;
        top = accountNode + L"\\" + UlverinText(102);
        mybox = top + L"\\" + UlverinText(103);
        return toolkit_test::PumpUntilTrue(
            [&] {
                DirTreeNode* n = host->panel->Tree()->FindNodeByName(accountNode);
                return n && !n->children.empty();
            },
            30);
    }
    ~PanelBenchHost()
    {
        SetConnectedStateForTesting(1);
        if (host) {
            host->Close();
            DuiPumpPending();
            delete host;
        }
        ClearAccountMap();
        peer.Stop();
        OverrideProgramFolder("");
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    CUlverinWnd& Panel() { return *host->panel; }

    std::filesystem::path dir;
    CloudPeer peer;
    cloudpanel_test::CHostWnd* host = nullptr;
    std::vector<AccountConfig> configs;
    std::wstring accountNode, top, mybox;
};
