// Cleans mail HTML before any page shows it: the markup is parsed with gumbo
// and written back through a whitelist, so no script, event attribute, frame,
// object, form or script URL survives. The result is a body fragment.
#pragma once

#include <string>

namespace web {

struct SanitizeOptions
{
    // Remote (http/https) picture addresses are kept only when true; otherwise
    // they move to "data-remote-src" so that nothing is fetched.
    bool allowRemoteImages = false;
    // When set (an absolute folder ending in "/"), local pictures are kept only
    // inside it, as file: URLs (bare paths become URLs); every other local path
    // or file: URL is dropped, in attributes and in CSS url().
    std::string localFolder;
    // When set, the text between two of these is cleaned on its own: markup
    // one piece leaves open ends with it.
    std::string partBreak;
};

std::string SanitizeMailHtml(const std::string& utf8Html, const SanitizeOptions& opts = {});
std::wstring SanitizeMailHtmlW(const std::wstring& html, const SanitizeOptions& opts = {});

// Escapes text for a place between tags or inside a quoted attribute.
std::string EscapeHtml(const std::string& text);

} // namespace web
