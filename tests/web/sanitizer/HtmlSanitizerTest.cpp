#include "platform/web/HtmlSanitizer.h"

#include <gtest/gtest.h>

using web::SanitizeMailHtml;

namespace {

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
    EXPECT_EQ(SanitizeMailHtml(GetParam().html), GetParam().expected) << GetParam().what;
}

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
};

INSTANTIATE_TEST_SUITE_P(Sanitizer, SanitizeCase, testing::ValuesIn(kCases));

TEST(Sanitizer, RemotePicturesWhenAllowed)
{
    web::SanitizeOptions opts;
    opts.allowRemoteImages = true;
    EXPECT_EQ(SanitizeMailHtml("<img src=\"https://e.example/x.png\">", opts),
              "<img src=\"https://e.example/x.png\">");
}

TEST(Sanitizer, WideTextRoundTrips)
{
    EXPECT_EQ(web::SanitizeMailHtmlW(L"<p>\u4f60\u597d<script>x</script></p>"), L"<p>\u4f60\u597d</p>");
}

TEST(Sanitizer, BrokenMarkupIsClosed)
{
    EXPECT_EQ(SanitizeMailHtml("<div><b>open"), "<div><b>open</b></div>");
    EXPECT_EQ(SanitizeMailHtml(""), "");
}

} // namespace
