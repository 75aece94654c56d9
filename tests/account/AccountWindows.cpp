#include "account/AccountWindows.h"

#include "platform/win/Module.h"

namespace account_test {

void LoadAccountTexts()
{
    // The English resource library by bare name, as the program loads it
    // (a copy sits beside the test programs).
    g_hEmailPellomir = LoadLibraryA("PellomirEN.so");
    ASSERT_NE(g_hEmailPellomir, nullptr);
    const std::pair<UINT, UINT> blocks[] = {{10078, 10081}, {30601, 30602}, {10231, 10232}, {10308, 10308},
                                            {10330, 10337}, {10383, 10383}, {10501, 10519}, {10901, 10926}};
    for (const auto& b : blocks)
        LoadUITextRange(b.first, b.second);
}

void AccountWindowTest::SetUp()
{
    PeerTest::SetUp();
    ASSERT_TRUE(LoadServers(servers)) << "test mail servers are not running";
    m_dir = fs::temp_directory_path() / ("acct_" + std::to_string(getpid()));
    fs::remove_all(m_dir);
    fs::create_directories(m_dir / "vol");
    g_wstrVolumeLetter = Utf8ToWide((m_dir / "vol").string()) + L"/";
    OverrideProgramFolder(m_dir.string() + "/");
    {
        std::ofstream(m_dir / "AutoLogin.xml") << "<?xml version=\"1.0\" ?>\n<AutoLogin></AutoLogin>\n";
    }
    WritePresets(false);
    dbPath = (m_dir / "VorUzur.sqlite").string();
    Json::Value data(Json::objectValue);
    data["encryptseraddr"] = "https://enc.example.test";
    data["enterprisecontactsseraddr"] = "https://contacts.example.test";
    data["isEncIBCPwd"] = "0";
    peer_->SetDomain("example.test", data, Json::Value(Json::arrayValue));
    UseTestRoots(servers);
    RestartCenter();
    view = std::make_unique<CEmailWnd>();
    g_pEmailWnd = view.get();
    g_listAccount.clear();
    g_CurAccountInfo = MailAccountInfo();
    g_CurrentAccountName.clear();
}

void AccountWindowTest::TearDown()
{
    SetControlCenter(nullptr);
    center.reset();
    g_pEmailWnd = nullptr;
    view.reset();
    OverrideProgramFolder("");
    fs::remove_all(m_dir);
    PeerTest::TearDown();
}

void AccountWindowTest::RestartCenter()
{
    SetControlCenter(nullptr);
    center.reset();
    center = std::make_unique<CControlCenter>(dbPath);
    center->SetSafeCenterAddress(Utf8ToWide(server_));
    center->Init();
    SetControlCenter(center.get());
}

void AccountWindowTest::WritePresets(bool pop3)
{
    const std::string host = servers.Get("MAIL_TLS_HOST");
    std::ofstream out(m_dir / "EmailAddressSetting.xml");
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<EmailAddressSettings>\n<EmailServerSetting>\n"
        << "<Domain>example.test</Domain>\n"
        << "<IMAPServer>" << host << "</IMAPServer><IMAPSSLPort>" << servers.Get("IMAPS_PORT")
        << "</IMAPSSLPort><IMAPPort>" << servers.Get("IMAP_PORT") << "</IMAPPort>\n"
        << "<POP3Server>" << host << "</POP3Server><POP3SSLPort>" << servers.Get("POP3S_PORT")
        << "</POP3SSLPort><POP3Port>" << servers.Get("POP3_PORT") << "</POP3Port>\n"
        << "<SMTPServer>" << host << "</SMTPServer><SMTPSSLPort>" << servers.Get("SMTPS_PORT")
        << "</SMTPSSLPort><SMTPPort>" << servers.Get("SMTP_PORT") << "</SMTPPort>\n"
        << "<IsSSLReceive>true</IsSSLReceive><IsUsePOP3>" << (pop3 ? "true" : "false")
        << "</IsUsePOP3><IsSSLSend>true</IsSSLSend>\n</EmailServerSetting>\n"
        // Fixed ports where nothing listens, for pictures that do not change between runs.
        << "<EmailServerSetting><Domain>shots.test</Domain><IMAPServer>localhost</IMAPServer>"
        << "<IMAPSSLPort>1</IMAPSSLPort><IMAPPort>2</IMAPPort><POP3Server>localhost</POP3Server>"
        << "<POP3SSLPort>3</POP3SSLPort><POP3Port>4</POP3Port><SMTPServer>localhost</SMTPServer>"
        << "<SMTPSSLPort>5</SMTPSSLPort><SMTPPort>6</SMTPPort></EmailServerSetting>\n</EmailAddressSettings>\n";
}

} // namespace account_test
