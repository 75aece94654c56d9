// Receiving from the mail panel against the test Dovecot: every account at
// the first click, then a mail sent through the test SMTP server shows in
// the open inbox, unread, over IMAP (alice) and POP3 (bob); a refused
// password ends the receive and leaves tree and list alone; folders another
// client made show in the tree as typed; a mail gone from the server leaves
// the list when its body download finds it gone.
#include "mailview/SmtpSend.h"
#include "mailview/panel/PanelHost.h"
#include "client/ui/mailview/EmailWndMenu.h"
#include "client/ui/small/MailViewInstall.h"
#include "client/ui/frame/UIText.h"
#include "common/VolumeLetter.h"
#include "platform/win/Module.h"
#include "frame/Reference.h"
#include "tests/engine/protocol/MailServers.h"
#include "tests/engine/protocol/SecondClient.h"

#include "platform/dui/Offscreen.h"
#include "platform/web/UIWebBrowser.h"
#include "platform/web/WebViewRecorder.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <cairo.h>

#include <map>
#include <set>
#include <thread>

using namespace DuiLib;
using namespace mailview_test;

namespace {

// A part of a PNG as a PNG of its own.
bool CropPng(const std::string& from, const RECT& r, const std::string& to)
{
    cairo_surface_t* all = cairo_image_surface_create_from_png(from.c_str());
    if (cairo_surface_status(all) != CAIRO_STATUS_SUCCESS)
        return false;
    cairo_surface_t* part = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, r.right - r.left, r.bottom - r.top);
    cairo_t* cr = cairo_create(part);
    cairo_set_source_surface(cr, all, -r.left, -r.top);
    cairo_paint(cr);
    cairo_destroy(cr);
    const bool ok = cairo_surface_write_to_png(part, to.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(part);
    cairo_surface_destroy(all);
    return ok;
}

class PanelReceive : public PanelFixture
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(LoadServers(servers));
        UseTestRoots(servers);
        InstallSmallWindowsInMailView();
        g_nLanguage = 1;
        MakeProgramFolder("<AutoLogin><Frequent><a>1</a><a>1</a><a>1</a><a>1</a><a>1</a><a>1</a></Frequent></AutoLogin>");
        CEmailDatabase db(dbPath);
        alice = servers.Account(imapUser, true, false);
        if (refusedPassword)
            alice.aPassword = L"not-the-password";
        if (alicePort)
            alice.aPop3IMAPPort = alicePort;
        ASSERT_TRUE(db.InsertAccount(alice, ""));
        if (!popUser.empty()) {
            bob = servers.Account(popUser, false, false);
            ASSERT_TRUE(db.InsertAccount(bob, ""));
        }
    }

    void Open()
    {
        OpenPanel();
        if (noBodyDownload)
            center->DownEmailThread().StopThread();
        center->Init();
        wnd->PM().SendNotify(panel, DUI_MSGTYPE_WINDOWINIT, 0, 0, false);
        panel->ReloadMailBoxTree();
    }

    // alice every minute, bob off.
    void ReceiveAliceEveryMinute()
    {
        ASSERT_TRUE(WriteConfigValue("/AutoLogin.xml", AccountReceiveKey(alice.aEmailAddress), L"32769"));
        ASSERT_TRUE(WriteConfigValue("/AutoLogin.xml", AccountReceiveKey(bob.aEmailAddress), L"5"));
    }

    void ClickReceive()
    {
        wnd->codes.clear();
        wnd->PM().SendNotify(wnd->Find(L"btnmailreceive"), DUI_MSGTYPE_CLICK, 0, 0, false);
    }

    // Pumps until the engine reported n accounts done.
    bool AccountsDone(size_t n)
    {
        return toolkit_test::PumpUntilTrue(
            [&] {
                return static_cast<size_t>(std::count(wnd->codes.begin(), wnd->codes.end(), 3)) >= n &&
                       !center->IsRecvBusy();
            },
            120);
    }

    bool Shows(const std::wstring& subject)
    {
        for (const std::wstring& s : ShownSubjects())
            if (s == subject)
                return true;
        return false;
    }

    // The receive-progress window, by its title in the texts in force
    // (without a library it keeps the one it was made with).
    static HWND ReceiveWindow()
    {
        const std::wstring title = UIText[30701];
        return FindWindow(nullptr, title.empty() ? L"收取邮件" : title.c_str());
    }

    // The receive-progress window, opened from the panel's button. The click
    // is handled at once; the loop is not served before the caller looks,
    // since a receive's end already posted would hide the window again.
    HWND ShowProgress()
    {
        wnd->PM().SendNotify(wnd->Find(L"btnShowProgress"), DUI_MSGTYPE_CLICK, 0, 0, false);
        return ReceiveWindow();
    }

    std::string imapUser = "alice@example.test", popUser = "bob@example.test";
    bool refusedPassword = false;
    // The background body download never runs: only the reading pane fetches bodies.
    bool noBodyDownload = false;
    int alicePort = 0;
    MailServers servers;
    MailAccountInfo alice, bob;
};

