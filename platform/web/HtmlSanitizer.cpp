#include "platform/web/HtmlSanitizer.h"

#include "platform/dui/UIRender.h"
#include "platform/web/UIWebBrowser.h"
#include "platform/win/PercentCoding.h"

#include <gumbo.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <new>
#include <set>
#include <string_view>
#include <vector>

namespace web {

namespace {

// Elements written back (with their whitelisted attributes).
const std::set<std::string_view> kAllowedTags = {
    "a",      "abbr", "address", "b",    "bdi",      "bdo",    "big",   "blockquote", "br",  "caption",
    "center", "cite", "code",    "col",  "colgroup", "dd",     "del",   "dfn",        "div", "dl",
    "dt",     "em",   "font",    "h1",   "h2",       "h3",     "h4",    "h5",         "h6",  "hr",
    "i",      "img",  "ins",     "kbd",  "li",       "mark",   "ol",    "p",          "pre", "q",
    "s",      "samp", "small",   "span", "strike",   "strong", "style", "sub",        "sup", "table",
    "tbody",  "td",   "tfoot",   "th",   "thead",    "tr",     "tt",    "u",          "ul",  "wbr"};

// Elements dropped together with everything inside them.
const std::set<std::string_view> kDroppedTags = {
    "script",  "iframe",   "frame",    "frameset", "object",   "embed",  "applet",   "noscript",
    "noembed", "noframes", "template", "svg",      "math",     "link",   "meta",     "base",
    "title",   "input",    "button",   "select",   "textarea", "option", "optgroup", "audio",
    "video",   "source",   "track",    "canvas",   "param",    "portal", "dialog"};

const std::set<std::string_view> kVoidTags = {"br", "hr", "img", "col", "wbr"};

const std::set<std::string_view> kAllowedAttrs = {
    "align",    "alt",    "bgcolor", "border",  "cellpadding", "cellspacing", "class",     "color", "colspan",
    "dir",      "face",   "height",  "href",    "hspace",      "lang",        "rowspan",   "size",  "span",
    "src",      "start",  "style",   "title",   "type",        "valign",      "vspace",    "width", "cite",
    "datetime", "nowrap", "abbr",    "headers", "scope",       "summary",     "background"};

std::string Lower(std::string_view s)
{
    std::string r(s);
    std::transform(r.begin(), r.end(), r.begin(), [](unsigned char c) { return std::tolower(c); });
    return r;
}

// The URL with blanks and control characters removed anywhere, lower case:
// for what is refused when it appears (a script scheme hidden by blanks).
std::string SchemeView(std::string_view url)
{
    std::string r;
    for (unsigned char c : url) {
        if (c <= 0x20 || c == 0x7f)
            continue;
        r += static_cast<char>(std::tolower(c));
    }
    return r;
}

// The URL as the page's URL parser reads its scheme: blanks and controls
// trimmed at both ends, tabs and line breaks removed, lower case. Any other
// control or blank before the colon leaves no scheme but a relative
// address, so what is allowed by its scheme is judged on this view.
std::string UrlSchemeView(std::string_view url)
{
    size_t from = 0, to = url.size();
    while (from < to && static_cast<unsigned char>(url[from]) <= 0x20)
        ++from;
    while (to > from && static_cast<unsigned char>(url[to - 1]) <= 0x20)
        --to;
    std::string r;
    for (unsigned char c : url.substr(from, to - from)) {
        if (c == '\t' || c == '\n' || c == '\r')
            continue;
        r += static_cast<char>(std::tolower(c));
    }
    return r;
}

bool StartsWith(const std::string& s, std::string_view p)
{
    return s.compare(0, p.size(), p) == 0;
}

bool IsRemote(const std::string& v)
{
    return StartsWith(v, "http:") || StartsWith(v, "https:") || StartsWith(v, "//");
}

bool SafeLink(const std::string& v)
{
    return IsRemote(v) || StartsWith(v, "mailto:") || StartsWith(v, "cid:") || StartsWith(v, "#");
}

bool SafePicture(const std::string& v)
{
    return StartsWith(v, "cid:") || StartsWith(v, "file:") || StartsWith(v, "data:image/png") ||
           StartsWith(v, "data:image/gif") || StartsWith(v, "data:image/jpeg") ||
           StartsWith(v, "data:image/jpg") || StartsWith(v, "data:image/webp") ||
           StartsWith(v, "data:image/bmp");
}

// A raw "<", ">" or line break inside a URL is the mark of an attribute left
// open and closed by later markup.
bool UnclosedUrl(std::string_view v)
{
    return v.find_first_of("<>\r\n") != std::string_view::npos;
}

// The local path of a bare absolute path or a file: URL; empty for others.
std::string LocalPath(const std::string& value)
{
    std::string v = value;
    if (!v.empty() && v[0] == '/' && (v.size() < 2 || v[1] != '/'))
        return v;
    if (SchemeView(v).compare(0, 7, "file://") != 0)
        return "";
    const size_t slash = v.find('/', v.find("//") + 2);
    if (slash == std::string::npos)
        return "";
    const size_t end = v.find_first_of("?#", slash);
    return winport::PercentDecode(std::string_view(v).substr(slash, end == std::string::npos ? end : end - slash));
}

// Inside the folder, with no step out of it.
bool InsideFolder(const std::string& path, const std::string& folder)
{
    if (folder.empty() || path.compare(0, folder.size(), folder) != 0)
        return false;
    const std::string rest = "/" + path.substr(folder.size()) + "/";
    return rest.find("/../") == std::string::npos && rest.find("/./") == std::string::npos &&
           path.find('\\') == std::string::npos;
}

std::string FileUrl(const std::string& path)
{
    return DuiLib::DuiToUtf8(DuiLib::WebFileUrl(DuiLib::DuiFromUtf8(path)));
}

// Every url() of the style text points at an embedded picture or inside the
// folder; the latter (bare paths too, as the engine writes its inline parts)
// are written to out as file: URLs.
bool SafeStyleUrls(const std::string& css, const std::string& folder, std::string& out)
{
    const std::string v = Lower(css);
    out.clear();
    size_t copied = 0;
    for (size_t p = v.find("url("); p != std::string::npos; p = v.find("url(", p + 4)) {
        const size_t end = css.find(')', p + 4);
        if (end == std::string::npos)
            return false;
        std::string target = css.substr(p + 4, end - p - 4);
        while (!target.empty() && (target.front() == ' ' || target.front() == '"' || target.front() == '\''))
            target.erase(target.begin());
        while (!target.empty() && (target.back() == ' ' || target.back() == '"' || target.back() == '\''))
            target.pop_back();
        const std::string scheme = UrlSchemeView(target);
        if (StartsWith(scheme, "data:image/") && !StartsWith(scheme, "data:image/svg"))
            continue;
        if (folder.empty() || !(StartsWith(scheme, "file:") || (scheme.compare(0, 1, "/") == 0 && !IsRemote(scheme))))
            return false;
        const std::string path = LocalPath(target);
        if (!InsideFolder(path, folder))
            return false;
        const std::string url = FileUrl(path);
        if (url.find_first_of("\"'()\\") != std::string::npos)
            return false;
        // Inside a target already written as its file: URL.
        if (p < copied)
            continue;
        out.append(css, copied, p + 4 - copied);
        out += '"' + url + '"';
        copied = end;
    }
    out.append(css, copied, std::string::npos);
    return true;
}

// Style text that could run code in old engines or reach outside is dropped;
// what stays is written to out.
bool SafeStyle(const std::string& css, const std::string& folder, std::string& out)
{
    std::string v = SchemeView(css);
    for (std::string_view bad : {"expression(", "javascript:", "vbscript:", "behavior:", "-moz-binding",
                                 "@import", "image-set(", "\\"})
        if (v.find(bad) != std::string::npos)
            return false;
    return SafeStyleUrls(css, folder, out);
}

// Appends text escaped for a place between tags or inside a quoted attribute.
void AppendEscaped(std::string& out, std::string_view text)
{
    size_t from = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char* entity;
        switch (text[i]) {
        case '&':
            entity = "&amp;";
            break;
        case '<':
            entity = "&lt;";
            break;
        case '>':
            entity = "&gt;";
            break;
        case '"':
            entity = "&quot;";
            break;
        case '\'':
            entity = "&#39;";
            break;
        default:
            continue;
        }
        out.append(text, from, i - from);
        out += entity;
        from = i + 1;
    }
    out.append(text, from, std::string_view::npos);
}

// gumbo allocates every node, attribute and text buffer by itself and frees
// them one by one at the end: for a large mail that was most of the time.
// Its memory comes from large blocks here, all released at once.
class ParseArena
{
public:
    static void* Allocate(void* self, size_t size) { return static_cast<ParseArena*>(self)->Take(size); }
    static void Release(void*, void*) {}

private:
    static constexpr size_t kBlock = 1 << 20;

