// Every message of the real-world corpus parses into the cache without a
// crash or hang, with its text decoded and its date as written.
#include "MessageTestUtil.h"

#include "client/message/MessageText.h"
#include "common/PathHelpers.h"

#include <vmime/dateTime.hpp>
#include <vmime/htmlTextPart.hpp>
#include <vmime/messageParser.hpp>
#include <vmime/utility/outputStreamStringAdapter.hpp>

#include <cstdio>
#include <set>

namespace {

// Zone offset in minutes and local fields of the first Date header line,
// for the common "[Day,] d Mon yyyy hh:mm:ss +hhmm" form.
bool HeaderDate(const std::string& raw, int& zone, std::string& local)
{
    // The added line break lets a Date field on the very first line match "\nDate:" like any
    // other. The text is cut at the first empty line; if there is none, find gives npos and substr
    // keeps everything.
    const std::string head = "\n" + raw.substr(0, raw.find("\n\n"));
    const size_t at = head.find("\nDate:");
    if (at == std::string::npos)
        return false;
    // Six is the length of "\nDate:", and the search for the end starts one past the match so that
    // it does not find the same line break. With the match at 10 and the line's end at 40 this
    // takes 24 characters from 16.
    std::string value = head.substr(at + 6, head.find('\n', at + 1) - at - 6);
    const size_t comma = value.find(',');
    if (comma != std::string::npos)
        value = value.substr(comma + 1);
    int day, year, hour, minute, second, zh, zm;
    // Three letters and the terminator, which is why the format below limits the month to %3s.
    char mon[4] = {}, sign = 0;
    // All nine values must convert. A zone given by name, such as GMT, stops the scan after its
    // first letter, and the date is then not compared.
    if (sscanf(value.c_str(), " %d %3s %d %d:%d:%d %c%2d%2d", &day, mon, &year, &hour, &minute, &second,
               &sign, &zh, &zm) != 9 ||
        (sign != '+' && sign != '-'))
        return false;
    static const std::string months = "JanFebMarAprMayJunJulAugSepOctNovDec";
    // A month name must start at a multiple of three: "Mar" is found at 6 and gives 6 / 3 + 1 = 3,
    // while a match across two names, such as "anF" at 1, is refused.
    const size_t m = months.find(mon);
    if (m == std::string::npos || m % 3 != 0)
        return false;
    // The sign applies to hours and minutes together, so -0330 becomes -(3 * 60 + 30) = -210.
    zone = (sign == '-' ? -1 : 1) * (zh * 60 + zm);
    char buf[64];
    // The same layout as the envelope's mCreateDate, so the two can be compared as strings.
    snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", year, static_cast<int>(m / 3 + 1), day, hour,
             minute, second);
    local = buf;
    return true;
}

std::string Lower(std::string s)
{
    // tolower is defined only for values of unsigned char and EOF, so a negative char has to be
    // cast first.
    for (char& c : s)
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return s;
}

// A text part the body shows whole (the first HTML part, else the last
// plain one), and the ids of its images, whose references the cache
// rewrites.
struct BodySource
{
    // The part's contents with the transfer encoding undone but still in the declared charset; the
    // caller converts them.
    std::string bytes;
    std::string charset;
    std::vector<std::string> ids;
    bool html = false;
};

