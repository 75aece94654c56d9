// New accounts checked against the real test servers and the security-center
// peer, and stored.
#include "client/engine/center/ControlCenter.h"
#include "client/engine/maildb/EmailDatabase.h"
#include "client/engine/protocol/EmailErrors.h"
#include "client/engine/protocol/ProtocolSettings.h"
#include "common/StringConversion.h"
#include "common/VolumeLetter.h"
#include "security/client/PeerFixture.h"
#include "tests/engine/protocol/MailServers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using Answer = SecurityCenterPeer::Answer;

// Combines two sets of servers: the mail servers that LoadServers describes and the
// security-center peer that PeerTest owns. The directory, the volume root and the peer's domain
// record are set up anew for each test. The TLS trust is not part of SetUp, so a test has to call
// Trust before it makes a center.
class AccountCheckServerTest : public PeerTest
{
protected:
    void SetUp() override
    {
        // The base comes first because peer_ is used at the end of this function.
        PeerTest::SetUp();
        ASSERT_TRUE(LoadServers(servers)) << "test mail servers are not running";
        // The process id keeps test processes that run at the same time out of each other's
        // directory.
        m_dir = fs::temp_directory_path() / ("ops_check_" + std::to_string(getpid()));
        fs::create_directories(m_dir / "vol");
        // Folder names are appended straight to this prefix, so the closing slash is part of the
        // value.
        g_wstrVolumeLetter = Utf8ToWide((m_dir / "vol").string()) + L"/";
        dbPath = (m_dir / "VorUzur.sqlite").string();
        Json::Value data(Json::objectValue);
        // The first test expects the three addresses back in the account that the check has
        // stored.
        data["encryptseraddr"] = "https://enc.example.test";
        data["ulverin"] = "https://cloud.example.test";
        data["enterprisecontactsseraddr"] = "https://contacts.example.test";
        data["isEncIBCPwd"] = "0";
        peer_->SetDomain("example.test", data, Json::Value(Json::arrayValue));
    }
    void TearDown() override
    {
        fs::remove_all(m_dir);
        PeerTest::TearDown();
    }

    // With false the settings carry no root bundle, so the test servers' certificates do not
    // verify and a TLS connection ends in EmailError::Tls.
    void Trust(bool trusted)
    {
        MailTlsSettings tls;
        if (trusted)
            tls.rootCertificates = servers.RootBundle();
        SetMailTlsSettings(tls);
    }
    // The peer's address is set before Init so that the center starts with it. The caller ends the
    // center with Quit.
    std::unique_ptr<CControlCenter> MakeCenter()
    {
        auto center = std::make_unique<CControlCenter>(dbPath);
        center->SetSafeCenterAddress(Utf8ToWide(server_));
        center->Init();
        return center;
    }
    // Reads the file through a database object of its own, so the answer does not depend on what
    // the center holds in its model. The row is looked up by address.
    bool Stored(const std::wstring& address)
    {
        CEmailDatabase db(dbPath);
        MailAccountInfo row;
        row.aEmailAddress = address;
        return db.GetAccount(row);
    }
    // Counts exact matches in the peer's log. Call ClearLog first if earlier commands must not
    // count.
    size_t Requests(const std::string& cmd) const
    {
        const auto log = peer_->Commands();
        return static_cast<size_t>(std::count(log.begin(), log.end(), cmd));
    }

    MailServers servers;
    std::string dbPath;
    fs::path m_dir;
};

