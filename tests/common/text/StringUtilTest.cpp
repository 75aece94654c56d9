/*
 * Checks the general string helpers and the mail address functions, mostly with tables of input
 * and expected result. The address rows tie validity, domain and display name together, so one row
 * shows how the functions agree on an address. The GUID test runs the generator in several threads
 * and gathers the texts only after joining them.
 */
#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "common/MailAddress.h"
#include "common/StringConversion.h"
#include "common/StringUtil.h"
#include "TextShape.h"

namespace {

TEST(StringUtil, ReplaceAll)
{
    // An empty search text leaves the input alone; it would match at every position and never come
    // to an end.
    struct Case
    {
        std::string text, search, replacement, expected;
    } cases[] = {
        {"a{{b}}c{{", "{{", "{", "a{b}}c{"},
        {"aaa", "a", "aa", "aaaaaa"}, // inserted text is not scanned again
        {"abc", "x", "y", "abc"},
        {"", "a", "b", ""},
        {"abc", "", "x", "abc"},
    };
    for (const auto& c : cases) {
        std::string text = c.text;
        ReplaceAll(text, c.search, c.replacement);
        EXPECT_EQ(text, c.expected) << c.text << " / " << c.search;
    }
}

TEST(StringUtil, SplitKeepsEmptyPieces)
{
    // The number of pieces is the number of separators plus one, so a trailing separator gives a
    // last empty piece and an empty text gives one empty piece.
    struct Case
    {
        std::string text, sep;
        std::vector<std::string> expected;
    } cases[] = {
        {"a;b", ";", {"a", "b"}}, {"a;;b", ";", {"a", "", "b"}},    {"a;", ";", {"a", ""}},
        {"", ";", {""}},          {"a--b--", "--", {"a", "b", ""}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SplitString(c.text, c.sep), c.expected) << c.text;
    EXPECT_EQ(SplitStringW(L"收;;件", L";"), (std::vector<std::wstring>{L"收", L"", L"件"}));
}

TEST(StringUtil, GuidTextsAreWellFormedAndDistinctAcrossThreads)
{
    // The outer vector has its full size before any thread starts, and each thread fills its own
    // inner vector, so references stay valid and no lock is needed.
    std::vector<std::vector<std::string>> perThread(4);
    std::vector<std::thread> threads;
    for (auto& out : perThread)
        threads.emplace_back([&out] {
            for (int i = 0; i < 200; ++i)
                out.push_back(NewGuidString());
        });
    for (auto& t : threads)
        t.join();
    std::set<std::string> all;
    for (const auto& out : perThread)
        for (const auto& g : out) {
            EXPECT_TRUE(MatchesShape(g, kGuidShape)) << g;
            all.insert(g);
        }
    // Four threads make 200 texts each; a duplicate would leave the set smaller than 800.
    EXPECT_EQ(all.size(), 800u);
}

TEST(StringUtil, NumberAndProgramFolder)
{
    EXPECT_EQ(IntToString(-42), "-42");
    EXPECT_EQ(IntToString(0), "0");
    std::wstring dir = GetExeDirW();
    ASSERT_FALSE(dir.empty());
    // No trailing slash here, unlike GetModuleDirA, so callers must add a separator before a file
    // name.
    EXPECT_NE(dir.back(), L'/');
    EXPECT_EQ(dir.substr(dir.rfind(L'/') + 1), L"tests");
}

TEST(MailAddress, Patterns)
{
    // The name is the domain without its last label, with the user in brackets:
    // mail.example.com.cn and bob.smith give "mail.example.com(bob.smith)". A last label of one
    // letter or with a digit is refused, and an invalid address gives an empty domain and "()".
    struct Case
    {
        const char* address;
        bool valid;
        const char* domain;
        const char* domainName;
    } cases[] = {
        {"alice@example.com", true, "example.com", "example(alice)"},
        {"bob.smith@mail.example.com.cn", true, "mail.example.com.cn", "mail.example.com(bob.smith)"},
        // Domains are not case-sensitive, and top-level domains run to 63
        // letters: such addresses are addresses.
        {"a@example.COM", true, "example.COM", "example(a)"},
        {"a@example.abcde", true, "example.abcde", "example(a)"},
        {"anna@post.example.online", true, "post.example.online", "post.example(anna)"},
        {"a@example.c", false, "", "()"},
        {"a@example.c0m", false, "", "()"},
        {"a@sub.abc.cn", true, "sub.abc.cn", "sub.abc(a)"},
        {"not an address", false, "", "()"},
        {"", false, "", "()"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(IsValidEmailAddress(c.address), c.valid);
        EXPECT_EQ(GetAddressDomain(c.address), c.domain);
        EXPECT_EQ(GetAddressDomainName(c.address), c.domainName);
    }
}

TEST(MailAddress, OverlongTextIsNoAddressAndNoCrash)
{
    // Long enough to exhaust the stack of a matcher that recurses once per character.
    const std::string longUser = std::string(100000, 'a') + "@example.com";
    EXPECT_FALSE(IsValidEmailAddress(longUser));
    EXPECT_EQ(GetAddressDomain(longUser), "");
    EXPECT_EQ(GetAddressDomainName(longUser), "()");
    EXPECT_EQ(GetMailServerDomain("a@" + std::string(100000, 'b') + ".com"), "");
    // This address has 64 + 1 + 180 + 4 = 249 characters and must still pass, so a length limit
    // may not be set below that.
    EXPECT_TRUE(IsValidEmailAddress(std::string(64, 'a') + "@" + std::string(180, 'b') + ".com"));
}

TEST(MailAddress, ServerKey)
{
    // The key is the domain without its last label, whatever that label is: example.com.cn gives
    // "example.com". A domain with one label has no key, and neither has an address with a
    // non-ASCII user.
    struct Case
    {
        const wchar_t* address;
        const char* key;
    } cases[] = {
        {L"alice@example.com", "example"},
        {L"alice@mail.example.cn", "mail.example"},
        {L"alice@example.com.cn", "example.com"},
        {L"alice@example", ""},
        {L"alice@example.COM", "example"},
        {L"alice@example.online", "example"},
        {L"alice@mail.example.museum", "mail.example"},
        {L"", ""},
        {L"用户@example.com", ""},
    };
    for (const auto& c : cases) {
        // The wide and the narrow overload must agree on the same address.
        EXPECT_EQ(GetMailServerDomain(c.address), c.key) << c.key;
        EXPECT_EQ(GetMailServerDomain(WideToUtf8(c.address)), c.key) << c.key;
    }
}

} // namespace
