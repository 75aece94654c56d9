// A cloud peer with two accounts, an offscreen host window that records the
// panel's messages, and the panel's least form pointed at both.
#pragma once

#include "cloud/service/AccountMap.h"
#include "cloud/view/UlverinWnd.h"
#include "peers/cloud/CloudPeer.h"
#include "platform/dui/WinUser.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

// Gives each test a running CloudPeer with two accounts, a small host window and a CUlverinWnd
// tied to it. Messages reaching the host are first recorded in logins and listLoads, then offered
// to the view, and go to DefWindowProc if the view declines them. Hand queues accounts in the
// global g_vecAccountConfig with the peer's address.
class CloudFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        peer = std::make_unique<CloudPeer>();
        peer->AddUser("ann@org.example", "pw-ann");
        peer->AddUser("bob@org.example", "pw-bob");
        ASSERT_TRUE(peer->Start());
        host = DuiCreateWindow(
            [this](HWND h, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
                if (msg == UM_INIT_ACCOUNT_FINISH_ULVERIN && w)
                    logins.push_back(*reinterpret_cast<const std::wstring*>(w));
                if (msg == UM_START_LIST_LOAD)
                    ++listLoads;
                // The view is null while the window is being created and again during teardown, so
                // messages then take the default road.
                if (view && view->HandleMessage(msg, w, l))
                    return 0;
                return DefWindowProc(h, msg, w, l);
            },
            L"CloudHost", L"host", 0, 0, nullptr, 0, 0, 10, 10, nullptr);
        view = std::make_unique<CUlverinWnd>();
        view->m_hHostWnd = host;
        g_pUlverinWnd = view.get();
    }
    void TearDown() override
    {
        // The view goes before its host window, and pending work is pumped while the peer still
        // runs.
        view.reset();
        DestroyWindow(host);
        DuiPumpPending();
        ClearAccountMap();
        CUlverinWnd::SetClockForTesting(nullptr);
        peer->Stop();
    }
    std::wstring Url() const
    {
        std::string url = peer->BaseUrl();
        // Widening byte by byte is right only for ASCII addresses.
        return std::wstring(url.begin(), url.end());
    }
    // Accounts the host hands over: name and password.
    void Hand(const std::vector<std::pair<std::wstring, std::wstring>>& accounts)
    {
        for (const auto& [name, password] : accounts)
            g_vecAccountConfig.push_back({name, password, Url(), L"/tmp"});
    }

    std::unique_ptr<CloudPeer> peer;
    std::unique_ptr<CUlverinWnd> view;
    HWND host = nullptr;
    std::vector<std::wstring> logins; // names of the 3226 messages
    int listLoads = 0;                // 3227 messages
};
