/*
 * Pins down the small text, number, size, file name and file time helpers of CommonFunction, plus
 * the CBuffer memory block. Most tests run a table of inputs and expected results, with the edge
 * cases as rows; those about files work in a temporary folder. The size tests belong together: the
 * parser must read back what the formatter writes, within the precision lost by cutting decimals.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include "common/Buffer.h"
#include "common/CommonFunction.h"
#include "common/PathHelpers.h"
#include "TempDir.h"
#include "TextShape.h"

namespace fs = std::filesystem;
using namespace CommonFunction;

namespace {

// The "Ansi" texts here are UTF-8. Bad bytes are treated in two ways: Utf8ToAnsiString puts U+FFFD
// (EF BF BD) in place of FF, while MbsToWide gives up the whole text.
TEST(CommonFunction, Conversions)
{
    EXPECT_EQ(UnicodeToUtf8(L"附件"), "\xE9\x99\x84\xE4\xBB\xB6");
    EXPECT_EQ(Utf8ToUnicode("\xE9\x99\x84\xE4\xBB\xB6"), L"附件");
    EXPECT_EQ(AnsiToUtf8String("\xE9\x99\x84"), "\xE9\x99\x84");
    EXPECT_EQ(Utf8ToAnsiString("x\xFFy"), "x\xEF\xBF\xBDy");
    EXPECT_EQ(WideToMbs(L"附件 12"), "\xE9\x99\x84\xE4\xBB\xB6 12");
    EXPECT_EQ(MbsToWide("\xE9\x99\x84\xE4\xBB\xB6 12"), L"附件 12");
    EXPECT_EQ(MbsToWide("x\xFF"), L"") << "an unconvertible text gives nothing";
}

// Parsing skips leading blanks and stops at the first character that is no digit, so "  42abc"
// gives 42. A negative text gives 0 as unsigned instead of wrapping round. The last row is 2^53 +
// 1, which a detour through double would change.
TEST(CommonFunction, NumberTexts)
{
    EXPECT_EQ(UInt64ToWString(18446744073709551615ull), L"18446744073709551615");
    EXPECT_EQ(IntToWString(-7), L"-7");
    EXPECT_EQ(IntToStdString(123), "123");
    struct Case
    {
        std::wstring text;
        int64_t s;
        uint64_t u;
    } cases[] = {
        {L"  42abc", 42, 42},
        {L"-5", -5, 0},
        {L"abc", 0, 0},
        {L"", 0, 0},
        {L"9007199254740993", 9007199254740993, 9007199254740993},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WStringToInt64(c.text), c.s);
        EXPECT_EQ(WStringToUInt64(c.text), c.u);
    }
}

// An empty piece ends the split: "a;;b" loses its "b" and ";a" gives nothing. The second argument
// is a set of single separators, so ";," cuts at either character.
TEST(CommonFunction, SplitStopsAtTheFirstEmptyPiece)
{
    struct Case
    {
        std::wstring text, seps;
        std::vector<std::wstring> pieces;
    } cases[] = {
        {L"a;;b", L";", {L"a"}}, {L";a", L";", {}},
        {L"a;", L";", {L"a"}},   {L"a;b,c", L";,", {L"a", L"b", L"c"}},
        {L"", L";", {}},         {L"abc", L";", {L"abc"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tsplit(c.text, c.seps), c.pieces);
}

// Decimals are cut, not rounded: 1048575 / 1024 is 1023.999 and becomes 1023.99KB. Zero gives an
// empty text. The largest value shows 16777216.00T, the text of 2^64, to which a double rounds
// 2^64 - 1; exact cutting would give 16777215.99.
TEST(CommonFunction, SizeTexts)
{
    struct Case
    {
        uint64_t size;
        const char* text;
    } cases[] = {
        {0, ""},
        {1, "1B"},
        {1023, "1023B"},
        {1024, "1.00KB"},
        {1536, "1.50KB"},
        {1048575, "1023.99KB"},
        {1048576, "1.00M"},
        {5u * 1048576 + 1048575, "5.99M"},
        {1073741824ull * 3, "3.00G"},
        {1099511627776ull * 2, "2.00T"},
        {18446744073709551615ull, "16777216.00T"},
    };
    for (const auto& c : cases) {
        // The leftover text shows that the output is replaced, which matters most for size 0,
        // where the result is empty.
        std::string out = "stale";
        FormatFileSizeA(c.size, out);
        EXPECT_EQ(out, c.text) << c.size;
        EXPECT_EQ(FormatFileSizeA(c.size), c.text);
    }
}

// A number without a unit counts as bytes, and units are powers of 1024: 12.50KB is 12.5 * 1024 =
// 12800. Units are case-sensitive, so "12.5kB" is refused, as are a null pointer and a text
// without a leading number.
TEST(CommonFunction, SizeTextParsing)
{
    struct Case
    {
        const wchar_t* text;
        bool ok;
        uint64_t size;
    } cases[] = {
        {L"1.00KB", true, 1024},      {L"12.50KB", true, 12800}, {L"500B", true, 500},  {L"7", true, 7},
        {L"1.50M", true, 1572864}, // as the size text writes megabytes
        {L"2G", true, 2147483648ull}, {L"B12", false, 0},        {L"12.5kB", false, 0}, {nullptr, false, 0},
    };
    for (const auto& c : cases) {
        uint64_t size = 0;
        EXPECT_EQ(ParseFileSizeText(c.text, size), c.ok) << (c.text ? "" : "null");
        if (c.ok) {
            EXPECT_EQ(size, c.size);
        }
    }
    uint64_t size = 0;
    EXPECT_FALSE(ParseFileSizeText(std::wstring(128, L'1').c_str(), size));
    // What the size text writes reads back to within its cut decimals.
    for (uint64_t n : {1536ull, 3000000ull, 5000000000ull}) {
        std::string text;
        FormatFileSizeA(n, text);
        ASSERT_TRUE(ParseFileSizeText(std::wstring(text.begin(), text.end()).c_str(), size));
        // Cut decimals can only make the value smaller: 3000000 is written as 2.86M, which reads
        // back as about 2998927, below the original but within one percent.
        EXPECT_LE(size, n);
        EXPECT_GT(size, n - n / 100) << text;
    }
}

TEST(CommonFunction, UniqueFileNames)
{
    TempDir tmp;
    std::wstring dir = tmp.wide();
    TempDir::WriteFile(tmp.path() / "b.txt", "");
    TempDir::WriteFile(tmp.path() / "b(1).txt", "");
    EXPECT_EQ(MakeUniqueFileName(dir + L"/b.txt"), dir + L"/b(2).txt");
    // No README exists here, yet the result is numbered: counting starts at (1) without trying the
    // plain name. The number goes before the extension, or at the end if there is none.
    EXPECT_EQ(MakeUniqueFileName(dir + L"/README"), dir + L"/README(1)");
    EXPECT_EQ(MakeUniqueFileName(dir + L"/v1.2/README"), dir + L"/v1.2/README(1)")
        << "not in the folder part";
    for (int n = 1; n <= 99; ++n)
        TempDir::WriteFile(tmp.path() / ("c(" + std::to_string(n) + ").txt"), "");
    EXPECT_EQ(MakeUniqueFileName(dir + L"/c.txt"), dir + L"/c(100).txt")
        << "an existing file is never handed out";
}

TEST(CommonFunction, FileSizesAndTimes)
{
    TempDir tmp;
    fs::path small = tmp.path() / "small", big = tmp.path() / "big";
    TempDir::WriteFile(small, "12");
    TempDir::WriteFile(big, "12345");
    uint64_t size = 0;
    EXPECT_TRUE(GetFileSize64(big.wstring(), size));
    EXPECT_EQ(size, 5u);
    EXPECT_FALSE(GetFileSize64((tmp.path() / "none").wstring(), size));
    EXPECT_FALSE(GetFileSize64(tmp.wide(), size)) << "a folder has no file size";
    EXPECT_TRUE(FileSizeEquals(small.wstring(), 2));
    EXPECT_FALSE(FileSizeEquals(small.wstring(), 3));
    EXPECT_TRUE(FileSizeLess(small.wstring(), big.wstring()));
    EXPECT_FALSE(FileSizeLess(big.wstring(), small.wstring()));
    // A missing file ranks below an existing one of 2 bytes instead of making the comparison fail.
    EXPECT_TRUE(FileSizeLess((tmp.path() / "none").wstring(), small.wstring()));
    // Compared as numbers; as text "10" would come before "9". A text without digits counts as 0,
    // which is not less than -1.
    EXPECT_TRUE(NumericStringLess(L"9", L"10"));
    EXPECT_FALSE(NumericStringLess(L"abc", L"-1"));

    // 2026-03-04 05:06:07.089 UTC.
    struct timespec times[2] = {{1772600767, 89000000}, {1772600767, 89000000}};
    ASSERT_EQ(utimensat(AT_FDCWD, small.c_str(), times, 0), 0);
    std::string text;
    ASSERT_TRUE(GetFileTimeString(small.string(), text));
    // The milliseconds are not padded, so 089 appears as 89. For the same reason the local stamp
    // below may have 21 to 23 characters, and its pattern is cut to that length.
    EXPECT_EQ(text, "2026-03-04_05:06:07:89");
    EXPECT_FALSE(GetFileTimeString((tmp.path() / "none").string(), text));
    std::string stamp = GetLocalTimeStamp();
    ASSERT_GE(stamp.size(), 21u);
    ASSERT_LE(stamp.size(), 23u);
    EXPECT_TRUE(MatchesShape(stamp, std::string("9999-99-99_99:99:99:999").substr(0, stamp.size()))) << stamp;
}

// The icon follows the part after the last dot with its letter case kept. A name ending in a dot,
// or with a dot only in its folder part, gets the general file icon.
TEST(CommonFunction, ProgramFolderAndIcons)
{
    std::string dir = GetExeDirA();
    EXPECT_EQ(dir + "/", GetModuleDirA());
    EXPECT_TRUE(StrContains("abc", "bc"));
    EXPECT_TRUE(StrContains("abc", ""));
    EXPECT_FALSE(StrContains("abc", "cd"));
    EXPECT_FALSE(IsHolliskSafeMailRunning());
    struct Case
    {
        std::wstring name, icon;
    } cases[] = {
        {L"README", L"Icon/File.png"},    {L"x.PDF", L"Icon/PDF.png"},       {L"a.tar.gz", L"Icon/gz.png"},
        {L"trailing.", L"Icon/File.png"}, {L"v1.2/notes", L"Icon/File.png"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetFileTypeIconPng(c.name), c.icon);
}

// Alloc sets the capacity and Clear zeroes the data and resets the length. Alloc(0) succeeds and
// leaves a null pointer. 0x80000000 is one more than the largest 32-bit int and must be refused.
TEST(Buffer, AllocClearFree)
{
    CBuffer none(0);
    EXPECT_EQ(none.m_pData, nullptr);
    EXPECT_EQ(none.m_nCapacity, 0);

    CBuffer buf(4096);
    ASSERT_NE(buf.m_pData, nullptr);
    EXPECT_EQ(buf.m_nCapacity, 4096);
    EXPECT_EQ(buf.m_pData[4095], 0);
    buf.m_pData[0] = 'x';
    buf.m_nLength = 1;
    buf.Clear();
    EXPECT_EQ(buf.m_pData[0], 0);
    EXPECT_EQ(buf.m_nLength, 0);
    EXPECT_TRUE(buf.Alloc(16));
    EXPECT_EQ(buf.m_nCapacity, 16);
    EXPECT_TRUE(buf.Alloc(0));
    EXPECT_EQ(buf.m_pData, nullptr);
    EXPECT_EQ(buf.m_nCapacity, 0);
    EXPECT_FALSE(buf.Alloc(0x80000000u)) << "beyond what the int capacity holds";
}

} // namespace