TEST_F(PanelReceive, NewMailAppearsInTheOpenInboxOverImapAndPop3)
{
    Open();
    // No account open yet: every account is received.
    ClickReceive();
    EXPECT_TRUE(panel->m_bReceiveAnimation);
    // The panel made its progress window once, hidden; its button shows it.
    ASSERT_NE(panel->m_pProgressReceiveWnd, nullptr);
    const HWND progress = ReceiveWindow();
    ASSERT_NE(progress, nullptr);
    EXPECT_EQ(ShowProgress(), progress);
    EXPECT_TRUE(IsWindowVisible(progress));
    ASSERT_TRUE(AccountsDone(2));
    DuiPumpPending();
    EXPECT_FALSE(panel->m_bReceiveAnimation);
    // The first folder is open: alice's inbox.
    ASSERT_TRUE(InboxShown());
    EXPECT_EQ(tree->GetCurSel(), 7);
    EXPECT_EQ(g_CurrentAccountName, alice.aEmailAddress);
    EXPECT_EQ(std::wstring(tree->GetItemAt(7)->GetName()), L"tree_recvbox");
    EXPECT_EQ(std::wstring(tree->GetItemAt(8)->GetName()), L"tree_sendbox");

    for (const MailAccountInfo* account : {&alice, &bob}) {
        SCOPED_TRACE(WideToUtf8(account->aEmailAddress));
        ClickRow(RowNamed(account->aEmailAddress, L"tree_recvbox"));
        ASSERT_EQ(g_CurrentAccountName, account->aEmailAddress);
        const std::string subject = "panel-" + std::to_string(getpid()) + "-" + WideToUtf8(account->aEmailAddress);
        ASSERT_TRUE(SendBySmtp(servers.Port("SMTP_PORT"), WideToUtf8(account->aEmailAddress), subject));
        ClickReceive();
        EXPECT_TRUE(panel->m_bReceiveAnimation);
        ASSERT_TRUE(AccountsDone(1));
        DuiPumpPending();
        EXPECT_FALSE(panel->m_bReceiveAnimation);
        ASSERT_TRUE(Shows(Utf8ToWide(subject)));
        {
            std::lock_guard<std::recursive_mutex> lock(panel->m_csMailList);
            for (const MailEnvelope& m : MailRowEnvelopes(g_EmailEnvelopVector))
                if (m.mSubject == Utf8ToWide(subject)) {
                    EXPECT_FALSE(m.mIsRead);
                }
        }
        EXPECT_EQ(panel->m_nTrayIcon, 107);
    }
}

// "All inbox" names each mail's folder in its folder column as the tree
// names the inbox, over IMAP and POP3 alike and in both languages; also
// after a receive refilled the list from the inbox of the selected mail's
// own account, which the selection made the current one, and whose rows
// the view kept from before, without names or in the other language.
TEST_F(PanelReceive, TheGroupsFolderColumnNamesEveryInboxAsTheTreeDoes)
{
    const std::string stem = "column-" + std::to_string(getpid()) + "-";
    for (const MailAccountInfo* account : {&alice, &bob})
        ASSERT_TRUE(SendBySmtp(servers.Port("SMTP_PORT"), WideToUtf8(account->aEmailAddress),
                               stem + WideToUtf8(account->aEmailAddress)));
    Open();
    ClickReceive();
    ASSERT_TRUE(AccountsDone(2));
    DuiPumpPending();
    auto folderTexts = [&] {
        std::set<std::wstring> texts;
        std::lock_guard<std::recursive_mutex> lock(panel->m_csMailList);
        for (const MailRow& m : g_EmailEnvelopVector)
            texts.insert(MailFolderColumnText(m));
        return texts;
    };
    for (const int language : {1, 0}) {
        SCOPED_TRACE(language == 1 ? "english" : "chinese");
        if (language != g_nLanguage.load()) {
            wnd->PM().SendNotify(panel, L"menulanguage", language, 0, true);
            DuiPumpPending();
            DuiPumpPending();
        }
        ASSERT_EQ(g_nLanguage.load(), language);
        const std::wstring inbox = UIText[10070];
        ASSERT_FALSE(inbox.empty());
        for (const MailAccountInfo* account : {&alice, &bob}) {
            SCOPED_TRACE(WideToUtf8(account->aEmailAddress));
            // The account's inbox first, without the folder column: the view
            // keeps its rows for when it shows again.
            ClickRow(RowNamed(account->aEmailAddress, L"tree_recvbox"));
            ASSERT_TRUE(InboxShown());
            int group = -1;
            const auto rows = Rows();
            for (size_t i = 0; i < rows.size(); ++i)
                if (rows[i].data == UIText[10011])
                    group = static_cast<int>(i);
            ClickRow(group);
            ASSERT_EQ(g_SelectedFolderName, UIText[10011]);
            ASSERT_TRUE(toolkit_test::PumpUntilTrue(
                [&] { return Shows(Utf8ToWide(stem) + account->aEmailAddress); }));
            EXPECT_EQ(folderTexts(), std::set<std::wstring>{inbox});
            // One of the account's mails selected: its account and inbox are current.
            int mine = -1;
            {
                std::lock_guard<std::recursive_mutex> lock(panel->m_csMailList);
                for (int r = 0; r < static_cast<int>(g_EmailEnvelopVector.size()) && mine < 0; ++r)
                    if (g_EmailEnvelopVector[EnvelopeIndexOfRow(r)].Place().address == account->aEmailAddress)
                        mine = r;
            }
            ASSERT_GE(mine, 0);
            list->SelectItem(mine);
            DuiPumpPending();
            ASSERT_EQ(g_CurrentAccountName, account->aEmailAddress);
            ASSERT_EQ(g_SelectedFolderName, L"INBOX");
            const std::wstring subject = Utf8ToWide(stem + std::to_string(language)) + account->aEmailAddress;
            ASSERT_TRUE(SendBySmtp(servers.Port("SMTP_PORT"), WideToUtf8(account->aEmailAddress),
                                   WideToUtf8(subject)));
            ClickReceive();
            ASSERT_TRUE(AccountsDone(1));
            ASSERT_TRUE(toolkit_test::PumpUntilTrue([&] { return Shows(subject); }));
            DuiPumpPending();
            EXPECT_EQ(folderTexts(), std::set<std::wstring>{inbox});
        }
    }
    g_nLanguage = 1;
}

