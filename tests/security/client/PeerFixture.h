// One security-center peer for a test program, and a client pointed at it.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "common/DeploymentSettings.h"
#include "peers/common/HttpPeer.h"
#include "peers/security_center/SecurityCenterPeer.h"
#include "security_client/WardhollowDll.h"

inline const char kCheckText[] = "Tk7#pQ2wZx9";
inline const char kReplyKey[] = "R3plyK3y-0123456789abcdX";

// The peer is static and serves the whole suite, while the folder, the deployment values and the
// peer's log are prepared anew for each test.
class PeerTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        peer_ = new SecurityCenterPeer(kCheckText, kReplyKey);
        ASSERT_TRUE(peer_->Start());
    }
    static void TearDownTestSuite()
    {
        delete peer_;
        peer_ = nullptr;
    }
    void SetUp() override
    {
        folder_ = peers::MakeTempFolder("wh_client_");
        // The library reads them through the host's deployment settings.
        DeploymentSettings::SetValueForTesting("SecurityCenterCheckText", kCheckText);
        DeploymentSettings::SetValueForTesting("SecurityCenterReplyKey", kReplyKey);
        DeploymentSettings::SetValueForTesting("SecurityCenterDefaultHost", "sc.example.invalid");
        server_ = peer_->Server();
        peer_->ClearLog();
    }
    void TearDown() override
    {
        // Checked after each test, so a request whose digest the peer refused fails the test even
        // when its own expectations held.
        EXPECT_EQ(peer_->RejectedDigests(), 0);
        DeploymentSettings::ClearValuesForTesting();
        std::filesystem::remove_all(folder_);
    }
    // Signs a fresh account in; returns the sign-in result.
    int SignIn(CWardhollowDll& client, const std::string& name, const std::string& password,
               SafeCenterAccountInfo** status = nullptr)
    {
        // An existing account is left as it is, so a test can add one with its own phone number or
        // sign in with a wrong password. Otherwise the phone ends in up to four letters of the
        // name: hank gives 1390000hank, ivy gives 1390000ivy.
        if (!peer_->FindAccount(name))
            peer_->AddAccount(name, password, "1390000" + name.substr(0, 4));
        std::string user = name, pw = password;
        // Starts null, so a caller that asked for the status gets null when the sign-in ends
        // before a record is made.
        void* out = nullptr;
        int code = client.LoginSafeCenter(server_, user, pw, &out);
        if (status)
            *status = static_cast<SafeCenterAccountInfo*>(out);
        return code;
    }

    static SecurityCenterPeer* peer_;
    std::string server_;
    std::filesystem::path folder_;
};

inline SecurityCenterPeer* PeerTest::peer_ = nullptr;
