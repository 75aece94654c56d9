// Mail HTML through the sanitizer with each of its option sets, and the
// output checked against what platform/web/HtmlSanitizer.h promises, on the
// tree a page builds from it (the read pane sets it as a div's innerHTML):
// no script, frame, object or form element, no foreign (svg, math) content,
// no event attribute, no script URL, nothing fetched from the network unless
// remote pictures are allowed, and with a cache folder no local address
// outside it. A broken promise aborts with the input and the output. The
// checks are written apart from the sanitizer's own code on purpose: an
// oracle that shares the code under test shares its faults.
#include "platform/web/HtmlSanitizer.h"

#include <gumbo.h>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

namespace {

const char kFolder[] = "/tmp/fuzz-cache/mail/";

struct Run
{
    const web::SanitizeOptions& opts;
    const std::string& input;
    const std::string& output;
};

[[noreturn]] void Fail(const Run& run, const std::string& what)
{
    fprintf(stderr, "sanitizer promise broken: %s\n(remote %d, folder \"%s\")\ninput:\n%s\noutput:\n%s\n",
            what.c_str(), run.opts.allowRemoteImages, run.opts.localFolder.c_str(), run.input.c_str(),
            run.output.c_str());
    abort();
}

std::string Lower(std::string_view s)
{
    std::string r(s);
    for (char& c : r)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return r;
}

// The URL as the page's URL parser reads it: outer blanks and controls
// trimmed, tabs and line breaks removed, backslashes as slashes.
std::string UrlView(std::string_view url)
{
    size_t from = 0, to = url.size();
    while (from < to && static_cast<unsigned char>(url[from]) <= 0x20)
        ++from;
    while (to > from && static_cast<unsigned char>(url[to - 1]) <= 0x20)
        --to;
    std::string r;
    for (char c : url.substr(from, to - from)) {
        if (c == '\t' || c == '\n' || c == '\r')
            continue;
        r += c == '\\' ? '/' : c;
    }
    return r;
}

// The lower-case scheme, empty for a relative URL.
std::string Scheme(const std::string& url)
{
    if (url.empty() || !std::isalpha(static_cast<unsigned char>(url[0])))
        return "";
    for (size_t i = 1; i < url.size(); ++i) {
        const unsigned char c = url[i];
        if (c == ':')
            return Lower(url.substr(0, i));
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.')
            return "";
    }
    return "";
}

int Hex(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

std::string PercentDecoded(std::string_view s)
{
    std::string r;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && Hex(s[i + 1]) >= 0 && Hex(s[i + 2]) >= 0) {
            r += static_cast<char>(Hex(s[i + 1]) * 16 + Hex(s[i + 2]));
            i += 2;
        } else {
            r += s[i];
        }
    }
    return r;
}

// A local path inside the folder with no step out of it.
bool InsideFolder(const std::string& path, const std::string& folder)
{
    if (path.compare(0, folder.size(), folder) != 0)
        return false;
    const std::string segments = "/" + path.substr(folder.size()) + "/";
    return segments.find("/../") == std::string::npos && segments.find("/./") == std::string::npos;
}

// An address the page fetches by itself (a picture, a background).
void CheckFetched(const Run& run, const std::string& raw, const std::string& where)
{
    const std::string url = UrlView(raw);
    const std::string scheme = Scheme(url);
    if (url.empty())
        return;
    if (scheme == "javascript" || scheme == "vbscript" || scheme == "livescript")
        Fail(run, "script URL in " + where + ": " + raw);
    if (scheme == "data") {
        const std::string type = Lower(url.substr(5, 12));
        if (type.compare(0, 6, "image/") != 0 || type.compare(0, 9, "image/svg") == 0)
            Fail(run, "data URL that is no picture in " + where + ": " + raw);
        return;
    }
    const bool remote = scheme == "http" || scheme == "https" || scheme == "ftp" || scheme == "ws" ||
                        scheme == "wss" || (scheme.empty() && url.compare(0, 2, "//") == 0);
    if (remote) {
        if (!run.opts.allowRemoteImages)
            Fail(run, "remote address in " + where + ": " + raw);
        return;
    }
    const std::string& folder = run.opts.localFolder;
    if (folder.empty() || scheme == "cid")
        return;
    // Relative addresses resolve against the page's own folder: outside.
    if (scheme.empty() && url[0] != '/')
        Fail(run, "local address outside the folder in " + where + ": " + raw);
    if (scheme.empty() || scheme == "file") {
        std::string rest = scheme.empty() ? url : url.substr(5);
        if (rest.compare(0, 2, "//") == 0) {
            const size_t slash = rest.find('/', 2);
            const std::string host = Lower(rest.substr(2, slash == std::string::npos ? slash : slash - 2));
            if (!host.empty() && host != "localhost")
                Fail(run, "file URL on another host in " + where + ": " + raw);
            rest = slash == std::string::npos ? "" : rest.substr(slash);
        }
        rest = rest.substr(0, rest.find_first_of("?#"));
        if (!InsideFolder(PercentDecoded(rest), folder))
            Fail(run, "local address outside the folder in " + where + ": " + raw);
    }
}

