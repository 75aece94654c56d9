// The one-pass HTML part reading gives what the mail library's own reading
// gives: the same embedded objects in the same order, text, charset and
// plain-text alternative, on the corpus and on reference shapes that tell
// a substring search from a whole-token one.
#include "MessageTestUtil.h"

#include "client/message/HtmlPartReader.h"

#include <vmime/contentTypeField.hpp>
#include <vmime/htmlTextPart.hpp>
#include <vmime/message.hpp>
#include <vmime/utility/outputStreamStringAdapter.hpp>

#include <algorithm>

namespace {

// Flattens one reading into a single string, so that one EXPECT_EQ covers charset, both texts and
// the embedded objects together. Objects are written in index order, so the same objects in
// another order also count as a difference. It takes the library's base type, which lets the same
// code describe both readers.
std::string Describe(const vmime::htmlTextPart& part)
{
    std::string text = "charset=" + part.getCharset().getName() + "\ntext=" + RawContent(part.getText()) +
                       "\nplain=" + RawContent(part.getPlainText()) + "\n";
    for (size_t i = 0; i < part.getObjectCount(); ++i) {
        auto object = part.getObjectAt(i);
        text += "object " + object->getId() + " by " + std::to_string(object->getReferenceType()) + " " +
                object->getType().generate() + " " + object->getEncoding().generate() + " [" +
                RawContent(object->getData()) + "]\n";
    }
    return text;
}

bool IsHtml(const vmime::bodyPart& part)
{
    // The field lookup gives null when the header has no Content-Type, and such a part counts as
    // not HTML instead of being read as a default type.
    auto field = part.getHeader()->findField(vmime::fields::CONTENT_TYPE);
    auto type = field ? field->getValue<vmime::mediaType>() : nullptr;
    return type && type->getType() == "text" && type->getSubType() == "html";
}

// Every HTML part of the message, read both ways with the same arguments.
void CompareEveryHtmlPart(const vmime::shared_ptr<const vmime::message>& message,
                          const vmime::shared_ptr<const vmime::bodyPart>& parent,
                          const vmime::shared_ptr<const vmime::bodyPart>& part, int& compared)
{
    if (IsHtml(*part)) {
        // Both readers start fresh for each part, so nothing found in an earlier HTML part can
        // leak into this comparison.
        vmime::htmlTextPart library;
        HtmlPartReader ours;
        library.parse(message, parent, part);
        ours.parse(message, parent, part);
        EXPECT_EQ(Describe(ours), Describe(library));
        ++compared;
    }
    // Going one level down, the current part becomes the parent of its children. The parent
    // matters to the readings because embedded objects and the plain alternative sit beside or
    // around the HTML part, not inside it.
    for (size_t i = 0; i < part->getBody()->getPartCount(); ++i)
        CompareEveryHtmlPart(message, part, part->getBody()->getPartAt(i), compared);
}

// The top-level message is passed as its own parent and as the first part, so a mail that is HTML
// without any multipart is compared too. The result is the number of HTML parts compared, not of
// matches; mismatches are reported by EXPECT_EQ.
int CompareRaw(const std::string& raw)
{
    auto message = vmime::make_shared<vmime::message>();
    message->parse(raw);
    int compared = 0;
    CompareEveryHtmlPart(message, message, message, compared);
    return compared;
}

// The headers must end with their own line break, since the one added here forms the blank line
// before the body. The closing delimiter is left to the caller, so that several parts can be
// joined first.
std::string Part(const std::string& headers, const std::string& body)
{
    return "--b\r\n" + headers + "\r\n" + body + "\r\n";
}

std::string Related(const std::string& html, const std::string& parts)
{
    return "From: a@example.com\r\nSubject: s\r\nMIME-Version: 1.0\r\n"
           "Content-Type: multipart/related; boundary=\"b\"\r\n\r\n" +
           Part("Content-Type: text/html; charset=utf-8\r\n", html) + parts + "--b--\r\n";
}

// Unlike Part, this takes the naming header without its final line break. Two headers can be given
// by joining them with a line break, as the case with both id and location does.
std::string Image(const std::string& naming)
{
    return Part("Content-Type: image/gif\r\nContent-Transfer-Encoding: base64\r\n" + naming + "\r\n",
                "R0lGODlhAQABAAAAACw=");
}

} // namespace

TEST(HtmlPartReaderTest, SameAsTheLibraryOnReferenceShapes)
{
    // In the first shape the reference is "cid:ab". A substring search for "cid:a" hits inside it
    // and so does "cid:ab", while "cid:abc" does not, so the objects a and ab are expected from
    // such a search. A whole-token search would find ab alone.
    const struct
    {
        const char* name;
        std::string raw;
    } cases[] = {
        {"a short id inside a longer reference still counts",
         Related("<img src=\"cid:ab\">", Image("Content-ID: <a>") + Image("Content-ID: <ab>") +
                                                 Image("Content-ID: <abc>"))},
        {"upper-case marker, unreferenced and repeated ids",
         Related("<img src=\"CID:one\"><img src='cid:two'>", Image("Content-ID: <one>") +
                                                                 Image("Content-ID: <three>") +
                                                                 Image("Content-ID: <two>") +
                                                                 Image("Content-ID: <one>"))},
        {"by location, and by both id and location",
         Related("<img src=\"pics/x.gif\"><img src=\"cid:both\">",
                 Image("Content-Location: pics/x.gif") + Image("Content-Location: nowhere.gif") +
                     Image("Content-ID: <both>\r\nContent-Location: pics/x.gif"))},
        {"empty location and an id at the very end",
         Related("<img src=\"cid:end", Image("Content-Location: ") + Image("Content-ID: <end>"))},
        {"a plain alternative around the related part",
         "From: a@example.com\r\nSubject: s\r\nMIME-Version: 1.0\r\n"
         "Content-Type: multipart/alternative; boundary=\"alt\"\r\n\r\n"
         "--alt\r\nContent-Type: text/plain\r\n\r\nplain words\r\n"
         "--alt\r\nContent-Type: multipart/related; boundary=\"b\"\r\n\r\n" +
             Part("Content-Type: text/html; charset=iso-8859-1\r\n", "<img src=\"cid:p\">") +
             Image("Content-ID: <p>") + "--b--\r\n--alt--\r\n"},
        {"a nested part with its own id",
         Related("<img src=\"cid:outer\"><img src=\"cid:inner\">",
                 Part("Content-Type: multipart/mixed; boundary=\"n\"\r\nContent-ID: <outer>\r\n",
                      "--n\r\nContent-Type: image/png\r\nContent-ID: <inner>\r\n\r\nPNG\r\n--n--")) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each shape holds exactly one HTML part. Checking the count keeps a badly built mail, in
        // which no HTML part is found, from passing without a comparison.
        EXPECT_EQ(CompareRaw(c.raw), 1);
    }
}

TEST(HtmlPartReaderTest, SameAsTheLibraryOnTheCorpus)
{
    const int compared = SumOverCorpus(CompareRaw);
    // A floor, not an exact count: it fails the test if the corpus is nearly empty or most of its
    // mails stop being parsed, when no comparison would be left to fail.
    EXPECT_GT(compared, 50);
}
