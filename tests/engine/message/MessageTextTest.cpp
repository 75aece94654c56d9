// The text helpers of building and parsing, and the built-in text tables.
#include "client/engine/BuiltinTextTables.h"
#include "client/message/MessageText.h"

#include <gtest/gtest.h>
#include <vmime/charset.hpp>
#include <vmime/exception.hpp>

namespace {

TEST(MessageText, IsUtf8Text)
{
    // Lead and continuation bytes decide the result. In C3 28 the lead byte asks for one
    // continuation byte, but 28 does not have the form 10xxxxxx. The GBK text fails at once, since
    // B2 is a continuation byte where a lead byte is due.
    const std::pair<std::string, bool> cases[] = {
        {"", true},
        {"plain", true},
        {"中文 é 🎉", true},
        {"\xC3", false},                // runs past the end
        {"\xC3\x28", false},            // bad continuation
        {"\x80", false},                // lone continuation byte
        {"\xF8\x88\x80\x80\x80", true}, // 5-byte form is accepted
        {"\xFC\x84\x80\x80\x80\x80", true},
        {"\xFE", false},
        {"\xB2\xE2\xCA\xD4", false}, // GBK bytes
    };
    for (const auto& [text, utf8] : cases)
        EXPECT_EQ(IsUtf8Text(text), utf8) << text;
}

TEST(MessageText, CacheFileNames)
{
    // Each forbidden character becomes one underscore, so the length stays the same. Dots are
    // replaced just when the whole name is "." or "..", which would mean a folder; in "../x" it is
    // enough to replace the slash. An empty name becomes "_", so a file can still be created.
    const std::pair<std::string, std::string> cases[] = {
        {"a<b>c:d\"e/f\\g|h?i*j", "a_b_c_d_e_f_g_h_i_j"},
        {"tab\there\x01", "tab_here_"},
        {"报告.txt", "报告.txt"},
        {"..", "__"},
        {".", "_"},
        {"", "_"},
        {"../x", ".._x"},
        {".hidden", ".hidden"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(SafeCacheFileName(in), out) << in;

    // Long names are cut on a character boundary and keep their extension.
    const std::string longName = std::string(199, 'a') + "长长长.docx";
    // The name has 199 + 3 * 3 + 5 = 213 bytes. The three-byte characters sit right before the
    // extension, where a cut by bytes could split one of them; the UTF-8 check would then fail.
    const std::string cut = SafeCacheFileName(longName);
    EXPECT_LE(cut.size(), kMaxCacheNameBytes);
    EXPECT_TRUE(IsUtf8Text(cut));
    EXPECT_EQ(cut.substr(cut.size() - 5), ".docx");

    // The set carries the names given so far from call to call, so the order of the sequence
    // matters. Names are matched without regard to case but keep their own spelling: "A.TXT" after
    // "a.txt" becomes "A (2).TXT". The leading dot of ".profile" does not start an extension, so
    // its number goes to the end.
    std::set<std::string> taken;
    const char* sequence[] = {"a.txt", "A.TXT", "a.txt", "noext", "noext", ".profile", ".profile"};
    const char* expected[] = {"a.txt",     "A (2).TXT", "a (3).txt",   "noext",
                              "noext (2)", ".profile",  ".profile (2)"};
    for (size_t i = 0; i < std::size(sequence); ++i)
        EXPECT_EQ(UniqueCacheFileName(sequence[i], taken), expected[i]);
}

TEST(MessageText, SplitMailStorePath)
{
    std::wstring embedded, name, folder;
    // The results are read only after a successful split, hence ASSERT. With or without a final
    // slash in the input, the folder comes back with one. "/only" has too few levels to split.
    ASSERT_TRUE(SplitMailStorePath(L"/vol/DazeroVevor/a@b/7/", embedded, name, folder));
    EXPECT_EQ(name, L"7");
    EXPECT_EQ(folder, L"/vol/DazeroVevor/a@b/7/");
    EXPECT_EQ(embedded, L"/vol/Embedded");
    ASSERT_TRUE(SplitMailStorePath(L"/vol/DazeroVevor/a@b/201407/7", embedded, name, folder));
    EXPECT_EQ(folder, L"/vol/DazeroVevor/a@b/201407/7/");
    EXPECT_FALSE(SplitMailStorePath(L"/only", embedded, name, folder));
    EXPECT_FALSE(SplitMailStorePath(L"", embedded, name, folder));
}

TEST(MessageText, HeaderAndHtmlTexts)
{
    EXPECT_TRUE(IsBlankText(L""));
    // The length is given explicitly, as the string would otherwise end before the null character
    // that is meant to be tested.
    EXPECT_TRUE(IsBlankText(std::wstring(L" \t\r\n\0", 5)));
    EXPECT_FALSE(IsBlankText(L" x "));
    // Each control or line separator character turns into one space, so the pair "\r\n" leaves two
    // and nothing is merged.
    EXPECT_EQ(CleanHeaderText(L"a\r\nb\tc\x2028"), L"a  b c ");

    // The text already contains entities. Escaping their ampersands again, "&amp;" to "&amp;amp;",
    // is what lets a single unescape give back the exact original.
    const std::string hostile = "a&b<c>\"d\"'e' &amp; &#20013;";
    EXPECT_EQ(HtmlEscape(hostile), "a&amp;b&lt;c&gt;&quot;d&quot;&#39;e&#39; &amp;amp; &amp;#20013;");
    EXPECT_EQ(HtmlUnescape(HtmlEscape(hostile)), hostile);
    // 0x4E2D is 20013, so both number forms give the same character. Unknown, malformed and
    // unfinished entities stay as they were written.
    EXPECT_EQ(HtmlUnescape("&#x4E2D;&#20013;&bogus;&#xZZ;&"), "中中&bogus;&#xZZ;&");
}

TEST(MessageText, DecodeToUtf8)
{
    // The label is followed where it fits the bytes. Under us-ascii or an unknown charset, the
    // same four bytes as in the GB2312 case still give the Chinese text. Under utf-8, invalid
    // bytes are replaced one by one: the cut-off E4 B8 at the end gives two replacement
    // characters, not one.
    const std::tuple<std::string, std::string, std::string> cases[] = {
        {"\xB2\xE2\xCA\xD4", "GB2312", "测试"},
        {"\x88\xD2", "gb2312", "堃"}, // outside GB2312, still read
        {"\x88\xD2", "GBK", "堃"},
        {"caf\xE9", "iso-8859-1", "café"},
        {"中文", "utf-8", "中文"},
        {"\xB2\xE2\xCA\xD4", "us-ascii", "测试"}, // 8-bit bytes under a wrong label
        {"\xB2\xE2\xCA\xD4", "x-no-such-charset", "测试"},
        {"tendr\xE1s", "ansi_x3.110-1983", "tendrÆs"}, // known to iconv, not to the mail library
        {"ok \xE9t\xE9 \xE4\xB8", "utf-8", "ok \uFFFDt\uFFFD \uFFFD\uFFFD"}, // mislabelled
    };
    for (const auto& [bytes, charset, text] : cases)
        EXPECT_EQ(DecodeToUtf8(bytes, charset), text) << charset;

    // ASCII is read eight bytes at a time: a good and a broken sequence at
    // every place before, inside and after such steps.
    for (size_t at = 0; at <= 19; ++at) {
        // Head and tail always add up to 19 bytes, so the text spans two full steps of eight and a
        // remainder, while the special byte moves from the first place to the last.
        const std::string head(at, 'a'), tail(19 - at, 'z');
        EXPECT_TRUE(IsUtf8Text(head + "é" + tail)) << at;
        EXPECT_FALSE(IsUtf8Text(head + "\xE9" + tail)) << at;
        EXPECT_EQ(IsAsciiText(head + tail), true) << at;
        EXPECT_EQ(IsAsciiText(head + "\x80" + tail), false) << at;
        // One bad byte costs one replacement character, and the ASCII on both sides must come
        // through whole. Under iso-8859-1 the same byte is a valid é.
        EXPECT_EQ(DecodeToUtf8(head + "\xE9" + tail, "utf-8"), head + "\uFFFD" + tail) << at;
        EXPECT_EQ(DecodeToUtf8(head + "\xE9" + tail, "iso-8859-1"), head + "é" + tail) << at;
    }
}

// The converters a thread keeps give what a fresh one gives, also after a
// text that ends inside a sequence or cannot be read.
TEST(MessageText, DecodeToUtf8KeepsNoStateBetweenTexts)
{
    // The order matters: a text that ends badly comes right before another in the same charset. If
    // the lead byte CA or the shifted state were kept, the start of the next text would be
    // misread.
    const std::pair<std::string, std::string> texts[] = {
        {"\xB2\xE2\xCA", "gb18030"},        // ends after a lead byte
        {"\xCA\xD4 ok", "gb18030"},
        {"\x1B$B", "iso-2022-jp"},            // left in the shifted state
        {"\x1B$B$3\x1B(B plain", "iso-2022-jp"},
        {"plain \xFF\xFE", "iso-2022-jp"},
        {"caf\xE9", "iso-8859-1"},
    };
    // The second round reads the texts again with converters that have by then been through all
    // the others.
    for (int round = 0; round < 2; ++round)
        for (const auto& [bytes, charset] : texts) {
            std::string fresh;
            try {
                vmime::charset::convert(bytes, fresh, vmime::charset(charset), vmime::charsets::UTF_8);
            } catch (vmime::exception&) {
                // A text the library's converter throws on gives nothing to compare with, so it is
                // passed over.
                continue;
            }
            // The library's result goes through DecodeToUtf8 as well, so that any invalid bytes in
            // it are replaced in the same way on both sides.
            EXPECT_EQ(DecodeToUtf8(bytes, charset), DecodeToUtf8(fresh, "utf-8")) << charset << " " << round;
        }
}

// Fixed samples from each table, with indexes that have no entry, such as -1, expected to give an
// empty text. The comparison is exact, so the image markup and the spaces around it, including the
// trailing one of header text 9, are part of the value.
TEST(BuiltinTextTables, Entries)
{
    EXPECT_EQ(SafeCenterResultText(39), L"服务器返回空");
    EXPECT_EQ(SafeCenterResultText(36), L"注册Zennort失败");
    EXPECT_EQ(SafeCenterResultText(41), L"验证码发送成功!");
    EXPECT_EQ(SafeCenterResultText(42), L"");
    EXPECT_EQ(SafeCenterResultText(-1), L"");
    EXPECT_EQ(MailListSortedCaption(0),
              L"<i EmailWnd/listheadert.png> 发件人 <i EmailWnd/listheaderdesc.png>");
    EXPECT_EQ(MailListSortedCaption(5), L"<i EmailWnd/listheadert.png> 日期 <i EmailWnd/listheaderasce.png>");
    EXPECT_EQ(MailListSortedCaption(12), L"");
    EXPECT_EQ(MailListSortMenuText(0), L"排序：发件人 <i EmailWnd/listheaderdesc.png>");
    EXPECT_EQ(MailListSortMenuText(11), L"排序：所在文件夹 <i EmailWnd/listheaderasce.png>");
    EXPECT_EQ(MailListHeaderText(9), L"<i EmailWnd/treebexpand.png> ");
    EXPECT_EQ(MailListHeaderText(25),
              L"<i EmailWnd/listheadert.png> 所在文件夹 <i EmailWnd/listheadert.png>");
    EXPECT_EQ(MailListHeaderText(-1), L"");
}

} // namespace
