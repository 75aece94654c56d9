/*
 * Checks where mails are stored on disk and how the files beside them are named and read.
 * PrepareMailStoreFolders builds root, account, month and mail name into a folder and creates it,
 * together with a shared Embedded folder; MakeEmlPath derives the message file from such a folder.
 * The fixture points the volume globals at a temporary folder before the first test of its suite,
 * which has to happen before the root is first used.
 */
#include <gtest/gtest.h>

#include "common/MailCache.h"
#include "common/PathHelpers.h"
#include "common/StringConversion.h"
#include "common/VolumeLetter.h"
#include "TempDir.h"
#include "TextShape.h"

namespace fs = std::filesystem;

namespace {

// The cache root is settled once per process, so one volume serves all cases.
class MailCacheTest : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_volume = new TempDir;
        // The trailing slash is needed because Root() appends the folder name directly. The wide
        // and the narrow global must name the same volume.
        g_wstrVolumeLetter = s_volume->wide() + L"/";
        g_strVolumeLetter = WideToUtf8(g_wstrVolumeLetter);
    }
    static void TearDownTestSuite()
    {
        delete s_volume;
        s_volume = nullptr;
    }
    static std::wstring Root() { return g_wstrVolumeLetter + L"DazeroVevor/"; }
    static TempDir* s_volume;
};
TempDir* MailCacheTest::s_volume = nullptr;

TEST_F(MailCacheTest, FoldersPerAccountMonthAndMail)
{
    // The month is six digits taken from the date: "2026-11-30 08:00" gives 202611, while a date
    // that yields none leaves that level out. Slashes in a mail name become "_", so "../../escape"
    // stays a single folder.
    struct Case
    {
        std::wstring date, name, expected; // expected below the root
    } cases[] = {
        {L"202612", L"uid-1", L"a@x.cn/202612/uid-1/"},
        {L"2026-11-30 08:00", L"uid-2", L"a@x.cn/202611/uid-2/"},
        {L"2026-11", L"uid-3", L"a@x.cn/uid-3/"}, // seven characters give no month
        {L"", L"uid-4", L"a@x.cn/uid-4/"},
        {L"202612", L"../../escape", L"a@x.cn/202612/.._.._escape/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.name));
        // The name is copied because the function takes it by reference and may fill it in, as the
        // next test shows.
        std::wstring name = c.name, embedded, folder;
        ASSERT_TRUE(PrepareMailStoreFolders(name, c.date, L"a@x.cn", embedded, folder));
        EXPECT_EQ(embedded, Root() + L"Embedded/");
        EXPECT_EQ(folder, Root() + c.expected);
        EXPECT_TRUE(fs::is_directory(NativePath(folder)));
        EXPECT_TRUE(fs::is_directory(NativePath(embedded)));
    }
}

TEST_F(MailCacheTest, EmptyMailNameBecomesAGuid)
{
    std::wstring name, embedded, folder;
    ASSERT_TRUE(PrepareMailStoreFolders(name, L"202601", L"A", embedded, folder));
    // The generated name is handed back through the argument, so the caller can find the same
    // folder again.
    EXPECT_TRUE(MatchesShape(WideToUtf8(name), kGuidShape));
    EXPECT_EQ(folder, Root() + L"A/202601/" + name + L"/");
}

TEST_F(MailCacheTest, AccountPartStaysInsideTheCache)
{
    std::wstring name = L"m", embedded, folder;
    ASSERT_TRUE(PrepareMailStoreFolders(name, L"", L"..", embedded, folder));
    // An account of ".." would climb out of the root, so its dots become "__". The empty date
    // leaves no month level.
    EXPECT_EQ(folder, Root() + L"__/m/");
    // A file where a folder belongs makes the step fail.
    TempDir::WriteFile(NativePath(Root() + L"blocked"), "x");
    name = L"m";
    EXPECT_FALSE(PrepareMailStoreFolders(name, L"", L"blocked", embedded, folder));
}

// The last folder's name is also the file's name, with or without a closing slash. "x" and "abc/"
// are refused, as no parent folder remains in front of the name, and the path then stays empty.
TEST(MailCache, EmlPath)
{
    struct Case
    {
        std::wstring folder;
        bool ok;
        std::wstring path;
    } cases[] = {
        {L"/v/DazeroVevor/a/202612/abc/", true, L"/v/DazeroVevor/a/202612/abc/abc.eml"},
        {L"/v/DazeroVevor/a/202612/abc", true, L"/v/DazeroVevor/a/202612/abc/abc.eml"},
        {L"x", false, L""},
        {L"", false, L""},
        {L"abc/", false, L""},
    };
    for (const auto& c : cases) {
        std::wstring path;
        EXPECT_EQ(MakeEmlPath(c.folder, path), c.ok) << WideToUtf8(c.folder);
        EXPECT_EQ(path, c.path);
    }
}

// Doubled braces are halved pair by pair: "{{name}}" becomes "{name}" and "{{{{x}}}}" becomes
// "{{x}}". A file with nothing after its first three bytes counts as a failure, like a missing
// one.
TEST(MailCache, TemplateFiles)
{
    TempDir tmp;
    struct Case
    {
        std::string content;
        bool ok;
        std::string text;
    } cases[] = {
        {"\xEF\xBB\xBF<div>{{name}} {{{{x}}}}</div>", true, "<div>{name} {{x}}</div>"},
        {"BOMabc", true, "abc"}, // the first three bytes go whatever they hold
        {"\xEF\xBB\xBF", false, ""},
    };
    for (const auto& c : cases) {
        fs::path p = tmp.path() / "t.Template";
        TempDir::WriteFile(p, c.content);
        std::string out;
        EXPECT_EQ(ReadTemplateFile(p.string(), out), c.ok) << c.content;
        if (c.ok) {
            EXPECT_EQ(out, c.text);
        }
    }
    std::string out;
    EXPECT_FALSE(ReadTemplateFile((tmp.path() / "missing").string(), out));
}

} // namespace
