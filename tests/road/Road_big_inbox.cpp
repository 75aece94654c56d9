// Road 8: a user whose inbox has grown to a hundred thousand mails opens
// it, sorts it by subject, finds a few mails by the quick search, clears the
// search, scrolls down to the oldest mails and opens the inbox again. The
// mails and their bodies are in the installation already; the server's
// inbox is empty, so nothing is fetched (a mail fetched now would be found
// gone and deleted).
#include "road/harness/BigInbox.h"
#include "road/harness/Road.h"

namespace road {
namespace {

class Roads : public Road
{
protected:
    RoadOptions Options() const override
    {
        RoadOptions o;
        o.seconds = 220; // a hundred thousand rows, sorted and searched on a busy two-core machine
        return o;
    }
};

const int kMails = kBigInboxMails;
const std::vector<int>& kFound = BigInboxFew();

TEST_F(Roads, BigInbox)
{
    const std::string user = "hilda";
    PrepareSignedIn({{user, true, false}});
    ASSERT_FALSE(HasFailure());
    StoreMails(user, "INBOX", kMails, BigInboxMail);
    ASSERT_FALSE(HasFailure());

    auto subjects = [&] { return BigInboxRows(MailListPainted()); };
    auto first = [&] {
        const std::vector<std::string> s = subjects();
        return s.empty() ? std::string() : s.front();
    };
    // Waits (generously: a slow machine, a big folder) for the top row.
    auto firstBecomes = [&](const std::string& subject) {
        return WaitFor([&] { return first() == subject; }, 60000);
    };

    ASSERT_TRUE(StartAndSignIn());
    ASSERT_TRUE(ClickTreeRow("Inbox"));
    // Newest first: the last mail made.
    const std::string newest = BigInboxSubject(BigInboxNumber(kMails - 1));
    const bool opened = firstBecomes(newest);
    Shot("inbox");
    ASSERT_TRUE(Step("inbox-newest-first", opened, "the top row is \"" + first() + "\", not \"" + newest + "\""));

    // A click on the subject header: the subjects from Z to A.
    std::optional<Box> header;
    WaitFor([&] {
        for (const Painted& p : MailListPainted())
            if (p.text == "Subject")
                header = p.box;
        return header.has_value();
    });
    ASSERT_TRUE(header.has_value()) << "no subject header in the mail list";
    ClickAt(header->cx(), header->cy());
    const std::string last = BigInboxSubject(kMails - 1);
    Step("sort-by-subject", firstBecomes(last), "the top row is \"" + first() + "\", not \"" + last + "\"");
    Shot("sorted");

    // The quick search for a word only the few carry shows exactly those.
    std::vector<std::string> expected;
    for (size_t k = 0; k < kFound.size(); ++k)
        expected.push_back(BigInboxFewSubject(k));
    std::sort(expected.begin(), expected.end());
    ASSERT_TRUE(Click("Zennort", "editmailsearch"));
    Type("kestrel");
    Key("Return");
    std::vector<std::string> found;
    WaitFor(
        [&] {
            found = subjects();
            std::sort(found.begin(), found.end());
            return found == expected;
        },
        60000);
    Shot("search");
    std::string shown;
    for (const std::string& s : found)
        shown += " \"" + s + "\"";
    Step("search-finds-few", found == expected, "the list shows" + shown);

    // Cleared: the whole folder again, still by subject.
    ASSERT_TRUE(Click("Zennort", "editmailsearch"));
    Key("ctrl+a");
    Key("BackSpace");
    Key("Return");
    Step("search-cleared", firstBecomes(last), "the top row is \"" + first() + "\", not \"" + last + "\"");
    Shot("cleared");

    // Down the list: the wheel, a page, then the end, where the oldest mail
    // (the lowest big-inbox subject) comes right above the few.
    auto list = WaitControl("Zennort", "MailList");
    ASSERT_TRUE(list.has_value());
    const std::string top = first();
    for (int i = 0; i < 3; ++i)
        ClickAt(list->box.cx(), list->box.cy(), 5);
    Step("wheel-scrolls", WaitFor([&] { return !first().empty() && first() != top; }, 60000),
         "the top row stays \"" + top + "\"");
    Shot("wheel");
    // Rows made while scrolling show no folder text: an inbox has no folder column.
    auto folderTextShown = [&] {
        auto w = FindWindow("Zennort");
        const Control* l = w ? w->Find("MailList") : nullptr;
        if (!l)
            return false;
        for (const Painted& p : w->painted)
            if (p.text == "INBOX" && p.box.x < l->box.x + l->box.w && p.box.x + p.box.w > l->box.x &&
                p.box.y < l->box.y + l->box.h && p.box.y + p.box.h > l->box.y)
                return true;
        return false;
    };
    Step("no-folder-text", !folderTextShown(), "a row of the inbox shows its folder \"INBOX\"");

    // A row selected, so the keys go to the list.
    const std::vector<std::string> before = subjects();
    ASSERT_FALSE(before.empty());
    ASSERT_TRUE(ClickText("Zennort", before.front()));
    const std::string paged = first();
    Key("Next");
    Step("page-down-scrolls", WaitFor([&] { return !first().empty() && first() != paged; }, 60000),
         "the top row stays \"" + paged + "\"");
    Key("End");
    const std::string oldest = BigInboxSubject(BigInboxNumber(0));
    std::vector<std::string> end;
    for (size_t k = kFound.size(); k-- > 0;)
        end.push_back(BigInboxFewSubject(k));
    end.insert(end.begin(), oldest);
    std::vector<std::string> bottom;
    Step("end-shows-oldest", WaitFor([&] {
             const std::vector<std::string> s = subjects();
             bottom.assign(s.size() > end.size() ? s.end() - static_cast<long>(end.size()) : s.begin(), s.end());
             return bottom == end;
         }, 60000),
         "the bottom rows are not \"" + oldest + "\" and the few");
    Shot("oldest");

    // The inbox opened again still holds the newest mail, however long the
    // road took: the quick search for its subject finds it.
    ASSERT_TRUE(ClickTreeRow("Inbox"));
    ASSERT_TRUE(Click("Zennort", "editmailsearch"));
    Key("ctrl+a");
    Type(newest);
    Key("Return");
    Step("newest-still-held", WaitFor([&] { return subjects() == std::vector<std::string>{newest}; }, 60000),
         "the search for \"" + newest + "\" shows " + std::to_string(subjects().size()) + " rows");
    // The search took the selected row away: the pane shows no mail, not
    // the mail the End key selected.
    const std::string endSelected = end.back();
    auto pane = WaitControl("Zennort", "right_detail");
    ASSERT_TRUE(pane.has_value());
    const std::string copy = CopyText(pane->box.cx(), pane->box.y + pane->box.h * 11 / 20, "No mail selected");
    Shot("newest");
    Step("pane-shows-no-mail",
         copy.find("No mail selected") != std::string::npos && copy.find(endSelected) == std::string::npos,
         "the pane shows \"" + copy.substr(0, 200) + "\"");
}

} // namespace
} // namespace road