    void* Take(size_t size)
    {
        size = (size + 15) & ~size_t(15);
        if (size > kBlock / 4) {
            m_blocks.emplace_back(new (std::nothrow) char[size]);
            return m_blocks.back().get();
        }
        if (size > m_left) {
            m_blocks.emplace_back(new (std::nothrow) char[kBlock]);
            m_next = m_blocks.back().get();
            m_left = m_next ? kBlock : 0;
            if (!m_next)
                return nullptr;
        }
        void* p = m_next;
        m_next += size;
        m_left -= size;
        return p;
    }

    std::vector<std::unique_ptr<char[]>> m_blocks;
    char* m_next = nullptr;
    size_t m_left = 0;
};

class Writer
{
public:
    explicit Writer(const SanitizeOptions& opts) : m_opts(opts) {}

    void Children(const GumboVector& children)
    {
        for (unsigned i = 0; i < children.length; ++i)
            Node(static_cast<const GumboNode*>(children.data[i]));
    }

    std::string out;

private:
    void Node(const GumboNode* n)
    {
        switch (n->type) {
        case GUMBO_NODE_TEXT:
        case GUMBO_NODE_WHITESPACE:
        case GUMBO_NODE_CDATA:
            if (m_inStyle)
                StyleText(n->v.text.text);
            else
                AppendEscaped(out, n->v.text.text);
            break;
        case GUMBO_NODE_ELEMENT:
        case GUMBO_NODE_TEMPLATE:
            Element(n);
            break;
        default: // comments and the document node
            break;
        }
    }

