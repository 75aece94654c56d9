// The attachment centre over what the engine really stored: a mail with
// three attachments received from the test Dovecot into a fresh mail
// database in the data folder, its attachment files in the mail's folder.
// It is listed for the user its account is bound to and for no one else,
// and the panel opens an attachment through a copy on the drive, never a
// program.
#include "FileBoxHost.h"
#include "FileBoxTexts.h"
#include "look/TextCheck.h"

#include "filestore/AttachmentCentre.h"
#include "filestore/TamsickTexts.h"
#include "filestore/ThreadListUpdate.h"
#include "filestore/TmList.h"
#include "filestore/WndBrowseFolder.h"

#include "../engine/protocol/MailServers.h"
#include "../engine/protocol/SecondClient.h"
#include "client/engine/center/ControlCenter.h"
#include "client/engine/maildb/EmailDatabase.h"
#include "common/DataFolder.h"
#include "common/Logger.h"
#include "common/StringConversion.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>

using namespace filebox_test;

namespace {

const auto* const g_texts = ::testing::AddGlobalTestEnvironment(new EnglishTexts);

struct Results
{
    std::mutex lock;
    std::condition_variable changed;
    std::vector<MailTaskResult> seen;

    static void Callback(MailTaskResult r, void* self)
    {
        auto* me = static_cast<Results*>(self);
        std::lock_guard<std::mutex> hold(me->lock);
        me->seen.push_back(r);
        me->changed.notify_all();
    }
    bool Wait(int32_t code)
    {
        std::unique_lock<std::mutex> hold(lock);
        return changed.wait_for(hold, std::chrono::seconds(240), [&] {
            return std::any_of(seen.begin(), seen.end(), [&](const MailTaskResult& r) { return r.code == code; });
        });
    }
};

std::string Attachment(const std::string& type, const std::string& name, const std::string& body)
{
    return "--b1\r\nContent-Type: " + type + "; name=\"" + name + "\"\r\nContent-Disposition: attachment; filename=\"" +
           name + "\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" + body + "\r\n";
}

std::string MailWithAttachments(const std::string& subject)
{
    return "From: Carol <carla@example.test>\r\nTo: fiona@example.test\r\nSubject: " + subject +
           "\r\nDate: Tue, 15 Dec 2026 09:30:00 +0000\r\nMIME-Version: 1.0\r\n"
           "Content-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n"
           "--b1\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nThree files attached.\r\n" +
           Attachment("application/pdf", "report.pdf", "JVBERi0xLjQKJcTl8uXrCg==") +
           Attachment("text/plain", "notes.txt", "bm90ZXMgb2YgdGhlIG1lZXRpbmc=") +
           Attachment("application/octet-stream", "invoice.pdf.exe", "TVqQAAMAAAAEAAAA") + "--b1--\r\n";
}

class FileBoxReceive : public ::testing::Test
{
protected:
    // One receive for the program, into an inbox no other test uses: its
    // one mail is the attachment centre's whole list, the same every run.
    static void SetUpTestSuite()
    {
        MailServers servers;
        ASSERT_TRUE(LoadServers(servers));
        s_root = MakeTempDir("receive");
        fs::create_directories(s_root / "vol");
        fs::create_directories(s_root / "drive");
        g_wstrVolumeLetter = Utf8ToWide((s_root / "vol").string() + "/");
        g_strVolumeLetter = (s_root / "vol").string() + "/";
        CLogger::SetBaseFolder(Utf8ToWide(s_root.string()));
        // The database where the file box looks: a data folder of this run's own.
        ::setenv("XDG_DATA_HOME", (s_root / "data").c_str(), 1);
        OverrideProgramFolder(BinDir() + "/");
        ForceProgramFolderReadOnly(true);
        s_dbPath = GetDataFolderA() + "VorUzur.sqlite";

        const std::string user = "fiona@example.test";
        s_subject = "Quarterly figures";
        SecondClient inbox(servers.Get("MAIL_HOST"), servers.Port("IMAP_PORT"), user, servers.Password(user));
        // A second run against the same servers (a retry) finds it there.
        const std::vector<std::string> subjects = inbox.Subjects("INBOX");
        if (std::find(subjects.begin(), subjects.end(), s_subject) == subjects.end())
            inbox.Append("INBOX", MailWithAttachments(s_subject));
        MailAccountInfo account = servers.Account(user, true, false);
        {
            CEmailDatabase db(s_dbPath);
            ASSERT_TRUE(db.InsertAccount(account, ""));
        }
        {
            // The engine's threads may still report while it stops: the
            // results outlive it.
            Results received, fetched;
            auto center = std::make_unique<CControlCenter>(s_dbPath);
            center->Init();
            ASSERT_TRUE(center->RecvEmail(account.aEmailAddress, &Results::Callback, &received, L"", 0));
            ASSERT_TRUE(received.Wait(kTaskAccountDone));
            std::list<MailEnvelope> inbox;
            center->GetEmailList(account.aEmailAddress, L"INBOX", inbox);
            auto ours = std::find_if(inbox.begin(), inbox.end(),
                                     [](const MailEnvelope& m) { return WideToUtf8(m.mSubject) == s_subject; });
            ASSERT_NE(ours, inbox.end()) << "our mail was not received";
            int32_t id = ours->ID;
            s_mailId = id;
            ASSERT_TRUE(center->RecvEmailByID(account.aEmailAddress, L"INBOX", id, &Results::Callback, &fetched));
            ASSERT_TRUE(fetched.Wait(kTaskMailCached));
        } // the engine's writer has finished

        // The file box never writes the engine's database; the binding is the host's.
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(s_dbPath.c_str(), &db), SQLITE_OK);
        const std::string bind = "insert into BindEmail values ('" + user + "', 'fbuser');";
        EXPECT_EQ(sqlite3_exec(db, bind.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
        s_ready = true;
    }
    static void TearDownTestSuite()
    {
        ForceProgramFolderReadOnly(std::nullopt);
        accountName.clear();
        g_wstrVolumeLetter.clear();
        g_strVolumeLetter.clear();
        fs::remove_all(s_root);
    }
    void SetUp() override { ASSERT_TRUE(s_ready) << "the receive failed"; }
    static std::string Drive() { return (s_root / "drive").string() + "/"; }
    // The panel shown, signed in as the bound user, its first listing done.
    static void ShowSignedIn(CHostWnd& host)
    {
        CPaintManagerUI::SetResourcePath(DuiFromUtf8(BinDir() + "/skin/").c_str());
        ShowHost(host);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        host.panel->SetAccountName(L"fbuser", DuiFromUtf8(Drive()).c_str());
        ASSERT_TRUE(host.WaitListed(L"SafeTamsick", 0));
        ASSERT_TRUE(toolkit_test::PumpUntilTrue([&] { return host.panel->ListWorker()->IsIdle(); }));
    }

    // Clicks a list row into the selection; gives where the row is.
    static RECT ClickRow(CHostWnd& host, int row)
    {
        host.List()->EnsureVisible(row);
        DuiPumpPending();
        UpdateWindow(host.GetHWND());
        const RECT r = host.List()->BringRowIntoView(row)->GetPos();
        Offscreen::Click(host.GetHWND(), r.left + 40, (r.top + r.bottom) / 2);
        DuiPumpPending();
        return r;
    }
    // Binds the received account to the panel's user, or takes the binding away.
    static void Bind(bool bound)
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(s_dbPath.c_str(), &db), SQLITE_OK);
        const char* sql = bound ? "insert into BindEmail values ('fiona@example.test', 'fbuser');"
                                : "delete from BindEmail where aEmailAddress = 'fiona@example.test';";
        EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }

