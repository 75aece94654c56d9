// Mail bodies as the reading pane cleans them: pictures of the mail's own
// cache folder show as file: URLs, every other local path, file: URL, style
// url() and half-open attribute is dropped.
#include "platform/web/HtmlSanitizer.h"

#include <gtest/gtest.h>

namespace {

struct Case
{
    const char* html;
    const char* kept;    // must be in the result (null: nothing to look for)
    const char* dropped; // must not be in the result
};

TEST(ReadPaneClean, LocalPicturesOnlyFromTheCacheFolder)
{
    web::SanitizeOptions opts;
    opts.localFolder = "/vol/cache/m1/";
    const Case cases[] = {
        {R"x(<img src="/vol/cache/m1/a.png">)x", R"x(src="file:///vol/cache/m1/a.png")x", nullptr},
        {R"x(<img src="/vol/cache/m1/b c.png">)x", R"x(src="file:///vol/cache/m1/b%20c.png")x", nullptr},
        {R"x(<img src="file:///vol/cache/m1/b%20c.png">)x", R"x(src="file:///vol/cache/m1/b%20c.png")x", nullptr},
        {R"x(<table><tr><td background="/vol/cache/m1/bg.gif">x</td></tr></table>)x", R"x(background="file:///vol/cache/m1/bg.gif")x",
         nullptr},
        {R"x(<img src="/etc/passwd">)x", nullptr, "passwd"},
        {R"x(<img src="file:///etc/passwd">)x", nullptr, "passwd"},
        {R"x(<img src="file://host/vol/cache/m1/x.png?">)x", "file:///vol/cache/m1/x.png", "host"},
        {R"x(<img src="/vol/cache/m1/../m2/x.png">)x", nullptr, "m2"},
        {R"x(<img src="file:///vol/cache/m1/%2e%2e/m2/x.png">)x", nullptr, "m2"},
        {R"x(<img src="/vol/cache/m10/x.png">)x", nullptr, "m10"},
        {R"x(<img src="//evil.test/x.png">)x", nullptr, " src="},
        {R"x(<div style="background:url(file:///etc/x)">t</div>)x", "t", "style"},
        {R"x(<div style="background:url(/etc/x)">t</div>)x", "t", "style"},
        {R"x(<div style="background:url('/vol/cache/m1/a.png')">t</div>)x",
         "style=\"background:url(&quot;file:///vol/cache/m1/a.png&quot;)\"", nullptr},
        {R"x(<div style="background:url('file:///vol/cache/m1/b%20c.png')">t</div>)x",
         "url(&quot;file:///vol/cache/m1/b%20c.png&quot;)", nullptr},
        {R"x(<div style="background:url(/vol/cache/m1/a.png), url(/vol/cache/m2/x.png)">t</div>)x", "t", "style"},
        {R"x(<style>p{background:url(/vol/cache/m1/a.png)}</style><p>t</p>)x",
         "<style>p{background:url(\"file:///vol/cache/m1/a.png\")}</style>", nullptr},
        {R"x(<div style="background:u\72l(http://evil.test/x)">t</div>)x", "t", "evil"},
        {R"x(<div style="background-image:image-set('http://evil.test/x' 1x)">t</div>)x", "t", "evil"},
        {R"x(<style>@font-face{font-family:x;src:url(http://evil.test/f.woff)}</style>)x", nullptr, "evil"},
        {R"x(<style>p{background:url(http://evil.test/b.png)}</style><p>t</p>)x", "<p>t</p>", "evil"},
        {R"x(<style>@import url(http://evil.test/i.css);</style>)x", nullptr, "evil"},
        // Half-open attributes, closed by later markup (also from a later part).
        {"<img src=\"http://evil.test/?</p><p>secret text\"><p>after</p>", nullptr, "evil"},
        {"<a href=\"http://evil.test/?\n<p>secret\">x</a>", "x", "evil"},
        {"<a href=http://evil.test/?<b>secret</b>", nullptr, "evil.test/?<"},
        {R"x(<img src="data:image/svg+xml,<svg onload=alert(1)>">)x", nullptr, "svg"},
        {R"x(<img src="data:image/png;base64,AAAA">)x", R"x(src="data:image/png;base64,AAAA")x", nullptr},
        {R"x(<a href="vbscript:msgbox(1)">x</a><a href="data:text/html,x">y</a>)x", nullptr, "href"},
        {R"x(<img srcset="http://evil.test/a.png 2x" src="cid:a">)x", R"x(src="cid:a")x", "evil"},
    };
    for (const Case& c : cases) {
        const std::string out = web::SanitizeMailHtml(c.html, opts);
        if (c.kept) {
            EXPECT_NE(out.find(c.kept), std::string::npos) << c.html << "\n -> " << out;
        }
        if (c.dropped) {
            EXPECT_EQ(out.find(c.dropped), std::string::npos) << c.html << "\n -> " << out;
        }
    }
    // Without a cache folder file: pictures stay as they were.
    EXPECT_NE(web::SanitizeMailHtml(R"x(<img src="file:///x/a.png">)x").find("file:///x/a.png"), std::string::npos);
}

} // namespace

namespace {

// Deep nesting made the parser's time and memory grow with the square of the
// depth and the writer overflow the stack; large bodies must still come out.
TEST(ReadPaneClean, DeepAndLargeBodiesComeOut)
{
    std::string deep;
    for (int i = 0; i < 100000; ++i)
        deep += i % 2 ? "<span>" : "<div>";
    deep += "deep text";
    for (int i = 0; i < 100000; ++i)
        deep += i % 2 ? "</div>" : "</span>";
    deep += "<p>after</p>";
    const std::string out = web::SanitizeMailHtml(deep);
    EXPECT_NE(out.find("deep text"), std::string::npos);
    EXPECT_NE(out.find("<p>after</p>"), std::string::npos);
    EXPECT_LT(out.size(), 10000u);

    std::string big = "<p>start</p>";
    while (big.size() < 20000000)
        big += "<p>Line of a long mail with <b>bold</b> and <a href=\"https://example.test/\">a link</a>.</p>\n";
    big += "<p>the end</p><script>x()</script>";
    const std::string cleaned = web::SanitizeMailHtml(big);
    EXPECT_NE(cleaned.find("<p>the end</p>"), std::string::npos);
    EXPECT_EQ(cleaned.find("<script"), std::string::npos);
}

} // namespace