    void StyleText(const std::string& css)
    {
        std::string t;
        if (!SafeStyle(css, m_opts.localFolder, t))
            return;
        // Nothing may close the style element early.
        for (size_t p; (p = t.find('<')) != std::string::npos;)
            t.replace(p, 1, "\\3c ");
        out += t;
    }

    // What becomes of an element, by its lower-case name.
    enum class TagRule : unsigned char
    {
        KeepContent,
        Drop,
        Write,
        WriteVoid
    };

    static TagRule RuleOf(std::string_view tag)
    {
        if (kDroppedTags.count(tag))
            return TagRule::Drop;
        if (!kAllowedTags.count(tag))
            return TagRule::KeepContent; // html, head, body, form, unknown: the content only
        return kVoidTags.count(tag) ? TagRule::WriteVoid : TagRule::Write;
    }

    // The name and rule of each tag gumbo knows, worked out once.
    struct KnownTag
    {
        std::string_view name;
        TagRule rule;
    };
    static const std::vector<KnownTag>& KnownTags()
    {
        static const std::vector<KnownTag> tags = [] {
            std::vector<KnownTag> v;
            for (int t = 0; t < GUMBO_TAG_UNKNOWN; ++t) {
                const std::string_view name = gumbo_normalized_tagname(static_cast<GumboTag>(t));
                v.push_back({name, RuleOf(name)});
            }
            return v;
        }();
        return tags;
    }