// Returns false if the library cannot take the message apart, finds no text part or cannot extract
// the chosen one. The caller then skips the comparison for that mail instead of failing.
bool ExpectedBody(const vmime::shared_ptr<vmime::message>& message, BodySource& source)
{
    std::unique_ptr<vmime::messageParser> parser;
    try {
        parser = MakeMessageParser(message);
    } catch (vmime::exception&) {
        return false;
    }
    vmime::shared_ptr<const vmime::textPart> chosen;
    for (size_t i = 0; i < parser->getTextPartCount(); ++i) {
        auto part = parser->getTextPartAt(i);
        if (Lower(part->getType().getSubType()) == "html") {
            chosen = part;
            break;
        }
        chosen = part; // the last plain part, when there is no HTML
    }
    if (!chosen)
        return false;
    try {
        vmime::utility::outputStreamStringAdapter os(source.bytes);
        chosen->getText()->extract(os);
    } catch (vmime::exception&) {
        return false;
    }
    // Lower case gives each charset one spelling in the set of those checked.
    source.charset = Lower(chosen->getCharset().getName());
    source.html = Lower(chosen->getType().getSubType()) == "html";
    // For a plain part the cast gives null, so ids stays empty and the expected text is later
    // compared in full.
    if (auto html = vmime::dynamicCast<const vmime::htmlTextPart>(chosen))
        for (size_t k = 0; k < html->getObjectCount(); ++k)
            source.ids.push_back(html->getObjectAt(k)->getId());
    return true;
}

class CorpusTest : public MessageTest
{
};

TEST_F(CorpusTest, EveryMessageParsesIntoTheCache)
{
    const auto files = CorpusFiles();
    // Without this floor an empty or misplaced corpus folder would let the loop pass without
    // testing anything.
    ASSERT_GE(files.size(), 300u);
    int dated = 0;
    // Holds only charsets whose text was really compared, and not those merely declared by some
    // mail.
    std::set<std::string> charsetsChecked;
    for (size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i].string());
        const std::string raw = ReadAll(files[i]);
        CEmailMessage message;
        bool ok = false;
        // The result is assigned inside the macro because false is an allowed outcome here, while
        // an exception is not. The given date decides the month folder 202002, and the index names
        // the mail's own folder.
        ASSERT_NO_THROW(ok = message.ParseRawMessage(L"", L"2020-02-02 00:00:00", raw, true, Account(), true,
                                                     std::to_wstring(i)));
        // Required even when the parse returned false: the message tree is there in both cases.
        ASSERT_TRUE(message.m_message);
        const fs::path folder = CacheRoot() / WideToUtf8(Account()) / "202002" / std::to_string(i);
        if (!ok) {
            // Not a mail by its header (no subject, sender or To): nothing stays cached.
            EXPECT_FALSE(fs::exists(folder));
            continue;
        }
        // The cached file is the mail as received, byte for byte.
        EXPECT_EQ(ReadAll(folder / (std::to_string(i) + ".eml")), raw);
        EXPECT_TRUE(IsUtf8Text(message.m_html));
        for (const std::wstring* text : {&message.m_envelope.mSubject, &message.m_envelope.mFrom})
            EXPECT_EQ(text->find_first_of(L"\r\n"), std::wstring::npos);
        for (const EmailAttachItem& item : message.m_envelope.mAttachmentList) {
            // An http location is a link from a large-attachment block, with no file in the cache
            // to look for.
            if (item.strLocation.rfind(L"http", 0) == 0)
                continue;
            // Other attachments lie in the mail's own folder, whose path ends with its separator,
            // so the next check can append the file name directly.
            EXPECT_EQ(item.strLocation, message.m_envelope.mSourceSaveFile);
            EXPECT_TRUE(fs::exists(NativePath(item.strLocation + item.strFileName)))
                << WideToUtf8(item.strFileName);
        }

        // The body holds the part's text read in the part's declared charset,
        // a plain one as text; iconv's strict reading is the reference for ICU's.
        BodySource source;
        std::string expected;
        // Mail that iconv rejects for its charset is passed over, since there is then no reference
        // text to compare with.
        if (ExpectedBody(message.m_message, source) && IconvToUtf8(source.bytes, source.charset, expected)) {
            size_t cut = expected.size();
            // References to images are rewritten in the cache, so only the text before the
            // earliest one can be compared. An id found at 124 with its "cid:" at 120 cuts at 120;
            // an id that does not occur gives npos and leaves cut as it is.
            for (const std::string& id : source.ids)
                cut = std::min({cut, expected.find("cid:" + id), expected.find(id)});
            expected.resize(cut);
            // A plain part is turned into HTML by the same function as the body, so escaping and
            // wrapper match.
            if (!source.html)
                expected = PlainTextBodyHtml(expected);
            EXPECT_NE(message.m_html.find(expected), std::string::npos) << source.charset << "\n"
                                                                        << expected.substr(0, 200) << "\n"
                                                                        << message.m_html.substr(0, 200);
            charsetsChecked.insert(source.charset);
        }

        int zone = 0;
        std::string local;
        auto field = message.m_message->getHeader()->findField("Date");
        if (field && HeaderDate(raw, zone, local)) {
            auto value = vmime::dynamicCast<const vmime::datetime>(field->getValue());
            ASSERT_TRUE(value);
            EXPECT_EQ(value->getZone(), zone);
            // Only mail without a Received field is held to its Date header here; for the rest the
            // zone alone is compared.
            if (!message.m_message->getHeader()->findField("Received")) {
                EXPECT_EQ(WideToUtf8(message.m_envelope.mCreateDate), local);
                ++dated;
            }
        }
    }
    // Guards against the conditions above filtering out nearly all mail and leaving the date check
    // idle.
    EXPECT_GT(dated, 100);
    std::string checked;
    for (const std::string& charset : charsetsChecked)
        checked += charset + " ";
    // Each of these must have gone through the text comparison at least once, or a broken decoder
    // for it could go unnoticed.
    for (const char* charset :
         {"gb2312", "gbk", "koi8-r", "iso-8859-1", "utf-7", "utf-8", "us-ascii", "ansi_x3.110-1983"})
        EXPECT_TRUE(charsetsChecked.count(charset)) << charset << " not among " << checked;
}

