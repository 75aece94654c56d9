// Road 8: a user whose inbox has grown to a hundred thousand mails opens
// it, sorts it by subject, finds a few mails by the quick search, clears the
// search and scrolls down to the oldest mails. The mails are in the
// installation's database already; the server's inbox is empty.
#include "road/harness/Road.h"

#include <ctime>

namespace road {
namespace {

class Roads : public Road
{
};

const int kMails = 100000;
// Mail i is i minutes newer than mail 0; its subject number is a shuffle of
// i (7919 is prime to 100000), so the subject order is not the date order.
int SubjectNumber(int i)
{
    return static_cast<int>(static_cast<long long>(i) * 7919 % kMails);
}
std::string BigSubject(int number)
{
    char s[32];
    std::snprintf(s, sizeof s, "big inbox %06d", number);
    return s;
}
// The few mails the search finds, by i, spread over the list.
const std::vector<int> kFound = {7, 20011, 50003, 77777, 99991};
std::string FoundSubject(size_t k)
{
    // Before "big inbox" from A to Z: the Z-to-A order still starts with a big-inbox mail.
    return "amber kestrel " + std::to_string(k + 1);
}

mailview_test::BulkMail MailAt(int i)
{
    const std::time_t t = 1704067200 + static_cast<std::time_t>(i) * 60; // 2024-01-01 00:00 UTC on
    std::tm tm{};
    gmtime_r(&t, &tm);
    char date[32];
    std::strftime(date, sizeof date, "%Y-%m-%d %H:%M:%S", &tm);
    std::string subject = BigSubject(SubjectNumber(i));
    for (size_t k = 0; k < kFound.size(); ++k)
        if (kFound[k] == i)
            subject = FoundSubject(k);
    return {subject, "Sender " + std::to_string(i % 97) + " <s" + std::to_string(i % 97) + "@example.test>",
            date, i % 3 != 0};
}

bool IsSubject(const std::string& text)
{
    return text.rfind("big inbox ", 0) == 0 || text.rfind("amber kestrel ", 0) == 0;
}

TEST_F(Roads, BigInbox)
{
    const std::string user = "hilda";
    PrepareSignedIn({{user, true, false}});
    ASSERT_FALSE(HasFailure());
    StoreMails(user, "INBOX", kMails, MailAt);
    ASSERT_FALSE(HasFailure());

    // The subjects of the rows the list shows whole, top to bottom: a row
    // scrolled half under the header is painted there too.
    auto subjects = [&] {
        const std::vector<Painted> painted = MailListPainted();
        int top = 0;
        for (const Painted& p : painted)
            if (p.text == "Subject")
                top = p.box.y + p.box.h;
        std::vector<std::string> out;
        for (const Painted& p : painted)
            if (top > 0 && p.box.y >= top && IsSubject(p.text))
                out.push_back(p.text);
        return out;
    };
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
    const std::string newest = BigSubject(SubjectNumber(kMails - 1));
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
    const std::string last = BigSubject(kMails - 1);
    Step("sort-by-subject", firstBecomes(last), "the top row is \"" + first() + "\", not \"" + last + "\"");
    Shot("sorted");

    // The quick search for a word only the few carry shows exactly those.
    std::vector<std::string> expected;
    for (size_t k = 0; k < kFound.size(); ++k)
        expected.push_back(FoundSubject(k));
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

    // A row selected, so the keys go to the list.
    const std::vector<std::string> before = subjects();
    ASSERT_FALSE(before.empty());
    ASSERT_TRUE(ClickText("Zennort", before.front()));
    const std::string paged = first();
    Key("Next");
    Step("page-down-scrolls", WaitFor([&] { return !first().empty() && first() != paged; }, 60000),
         "the top row stays \"" + paged + "\"");
    Key("End");
    const std::string oldest = BigSubject(SubjectNumber(0));
    std::vector<std::string> end;
    for (size_t k = kFound.size(); k-- > 0;)
        end.push_back(FoundSubject(k));
    end.insert(end.begin(), oldest);
    std::vector<std::string> bottom;
    Step("end-shows-oldest", WaitFor([&] {
             const std::vector<std::string> s = subjects();
             bottom.assign(s.size() > end.size() ? s.end() - static_cast<long>(end.size()) : s.begin(), s.end());
             return bottom == end;
         }, 60000),
         "the bottom rows are not \"" + oldest + "\" and the few");
    Shot("oldest");
}

} // namespace
} // namespace road