    void Element(const GumboNode* n)
    {
        const GumboElement& e = n->v.element;
        if (e.tag_namespace != GUMBO_NAMESPACE_HTML)
            return; // svg and math content
        std::string unknown;
        std::string_view tag;
        TagRule rule;
        if (e.tag >= 0 && e.tag < GUMBO_TAG_UNKNOWN) {
            const KnownTag& known = KnownTags()[e.tag];
            tag = known.name;
            rule = known.rule;
        } else {
            GumboStringPiece piece = e.original_tag;
            gumbo_tag_from_original_text(&piece);
            unknown = Lower(std::string_view(piece.data, piece.length));
            tag = unknown;
            rule = RuleOf(tag);
        }
        if (rule == TagRule::Drop)
            return;
        if (rule == TagRule::KeepContent) {
            Children(e.children);
            return;
        }
        out += '<';
        out += tag;
        for (unsigned i = 0; i < e.attributes.length; ++i) {
            const auto* a = static_cast<const GumboAttribute*>(e.attributes.data[i]);
            Attribute(tag, Lower(a->name), a->value);
        }
        out += '>';
        if (rule == TagRule::WriteVoid)
            return;
        bool wasStyle = m_inStyle;
        m_inStyle = tag == "style";
        Children(e.children);
        m_inStyle = wasStyle;
        out += "</";
        out += tag;
        out += '>';
    }

public:
    // One attribute of an element being written; name in lower case.
    void Attribute(std::string_view tag, std::string_view name, std::string_view rawValue)
    {
        if (!kAllowedAttrs.count(name))
            return; // on*, id, name, formaction, srcdoc, ...
        const bool url = name == "href" || name == "src" || name == "background";
        if (!url) {
            if (name != "style") {
                Write(name, rawValue);
                return;
            }
            std::string css;
            if (SafeStyle(std::string(rawValue), m_opts.localFolder, css))
                Write(name, css);
            return;
        }
        std::string value(rawValue);
        if (UnclosedUrl(value))
            return;
        const std::string scheme = UrlSchemeView(value);
        if (name == "href") {
            if (tag != "a" || !SafeLink(scheme))
                return;
        } else if (name == "src" || name == "background") {
            if (!m_opts.localFolder.empty() &&
                (StartsWith(scheme, "file:") || scheme.compare(0, 1, "/") == 0) && !IsRemote(scheme)) {
                const std::string path = LocalPath(value);
                if (!InsideFolder(path, m_opts.localFolder))
                    return;
                value = FileUrl(path);
            } else if (IsRemote(scheme)) {
                if (!m_opts.allowRemoteImages) {
                    Write("data-remote-" + std::string(name), value);
                    return;
                }
            } else if (!SafePicture(scheme))
                return;
        }
        Write(name, value);
    }

private:
    void Write(std::string_view name, std::string_view value)
    {
        out += ' ';
        out += name;
        out += "=\"";
        AppendEscaped(out, value);
        out += '"';
    }

    const SanitizeOptions& m_opts;
    bool m_inStyle = false;
};

// Most mail is plain markup: text-level and block elements nested properly,
// with quoted attributes and few character references. The tree gumbo
// builds for such markup is the markup itself, so it is written straight
// from the source at a fraction of the parse's cost. Whatever could make the
// tree differ from the source (tables, lists, forms, comments, stray or
// crossing end tags, a block inside a paragraph, other references, CR or
// NUL inside a tag, bad UTF-8, ...) makes this give up, and gumbo decides.
class DirectWriter
{
public:
    DirectWriter(const std::string& html, Writer& w) : m_s(html), m_w(w) {}

