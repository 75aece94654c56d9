// The import wizard end to end: opened from the main menu over the mail
// panel, importing .eml files into a folder of a real account on the test
// Dovecot, and cancelled or closed in the middle of a long import.
#include "client/ui/small/ImportWnd.h"

#include "client/ui/account/UiRelay.h"
#include "client/ui/frame/UIText.h"
#include "common/VolumeLetter.h"
#include "frame/BoxDriver.h"
#include "mailmenus/MenuHost.h"
#include "platform/dui/Dialogs.h"
#include "tests/engine/protocol/MailServers.h"
#include "tests/engine/protocol/SecondClient.h"
#include "tests/small/SmallWindows.h"

#include <algorithm>
#include <fstream>
#include <set>

using namespace DuiLib;
namespace fs = std::filesystem;

namespace {

// The fixture adds this account to the database, logs the second IMAP client in with it, and
// writes it as the recipient of each made .eml.
const std::string kUser = "wendy@example.test";

// Sets up one account so that three places agree before a test starts: two fresh folders on the
// server, their rows in the local database, and the rows of the panel's tree. A test makes its
// files with MakeEml and passes a script to RunWizard, which runs it while the wizard is open.
// After WorkersDone it compares what the engine lists (Held), what the database file holds
// (Stored) and what the server shows (imap). The order in SetUp matters: the folders and rows
// exist before the panel opens and loads its tree.
class ImportWizard : public mailmenus_test::MenuFixture
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(LoadServers(servers));
        small_test::LoadSmallWindowTexts();
        // The last pair has the same id at both ends. RefusedOk passes that text to BoxDriver to
        // name the message box it expects.
        for (auto [from, to] : {std::pair{10078, 10079}, {10263, 10264}, {10272, 10273}, {10308, 10308}})
            LoadUITextRange(from, to);
        // Counts the tests of this process, so the first one works in Imp1_A and Imp1_B and the
        // next in Imp2_A and Imp2_B.
        static int run = 0;
        // Names without the process id: they show in the screenshot. The
        // user is this test's alone.
        prefix = "Imp" + std::to_string(++run) + "_";
        imap = std::make_unique<SecondClient>(servers.Get("MAIL_HOST"), servers.Port("IMAP_PORT"), kUser,
                                              servers.Password(kUser));
        for (const char* f : {"A", "B"}) {
            // The numbering starts at 1 again in each run, so a run that ended before TearDown can
            // have left a folder of this name. Its old mails would spoil the comparisons of whole
            // folder contents.
            if (imap->FolderExists(prefix + f))
                imap->DeleteFolder(prefix + f);
            imap->CreateFolder(prefix + f);
        }
        MakeProgramFolder("<AutoLogin><Frequent><a>1</a><a>1</a><a>1</a><a>1</a><a>1</a><a>1</a></Frequent>"
                          "</AutoLogin>");
        // Imported mails are cached on the volume; the engine keeps the
        // cache folder it made first, so one volume serves the suite.
        fs::create_directories(Volume());
        // Both globals name the same folder, one wide and one UTF-8, and both end in a slash.
        // TearDown empties the two together.
        g_wstrVolumeLetter = Utf8ToWide(Volume().string()) + L"/";
        g_strVolumeLetter = Volume().string() + "/";
        MailAccountInfo account = servers.Account(kUser, true, false);
        // The tags are part of the name. The tests expect the account's row to carry the address,
        // not this text.
        account.aDisplayName = L"Wendy <b>W</b>";
        address = account.aEmailAddress;
        {
            // The block ends this database object's life before the panel opens.
            CEmailDatabase db(dbPath);
            ASSERT_TRUE(db.InsertAccount(account, ""));
            for (const std::string& f : {std::string("INBOX"), prefix + "A", prefix + "B"}) {
                // InsertFolder hands the new row's id back through its last argument. Stored needs
                // it later to read the folder.
                int32_t id = 0;
                ASSERT_TRUE(db.InsertFolder(Utf8ToWide(f), account.Id, 0, id));
                folderIds[f] = id;
            }
        }
        OpenMenuPanel();
        // The menu's own call opens the wizard; the rest stays recorded.
        const MailMenuHost recorded = MailMenu();
        ResetMailMenuHost();
        // Three steps in a fixed order: copy the recorded host, reset it to reach the program's
        // own call, then put the copy back with just that call replaced. Without the copy, the
        // other menu calls would stay at their reset state.
        auto wizard = MailMenu().runImportWizard;
        MailMenu() = recorded;
        MailMenu().runImportWizard = wizard;
        InitUiRelay();
        center->Init();
        wnd->PM().SendNotify(panel, DUI_MSGTYPE_WINDOWINIT, 0, 0, false);
        panel->m_bReceiveBlocked = 1;
        panel->ReloadMailBoxTree();
        DuiPumpPending();
    }
    void TearDown() override
    {
        // Runs before the base class takes its part down, because a worker may still be busy with
        // the panel. The volume names are emptied and the server folders deleted after that.
        WorkersDone();
        MenuFixture::TearDown();
        g_wstrVolumeLetter.clear();
        g_strVolumeLetter.clear();
        // GoogleTest calls TearDown even when an ASSERT stopped SetUp early, so the client may not
        // have been made yet.
        for (const char* f : {"A", "B"})
            if (imap && imap->FolderExists(prefix + f))
                imap->DeleteFolder(prefix + f);
    }

    // The static local is built on the first call and keeps its value, so SetUp and
    // TearDownTestSuite name the same folder. The process id keeps two runs at the same time
    // apart.
    static fs::path Volume()
    {
        static const fs::path path =
            fs::temp_directory_path() / ("import-volume-" + std::to_string(getpid()));
        return path;
    }
    static void TearDownTestSuite()
    {
        // With an error code, remove_all does not throw, so a folder that cannot be removed does
        // not fail the suite.
        std::error_code ec;
        fs::remove_all(Volume(), ec);
    }

    // Pumps messages while it waits, since this thread also has to handle what the workers post to
    // it. The last pump takes what was still queued when the wait ended. Without a panel, as after
    // a failed SetUp, there is nothing to wait for.
    void WorkersDone()
    {
        if (!panel)
            return;
        toolkit_test::PumpUntilTrue([&] { return mailview_test::ViewWorkersDone(*panel); }, 120);
        DuiPumpPending();
    }
    // Searches the main panel's tree, not the wizard's. Folder rows carry the full folder name as
    // their user data; -1 means no such row.
    int FolderRow(const std::string& folder)
    {
        for (int i = 0; i < tree->GetCount(); ++i)
            if (tree->GetItemAt(i)->GetUserData() == Utf8ToWide(folder).c_str())
                return i;
        return -1;
    }
    std::wstring MakeEml(const std::string& name)
    {
        const fs::path p = root / (name + ".eml");
        std::ofstream(p, std::ios::binary)
            << "From: Importer <imp@example.test>\r\nTo: " << kUser << "\r\nSubject: " << name
            << "\r\nDate: Mon, 01 May 2017 10:00:00 +0000\r\nMessage-Id: <" << name << "." << prefix
            << "@example.test>\r\nMIME-Version: 1.0\r\nContent-Type: text/plain\r\n\r\nBody\r\n";
        return Utf8ToWide(p.string());
    }
    // Makes comparisons independent of arrival order. The order is that of text, so many10 comes
    // before many2, and both sides of a comparison have to be sorted this way.
    std::vector<std::string> Sorted(std::vector<std::string> v)
    {
        std::sort(v.begin(), v.end());
        return v;
    }
    // Asks the running engine for its list, whereas Stored reads the database file.
    std::vector<std::string> Held(const std::string& folder)
    {
        std::list<MailEnvelope> mails;
        center->GetEmailList(address, Utf8ToWide(folder), mails);
        std::vector<std::string> out;
        for (const MailEnvelope& m : mails)
            out.push_back(WideToUtf8(m.mSubject));
        return Sorted(out);
    }
    // Waits until the engine has no pending writes, then reads through a database object of its
    // own. The folder has to be one that SetUp inserted: indexing folderIds with another name
    // would give id 0.
    std::vector<MailEnvelope> Stored(const std::string& folder)
    {
        EXPECT_TRUE(test_wait::WaitUntil([&] { return center->Database().PendingWrites() == 0; }));
        std::vector<MailEnvelope> mails;
        CEmailDatabase db(dbPath);
        db.GetFolderEmails(folderIds[folder], address, Utf8ToWide(folder), mails);
        return mails;
    }

    // Opens the wizard from the main menu and runs script inside its modal
    // loop with the wizard's manager; true when the script closed it.
    bool RunWizard(const std::function<void(CPaintManagerUI&)>& script)
    {
        bool closed = false;
        HWND driver = DuiCreateWindow(
            [&](HWND self, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
                if (msg != WM_USER)
                    return DefWindowProc(self, msg, w, l);
                // Runs inside the wizard's modal loop, which also delivers messages to this driver
                // window.
                CImportWnd* wizard = CImportWnd::Showing();
                HWND h = wizard ? wizard->GetHWND() : nullptr;
                CPaintManagerUI* pm = wizard ? &wizard->GetPaintManager() : nullptr;
                if (!pm || h != FindWindow(L"ImportWnd", nullptr)) {
                    ADD_FAILURE() << "no import window";
                    return 0;
                }
                // DuiLib lays its controls out while painting, so the pending paint has to happen
                // before the script clicks on positions.
                UpdateWindow(h);
                script(*pm);
                // Handles what the script's last click posted, so that a close under way counts as
                // the script's own.
                DuiPumpPending();
                closed = !IsWindow(h);
                // A script that ends early, for instance at a failed ASSERT, leaves the wizard
                // open. Closing it here ends the modal loop, without which SendItem below would
                // not return.
                if (!closed)
                    ::PostMessage(h, WM_CLOSE, 0, 0);
                return 0;
            },
            L"ImportTestDriver", L"", WS_POPUP, 0, nullptr, 0, 0, 1, 1, nullptr);
        // Posted, not sent: the message waits in the queue until the wizard opened by the next
        // line runs its loop. SendItem comes back once the wizard is gone, and closed is set by
        // then.
        PostMessage(driver, WM_USER, 0, 0);
        SendItem(L"submenu_import_email");
        DestroyWindow(driver);
        return closed;
    }

    // A click on okbtn that must end in a message box; the box's text.
    std::wstring RefusedOk(CPaintManagerUI& pm)
    {
        std::wstring text;
        // Has to exist before the click, because the box is modal and the click does not return
        // until someone answers it.
        frame_test::BoxDriver box(UIText[10308], frame_test::BoxDriver::ClickAndRead(L"btnOk", &text));
        small_test::ClickOn(pm, L"okbtn");
        EXPECT_TRUE(box.Acted());
        return text;
    }

    MailServers servers;
    // A connection apart from the program's, so it shows what really reached the server.
    std::unique_ptr<SecondClient> imap;
    std::string prefix;
    std::wstring address;
    // Database ids by UTF-8 folder name, filled in SetUp and read in Stored.
    std::map<std::string, int32_t> folderIds;
};

