// The receive-setting words: built from the manager's controls, shown again,
// and kept in a real AutoLogin.xml.
#include "client/ui/account/RecvSettings.h"
#include "common/ProgramFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Checks how one int carries a receive setting: minutes in the low 15 bits, automatic receiving in
// 0x8000, and the scope in 0x10000 or 0x20000. The first two tests take the packing and unpacking
// apart through tables; the last saves and loads words through a file in its own temporary folder.
TEST(RecvSettings, WordsFromControls)
{
    // Minutes below 1 or not numeric become 5, and larger values stop at 32767, because 32768 is
    // 0x8000 and would read as the automatic bit. With both sm9 and all set, all wins: 0x10000 +
    // 0x8000 + 10 is 0x1800A.
    const struct
    {
        const wchar_t* minutes;
        bool autoRecv, sm9, all;
        int word;
    } cases[] = {
        {L"10", false, false, false, 10},
        {L"10", true, false, false, 0x8000 + 10},
        {L"10", true, true, true, 0x18000 + 10},
        {L"10", false, true, false, 0x20000 + 10},
        {L"0", false, false, false, 5},
        {L"-3", false, false, false, 5},
        {L"abc", true, false, false, 0x8005},
        {L"32767", false, false, false, 32767},
        {L"32768", false, false, false, 32767},
        {L"123456", false, false, false, 32767},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.minutes << " " << c.autoRecv << c.sm9 << c.all);
        EXPECT_EQ(RecvWordFromControls(c.minutes, c.autoRecv, c.sm9, c.all), c.word);
    }
}

TEST(RecvSettings, WordsShown)
{
    // When the low 16 bits are all zero, automatic receiving and 5 minutes are filled in and the
    // scope stays: 0x10000 becomes 0x18005 with scope 1.
    const struct
    {
        int stored;
        int word, minutes;
        bool autoRecv;
        int scope;
    } cases[] = {
        {0, 0x8005, 5, true, 0},    // no stored word
        {5, 5, 5, false, 0},        // a stored 0 reads as 5
        {0x8000 + 30, 0x801E, 30, true, 0},
        {0x10000 + 7, 0x10007, 7, false, 1},
        {0x28000 + 1, 0x28001, 1, true, 2},
        {0x10000, 0x18005, 5, true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        const RecvWordView v = ShowRecvWord(c.stored);
        EXPECT_EQ(v.word, c.word);
        EXPECT_EQ(v.minutes, c.minutes);
        EXPECT_EQ(v.autoRecv, c.autoRecv);
        EXPECT_EQ(v.scope, c.scope);
    }
}

TEST(RecvSettings, KeptInAutoLogin)
{
    // The process id keeps parallel runs out of each other's folder.
    const fs::path dir = fs::temp_directory_path() / ("acct_words_" + std::to_string(getpid()));
    fs::create_directories(dir);
    OverrideProgramFolder(dir.string() + "/");
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // first save reads it.
    std::ofstream(dir / "AutoLogin.xml") << "<?xml version=\"1.0\" ?>\n<AutoLogin><AutoLogin>x@y.test</AutoLogin>"
                                         << "<Egone.y.test>33000</Egone.y.test></AutoLogin>\n";
    std::list<MailAccountInfo> accounts(3);
    auto it = accounts.begin();
    (it++)->aEmailAddress = L"alice@example.test";
    (it++)->aEmailAddress = L"a+b@x.test";
    it->aEmailAddress = L"new@example.test";
    std::map<std::wstring, int> words = {{L"alice@example.test", 0x8000 + 15}, {L"a+b@x.test", 0x10003}};
    ASSERT_TRUE(SaveRecvSettings(accounts, words));
    // The second save must replace the element that the first one wrote, not add another.
    words[L"alice@example.test"] = 0;
    ASSERT_TRUE(SaveRecvSettings(accounts, words));

    const auto read = LoadRecvSettings(accounts);
    EXPECT_EQ(read.at(L"alice@example.test"), 5); // 0 is written as 5
    EXPECT_EQ(read.at(L"a+b@x.test"), 0x10003);
    // Saved without an entry in words, this account gets 5; one never saved loads as 0x8005.
    EXPECT_EQ(read.at(L"new@example.test"), 5);
    std::list<MailAccountInfo> unknown(1);
    unknown.front().aEmailAddress = L"nobody@example.test";
    EXPECT_EQ(LoadRecvSettings(unknown).at(L"nobody@example.test"), 0x8005);

    std::stringstream text;
    text << std::ifstream(dir / "AutoLogin.xml").rdbuf();
    const std::string xml = text.str();
    // One element per account, the others untouched.
    EXPECT_EQ(xml.find("<Ealice.example.test>"), xml.rfind("<Ealice.example.test>"));
    EXPECT_NE(xml.find("<Egone.y.test>33000</Egone.y.test>"), std::string::npos);
    EXPECT_NE(xml.find("<AutoLogin>x@y.test</AutoLogin>"), std::string::npos);
    // The starting file has no ConfigEntry, so a save must have added it.
    EXPECT_NE(xml.find("ConfigEntry"), std::string::npos) << xml;
    OverrideProgramFolder("");
    fs::remove_all(dir);
}

} // namespace
