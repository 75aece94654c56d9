// The cleaning of mail bodies before the reading pane shows them: throughput
// on generated 1 MB and 10 MB mails, beside gumbo's bare parse of the same
// bytes (the floor the cleaner stands on), and a deeply nested body.
#include "platform/web/HtmlSanitizer.h"

#include <gumbo.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

using Clock = std::chrono::steady_clock;

namespace {

// A newsletter-like mail: paragraphs, tables, links, pictures, styles and
// some hostile markup, repeated to the size.
std::string MakeMail(size_t bytes)
{
    const std::string block =
        "<div style=\"font-family:Arial;color:#333\"><h2>Quarterly report 季度报告</h2>"
        "<p>Dear customer, <b>thank you</b> for your <a href=\"https://example.test/x?a=1&b=2\">order</a>.</p>"
        "<table border=\"1\" cellpadding=\"4\"><tr><td>Item</td><td>Price</td></tr>"
        "<tr><td background=\"/vol/cache/m1/bg.gif\">Widget</td><td>12.50</td></tr></table>"
        "<img src=\"/vol/cache/m1/logo.png\" width=\"120\"><img src=\"http://tracker.test/p.gif\">"
        "<script>alert(1)</script><p onclick=\"x()\" style=\"background:url(http://evil.test/b)\">text</p>"
        "<ul><li>one</li><li>two</li><li>three</li></ul></div>\n";
    std::string html = "<html><head><style>p{margin:0}</style></head><body>";
    while (html.size() < bytes)
        html += block;
    return html + "</body></html>";
}

template <class F> double MedianMs(F f, int runs)
{
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        auto a = Clock::now();
        f();
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - a).count());
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

} // namespace

int main()
{
    web::SanitizeOptions opts;
    opts.localFolder = "/vol/cache/m1/";
    for (size_t mb : {1, 10}) {
        const std::string html = MakeMail(mb * 1000000);
        const int runs = mb == 1 ? 15 : 5;
        size_t outSize = 0;
        const double clean = MedianMs([&] { outSize = web::SanitizeMailHtml(html, opts).size(); }, runs);
        const double parse = MedianMs(
            [&] {
                GumboOutput* doc = gumbo_parse_with_options(&kGumboDefaultOptions, html.data(), html.size());
                gumbo_destroy_output(&kGumboDefaultOptions, doc);
            },
            runs);
        const double size = static_cast<double>(html.size()) / 1e6;
        std::printf("readpane_clean_%zuMB: %.1f MB/s (gumbo bare parse %.1f MB/s; %.1f ms vs %.1f ms; out %zu bytes)\n",
                    mb, size / (clean / 1000.0), size / (parse / 1000.0), clean, parse, outSize);
    }
    return 0;
}