    static inline fs::path s_root;
    static inline std::string s_dbPath;
    static inline std::string s_subject;
    static inline int32_t s_mailId = 0;
    static inline bool s_ready = false;
};

TEST_F(FileBoxReceive, TheAttachmentsOfTheReceivedMailAreListedForItsBoundUserOnly)
{
    accountName = L"fbuser";
    std::vector<AttachmentRecord> rows;
    for (const AttachmentRecord& r : ReadMailAttachments(MailDatabasePath()))
        if (WideToUtf8(r.subject) == s_subject)
            rows.push_back(r);
    std::set<std::wstring> names;
    for (const AttachmentRecord& r : rows) {
        names.insert(r.name);
        EXPECT_EQ(r.account, L"fiona@example.test");
        EXPECT_NE(r.sender.find(L"carla@example.test"), std::wstring::npos) << WideToUtf8(r.sender);
        EXPECT_FALSE(r.date.empty());
        EXPECT_EQ(TranslateFolderName(r.folderName), L"Inbox");
        EXPECT_TRUE(fs::exists(WideToUtf8(r.sourceFolder + r.name))) << "the file is in the mail's folder";
    }
    EXPECT_EQ(names, (std::set<std::wstring>{L"report.pdf", L"notes.txt", L"invoice.pdf.exe"}));

    accountName = L"someone-else";
    for (const AttachmentRecord& r : ReadMailAttachments(MailDatabasePath()))
        EXPECT_NE(WideToUtf8(r.subject), s_subject);
}

