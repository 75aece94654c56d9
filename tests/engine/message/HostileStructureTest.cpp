// Messages built to break a parser: deep nesting, huge part counts, unknown
// transfer encodings, oversized headers, line breaks inside decoded headers.
#include "MessageTestUtil.h"

#include "client/message/MimeLimits.h"

#include <vmime/body.hpp>
#include <vmime/message.hpp>

namespace {

// Ends after its last field without the empty line, so that callers can add a Content-Type before
// they close the header.
const char kHead[] = "From: a@example.com\r\nTo: b@example.com\r\nSubject: hostile\r\nMIME-Version: 1.0\r\n";

// Each level's header is the form's text with "#" standing for the level.
std::string Nested(int levels, const std::string& form = "Content-Type: multipart/mixed; boundary=\"b#\"\r\n")
{
    std::string raw = kHead;
    // Each round ends one header and opens the first part of that multipart, so the next round's
    // header belongs to the part inside it. Two levels give header 0, "--b0", header 1, "--b1" and
    // then the text part.
    for (int i = 0; i < levels; ++i) {
        std::string header = form;
        // Gives each level its own boundary; a form without "#" is used unchanged at each level.
        ReplaceAll(header, "#", std::to_string(i));
        raw += header + "\r\n--b" + std::to_string(i) + "\r\n";
    }
    raw += "Content-Type: text/plain\r\n\r\ninnermost\r\n";
    // Closes from the inside out, as the innermost multipart was opened last.
    for (int i = levels - 1; i >= 0; --i)
        raw += "--b" + std::to_string(i) + "--\r\n";
    return raw;
}

std::string Flat(int parts)
{
    std::string raw = std::string(kHead) + "Content-Type: multipart/mixed; boundary=\"f\"\r\n\r\n";
    // One part takes 36 bytes, so 48 a part avoids repeated growth even for the run with a million
    // parts.
    raw.reserve(raw.size() + static_cast<size_t>(parts) * 48);
    for (int i = 0; i < parts; ++i)
        raw += "--f\r\nContent-Type: text/plain\r\n\r\np\r\n";
    raw += "--f--\r\n";
    return raw;
}

// A part without children has depth 0 and a multipart is one deeper than its deepest child, so the
// result for an uncut Nested(n) is n.
int Depth(const vmime::bodyPart& part)
{
    int deepest = 0;
    for (size_t i = 0; i < part.getBody()->getPartCount(); ++i)
        deepest = std::max(deepest, Depth(*part.getBody()->getPartAt(i)));
    return deepest + (part.getBody()->getPartCount() ? 1 : 0);
}

// Counts the parts at all levels below the given one but not that part itself, so an uncut Flat(3)
// gives 3.
size_t Count(const vmime::bodyPart& part)
{
    size_t n = part.getBody()->getPartCount();
    for (size_t i = 0; i < part.getBody()->getPartCount(); ++i)
        n += Count(*part.getBody()->getPartAt(i));
    return n;
}

class HostileStructureTest : public MessageTest
{
};

TEST_F(HostileStructureTest, DeepNestingIsCutAtTheDepthLimit)
{
    // Well inside the limit, exactly at it, one past it and far past it; 100 and 101 would show a
    // limit that is off by one.
    for (int levels : {50, 100, 101, 5000}) {
        SCOPED_TRACE(levels);
        CEmailMessage message;
        const std::string raw = Nested(levels);
        ASSERT_TRUE(message.ParseRawMessage(L"", L"", raw, true, Account(), true, L""));
        // The multipart that would make level 101 becomes a part without children, so the depth
        // stays at 100.
        EXPECT_EQ(Depth(*message.m_message), std::min(levels, 100));
        EXPECT_EQ(WideToUtf8(message.m_envelope.mSubject), "hostile");
        EXPECT_EQ(message.m_raw, raw); // what is cached is the mail as received
        // Beyond the limit the innermost text lies inside a part that is no longer taken apart, so
        // it is looked for only in mail that was not cut.
        if (levels <= 100) {
            EXPECT_NE(message.m_html.find("innermost"), std::string::npos);
        }
    }
}

// Header forms the library reads as a multipart just as well: the limit
// must see them as it does. Half again the limit's levels show a form it
// misses; thousands cost the library's parse seconds a form (its scan is
// quadratic in the levels) and the test above has them once.
TEST_F(HostileStructureTest, DeepNestingIsCutWhateverTheHeaderForm)
{
    // In order: a blank before the colon, a folded header with an unquoted boundary, a boundary
    // split into numbered pieces, a second Content-Type that must not override the first, and no
    // boundary at all.
    const char* forms[] = {
        "Content-Type : multipart/mixed; boundary=\"b#\"\r\n",
        "content-type:\r\n MULTIPART/mixed;\r\n\tboundary=b#\r\n",
        "Content-Type: multipart/mixed; boundary*0=\"b\"; boundary*1=\"#\"\r\n",
        "Content-Type: multipart/mixed; boundary=\"b#\"\r\nContent-Type: text/plain\r\n",
        "Content-Type: multipart/mixed\r\n", // boundary guessed from the body
    };
    for (const char* form : forms) {
        SCOPED_TRACE(form);
        CEmailMessage message;
        ASSERT_TRUE(message.ParseRawMessage(L"", L"", Nested(150, form), true, Account(), true, L""));
        EXPECT_EQ(Depth(*message.m_message), 100);
        EXPECT_EQ(WideToUtf8(message.m_envelope.mSubject), "hostile");
    }
}

TEST_F(HostileStructureTest, PartCountIsCutAtThePartLimit)
{
    // One below the limit, exactly at it, one above it, and a hundred times as many.
    for (int parts : {9999, 10000, 10001, 1000000}) {
        SCOPED_TRACE(parts);
        CEmailMessage message;
        ASSERT_TRUE(message.ParseRawMessage(L"", L"", Flat(parts), false, L"", false, L""));
        // The parts are all siblings under the root, which Count leaves out, so the figure is
        // directly the number of parts kept.
        EXPECT_EQ(Count(*message.m_message), static_cast<size_t>(std::min(parts, 10000)));
    }
}

TEST_F(HostileStructureTest, LimitsKeepTheOuterStructure)
{
    // Small limits let each case be written out by hand and still cross one of them.
    MimeLimits small;
    small.maxDepth = 2;
    small.maxParts = 3;
    small.maxHeaderBytes = 64;
    struct Case
    {
        const char* label;
        std::string raw;
        // The expected return value of LimitMimeStructure, which tells whether the limits made it
        // change anything.
        bool changed;
        std::vector<std::string> present; // in the limited text
        std::vector<std::string> absent;
    };
    // A multipart that is too deep gets an application/octet-stream type line in front of its own,
    // and the first one counts. Parts over the limit are cut and the open multipart is closed with
    // "--a--". For the 64-byte header cap, Subject takes 15 bytes and X-Junk 90, so the header
    // ends before X-Junk and X-Later goes as well. In the last case the four "--a" lines follow
    // the closing line; counted as parts they would exceed the limit of 3.
    const Case cases[] = {
        {"within limits",
         "Content-Type: multipart/mixed; boundary=a\r\n\r\n--a\r\n\r\nx\r\n--a--\r\n",
         false,
         {},
         {}},
        {"third level made opaque",
         "Content-Type: multipart/mixed; boundary=a\r\n\r\n--a\r\nContent-Type: multipart/mixed;\r\n"
         " boundary=\"b\"\r\n\r\n--b\r\nContent-Type: multipart/related; "
         "boundary=c\r\n\r\n--c\r\n\r\ndeep\r\n"
         "--c--\r\n--b--\r\n--a--\r\n",
         true,
         {"--b\r\nContent-Type: application/octet-stream\r\nContent-Type: multipart/related",
          "boundary=\"b\""},
         {}},
        {"third level made opaque, no closing lines",
         "Content-Type: multipart/mixed; boundary=a\r\n\r\n--a\r\n"
         "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n"
         "Content-Type: multipart/mixed; boundary=c\r\n\r\nx\r\n",
         true,
         {"--b\r\nContent-Type: application/octet-stream\r\nContent-Type: multipart/mixed; boundary=c"},
         {}},
        {"fourth part cut, no closing line",
         "Content-Type: multipart/mixed; boundary=a\r\n\r\n"
         "--a\r\n\r\n1\r\n--a\r\n\r\n2\r\n--a\r\n\r\n3\r\n--a\r\n\r\n4\r\n",
         true,
         {"3\r\n\r\n--a--\r\n"},
         {"4\r\n"}},
        {"fourth part cut, open multiparts closed",
         "Content-Type: multipart/mixed; boundary=a\r\n\r\n--a\r\n\r\n1\r\n--a\r\n\r\n2\r\n--a\r\n\r\n3\r\n"
         "--a\r\n\r\n4\r\n--a--\r\n",
         true,
         {"3\r\n\r\n--a--\r\n"},
         {"4\r\n"}},
        {"header over the cap loses its later fields",
         "Subject: kept\r\nX-Junk: " + std::string(80, 'j') + "\r\nX-Later: dropped\r\n\r\nbody\r\n",
         true,
         {"Subject: kept\r\n\r\nbody"},
         {"X-Later", "X-Junk"}},
        {"boundary lines of a closed multipart are plain text",
         "Content-Type: multipart/mixed; "
         "boundary=a\r\n\r\n--a\r\n\r\n1\r\n--a--\r\n--a\r\n--a\r\n--a\r\n--a\r\n",
         false,
         {},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::string limited;
        EXPECT_EQ(LimitMimeStructure(c.raw, limited, small), c.changed);
        for (const std::string& s : c.present)
            EXPECT_NE(limited.find(s), std::string::npos) << limited;
        for (const std::string& s : c.absent)
            EXPECT_EQ(limited.find(s), std::string::npos) << limited;
    }
}

TEST_F(HostileStructureTest, UnknownTransferEncodingIsOpaqueData)
{
    // Two parts with transfer encodings the library does not know: one is the visible text, the
    // other an attachment to be saved.
    const std::string raw =
        std::string(kHead) +
        "Content-Type: multipart/mixed; boundary=\"u\"\r\n\r\n"
        "--u\r\nContent-Type: text/html; charset=utf-8\r\nContent-Transfer-Encoding: x-rot13\r\n\r\n"
        "<p>uryyb</p>\r\n"
        "--u\r\nContent-Type: application/octet-stream\r\nContent-Transfer-Encoding: x-weird\r\n"
        "Content-Disposition: attachment; filename=\"blob.bin\"\r\n\r\nraw bytes\r\n"
        "--u--\r\n";
    CEmailMessage message;
    ASSERT_TRUE(message.ParseRawMessage(L"", L"", raw, true, Account(), true, L""));
    // The text is shown exactly as it stands in the mail, with no attempt at decoding.
    EXPECT_NE(message.m_html.find("<p>uryyb</p>"), std::string::npos);
    ASSERT_EQ(message.m_envelope.mAttachmentList.size(), 1u);
    const EmailAttachItem& item = message.m_envelope.mAttachmentList[0];
    EXPECT_EQ(item.strFileName, L"blob.bin");
    // Compares the nine characters of the contents only, leaving open whether the saved file also
    // has a line end.
    EXPECT_EQ(ReadAll(NativePath(item.strLocation + item.strFileName)).substr(0, 9), "raw bytes");
}

// Encoded words run together in a way that makes the library's header
// parser throw a standard length_error instead of one of its own errors.
TEST_F(HostileStructureTest, HeaderFieldsTheLibraryCannotParse)
{
    const std::string broken =
        "=?utf-8?b?Axfhfujropadladnggnfjgwsaiubvnmkadiuht=?gb2312?Q?erqHJSFfuAjkfhrqpeorLA?= "
        "=?utf-8?b?kenjNfhgt7Fjd9dfkliodQ==?=";
    // The same words stand in the Subject of the mail and in a field of the second part, so the
    // fallback is needed at both levels.
    const std::string raw = "From: a@example.com\r\nSubject: " + broken +
                            "\r\nTo: b@example.com\r\n"
                            "Content-Type: multipart/mixed; boundary=\"u\"\r\n\r\n"
                            "--u\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nreadable\r\n"
                            "--u\r\nContent-Type: application/octet-stream\r\nX-Note: " +
                            broken +
                            "\r\nContent-Disposition: attachment; filename=\"f.bin\"\r\n\r\nbytes\r\n"
                            "--u--\r\n";
    EXPECT_ANY_THROW(vmime::message().parse(raw)); // the fixture still shows the fault
    CEmailMessage message;
    // The two macros together stop the test both on an exception and on a false result.
    ASSERT_NO_THROW(ASSERT_TRUE(message.ParseRawMessage(L"", L"", raw, true, Account(), true, L"")));
    EXPECT_EQ(message.m_raw, raw);
    // From stands before the broken Subject and To after it, so neither side of the header may be
    // lost with it.
    EXPECT_EQ(WideToUtf8(message.m_envelope.mFrom), "a@example.com");
    EXPECT_EQ(WideToUtf8(message.m_envelope.mTo), "b@example.com");
    EXPECT_NE(message.m_envelope.mSubject.find(L"Axfh"), std::wstring::npos); // shown as written
    EXPECT_NE(message.m_html.find("readable"), std::string::npos);
    ASSERT_EQ(message.m_envelope.mAttachmentList.size(), 1u);
    // The disposition follows the broken X-Note in the same part header, so the file name shows
    // that the later fields were still read.
    EXPECT_EQ(message.m_envelope.mAttachmentList[0].strFileName, L"f.bin");

    // The same words where the library reads a header of its own: the
    // body of a multipart that lacks its delimiter.
    const std::string undelimited = "From: a@example.com\r\nSubject: s\r\n"
                                    "Content-Type: multipart/mixed; boundary=b1\r\n\r\n"
                                    "X-Inner: " +
                                    broken + "\r\n\r\ntext\r\n";
    // Confirms that this second input makes the library throw too, so the parse below really takes
    // the fallback.
    EXPECT_ANY_THROW(vmime::message().parse(undelimited));
    CEmailMessage second;
    ASSERT_NO_THROW(ASSERT_TRUE(second.ParseRawMessage(L"", L"", undelimited, true, Account(), true, L"")));
    EXPECT_EQ(WideToUtf8(second.m_envelope.mSubject), "s");
    EXPECT_EQ(second.m_raw, undelimited);
}

TEST_F(HostileStructureTest, DecodedHeadersCarryNoLineBreaks)
{
    // The line breaks are hidden in encoded words and appear only after decoding, so a check of
    // the raw header would not see them.
    const std::string raw = "From: =?utf-8?Q?Eve=0D=0AEvil?= <eve@example.com>\r\n"
                            "To: =?utf-8?B?"
                            "Qm9iDQpYLUluamVjdGVkOiB5ZXM="
                            "?= <bob@example.com>\r\n"
                            "Subject: =?utf-8?Q?Hello=0D=0AX-Injected:_yes=0Aagain?=\r\n"
                            "Message-ID: <id@example.com>\r\n\r\nbody\r\n";
    CEmailMessage message;
    ASSERT_TRUE(message.ParseRawMessage(L"", L"", raw, true, Account(), true, L""));
    const MailEnvelope& e = message.m_envelope;
    // Each line break character becomes one space: =0D=0A gives the two after "Hello" and the lone
    // =0A gives one before "again". The underscore stands for a space in this encoding.
    EXPECT_EQ(WideToUtf8(e.mSubject), "Hello  X-Injected: yes again");
    for (const std::wstring* text : {&e.mFrom, &e.mTo, &e.mSubject, &e.mMessageID})
        EXPECT_EQ(text->find_first_of(L"\r\n"), std::wstring::npos) << WideToUtf8(*text);
    // Clearing the breaks out of the display name must leave the address itself intact.
    EXPECT_NE(e.mFrom.find(L"eve@example.com"), std::wstring::npos) << WideToUtf8(e.mFrom);
}

} // namespace
