// Road 3: a user new to the server (no Sent folder there yet) writes a new
// mail, replies, replies to all and forwards a mail that asks for answers
// elsewhere (Reply-To), then writes more new mails, each time typing the
// last words fast (10 ms a key) and clicking Send at once; the recipients'
// Maildirs hold what was typed, the answers thread under the mail they
// answer, no send is reported failed and the server's Sent folder holds
// every mail. Then a mail with a file too large for it and no cloud disk to
// take it: the user is told, and the mail goes without it.
#include "road/harness/Road.h"

#include <fstream>

namespace road {
namespace {

class Roads : public Road
{
protected:
    RoadOptions Options() const override
    {
        RoadOptions o;
        o.seconds = 220; // twenty sends
        return o;
    }
};

// New mails written after the four first sends: twenty fast sends in all.
constexpr int kMoreWrites = 16;

// The compose window's title in English, the road's language.
const std::string kCompose = "Write";

TEST_F(Roads, WriteSend)
{
    PrepareSignedIn({{"walter", true, true}});
    ASSERT_FALSE(HasFailure());
    // A fresh account: the server has only the inbox.
    Deliver("walter",
            "From: Xena <xena@example.test>\r\nTo: walter@example.test\r\nCc: wanda@example.test\r\n"
            "Reply-To: Yves <yves@example.test>\r\nSubject: road3 question\r\n"
            "Message-ID: <road3-q@example.test>\r\nReferences: <road3-start@example.test>\r\n"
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
    std::vector<Send> sends = {
        {"write",
         "btnmailwrite",
         "yves@example.test",
         "road3 new mail",
         "Fresh words typed fast end-marker-1",
         {"yves"}},
        // Answers go to the Reply-To, never to the sender it stands for.
        {"reply",
         "btnmailanswer",
         "",
         "road3 question",
         "Reply typed fast ABCDEFGHIJ end-marker-2",
         {"yves"}},
        {"reply-all",
         "btnmailanswera",
         "",
         "road3 question",
         "Reply all typed fast end-marker-3",
         {"yves", "wanda"}},
        {"forward",
         "btnmailforward",
         "yves@example.test",
         "road3 question",
         "Forward typed fast end-marker-4",
         {"yves"}},
    };
    for (int i = 1; i <= kMoreWrites; ++i)
        sends.push_back({"write-" + std::to_string(i),
                         "btnmailwrite",
                         "wanda@example.test",
                         "road3 more " + std::to_string(i),
                         "More words typed fast end-marker-m" + std::to_string(i),
                         {"wanda"}});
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
        if (s.button == "btnmailwrite") {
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
            const std::string id = got->Header("Message-ID");
            if (s.button != "btnmailwrite")
                Step(s.step + "-threads-" + user,
                     got->Header("In-Reply-To") == "<road3-q@example.test>" &&
                         got->Header("References") == "<road3-start@example.test> <road3-q@example.test>" &&
                         id.size() > 14 && id.compare(id.size() - 14, 14, "@example.test>") == 0,
                     "not in the question's thread: Message-ID " + id + ", In-Reply-To " +
                         got->Header("In-Reply-To") + ", References " + got->Header("References"));
        }
    }

    // A file over the mail's size limit, with no cloud disk to take it: the
    // user is told, no tile waits for an upload that cannot come, Send stays
    // usable, the ordinary tile goes with its × and the mail goes without it.
    const std::string desktop = Install().home + "/Desktop/";
    std::ofstream(desktop + "note-small.txt") << "a small note\n";
    const std::string largeSubject = "road3 large file";
    const std::string largeTyped = "Sent without the large file end-marker-l";
    ASSERT_TRUE(Click("Zennort", "btnmailwrite"));
    ASSERT_TRUE(WaitControl(kCompose, "send_email", 30000).has_value());
    ASSERT_TRUE(Fill(kCompose, "edit_recipients", "yves@example.test"));
    ASSERT_TRUE(Fill(kCompose, "edit_subject", largeSubject));
    ASSERT_TRUE(OpenThroughFileDialog(kCompose, "append", desktop + "note-small.txt"));
    Step("large-small-tile", WaitText(kCompose, "note-small.txt"), "the small file shows no tile");
    // Past the 50 MB an ordinary mail takes; sparse, so it costs no time.
    std::ofstream(desktop + "big-file.bin").close();
    fs::resize_file(desktop + "big-file.bin", 60u << 20);
    ASSERT_TRUE(OpenThroughFileDialog(kCompose, "append", desktop + "big-file.bin"));
    const std::string why = WaitPrompt();
    Shot("large-refused");
    Step("large-refused-told", why.find("can't send large attachments") != std::string::npos,
         "attaching a file too large for the mail with no cloud disk says \"" + why + "\"");
    if (!why.empty()) {
        ASSERT_TRUE(AnswerPrompt("btnOk"));
    }
    std::string shown;
    const bool usable = WaitFor([&] {
        std::optional<Window> w = FindWindow(kCompose);
        const Control* send = w ? w->Find("send_email") : nullptr;
        shown = w ? w->Text() : "no compose window";
        return send && send->enabled && !w->Find("send_wait") && !w->Shows("big-file.bin");
    });
    Step("large-send-usable", usable, "a tile of the refused file stays or Send stays grey:\n" + shown);
    ASSERT_TRUE(Click(kCompose, "attachment_large_cancel"));
    const bool tileGone = WaitFor([&] {
        std::optional<Window> w = FindWindow(kCompose);
        return w && !w->Shows("note-small.txt");
    });
    Shot("large-tile-removed");
    Step("large-cross-removes", tileGone, "the small file's tile stays after its ×");
    ASSERT_TRUE(Click(kCompose, "editor"));
    Key("ctrl+Home");
    ASSERT_TRUE(TypeThenClick(largeTyped, Speed::Fast, kCompose, "send_email"));
    Step("large-closes", WaitWindowGone(kCompose, 30000), "the compose window stays open");
    std::optional<StoredMail> got;
    WaitFor(
        [&] {
            for (const StoredMail& m : Maildir("yves"))
                if (m.Header("Subject").find(largeSubject) != std::string::npos)
                    got = m;
            return got.has_value();
        },
        30000);
    Step("large-delivered",
         got && got->Reads(largeTyped) && !got->Has("note-small.txt") && !got->Has("big-file.bin"),
         got ? "yves got: " + got->Readable().substr(0, 2000) : "yves got no \"" + largeSubject + "\"");

    // The asker named in Reply-To's stead got none of the answers.
    bool toSender = false;
    for (const StoredMail& m : Maildir("xena"))
        toSender = toSender || m.Reads("typed fast");
    Step("reply-to-followed", !toSender, "xena, who asked for answers at yves, got one");
    Shot("sent");
    // The sender's Sent folder, made on the server for the first send, holds them all.
    const bool kept = WaitFor(
        [&] {
            size_t n = 0;
            for (const StoredMail& m : Maildir("walter", "Sent"))
                n += m.Reads("typed fast");
            return n >= sends.size();
        },
        30000);
    Step("sent-folder", kept, "the server's Sent folder does not hold the sent mails");
    Step("no-failure-prompt", !FindWindow("Send mail failed").has_value(),
         "a send that reached its recipients was reported failed: " + WaitPrompt(1));
}

} // namespace
} // namespace road
