/*
 * Feeds mail bodies to ParseLargeAttachHtml and checks its three results together: the return
 * value, the attachments and flag in the envelope, and the HTML that is left. A table of cases
 * drives one parameterized test, which starts from an envelope that already has an attachment, so
 * that additions can be told from replacements. The expected texts are UTF-8 and are converted
 * before they are compared with the envelope's wide strings. A separate test covers file names
 * outside ASCII.
 */
#include "client/message/EmailMessage.h"
#include "common/StringConversion.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// String literals and not constants, so that the compiler joins them with the neighbouring pieces
// of HTML.
#define DQ_OPEN "<div name=\"QelmLargeAttach\" class=\"detail_annex\">"
#define DQ_LIST "<dl style=\"cursor:pointer\" class=\"annexc_list\">"
#define SQ_OPEN "<div name='QelmLargeAttach' class='detail_annex'>"
#define SQ_LIST "<dl style='cursor:pointer' class='annexc_list'>"

// One attachment the parser is expected to append, with the entities already decoded:
// "r&amp;d.zip" in the HTML is "r&d.zip" here.
struct Link
{
    std::string name;
    std::string url;
};

struct Case
{
    const char* title;
    std::string html;
    // True as soon as a block opener is found, even if no link can be read from it.
    bool result;
    // Looked at only when result is true; otherwise the flag must keep its earlier value.
    bool hasAttach;
    std::vector<Link> links;
    // The HTML after the call; nullptr: unchanged.
    const char* after;
};

// The HTML is changed only if at least one link was read; then the block goes, along with a style
// sheet directly in front of it, while one further up stays. A list that cannot be read is skipped
// without an error. If </a> is missing, the rest of the list becomes the name, as in
// "z.txt</dd></dl>". In the changed cases the line breaks around the block are gone too. The tests
// are named by position, so a case put in the middle renames those after it.
const Case kCases[] = {
    {"no block, no line breaks", "<p>hello</p>", false, false, {}, nullptr},
    {"no block, with line breaks", "<p>a</p>\r\n<p>b</p>\r\n", false, false, {}, nullptr},
    {"double quotes, one link",
     "<p>text</p><style type=\"text/css\">.x{}</style>" DQ_OPEN "<p>t</p>" DQ_LIST
     "<dt></dt><dd><a href=\"http://h/f?a=1&amp;b=2\" "
     "target=\"_blank\">r&amp;d.zip</a></dd></dl></div><p>tail</p>",
     true,
     true,
     {{"r&d.zip", "http://h/f?a=1&b=2"}},
     "<p>text</p><p>tail</p>"},
    {"short opener and second list form",
     "<div class=\"detail_annex\"><dl class=\"annexc_list\" style=\"cursor: pointer;\"><dd><a "
     "href=\"https://s/1\">"
     "a.bin</a></dd></dl></div>",
     true,
     true,
     {{"a.bin", "https://s/1"}},
     ""},
    {"single quotes, link text in a paragraph",
     "<b>x</b>" SQ_OPEN SQ_LIST "<dd><a href='http://h/2'><p class='n'>report.pdf</p></a></dd></dl></div>",
     true,
     true,
     {{"report.pdf", "http://h/2"}},
     "<b>x</b>"},
    {"double quotes, link text is a tag: list skipped",
     DQ_OPEN DQ_LIST "<dd><a href=\"http://h/3\"><p>x.doc</p></a></dd></dl></div>",
     true,
     false,
     {},
     nullptr},
    {"opener broken over two lines",
     "<p>m</p><div name=\"QelmLargeAttach\"\r\nclass=\"detail_annex\">" DQ_LIST
     "<dd><a href=\"http://h/4\">b.iso</a></dd></dl></div><i>end</i>",
     true,
     true,
     {{"b.iso", "http://h/4"}},
     "<p>m</p><i>end</i>"},
    {"opener broken in front of a blank, breaks joining at the end",
     "<p>m</p><div\r\n name=\"QelmLargeAttach\" class=\"detail_annex\">" DQ_LIST
     "<dd><a href=\"http://h/7\">d.iso</a></dd></dl></div><i>end</i>\r\r\n\n",
     true,
     true,
     {{"d.iso", "http://h/7"}},
     "<p>m</p><i>end</i>"},
    {"no block, breaks joining at the end", "<p>a</p>\r\r\n\n", false, false, {}, nullptr},
    {"line breaks inside the lists",
     DQ_OPEN "\r\n" DQ_LIST "\r\n<dd><a\r\nhref=\"http://h/5\">c.tar</a></dd>\r\n</dl>\r\n</div>after",
     true,
     true,
     {{"c.tar", "http://h/5"}},
     "after"},
    {"two lists, the second without <dd>",
     DQ_OPEN DQ_LIST "<dd><a href=\"http://h/6\">one</a></dd></dl>" DQ_LIST "<dt>no item</dt></dl></div>rest",
     true,
     true,
     {{"one", "http://h/6"}},
     "rest"},
    {"opener without any list", "<p>a</p>" DQ_OPEN "</div>", true, false, {}, nullptr},
    {"list without a link", DQ_OPEN DQ_LIST "<dd>nothing</dd></dl></div>", true, false, {}, nullptr},
    {"link without its closing quote",
     DQ_OPEN DQ_LIST "<dd><a href=\"http://h/7>x</a></dd></dl></div>",
     true,
     false,
     {},
     nullptr},
    {"list opener without a closer",
     DQ_OPEN DQ_LIST "<dd><a href=\"http://h/8\">y</a></dd></div>",
     true,
     false,
     {},
     nullptr},
    {"link text without </a>",
     "<p>k</p>" DQ_OPEN DQ_LIST "<dd><a href=\"http://h/9\">z.txt</dd></dl>",
     true,
     true,
     {{"z.txt</dd></dl>", "http://h/9"}},
     "<p>k</p>"},
    {"a style sheet of the mail far above the block stays",
     "<style>p{}</style><p>body</p>" DQ_OPEN DQ_LIST "<dd><a href=\"http://h/10\">w</a></dd></dl></div>",
     true,
     true,
     {{"w", "http://h/10"}},
     "<style>p{}</style><p>body</p>"},
};

