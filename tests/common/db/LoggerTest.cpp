/*
 * Compares log files byte by byte with the expected UTF-16 text and checks the bounded wide-string
 * functions. The base folder, clock and rotation counter are static and shared by all loggers, so
 * the fixture sets them before each test and puts them back afterwards. With the clock fixed,
 * Line() can build the exact bytes of an entry. The rotation tests make files of a chosen size and
 * watch both the files and the shared counter.
 */
#include "common/Logger.h"
#include "common/StrSafe.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Clears the structure first, so fields not set here are 0. Entries then start with 2026-03-07
// 09:05:01; the milliseconds do not appear in them.
void FixedClock(SYSTEMTIME* t)
{
    *t = {};
    t->wYear = 2026;
    t->wMonth = 3;
    t->wDay = 7;
    t->wHour = 9;
    t->wMinute = 5;
    t->wSecond = 1;
    t->wMilliseconds = 42;
}

std::string ReadBytes(const fs::path& p)
{
    // Binary mode keeps the CR LF pairs and zero bytes as they are. A missing file gives an empty
    // string, not an error.
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string Utf16(const std::wstring& s)
{
    return WideToUtf16LeBytes(s);
}

// Builds one whole entry, such as "2026-03-07 09:05:01 [INFO] - after" with CR LF, in UTF-16. The
// level is widened character by character, which is enough for ASCII.
std::string Line(const char* level, const std::wstring& text)
{
    return Utf16(L"2026-03-07 09:05:01 [") + Utf16(std::wstring(level, level + std::strlen(level))) +
           Utf16(L"] - ") + Utf16(text) + Utf16(L"\r\n");
}

const std::string kBom("\xff\xfe", 2);

class LoggerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CLogger::SetBaseFolder(mDir.wstring());
        CLogger::SetClock(&FixedClock);
        // At this value the next write tests the file size. Without the reset, a rotation in an
        // earlier test could suppress the test here.
        CLogger::SetRotationCounter(CLogger::kWritesWithoutSizeTest);
    }
    void TearDown() override
    {
        CLogger::SetBaseFolder(L"");
        CLogger::SetClock(nullptr);
        CLogger::SetRotationCounter(CLogger::kWritesWithoutSizeTest);
    }
    fs::path logFile(const char* name) const { return mDir / "Log" / name; }
    // Creates an empty file and stretches it with zero bytes. The Log folder must already exist,
    // so the tests construct a CLogger first.
    void makeFile(const char* name, uintmax_t size)
    {
        std::ofstream(logFile(name), std::ios::binary) << "";
        fs::resize_file(logFile(name), size);
    }

    TempFolder mFolder{"loggertest"};
    // Refers into mFolder, so it has to be declared after it.
    const fs::path& mDir = mFolder.path();
};

} // namespace

TEST_F(LoggerTest, LinesMatchFixtureBytes)
{
    CLogger log(L"FourLevels");
    EXPECT_EQ((mDir / "Log" / "FourLevels.log").wstring(), log.GetPath());
    EXPECT_TRUE(fs::is_directory(mDir / "Log"));
    log.Debug(L"start %d of 0x%02x", 1, 42);
    // In these wide formats %s takes a wide argument and %S a narrow one.
    log.Info(L"%s and %S", L"\u4e2d\u6587 \u2709", "narrow");
    // This character lies above U+FFFF and takes two UTF-16 units in the file; %% gives a single
    // percent sign.
    log.Error(L"mail \U0001F4E7 100%%");
    log.Fatal(L"");
    log.Debug(L"%s\uff1a%02d\uff1a%02d\uff1a%02d.%03d", L"\u542f\u52a8", 9, 5, 1, 42);

    const char* fixtures = std::getenv("MAIL_FIXTURES");
    ASSERT_NE(nullptr, fixtures);
    std::string expected = ReadBytes(fs::path(fixtures) / "log" / "FourLevels.log");
    // Stops with a clear failure when the fixture is missing, since ReadBytes would just return
    // nothing.
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(expected, ReadBytes(logFile("FourLevels.log")));
}