TEST_F(FileBoxReceive, ThePanelOpensAnAttachmentThroughACopyOnTheDriveAndNeverAProgram)
{
    const RecordingOpener opener;
    const RecordingReader reader;

    CHostWnd host{1};
    ShowSignedIn(host);
    ASSERT_FALSE(HasFatalFailure());
    const std::string drive = Drive();
    const size_t before = host.listed.size();
    host.ClickTreeRow(L"Duva ziz\\Accessories center");
    ASSERT_TRUE(host.WaitListed(L"AttachmentCenter", before));

    std::map<std::wstring, int> ours;
    for (int i = 0; i < host.List()->GetCount(); ++i)
        if (WideToUtf8(host.Cell(i, L"MailSubject")) == s_subject) {
            ours[host.List()->RowUserData(i)] = i;
            EXPECT_EQ(host.Cell(i, L"EmailAddress"), L"fiona@example.test");
            EXPECT_EQ(host.Cell(i, L"MailBox"), L"Inbox");
        }
    ASSERT_EQ(ours.size(), 3u);
    ASSERT_EQ(host.List()->GetCount(), 3) << "the inbox holds this mail only";
    ExpectControlScreenshot(host.GetHWND(), host.List(), "panel_attachment_centre.png");

    // A document: copied into "<drive>Temp/<mail folder>/" and shown by the reader there.
    host.DoubleClickListRow(ours[L"notes.txt"]);
    const std::vector<std::string> read = reader.Lines(1);
    ASSERT_EQ(read.size(), 1u);
    const std::string head = "Feldspire_Hollisk_Reader [", prefix = drive + "Temp/";
    ASSERT_EQ(read[0].compare(0, head.size(), head), 0) << read[0];
    const std::string opened = read[0].substr(head.size(), read[0].size() - head.size() - 1);
    ASSERT_EQ(opened.compare(0, prefix.size(), prefix), 0) << opened;
    EXPECT_EQ(fs::path(opened).filename(), "notes.txt");
    EXPECT_EQ(ReadFile(opened), "notes of the meeting");

    // A program from mail: asked about (it would leave the volume), declined, nothing started.
    {
        BoxAnswerer box(L"Prompt");
        host.DoubleClickListRow(ours[L"invoice.pdf.exe"]);
        EXPECT_TRUE(toolkit_test::PumpUntilTrue([&] { return box.answered == 1; }, 10));
    }
    EXPECT_TRUE(opener.Lines().empty()) << "nothing reached the desktop's opener";

    // The row's menu, and Open mail hands the mail's id to the host.
    const int row = ours[L"report.pdf"];
    const RECT r = ClickRow(host, row);
    // The tool bar an attachment's row brings, and its menu: texts whole, in English.
    UpdateWindow(host.GetHWND());
    std::vector<look_test::Finding> found = look_test::CheckWindow(host.PM(), "file box, attachment", 1);
    Offscreen::RightClick(host.GetHWND(), r.left + 40, (r.top + r.bottom) / 2);
    DuiPumpPending();
    EXPECT_EQ(host.panel->lastMenu.names,
              (std::vector<std::wstring>{L"MenuOpen", L"MenuOpenMail", L"MenuSaveAttach", L"MenuWriteMail"}));
    HWND menu = FindWindow(L"CMenuWnd", nullptr);
    ASSERT_NE(menu, nullptr);
    ExpectScreenshot(menu, "menu_attachment_row.png");
    for (CPaintManagerUI* pm : CPaintManagerUI::AllManagers())
        if (pm->GetPaintWindow() == menu)
            for (const auto& f : look_test::CheckWindow(*pm, "file box, attachment menu", 1))
                found.push_back(f);
    // The grid's cells are data in columns the user widens by their header.
    std::vector<look_test::KnownException> cells;
    for (const char* column :
         {"Name", "MailSubject", "MailSender", "MailSendTime", "Size", "EmailAddress", "MailBox"})
        cells.push_back({"", column, "a grid column cuts a long value; its header widens it"});
    for (const auto& f : look_test::WithoutKnown(found, cells))
        ADD_FAILURE() << look_test::Describe(f);
    ::PostMessage(menu, WM_CLOSE, 0, 0);
    ASSERT_TRUE(toolkit_test::PumpUntilTrue([] { return !FindWindow(L"CMenuWnd", nullptr); }));
    host.panel->RunMenuCommand(L"MenuOpenMail");
    EXPECT_EQ(host.mailOpened, (std::vector<std::wstring>{std::to_wstring(s_mailId)}));

    // Dragged onto a folder's tree node: copied there, the second time as name(1).
    const fs::path personal = fs::path(drive) / "fbuser" / "PersonalFolder";
    for (const char* made : {"notes.txt", "notes(1).txt"}) {
        DragRow(host, ours[L"notes.txt"], TreePoint(host, L"Duva ziz\\Security folder"));
        ASSERT_TRUE(toolkit_test::PumpUntilTrue([&] { return fs::exists(personal / made); }, 20)) << made;
        EXPECT_EQ(ReadFile(personal / made), "notes of the meeting");
    }
    EXPECT_EQ(host.List()->GetCount(), 3) << "the attachment stays listed";
    host.Close();
    DuiPumpPending();
}