TEST_F(AccountCheckServerTest, ChecksBothServersAndTellsWhatFailed)
{
    // A case has one fault at most, so the expected code can be traced to a single cause.
    enum Fault
    {
        None,
        WrongPassword,
        Unreachable,
        UntrustedCertificate,
        SmtpUnreachable,
        SmtpUntrustedCertificate,
    };
    // With imap false the account receives by POP3. A wrong password is expected as SmtpAuth for
    // both kinds, so the code that reaches the caller is the sending server's, though both servers
    // get the same password.
    const struct
    {
        bool imap, tls;
        Fault fault;
        uint32_t error;
    } cases[] = {
        {true, false, None, EmailError::None},
        {true, true, None, EmailError::None},
        {false, false, None, EmailError::None},
        {false, true, None, EmailError::None},
        {true, false, WrongPassword, EmailError::SmtpAuth},
        {false, true, WrongPassword, EmailError::SmtpAuth},
        {true, false, Unreachable, EmailError::OpenFailed},
        {false, false, Unreachable, EmailError::OpenFailed},
        {true, true, UntrustedCertificate, EmailError::Tls},
        {false, true, UntrustedCertificate, EmailError::Tls},
        {true, false, SmtpUnreachable, EmailError::OpenFailed},
        {false, false, SmtpUntrustedCertificate, EmailError::Tls},
    };
    const char* const users[] = {"aurora@example.test", "bernd@example.test", "clara@example.test"};
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "case " << n);
        // The three users take turns, so case 3 has the address of case 0 again. With the old file
        // in place it would be refused as a duplicate.
        fs::remove(dbPath);
        // Both certificate faults are made by leaving out the root bundle; the account itself
        // stays correct.
        Trust(c.fault != UntrustedCertificate && c.fault != SmtpUntrustedCertificate);
        MailAccountInfo account = servers.Account(users[n++ % 3], c.imap, c.tls);
        if (c.fault == WrongPassword)
            account.aPassword = L"wrong";
        // Nothing is expected to listen on port 1, so the connection fails before any login.
        if (c.fault == Unreachable)
            account.aPop3IMAPPort = 1;
        if (c.fault == SmtpUnreachable)
            account.aSmtpPort = 1;
        // The receiving side stays without TLS and only the sending side is moved to the TLS port.
        // The Tls error can then come from SMTP alone.
        if (c.fault == SmtpUntrustedCertificate) {
            const MailAccountInfo tls = servers.Account(WideToUtf8(account.aEmailAddress), c.imap, true);
            account.aSmtp = tls.aSmtp;
            account.aSmtpPort = tls.aSmtpPort;
            account.aIsSmtpSSL = true;
        }
        auto center = MakeCenter();
        // The odd start value shows that the check writes the code on success too, where 0 is
        // expected.
        int32_t error = 12345;
        EXPECT_EQ(center->CheckEmailSetting(account, error), c.error == 0);
        EXPECT_EQ(static_cast<uint32_t>(error), c.error) << std::hex << error;
        MailAccountInfo model;
        // Model and database have to agree: a passed check puts the account in both, a failed one
        // in neither.
        EXPECT_EQ(center->GetAccountPara(account.aEmailAddress, model), c.error == 0);
        EXPECT_EQ(Stored(account.aEmailAddress), c.error == 0);
        if (c.error == 0) {
            // The check writes the new row's identifier back into the caller's account.
            EXPECT_NE(account.Id, 0);
            // The domain's services come from the security center.
            EXPECT_EQ(model.aEncryptSerAddr, L"https://enc.example.test");
            EXPECT_EQ(model.aUlverinSerAddr, L"https://cloud.example.test");
            EXPECT_EQ(model.aEnterpriseContactsSerAddr, L"https://contacts.example.test");
            EXPECT_FALSE(model.aIsSM9Salt);
            // The same address again is refused before any connection.
            MailAccountInfo again = servers.Account("aurora@example.test", true, false);
            again.aEmailAddress = account.aEmailAddress;
            // An attempt to connect to port 1 would end in OpenFailed. Getting 0x80010002 instead
            // proves that the duplicate is found first.
            again.aPop3IMAPPort = 1;
            EXPECT_FALSE(center->CheckEmailSetting(again, error));
            EXPECT_EQ(error, static_cast<int32_t>(0x80010002));
        }
        center->Quit();
    }
}