// Workers and engine threads only post to the user-interface thread, which
// keeps scrolling and painting the list and the tree meanwhile: a receive
// into the open inbox, an import and an account added by a thread holding
// the tree lock all finish with every mail in place (run under
// ThreadSanitizer too).
TEST_F(PanelReceive, ReceiveImportAndAccountAddRunWhileTheListScrollsAndPaints)
{
    Open();
    ClickReceive();
    ASSERT_TRUE(AccountsDone(2));
    // A click while the view still receives is ignored.
    ASSERT_TRUE(toolkit_test::PumpUntilTrue([&] { return !panel->m_bReceiveAnimation && !center->IsRecvBusy(); }));
    ASSERT_TRUE(InboxShown());
    ClickRow(RowNamed(alice.aEmailAddress, L"tree_recvbox"));
    const std::string tag = std::to_string(getpid());
    // Put on the server by a second client, so it is there when the receive starts.
    const std::string sent = "busy-" + tag;
    SecondClient(servers.Get("MAIL_HOST"), servers.Port("IMAP_PORT"), imapUser, servers.Password(imapUser))
        .Append("INBOX", "From: Ida <ida@example.test>\r\nTo: " + imapUser + "\r\nSubject: " + sent +
                             "\r\nDate: Tue, 15 Dec 2026 10:00:00 +0000\r\nMessage-Id: <" + sent +
                             "@example.test>\r\n\r\nBody\r\n");
    // Imported mails are cached on the volume.
    const fs::path volume = "/tmp/mailview-receive-volume-" + tag;
    fs::create_directories(volume);
    g_wstrVolumeLetter = Utf8ToWide(volume.string()) + L"/";
    std::vector<std::wstring> imported;
    {
        std::lock_guard<std::mutex> lock(panel->m_csImportFiles);
        for (int i = 0; i < 40; ++i) {
            const std::string subject = "imported-" + tag + "-" + std::to_string(i);
            const fs::path file = root / (subject + ".eml");
            std::ofstream(file, std::ios::binary)
                << "From: Ida <ida@example.test>\r\nTo: " << WideToUtf8(alice.aEmailAddress) << "\r\nSubject: "
                << subject << "\r\nDate: Mon, 05 Jan 2026 10:00:" << (10 + i) << " +0000\r\nMessage-Id: <"
                << subject << "@example.test>\r\nMIME-Version: 1.0\r\nContent-Type: text/plain\r\n\r\nBody\r\n";
            panel->m_listImportFiles.push_back({file.wstring(), alice.aEmailAddress, L"Sent"});
            imported.push_back(Utf8ToWide(subject));
        }
        panel->m_bImporting = true;
    }
    ClickReceive();
    panel->StartViewWorker([view = panel] { ImportMailThread(view); });
    std::thread adder([&] {
        std::lock_guard<std::recursive_mutex> hold(panel->m_csTree);
        panel->AddAccountToTree(L"carla@example.test", L"Carla (carla)");
    });
    // The shown inbox gets the received mail; the imports go to the sent
    // folder, whose refills reach the shown list all the same.
    auto everything = [&] {
        const std::vector<std::wstring> shown = ShownSubjects();
        if (std::find(shown.begin(), shown.end(), Utf8ToWide(sent)) == shown.end())
            return false;
        if (panel->m_bImporting || center->IsRecvBusy())
            return false;
        std::list<MailEnvelope> sentFolder;
        center->GetEmailList(alice.aEmailAddress, L"Sent", sentFolder);
        std::set<std::wstring> stored;
        for (const MailEnvelope& m : sentFolder)
            stored.insert(m.mSubject);
        for (const std::wstring& s : imported)
            if (!stored.count(s))
                return false;
        return true;
    };
    bool down = true;
    const bool done = toolkit_test::PumpUntilTrue(
        [&] {
            list->SetScrollPos({0, down ? list->GetScrollRange().cy : 0});
            down = !down;
            wnd->PM().Invalidate();
            UpdateWindow(wnd->GetHWND());
            return everything();
        },
        120);
    adder.join();
    g_wstrVolumeLetter.clear();
    fs::remove_all(volume);
    EXPECT_TRUE(done) << "importing " << panel->m_bImporting << ", receiving " << center->IsRecvBusy();
    EXPECT_TRUE(toolkit_test::PumpUntilTrue([&] {
        for (const Row& r : Rows())
            if (r.name == L"carla@example.test")
                return true;
        return false;
    }));
}

