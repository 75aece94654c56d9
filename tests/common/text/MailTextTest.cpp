/*
 * Runs the mail text helpers over small tables of inputs and expected results. The rows cover
 * quote doubling, percent decoding, picking an address out of a recipient, merging recipient lists
 * and four-part version numbers. The tests share no state, so their order does not matter.
 */
#include <gtest/gtest.h>

#include "common/MailText.h"

namespace {

TEST(MailText, EscapeSqlQuotes)
{
    EXPECT_EQ(EscapeSqlQuotes("O'Brien's"), "O''Brien''s");
    EXPECT_EQ(EscapeSqlQuotes("''"), "''''");
    EXPECT_EQ(EscapeSqlQuotes(""), "");
}

TEST(MailText, UrlDecode)
{
    // A percent sign without two hex digits after it stays as it is. In "%%41" the first sign is
    // followed by "%4" and is kept, then "%41" becomes "A".
    struct Case
    {
        std::string in, out;
    } cases[] = {
        {"a%2Fb", "a/b"}, {"%e4%b8%ad", "\xE4\xB8\xAD"}, {"end%2", "end%2"}, {"%%41", "%A"}, {"%zz", "%zz"},
        {"100%", "100%"},
    };
    for (const auto& c : cases) {
        // UrlDecode changes its argument, so it works on a copy and the row keeps its input for
        // the message.
        std::string text = c.in;
        UrlDecode(text);
        EXPECT_EQ(text, c.out) << c.in;
    }
}

TEST(MailText, ExtractMailAddress)
{
    struct Case
    {
        std::string in, out;
    } cases[] = {
        {"\"Alice\" <alice@x.cn>", "alice@x.cn"},
        {" ;,bob@x.cn,; ", "bob@x.cn"},
        {"Carl <carl@x.cn", "carl@x.cn"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ExtractMailAddress(c.in), c.out) << c.in;
}

TEST(MailText, CollectUniqueAddresses)
{
    std::vector<std::string> addresses{"first@x.cn"};
    EXPECT_TRUE(CollectUniqueAddresses("A <a@x.cn>;;b@x.cn, a@x.cn,first@x.cn;", addresses));
    EXPECT_EQ(addresses, (std::vector<std::string>{"first@x.cn", "a@x.cn", "b@x.cn"}));
}

TEST(MailText, Versions)
{
    struct Case
    {
        std::string text;
        bool ok;
    } parse[] = {{"3.1.0.12", true}, {"3.1.0", false}, {"", false}, {"3.-1.0.1", false}, {"10.0.0.0x", true}};
    for (const auto& c : parse) {
        int a, b, cc, d;
        EXPECT_EQ(ParseVersion(c.text, a, b, cc, d), c.ok) << c.text;
    }
    // Parts compare as numbers from the left: 9 is below 10, though "9" sorts after "10" as text.
    struct Compare
    {
        int first[4], second[4], result;
    } compares[] = {
        {{3, 1, 0, 12}, {3, 1, 0, 12}, 0},
        {{3, 2, 0, 0}, {3, 1, 9, 9}, 1},
        {{3, 1, 0, 9}, {3, 1, 0, 10}, -1},
        {{2, 9, 9, 9}, {10, 0, 0, 0}, -1},
    };
    for (const auto& c : compares)
        EXPECT_EQ(CompareVersions(c.first, c.second), c.result);
}

} // namespace