    bool Run()
    {
        const size_t n = m_s.size();
        // The document's start drops blanks before its first token.
        while (m_i < n && IsBlank(m_s[m_i]))
            ++m_i;
        while (m_i < n) {
            const char c = m_s[m_i];
            if (c == '<') {
                const char next = m_i + 1 < n ? m_s[m_i + 1] : '\0';
                if (IsAsciiLetter(next)) {
                    if (!StartTag())
                        return false;
                } else if (next == '/') {
                    if (!EndTag())
                        return false;
                } else if (next == '!' || next == '?') {
                    return false;
                } else {
                    AppendEscaped(m_w.out, "<");
                    ++m_i;
                }
            } else if (c == '&') {
                if (!Reference(m_w.out, true))
                    return false;
            } else if (c == '\r') {
                m_w.out += '\n';
                m_i += m_i + 1 < n && m_s[m_i + 1] == '\n' ? 2 : 1;
            } else if (c == '\0') {
                return false;
            } else {
                const size_t from = m_i;
                if (!Skip(kTextStops))
                    return false;
                AppendEscaped(m_w.out, std::string_view(m_s).substr(from, m_i - from));
            }
        }
        // What is open at the end closes there.
        while (!m_open.empty()) {
            CloseTag(m_open.back().name);
            m_open.pop_back();
        }
        return true;
    }

private:
    enum class Kind : unsigned char
    {
        Formatting, // kept in the parser's formatting list
        Phrase,
        Block,     // closes an open paragraph
        Heading,   // closes an open paragraph and a heading
        Void,
        VoidBlock, // hr
    };
    struct OpenTag
    {
        std::string_view name;
        Kind kind;
    };

    // Blanks inside a tag (CR gives up there, being turned into LF first).
    static bool IsTagBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f'; }
    static bool IsBlank(char c) { return IsTagBlank(c) || c == '\r'; }
    static bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
    static bool IsNameChar(char c) { return IsAsciiLetter(c) || (c >= '0' && c <= '9'); }
    static char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

    // The element's rule, and its name as the table keeps it.
    static bool KindOf(std::string_view lowered, Kind& kind, std::string_view& name)
    {
        static const std::vector<std::pair<std::string_view, Kind>> kinds = [] {
            std::vector<std::pair<std::string_view, Kind>> v;
            for (std::string_view t : {"a", "b", "big", "code", "em", "font", "i", "s", "small", "strike", "strong",
                                       "tt", "u"})
                v.push_back({t, Kind::Formatting});
            for (std::string_view t : {"span", "sub", "sup", "abbr", "bdi", "bdo", "cite", "dfn", "kbd", "mark", "q",
                                       "samp", "del", "ins"})
                v.push_back({t, Kind::Phrase});
            for (std::string_view t : {"div", "p", "blockquote", "center"})
                v.push_back({t, Kind::Block});
            for (std::string_view t : {"h1", "h2", "h3", "h4", "h5", "h6"})
                v.push_back({t, Kind::Heading});
            for (std::string_view t : {"br", "img", "wbr"})
                v.push_back({t, Kind::Void});
            v.push_back({"hr", Kind::VoidBlock});
            std::sort(v.begin(), v.end());
            return v;
        }();
        auto it = std::lower_bound(kinds.begin(), kinds.end(), lowered,
                                   [](const auto& e, std::string_view k) { return e.first < k; });
        if (it == kinds.end() || it->first != lowered)
            return false;
        kind = it->second;
        name = it->first;
        return true;
    }

    // Bytes that end a plain run of text or of an attribute value (NUL
    // always).
    struct Stops
    {
        bool stop[256] = {};
    };
    static Stops MakeStops(std::string_view chars)
    {
        Stops s;
        s.stop[0] = true;
        for (char c : chars)
            s.stop[static_cast<unsigned char>(c)] = true;
        return s;
    }
    static inline const Stops kTextStops = MakeStops("<&\r");
    static inline const Stops kDoubleQuotedStops = MakeStops("\"&\r");
    static inline const Stops kSingleQuotedStops = MakeStops("'&\r");
    static inline const Stops kUnquotedStops = MakeStops("&\r \t\n\f>\"'<=`");

    // gumbo reads these as U+FFFD: control characters other than the
    // blanks, and the noncharacters.
    static bool ReadAsReplacement(uint32_t cp)
    {
        return (cp >= 0x01 && cp <= 0x08) || cp == 0x0b || (cp >= 0x0e && cp <= 0x1f) ||
               (cp >= 0x7f && cp <= 0x9f) || (cp >= 0xfdd0 && cp <= 0xfdef) || (cp & 0xfffe) == 0xfffe;
    }