// Imports into the inbox that a receive walks: mail another client put
// there before the imports, the imported mails and the mail arriving during
// them are all held once, in the model and in the shown list, and stay so
// after one more receive.
class PanelInboxImport : public PanelReceive
{
protected:
    void SetUp() override
    {
        popUser.clear();
        PanelReceive::SetUp();
    }

    std::map<std::wstring, int> Count(const std::vector<std::wstring>& subjects, const std::set<std::wstring>& wanted)
    {
        std::map<std::wstring, int> n;
        for (const std::wstring& s : subjects)
            if (wanted.count(s))
                ++n[s];
        return n;
    }
    std::vector<std::wstring> ModelSubjects()
    {
        std::list<MailEnvelope> inbox;
        center->GetEmailList(alice.aEmailAddress, L"INBOX", inbox);
        std::vector<std::wstring> out;
        for (const MailEnvelope& m : inbox)
            out.push_back(m.mSubject);
        return out;
    }
};

TEST_F(PanelInboxImport, ImportsIntoTheReceivedInboxLoseAndRepeatNoMail)
{
    Open();
    ClickReceive();
    ASSERT_TRUE(AccountsDone(1));
    ASSERT_TRUE(toolkit_test::PumpUntilTrue([&] { return !panel->m_bReceiveAnimation && !center->IsRecvBusy(); }));
    ASSERT_TRUE(InboxShown());
    const std::string tag = std::to_string(getpid());
    SecondClient second(servers.Get("MAIL_HOST"), servers.Port("IMAP_PORT"), imapUser, servers.Password(imapUser));
    auto raw = [&](const std::string& subject) {
        return "From: Ida <ida@example.test>\r\nTo: " + imapUser + "\r\nSubject: " + subject +
               "\r\nDate: Tue, 15 Dec 2026 10:00:00 +0000\r\nMessage-Id: <" + subject +
               "@example.test>\r\nMIME-Version: 1.0\r\nContent-Type: text/plain\r\n\r\nBody\r\n";
    };
    std::set<std::wstring> wanted;
    // On the server, not received yet, when the imports start.
    for (int i = 0; i < 3; ++i) {
        const std::string subject = "waiting-" + tag + "-" + std::to_string(i);
        second.Append("INBOX", raw(subject));
        wanted.insert(Utf8ToWide(subject));
    }
    // The same folder as the other import test: the mail cache keeps the
    // first root it made there, which that test's clean-up removed.
    const fs::path volume = "/tmp/mailview-receive-volume-" + tag;
    fs::create_directories(volume / "DazeroVevor" / "Embedded");
    g_wstrVolumeLetter = Utf8ToWide(volume.string()) + L"/";
    const std::wstring first = Utf8ToWide("inboximport-" + tag + "-0");
    {
        std::lock_guard<std::mutex> lock(panel->m_csImportFiles);
        for (int i = 0; i < 40; ++i) {
            const std::string subject = "inboximport-" + tag + "-" + std::to_string(i);
            const fs::path file = root / (subject + ".eml");
            std::ofstream(file, std::ios::binary) << raw(subject);
            panel->m_listImportFiles.push_back({file.wstring(), alice.aEmailAddress, L"INBOX"});
            wanted.insert(Utf8ToWide(subject));
        }
        panel->m_bImporting = true;
    }
    panel->StartViewWorker([view = panel] { ImportMailThread(view); });
    // The receive starts once the first import is on the server under its UID.
    ASSERT_TRUE(toolkit_test::PumpUntilTrue([&] {
        std::list<MailEnvelope> inbox;
        center->GetEmailList(alice.aEmailAddress, L"INBOX", inbox);
        for (const MailEnvelope& m : inbox)
            if (m.mSubject == first && !m.mUidl.empty())
                return true;
        return false;
    }, 60)) << [&] {
        std::string held = "importing " + std::to_string(panel->m_bImporting) + ":";
        for (const std::wstring& s : ModelSubjects())
            held += " " + WideToUtf8(s);
        return held;
    }();
    ClickReceive();
    const std::string arriving = "arriving-" + tag;
    second.Append("INBOX", raw(arriving));
    wanted.insert(Utf8ToWide(arriving));
    ASSERT_TRUE(toolkit_test::PumpUntilTrue(
        [&] { return !panel->m_bImporting && !center->IsRecvBusy() && !panel->m_bReceiveAnimation; }, 120));
    // One more receive finds whatever the first one left on the server.
    ClickReceive();
    ASSERT_TRUE(AccountsDone(1));
    ASSERT_TRUE(toolkit_test::PumpUntilTrue([&] { return !panel->m_bReceiveAnimation && !center->IsRecvBusy(); }));
    const std::map<std::wstring, int> inModel = Count(ModelSubjects(), wanted);
    for (const std::wstring& s : wanted)
        EXPECT_EQ(inModel.count(s) ? inModel.at(s) : 0, 1) << WideToUtf8(s) << " in the model";
    // The list shows what the model holds.
    panel->ShowFolderMails(L"INBOX");
    ASSERT_TRUE(WaitForFolderRows(*panel));
    EXPECT_EQ(Count(ShownSubjects(), wanted), inModel);
    g_wstrVolumeLetter.clear();
    fs::remove_all(volume);
}