TEST_F(LoggerTest, LongTextIsCutAndBadFormatIsDropped)
{
    CLogger log(L"Long");
    std::wstring text(5000, L'x');
    // Only the first 4095 characters are kept, and the line end is still written after the cut.
    log.Info(L"%s", text.c_str());
    // A narrow argument that cannot be converted loses the line, nothing more.
    log.Info(L"%S", "\xff\xfe bad");
    log.Info(L"after");
    EXPECT_EQ(kBom + Line("INFO", std::wstring(4095, L'x')) + Line("INFO", L"after"),
              ReadBytes(logFile("Long.log")));
}

TEST_F(LoggerTest, RegistryGivesOneLoggerPerName)
{
    // Two separate strings with equal contents must find the same logger, so the lookup goes by
    // text and not by pointer; it also respects case.
    std::wstring a = L"Registry";
    std::wstring b = std::wstring(L"Regis") + L"try";
    CLogger* first = GetLogger(a.c_str());
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(first, GetLogger(b));
    EXPECT_NE(first, GetLogger(L"registry"));
    GetLogger(L"\u4e3b\u7a97\u53e3")->Info(L"x");
    EXPECT_TRUE(fs::exists(logFile("\xe4\xb8\xbb\xe7\xaa\x97\xe5\x8f\xa3.log")));

    std::vector<std::thread> threads;
    // Sized before the threads start, so each one writes its own element and the vector never
    // moves.
    std::vector<CLogger*> seen(8);
    for (int i = 0; i < 8; i++)
        threads.emplace_back([&, i] { seen[i] = GetLogger(L"Registry8"); });
    for (auto& t : threads)
        t.join();
    for (CLogger* l : seen)
        EXPECT_EQ(seen[0], l);
}

TEST_F(LoggerTest, ConcurrentLinesOfOneLoggerAreAllKept)
{
    CLogger log(L"Threads");
    const int kThreads = 4, kLines = 50;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kLines; i++)
                log.Debug(L"thread %d line %d", t, i);
        });
    for (auto& t : threads)
        t.join();
    std::string bytes = ReadBytes(logFile("Threads.log"));
    EXPECT_EQ(0u, bytes.find(kBom));
    // The byte order mark may occur only at the start, even though several threads race to write
    // the first line.
    EXPECT_EQ(std::string::npos, bytes.find(kBom, 2));
    for (int t = 0; t < kThreads; t++)
        for (int i = 0; i < kLines; i++)
            EXPECT_NE(std::string::npos, bytes.find(Line("DEBUG", L"thread " + std::to_wstring(t) +
                                                                      L" line " + std::to_wstring(i))));
}

TEST_F(LoggerTest, RotationOverTwoMebibytes)
{
    CLogger log(L"Big");
    struct Case
    {
        uintmax_t size;
        bool rotates;
    } cases[] = {{0x200000, false}, {0x200001, true}};
    for (const Case& c : cases) {
        CLogger::SetRotationCounter(CLogger::kWritesWithoutSizeTest);
        makeFile("Big.log", c.size);
        std::ofstream(logFile("Big.0.log"), std::ios::binary) << "older generation";
        log.Info(L"next");
        if (c.rotates) {
            // The big file was moved to Big.0.log whole, replacing the older generation, and the
            // new entry starts a fresh file with its own mark.
            EXPECT_EQ(c.size, fs::file_size(logFile("Big.0.log")));
            EXPECT_EQ(kBom + Line("INFO", L"next"), ReadBytes(logFile("Big.log")));
            EXPECT_EQ(0, CLogger::GetRotationCounter());
        } else {
            EXPECT_EQ("older generation", ReadBytes(logFile("Big.0.log")));
            EXPECT_EQ(c.size + Line("INFO", L"next").size(), fs::file_size(logFile("Big.log")));
            // Without a rotation the counter stays put, so the next write tests the size again.
            EXPECT_EQ(CLogger::kWritesWithoutSizeTest, CLogger::GetRotationCounter());
        }
    }
}