    // Advances over bytes up to the next stop; multi-byte sequences must be
    // valid UTF-8, and no character may be one gumbo replaces.
    bool Skip(const Stops& stops)
    {
        const size_t n = m_s.size();
        const auto* p = reinterpret_cast<const unsigned char*>(m_s.data());
        while (m_i < n) {
            const unsigned char c = p[m_i];
            if (c < 0x80) {
                if (stops.stop[c])
                    return true;
                if (ReadAsReplacement(c))
                    return false;
                ++m_i;
                continue;
            }
            size_t len;
            uint32_t cp;
            if (c >= 0xc2 && c <= 0xdf) {
                len = 2;
                cp = c & 0x1f;
            } else if (c >= 0xe0 && c <= 0xef) {
                len = 3;
                cp = c & 0x0f;
            } else if (c >= 0xf0 && c <= 0xf4) {
                len = 4;
                cp = c & 0x07;
            } else {
                return false;
            }
            if (m_i + len > n)
                return false;
            for (size_t k = 1; k < len; ++k) {
                if ((p[m_i + k] & 0xc0) != 0x80)
                    return false;
                cp = cp << 6 | (p[m_i + k] & 0x3f);
            }
            if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10ffff)) ||
                (cp >= 0xd800 && cp <= 0xdfff) || ReadAsReplacement(cp))
                return false;
            m_i += len;
        }
        return true;
    }

    // A character reference at m_i: the few common ones, or a lone "&".
    bool Reference(std::string& to, bool escape)
    {
        static const std::pair<std::string_view, std::string_view> kKnown[] = {
            {"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&nbsp;", "\xc2\xa0"}, {"&#39;", "'"}};
        const char next = m_i + 1 < m_s.size() ? m_s[m_i + 1] : ' ';
        std::string_view text;
        size_t used = 1;
        if (IsTagBlank(next)) {
            text = "&";
        } else {
            for (const auto& [ref, value] : kKnown)
                if (m_s.compare(m_i, ref.size(), ref) == 0) {
                    text = value;
                    used = ref.size();
                    break;
                }
            if (text.empty())
                return false;
        }
        if (escape)
            AppendEscaped(to, text);
        else
            to += text;
        m_i += used;
        return true;
    }

    // A lower-case ASCII name at m_i.
    std::string_view Name(std::string& buffer)
    {
        buffer.clear();
        while (m_i < m_s.size() && IsNameChar(m_s[m_i]))
            buffer += LowerAscii(m_s[m_i++]);
        return buffer;
    }

    void SkipBlanks()
    {
        while (m_i < m_s.size() && IsTagBlank(m_s[m_i]))
            ++m_i;
    }

    bool AttributeValue(std::string& value)
    {
        value.clear();
        const size_t n = m_s.size();
        if (m_i >= n)
            return false;
        const char quote = m_s[m_i];
        const Stops& stops = quote == '"' ? kDoubleQuotedStops : quote == '\'' ? kSingleQuotedStops : kUnquotedStops;
        if (quote == '"' || quote == '\'')
            ++m_i;
        for (;;) {
            const size_t from = m_i;
            if (!Skip(stops))
                return false;
            value.append(m_s, from, m_i - from);
            if (m_i >= n)
                return false;
            const char c = m_s[m_i];
            if (c == '&') {
                // In a value only the known references count.
                const char next = m_i + 1 < n ? m_s[m_i + 1] : '\0';
                if (IsTagBlank(next) || next == quote)
                    return false;
                if (!Reference(value, false))
                    return false;
                continue;
            }
            if (quote == '"' || quote == '\'') {
                if (c != quote)
                    return false;
                ++m_i;
                // A quoted value is followed by a blank, "/" or ">".
                return m_i < n && (IsTagBlank(m_s[m_i]) || m_s[m_i] == '/' || m_s[m_i] == '>');
            }
            // Unquoted: not empty, ends at a blank or ">".
            return !value.empty() && (IsTagBlank(c) || c == '>');
        }
    }

    bool StartTag()
    {
        ++m_i; // "<"
        const std::string_view lowered = Name(m_tagName);
        if (m_i >= m_s.size())
            return false;
        const char after = m_s[m_i];
        if (!(IsTagBlank(after) || after == '/' || after == '>'))
            return false;
        Kind kind;
        std::string_view tag;
        if (!KindOf(lowered, kind, tag) || !Allowed(tag, kind))
            return false;
        m_w.out += '<';
        m_w.out += tag;
        m_seen.clear();
        for (;;) {
            SkipBlanks();
            if (m_i >= m_s.size())
                return false;
            const char c = m_s[m_i];
            if (c == '>') {
                ++m_i;
                break;
            }
            if (c == '/') {
                if (m_i + 1 >= m_s.size() || m_s[m_i + 1] != '>')
                    return false;
                m_i += 2;
                break;
            }
            if (!IsNameChar(c) && c != '-' && c != '_' && c != ':')
                return false;
            m_attrName.clear();
            while (m_i < m_s.size() && (IsNameChar(m_s[m_i]) || m_s[m_i] == '-' || m_s[m_i] == '_' || m_s[m_i] == ':'))
                m_attrName += LowerAscii(m_s[m_i++]);
            if (m_i >= m_s.size())
                return false;
            const char end = m_s[m_i];
            if (!(IsTagBlank(end) || end == '/' || end == '>' || end == '='))
                return false;
            SkipBlanks();
            m_value.clear();
            if (m_i < m_s.size() && m_s[m_i] == '=') {
                ++m_i;
                SkipBlanks();
                if (!AttributeValue(m_value))
                    return false;
            }
            // A repeated attribute is dropped, as the parser drops it.
            if (std::find(m_seen.begin(), m_seen.end(), m_attrName) != m_seen.end())
                continue;
            m_seen.push_back(m_attrName);
            m_w.Attribute(tag, m_attrName, m_value);
        }
        m_w.out += '>';
        if (kind != Kind::Void && kind != Kind::VoidBlock)
            m_open.push_back({tag, kind});
        return true;
    }

    // Whether the parser would put the element where the source has it.
    bool Allowed(std::string_view tag, Kind kind) const
    {
        int paragraphs = 0, headings = 0, same = 0;
        bool anchor = false;
        for (const OpenTag& o : m_open) {
            paragraphs += o.name == "p";
            headings += o.kind == Kind::Heading;
            same += o.name == tag;
            anchor = anchor || o.name == "a";
        }
        switch (kind) {
        case Kind::Block:
        case Kind::VoidBlock:
            return paragraphs == 0;
        case Kind::Heading:
            return paragraphs == 0 && headings == 0;
        case Kind::Formatting:
            // A nested anchor closes the outer one; many equal formatting
            // elements are thinned out of the parser's list.
            return !(tag == "a" && anchor) && same < 3;
        default:
            return true;
        }
    }

    bool EndTag()
    {
        m_i += 2; // "</"
        if (m_i >= m_s.size() || !IsAsciiLetter(m_s[m_i]))
            return false;
        const std::string_view name = Name(m_tagName);
        SkipBlanks();
        if (m_i >= m_s.size() || m_s[m_i] != '>')
            return false;
        ++m_i;
        if (m_open.empty() || m_open.back().name != name)
            return false;
        CloseTag(m_open.back().name);
        m_open.pop_back();
        return true;
    }

    void CloseTag(std::string_view tag)
    {
        m_w.out += "</";
        m_w.out += tag;
        m_w.out += '>';
    }

    const std::string& m_s;
    Writer& m_w;
    size_t m_i = 0;
    std::vector<OpenTag> m_open;
    std::string m_tagName, m_attrName, m_value;
    std::vector<std::string> m_seen;
};

} // namespace