// Style text as its tokenizer sees it: escapes decoded, comments as blanks,
// lower case.
std::string CssView(std::string_view css)
{
    std::string r;
    for (size_t i = 0; i < css.size(); ++i) {
        if (css.compare(i, 2, "/*") == 0) {
            const size_t end = css.find("*/", i + 2);
            r += ' ';
            if (end == std::string_view::npos)
                break;
            i = end + 1;
            continue;
        }
        if (css[i] != '\\' || i + 1 >= css.size()) {
            r += static_cast<char>(std::tolower(static_cast<unsigned char>(css[i])));
            continue;
        }
        size_t k = i + 1;
        unsigned long value = 0;
        while (k < css.size() && k < i + 7 && Hex(css[k]) >= 0)
            value = value * 16 + static_cast<unsigned long>(Hex(css[k++]));
        if (k == i + 1) {
            if (css[k] != '\n')
                r += static_cast<char>(std::tolower(static_cast<unsigned char>(css[k])));
            i = k;
            continue;
        }
        if (k < css.size() && (css[k] == ' ' || css[k] == '\t' || css[k] == '\n'))
            ++k;
        // Only ASCII can spell a keyword; anything else stands as a letter.
        r += value < 0x80 ? static_cast<char>(std::tolower(static_cast<int>(value))) : 'x';
        i = k - 1;
    }
    return r;
}

void CheckStyle(const Run& run, std::string_view css, const std::string& where)
{
    const std::string v = CssView(css);
    std::string squeezed;
    for (char c : v)
        if (!std::isspace(static_cast<unsigned char>(c)))
            squeezed += c;
    for (std::string_view bad :
         {"expression(", "javascript:", "vbscript:", "behavior:", "-moz-binding", "@import", "image-set("})
        if (squeezed.find(bad) != std::string::npos)
            Fail(run, std::string(bad) + " in " + where);
    for (size_t p = v.find("url("); p != std::string::npos; p = v.find("url(", p + 4)) {
        size_t i = p + 4;
        while (i < v.size() && std::isspace(static_cast<unsigned char>(v[i])))
            ++i;
        std::string target;
        if (i < v.size() && (v[i] == '"' || v[i] == '\'')) {
            const size_t close = v.find(v[i], i + 1);
            target = v.substr(i + 1, close == std::string::npos ? close : close - i - 1);
        } else {
            target = v.substr(i, v.find_first_of(") \t\n", i) - i);
        }
        CheckFetched(run, target, where + " url()");
    }
}

const std::set<std::string_view> kForbiddenTags = {
    "script", "iframe",   "frame",  "frameset", "object", "embed", "applet", "form",     "input",    "button",
    "select", "textarea", "keygen", "isindex",  "base",   "link",  "meta",   "noscript", "template", "portal",
    "audio",  "video",    "source", "track",    "canvas", "param", "dialog", "svg",      "math",     "image"};

// Attributes that name an address the page loads or a click follows.
const std::set<std::string_view> kUrlAttrs = {
    "href",   "src",    "background", "srcset",   "poster", "data",     "action", "formaction", "ping",
    "lowsrc", "dynsrc", "codebase",   "longdesc", "usemap", "manifest", "icon",   "archive",    "classid"};

void CheckLink(const Run& run, const std::string& raw, const std::string& where)
{
    const std::string scheme = Scheme(UrlView(raw));
    if (scheme == "javascript" || scheme == "vbscript" || scheme == "livescript" || scheme == "data")
        Fail(run, "script URL in " + where + ": " + raw);
}

void CheckNode(const Run& run, const GumboNode* n, bool inStyle)
{
    if (n->type == GUMBO_NODE_TEXT || n->type == GUMBO_NODE_CDATA || n->type == GUMBO_NODE_WHITESPACE) {
        if (inStyle)
            CheckStyle(run, n->v.text.text, "style element");
        return;
    }
    if (n->type != GUMBO_NODE_ELEMENT && n->type != GUMBO_NODE_TEMPLATE)
        return;
    const GumboElement& e = n->v.element;
    std::string tag;
    if (e.tag == GUMBO_TAG_UNKNOWN) {
        GumboStringPiece piece = e.original_tag;
        gumbo_tag_from_original_text(&piece);
        tag = Lower(std::string_view(piece.data, piece.length));
    } else {
        tag = gumbo_normalized_tagname(e.tag);
    }
    if (e.tag_namespace != GUMBO_NAMESPACE_HTML)
        Fail(run, "foreign element " + tag);
    if (n->type == GUMBO_NODE_TEMPLATE || kForbiddenTags.count(tag))
        Fail(run, "element " + tag);
    for (unsigned i = 0; i < e.attributes.length; ++i) {
        const auto* a = static_cast<const GumboAttribute*>(e.attributes.data[i]);
        const std::string name = Lower(a->name);
        const std::string where = tag + " " + name;
        if (name.compare(0, 2, "on") == 0)
            Fail(run, "event attribute " + where);
        if (name == "style")
            CheckStyle(run, a->value, where);
        else if (name == "href" && tag == "a")
            CheckLink(run, a->value, where);
        else if (kUrlAttrs.count(name))
            CheckFetched(run, a->value, where);
    }
    for (unsigned i = 0; i < e.children.length; ++i)
        CheckNode(run, static_cast<const GumboNode*>(e.children.data[i]), tag == "style");
}

void SanitizeAndCheck(const std::string& html, const web::SanitizeOptions& opts)
{
    const std::string out = web::SanitizeMailHtml(html, opts);
    GumboOptions parse = kGumboDefaultOptions;
    parse.fragment_context = GUMBO_TAG_DIV;
    parse.fragment_namespace = GUMBO_NAMESPACE_HTML;
    GumboOutput* doc = gumbo_parse_with_options(&parse, out.data(), out.size());
    if (!doc)
        return;
    CheckNode(Run{opts, html, out}, doc->root, false);
    gumbo_destroy_output(&parse, doc);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const web::SanitizeOptions kPlain, kRemote{true, ""}, kFolderOnly{false, kFolder};
    const std::string html(reinterpret_cast<const char*>(data), size);
    for (const web::SanitizeOptions* opts : {&kPlain, &kRemote, &kFolderOnly})
        SanitizeAndCheck(html, *opts);
    return 0;
}