class PanelAutoReceive : public PanelReceive
{
protected:
    void SetUp() override
    {
        PanelReceive::SetUp();
        ReceiveAliceEveryMinute();
    }
};

TEST_F(PanelAutoReceive, DeliveredMailAppearsAfterTheMinuteWithoutAClick)
{
    Offscreen::SetAutoAdvance(false);
    Open();
    ASSERT_TRUE(InboxShown());
    ASSERT_EQ(g_CurrentAccountName, alice.aEmailAddress);
    // The contacts panel gets the history addresses as "UpdateFrequent".
    CControlUI contacts;
    panel->m_pContactsPanel = &contacts;
    int frequent = 0;
    wnd->onNotify = [&](TNotifyUI& msg) {
        if (msg.pSender == &contacts && msg.sType == L"UpdateFrequent") {
            ++frequent;
            EXPECT_EQ(reinterpret_cast<void*>(msg.wParam), static_cast<void*>(&g_listHistoryAddress));
        }
    };
    panel->m_bReceiveBlocked = 0;
    const std::string subject = "auto-" + std::to_string(getpid());
    ASSERT_TRUE(SendBySmtp(servers.Port("SMTP_PORT"), WideToUtf8(alice.aEmailAddress), subject));
    wnd->codes.clear();
    g_nAutoRecvMinutes = 0;
    // 29 ticks of the view's 2-second timer: nothing starts.
    const int start = panel->m_nTick;
    ASSERT_EQ(start, 0);
    while (panel->m_nTick < start + 29) {
        Offscreen::AdvanceClock(500);
        DuiPumpPending();
    }
    EXPECT_FALSE(panel->m_bReceiveAnimation);
    EXPECT_FALSE(center->IsRecvBusy());
    EXPECT_EQ(frequent, 0);
    // The 30th: alice is received, bob is not.
    while (panel->m_nTick < start + 30) {
        Offscreen::AdvanceClock(500);
        DuiPumpPending();
    }
    ASSERT_TRUE(AccountsDone(1));
    ASSERT_TRUE(toolkit_test::PumpUntilTrue([&] { return Shows(Utf8ToWide(subject)); }, 30));
    DuiPumpPending();
    // Alice's first receive in this engine: its first folder and its end.
    EXPECT_EQ(std::count(wnd->codes.begin(), wnd->codes.end(), 3), 2);
    EXPECT_EQ(panel->m_nTrayIcon, 107);
    // Minute 1 refreshed the history addresses.
    EXPECT_TRUE(toolkit_test::PumpUntilTrue([&] { return frequent == 1; }, 10));
    panel->m_pContactsPanel = nullptr;
    wnd->onNotify = nullptr;
    Offscreen::SetAutoAdvance(true);
}

// Folders another IMAP client made on the server, with names that are
// toolkit markup, show in the tree literally after a receive (the test
// Dovecot takes neither "/" nor "." in one folder's name, so no picture path
// goes into a name here).
class PanelServerFolders : public PanelReceive
{
protected:
    void SetUp() override
    {
        imapUser = "nadia@example.test";
        popUser.clear();
        PanelReceive::SetUp();
    }
};

TEST_F(PanelServerFolders, FoldersOfASecondClientShowAsTyped)
{
    const std::vector<std::string> names = {"a<b", "<i x>", "{x 3000}", "<c #FFFF0000>red",
                                            "a<b <i x> {x 3000} <c #FFFF0000>red"};
    {
        SecondClient second(servers.Get("MAIL_HOST"), servers.Port("IMAP_PORT"), imapUser,
                            servers.Password(imapUser));
        for (const std::string& name : names)
            if (!second.FolderExists(name))
                second.CreateFolder(name);
    }
    Open();
    ClickReceive();
    ASSERT_TRUE(AccountsDone(1));
    auto customRows = [&] {
        std::vector<std::wstring> data;
        for (const Row& r : Rows())
            if (r.name == L"customfolder")
                data.push_back(r.data);
        return data;
    };
    ASSERT_TRUE(toolkit_test::PumpUntilTrue([&] { return customRows().size() == names.size(); }, 30))
        << [&] {
               std::string all;
               for (const Row& r : Rows())
                   all += WideToUtf8(r.name + L" " + r.data) + "\n";
               return all;
           }();
    const std::vector<std::wstring> rows = customRows();
    const std::set<std::wstring> shown(rows.begin(), rows.end());
    for (const std::string& name : names)
        EXPECT_TRUE(shown.count(Utf8ToWide(name))) << name;
    ASSERT_TRUE(InboxShown());
    // The custom rows come last, below the tree's height: scrolled into view.
    tree->SetScrollPos({0, tree->GetScrollRange().cy});
    DuiPumpPending();
    const std::string shot = (root / "server_folders.png").string();
    ASSERT_TRUE(Offscreen::Screenshot(wnd->GetHWND(), shot));
    // The server lists the folders in no fixed order: each row is compared
    // on its own.
    for (size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i]);
        DuiLib::CControlUI* row = nullptr;
        for (int r = 0; r < tree->GetCount(); ++r)
            if (tree->GetItemAt(r)->GetUserData() == Utf8ToWide(names[i]).c_str())
                row = tree->GetItemAt(r);
        ASSERT_NE(row, nullptr);
        const RECT pos = row->GetPos();
        const std::string part = (root / ("server_folder_" + std::to_string(i) + ".png")).string();
        ASSERT_TRUE(CropPng(shot, pos, part));
        frame_test::ExpectMatchesReference(part, "server_folder_" + std::to_string(i) + ".png",
                                           "tests/mailview/references");
    }
}