using small_test::ClickOn;
using small_test::TextOf;
using small_test::WaitUntil;

// A control that does not exist counts as not shown.
bool Shown(CPaintManagerUI& pm, const wchar_t* name)
{
    CControlUI* c = pm.FindControl(name);
    return c && c->IsVisible();
}

CMailBoxTree* TreeOf(CPaintManagerUI& pm)
{
    return static_cast<CMailBoxTree*>(pm.FindControl(L"left_tree"));
}

// With byData it compares the folder name in the user data, otherwise the control's name. The
// archive row is found by its control name, mail folders by their data. Returns -1 when nothing
// matches.
int RowOf(CMailBoxTree* t, const std::wstring& name, bool byData)
{
    for (int i = 0; i < t->GetCount(); ++i)
        if ((byData ? t->GetItemAt(i)->GetUserData() : t->GetItemAt(i)->GetName()) == name.c_str())
            return i;
    return -1;
}

TEST_F(ImportWizard, ImportsEachFileIntoTheChosenFolderAndReportsIt)
{
    // The view shows folder A; an archive row stands among its folders.
    const std::string a = prefix + "A", b = prefix + "B";
    ClickRow(FolderRow(a));
    {
        // The tree is changed under the panel's own lock. The folder row's tag points to its node,
        // and that node's parent is the account, so the archive row becomes a sibling of folder A.
        std::lock_guard<std::recursive_mutex> lock(panel->m_csTree);
        auto* top = reinterpret_cast<MailTreeNode*>(tree->GetItemAt(FolderRow(a))->GetTag())->parent;
        tree->AddNode(L"archive", top, L"tree_archive", L"Archived");
    }
    const fs::path broken = root / "broken.eml";
    // The explicit length is needed: built from the literal alone, the string would end at the
    // first zero byte and the file would be empty.
    std::ofstream(broken, std::ios::binary) << std::string("\0\0\0", 3);
    const std::wstring good1 = MakeEml("good1"), bad = Utf8ToWide(broken.string()), good2 = MakeEml("good2"),
                       local = MakeEml("local1");
    std::wstring report;
    const bool closed = RunWizard([&](CPaintManagerUI& pm) {
        EXPECT_EQ(TextOf(pm, L"titletext"), L"Mail import wizard");
        EXPECT_TRUE(Shown(pm, L"first_page"));
        EXPECT_FALSE(Shown(pm, L"second_page"));
        EXPECT_FALSE(Shown(pm, L"okbtn"));
        // Queued before the click, because the select button opens the file dialog that takes this
        // answer.
        Offscreen::QueueDialogAnswer({good1, bad, good2});
        ClickOn(pm, L"selectbtn");
        // The broken file is counted as well; it fails later, during the import itself.
        EXPECT_EQ(TextOf(pm, L"eml_num"), L"3");
        ClickOn(pm, L"nextbtn");
        EXPECT_TRUE(Shown(pm, L"second_page"));
        EXPECT_TRUE(Shown(pm, L"previousbtn") && Shown(pm, L"okbtn"));
        EXPECT_FALSE(Shown(pm, L"first_page") || Shown(pm, L"nextbtn"));

        // The account and its folders, never the sending folder nor the
        // common-folder group; the view's folder preselected.
        CMailBoxTree* t = TreeOf(pm);
        // At least four rows are due: the account, INBOX, A and B. A failed ASSERT leaves just
        // this lambda, and RunWizard then closes the wizard.
        ASSERT_GT(t->GetCount(), 3);
        EXPECT_EQ(t->GetItemAt(0)->GetName(), address.c_str());
        EXPECT_EQ(RowOf(t, L"tree_sendbox", false), -1);
        std::set<std::wstring> folders;
        for (int i = 1; i < t->GetCount(); ++i)
            folders.insert(t->GetItemAt(i)->GetUserData().c_str());
        for (const std::string& f : {std::string("INBOX"), a, b})
            EXPECT_EQ(folders.count(Utf8ToWide(f)), 1u) << f;
        EXPECT_EQ(t->GetCurSel(), RowOf(t, Utf8ToWide(a), true));

        // Refusals: an account row, the archive row, no files.
        const int target = t->GetCurSel();
        t->SelectItem(0);
        EXPECT_EQ(RefusedOk(pm), UIText[10365]);
        t->SelectItem(RowOf(t, L"tree_archive", false));
        EXPECT_EQ(RefusedOk(pm), UIText[10365]);
        ClickOn(pm, L"previousbtn");
        // Going back has emptied the file list, so the files must be selected again before the
        // real import.
        EXPECT_EQ(TextOf(pm, L"eml_num"), L"0");
        ClickOn(pm, L"nextbtn");
        // No folder was picked since the archive row, yet the answer is the one about missing
        // files.
        EXPECT_EQ(RefusedOk(pm), UIText[10364]);

        // The three files into A, uploaded; a second OK meanwhile starts nothing.
        ClickOn(pm, L"previousbtn");
        Offscreen::QueueDialogAnswer({good1, bad, good2});
        ClickOn(pm, L"selectbtn");
        ClickOn(pm, L"nextbtn");
        t->SelectItem(target);
        ClickOn(pm, L"syn_server_check");
        ClickOn(pm, L"okbtn");
        // rfind from position 0 tests the beginning only, since the worker may already have added
        // lines.
        EXPECT_EQ(TextOf(pm, L"edit_progress").rfind(L"Start import operation...", 0), 0u);
        EXPECT_FALSE(pm.FindControl(L"selectbtn")->IsEnabled());
        // If this click started a second run, its lines would show up in the report compared
        // below.
        ClickOn(pm, L"okbtn");
        ASSERT_TRUE(WaitUntil([&] { return TextOf(pm, L"okbtn") == L"Complete"; }, 60000));
        // Read now, before the next import writes to the same field.
        report = TextOf(pm, L"edit_progress");
        EXPECT_TRUE(pm.FindControl(L"selectbtn")->IsEnabled());
        small_test::ExpectLooksLike(pm.GetPaintWindow(), "import_done.png");

        // One more file into B, local only.
        ClickOn(pm, L"previousbtn");
        Offscreen::QueueDialogAnswer({local});
        ClickOn(pm, L"selectbtn");
        ClickOn(pm, L"nextbtn");
        t->SelectItem(RowOf(t, Utf8ToWide(b), true));
        // The box was ticked for the import into A, so this second click unticks it.
        ClickOn(pm, L"syn_server_check");
        ClickOn(pm, L"okbtn");
        ASSERT_TRUE(WaitUntil([&] { return TextOf(pm, L"okbtn") == L"Complete"; }, 60000));
        ClickOn(pm, L"okbtn");
    });
    EXPECT_TRUE(closed) << "\"Complete\" closes the wizard";
    // The lines follow the order of selection, and the broken file in the middle does not stop
    // good2.
    EXPECT_EQ(report, L"Start import operation...\r\nImport mail success:" + good1 +
                          L"\r\nImport mail failure:" + bad + L"\r\nImport mail success:" + good2 +
                          L"\r\nImport is complete!\r\n-----------------------------------");

    WorkersDone();
    const std::vector<std::string> both{"good1", "good2"};
    EXPECT_EQ(Held(a), both);
    std::vector<std::string> stored;
    for (const MailEnvelope& m : Stored(a)) {
        stored.push_back(WideToUtf8(m.mSubject));
        // The server is asked for the flags by this id, so an empty one would make the next check
        // meaningless.
        ASSERT_FALSE(m.mUidl.empty());
        // Flags is a bit set; the test asks just that the uploaded mail is marked as read.
        EXPECT_TRUE(imap->Flags(a, WideToUtf8(m.mUidl)) & vmime::net::message::FLAG_SEEN);
    }
    EXPECT_EQ(Sorted(stored), both);
    EXPECT_EQ(Sorted(imap->Subjects(a)), both);
    // The shown folder was the target: its list holds the imports.
    ASSERT_TRUE(toolkit_test::PumpUntilTrue([&] { return ShownSubjects().size() == 2u; }));
    // Unticked: stored here, not on the server.
    EXPECT_EQ(Held(b), std::vector<std::string>{"local1"});
    EXPECT_TRUE(imap->Subjects(b).empty());
}

