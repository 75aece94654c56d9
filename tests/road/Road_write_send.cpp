// Road 3: a user writes a new mail, replies, replies to all and forwards,
// typing the last words fast (10 ms a key) and clicking Send at once; the
// recipients' Maildirs and the sender's Sent folder on the server hold what
// was typed.
#include "road/harness/Road.h"

namespace road {
namespace {

class Roads : public Road
{
};

// The compose window's title in English, the road's language.
const std::string kCompose = "Write";

TEST_F(Roads, WriteSend)
{
    PrepareSignedIn({{"walter", true, true}});
    ASSERT_FALSE(HasFailure());
    MakeStandardFolders("walter");
    Deliver("walter",
            "From: Xena <xena@example.test>\r\nTo: walter@example.test\r\nCc: wanda@example.test\r\n"
            "Subject: road3 question\r\nMessage-ID: <road3-q@example.test>\r\n"
            "Date: Thu, 04 May 2017 10:00:00 +0000\r\nContent-Type: text/plain\r\n\r\nAre you coming?\r\n");
    ASSERT_TRUE(StartAndSignIn());
    ASSERT_TRUE(Click("Zennort", "btnmailreceive"));
    ASSERT_TRUE(ClickTreeRow("Inbox"));
    ASSERT_TRUE(WaitMailListShows("road3 question", 60000));

    struct Send
    {
        std::string step, button, to, subject, typed;
        std::vector<std::string> recipients;
    };
    const std::vector<Send> sends = {
        {"write",
         "btnmailwrite",
         "yves@example.test",
         "road3 new mail",
         "Fresh words typed fast end-marker-1",
         {"yves"}},
        {"reply",
         "btnmailanswer",
         "",
         "road3 question",
         "Reply typed fast ABCDEFGHIJ end-marker-2",
         {"xena"}},
        {"reply-all",
         "btnmailanswera",
         "",
         "road3 question",
         "Reply all typed fast end-marker-3",
         {"xena", "wanda"}},
        {"forward",
         "btnmailforward",
         "yves@example.test",
         "road3 question",
         "Forward typed fast end-marker-4",
         {"yves"}},
    };
    std::set<std::string> seen;
    for (const char* user : {"xena", "wanda", "yves"})
        for (const StoredMail& m : Maildir(user))
            seen.insert(m.path);
    for (const Send& s : sends) {
        SCOPED_TRACE(s.step);
        if (s.button != "btnmailwrite") {
            ASSERT_TRUE(ClickText("Zennort", "road3 question"));
        }
        ASSERT_TRUE(Click("Zennort", s.button));
        ASSERT_TRUE(Step(s.step + "-window", WaitControl(kCompose, "send_email", 30000).has_value(),
                         "no compose window"));
        if (!s.to.empty()) {
            ASSERT_TRUE(Fill(kCompose, "edit_recipients", s.to));
        }
        if (s.step == "write") {
            ASSERT_TRUE(Fill(kCompose, "edit_subject", s.subject));
        }
        // The body: the editor page, at its top; the last words fast, then Send at once.
        ASSERT_TRUE(Click(kCompose, "editor"));
        Key("ctrl+Home");
        ASSERT_TRUE(TypeThenClick(s.typed, Speed::Fast, kCompose, "send_email"));
        Step(s.step + "-closes", WaitWindowGone(kCompose, 30000), "the compose window stays open");
        for (const std::string& user : s.recipients) {
            // The mail this send brought: a file the Maildir did not have.
            std::optional<StoredMail> got;
            WaitFor(
                [&] {
                    for (const StoredMail& m : Maildir(user))
                        if (!seen.count(m.path) && m.Header("Subject").find(s.subject) != std::string::npos)
                            got = m;
                    return got.has_value();
                },
                30000);
            std::string others;
            for (const StoredMail& m : Maildir(user))
                if (!seen.count(m.path))
                    others += " [" + m.text.substr(0, 400) + "]";
            if (!Step(s.step + "-delivered-" + user, got.has_value(),
                      user + " got no \"" + s.subject + "\", only:" + others))
                continue;
            seen.insert(got->path);
            Step(s.step + "-whole-" + user, got->Reads(s.typed),
                 user + " got the typed text cut: " + got->Readable());
        }
    }
    Shot("sent");
    // The sender's Sent folder on the server holds the four.
    const bool kept = WaitFor(
        [&] {
            int n = 0;
            for (const StoredMail& m : Maildir("walter", "Sent"))
                n += m.Reads("typed fast");
            return n >= 4;
        },
        30000);
    Step("sent-folder", kept, "the server's Sent folder does not hold the four sent mails");
}

} // namespace
} // namespace road