TEST_F(LoggerTest, HundredWritesAfterRotationSkipTheSizeTest)
{
    CLogger first(L"First");
    CLogger other(L"Other");
    makeFile("First.log", 0x200001);
    // Rotating sets the shared counter to 0, which also affects the other logger.
    first.Info(L"rotate");
    ASSERT_TRUE(fs::exists(logFile("First.0.log")));

    makeFile("Other.log", 3 * 1024 * 1024);
    // Although its file is already 3 MiB, these 100 writes only count up and do not look at the
    // size; the 101st does and rotates.
    for (int i = 0; i < 100; i++)
        other.Info(L"%d", i);
    EXPECT_FALSE(fs::exists(logFile("Other.0.log")));
    EXPECT_EQ(CLogger::kWritesWithoutSizeTest, CLogger::GetRotationCounter());
    other.Info(L"101st");
    EXPECT_TRUE(fs::exists(logFile("Other.0.log")));
    EXPECT_EQ(kBom + Line("INFO", L"101st"), ReadBytes(logFile("Other.log")));
}

TEST(LoggerText, Utf16LittleEndianWithSurrogates)
{
    struct Case
    {
        std::wstring in;
        std::string out;
    } cases[] = {
        {L"", ""},
        {L"A", std::string("A\0", 2)},
        {L"\u4e2d", std::string("\x2d\x4e", 2)},
        {L"\U0001F4E7", std::string("\x3d\xd8\xe7\xdc", 4)},
        {L"\U0010FFFF", std::string("\xff\xdb\xff\xdf", 4)},
        {std::wstring(1, static_cast<wchar_t>(0xD800)), std::string("\xfd\xff", 2)},
        {std::wstring(1, static_cast<wchar_t>(0x110000)), std::string("\xfd\xff", 2)},
    };
    // For U+1F4E7, subtracting 0x10000 leaves 0xF4E7; its upper part 0x3D gives D83D and its lower
    // ten bits 0xE7 give DCE7, stored low byte first as 3d d8 e7 dc. A lone surrogate or a value
    // above 0x10FFFF becomes U+FFFD.
    for (const Case& c : cases)
        EXPECT_EQ(c.out, WideToUtf16LeBytes(c.in));
}

TEST(StrSafe, BoundedFormattingAndCopying)
{
    wchar_t buf[8];
    struct Case
    {
        size_t size;
        const wchar_t* src;
        HRESULT hr;
        const wchar_t* result;
    } cases[] = {
        {8, L"abc", S_OK, L"abc"},
        {8, L"abcdefg", S_OK, L"abcdefg"},
        {8, L"abcdefgh", STRSAFE_E_INSUFFICIENT_BUFFER, L"abcdefg"},
        {1, L"abc", STRSAFE_E_INSUFFICIENT_BUFFER, L""},
    };
    // The size includes the terminator, so 8 holds 7 characters. Longer text is cut, still
    // terminated, and reported as an error; a size of 1 leaves just the empty string.
    for (const Case& c : cases) {
        EXPECT_EQ(c.hr, StringCchPrintfW(buf, c.size, L"%s", c.src)) << c.src;
        EXPECT_STREQ(c.result, buf);
        EXPECT_EQ(c.hr, StringCchCopyW(buf, c.size, c.src)) << c.src;
        EXPECT_STREQ(c.result, buf);
    }
    for (size_t bad : {size_t(0), size_t(STRSAFE_MAX_CCH) + 1}) {
        // A marker showing that a refused size leaves the buffer unwritten.
        buf[0] = L'q';
        EXPECT_EQ(STRSAFE_E_INVALID_PARAMETER, StringCchPrintfW(buf, bad, L"x"));
        EXPECT_EQ(STRSAFE_E_INVALID_PARAMETER, StringCchCopyW(buf, bad, L"x"));
        EXPECT_EQ(L'q', buf[0]);
    }
    EXPECT_TRUE(FAILED(STRSAFE_E_INVALID_PARAMETER));
    EXPECT_TRUE(FAILED(STRSAFE_E_INSUFFICIENT_BUFFER));

    // %c takes a wide character here and %C a narrow one, matching %s and %S; %ls and %hs state
    // the width outright.
    EXPECT_EQ(S_OK, StringCchPrintfW(buf, 8, L"%S|%c%C", "na", L'w', 'n'));
    EXPECT_STREQ(L"na|wn", buf);
    EXPECT_EQ(S_OK, StringCchPrintfW(buf, 8, L"%ls%hs", L"w", "n"));
    EXPECT_STREQ(L"wn", buf);
    // Narrow text is UTF-8.
    EXPECT_EQ(S_OK, StringCchPrintfW(buf, 8, L"%S!", "\xe4\xb8\xad"));
    EXPECT_STREQ(L"\u4e2d!", buf);
}
