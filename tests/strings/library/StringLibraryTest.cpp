// What both string libraries promise their readers: found by bare name beside
// the program, the same identifier set, texts that fit the 260-character
// buffer of every loader and that a label shows as they are.
#include "StringLibrarySupport.h"

#include "platform/win/Debug.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <sstream>
#include <string>

namespace {

using strings_test::FixtureIdentifiers;
using strings_test::Utf8;
using strings_test::WholeText;

struct Language
{
    const wchar_t* bareName;
    std::string code;
};

void PrintTo(const Language& language, std::ostream* out)
{
    *out << "Pellomir" << language.code;
}

// Identifiers whose text is toolkit markup or a fragment of an HTML body.
const std::set<unsigned> kMarkupAllowed = {410, 10316, 10317};

// A printf conversion would be filled from nothing when a caller formats the
// text; "%%" counts too, since it changes the text once formatted.
bool HasPrintfConversion(const std::wstring& text)
{
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != L'%')
            continue;
        std::size_t j = i + 1;
        while (j < text.size() && std::wstring(L"-+ #0123456789.*lhz").find(text[j]) != std::wstring::npos)
            ++j;
        if (j < text.size() && std::wstring(L"diouxXeEfgGcsSpn%").find(text[j]) != std::wstring::npos)
            return true;
    }
    return false;
}

// A line break is CR LF, as the message boxes and report fields expect.
bool HasBareLineFeed(const std::wstring& text)
{
    for (std::size_t i = 0; i < text.size(); ++i)
        if ((text[i] == L'\n' && (i == 0 || text[i - 1] != L'\r')) ||
            (text[i] == L'\r' && (i + 1 == text.size() || text[i + 1] != L'\n')))
            return true;
    return false;
}

class StringLibraryTest : public ::testing::TestWithParam<Language>
{
protected:
    void SetUp() override
    {
        library_ = LoadLibraryW(GetParam().bareName);
        ASSERT_NE(library_, nullptr) << "Pellomir" << GetParam().code << ".so beside the test program";
        lookup_ = reinterpret_cast<Lookup>(GetProcAddress(library_, "BrannockResourceString"));
        ASSERT_NE(lookup_, nullptr);
    }
    void TearDown() override
    {
        if (library_)
            FreeLibrary(library_);
    }

    typedef const wchar_t* (*Lookup)(unsigned);
    HMODULE library_ = nullptr;
    Lookup lookup_ = nullptr;
};

TEST_P(StringLibraryTest, LoadsFromTheProgramFolder)
{
    wchar_t path[MAX_PATH];
    DWORD n = GetModuleFileNameW(library_, path, MAX_PATH);
    ASSERT_GT(n, 0u);
    std::string expected = winport::ProgramFolderUtf8() + "/Pellomir" + GetParam().code + ".so";
    EXPECT_EQ(Utf8(std::wstring(path, n)), expected);
}

// The fixture is the one list of identifiers: a text missing from it, or one
// the fixture names that the library lacks, shows as a gap in one language.
TEST_P(StringLibraryTest, HoldsExactlyTheFixtureIdentifiers)
{
    std::vector<unsigned> ids = FixtureIdentifiers();
    ASSERT_EQ(ids.size(), 1435u);
    const std::set<unsigned> expected(ids.begin(), ids.end());
    ASSERT_EQ(expected.size(), ids.size()) << "repeated identifier in the fixture";

    std::ostringstream extra;
    std::set<unsigned> found;
    for (unsigned id = 0; id <= 65535; ++id)
        if (lookup_(id)) {
            found.insert(id);
            if (!expected.count(id))
                extra << ' ' << id;
        }
    std::ostringstream missing;
    for (unsigned id : expected)
        if (!found.count(id))
            missing << ' ' << id;
    EXPECT_EQ(extra.str(), "") << "identifiers the fixture lacks";
    EXPECT_EQ(missing.str(), "") << "identifiers the library lacks";
    EXPECT_EQ(lookup_(65536 + 101), nullptr);
    EXPECT_EQ(lookup_(~0u), nullptr);
}