// A refused password and a server nobody answers end the receive alike,
// each with its cause in the receive-progress window.
class PanelFailing : public PanelReceive, public ::testing::WithParamInterface<const char*>
{
protected:
    void SetUp() override
    {
        // The program has its language's library; the other tests here run without one.
        savedLibrary = g_hEmailPellomir;
        g_hEmailPellomir = LoadLibraryA("PellomirEN.so");
        ASSERT_NE(g_hEmailPellomir, nullptr);
        refusedPassword = std::string(GetParam()) == "refused";
        if (!refusedPassword) {
            // A loopback port that was free a moment ago: nothing listens.
            int s = socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in addr{};
            addr.sin_family = AF_INET;
            addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            socklen_t len = sizeof addr;
            ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&addr), len), 0);
            getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
            close(s);
            alicePort = ntohs(addr.sin_port);
        }
        PanelReceive::SetUp();
    }
    void TearDown() override
    {
        PanelReceive::TearDown();
        g_hEmailPellomir = savedLibrary;
    }
    HMODULE savedLibrary = nullptr;
};

TEST_P(PanelFailing, ReceiveEndsAndKeepsTreeAndList)
{
    Open();
    ASSERT_TRUE(InboxShown());
    const auto rowsBefore = Rows().size();
    ClickReceive();
    // A refused connection can end the receive before this line; the
    // animation it hides stays on screen until the interface thread runs.
    ASSERT_NE(panel->m_pProgressGif, nullptr);
    EXPECT_TRUE(panel->m_pProgressGif->IsVisible());
    const HWND progress = ShowProgress();
    ASSERT_NE(progress, nullptr);
    // The engine's failure, reported on its own thread, reaches the host and
    // stays in the window, which the panel's user-interface thread keeps shown.
    ASSERT_TRUE(toolkit_test::PumpUntilTrue(
        [&] { return !panel->m_bReceiveAnimation && !center->IsRecvBusy() && !wnd->codes.empty(); }, 120));
    // The check's texts, from the English library.
    const std::wstring cause =
        refusedPassword ? ReadUIText(10332) : ReadUIText(8149) + L": " + alice.aPop3IMAP;
    ASSERT_FALSE(cause.empty());
    ASSERT_TRUE(
        toolkit_test::PumpUntilTrue([&] { return panel->m_pProgressReceiveWnd->ShownText() == cause; }, 30))
        << WideToUtf8(panel->m_pProgressReceiveWnd->ShownText());
    EXPECT_TRUE(IsWindowVisible(progress));
    // The account's end and the poll leave it; the user's close takes it away.
    panel->UpdateReceiveProgress(true);
    panel->ShowProgressWindow(false);
    DuiPumpPending();
    EXPECT_EQ(panel->m_pProgressReceiveWnd->ShownText(), cause);
    EXPECT_TRUE(IsWindowVisible(progress));
    ::SendMessage(progress, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindowVisible(progress));
    EXPECT_GE(Rows().size(), rowsBefore);
    EXPECT_EQ(g_CurrentAccountName, alice.aEmailAddress);
    EXPECT_EQ(g_SelectedFolderName, L"INBOX");
}

INSTANTIATE_TEST_SUITE_P(Failures, PanelFailing, ::testing::Values("refused", "unreachable"));

// The same failures of the automatic receive, once a minute: each waits in
// the progress window, which stays hidden, until the user's own receive
// fails and shows it.
class PanelAutoFailing : public PanelFailing
{
protected:
    void SetUp() override
    {
        PanelFailing::SetUp();
        ReceiveAliceEveryMinute();
        Offscreen::SetAutoAdvance(false);
    }
    void TearDown() override
    {
        Offscreen::SetAutoAdvance(true);
        PanelFailing::TearDown();
    }
    size_t Failures() const
    {
        return static_cast<size_t>(std::count(wnd->codes.begin(), wnd->codes.end(), 1));
    }
};