// A fixture mail and what its header and body should read as, all in UTF-8.
struct CharsetCase
{
    const char* file;
    const char* subject;
    const char* from;
    const char* body;
};

TEST_F(CorpusTest, ChineseCharsetsDecode)
{
    const CharsetCase cases[] = {
        {"gb2312-base64.eml", "会议通知", "张三<zhang@example.cn>", "各位同事：明天上午九点开会。"},
        {"gb2312-8bit.eml", "周报", "张三<zhang@example.cn>", "本周完成了邮件解析模块。"},
        // Characters outside GB2312, inside GBK.
        {"gbk-base64.eml", "朱镕基的来信", "张三<zhang@example.cn>", "王堃你好，附件请查收。"},
        {"gbk-8bit.eml", "测试堃", "张三<zhang@example.cn>", "内容：镕堃喆"},
    };
    for (const CharsetCase& c : cases) {
        SCOPED_TRACE(c.file);
        CEmailMessage message;
        // MAIL_FIXTURES has to be set in the environment, as the path is built from it directly.
        const std::string raw = ReadAll(fs::path(getenv("MAIL_FIXTURES")) / "corpus" / "own" / c.file);
        ASSERT_TRUE(message.ParseRawMessage(L"", L"", raw, true, Account(), true, L""));
        EXPECT_EQ(WideToUtf8(message.m_envelope.mSubject), c.subject);
        EXPECT_EQ(WideToUtf8(message.m_envelope.mFrom), c.from);
        // Plain text: the body opens with it, as text.
        const std::string opener = PlainTextBodyHtml("").substr(0, PlainTextBodyHtml("").find("</div>"));
        // The opener is the wrapper up to its closing tag, so this checks that the body starts
        // with the wrapper and the text, and leaves open what follows.
        EXPECT_EQ(message.m_html.rfind(opener + c.body, 0), 0u) << message.m_html;
        // The call passes an empty date, so this value has to come from the mail.
        EXPECT_EQ(WideToUtf8(message.m_envelope.mCreateDate), "2014-07-01 09:05:03");
    }
}

