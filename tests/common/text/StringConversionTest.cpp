/*
 * Checks conversion between wide text, UTF-8, the ANSI code page, GBK and UTF-16 bytes at two
 * levels: the string helpers, and the Windows-style calls MultiByteToWideChar and
 * WideCharToMultiByte. Results are compared with fixed bytes, with the other conversion route, or
 * with iconv as an independent judge. Lenient calls put a replacement where input is invalid,
 * while strict ones refuse the whole text. The expected values rely on a 32-bit wchar_t, where an
 * emoji is a single unit.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <iconv.h>
#include <memory>
#include <vector>

#include "common/StringConversion.h"
#include "common/UlverinCharConvert.h"
#include "platform/win/CodePage.h"

namespace {

struct RoundTrip
{
    const char* name;
    std::wstring wide;
    std::string utf8;
};

// "ANSI" is UTF-8 here, so the ANSI and UTF-8 routes agree.
TEST(StringConversion, WideAnsiAndUtf8RoundTrips)
{
    const RoundTrip cases[] = {
        {"ascii", L"Hello, world!", "Hello, world!"},
        {"chinese", L"收件箱", "\xE6\x94\xB6\xE4\xBB\xB6\xE7\xAE\xB1"},
        {"emoji", L"ok \U0001F600", "ok \xF0\x9F\x98\x80"},
        {"empty", L"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WideToUtf8(c.wide), c.utf8);
        EXPECT_EQ(WideToAnsi(c.wide), c.utf8);
        EXPECT_EQ(WideToAnsiPtr(c.wide.c_str()), c.utf8);
        EXPECT_EQ(Utf8ToWide(c.utf8), c.wide);
        EXPECT_EQ(AnsiToWide(c.utf8), c.wide);
        EXPECT_EQ(AnsiToUtf8(c.utf8), c.utf8);
        EXPECT_EQ(Utf8ToAnsi(c.utf8), c.utf8);
        CStringConversion conv;
        EXPECT_EQ(conv.AnsiToUtf8(c.utf8), c.utf8);
        EXPECT_EQ(conv.Utf8ToAnsi(c.utf8), c.utf8);
        // WideToAnsiNew hands over an array that the caller must free, hence the array form of
        // unique_ptr.
        std::unique_ptr<char[]> copy(WideToAnsiNew(c.wide.c_str()));
        EXPECT_EQ(std::string(copy.get()), c.utf8);
    }
}

TEST(StringConversion, StopsAtFirstNul)
{
    // The explicit length keeps the zero byte and the text after it inside the string; a bare
    // literal would already stop at "ab" and prove nothing.
    std::wstring wide(L"ab\0cd", 5);
    std::string narrow("ab\0cd", 5);
    EXPECT_EQ(WideToUtf8(wide), "ab");
    EXPECT_EQ(Utf8ToWide(narrow), L"ab");
    EXPECT_EQ(AnsiToUtf8(narrow), "ab");
}

TEST(StringConversion, InvalidInputIsReplacedNotDropped)
{
    // A stray continuation byte, a cut sequence at the end, an overlong form.
    EXPECT_EQ(Utf8ToWide("a\x80"
                         "b"),
              L"a\uFFFDb");
    // One replacement stands for each invalid byte, not for each broken sequence: E6 94 lacks its
    // third byte and gives two.
    EXPECT_EQ(Utf8ToWide("a\xE6\x94"), L"a\uFFFD\uFFFD");
    EXPECT_EQ(Utf8ToWide("\xC0\xAF"), L"\uFFFD\uFFFD");
    // A lone surrogate cannot be written as UTF-8.
    std::wstring lone = L"x";
    // Added as a number because a string literal may not name a surrogate.
    lone += static_cast<wchar_t>(0xD800);
    EXPECT_EQ(WideToUtf8(lone), "x\xEF\xBF\xBD");
    // The strict forms refuse such input.
    EXPECT_EQ(CodePageToWideStrict(CP_UTF8, "a\x80"), L"");
    // Strict forms signal failure by an empty string, so a caller cannot tell it from the result
    // for empty input.
    EXPECT_EQ(WideToCodePageStrict(CP_UTF8, lone), "");
}

// The UTF-8 converters work without the code-page road and must give its
// results on every kind of sequence, well-formed or not.
TEST(StringConversion, Utf8AgreesWithTheCodePageRoad)
{
    // Some literals are split in two, as in "\xE4\xB8" "A", because a hex escape takes in each hex
    // digit that follows and would swallow the letter.
    const std::string bytes[] = {
        "plain ascii", "\xE4\xB8\xAD\xE6\x96\x87 mixed", "\xF0\x9F\x98\x80 four bytes",
        "\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF", // edges
        "\xEF\xBF\xBE\xEF\xBB\xBF", // non-character, byte-order mark
        "\xC0\x80\xC1\xBF\xE0\x9F\xBF\xF0\x8F\xBF\xBF", // overlong
        "\xED\xA0\x80\xED\xBF\xBF\xED\x9F\xBF", // surrogates, last before them
        "\xF4\x90\x80\x80\xF5\x80\xF8\x88\x80\x80\x80\xFE\xFF", // past U+10FFFF, never-used bytes
        "\xE4\xB8" "A\xF0\x9F\x98 cut in the middle", "cut at the end \xF0\x9F\x98", "\x80\xBF\xC2",
    };
    for (const std::string& b : bytes) {
        EXPECT_EQ(Utf8ToWide(b), CodePageToWide(CP_UTF8, b.c_str())) << b;
        // With UTF-8 as the ANSI code page this is a trip to wide and back: valid bytes return
        // unchanged, and each invalid one returns as EF BF BD.
        EXPECT_EQ(Utf8ToAnsi(b), WideToCodePage(CP_UTF8, CodePageToWide(CP_UTF8, b.c_str()).c_str())) << b;
    }
    // The rows hold the first and last values of each UTF-8 length, then surrogates, then values
    // past U+10FFFF. They are kept as uint32_t because the largest ones turn negative where
    // wchar_t is signed.
    const std::vector<std::vector<uint32_t>> wides = {
        {'a', 0x7F, 0x80, 0x7FF, 0x800, 0xFFFF, 0x10000, 0x10FFFF},
        {0xD800, 'x', 0xDBFF, 0xDC00, 0xDFFF},
        {0x110000, 0x7FFFFFFF, 0xFFFFFFFF, 0xFFFE},
    };
    for (const auto& units : wides) {
        std::wstring w;
        for (uint32_t u : units)
            w += static_cast<wchar_t>(u);
        // A failing row is named by its first unit as a number, since the text itself may not be
        // printable.
        EXPECT_EQ(WideToUtf8(w), WideToCodePage(CP_UTF8, w.c_str())) << units.front();
    }
}

TEST(StringConversion, Utf16BytesConvertByTheirLength)
{
    // The bytes of a UTF-16 log file: zero bytes inside and no two-byte NUL
    // at the end (the address sanitizer saw the old search run past it).
    const std::string bytes("\xFF\xFE" "A\0" "\x2D\x4E" "z\0", 8);
    // Eight bytes make four units: FF FE is U+FEFF, 41 00 is "A", 2D 4E is U+4E2D and 7A 00 is
    // "z". The byte-order mark is kept as a character.
    EXPECT_EQ(CodePageToWideStrict(1200, bytes), L"\uFEFFA\u4E2Dz");
    // Three bytes leave half a unit over, which the strict form refuses.
    EXPECT_EQ(CodePageToWideStrict(1200, std::string("A\0B", 3)), L"");
}

TEST(StringConversion, NullAndEmptyPointers)
{
    EXPECT_EQ(WideToAnsiPtr(nullptr), "");
    std::unique_ptr<char[]> none(WideToAnsiNew(nullptr));
    // Null input still gives an array, holding just the terminator, so callers can read and free
    // the result without a null check.
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none[0], '\0');
}

TEST(CodePage, GbkRoundTripAndUnmappable)
{
    const std::wstring text = L"中文邮件 abc";
    const std::string gbk = "\xD6\xD0\xCE\xC4\xD3\xCA\xBC\xFE abc";
    // Each of the four Chinese characters takes two bytes in GBK, and the ASCII part takes one
    // byte per character.
    EXPECT_EQ(WideToCodePage(CP_GBK, text.c_str()), gbk);
    EXPECT_EQ(CodePageToWide(CP_GBK, gbk.c_str()), text);
    // GBK has no emoji: the default character takes its place.
    BOOL used = FALSE;
    char out[16] = {};
    const wchar_t emoji[] = L"a\U0001F600";
    int n = WideCharToMultiByte(CP_GBK, 0, emoji, -1, out, sizeof out, nullptr, &used);
    // The length -1 includes the terminator, so the count is "a", "?" and the NUL. The emoji is
    // one wide unit and gives one question mark.
    EXPECT_EQ(n, 3);
    EXPECT_STREQ(out, "a?");
    EXPECT_TRUE(used);
    // With WC_ERR_INVALID_CHARS the same text fails with 0 and gets no default character.
    EXPECT_EQ(WideCharToMultiByte(CP_GBK, WC_ERR_INVALID_CHARS, emoji, -1, out, sizeof out, nullptr, nullptr),
              0);
}

TEST(CodePage, InvalidBytesPerCodePage)
{
    struct Case
    {
        unsigned codePage;
        std::string bytes;
        std::wstring wide;
    } cases[] = {
        {CP_GBK, "\xD6\xD0\x81", L"中\uFFFD"},            // a cut double-byte character
        {CP_UTF16LE, std::string("A\0B", 3), L"A\uFFFD"}, // an odd byte count
        {CP_USASCII, "a\xE9", L"a\uFFFD"},
    };
    for (const auto& c : cases) {
        std::vector<wchar_t> out(16, 0);
        // The length is passed because UTF-16 bytes contain zeros. With a length no terminator is
        // written, so the text below is built from the returned count.
        int n = MultiByteToWideChar(c.codePage, 0, c.bytes.data(), static_cast<int>(c.bytes.size()),
                                    out.data(), 16);
        // A failed call returns 0, and the comparison then sees an empty text.
        EXPECT_EQ(std::wstring(out.data(), n > 0 ? n : 0), c.wide) << c.codePage;
        // The strict flag must refuse the same bytes even though the buffer is large enough.
        EXPECT_EQ(MultiByteToWideChar(c.codePage, MB_ERR_INVALID_CHARS, c.bytes.data(),
                                      static_cast<int>(c.bytes.size()), out.data(), 16),
                  0);
    }
}

// The code-page road converts UTF-8 without iconv; it must take and refuse
// exactly what glibc's converter does, with one U+FFFD per invalid byte.
std::wstring IconvUtf8ToWide(const std::string& bytes, bool& clean)
{
    // "WCHAR_T" is the iconv name for the platform's own wchar_t, so the output bytes can be read
    // directly as wide characters.
    iconv_t cd = iconv_open("WCHAR_T", "UTF-8");
    std::wstring out;
    clean = true;
    char* in = const_cast<char*>(bytes.data());
    size_t left = bytes.size();
    // Each pass fills a fresh buffer of 256 characters. A full buffer (E2BIG) is no fault of the
    // input: iconv has moved "in" and "left" forward, and the next pass goes on from there.
    while (left > 0) {
        wchar_t buf[256];
        char* dst = reinterpret_cast<char*>(buf);
        size_t room = sizeof buf;
        size_t r = iconv(cd, &in, &left, &dst, &room);
        // Appended before the error is looked at, so that text converted ahead of a bad byte keeps
        // its place before the replacement.
        out.append(buf, (reinterpret_cast<wchar_t*>(dst) - buf));
        // Invalid bytes and a sequence cut off at the end are treated alike: one U+FFFD, one byte
        // skipped, then a new try. E2 82 at the end thus gives two replacements.
        if (r == static_cast<size_t>(-1) && errno != E2BIG) {
            clean = false;
            out.push_back(0xFFFD);
            ++in;
            --left;
            // A call without buffers puts the converter back into its initial state before it goes
            // on behind the bad byte.
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
    iconv_close(cd);
    return out;
}

TEST(CodePage, Utf8AgreesWithIconvOnEveryKindOfSequence)
{
    std::vector<std::string> inputs = {"\xC0\x80", "\xC1\xBF", "\xE0\x80\x80", "\xE0\x9F\xBF", "\xED\xA0\x80",
                                       "\xED\x9F\xBF", "\xF0\x8F\xBF\xBF", "\xF4\x90\x80\x80", "\xF4\x8F\xBF\xBF",
                                       "\xF5\x80\x80\x80", "\xE2\x82", "\xE2\x82\x41", "\xEF\xBF\xBE", "\x80\xBF",
                                       "中文 mixed \xF0\x9F\x98\x80 text"};
    // Random byte strings weighted toward lead and continuation bytes.
    uint32_t seed = 12345;
    // The fixed seed makes a failure repeatable. The product wraps at 32 bits, the comma
    // expression stores the new seed first, and the upper half is returned because the low bits of
    // such a generator repeat quickly.
    auto next = [&] { return seed = seed * 1103515245u + 12345u, seed >> 16; };
    const unsigned char pool[] = {0x41, 0x7F, 0x80, 0x9F, 0xA0, 0xBF, 0xC0, 0xC2, 0xDF, 0xE0,
                                  0xE1, 0xED, 0xEF, 0xF0, 0xF1, 0xF4, 0xF5, 0xFF, 0x00};
    for (int i = 0; i < 3000; ++i) {
        std::string s;
        // Lengths run from 1 to 8. The pool includes a zero byte, which must pass through as a
        // character because lengths are given.
        for (int k = 0, n = 1 + next() % 8; k < n; ++k)
            s.push_back(static_cast<char>(pool[next() % sizeof pool]));
        inputs.push_back(s);
    }
    for (const std::string& bytes : inputs) {
        bool clean = true;
        const std::wstring expected = IconvUtf8ToWide(bytes, clean);
        // A byte never yields more than one wide character, so the byte count is enough room; one
        // more keeps the buffer non-empty.
        std::vector<wchar_t> out(bytes.size() + 1);
        const int size = static_cast<int>(bytes.size());
        const int n = MultiByteToWideChar(CP_UTF8, 0, bytes.data(), size, out.data(), size + 1);
        ASSERT_EQ(std::wstring(out.data(), n), expected) << testing::PrintToString(bytes);
        // Without a buffer the call just counts. The strict count must be non-zero exactly when
        // iconv met no bad byte.
        EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(), size, nullptr, 0) != 0,
                  clean)
            << testing::PrintToString(bytes);
    }
    // And back: surrogates and units past 0x7FFFFFFF replaced.
    const std::wstring wide = {L'a',   0x7FF,  0x800,   0xD7FF,   0xD800, 0xDFFF, 0xE000,
                               0xFFFF, 0x10000, 0x10FFFF, static_cast<wchar_t>(0x80000000)};
    std::string bytes(64, '\0');
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), bytes.data(), 64,
                                      nullptr, nullptr);
    // The eleven units become 32 bytes. D7FF and E000, the neighbours of the surrogate range,
    // convert normally, while D800, DFFF and 0x80000000 each become EF BF BD.
    EXPECT_EQ(bytes.substr(0, n), "a\xDF\xBF\xE0\xA0\x80\xED\x9F\xBF\xEF\xBF\xBD\xEF\xBF\xBD\xEE\x80\x80"
                                  "\xEF\xBF\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF\xEF\xBF\xBD");
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), static_cast<int>(wide.size()),
                                  nullptr, 0, nullptr, nullptr),
              0);
}

TEST(CodePage, CountsFollowTheWindowsConvention)
{
    // The literal is split so that the "a" is not read as a further digit of the escape before it.
    const char* text = "\xE4\xB8\xAD"
                       "a"; // two characters
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0), 3) << "NUL counted with -1";
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, text, 4, nullptr, 0), 2) << "no NUL with a length";
    wchar_t small[1];
    // The text needs three places with its terminator. The call fails as a whole and does not
    // return a shortened count.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, text, -1, small, 1), 0) << "too small a buffer fails";
    // A length of zero is an error in this convention, not an empty text.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, text, 0, nullptr, 0), 0);
    EXPECT_EQ(MultiByteToWideChar(4242, 0, text, -1, nullptr, 0), 0) << "unknown code page";
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, "\xFF", -1, nullptr, 0), 0);
    // UTF-8 takes no default character.
    BOOL used;
    // Merely asking whether a default character was used makes the UTF-8 call fail; the same call
    // without that pointer counts "a" and its NUL.
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, L"a", -1, nullptr, 0, nullptr, &used), 0);
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, L"a", -1, nullptr, 0, nullptr, nullptr), 2);
}

TEST(CodePage, Utf16LittleEndianBytes)
{
    char out[8] = {};
    int n = WideCharToMultiByte(CP_UTF16LE, 0, L"A中", 2, out, sizeof out, nullptr, nullptr);
    ASSERT_EQ(n, 4);
    EXPECT_EQ(std::string(out, 4), std::string("A\0\x2D\x4E", 4));
    // The zeroed buffer supplies the terminator for the comparison below, because a call with an
    // explicit length writes none.
    wchar_t back[4] = {};
    EXPECT_EQ(MultiByteToWideChar(CP_UTF16LE, 0, out, 4, back, 4), 2);
    EXPECT_EQ(std::wstring(back), L"A中");
    // An emoji is a surrogate pair on the byte side.
    EXPECT_EQ(WideCharToMultiByte(CP_UTF16LE, 0, L"\U0001F600", 1, nullptr, 0, nullptr, nullptr), 4);
}

TEST(UlverinCharConvert, MultibyteIsTheAnsiCodePageAndStrict)
{
    CUlverinCharConvert conv;
    EXPECT_EQ(conv.WideToMbs(L"云盘 1"), "\xE4\xBA\x91\xE7\x9B\x98 1");
    EXPECT_EQ(conv.MbsToWide("\xE4\xBA\x91\xE7\x9B\x98 1"), L"云盘 1");
    // One bad byte makes MbsToWide return nothing, while AnsiToWide keeps the text and replaces
    // the byte. The two are not interchangeable.
    EXPECT_EQ(conv.MbsToWide("bad\xFF"), L"");
    EXPECT_EQ(conv.AnsiToWide("bad\xFF"), L"bad\uFFFD");
    EXPECT_EQ(conv.WideToAnsi(L"x"), "x");
}

} // namespace
