// A mail body that tries every way to run script, call the host or fetch
// from base (a loopback peer counting requests); shown cleaned, it does none.
#pragma once

#include <string>

namespace readpane_test {

inline std::string HostileHtml(const std::string& base)
{
    return "<p>Visible text</p><script>window.external.SetCopyData('script')</script>"
           "<img src=\"x\" onerror=\"window.external.ClickDecry()\">"
           "<a href=\"javascript:window.external.OnClickMoreBtn()\">js link</a>"
           "<img src=\"" + base + "/remote.png\"><img srcset=\"" + base + "/set.png 2x\">"
           "<div style=\"background:url(" + base + "/bg.png)\">bg</div>"
           "<style>@import url(" + base + "/i.css); @font-face{src:url(" + base + "/f.woff)}</style>"
           "<link rel=\"prefetch\" href=\"" + base + "/pre\"><iframe src=\"" + base + "/frame\"></iframe>"
           "<object data=\"" + base + "/o\"></object><embed src=\"" + base + "/e\">"
           "<meta http-equiv=\"refresh\" content=\"0;url=" + base + "/meta\"><base href=\"" + base + "/\">"
           "<svg><script>window.external.SetCopyData('svg')</script></svg>"
           "<form action=\"" + base + "/form\"><button id=\"go\">go</button></form>"
           "<img src=\"file:///etc/passwd\">";
}

} // namespace readpane_test
