// The program from a scratch program folder under Xvfb: it signs in to the
// security-center peer at start, receives an IMAP and a POP3 account of the
// test Dovecot, and a mail sent through the test SMTP server shows in the
// open inbox after a click on the receive button.
#include "client/engine/maildb/EmailDatabase.h"
#include "common/CppSQLite3.h"
#include "common/StringConversion.h"
#include "engine/protocol/MailServers.h"
#include "engine/protocol/SecondClient.h"
#include "mailview/SmtpSend.h"
#include "peers/security_center/SecurityCenterPeer.h"
#include "shell/program/ProgramScreens.h"

using namespace program_test;
using mailview_test::SendBySmtp;

namespace {

const char kImap[] = "imogen@example.test";
const char kPop[] = "otto@example.test";

// Places in the main window (the skin's layouts): the mail panel's top, the
// receive button and the tree rows, from the window's top-left corner.
const int kPanelTop = 48;
const int kReceiveX = 45, kReceiveY = 20;
// Rows of 33 pixels from 40: the group, its five folders, then the IMAP
// account, its inbox (row 7), outbox, sent, deleted, spam, drafts and
// "Projects", then the POP3 account and its inbox.
const int kTreeX = 100, kGroupY = 56, kImapInboxY = 287, kPopInboxY = 551;


void ExpectPanelLooksLike(const Geometry& panel, const std::string& dir, const std::string& name)
{
    ExpectLooksLike(panel, dir, "tests/mailview/references", name);
}

// Rows of the program's database: mails of one account by subject.
int MailsOf(const std::string& db, const std::string& account, const std::string& subjectLike = "%")
{
    try {
        CppSQLite3DB sql;
        sql.open(db.c_str());
        CppSQLite3Statement st = sql.compileStatement(
            "SELECT COUNT(*) FROM Email e JOIN Account a ON e.mAccountID = a.ID "
            "WHERE a.aEmailAddress = ? AND e.mSubject LIKE ?");
        st.bind(1, account);
        st.bind(2, subjectLike);
        CppSQLite3Query q = st.execQuery();
        return q.eof() ? 0 : q.getIntField(0);
    } catch (...) {
        return -1; // busy or not made yet
    }
}

using ProgramReceive = ProgramUnderWindowManager;

TEST_F(ProgramReceive, SignsInReceivesBothAccountsAndShowsNewMail)
{
    MailServers servers;
    ASSERT_TRUE(LoadServers(servers));
    // The IMAP account's server state: three dated mails, the standard
    // folders and one folder of its own.
    {
        SecondClient imap(servers.Get("MAIL_HOST"), servers.Port("IMAP_PORT"), kImap, servers.Password(kImap));
        for (const char* f : {"Sent", "Trash", "Junk", "Drafts", "Projects"})
            if (!imap.FolderExists(f))
                imap.CreateFolder(f);
        ASSERT_TRUE(imap.Uids("INBOX").empty()) << "the servers are fresh for each run";
        for (int i = 1; i <= 3; ++i)
            imap.Append("INBOX", "From: Ann <ann@example.test>\r\nTo: " + std::string(kImap) + "\r\nSubject: Seeded " +
                                     std::to_string(i) + "\r\nDate: " + std::to_string(i) +
                                     " Jun 2026 08:00:00 +0000\r\nMessage-Id: <seeded" + std::to_string(i) +
                                     "@example.test>\r\n\r\nSeeded\r\n");
    }
    for (int i = 1; i <= 2; ++i)
        ASSERT_TRUE(SendBySmtp(servers.Port("SMTP_PORT"), kPop, "Pop seeded " + std::to_string(i),
                               "Tue, 0" + std::to_string(i) + " Jun 2026 09:00:00 +0000"));

    const char kCheck[] = "Tk7#pQ2wZx9", kKey[] = "R3plyK3y-0123456789abcdX";
    const std::string name = "imogen_e2e", password = "Rightpw12", uid = "uid-e2e-imogen";
    SecurityCenterPeer peer(kCheck, kKey);
    ASSERT_TRUE(peer.Start());
    PeerAccount& user = peer.AddAccount(name, password, "13900003333");
    user.sysSuid = uid;
    // The center lists both mail accounts (the sign-in drops local ones it
    // does not list); the local settings are kept.
    for (const auto& [address, type] : {std::pair{kImap, "IMAP/SMTP"}, std::pair{kPop, "POP3/SMTP"}}) {
        PeerMailAccount mail;
        mail.address = address;
        mail.password = servers.Password(address);
        mail.config = {{"ACNT_NAME", address}, {"ACCESS_TYPE", type}};
        user.bindings.push_back(mail);
    }

    Profile profile("receive");
    profile.SetDeployment("StartUpSignIn", "true");
    profile.SetDeployment("SecurityCenterCheckText", kCheck);
    profile.SetDeployment("SecurityCenterReplyKey", kKey);
    profile.env["DBUS_SESSION_BUS_ADDRESS"] = "";
    WriteFile(profile.bin + "Para.xml",
              "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<Para><Wardhollow>" + peer.Server() + "</Wardhollow></Para>\n");
    // No automatic receive in this run; every common-folder row shown.
    WriteFile(profile.bin + "AutoLogin.xml",
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<root>\n<iLanguage>1</iLanguage>\n<AutoLogin>" + name +
                  "</AutoLogin>\n<Frequent><a>1</a><a>1</a><a>1</a><a>1</a><a>1</a><a>1</a></Frequent>\n"
                  "<Eimogen.example.test>5</Eimogen.example.test>\n<Eotto.example.test>5</Eotto.example.test>\n"
                  "</root>\n");
    const std::string dbPath = profile.DataFolder() + "VorUzur.sqlite";
    {
        CEmailDatabase db(dbPath);
        SecurityAccountInfo row;
        row.Wd_AccountObj = row.Wd_AccountName = Utf8ToWide(name);
        row.Wd_AccountUID = Utf8ToWide(uid);
        ASSERT_TRUE(db.InsertSafeCenterAccount(row));
        MailAccountInfo imap = servers.Account(kImap, true, false);
        imap.aDisplayName = L"Imogen (imogen)";
        // Both bound to the signed-in user: the tree lists that user's accounts.
        ASSERT_TRUE(db.InsertAccount(imap, uid));
        MailAccountInfo pop = servers.Account(kPop, false, false);
        pop.aDisplayName = L"";
        ASSERT_TRUE(db.InsertAccount(pop, uid));
    }

    ProgramRun run = profile.Start();
    std::string box;
    ASSERT_TRUE(WaitFor([&] { return !(box = FindWindowNamed("SafeMailWnd")).empty() || !run.Running(); }))
        << ReadFile(profile.root + "/stderr.txt");
    ASSERT_FALSE(box.empty()) << ReadFile(profile.root + "/stderr.txt");
    SettledGeometry(box);
    ASSERT_TRUE(TypeSignInPassword(profile, run.pid, box, password));
    ASSERT_TRUE(WaitFor([&] { return FindWindowNamed("SafeMailWnd").empty(); }, 60000));
    const auto commands = peer.Commands();
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "A0201"), 1);
    std::string id;
    ASSERT_TRUE(WaitFor([&] { return !(id = FindMainWindowOf(run.pid)).empty(); }));

    // The mail tab takes clicks once its tree shows the group's caption.
    const Geometry g = PaintedGeometry(id, [](const Geometry& w) {
        const int darkest = Darkest({w.x + 40, w.y + kPanelTop + kGroupY - 6, 90, 12});
        return darkest >= 0 && darkest < 120;
    }, 20000);
    ASSERT_GT(g.w, 0) << "the mail tab never showed its tree";
    // A person's pace: each click is followed by a short pause.
    auto click = [&](int x, int y) {
        Xdotool({"mousemove", std::to_string(g.x + x), std::to_string(g.y + kPanelTop + y), "click", "1"});
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // Out of the way of the captures: the pane's empty part.
        Xdotool({"mousemove", std::to_string(g.x + g.w - 40), std::to_string(g.y + g.h - 40)});
    };
    // With the group current the receive button takes every account.
    click(kTreeX, kGroupY);
    click(kReceiveX, kReceiveY);
    ASSERT_TRUE(WaitFor([&] { return MailsOf(dbPath, kImap) == 3 && MailsOf(dbPath, kPop) == 2; }, 60000))
        << MailsOf(dbPath, kImap) << " " << MailsOf(dbPath, kPop);
    // The mail tab below the main window's title bar and tabs.
    const Geometry panel{g.x, g.y + kPanelTop, g.w, g.h - kPanelTop};
    click(kTreeX, kImapInboxY);
    ExpectPanelLooksLike(panel, profile.root, "e2e_received.png");

    // Row 7, the IMAP inbox, is open: a new mail shows after a click on
    // "btnmailreceive".
    ASSERT_TRUE(SendBySmtp(servers.Port("SMTP_PORT"), kImap, "Fresh for imogen", "Wed, 10 Jun 2026 09:00:00 +0000"));
    click(kReceiveX, kReceiveY);
    ASSERT_TRUE(WaitFor([&] { return MailsOf(dbPath, kImap, "Fresh%") == 1; }, 60000));
    ExpectPanelLooksLike(panel, profile.root, "e2e_imap_new.png");

    // The same for the POP3 account's inbox.
    click(kTreeX, kPopInboxY);
    ASSERT_TRUE(SendBySmtp(servers.Port("SMTP_PORT"), kPop, "Fresh for otto", "Wed, 10 Jun 2026 10:00:00 +0000"));
    click(kReceiveX, kReceiveY);
    ASSERT_TRUE(WaitFor([&] { return MailsOf(dbPath, kPop, "Fresh%") == 1; }, 60000));
    ExpectPanelLooksLike(panel, profile.root, "e2e_pop_new.png");

    // The exit asks first; OK starts selected.
    ClickMainWindowClose(id);
    std::string question;
    ASSERT_TRUE(WaitFor([&] {
        std::istringstream ids(RunOutput({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(run.pid)}));
        for (std::string w; std::getline(ids, w);)
            if (!w.empty() && w != id)
                question = w;
        return !question.empty();
    }));
    const std::string questionName = RunOutput({"xdotool", "getwindowname", question});
    Xdotool({"windowactivate", "--sync", question, "key", "Return"});
    EXPECT_EQ(run.Wait(30000), 0) << run.ending << "; Return went to window " << question << " named "
                                  << questionName << "\n" << ReadFile(profile.root + "/stderr.txt");
    peer.Stop();
}

} // namespace