TEST_P(StringLibraryTest, EveryTextFitsTheBufferAndCarriesNoMarkup)
{
    std::ostringstream faults;
    for (unsigned id : FixtureIdentifiers()) {
        std::wstring whole = WholeText(library_, id);
        wchar_t buffer[260];
        int copied = LoadStringW(library_, id, buffer, 260);
        std::string shown = Utf8(whole);
        if (whole.empty())
            faults << id << ": empty\n";
        if (whole.size() > 259)
            faults << id << ": " << whole.size() << " characters\n";
        if (copied != static_cast<int>(whole.size()) ||
            whole != std::wstring(buffer, copied > 0 ? copied : 0))
            faults << id << ": the 260-character load differs from the text\n";
        if (HasPrintfConversion(whole))
            faults << id << ": printf conversion in \"" << shown << "\"\n";
        if (!kMarkupAllowed.count(id) && whole.find_first_of(L"<{") != std::wstring::npos)
            faults << id << ": markup opener in \"" << shown << "\"\n";
        if (HasBareLineFeed(whole))
            faults << id << ": line break other than CR LF\n";
    }
    EXPECT_TRUE(faults.str().empty()) << faults.str();
}

TEST_P(StringLibraryTest, MarkupTextsAreTheAllowedOnes)
{
    for (unsigned id : kMarkupAllowed)
        EXPECT_NE(WholeText(library_, id).find_first_of(L"<{"), std::wstring::npos) << id;
}

// A missing identifier reads as an empty text with a count of 0, quietly:
// readers show an empty label and go on.
TEST_P(StringLibraryTest, MissingIdentifierReadsEmptyAndQuiet)
{
    const char* before = std::getenv("BRANNOCK_DEBUG");
    const std::string saved = before ? before : "";
    setenv("BRANNOCK_DEBUG", "1", 1);
    for (unsigned id : {0u, 100u, 240u, 10103u, 39205u, 65535u}) {
        wchar_t buffer[260];
        buffer[0] = L'x';
        ::testing::internal::CaptureStderr();
        int copied = LoadStringW(library_, id, buffer, 260);
        std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(copied, 0) << id;
        EXPECT_EQ(buffer[0], L'\0') << id;
        EXPECT_EQ(said, "") << id;
        EXPECT_EQ(WholeText(library_, id), L"") << id;
    }
    if (before)
        setenv("BRANNOCK_DEBUG", saved.c_str(), 1);
    else
        unsetenv("BRANNOCK_DEBUG");
}

// The exports the library template leaves; nothing in the suite calls them,
// but each library keeps them in its interface.
TEST_P(StringLibraryTest, TemplateExports)
{
    const std::string code = GetParam().code;
    auto fn =
        reinterpret_cast<int (*)()>(GetProcAddress(library_, ("_Z15fnPellomir" + code + "Dllv").c_str()));
    auto n = reinterpret_cast<int*>(GetProcAddress(library_, ("nPellomir" + code + "Dll").c_str()));
    auto ctor = reinterpret_cast<void (*)(void*)>(
        GetProcAddress(library_, ("_ZN14CPellomir" + code + "DllC1Ev").c_str()));
    auto assign = reinterpret_cast<void* (*)(void*, const void*)>(
        GetProcAddress(library_, ("_ZN14CPellomir" + code + "DllaSERKS_").c_str()));
    ASSERT_NE(fn, nullptr);
    ASSERT_NE(n, nullptr);
    ASSERT_NE(ctor, nullptr);
    ASSERT_NE(assign, nullptr);
    EXPECT_EQ(fn(), 42);
    EXPECT_EQ(*n, 0);
    unsigned char a = 7, b = 9;
    ctor(&a);
    EXPECT_EQ(assign(&a, &b), &a);
    EXPECT_EQ(a, 7);
}

TEST(StringLibraryChecks, FindConversionsAndBareBreaks)
{
    struct Case
    {
        const wchar_t* text;
        bool conversion;
        bool bareBreak;
    };
    const Case cases[] = {
        {L"Found new version Zennort v", false, false},
        {L"%s files", true, false},
        {L"%d", true, false},
        {L"%-10ls", true, false},
        {L"100%", false, false},
        {L"100%%", true, false},
        {L"5%.", false, false},
        {L"\r\nImport mail success:", false, false},
        {L"first\nsecond", false, true},
        {L"first\rsecond", false, true},
        {L"end\r", false, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HasPrintfConversion(c.text), c.conversion) << Utf8(c.text);
        EXPECT_EQ(HasBareLineFeed(c.text), c.bareBreak) << Utf8(c.text);
    }
}

INSTANTIATE_TEST_SUITE_P(Languages, StringLibraryTest,
                         ::testing::Values(Language{L"PellomirEN.dll", "EN"},
                                           Language{L"PellomirCH.dll", "CH"}),
                         [](const ::testing::TestParamInfo<Language>& info) { return info.param.code; });

} // namespace
