// The text parts and attachments read straight from a parsed message are
// the ones the mail library's message parser and attachment helper give:
// same order, types, charsets, texts, names and embedded objects, on the
// corpus and on shapes of nesting, dispositions and types they treat apart.
#include "MessageTestUtil.h"

#include <vmime/attachmentHelper.hpp>
#include <vmime/message.hpp>
#include <vmime/utility/outputStreamStringAdapter.hpp>

namespace {

// One line per text part, with its objects indented below, all in list order. Whether an object
// was matched by id or by location is written out, so two readings that find the same object by
// different means still differ.
std::string Describe(const std::vector<MailTextPart>& parts)
{
    std::string text;
    for (const MailTextPart& part : parts) {
        text += std::string(part.isHtml ? "html" : "plain") + " charset=" + part.charset.getName() + " [" +
                RawContent(part.text) + "]\n";
        for (const MailTextPart::Object& object : part.objects)
            text += "  object " + object.id + (object.byId ? " by id " : " by location ") +
                    object.type.generate() + " [" + RawContent(object.data) + "]\n";
    }
    return text;
}

// Name, type and still encoded data of each attachment in list order. An attachment missed by one
// side shows up as a missing line in the failure message.
std::string DescribeAttachments(const AttachmentList& attachments)
{
    std::string text;
    for (const auto& attachment : attachments)
        text += attachment->getName().generate() + " " + attachment->getType().generate() + " [" +
                RawContent(attachment->getData()) + "]\n";
    return text;
}

// Both readings of raw; false when the walk leaves the mail to the parser.
bool Compare(const std::string& raw)
{
    auto message = vmime::make_shared<vmime::message>();
    message->parse(raw);
    std::vector<MailTextPart> direct;
    // A false result means the direct reading declines this mail, and then direct is not compared
    // with anything. The caller gets that result back, so the shapes test can also check which
    // mails are declined.
    const bool read = FindMailTextParts(message, direct);
    auto parser = MakeMessageParser(message);
    if (read) {
        // The parser's parts are first turned into the same MailTextPart form, so one Describe
        // serves both sides and differences come from the content, not from the types.
        EXPECT_EQ(Describe(direct), Describe(MailTextPartsOf(*parser)));
        EXPECT_EQ(DescribeAttachments(FindMailAttachments(message)),
                  DescribeAttachments(vmime::attachmentHelper::findAttachmentsInMessage(message)));
    }
    return read;
}

// The type argument is a block of whole header lines, each with its line break; the break added
// after it ends the header. An empty block would still give a valid mail.
std::string Mail(const std::string& type, const std::string& body)
{
    return "From: a@example.com\r\nSubject: s\r\nMIME-Version: 1.0\r\n" + type + "\r\n" + body;
}

// A nested multipart needs a boundary of its own, hence the last argument. In the cases below an
// inner list ends with "--c--" without a line break, because the outer Part adds one after its
// body.
std::string Part(const std::string& headers, const std::string& body, const char* boundary = "b")
{
    return std::string("--") + boundary + "\r\n" + headers + "\r\n" + body + "\r\n";
}

} // namespace

