// The mail view's controls over the real engine and the test Dovecot: custom
// folders named and renamed in the mailbox tree land on the server.
#include "client/app/ControlCenterAccess.h"
#include "client/engine/center/ControlCenter.h"
#include "client/engine/maildb/EmailDatabase.h"
#include "client/engine/protocol/ProtocolSettings.h"
#include "client/ui/frame/UIText.h"
#include "client/ui/mailview/EmailWnd.h"
#include "client/ui/mailview/MailBoxTree.h"
#include "common/StringConversion.h"
#include "common/VolumeLetter.h"
#include "mailview/MailViewTestWindow.h"
#include "tests/engine/protocol/MailServers.h"
#include "tests/engine/protocol/SecondClient.h"

#include "platform/dui/Offscreen.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

using namespace DuiLib;
namespace fs = std::filesystem;

namespace {

const std::string kUser = "frank@example.test";

const wchar_t kLayout[] = LR"(<?xml version="1.0" encoding="utf-8"?>
<Window size="300,300">
  <Font id="0" name="Noto Sans" size="12" default="true"/>
  <VerticalLayout bkcolor="#FFFFFFFF">
    <MailBoxTree name="boxtree" header="hidden"/>
  </VerticalLayout>
</Window>
)";

class MailViewServer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(LoadServers(servers));
        UIText.Set(10014, L"New folder");
        dir = fs::temp_directory_path() / ("mailview_server_" + std::to_string(getpid()));
        fs::create_directories(dir / "vol");
        g_wstrVolumeLetter = Utf8ToWide((dir / "vol").string()) + L"/";
        g_strVolumeLetter = (dir / "vol").string() + "/";
        MailAccountInfo account = servers.Account(kUser, true, false);
        address = account.aEmailAddress;
        const std::string dbPath = (dir / "VorUzur.sqlite").string();
        {
            CEmailDatabase db(dbPath);
            ASSERT_TRUE(db.InsertAccount(account, ""));
        }
        center = std::make_unique<CControlCenter>(dbPath);
        center->Init();
        SetControlCenter(center.get());
        {
            std::lock_guard<std::mutex> lock(g_CurrentAccountNameLock);
            g_CurrentAccountName = address;
        }
        second = std::make_unique<SecondClient>(servers.Get("MAIL_HOST"), servers.Port("IMAP_PORT"), kUser,
                                                servers.Password(kUser));
        prefix = "T" + std::to_string(getpid()) + "_";
        g_pEmailWnd = &panel;
        wnd = new mailview_test::CControlsWnd(kLayout, L"FolderWnd",
                                              {{L"MailBoxTree", [] { return new CMailBoxTree; }}});
        ASSERT_NE(wnd->Create(nullptr, L"folders", WS_POPUP, 0, 0, 0, 300, 300), nullptr);
        wnd->ShowWindow(true);
        tree = wnd->Get<CMailBoxTree>(L"boxtree");
        tree->SetAutoDestroy(false);
        tree->GetList()->SetAutoDestroy(false);
        DuiPumpPending();
    }
    void TearDown() override
    {
        if (wnd) {
            wnd->Close();
            DuiPumpPending();
            delete wnd;
        }
        g_pEmailWnd = nullptr;
        SetControlCenter(nullptr);
        if (center)
            center->Quit();
        center.reset();
        fs::remove_all(dir);
    }

    // Types a name into the row's open edit and presses Enter.
    void Commit(CMailBoxTreeContainerElement* row, const std::wstring& name)
    {
        row->m_pEdit->SetText(name.c_str());
        Offscreen::Key(wnd->GetHWND(), VK_RETURN);
        DuiPumpPending();
    }

    MailServers servers;
    fs::path dir;
    std::wstring address;
    std::unique_ptr<CControlCenter> center;
    std::unique_ptr<SecondClient> second;
    std::string prefix;
    CEmailWnd panel;
    mailview_test::CControlsWnd* wnd = nullptr;
    CMailBoxTree* tree = nullptr;
};

TEST_F(MailViewServer, CustomFolderIsCreatedAndRenamedOnTheServer)
{
    MailTreeNode* acc = tree->AddNode(L"frank", nullptr, L"", address);
    MailTreeNode* node = tree->AddCustomFolderNode(L"", acc, L"");
    auto* row = static_cast<CMailBoxTreeContainerElement*>(node->row);
    const std::wstring made = Utf8ToWide(prefix + "made");
    const std::wstring renamed = Utf8ToWide(prefix + "re<b>");

    row->SetEditMode(true);
    EXPECT_STREQ(row->m_pEdit->GetText(), L"New folder");
    Commit(row, made);
    EXPECT_TRUE(second->FolderExists(prefix + "made"));
    EXPECT_STREQ(row->GetUserData(), made.c_str());
    EXPECT_FALSE(row->m_pEdit->IsVisible());

    row->SetEditMode(true);
    Commit(row, renamed);
    EXPECT_TRUE(second->FolderExists(prefix + "re<b>"));
    EXPECT_FALSE(second->FolderExists(prefix + "made"));
    EXPECT_STREQ(row->m_pLabel->GetText(), CustomFolderRowHtml(renamed).c_str());

    // Names the server refuses leave the edit open with the typed text and
    // the folder as it was: one that exists there but not in the tree, and
    // one too long for it.
    second->CreateFolder(prefix + "taken");
    for (const std::string& refused : {prefix + "taken", prefix + std::string(300, 'x')}) {
        const std::wstring typed = Utf8ToWide(refused);
        row->SetEditMode(true);
        Commit(row, typed);
        EXPECT_TRUE(row->m_pEdit->IsVisible()) << refused;
        EXPECT_STREQ(row->m_pEdit->GetText(), typed.c_str()) << refused;
        EXPECT_STREQ(row->GetUserData(), renamed.c_str()) << refused;
        EXPECT_TRUE(second->FolderExists(prefix + "re<b>")) << refused;
    }

    // An empty name takes only the row away; the folder stays.
    Commit(row, L"");
    EXPECT_TRUE(acc->children.empty());
    EXPECT_TRUE(second->FolderExists(prefix + "re<b>"));
    second->DeleteFolder(prefix + "re<b>");
    second->DeleteFolder(prefix + "taken");
}

} // namespace
