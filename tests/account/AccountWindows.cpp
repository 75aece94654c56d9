/*
 * Gives an account-window test its surroundings and takes them away again. SetUp makes a scratch
 * folder named after the process, points the program folder at it, writes the presets and only
 * then starts the engine through RestartCenter; the mail view and the global account state follow.
 * TearDown first waits for the add-account workers, then takes things down. The engine is
 * published through SetControlCenter, so that pointer has to be cleared before the engine is
 * destroyed.
 */
#include "account/AccountWindows.h"
#include "account/PresetFile.h"
#include "WaitUntil.h"
#include "client/ui/account/AddEmailAddressWnd.h"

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
    // Clears what an earlier process with the same id may have left, so the database starts empty.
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
    // A closed dialog's workers may still be asking the engine.
    EXPECT_TRUE(
        test_wait::WaitUntil([] { return AddAccountWorkersRunning() == 0; }, std::chrono::seconds(120)));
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
    // The old engine goes before the new one is made; assigning make_unique alone would build the
    // second while the first was still alive on dbPath.
    center.reset();
    center = std::make_unique<CControlCenter>(dbPath);
    center->SetSafeCenterAddress(Utf8ToWide(server_));
    center->Init();
    SetControlCenter(center.get());
}

void AccountWindowTest::WritePresets(bool pop3)
{
    WritePresetFile(m_dir, servers, pop3);
}

} // namespace account_test
