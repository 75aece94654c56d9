// The tree's folder commands and the import against the test Dovecot: the
// new and renamed folder exist there, and imported files land in the folder
// chosen with them.
#include "mailmenus/MenuHost.h"

#include "common/VolumeLetter.h"
#include "platform/dui/Dialogs.h"
#include "tests/engine/protocol/MailServers.h"
#include "tests/engine/protocol/SecondClient.h"

#include <fstream>

using namespace DuiLib;
using namespace mailmenus_test;

namespace {

const std::string kUser = "walter@example.test";

// Ties three views of one mailbox together: folders made on the server through a second client,
// matching rows in the local database, and the panel's tree built from those rows. A test drives
// the panel, then asks the second client what the server really holds.
class MailMenusServer : public MenuFixture
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(LoadServers(servers));
        // The process id keeps runs apart on a shared server: process 4711 works with "M4711_A"
        // and "M4711_B", and cleanup deletes just names with that prefix.
        prefix = "M" + std::to_string(getpid()) + "_";
        second = std::make_unique<SecondClient>(servers.Get("MAIL_HOST"), servers.Port("IMAP_PORT"), kUser,
                                                servers.Password(kUser));
        for (const char* f : {"A", "B"})
            second->CreateFolder(prefix + f);
        MakeProgramFolder("<AutoLogin><Frequent><a>1</a><a>1</a><a>1</a><a>1</a><a>1</a><a>1</a></Frequent>"
                          "</AutoLogin>");
        // Imported mails are cached on the volume.
        fs::create_directories(root / "vol");
        // The wide and the narrow global must name the same folder, both ending in a slash. They
        // outlive the fixture, so TearDown clears them.
        g_wstrVolumeLetter = Utf8ToWide((root / "vol").string()) + L"/";
        g_strVolumeLetter = (root / "vol").string() + "/";
        MailAccountInfo account = servers.Account(kUser, true, false);
        address = account.aEmailAddress;
        {
            // The inner block closes the database object before the panel is opened. The account
            // goes in before the folders because their rows carry its Id.
            CEmailDatabase db(dbPath);
            ASSERT_TRUE(db.InsertAccount(account, ""));
            for (const std::string& f : {std::string("INBOX"), prefix + "A", prefix + "B"}) {
                int32_t id = 0;
                ASSERT_TRUE(db.InsertFolder(Utf8ToWide(f), account.Id, 0, id));
            }
        }
        OpenMenuPanel();
        center->Init();
        wnd->PM().SendNotify(panel, DUI_MSGTYPE_WINDOWINIT, 0, 0, false);
        panel->m_bReceiveBlocked = 1;
        panel->ReloadMailBoxTree();
        DuiPumpPending();
        UIText.Set(10014, L"New folder");
    }
    void TearDown() override
    {
        // A running import still uses the panel, so it has to end before the base class takes the
        // window down.
        if (panel)
            toolkit_test::PumpUntilTrue([&] { return !panel->m_bImporting; }, 60);
        MenuFixture::TearDown();
        g_wstrVolumeLetter.clear();
        g_strVolumeLetter.clear();
        // Lists both names of the rename test, since a failure halfway can leave either one
        // behind; names that don't exist are skipped.
        for (const char* f : {"A", "B", "made", "renamed"})
            if (second && second->FolderExists(prefix + f))
                second->DeleteFolder(prefix + f);
    }
    // Finds a row by the folder name kept as its user data, and returns -1 when no row has it.
    int FolderRow(const std::string& folder)
    {
        for (int i = 0; i < tree->GetCount(); ++i)
            if (tree->GetItemAt(i)->GetUserData() == Utf8ToWide(folder).c_str())
                return i;
        return -1;
    }
    std::wstring MakeEml(const std::string& name, const std::string& subject)
    {
        const fs::path p = root / (name + ".eml");
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before its path is returned. The subject also forms the Message-Id, so different
        // subjects give different ids.
        std::ofstream(p, std::ios::binary)
            << "From: Importer <imp@example.test>\r\nTo: " << kUser << "\r\nSubject: " << subject
            << "\r\nDate: Mon, 01 May 2017 10:00:00 +0000\r\nMessage-Id: <" << subject
            << "@example.test>\r\nMIME-Version: 1.0\r\nContent-Type: text/plain\r\n\r\n"
            << "Body\r\n";
        return Utf8ToWide(p.string());
    }
    std::vector<std::string> SubjectsOf(const std::string& folder)
    {
        std::vector<std::string> s = second->Subjects(folder);
        // Sorting makes the comparison independent of arrival order, yet a mail imported twice
        // still shows up as a repeated subject.
        std::sort(s.begin(), s.end());
        return s;
    }

    MailServers servers;
    std::unique_ptr<SecondClient> second;
    std::string prefix;
    std::wstring address;
};

