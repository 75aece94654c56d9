// The detail window in the real program under Xvfb: signed in at start
// against the security-center peer, the IMAP account received from the test
// Dovecot, a double click on a list row opens "Mail details" with its tiles, the
// mail becomes read on the server, a second double click brings the same
// window back, Reply opens "Write", Delete moves the mail to Trash and closes
// the window, and a draft opens in a compose window.
#include "common/CppSQLite3.h"
#include "engine/protocol/SecondClient.h"
#include "shell/program/ProgramScreens.h"
#include "shell/program/SignedInProgram.h"

#include <vmime/net/message.hpp>

using namespace program_test;

namespace {

const char kUser[] = "delphine@example.test";

// Places in the main window (the skin's layouts) from its top-left corner:
// the mail panel's top, the receive button, the tree rows of 33 pixels (the
// group and its five folders, then the account, its inbox at row 7 and the
// draft box at row 12) and the first list row's subject.
const int kPanelTop = 48;
const int kReceiveX = 45, kReceiveY = 20;
const int kTreeX = 100, kGroupY = 56, kInboxY = 287, kDraftsY = 452;
const int kRowX = 377, kFirstRowY = 121;
// The detail window's tool bar: Reply and Delete.
const int kReplyX = 52, kDeleteX = 316, kToolY = 58;

// The shown windows of one process with this title. xdotool matches only
// WM_NAME, which the toolkit leaves out for titles outside Latin-1.
std::vector<std::string> WindowsNamed(pid_t pid, const std::string& title)
{
    std::istringstream ids(RunOutput({"xdotool", "search", "--all", "--onlyvisible", "--pid", std::to_string(pid)}));
    std::vector<std::string> out;
    for (std::string w; std::getline(ids, w);)
        if (!w.empty() && RunOutput({"xprop", "-id", w, "_NET_WM_NAME"}).find(" = \"" + title + "\"") !=
                              std::string::npos)
            out.push_back(w);
    return out;
}

std::string ActiveWindow()
{
    std::string id = RunOutput({"xdotool", "getactivewindow"});
    return id.substr(0, id.find('\n'));
}

int MailsInDatabase(const std::string& db)
{
    try {
        CppSQLite3DB sql;
        sql.open(db.c_str());
        CppSQLite3Query q = sql.execQuery("SELECT COUNT(*) FROM Email");
        return q.eof() ? 0 : q.getIntField(0);
    } catch (...) {
        return -1; // busy or not made yet
    }
}

std::string WithFiles(const std::string& subject, const std::string& date, int files)
{
    std::string raw = "From: Ann <ann@example.test>\r\nTo: " + std::string(kUser) + "\r\nSubject: " + subject +
                      "\r\nDate: " + date + "\r\nMIME-Version: 1.0\r\n"
                      "Content-Type: multipart/mixed; boundary=\"m\"\r\n\r\n"
                      "--m\r\nContent-Type: text/html; charset=utf-8\r\n\r\n<p>Three files for you.</p>\r\n";
    for (int i = 0; i < files; ++i)
        raw += "--m\r\nContent-Type: application/octet-stream\r\nContent-Disposition: attachment; "
               "filename=\"part" + std::to_string(i + 1) + ".bin\"\r\nContent-Transfer-Encoding: base64\r\n\r\n"
               "AAECAwQF\r\n";
    return raw + "--m--\r\n";
}

using ProgramDetail = ProgramUnderWindowManager;

TEST_F(ProgramDetail, DoubleClickedRowOpensOneDetailWindowWhoseButtonsReachTheServer)
{
    MailServers servers;
    ASSERT_TRUE(LoadServers(servers));
    auto imap = std::make_unique<SecondClient>(servers.Get("MAIL_HOST"), servers.Port("IMAP_PORT"), kUser,
                                               servers.Password(kUser));
    for (const char* f : {"Sent", "Trash", "Junk", "Drafts"})
        if (!imap->FolderExists(f))
            imap->CreateFolder(f);
    ASSERT_TRUE(imap->Uids("INBOX").empty()) << "the servers are fresh for each run";
    imap->Append("INBOX", WithFiles("Older plain", "1 Jun 2026 08:00:00 +0000", 0));
    const std::string uid = imap->Append("INBOX", WithFiles("Three files", "2 Jun 2026 08:00:00 +0000", 3));
    imap->Append("Drafts",
                 "From: " + std::string(kUser) + "\r\nTo: ann@example.test\r\nSubject: Half written\r\n"
                 "Date: 3 Jun 2026 08:00:00 +0000\r\n\r\nNot done yet\r\n",
                 vmime::net::message::FLAG_DRAFT | vmime::net::message::FLAG_SEEN);

    SignedInProgram program(servers, "delphine_e2e", {{kUser, true}});
    ASSERT_TRUE(program.ok);
    program.profile.env["WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS"] = "1";
    const std::string main = program.StartAndSignIn();
    ASSERT_FALSE(main.empty()) << ReadFile(program.profile.root + "/stderr.txt");
    const pid_t pid = program.run.pid;
    // The mail tab takes clicks once its tree shows the group's caption.
    const Geometry g = PaintedGeometry(main, [](const Geometry& w) {
        const int darkest = Darkest({w.x + 40, w.y + kPanelTop + kGroupY - 6, 90, 12});
        return darkest >= 0 && darkest < 120;
    }, 20000);
    ASSERT_GT(g.w, 0) << "the mail tab never showed its tree";
    // A person's pace: each click is followed by a short pause.
    auto click = [&](const Geometry& w, int x, int y, int times = 1) {
        Xdotool({"mousemove", std::to_string(w.x + x), std::to_string(w.y + y), "click", "--repeat",
                 std::to_string(times), "--delay", "80", "1"});
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // Out of the way of the captures.
        Xdotool({"mousemove", "0", "0"});
    };
    const Geometry panel{g.x, g.y + kPanelTop, g.w, g.h - kPanelTop};
    click(panel, kTreeX, kGroupY);
    click(panel, kReceiveX, kReceiveY);
    ASSERT_TRUE(WaitFor([&] { return MailsInDatabase(program.dbPath) == 3; }, 60000))
        << MailsInDatabase(program.dbPath);
    click(panel, kTreeX, kInboxY);
    // The list fills from the database; a person waits for the row.
    ASSERT_TRUE(WaitFor([&] { return HasPainted(program.profile.query, pid, "Zennort", "Three files"); }, 60000));

    // The newest mail is the first row.
    click(panel, kRowX, kFirstRowY, 2);
    std::vector<std::string> details;
    ASSERT_TRUE(WaitFor([&] { return (details = WindowsNamed(pid, "Mail details")).size() == 1; }))
        << ReadFile(program.profile.root + "/stderr.txt");
    const std::string detail = details[0];
    // Without this while a second double-click on the row (below) does not
    // bring the window back in front, and nothing outside the program shows
    // when it would.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    Geometry d = WindowGeometry(detail);
    ExpectLooksLike(d, program.profile.root, "tests/detail/references", "e2e_detail.png");
    EXPECT_TRUE(WaitFor([&] {
        return (imap->Flags("INBOX", uid) & vmime::net::message::FLAG_SEEN) != 0;
    }));

    // Again on the same row: the same window, in front.
    Xdotool({"windowactivate", "--sync", main});
    click(panel, kRowX, kFirstRowY, 2);
    EXPECT_TRUE(WaitFor([&] { return ActiveWindow() == detail; }, 10000)) << ActiveWindow() << " " << detail;
    EXPECT_EQ(WindowsNamed(pid, "Mail details").size(), 1u);

    // Reply opens a compose window.
    d = WindowGeometry(detail);
    click(d, kReplyX, kToolY);
    EXPECT_TRUE(WaitFor([&] { return WindowsNamed(pid, "Write").size() == 1; }));

    // Delete moves it to Trash on the server and closes the window.
    Xdotool({"windowactivate", "--sync", detail});
    d = WindowGeometry(detail);
    click(d, kDeleteX, kToolY);
    EXPECT_TRUE(WaitFor([&] { return WindowsNamed(pid, "Mail details").empty(); }));
    imap = std::make_unique<SecondClient>(servers.Get("MAIL_HOST"), servers.Port("IMAP_PORT"), kUser,
                                          servers.Password(kUser));
    EXPECT_TRUE(WaitFor([&] {
        const auto trash = imap->Subjects("Trash");
        const auto inbox = imap->Subjects("INBOX");
        return std::count(trash.begin(), trash.end(), "Three files") == 1 &&
               std::count(inbox.begin(), inbox.end(), "Three files") == 0;
    }));

    // A draft opens in a second compose window (titled "Write" in English).
    Xdotool({"windowactivate", "--sync", main});
    click(panel, kTreeX, kDraftsY);
    // As above: the list fills, then the next click.
    ASSERT_TRUE(WaitFor([&] { return HasPainted(program.profile.query, pid, "Zennort", "Half written"); }, 60000));
    click(panel, kRowX, kFirstRowY, 2);
    EXPECT_TRUE(WaitFor([&] { return WindowsNamed(pid, "Write").size() == 2; }));
    EXPECT_TRUE(WindowsNamed(pid, "Mail details").empty());
    program.peer.Stop();
}

} // namespace