TEST_P(PanelAutoFailing, AnAutomaticReceivesFailureWaitsHiddenAndTheUsersShows)
{
    Open();
    ASSERT_TRUE(InboxShown());
    const HWND progress = ReceiveWindow();
    ASSERT_NE(progress, nullptr);
    ASSERT_FALSE(IsWindowVisible(progress));
    const std::wstring cause =
        refusedPassword ? ReadUIText(10332) : ReadUIText(8149) + L": " + alice.aPop3IMAP;
    panel->m_bReceiveBlocked = 0;
    wnd->codes.clear();
    g_nAutoRecvMinutes = 0;
    for (size_t minute = 1; minute <= 2; ++minute) {
        SCOPED_TRACE(minute);
        const int start = panel->m_nTick;
        while (panel->m_nTick < start + 30) {
            Offscreen::AdvanceClock(500);
            DuiPumpPending();
        }
        ASSERT_TRUE(toolkit_test::PumpUntilTrue(
            [&] {
                return Failures() >= minute && !center->IsRecvBusy() && !panel->m_bReceiveAnimation &&
                       panel->m_pProgressReceiveWnd->ShownText() == cause;
            },
            120))
            << WideToUtf8(panel->m_pProgressReceiveWnd->ShownText());
        DuiPumpPending();
        EXPECT_FALSE(IsWindowVisible(progress));
    }
    // The user's click: its failure shows the window, with its cause.
    ClickReceive();
    ASSERT_TRUE(toolkit_test::PumpUntilTrue(
        [&] { return IsWindowVisible(progress) && panel->m_pProgressReceiveWnd->ShownText() == cause; }, 120))
        << WideToUtf8(panel->m_pProgressReceiveWnd->ShownText());
    ::SendMessage(progress, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindowVisible(progress));
}

INSTANTIATE_TEST_SUITE_P(Failures, PanelAutoFailing, ::testing::Values("refused", "unreachable"));

// Mails stored without bodies, one of them expunged on the server meanwhile:
// the body download, or the reading pane's fetch of the selected mail, finds
// it gone, the engine removes it, and its row leaves the open inbox and the
// search's matches without a refill.
struct GoneCase
{
    const char* name;
    bool search;
    // The gone mail is selected and only the pane fetches its body.
    bool selected;
    // The mail below the selected one is gone from the server too.
    bool nextGone;
};

void PrintTo(const GoneCase& c, std::ostream* os)
{
    *os << c.name;
}

class PanelGoneMail : public PanelReceive, public ::testing::WithParamInterface<GoneCase>
{
protected:
    void SetUp() override
    {
        imapUser = "gerda@example.test";
        popUser.clear();
        noBodyDownload = GetParam().selected;
        PanelReceive::SetUp();
        if (HasFatalFailure())
            return;
        const std::string tag = "gone-" + std::to_string(getpid()) + "-" + GetParam().name;
        words = Utf8ToWide(tag);
        lost = Utf8ToWide(tag + "-lost");
        kept = Utf8ToWide(tag + "-kept");
        other = Utf8ToWide("other-" + std::to_string(getpid()) + "-" + GetParam().name);
        SecondClient second(servers.Get("MAIL_HOST"), servers.Port("IMAP_PORT"), imapUser,
                            servers.Password(imapUser));
        CEmailDatabase db(dbPath);
        int32_t inbox = 0;
        ASSERT_TRUE(db.InsertFolder(L"INBOX", alice.Id, 0, inbox));
        // Newest first: the lost mail in the top row, the other in the last.
        const std::pair<std::wstring, const wchar_t*> mails[] = {
            {lost, L"2026-01-03 10:00:00"}, {kept, L"2026-01-02 10:00:00"}, {other, L"2026-01-01 10:00:00"}};
        for (const auto& [subject, date] : mails) {
            MailEnvelope m;
            m.mSubject = subject;
            m.mFrom = L"Ann <ann@example.test>";
            m.mTo = alice.aEmailAddress;
            m.mCreateDate = date;
            m.mUidl = Utf8ToWide(second.Append("INBOX", MakeMessage(WideToUtf8(subject))));
            ASSERT_FALSE(m.mUidl.empty());
            ASSERT_TRUE(db.QueueInsertEmail(m, "", alice.Id, inbox));
            if (subject == lost)
                lostUid = WideToUtf8(m.mUidl);
            if (subject == kept)
                keptUid = WideToUtf8(m.mUidl);
        }
        ASSERT_TRUE(test_wait::WaitUntil([&] { return db.PendingWrites() == 0; }));
        second.Expunge("INBOX", lostUid);
        if (GetParam().nextGone)
            second.Expunge("INBOX", keptUid);
        const std::vector<std::string> left = second.Uids("INBOX");
        ASSERT_EQ(std::count(left.begin(), left.end(), lostUid), 0);
    }

    int32_t ShownId(const std::wstring& subject)
    {
        std::lock_guard<std::recursive_mutex> lock(panel->m_csMailList);
        for (const MailEnvelope& m : MailRowEnvelopes(g_EmailEnvelopVector))
            if (m.mSubject == subject)
                return m.ID;
        return -1;
    }

    std::wstring words, lost, kept, other;
    std::string lostUid, keptUid;
};

