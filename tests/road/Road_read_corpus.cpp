// Road 2: a user receives a corpus of varied mail and reads each one in the
// reading pane and in the detail window. What the user reads is what a user
// can copy: a click in the page, Ctrl+A, Ctrl+C, the clipboard.
#include "road/harness/Road.h"

#include <numeric>

namespace road {
namespace {

class Roads : public Road
{
};

const std::string kHead = "From: Grace Hopper <grace@example.test>\r\nTo: judy@example.test\r\n"
                          "Date: Wed, 03 May 2017 08:00:00 +0000\r\nMIME-Version: 1.0\r\n";

struct Corpus
{
    const char* step;               // the step's name in known-faults.txt
    std::string subject;            // as the list shows it
    std::string raw;                // the mail after the common head
    std::string marker;             // words of its body that show even with its known faults
    std::vector<std::string> shows; // what the pane's copy holds
    bool detail;                    // also read in the detail window
    std::vector<std::string> tiles; // attachment tiles the pane shows below the page
};

std::vector<Corpus> Mails()
{
    return {
        {"plain-lines",
         "road2 plain",
         "Subject: road2 plain\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n"
         "line one\r\n    indented two\r\nGrace <grace@example.test>\r\n<b>not bold</b>\r\n",
         "line one",
         {"line one\n    indented two", "Grace <grace@example.test>", "<b>not bold</b>"},
         true},
        {"html",
         "road2 html",
         "Subject: road2 html\r\nContent-Type: text/html; charset=utf-8\r\n\r\n"
         "<html><body><p>Hello <b>bold words</b></p><p>second paragraph</p></body></html>\r\n",
         "second paragraph",
         {"bold words", "second paragraph"},
         false},
        {"two-text-parts",
         "road2 parts",
         "Subject: road2 parts\r\nContent-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n--b1\r\n"
         "Content-Type: text/plain; charset=utf-8\r\n\r\nfirst part text\r\n--b1\r\n"
         "Content-Type: application/octet-stream; name=\"data.bin\"\r\nContent-Disposition: attachment; "
         "filename=\"data.bin\"\r\nContent-Transfer-Encoding: base64\r\n\r\nAAECAwQF\r\n--b1\r\n"
         "Content-Type: text/plain; charset=utf-8\r\n\r\nsecond part text\r\n--b1--\r\n",
         "second part text",
         {"first part text", "second part text"},
         true},
        {"nameless-attachment",
         "road2 nameless",
         "Subject: road2 nameless\r\nContent-Type: multipart/mixed; boundary=\"b2\"\r\n\r\n--b2\r\n"
         "Content-Type: text/plain; charset=utf-8\r\n\r\nsee the file\r\n--b2\r\n"
         "Content-Type: application/pdf\r\nContent-Disposition: attachment\r\n"
         "Content-Transfer-Encoding: base64\r\n\r\nJVBERi0xLjQK\r\n--b2--\r\n",
         "see the file",
         {"see the file"},
         false,
         {"attachment.pdf"}},
        {"gbk-subject",
         "\xE4\xB8\xAD\xE6\x96\x87\xE4\xB8\xBB\xE9\xA2\x98 road2", // 中文主题
         "Subject: =?GBK?B?1tDOxNb3zOI=?= road2\r\nContent-Type: text/plain; charset=gb2312\r\n"
         "Content-Transfer-Encoding: 8bit\r\n\r\n\xC4\xE3\xBA\xC3\xA3\xAC\xCA\xC0\xBD\xE7\r\n", // 你好，世界
         "\xE4\xBD\xA0\xE5\xA5\xBD",
         {"\xE4\xBD\xA0\xE5\xA5\xBD\xEF\xBC\x8C\xE4\xB8\x96\xE7\x95\x8C"},
         true},
        {"raw-gbk-subject",
         "\xE5\x8E\x9F\xE5\xAD\x97\xE8\x8A\x82 road2", // 原字节
         "Subject: \xD4\xAD\xD7\xD6\xBD\xDA road2\r\nContent-Type: text/plain; charset=gbk\r\n"
         "Content-Transfer-Encoding: 8bit\r\n\r\nraw bytes body\r\n",
         "raw bytes body",
         {"raw bytes body"},
         false},
    };
}

TEST_F(Roads, ReadCorpus)
{
    PrepareSignedIn({{"judy", true, false}});
    ASSERT_FALSE(HasFailure());
    const std::vector<Corpus> corpus = Mails();
    for (const Corpus& c : corpus)
        Deliver("judy", kHead + c.raw);
    // A long thread: twelve replies, each naming the one before, a minute
    // apart (mails of one time keep no order in the list). Older than the
    // rest, so the corpus stays at the top of the list.
    for (int i = 0; i < 12; ++i) {
        std::string head = kHead;
        head.replace(head.find("Wed, 03 May 2017 08:00"), 22,
                     "Mon, 01 May 2017 08:" + std::string(i < 10 ? "0" : "") + std::to_string(i));
        Deliver("judy", head + "Subject: Re: road2 thread " + std::to_string(i) + "\r\nMessage-ID: <t" +
                            std::to_string(i) + "@example.test>\r\n" +
                            (i ? "In-Reply-To: <t" + std::to_string(i - 1) + "@example.test>\r\n" : "") +
                            "Content-Type: text/plain\r\n\r\nreply " + std::to_string(i) + "\r\n");
    }

    ASSERT_TRUE(StartAndSignIn());
    ASSERT_TRUE(Click("Zennort", "btnmailreceive"));
    ASSERT_TRUE(ClickTreeRow("All inbox"));
    // The thread's newest mail comes right below the corpus; its first is
    // the list's last row, below the fold, looked for once the corpus is read.
    const bool newest = WaitMailListShows("road2 thread 11", 60000);
    Shot("received");

    // The pane's place: its page comes with the first mail shown.
    auto pane = WaitControl("Zennort", "right_detail");
    ASSERT_TRUE(pane.has_value());
    for (const Corpus& c : corpus) {
        SCOPED_TRACE(c.step);
        const bool listed = WaitMailListShows(c.subject, 5000);
        if (!Step(std::string(c.step) + "-listed", listed, "no row shows \"" + c.subject + "\""))
            continue;
        ASSERT_TRUE(ClickText("Zennort", c.subject));
        // A click in the page's empty middle, away from links and tiles.
        const std::string copy = CopyText(pane->box.cx(), pane->box.y + pane->box.h * 11 / 20, c.marker);
        Shot(c.step);
        std::string missing;
        for (const std::string& s : c.shows)
            if (copy.find(s) == std::string::npos)
                missing += " \"" + s + "\"";
        for (const std::string& s : c.tiles)
            if (!WaitFor(
                    [&] {
                        auto w = FindWindow("Zennort");
                        return w && w->Shows(s);
                    },
                    5000))
                missing += " the tile \"" + s + "\"";
        Step(std::string(c.step) + "-pane", missing.empty(),
             "the pane's text lacks" + missing + " in: " + copy);

        if (!c.detail)
            continue;
        // The same mail in the detail window, opened by a double click.
        const std::vector<Window> before = Windows();
        ASSERT_TRUE(ClickText("Zennort", c.subject, 5000));
        auto row = FindWindow("Zennort");
        ASSERT_TRUE(row.has_value());
        std::optional<Box> at;
        for (const Painted& p : row->painted)
            if (p.text.find(c.subject) != std::string::npos)
                at = p.box;
        ASSERT_TRUE(at.has_value());
        DoubleClickAt(at->cx(), at->cy());
        auto detail = WaitNewWindow(before);
        if (!Step(std::string(c.step) + "-detail-window", detail.has_value(), "no detail window"))
            continue;
        // A person clicks into the window once it is in front; the program
        // lists it as shown before X has mapped it.
        Step(std::string(c.step) + "-detail-in-front",
             WaitFor([&] { return ActiveWindowTitle() == detail->title; }),
             "the detail window is not the active window");
        const std::string detailCopy =
            CopyText(detail->box.cx(), detail->box.y + detail->box.h * 11 / 20, c.marker);
        Step(std::string(c.step) + "-detail-painted", ShotOfPage(std::string(c.step) + "-detail", detail->title),
             "the detail window's page shows no text on the screen");
        missing.clear();
        for (const std::string& s : c.shows)
            if (detailCopy.find(s) == std::string::npos)
                missing += " \"" + s + "\"";
        Step(std::string(c.step) + "-detail", missing.empty(),
             "the detail window's text lacks" + missing + " in: " + detailCopy);
        // Closed by its caption's close button.
        ASSERT_TRUE(Click(detail->title, "closebtn"));
        ASSERT_TRUE(WaitWindowGone(detail->title));
    }

    // Read rows of the group name their folder as the unread ones do.
    Step("group-folder-names", !MailListCell("INBOX").has_value(),
         "a read row's folder column shows the server's \"INBOX\", not \"Inbox\"");

    // Down the list to the thread's first mail.
    auto list = WaitControl("Zennort", "MailList");
    ASSERT_TRUE(list.has_value());
    const bool first = WaitFor([&] {
        if (WaitMailListShows("road2 thread 0", 500))
            return true;
        ClickAt(list->box.cx(), list->box.cy(), 5);
        return false;
    });
    Step("thread-listed", newest && first,
         std::string("the thread's ") + (newest ? "first" : "last") + " mail is not listed");
    Shot("thread-first");

    // The quick search, in other letter cases than the subjects', then a
    // new search typed at once after the box was cleared.
    auto listedOnly = [&](const std::string& subject) {
        return WaitFor([&] {
            const std::vector<std::string> rows = MailListTexts();
            const std::string all = std::accumulate(rows.begin(), rows.end(), std::string());
            return all.find(subject) != std::string::npos && all.find("road2 html") == std::string::npos;
        });
    };
    ASSERT_TRUE(Click("Zennort", "editmailsearch"));
    Type("ROAD2 PARTS");
    Key("Return");
    Step("search-any-case", listedOnly("road2 parts"), "the list does not show only \"road2 parts\"");
    Shot("search-any-case");
    Key("ctrl+a");
    Key("BackSpace");
    Key("Return");
    Type("road2 nameless", Speed::Fast);
    Key("Return");
    Step("search-after-clear", listedOnly("road2 nameless"),
         "the list does not show only \"road2 nameless\"");
    Shot("search-after-clear");
}

} // namespace
} // namespace road
