// New accounts checked against the real test servers and stored.
#include "client/engine/center/ControlCenter.h"
#include "client/engine/maildb/EmailDatabase.h"
#include "client/engine/protocol/EmailErrors.h"
#include "client/engine/protocol/ProtocolSettings.h"
#include "common/StringConversion.h"
#include "common/VolumeLetter.h"
#include "tests/engine/protocol/MailServers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

class AccountCheckServerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(LoadServers(servers)) << "test mail servers are not running";
        m_dir = fs::temp_directory_path() / ("ops_check_" + std::to_string(getpid()));
        fs::create_directories(m_dir / "vol");
        g_wstrVolumeLetter = Utf8ToWide((m_dir / "vol").string()) + L"/";
        dbPath = (m_dir / "VorUzur.sqlite").string();
    }
    void TearDown() override { fs::remove_all(m_dir); }

    void Trust(bool trusted)
    {
        MailTlsSettings tls;
        if (trusted)
            tls.rootCertificates = servers.RootBundle();
        SetMailTlsSettings(tls);
    }

    MailServers servers;
    std::string dbPath;
    fs::path m_dir;
};

TEST_F(AccountCheckServerTest, ChecksAndStoresOrReportsTheFailure)
{
    enum Fault
    {
        None,
        WrongPassword,
        Unreachable,
        UntrustedCertificate
    };
    const struct
    {
        bool imap, tls;
        Fault fault;
        int32_t error;
        // The holder reports a failed connection, login or TLS handshake as a
        // library failure.
    } cases[] = {
        {true, false, None, 0},
        {true, true, None, 0},
        {false, false, None, 0},
        {false, true, None, 0},
        {true, false, WrongPassword, static_cast<int32_t>(EmailError::Library)},
        {false, true, WrongPassword, static_cast<int32_t>(EmailError::Library)},
        {true, false, Unreachable, static_cast<int32_t>(EmailError::Library)},
        {false, false, Unreachable, static_cast<int32_t>(EmailError::Library)},
        {true, true, UntrustedCertificate, static_cast<int32_t>(EmailError::Library)},
        {false, true, UntrustedCertificate, static_cast<int32_t>(EmailError::Library)},
    };
    const char* const users[] = {"alice@example.test", "bob@example.test", "carol@example.test"};
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "case " << n);
        fs::remove(dbPath);
        Trust(c.fault != UntrustedCertificate);
        MailAccountInfo account = servers.Account(users[n++ % 3], c.imap, c.tls);
        if (c.fault == WrongPassword)
            account.aPassword = L"wrong";
        if (c.fault == Unreachable)
            account.aPop3IMAPPort = 1;
        CControlCenter center(dbPath);
        center.Init();
        int32_t error = 12345;
        EXPECT_EQ(center.CheckEmailSetting(account, error), c.error == 0);
        EXPECT_EQ(error, c.error);
        MailAccountInfo stored;
        EXPECT_EQ(center.GetAccountPara(account.aEmailAddress, stored), c.error == 0);
        CEmailDatabase db(dbPath);
        MailAccountInfo row;
        row.aEmailAddress = account.aEmailAddress;
        EXPECT_EQ(db.GetAccount(row), c.error == 0);
        if (c.error == 0) {
            EXPECT_NE(account.Id, 0);
            EXPECT_EQ(row.Id, account.Id);
            EXPECT_EQ(row.aPassword, account.aPassword);
            // The same address again is refused before any connection.
            MailAccountInfo again = servers.Account("alice@example.test", true, false);
            again.aEmailAddress = account.aEmailAddress;
            again.aPop3IMAPPort = 1;
            EXPECT_FALSE(center.CheckEmailSetting(again, error));
            EXPECT_EQ(error, static_cast<int32_t>(0x80010002));
        }
        center.Quit();
    }
}

TEST_F(AccountCheckServerTest, ChangedAccountKeepsItsStoredFields)
{
    Trust(true);
    CControlCenter center(dbPath);
    center.Init();
    MailAccountInfo account = servers.Account("bob@example.test", true, false);
    account.aUlverinSerAddr = L"https://cloud.example.test";
    int32_t error = 0;
    ASSERT_TRUE(center.CheckEmailSetting(account, error));
    const int32_t id = account.Id;

    MailAccountInfo changed = servers.Account("bob@example.test", false, true);
    changed.Id = id;
    changed.aUlverinSerAddr = L"";
    ASSERT_TRUE(center.CheckEmailSetting(changed, error)) << std::hex << error;
    EXPECT_EQ(error, 0);
    MailAccountInfo model;
    ASSERT_TRUE(center.GetAccountPara(changed.aEmailAddress, model));
    EXPECT_EQ(model.aReceiveType, 1);
    EXPECT_EQ(model.aUlverinSerAddr, L"https://cloud.example.test");
    EXPECT_EQ(model.Id, id);

    // A changed account that is no longer in the model.
    MailAccountInfo unknown = servers.Account("carol@example.test", true, false);
    unknown.Id = 99;
    EXPECT_FALSE(center.CheckEmailSetting(unknown, error));
    EXPECT_EQ(error, static_cast<int32_t>(0x80010006));
    EXPECT_TRUE(center.CancelCheckEmailSetting());
    center.Quit();
}

} // namespace