TEST(MailTextPartsTest, SameAsTheLibraryOnShapes)
{
    const std::string mixed = "Content-Type: multipart/mixed; boundary=\"b\"\r\n";
    // The read field is the expected return value of Compare. It is false just for the mail whose
    // single part is text/calendar; text/enriched inside a multipart is still expected to be read
    // directly.
    const struct
    {
        const char* name;
        std::string raw;
        bool read;
    } cases[] = {
        {"no content type at all", "From: a@example.com\r\nSubject: s\r\n\r\nplain body\r\n", true},
        {"a single HTML part", Mail("Content-Type: text/html; charset=gb2312\r\n", "<p>hi</p>"), true},
        {"a single non-text part", Mail("Content-Type: application/pdf\r\n", "%PDF"), true},
        {"a single text part of a type without a text part", Mail("Content-Type: text/calendar\r\n", "BEGIN"),
         false},
        {"text types, dispositions and nesting",
         Mail(mixed, Part("Content-Type: text/plain; charset=iso-8859-1\r\n", "first") +
                         Part("Content-Type: text/plain\r\nContent-Disposition: attachment\r\n", "attached") +
                         Part("Content-Type: text/enriched\r\n", "skipped") +
                         Part("Content-Type: text/html\r\nContent-Disposition: INLINE\r\n", "<b>x</b>") +
                         Part("Content-Type: multipart/alternative; boundary=\"c\"\r\n",
                              Part("Content-Type: text/plain\r\n", "inner plain", "c") +
                                  Part("Content-Type: text/html\r\n", "inner <i>html</i>", "c") + "--c--") +
                         Part("", "no type") + "--b--\r\n"),
         true},
        {"related images by id and by location",
         Mail("Content-Type: multipart/related; boundary=\"b\"\r\n",
              Part("Content-Type: text/html; charset=utf-8\r\n", "<img src=\"cid:one\"><img src=\"pics/x.gif\">") +
                  Part("Content-Type: image/gif\r\nContent-ID: <one>\r\n", "GIF1") +
                  Part("Content-ID: <one>\r\n", "untyped") +
                  Part("Content-Type: image/png\r\nContent-Location: pics/x.gif\r\n", "PNG") +
                  Part("Content-Type: image/png\r\nContent-ID: <unused>\r\n", "PNG2") + "--b--\r\n"),
         true},
        {"what makes a part an attachment",
         Mail(mixed, Part("Content-Type: image/png\r\nContent-Disposition: inline\r\n", "inline alone") +
                         Part("Content-Type: image/png\r\nContent-Disposition: inline\r\nContent-ID: <i>\r\n",
                              "inline with id") +
                         Part("Content-Type: image/png\r\ncontent-location: x.png\r\n"
                              "Content-Disposition: Inline\r\n",
                              "inline with location") +
                         Part("Content-Type: image/png; NAME=\"a.png\"\r\nContent-ID: <n>\r\n", "named with id") +
                         Part("Content-Type: image/png\r\nContent-ID: <m>\r\n", "id only") +
                         Part("Content-Type: application/pdf\r\n", "typed only") +
                         Part("Content-Disposition: attachment; filename=\"t.txt\"\r\n", "untyped") +
                         Part("Content-Type: message/rfc822\r\n", "From: c@example.com\r\nSubject: in\r\n\r\nx") +
                         Part("Content-Type: text/plain\r\nContent-Disposition: attachment\r\n", "text file") +
                         "--b--\r\n"),
         true},
        {"a single part that is an attachment",
         Mail("Content-Type: application/zip; name=\"z.zip\"\r\nContent-Disposition: attachment\r\n", "PK"), true},
        {"a single inline part", Mail("Content-Type: image/gif\r\nContent-Disposition: inline\r\n", "GIF"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Two things are checked per shape: the descriptions inside Compare, and here whether the
        // mail was read directly at all. Without the second, a walk that declined everything would
        // pass.
        EXPECT_EQ(Compare(c.raw), c.read);
    }
}

TEST(MailTextPartsTest, SameAsTheLibraryOnTheCorpus)
{
    // Compare returns bool, which becomes 0 or 1 when called through the int function type, so the
    // sum is the number of corpus mails read directly. The floor below keeps the fast path from
    // silently giving up on most of them.
    const int compared = SumOverCorpus(Compare);
    EXPECT_GT(compared, 250);
}

namespace {

// Every single part's stored bytes seen through the views are the ones the
// library's stream copy gives; the count of parts that have a view.
int CountStoredBytes(const vmime::bodyPart& part, const RawContents& stored)
{
    // The walk counts leaves only: a multipart adds what its children give and nothing for itself.
    const auto body = part.getBody();
    if (body->getPartCount() == 0) {
        // The view is looked up by the part's own content handler object, not by its position or
        // text. Null means that no view is held for this part; it then counts as 0 and is not
        // compared.
        const std::string_view* view = stored.Find(*body->getContents());
        if (view)
            EXPECT_EQ(std::string(*view), RawContent(body->getContents()));
        return view ? 1 : 0;
    }
    int found = 0;
    for (size_t i = 0; i < body->getPartCount(); ++i)
        found += CountStoredBytes(*body->getPartAt(i), stored);
    return found;
}

// The unknown encodings are made opaque before the views are collected, because that step changes
// which contents still stand for a region of raw. The temporary RawContents lives until the whole
// return expression is done, so the pointers Find gives stay usable during the walk, and raw
// outlives it.
int CompareStoredBytes(const std::string& raw)
{
    auto message = vmime::make_shared<vmime::message>();
    message->parse(raw);
    MakeUnknownEncodingsOpaque(*message);
    return CountStoredBytes(*message, RawContents(*message, raw));
}

} // namespace

TEST(MailTextPartsTest, StoredBytesAreTheLibrarysCopy)
{
    const std::string mixed = "Content-Type: multipart/mixed; boundary=\"b\"\r\n";
    // The views field is the number of leaves expected to have a view. In the nesting case these
    // are "first" and "<b>x</b>": the empty part adds 0, the inner multipart is not a leaf, and
    // prologue and epilogue are not parts. In the last case x-unknown has no view, and the
    // quoted-printable part is compared as the encoded "a=3Db".
    const struct
    {
        const char* name;
        std::string raw;
        int views;
    } cases[] = {
        {"a single part", Mail("Content-Type: text/plain\r\n", "line one\r\nline two\r\n"), 1},
        {"an empty body", Mail("Content-Type: text/plain\r\n", ""), 0},
        {"bare line feeds",
         "From: a@example.com\nContent-Type: multipart/mixed; boundary=b\n\n--b\nContent-Type: text/plain\n\n"
         "one\n--b\nContent-Transfer-Encoding: base64\n\nAAEC\n--b--\n",
         2},
        {"nesting, an empty part and an epilogue",
         Mail(mixed, "prologue\r\n" + Part("Content-Type: text/plain\r\n", "first") +
                         Part("Content-Type: multipart/alternative; boundary=\"c\"\r\n",
                              Part("Content-Type: text/html\r\n", "<b>x</b>", "c") + "--c--") +
                         "--b\r\n--b--\r\nepilogue\r\n"),
         2},
        // Contents the parse made opaque are not the parsed region any more.
        {"an unknown encoding",
         Mail(mixed, Part("Content-Transfer-Encoding: x-unknown\r\n", "as it stands") +
                         Part("Content-Transfer-Encoding: quoted-printable\r\n", "a=3Db") + "--b--\r\n"),
         1},
    };
    for (const auto& c : cases) {
        // The count matters as much as the bytes: a lookup that found nothing would compare
        // nothing and so report no difference.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CompareStoredBytes(c.raw), c.views);
    }
    // The sum here is of parts, not of mails, as CompareStoredBytes returns the number of leaves
    // with a view.
    EXPECT_GT(SumOverCorpus(CompareStoredBytes), 400);
}