std::string EscapeHtml(const std::string& text)
{
    std::string r;
    r.reserve(text.size());
    AppendEscaped(r, text);
    return r;
}

namespace {

constexpr int kMaxNesting = 200;

bool IsVoidTag(std::string_view name)
{
    static const std::set<std::string_view> kVoid = {"br",    "hr",     "img",   "col",   "wbr",
                                                     "input", "meta",   "link",  "area",  "base",
                                                     "param", "source", "track", "embed", "keygen"};
    return kVoid.count(name) != 0;
}

// The parser's time and the writer's depth grow with the nesting of the
// markup: opening tags past a fixed depth are left out (their text stays),
// and as many closing tags with them.
std::string LimitNesting(const std::string& html)
{
    std::string out;
    out.reserve(html.size());
    int depth = 0, skipped = 0;
    size_t i = 0;
    const size_t n = html.size();
    while (i < n) {
        const size_t lt = html.find('<', i);
        if (lt == std::string::npos) {
            out.append(html, i, std::string::npos);
            break;
        }
        out.append(html, i, lt - i);
        if (html.compare(lt, 4, "<!--") == 0) {
            const size_t end = html.find("-->", lt + 4);
            const size_t stop = end == std::string::npos ? n : end + 3;
            out.append(html, lt, stop - lt);
            i = stop;
            continue;
        }
        const bool closing = lt + 1 < n && html[lt + 1] == '/';
        const size_t nameAt = lt + (closing ? 2 : 1);
        if (nameAt >= n || !std::isalpha(static_cast<unsigned char>(html[nameAt]))) {
            out += '<';
            i = lt + 1;
            continue;
        }
        size_t nameEnd = nameAt;
        while (nameEnd < n && std::isalnum(static_cast<unsigned char>(html[nameEnd])))
            ++nameEnd;
        const size_t gt = html.find('>', nameEnd);
        const size_t stop = gt == std::string::npos ? n : gt + 1;
        const std::string name = Lower(std::string_view(html).substr(nameAt, nameEnd - nameAt));
        bool keep = true;
        if (closing) {
            if (skipped > 0) {
                --skipped;
                keep = false;
            } else if (depth > 0) {
                --depth;
            }
        } else if (!IsVoidTag(name) && !(gt != std::string::npos && gt > lt && html[gt - 1] == '/')) {
            if (depth >= kMaxNesting) {
                ++skipped;
                keep = false;
            } else {
                ++depth;
            }
        }
        if (keep)
            out.append(html, lt, stop - lt);
        i = stop;
    }
    return out;
}

} // namespace