TEST_F(ImportWizard, LeavingDuringALongImportStopsAfterTheFileInHand)
{
    // Enough files that the import is still running when the wizard is left after three.
    std::vector<std::wstring> files;
    for (int i = 0; i < 100; ++i)
        files.push_back(MakeEml("many" + std::to_string(i)));
    // Each way of leaving gets its own folder, so the second count starts from zero.
    for (const auto& choice : {std::pair{L"cancelbtn", prefix + "A"}, {L"closebtn", prefix + "B"}}) {
        // Plain names: a lambda may not capture a structured binding with every compiler.
        const wchar_t* const button = choice.first;
        const std::string folder = choice.second;
        SCOPED_TRACE(WideToUtf8(button));
        ClickRow(FolderRow(folder));
        const bool closed = RunWizard([&](CPaintManagerUI& pm) {
            Offscreen::QueueDialogAnswer(files);
            ClickOn(pm, L"selectbtn");
            ASSERT_EQ(TextOf(pm, L"eml_num"), L"100");
            ClickOn(pm, L"nextbtn");
            ClickOn(pm, L"syn_server_check");
            ClickOn(pm, L"okbtn");
            // Leave once a few files are in.
            ASSERT_TRUE(WaitUntil(
                [&] {
                    const std::wstring t = TextOf(pm, L"edit_progress");
                    size_t lines = 0;
                    // Counts the success lines by stepping from one match to the next; failures do
                    // not count towards the three.
                    for (size_t p = t.find(L"success:"); p != std::wstring::npos;
                         p = t.find(L"success:", p + 1))
                        ++lines;
                    return lines >= 3;
                },
                60000))
                << WideToUtf8(TextOf(pm, L"edit_progress")) << " selected " << TreeOf(pm)->GetCurSel();
            ClickOn(pm, button);
        });
        EXPECT_TRUE(closed);
        // The worker ends on its own copy; its late reports go nowhere.
        WorkersDone();
        const std::vector<std::string> held = Held(folder);
        // The three reported files must be there, and fewer than 100 proves that the import
        // stopped.
        EXPECT_GE(held.size(), 3u);
        EXPECT_LT(held.size(), 100u);
        EXPECT_EQ(std::set<std::string>(held.begin(), held.end()).size(), held.size())
            << "a file stored twice";
        // Held is already sorted. Equal lists on both sides mean that the file in hand was
        // finished both here and on the server.
        EXPECT_EQ(Sorted(imap->Subjects(folder)), held);
        EXPECT_EQ(Stored(folder).size(), held.size());
    }
}

} // namespace