// Save as keeps what was selected when it began: a listing that arrives
// while the folder dialog is open (here one that lists nothing) changes
// nothing of what is saved.
TEST_F(FileBoxReceive, SaveAsSavesTheSelectedAttachmentThoughTheListChangesMeanwhile)
{
    CHostWnd host{1};
    ShowSignedIn(host);
    ASSERT_FALSE(HasFatalFailure());
    const fs::path personal = fs::path(Drive()) / "fbuser" / "PersonalFolder";
    fs::create_directories(personal);
    fs::remove(personal / "notes.txt");
    size_t before = host.listed.size();
    host.ClickTreeRow(L"Duva ziz\\Accessories center");
    ASSERT_TRUE(host.WaitListed(L"AttachmentCenter", before));
    int row = -1;
    for (int i = 0; i < host.List()->GetCount(); ++i)
        if (host.List()->RowUserData(i) == L"notes.txt")
            row = i;
    ASSERT_GE(row, 0);
    ClickRow(host, row);
    ASSERT_EQ(host.List()->GetCurSel(), row);
    BoxAnswerer box(L"Prompt");
    WithDialog<CWndBrowseFolder>([&] { host.panel->RunMenuCommand(L"MenuSaveAttach"); },
                                 [&](CWndBrowseFolder& d) {
                                     EXPECT_EQ(TextIn(d, L"editFiletName"), L"notes.txt");
                                     Bind(false);
                                     const size_t now = host.listed.size();
                                     host.panel->HandleHostMessage(UM_MAIL_RECEIVED, 0, 0);
                                     ASSERT_TRUE(host.WaitListed(L"AttachmentCenter", now, 20));
                                     EXPECT_EQ(host.List()->GetCount(), 0);
                                     ASSERT_TRUE(d.SelectFolder(DuiFromUtf8(personal.string())));
                                     ClickIn(d, L"btnOk");
                                 });
    EXPECT_TRUE(toolkit_test::PumpUntilTrue([&] { return fs::exists(personal / "notes.txt"); }, 20));
    EXPECT_EQ(ReadFile(personal / "notes.txt"), "notes of the meeting");
    EXPECT_EQ(box.texts, std::vector<std::wstring>());
    Bind(true);
    host.Close();
    DuiPumpPending();
}

// Mail stored after the attachment centre was listed shows without Refresh
// once the host says the engine has received it; other locations stay.
TEST_F(FileBoxReceive, MailReceivedWhileTheAttachmentCentreIsShownIsListedAtOnce)
{
    CHostWnd host{1};
    ShowSignedIn(host);
    ASSERT_FALSE(HasFatalFailure());
    // The user's account holds no mail yet: the centre is empty.
    Bind(false);
    size_t before = host.listed.size();
    host.ClickTreeRow(L"Duva ziz\\Accessories center");
    ASSERT_TRUE(host.WaitListed(L"AttachmentCenter", before));
    EXPECT_EQ(host.List()->GetCount(), 0);
    // The mail arrives.
    Bind(true);
    before = host.listed.size();
    host.panel->HandleHostMessage(UM_MAIL_RECEIVED, 0, 0);
    ASSERT_TRUE(host.WaitListed(L"AttachmentCenter", before, 20)) << "listed again";
    EXPECT_EQ(host.List()->GetCount(), 3);
    // In a folder the notice lists nothing.
    host.ClickTreeRow(L"Duva ziz\\Security folder");
    ASSERT_TRUE(toolkit_test::PumpUntilTrue([&] { return host.panel->ListWorker()->IsIdle(); }));
    DuiPumpPending();
    before = host.listed.size();
    host.panel->HandleHostMessage(UM_MAIL_RECEIVED, 0, 0);
    ASSERT_TRUE(toolkit_test::PumpUntilTrue([&] { return host.panel->ListWorker()->IsIdle(); }));
    DuiPumpPending();
    EXPECT_EQ(host.listed.size(), before);
    host.Close();
    DuiPumpPending();
}

} // namespace
