// The receive's direct read of the envelope fields against the mail
// library's, field by field, on a table of odd headers and on every mail of
// the fixture corpus: wherever the direct read answers, it answers what the
// library does; the common forms it must answer itself.
#include "client/engine/protocol/EnvelopeHeader.h"

#include <gtest/gtest.h>

#include <vmime/exception.hpp>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <strings.h>

namespace fs = std::filesystem;

namespace {

// Puts the fields into one string, so Compare needs a single expectation and a failure prints the
// two reads one under the other. The brackets around a value make a blank at either end show:
// "[one ]" and "[one]" differ visibly. A field added to EnvelopeTexts takes part in the comparison
// once it is printed here.
std::string Describe(const EnvelopeTexts& t)
{
    std::ostringstream out;
    out << "from[" << t.from << "] subject[" << t.subject << "] to[" << t.to << "] cc[" << t.cc << "] bcc["
        << t.bcc << "] received[" << t.receivedDate << "] date[" << t.date << "] id[" << t.messageId
        << "] priority[" << t.priority << "] sec[" << t.ibcSecMail << "] qelm[" << t.qelmSecurity << "] version["
        << t.domainVersion << "] attach[" << t.hasAttach << "]";
    return out.str();
}

// Both reads of one header; returns whether the direct read answered.
bool Compare(const std::string& header, const std::string& label)
{
    // Separate results, so a field that one read leaves unset cannot be hidden by what the other
    // read put there.
    EnvelopeTexts direct, library;
    const bool bDirect = ReadEnvelopeTextsDirect(header, direct);
    // A throw from the library is recorded, not failed at once, because it matters only if the
    // direct read answered. Where both give up on a header, there is nothing to compare.
    bool bLibrary = true;
    try {
        ReadEnvelopeTextsByLibrary(header, library);
    } catch (const vmime::exception&) {
        bLibrary = false;
    }
    // What the direct read left in its result after declining is not looked at. Declining is
    // allowed here; whether it is allowed for a given header is for the caller to judge by the
    // return value.
    if (bDirect) {
        EXPECT_TRUE(bLibrary) << label << ": the library fails where the direct read answers";
        EXPECT_EQ(Describe(direct), Describe(library)) << label << "\n" << header;
    }
    return bDirect;
}

struct HeaderCase
{
    const char* name;
    std::string header;
    bool bDirect; // a form the direct read must answer itself
};

// Rows marked true are forms the direct read has to cover. Rows marked false ask less: the direct
// read may decline or answer, but an answer must still equal the library's. "Subject: s" with no
// line end, for instance, passes when it is declined and also when both reads give the same
// fields.
std::vector<HeaderCase> Cases()
{
    const std::string date = "Date: Tue, 1 Jul 2014 09:05:03 +0800\r\n";
    // A hex escape takes in the hex digits that follow it, so in rows with raw bytes the character
    // after the last escape must not be one of 0-9, a-f or A-F. Here it is a blank, a carriage
    // return or, in the row with the control character, a z.
    return {
        {"bench mail",
         "From: Sender 7 <s7@example.test>\r\nTo: bench@example.test\r\nSubject: bench message 7\r\n" + date +
             "Message-Id: <bench-7@example.test>\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n",
         true},
        {"empty", "", true},
        {"blank line only", "\r\n", true},
        {"names of any case, first field wins",
         "FROM: a@x.test\r\nfrom: b@x.test\r\nsubject: one\r\nSUBJECT: two\r\nmessage-id: <m@x>\r\n\r\n", true},
        {"blanks kept inside, cut at the ends", "Subject:   two  spaces   here  \r\nX-Priority:  1 (Highest)\r\n\r\n",
         true},
        {"folded text", "Subject: a subject\r\n that goes on\r\n\tand on \r\n  \r\n again\r\n\r\n", true},
        {"encoded words B and Q",
         "Subject: =?UTF-8?B?5L2g5aW9?=  =?UTF-8?B?5L2g?= x =?UTF-8?Q?a_b?=  y\r\n"
         "X-IBC-Domain-Version: =?utf-8?q?v=C3=A9?=\r\n\r\n",
         true},
        {"encoded words in other charsets",
         "Subject: =?GB2312?B?xOO6ww==?= =?ISO-8859-1?Q?caf=E9?= =?Big5?B?sWmkVA==?= =?KOI8-R?B?8NLJ18XU?=\r\n"
         "From: =?Shift_JIS?B?k/qWe4zq?= <sjis@example.test>\r\n\r\n",
         true},
        {"encoded word folded to the next", "Subject: =?UTF-8?B?5byg?=\r\n x\r\nX-Has-Attach: =?UTF-8?B?5byg?=\r\n =?UTF-8?B?5byg?=\r\n\r\n",
         true},
        {"encoded word inside a word", "Subject: abc=?UTF-8?Q?=C3=A9?=def\r\n\r\n", true},
        {"a character split over two words", "Subject: =?UTF-8?B?5L2g5a==?= =?UTF-8?B?pb0=?=\r\n\r\n", false},
        {"odd encoded words",
         "Subject: =?UTF-8?X?abc?= =?UTF-8?B?not base64?= =?UTF-8?Q?=zz?= =?bogus?Q?a?= =?UTF-8*en?Q?a?=\r\n\r\n",
         false},
        {"unterminated encoded word", "Subject: =?UTF-8?B?5L2g\r\n\r\n", false},
        {"raw UTF-8 and raw GBK",
         "Subject: \xE4\xBD\xA0\xE5\xA5\xBD\r\nContent-Type: text/plain; charset=gbk\r\n"
         "X-IBC-Domain-Version: \xC4\xE3\xBA\xC3\r\n\r\n",
         false},
        {"mailboxes",
         "From: \"Quoted, Name\" <q@x.test>\r\nTo: =?UTF-8?B?5byg5LiJ?= <z@x.test>, Plain Name <p@x.test>, \"a b\" "
         "<ab@x.test>,<lt@x.test>, bare@x.test\r\n\r\n",
         true},
        {"names with blanks", "Cc: Ann  Lee   <ann@x.test> ,  =?UTF-8?Q?Gr=C3=BC?= Lee <g@x.test>\r\n\r\n", true},
        {"quoted blanks", "Cc: \"  spaced  \" <s@x.test>\r\n\r\n", true},
        {"empty quoted name", "Cc: \"\" <e@x.test>\r\n\r\n", true},
        {"letter case kept", "Bcc: A.B-c_d+e@Mixed.Case-Domain.test\r\n\r\n", true},
        {"mailboxes folded", "From: =?UTF-8?B?5byg5LiJ?=\r\n <z@x.test>\r\nTo: one@x.test,\r\n\ttwo@x.test,\r\n "
                             "Name With\r\n Fold <f@x.test>, \"x\r\n y\" <a@b.test>\r\n\r\n",
         true},
        {"dotted and quoted names", "From: J. R. Smith <j@x.test>\r\nTo: \"(not a comment)\" <c@x.test>, O'Neil <o@x.test>\r\n\r\n",
         true},
        {"groups", "To: undisclosed-recipients:;\r\nCc: Team: a@x.test, b@x.test;, c@x.test\r\n\r\n", false},
        {"comments and escapes",
         "From: a@x.test (Ann)\r\nTo: \"A \\\"B\\\" C\" <q@x.test>, (c) d@x.test\r\nCc: <a@x.test> trailing\r\n\r\n", false},
        {"addresses the record quotes or converts",
         "From: \"odd local\"@x.test\r\nTo: a@xn--fiqs8s.test, <a..b@x.test>, user@[127.0.0.1]\r\n\r\n", false},
        {"empty and odd lists", "From:\r\nTo:\r\nCc: a@x.test,,b@x.test\r\nBcc: a@x.test,\r\n\r\n", false},
        {"two senders", "From: a@x.test, b@x.test\r\n\r\n", false},
        {"dates",
         "Date: 1 Jul 2014 09:05 -0000\r\n\r\n", true},
        {"date folded, blanks doubled", "Date: Tue,  1 Jul 2014\r\n 09:05:03 +0800\r\n\r\n", true},
        {"dates of other forms",
         "Date: tue, 1 jul 2014 09:05:03 +0800\r\n\r\n", false},
        {"dates out of range", "Date: Tue, 30 Feb 2014 25:61:61 +0800\r\n\r\n", false},
        {"two-digit year and zone names", "Date: Tue, 1 Jul 14 09:05:03 GMT\r\n\r\n", false},
        {"date with a comment", "Date: Tue, 1 Jul 2014 09:05:03 +0800 (CST)\r\n\r\n", false},
        {"received first",
         "Received: from a (b; c) by d; Tue, 1 Jul 2014 09:05:03 -0700\r\nReceived: from e by f; Wed, 2 Jul 2014 "
         "10:00:00 +0000\r\n" + date + "\r\n",
         true},
        {"received without a date", "Received: by x\r\n" + date + "\r\n", false},
        {"message ids", "Message-Id: <a.b+c=d@host.example.test>\r\n\r\n", true},
        {"odd message ids", "Message-Id: bare@id\r\nMessage-ID: <second@id>\r\n\r\n", false},
        {"message id without a right side", "Message-Id: <nohost>\r\n\r\n", false},
        {"message id with blanks", "Message-Id: < a@b >\r\n\r\n", false},
        {"marks", "X-IBC-SecMail: encrypted\r\nX-QELM-Security: encrypted-v2\r\nX-Has-Attach: yes\r\n\r\n", true},
        {"tabs, quotes and brackets in texts", "Subject: \t\"quoted\"\t(paren) <angle> a\tb\r\n\r\n", true},
        {"charset names of any case and controls decoded",
         "Subject: =?utf-8?b?5L2g?= =?Utf-8?Q?line=0D=0Aend?=\r\n\r\n", true},
        {"encoded US-ASCII and broken UTF-8",
         "Subject: =?us-ascii?Q?plain?= =?US-ASCII?Q?8=E9bit?=\r\nX-Priority: =?UTF-8?Q?=E9?=\r\n\r\n", false},
        {"an encoded word that ends the name", "From: x =?UTF-8?Q?=C3=A9?=<e@x.test>\r\n\r\n", true},
        {"raw UTF-8 alone", "Subject: \xE4\xBD\xA0\xE5\xA5\xBD and more\r\nFrom: \xE5\xBC\xA0 <z@x.test>\r\n\r\n", true},
        {"a name split over two words", "From: =?UTF-8?B?5L2g5a==?= =?UTF-8?B?pb0=?= <a@x.test>\r\n\r\n", false},
        {"a day the month lacks", "Date: Tue, 31 Feb 2014 09:05:03 +0800\r\n\r\n", true},
        {"received with two semicolons", "Received: from a; b by c; Tue, 1 Jul 2014 09:05:03 -0700\r\n\r\n", false},
        {"received date with a comment",
         "Received: from a by b; Tue, 1 Jul 2014 09:05:03 -0700 (PDT)\r\n" "Date: Wed, 2 Jul 2014 09:05:03 +0800\r\n\r\n",
         false},
        {"line without a colon", "From a@x.test\r\nSubject: s\r\n\r\n", false},
        {"blanks before the colon", "Subject : s\r\n\r\n", false},
        {"bare line feeds", "Subject: s\nFrom: a@x.test\n\n", false},
        {"controls in a value", std::string("Subject: a\x01z\r\n\r\n"), false},
        {"no line end at the end", "Subject: s", false},
    };
}

TEST(EnvelopeHeaderTest, DirectReadAnswersAsTheLibrary)
{
    for (const HeaderCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        const bool bDirect = Compare(c.header, c.name);
        // Checked in one direction: a direct read that learns a further form does not break its
        // row, while one that loses a form marked true does.
        if (c.bDirect)
            EXPECT_TRUE(bDirect) << c.name << ": left to the library";
    }
}

// The header block of a mail file as the server answers a fetch of the
// envelope fields: only those fields, CRLF line ends, a blank line after.
std::string EnvelopeBlock(const std::string& raw)
{
    std::string block;
    bool bKeep = false;
    // Walks the text line by line; at is moved on inside the body. For "A: b\r\n\r\n" the first
    // line feed is at 5, so end is 6 and the line is "A: b\r\n"; the next line is the blank one
    // from 6 to 8.
    for (size_t at = 0; at < raw.size();) {
        size_t end = raw.find('\n', at);
        end = end == std::string::npos ? raw.size() : end + 1;
        std::string line = raw.substr(at, end - at);
        at = end;
        // Cuts LF and CRLF ends alike, and a CRLF is put back when the line is kept, so the result
        // does not depend on how the file was saved.
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.pop_back();
        // The first blank line ends the header, so a "Subject:" in the body is not taken for a
        // field. A folded line made of blanks still has characters and does not stop the scan.
        if (line.empty())
            break;
        // A line that starts with a blank or tab continues the field above and leaves bKeep as
        // that field set it, so a folded field is kept or dropped whole.
        if (line[0] != ' ' && line[0] != '\t') {
            const std::string name = line.substr(0, line.find(':'));
            bKeep = false;
            for (const std::string& wanted : kEnvelopeFields)
                bKeep = bKeep || strcasecmp(name.c_str(), wanted.c_str()) == 0;
        }
        // Kept lines stay in file order with repeats and folds intact, since both reads have to
        // cope with them.
        if (bKeep)
            block += line + "\r\n";
    }
    return block + "\r\n";
}

TEST(EnvelopeHeaderTest, CorpusReadsAsTheLibrary)
{
    // The walk below needs MAIL_FIXTURES set to the folder that holds corpus; a path that does not
    // exist makes the iterator throw and the test fail.
    const fs::path root = fs::path(getenv("MAIL_FIXTURES")) / "corpus";
    int files = 0, direct = 0;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string ext = entry.path().extension().string();
        if (!entry.is_regular_file() || ext == ".golden" || ext == ".md")
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream raw;
        raw << in.rdbuf();
        ++files;
        // Adds 1 where the direct read answered and 0 where it left the mail to the library. The
        // sum must exceed half the files, rounded down: with 201 files that means at least 101.
        direct += Compare(EnvelopeBlock(raw.str()), entry.path().string());
    }
    // Guards against a pass over an empty or nearly empty tree, where no comparison would have had
    // a chance to fail.
    EXPECT_GT(files, 100);
    // Most mails of the corpus are of the common forms.
    EXPECT_GT(direct, files / 2) << direct << " of " << files;
    printf("%d of %d corpus headers read directly\n", direct, files);
}

} // namespace