TEST_P(PanelGoneMail, TheRowOfAMailGoneFromTheServerLeavesTheList)
{
    Open();
    ASSERT_TRUE(InboxShown());
    ASSERT_EQ(g_CurrentAccountName, alice.aEmailAddress);
    ASSERT_EQ(ShownSubjects(), (std::vector<std::wstring>{lost, kept, other}));
    const int32_t lostId = ShownId(lost);
    const int32_t otherId = ShownId(other);
    const int32_t keptId = ShownId(kept);
    std::vector<std::wstring> expected{kept, other};
    CWebViewRecorder* page = nullptr;
    size_t mark = 0, loaded = 0;
    if (GetParam().search) {
        panel->m_pEditMailSearch->SetText(words.c_str());
        wnd->PM().SendNotify(panel->m_pBtnMailSearch, DUI_MSGTYPE_CLICK, 0, 0, false);
        ASSERT_TRUE(toolkit_test::PumpUntilTrue([&] { return !panel->m_bSearching; }));
        DuiPumpPending();
        expected = {kept};
    } else if (GetParam().selected) {
        auto* web = static_cast<CWebBrowserUI*>(panel->m_pWebBrowserUI->GetInterface(L"WebBrowser"));
        ASSERT_NE(web, nullptr);
        page = dynamic_cast<CWebViewRecorder*>(web->GetView());
        ASSERT_NE(page, nullptr);
        // The main window's part: the pane's page and fetch reports reach the view.
        auto route = wnd->onUser;
        wnd->onUser = [route](UINT msg, WPARAM wParam, LPARAM lParam) -> LRESULT {
            if (CEmailWnd::OnReadPaneMessage(msg, wParam, lParam, true))
                return 1;
            return route(msg, wParam, lParam);
        };
        mark = page->calls.size();
        list->SelectItem(0, false);
        DuiPumpPending();
        // The pane's page is ready: the pane fetches the body itself.
        page->CompleteLoad();
        loaded = page->loads.size();
    } else {
        // A row below the lost one stays selected on its own mail.
        list->SelectItem(2, false);
        DuiPumpPending();
    }
    ASSERT_TRUE(toolkit_test::PumpUntilTrue([&] { return !Shows(lost); }, 120));
    DuiPumpPending();
    EXPECT_EQ(ShownSubjects(), expected);
    MailEnvelope held;
    EXPECT_FALSE(center->GetEmailInfo(alice.aEmailAddress, L"INBOX", lostId, held));
    // The pane let the mail go and shows no mail, and no fetch failure.
    auto paneCleared = [&] {
        bool cleared = false;
        for (size_t i = mark; i < page->calls.size(); ++i) {
            const auto& call = page->calls[i];
            cleared = cleared || call.func == L"SetNoMail";
            if (call.func == L"SetMailContect")
                for (const std::wstring& arg : call.args)
                    EXPECT_EQ(arg.find(L"fetchfailed"), std::wstring::npos) << WideToUtf8(arg);
        }
        return cleared;
    };
    if (GetParam().selected) {
        // No row took the selection: the row below is neither shown nor
        // fetched until the user chooses it (were it, a row gone from the
        // server too would follow, and so on down the list).
        EXPECT_EQ(list->GetSelectedRows(), (std::set<int>{}));
        EXPECT_EQ(list->RowOfMail(keptId), 0);
        EXPECT_EQ(panel->m_emailID, -2);
        // The toolbar of no selection: nothing to reply to or delete.
        EXPECT_FALSE(wnd->Find(L"btnmailanswer")->IsVisible());
        EXPECT_FALSE(wnd->Find(L"btnmaildelete")->IsVisible());
        EXPECT_EQ(page->loads.size(), loaded);
        EXPECT_FALSE(center->IsSingleFetching(keptId));
        EXPECT_TRUE(paneCleared());
        EXPECT_TRUE(center->GetEmailInfo(alice.aEmailAddress, L"INBOX", keptId, held));
        if (GetParam().nextGone) {
            // Chosen by the user, it is fetched, found gone and leaves too.
            mark = page->calls.size();
            list->SelectItem(0, false);
            DuiPumpPending();
            EXPECT_EQ(panel->m_emailID, keptId);
            ASSERT_GT(page->loads.size(), loaded);
            page->CompleteLoad();
            ASSERT_TRUE(toolkit_test::PumpUntilTrue([&] { return !Shows(kept); }, 120));
            DuiPumpPending();
            EXPECT_EQ(ShownSubjects(), (std::vector<std::wstring>{other}));
            EXPECT_EQ(list->GetSelectedRows(), (std::set<int>{}));
            EXPECT_EQ(panel->m_emailID, -2);
            EXPECT_TRUE(paneCleared());
        }
    } else if (!GetParam().search) {
        EXPECT_EQ(list->GetSelectedRows(), (std::set<int>{1}));
        EXPECT_EQ(list->RowOfMail(otherId), 1);
    }
    const std::string shot =
        (fs::current_path() / ("gone_" + std::string(GetParam().name) + ".png")).string();
    ASSERT_TRUE(Offscreen::Screenshot(wnd->GetHWND(), shot));
    std::printf("screenshot: %s\n", shot.c_str());
}

INSTANTIATE_TEST_SUITE_P(Cases, PanelGoneMail,
                         ::testing::Values(GoneCase{"folder", false, false, false},
                                           GoneCase{"search", true, false, false},
                                           GoneCase{"selected", false, true, false},
                                           GoneCase{"selectedNextGone", false, true, true}),
                         [](const ::testing::TestParamInfo<GoneCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