TEST_F(AccountCheckServerTest, ChangedAccountKeepsItsStoredFields)
{
    Trust(true);
    auto center = MakeCenter();
    MailAccountInfo account = servers.Account("bernd@example.test", true, false);
    account.aUlverinSerAddr = L"https://cloud.other.test";
    int32_t error = 0;
    // Emptied so that the count below covers this check alone.
    peer_->ClearLog();
    ASSERT_TRUE(center->CheckEmailSetting(account, error));
    // An account with any of its service addresses does not ask for them.
    EXPECT_EQ(Requests("A0602"), 0u);
    const int32_t id = account.Id;

    // Same address, now POP3 over TLS. The non-zero Id marks it as a change of an existing
    // account, so it is not refused as a duplicate.
    MailAccountInfo changed = servers.Account("bernd@example.test", false, true);
    changed.Id = id;
    ASSERT_TRUE(center->CheckEmailSetting(changed, error)) << std::hex << error;
    EXPECT_EQ(error, 0);
    MailAccountInfo model;
    ASSERT_TRUE(center->GetAccountPara(changed.aEmailAddress, model));
    EXPECT_EQ(model.aReceiveType, 1);
    // This address was set on the first account and not on the changed one, so it must have been
    // carried over from the stored account.
    EXPECT_EQ(model.aUlverinSerAddr, L"https://cloud.other.test");
    EXPECT_EQ(model.Id, id);

    // A changed account that is no longer in the model.
    MailAccountInfo unknown = servers.Account("clara@example.test", true, false);
    // The database holds a single account here, and its identifier is not 99.
    unknown.Id = 99;
    EXPECT_FALSE(center->CheckEmailSetting(unknown, error));
    EXPECT_EQ(error, static_cast<int32_t>(0x80010006));
    // The check above has already returned, so cancelling succeeds with nothing running.
    EXPECT_TRUE(center->CancelCheckEmailSetting());
    center->Quit();
}

TEST_F(AccountCheckServerTest, SignedInCheckBindsTheAccount)
{
    Trust(true);
    auto center = MakeCenter();
    PeerAccount& owner = peer_->AddAccount("checker", "pw", "13900000009");
    // The sign-in is what makes the check below send a binding to the security center.
    ASSERT_EQ(center->SafeCenterClient().LoginSafeCenter(L"checker", L"pw", nullptr, nullptr), 0);

    MailAccountInfo account = servers.Account("aurora@example.test", true, false);
    int32_t error = -1;
    ASSERT_TRUE(center->CheckEmailSetting(account, error)) << std::hex << error;
    EXPECT_EQ(error, 0);
    // An ASSERT, since the next lines index the first binding.
    ASSERT_EQ(owner.bindings.size(), 1u);
    EXPECT_EQ(owner.bindings[0].address, "aurora@example.test");
    EXPECT_EQ(owner.bindings[0].password, WideToUtf8(account.aPassword));

    // A refused binding stores nothing.
    peer_->Script("A0104", Answer::Code, 1017);
    MailAccountInfo refused = servers.Account("bernd@example.test", true, false);
    EXPECT_FALSE(center->CheckEmailSetting(refused, error));
    // The peer's 1017 is not passed through; the caller gets the engine's own code for a refused
    // binding.
    EXPECT_EQ(error, static_cast<int32_t>(0x80010007));
    EXPECT_FALSE(Stored(refused.aEmailAddress));
    MailAccountInfo model;
    EXPECT_FALSE(center->GetAccountPara(refused.aEmailAddress, model));

    // A security center that does not answer the domain's settings does not
    // stop the check: the account is stored and its code is handed out.
    peer_->Script("A0602", Answer::Close);
    MailAccountInfo unanswered = servers.Account("clara@example.test", true, false);
    EXPECT_TRUE(center->CheckEmailSetting(unanswered, error));
    // The result is true although the code is not 0, so a caller must decide by the return value
    // and not by the code.
    EXPECT_NE(error, 0);
    EXPECT_TRUE(Stored(unanswered.aEmailAddress));
    EXPECT_TRUE(unanswered.aEncryptSerAddr.empty());
    center->Quit();
}

} // namespace
