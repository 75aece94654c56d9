// Road: a POP3 user receives a batch of mails over a slow link and, while
// the program still fetches their bodies, gets a new mail and receives
// again. The new mail's body is fetched, the mail reads and stays listed,
// also after a third receive, its folder named as the tree names it.
#include "road/harness/Road.h"

#include "TcpRelay.h"

#include <algorithm>
#include <fstream>

namespace road {
namespace {

class Roads : public Road
{
};

std::string Mail(const std::string& subject, const std::string& body)
{
    return "From: Olivia Sender <olivia@example.test>\r\nTo: magda@example.test\r\nSubject: " + subject +
           "\r\nDate: Tue, 02 May 2017 09:00:00 +0000\r\nMessage-ID: <" + subject +
           "@example.test>\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n" + body + "\r\n";
}

TEST_F(Roads, Pop3Again)
{
    // Plain POP3 through a slow link whose server side the road reads: eight
    // bodies of 64 KB at 32 KB/s keep the program's session for bodies busy
    // while the next mail arrives and is received.
    test_net::TcpRelay link(std::atoi(Env("POP3_PORT").c_str()), 32u << 10);
    ASSERT_GT(link.Port(), 0);
    link.KeepServerBytes();
    MailAccount pop{"magda", false, false, ""};
    pop.port = link.Port();
    PrepareSignedIn({pop});
    ASSERT_FALSE(HasFailure());
    const std::string filler((64 << 10) / 64, 'x');
    std::string big;
    for (int line = 0; line < 64; ++line)
        big += filler + "\r\n";
    for (int i = 0; i < 8; ++i)
        Deliver(pop.user, Mail("road12-batch-" + std::to_string(i), "batch words " + std::to_string(i) + "\r\n" + big));

    ASSERT_TRUE(StartAndSignIn());
    ASSERT_TRUE(Click("Zennort", "btnmailreceive"));
    ASSERT_TRUE(ClickTreeRow("All inbox"));
    ASSERT_TRUE(Step("batch-listed", WaitMailListShows("road12-batch-7", 60000), "the batch is not listed"));
    // The program fetches the bodies by itself a while after the receive.
    ASSERT_TRUE(Step("batch-fetching", WaitFor([&] { return link.ServerSent("batch words"); }, 60000),
                     "no body of the batch was fetched"));

    Deliver(pop.user, Mail("road12-second", "the second words"));
    ASSERT_TRUE(Click("Zennort", "btnmailreceive"));
    const bool listed = WaitMailListShows("road12-second", 60000);
    Step("second-listed", listed, "the mail delivered after the first receive is not listed");
    // Its body comes by itself too, and the mail stays listed.
    const bool fetched = WaitFor([&] { return link.ServerSent("the second words"); }, 90000);
    Step("second-fetched", fetched, "the program never fetched the second mail's body");
    const bool stays = WaitMailListShows("road12-second", 5000);
    Step("second-stays", stays, "the second mail is no longer listed");
    auto pane = WaitControl("Zennort", "right_detail");
    ASSERT_TRUE(pane.has_value());
    std::string second = "(no row to click)";
    if (stays && ClickText("Zennort", "road12-second", 5000))
        second = CopyText(pane->box.cx(), pane->box.y + pane->box.h * 11 / 20, "the second words");
    Shot("second-read");
    Step("second-read", second.find("the second words") != std::string::npos, "the pane shows: " + second);

    // A third receive finds nothing new; the mails stay, each listed once.
    // Its end is the server's: its session logged out.
    auto loggedOut = [&] {
        std::ifstream log(Env("MAIL_SERVERS_DIR") + "/dovecot.log");
        int n = 0;
        for (std::string line; std::getline(log, line);)
            n += line.find("pop3(magda@example.test)") != std::string::npos &&
                 line.find("Logged out") != std::string::npos;
        return n;
    };
    const int sessions = loggedOut();
    ASSERT_TRUE(Click("Zennort", "btnmailreceive"));
    auto count = [&](const std::string& subject) {
        int n = 0;
        for (const std::string& row : MailListTexts())
            n += row.find(subject) != std::string::npos;
        return n;
    };
    const bool once = WaitFor([&] { return loggedOut() > sessions; }, 60000) &&
                      WaitFor([&] { return count("road12-batch-0") == 1 && count("road12-second") == 1; });
    Shot("third-receive");
    Step("both-stay", once,
         "after the third receive the list holds the batch's first mail " + std::to_string(count("road12-batch-0")) +
             " and the second " + std::to_string(count("road12-second")) + " times");
    EXPECT_EQ(Maildir(pop.user).size(), 9u);
    // The rows of the selected mail's inbox name their folder as the tree does.
    const std::vector<std::string> cells = MailListTexts();
    Step("inbox-named",
         std::count(cells.begin(), cells.end(), "Inbox") > 0 && std::count(cells.begin(), cells.end(), "INBOX") == 0,
         "the folder column shows " + std::to_string(std::count(cells.begin(), cells.end(), "INBOX")) +
             " \"INBOX\" and " + std::to_string(std::count(cells.begin(), cells.end(), "Inbox")) + " \"Inbox\"");

    ASSERT_TRUE(MenuItem("menu_Quit"));
    ASSERT_TRUE(AnswerPrompt("btnOk"));
    EXPECT_EQ(WaitProgramEnd(30000), 0);
}

} // namespace
} // namespace road
