/*
 * Pins down the exact text SanitizeMailHtml writes for given mail markup. A table of input and
 * output pairs runs through one parameterized test, and separate tests cover remote pictures,
 * local style addresses, wide strings, unclosed markup and input cut into pieces. The last test
 * has no expected strings: it compares the normal output with that of the same document forced
 * through the parser, first for chosen inputs and then for generated ones. Outputs are mostly
 * compared whole, so even a change in quoting fails.
 */
#include "platform/web/HtmlSanitizer.h"

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <random>
#include <string>

using web::SanitizeMailHtml;

namespace {

// The first field only labels a failure; the other two are the input and the complete output.
struct Case
{
    const char* what;
    const char* html;
    const char* expected;
};

class SanitizeCase : public testing::TestWithParam<Case>
{
};

TEST_P(SanitizeCase, WritesTheWhitelistedForm)
{
    // The markup comes from a C string, so a case holding a NUL byte would be cut off there.
    EXPECT_EQ(SanitizeMailHtml(GetParam().html), GetParam().expected) << GetParam().what;
}

// Removal takes two forms: script, object and button vanish with their content, while form and
// unknown elements lose only their tags, which is why "text" and "tu" survive. Addresses are
// judged after decoding, so &#106;avascript counts as javascript, and blanks, tabs and letter case
// do not hide the scheme. A refused address drops the attribute and keeps the element, but a
// remote picture keeps its address under data-remote-src.
const Case kCases[] = {
    {"plain markup stays", "<p>Hi <b>there</b></p>", "<p>Hi <b>there</b></p>"},
    {"script with content goes", "<p>a</p><script>alert(1)</script><p>b</p>", "<p>a</p><p>b</p>"},
    {"event attributes go", "<div onclick=\"x()\" ONMOUSEOVER=y()>t</div>", "<div>t</div>"},
    {"script link loses its address", "<a href=\"javascript:alert(1)\">x</a>", "<a>x</a>"},
    {"script link hidden by blanks and case", "<a href=\" JaVa\tScRiPt:alert(1)\">x</a>", "<a>x</a>"},
    {"entity-coded script link", "<a href=\"&#106;avascript:alert(1)\">x</a>", "<a>x</a>"},
    {"web and mail links stay", "<a href=\"https://e.example/\">w</a><a href=\"mailto:a@b.c\">m</a>",
     "<a href=\"https://e.example/\">w</a><a href=\"mailto:a@b.c\">m</a>"},
    {"remote picture is not fetched", "<img src=\"http://127.0.0.1:1/x.png\">",
     "<img data-remote-src=\"http://127.0.0.1:1/x.png\">"},
    {"protocol-relative picture is remote", "<img src=\"//e.example/x.png\">",
     "<img data-remote-src=\"//e.example/x.png\">"},
    {"inline and attachment pictures stay", "<img src=\"cid:part1\"><img src=\"data:image/png;base64,AA\">",
     "<img src=\"cid:part1\"><img src=\"data:image/png;base64,AA\">"},
    {"script data picture goes", "<img src=\"data:text/html,<script>1</script>\">", "<img>"},
    {"frames, objects and forms go",
     "<iframe src=\"a\"></iframe><object data=x></object><form action=x>"
     "<input name=q><button>go</button>text</form>",
     "text"},
    {"svg with script goes", "<svg><script>alert(1)</script></svg>ok", "ok"},
    {"comments and conditional comments go", "<!--[if IE]><script>1</script><![endif]-->a", "a"},
    {"ids and names that could clobber the page go", "<div id=\"content\" name=\"x\">t</div>",
     "<div>t</div>"},
    {"style that runs code goes", "<p style=\"width:expression(alert(1))\">t</p>", "<p>t</p>"},
    {"layout style stays", "<p style=\"color:red\">t</p>", "<p style=\"color:red\">t</p>"},
    {"style element cannot be closed early", "<style>p{color:red}</style>", "<style>p{color:red}</style>"},
    {"style element importing goes", "<style>@import url(http://x/y.css);</style>", "<style></style>"},
    {"head content other than style goes",
     "<html><head><title>T</title><meta http-equiv=refresh content=\"0;url=http://x\"><style>b{}</style>"
     "</head><body>x</body></html>",
     "<style>b{}</style>x"},
    {"text is escaped", "<p>1 &lt; 2 &amp; \"q\"</p>", "<p>1 &lt; 2 &amp; &quot;q&quot;</p>"},
    {"attribute quotes cannot break out", "<img alt='a\"onerror=\"x()'>",
     "<img alt=\"a&quot;onerror=&quot;x()\">"},
    {"unknown elements keep their text", "<blink>t</blink><custom-tag>u</custom-tag>", "tu"},
    {"links only on anchors", "<div href=\"https://x\">t</div>", "<div>t</div>"},
    {"meta refresh outside head goes", "<meta http-equiv=refresh content=0>x", "x"},
    // The page reads "cid\f:" as a relative address, not as the allowed scheme.
    {"a control before the colon leaves no scheme",
     "<img src=\"cid\x0c:part1\"><a href=\"mailto\x0c:a@b.c\">m</a>"
     "<p style=\"background:url('data\x0c:image/png;base64,AA')\">t</p>",
     "<img><a>m</a><p>t</p>"},
};

// Cases are numbered by position, so a row inserted in the middle renames the tests after it.
// Append new rows to keep the names steady.
INSTANTIATE_TEST_SUITE_P(Sanitizer, SanitizeCase, testing::ValuesIn(kCases));

TEST(Sanitizer, RemotePicturesWhenAllowed)
{
    web::SanitizeOptions opts;
    // With this option off, as in the table above, the same kind of address is moved to
    // data-remote-src.
    opts.allowRemoteImages = true;
    EXPECT_EQ(SanitizeMailHtml("<img src=\"https://e.example/x.png\">", opts),
              "<img src=\"https://e.example/x.png\">");
}

TEST(Sanitizer, StyleUrlInsideAnotherIsWrittenOnce)
{
    web::SanitizeOptions opts;
    // The address ends at the first closing parenthesis, even inside quotes. That gives /cache/m/a
    // url(/cache/m/b, written once as a file URL with the blank as %20 and the inner parenthesis
    // as %28. The leftover quote and parenthesis follow as ordinary style text, and the inner url(
    // is not rewritten a second time.
    opts.localFolder = "/cache/m/";
    EXPECT_EQ(
        SanitizeMailHtml("<span style=\"background:url('/cache/m/a url(/cache/m/b)') red\">t</span>", opts),
        "<span style=\"background:url(&quot;file:///cache/m/a%20url%28/cache/m/b&quot;)&#39;) "
        "red\">t</span>");
}

TEST(Sanitizer, WideTextRoundTrips)
{
    EXPECT_EQ(web::SanitizeMailHtmlW(L"<p>\u4f60\u597d<script>x</script></p>"), L"<p>\u4f60\u597d</p>");
}

TEST(Sanitizer, BrokenMarkupIsClosed)
{
    // Elements still open at the end are closed innermost first.
    EXPECT_EQ(SanitizeMailHtml("<div><b>open"), "<div><b>open</b></div>");
    EXPECT_EQ(SanitizeMailHtml(""), "");
}

// Markup one piece leaves open cannot take in the next: a picture address
// opened in one part would carry the next part's text away.
TEST(Sanitizer, PiecesAreCleanedEachOnTheirOwn)
{
    // The markers make three pieces: a paragraph with an unfinished img tag, the div with the
    // secret, and a tail starting with the quote that would have closed the address.
    const std::string html = "<p>one<img src='http://evil.test/x?<!--cut--><div style=\"white-space:pre-wrap;"
                             "overflow-wrap:break-word\">secret</div><!--cut-->'>after<b>bold";
    web::SanitizeOptions opts;
    // Without a break the quoted address runs on to the tail's quote, so the div becomes part of
    // the attribute value and never appears as an element.
    EXPECT_EQ(SanitizeMailHtml(html, opts).find(">secret<"), std::string::npos);
    opts.partBreak = "<!--cut-->";
    // Cut first, the unfinished img is dropped and the paragraph closed within its own piece. The
    // tail then starts as plain text, so its quote and bracket come out escaped, and its open b is
    // closed at the end.
    EXPECT_EQ(SanitizeMailHtml(html, opts),
              "<p>one</p><div style=\"white-space:pre-wrap;overflow-wrap:break-word\">"
              "secret</div>&#39;&gt;after<b>bold</b>");
    // Three markers make four pieces here, and the three empty ones add nothing.
    EXPECT_EQ(SanitizeMailHtml("<!--cut-->a<!--cut--><!--cut-->", opts), "a");
}

// Plain markup is written without the full parse. A comment at the start
// of the document never changes the tree but makes the writer parse, so
// each document must come out the same both ways.
std::string Parsed(const std::string& html, const web::SanitizeOptions& opts = {})
{
    return SanitizeMailHtml("<!---->" + html, opts);
}

// Both sides come from the same function, so this proves that the two ways agree, not that the
// output is right; the table above does that. In the control character row the literals are split
// because a hex escape takes in every hex digit after it: \x01 followed directly by b would be one
// number.
TEST(Sanitizer, PlainMarkupComesOutAsTheParserBuildsIt)
{
    // Each of these looks plain but is not what the parser builds.
    const char* tricky[] = {
        "<p>a<div>b</div></p>",          // a block closes the paragraph
        "<p>a<p>b",                      // as does a paragraph
        "<h1>a<h2>b</h2></h1>",          // a heading closes a heading
        "<a href=x>1<a href=y>2</a></a>", // an anchor closes an anchor
        "<b><b><b><b>deep</b></b></b></b>",
        "<b><i>crossed</b></i>",
        "</p>stray end",
        "<p>text</br>",
        "  \r\n lead<br/>\r\nx\ry\r",
        "<pre>\nfirst line</pre>",
        "<P CLASS=A Class=B>dup</P >",
        "<img src=\"https://e/p.png\" onclick=\"x()\" alt='a>b'>",
        "a &amp; b &lt; &gt; &quot; &nbsp; &#39; & c &copy; &amp",
        "<a href=\"https://x/?a=1&amp;b=2&c\">q</a>",
        "x < y <3 <",
        "\xe4\xbd\xa0\xed\xa0\x80\xc0\xaf\xff",
        "<span title=a=b>t</span><span title=\"a\"b>u</span>",
        "<div/>after<br / >",
        "<font face=\"A\nB\" x=\"\r\">f</font>",
        "<p>open <b>at the end",
        "<p",
        "t<table><td>cell</td></table>",
        "<textarea><b>x</b></textarea>",
        // Characters the parser reads as U+FFFD: controls, DEL, C1, noncharacters.
        "a\x01" "b\x08" "c\x0b" "d\x0e" "e\x1f" "f\x7f" "g",
        "<b>\xc2\x80\xc2\x85\xc2\x9f</b>",
        "\xef\xb7\x90\xef\xb7\xaf\xef\xbf\xbe\xef\xbf\xbf\xf0\x9f\xbf\xbe\xf4\x8f\xbf\xbf",
        "<span title=\"\x01\xc2\x85\xef\xbf\xbe\">v</span><img alt=\x7f>",
    };
    for (const char* html : tricky)
        EXPECT_EQ(SanitizeMailHtml(html), Parsed(html)) << html;

    // Generated nestings of plain and not so plain markup, some cut short.
    std::mt19937 rng(20261216);
    // The list must be passed as a real array, since its length comes from sizeof; a pointer would
    // give a wrong count.
    auto pick = [&](auto& list) { return list[rng() % (sizeof list / sizeof *list)]; };
    const char* tags[] = {"p",      "b",   "i",     "a",   "div",   "span", "h1",  "h2",         "font",
                          "u",      "em",  "strong", "sub", "q",     "small", "big", "blockquote", "center",
                          "strike", "tt",  "mark",  "ins", "table", "li",   "ul",  "pre",        "title",
                          "x-y",    "td",  "select"};
    const char* voids[] = {"br", "img", "hr", "wbr", "input", "meta"};
    const char* texts[] = {"text", " ",   "\r\n",    "\n",   "&amp;",  "&lt;", "&nbsp;",     "&#39;", "&copy;",
                           "& b",  "a<b", "\xe4\xbd\xa0", "\xc0\xaf", "\t",    ">",    "'\"",        "&",     "\r"};
    // Each entry starts with a blank so that it can follow a tag name or another attribute
    // directly. Two draws may repeat a name, which also tests duplicates.
    const char* attrs[] = {" class=c",          " style=\"color:red\"", " href=\"https://x/?a=1&amp;b=2\"",
                           " href='javascript:x'", " src=\"https://e/p.png\"", " onclick=\"x()\"",
                           " title='a>b'",       " nowrap",             " CLASS=\"D\"",
                           " a=b=c",             " f=`g`",              " src=\"file:///etc/passwd\"",
                           " width = 3",         " /",                  " x=\"\r\""};
    // A std::function is used because the lambda calls itself through the captured name. Each
    // level adds zero to four items, and elements open only below depth 6, which bounds the
    // recursion.
    std::function<void(std::string&, int)> nest = [&](std::string& d, int depth) {
        for (int n = rng() % 5; n > 0; --n) {
            // Of ten values, 0 to 3 add text, 4 a void element and 5 to 9 a nested element. At
            // depth 6 those last five add nothing.
            const unsigned what = rng() % 10;
            if (what < 4) {
                d += pick(texts);
            } else if (what < 5) {
                d += std::string("<") + pick(voids) + (rng() % 2 ? pick(attrs) : "") + (rng() % 4 ? ">" : "/>");
            } else if (depth < 6) {
                std::string tag = pick(tags);
                // The end tag below reuses this string, so an upper-case start tag gets an
                // upper-case end tag.
                if (rng() % 8 == 0)
                    for (char& c : tag)
                        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                d += "<" + tag;
                for (int a = rng() % 3; a > 0; --a)
                    d += pick(attrs);
                d += ">";
                nest(d, depth + 1);
                // Of twenty values, 0 leaves the element open, 1 closes a randomly picked name, 2
                // writes the right end tag with a blank before the bracket, and the rest close it
                // normally.
                const unsigned end = rng() % 20;
                if (end == 1)
                    d += std::string("</") + pick(tags) + ">";
                else if (end > 1)
                    d += "</" + tag + (end == 2 ? " >" : ">");
            }
        }
    };
    web::SanitizeOptions remote;
    remote.allowRemoteImages = true;
    for (int i = 0; i < 20000; ++i) {
        std::string html;
        nest(html, 0);
        // About one document in six keeps only zero to nine tenths of its bytes: 25 bytes with a
        // draw of 7 leave 17. The cut may fall inside a tag, an entity or a multibyte character.
        if (rng() % 6 == 0)
            html.resize(html.size() * (rng() % 10) / 10);
        // Odd rounds allow remote pictures and even rounds use the defaults. The conditional
        // yields a temporary, which the reference keeps alive until the end of the round.
        const web::SanitizeOptions& opts = i % 2 ? remote : web::SanitizeOptions{};
        // The assertion stops at the first mismatch and prints that document, whereas the loop
        // over the chosen inputs reports every one that differs.
        ASSERT_EQ(SanitizeMailHtml(html, opts), Parsed(html, opts)) << html;
    }
}

} // namespace