class LargeAttachParserTest : public testing::TestWithParam<Case>
{
};

TEST_P(LargeAttachParserTest, ParsesBlock)
{
    const Case& c = GetParam();
    // The envelope starts with an attachment and the flag set. The attachment must survive at
    // index 0, and the set flag shows whether the call touches it.
    MailEnvelope envelope;
    EmailAttachItem existing;
    existing.strFileName = L"kept.txt";
    existing.strLocation = L"/cache/m/";
    envelope.mAttachmentList.push_back(existing);
    envelope.mHasAttach = true;

    std::string html = c.html;
    // Works on a copy, since the call edits the HTML in place and the original is needed for the
    // comparison below.
    EXPECT_EQ(ParseLargeAttachHtml(envelope, html), c.result);
    // A block without a readable link sets the flag to false although kept.txt is still listed;
    // with no block at all the flag stays as it was.
    if (c.result)
        EXPECT_EQ(envelope.mHasAttach, c.hasAttach);
    else
        EXPECT_TRUE(envelope.mHasAttach);
    EXPECT_EQ(html, c.after ? std::string(c.after) : c.html);

    // An ASSERT, because the loop below indexes the list by the number of expected links.
    ASSERT_EQ(envelope.mAttachmentList.size(), c.links.size() + 1);
    EXPECT_EQ(envelope.mAttachmentList[0].strFileName, L"kept.txt");
    for (size_t i = 0; i < c.links.size(); ++i) {
        // Shifted by one for the attachment that was there before.
        const EmailAttachItem& item = envelope.mAttachmentList[i + 1];
        EXPECT_EQ(item.strFileName, Utf8ToWide(c.links[i].name));
        // The block's link gives a name and an address, so the size stays empty.
        EXPECT_TRUE(item.strFileSize.empty());
        EXPECT_EQ(item.strLocation, Utf8ToWide(c.links[i].url));
    }
}

INSTANTIATE_TEST_SUITE_P(Blocks, LargeAttachParserTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) {
                             // GoogleTest allows only letters, digits and underscores in these
                             // names, which rules out the titles.
                             return "case" + std::to_string(info.index);
                         });

TEST(LargeAttachParser, NamesInUtf8)
{
    MailEnvelope envelope;
    // The name is two UTF-8 sequences of three bytes each, which become U+62A5 and U+544A. The dot
    // ends the last hex escape, as it is no hex digit.
    std::string html =
        DQ_OPEN DQ_LIST "<dd><a href=\"http://h/u\">\xe6\x8a\xa5\xe5\x91\x8a.zip</a></dd></dl></div>";
    ASSERT_TRUE(ParseLargeAttachHtml(envelope, html));
    ASSERT_EQ(envelope.mAttachmentList.size(), 1u);
    EXPECT_EQ(envelope.mAttachmentList[0].strFileName, L"\u62a5\u544a.zip");
}

} // namespace