std::string SanitizeMailHtml(const std::string& rawHtml, const SanitizeOptions& opts)
{
    if (!opts.partBreak.empty() && rawHtml.find(opts.partBreak) != std::string::npos) {
        SanitizeOptions piece = opts;
        piece.partBreak.clear();
        std::string out;
        size_t at = 0;
        for (size_t end; (end = rawHtml.find(opts.partBreak, at)) != std::string::npos;
             at = end + opts.partBreak.size())
            out += SanitizeMailHtml(rawHtml.substr(at, end - at), piece);
        return out + SanitizeMailHtml(rawHtml.substr(at), piece);
    }
    const std::string utf8Html = LimitNesting(rawHtml);
    {
        Writer w(opts);
        w.out.reserve(utf8Html.size());
        if (DirectWriter(utf8Html, w).Run())
            return w.out;
    }
    ParseArena arena;
    GumboOptions parse = kGumboDefaultOptions;
    parse.allocator = &ParseArena::Allocate;
    parse.deallocator = &ParseArena::Release;
    parse.userdata = &arena;
    // The arena frees the whole tree when it goes.
    GumboOutput* doc = gumbo_parse_with_options(&parse, utf8Html.data(), utf8Html.size());
    Writer w(opts);
    w.out.reserve(utf8Html.size());
    if (doc && doc->root)
        w.Children(doc->root->v.element.children);
    return w.out;
}

std::wstring SanitizeMailHtmlW(const std::wstring& html, const SanitizeOptions& opts)
{
    return DuiLib::DuiFromUtf8(SanitizeMailHtml(DuiLib::DuiToUtf8(html), opts));
}

} // namespace web