// Real mail in single-byte and Chinese charsets, read by eye.
TEST_F(CorpusTest, RealMailInLegacyCharsets)
{
    const std::pair<const char*, const char*> cases[] = {
        {"flufl-bounce/sina_01.txt", "邮件无法发送到您指定的地址中。"},                   // GB2312, 8-bit
        {"flufl-bounce/newmailru_01.txt", "К сожалению, невозможно доставить сообщение"}, // KOI8-R
        {"flufl-bounce/qmail_08.txt", "tendrÆs noticias"},                                // ANSI_X3.110-1983
    };
    // Only a snippet is looked for, anywhere in the body, since these bounce mails carry more text
    // around it.
    for (const auto& [file, snippet] : cases) {
        SCOPED_TRACE(file);
        CEmailMessage message;
        const std::string raw = ReadAll(fs::path(getenv("MAIL_FIXTURES")) / "corpus" / file);
        ASSERT_TRUE(message.ParseRawMessage(L"", L"", raw, true, Account(), true, L""));
        EXPECT_NE(message.m_html.find(snippet), std::string::npos) << message.m_html.substr(0, 400);
    }
}

} // namespace

// Every file and folder the corpus leaves in the cache (name, mode, size and
// a hash of its bytes) and each mail's body text, as lines; the reference was
// taken from the parse as it stood before its file work was trimmed.
std::string Fnv1a(const std::string& data)
{
    // The product wraps at 64 bits, which is well defined for unsigned types. The reference
    // listing holds values made with these two constants, so changing either means making the
    // listing anew.
    uint64_t h = 1469598103934665603ull;
    // Reading the bytes as unsigned char keeps those above 127 from being sign-extended before the
    // exclusive or.
    for (unsigned char c : data)
        h = (h ^ c) * 1099511628211ull;
    // Room for the sixteen zero-padded digits and the terminator.
    char buf[20];
    snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
    return buf;
}

TEST_F(CorpusTest, CacheTreeMatchesTheReference)
{
    const auto files = CorpusFiles();
    const fs::path month = CacheRoot() / WideToUtf8(Account()) / "202002";
    std::vector<std::string> lines;
    for (size_t i = 0; i < files.size(); ++i) {
        CEmailMessage message;
        // A refused mail has no body line, but it still uses up its index, so the folder names of
        // later mails do not shift.
        if (!message.ParseRawMessage(L"", L"2020-02-02 00:00:00", ReadAll(files[i]), true, Account(), true,
                                     std::to_wstring(i)))
            continue;
        std::string html = message.m_html;
        // Replaces the absolute cache path before size and hash are taken; otherwise both would
        // depend on where this run keeps its cache.
        ReplaceAll(html, month.string() + "/", "<month>/");
        lines.push_back("body " + std::to_string(i) + " " + std::to_string(html.size()) + " " + Fnv1a(html));
    }
    // The iterator promises no order, so the lines are sorted before they are joined.
    for (auto& e : fs::recursive_directory_iterator(month)) {
        const std::string name = fs::relative(e.path(), month).string();
        // Keeps the permission bits only; they are written in octal, for example 644.
        const auto mode = static_cast<unsigned>(e.status().permissions() & fs::perms::mask);
        char modeText[8];
        snprintf(modeText, sizeof modeText, "%03o", mode);
        if (e.is_directory()) {
            // Folders are listed without size or hash, so an empty or extra folder still shows up
            // as a difference.
            lines.push_back("dir " + name + " " + modeText);
        } else {
            const std::string data = ReadAll(e.path());
            lines.push_back("file " + name + " " + modeText + " " + std::to_string(data.size()) + " " +
                            Fnv1a(data));
        }
    }
    std::sort(lines.begin(), lines.end());
    std::string actual;
    for (const std::string& line : lines)
        actual += line + "\n";
    const fs::path reference = fs::path(getenv("MAIL_FIXTURES")) / "corpus_cache" / "tree.txt";
    const std::string expected = ReadAll(reference);
    // On a difference the full listing is written to the temporary folder, where it can be
    // compared with the reference line by line.
    if (actual != expected) {
        const fs::path got = fs::temp_directory_path() / "corpus_cache_tree.actual.txt";
        WriteAll(got, actual);
        ADD_FAILURE() << "cache tree differs from " << reference << "; this run's listing is in " << got;
    }
}