TEST_F(MailMenusServer, NewFolderAndRenameLandOnTheServer)
{
    const int inbox = FolderRow("INBOX");
    ASSERT_GE(inbox, 0);
    tree->SelectItem(inbox);
    SendItem(L"menu_Add_Folder");
    auto* row = panel->m_pEditingFolderRow;
    ASSERT_NE(row, nullptr);
    ASSERT_TRUE(row->m_pEdit->IsVisible());
    row->m_pEdit->SetText(Utf8ToWide(prefix + "made").c_str());
    Offscreen::Key(wnd->GetHWND(), VK_RETURN);
    DuiPumpPending();
    EXPECT_TRUE(second->FolderExists(prefix + "made"));

    const int made = FolderRow(prefix + "made");
    ASSERT_GE(made, 0);
    tree->SelectItem(made);
    SendItem(L"menu_Rename_Folder");
    auto* edited = static_cast<CMailBoxTreeContainerElement*>(tree->GetItemAt(made));
    ASSERT_TRUE(edited->m_pEdit->IsVisible());
    edited->m_pEdit->SetText(Utf8ToWide(prefix + "renamed").c_str());
    Offscreen::Key(wnd->GetHWND(), VK_RETURN);
    DuiPumpPending();
    EXPECT_TRUE(second->FolderExists(prefix + "renamed"));
    // Without this check, a rename that merely created a second folder would pass.
    EXPECT_FALSE(second->FolderExists(prefix + "made"));
}

TEST_F(MailMenusServer, ImportedFilesLandInTheFolderChosenWithThem)
{
    // Set one for A, with a file that is no mail between two that are.
    const fs::path broken = root / "broken.eml";
    // The explicit length keeps the three zero bytes; without it the string would end at the first
    // and the file would be empty.
    std::ofstream(broken, std::ios::binary) << std::string("\0\0\0", 3);
    ClickRow(FolderRow(prefix + "A"));
    // The answer is queued before the command that opens the dialog. With the broken file in the
    // middle, a3 arrives only if the import carries on after a failure.
    Offscreen::QueueDialogAnswer({MakeEml("a1", "a1"), Utf8ToWide(broken.string()), MakeEml("a3", "a3")});
    SendItem(L"menu_Import_Mail");
    // Folder B is clicked while the import runs, and more files are chosen.
    ClickRow(FolderRow(prefix + "B"));
    Offscreen::QueueDialogAnswer({MakeEml("b1", "b1"), MakeEml("b2", "b2")});
    SendItem(L"menu_Import_Mail");
    ASSERT_TRUE(toolkit_test::PumpUntilTrue([&] { return !panel->m_bImporting; }, 60));
    EXPECT_EQ(SubjectsOf(prefix + "A"), (std::vector<std::string>{"a1", "a3"}));
    EXPECT_EQ(SubjectsOf(prefix + "B"), (std::vector<std::string>{"b1", "b2"}));
    EXPECT_TRUE(panel->m_listImportFiles.empty());
    // The shown folder (B) was refilled with its imports.
    ASSERT_TRUE(toolkit_test::PumpUntilTrue([&] { return ShownSubjects().size() == 2u; }));

    // An empty choice queues nothing and starts nothing.
    SendItem(L"menu_Import_Mail");
    // Both queued answers are used up by now, which is what makes this choice empty.
    EXPECT_FALSE(panel->m_bImporting);
}

} // namespace
