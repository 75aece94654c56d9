/*
 * Draws the toolkit's text, pictures and shapes with cairo, Pango and gdk-pixbuf behind a GDI-like
 * interface, and parses the attribute strings that describe them. Text is converted to UTF-8, laid
 * out by Pango under the DT_ flags, and then either measured on a shared scratch context or
 * painted on the caller's. Marked-up text first passes through ParseHtml, which yields plain text
 * plus attributes, pictures and links addressed by byte offset. Pictures are loaded into
 * premultiplied cairo surfaces and painted as up to nine parts. Drawing methods save and restore
 * the cairo state, so clips and colours do not leak to the next call.
 */
#include "platform/dui/UIRender.h"
#include "platform/dui/RoadQuery.h"

#include <cairo.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cwctype>
#include <vector>

namespace DuiLib {

// Treats each wchar_t as one whole code point, so surrogates and values above 0x10FFFF become
// U+FFFD. For example, 0x20AC takes the three-byte branch and gives E2 82 AC.
std::string DuiToUtf8(const std::wstring& s)
{
    std::string out;
    out.reserve(s.size());
    for (wchar_t wc : s) {
        uint32_t c = static_cast<uint32_t>(wc);
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            c = 0xFFFD;
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

// The lead byte selects the sequence length. An unknown lead byte, or a sequence cut short by the
// end of the string, yields one U+FFFD and moves on by a single byte, so the loop always advances.
std::wstring DuiFromUtf8(const std::string& s)
{
    std::wstring out;
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        uint32_t cp = 0xFFFD;
        size_t n = 1;
        if (c < 0x80) {
            cp = c;
        } else if ((c >> 5) == 6 && i + 1 < s.size()) {
            cp = ((c & 0x1F) << 6) | (s[i + 1] & 0x3F);
            n = 2;
        } else if ((c >> 4) == 14 && i + 2 < s.size()) {
            cp = ((c & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F);
            n = 3;
        } else if ((c >> 3) == 30 && i + 3 < s.size()) {
            cp =
                ((c & 0x07) << 18) | ((s[i + 1] & 0x3F) << 12) | ((s[i + 2] & 0x3F) << 6) | (s[i + 3] & 0x3F);
            n = 4;
        }
        out.push_back(static_cast<wchar_t>(cp));
        i += n;
    }
    return out;
}

// Reads up to four numbers separated by commas or spaces, in the order left, top, right, bottom.
// Missing fields stay 0: "4,8" gives left 4, top 8, right 0, bottom 0. Text that is no number
// leaves the cursor in place, and the count of four ends the loop.
RECT DuiParseRect(LPCTSTR v)
{
    RECT r{0, 0, 0, 0};
    if (!v)
        return r;
    LONG* f[4] = {&r.left, &r.top, &r.right, &r.bottom};
    wchar_t* end = const_cast<wchar_t*>(v);
    for (int i = 0; i < 4; ++i) {
        *f[i] = static_cast<LONG>(std::wcstol(end, &end, 10));
        while (*end == L',' || *end == L' ')
            ++end;
        if (!*end)
            break;
    }
    return r;
}

// The first two numbers become cx and cy; a lone number leaves cy at 0.
SIZE DuiParseSize(LPCTSTR v)
{
    RECT r = DuiParseRect(v);
    return {r.left, r.top};
}

// Accepts hex digits with an optional # or 0x prefix. The digit count, not the value, decides
// opacity: "#1A73E8" becomes 0xFF1A73E8, while the eight digits of "#001A73E8" keep their alpha of
// 0.
DWORD DuiParseColor(LPCTSTR v)
{
    if (!v)
        return 0;
    while (*v == L' ')
        ++v;
    if (*v == L'#')
        ++v;
    else if (v[0] == L'0' && (v[1] == L'x' || v[1] == L'X'))
        v += 2;
    size_t len = std::wcslen(v);
    DWORD c = static_cast<DWORD>(std::wcstoul(v, nullptr, 16));
    // Six digits mean an opaque colour.
    if (len == 6)
        c |= 0xFF000000u;
    return c;
}

// Only these three exact spellings are true; null, "True" and "yes" all give false.
bool DuiParseBool(LPCTSTR v)
{
    return v && (std::wcscmp(v, L"true") == 0 || std::wcscmp(v, L"1") == 0 || std::wcscmp(v, L"TRUE") == 0);
}

// Each word replaces only the flags of its own axis, so "right" leaves an earlier vertical choice
// alone. DT_LEFT and DT_TOP are zero in Win32, which is why the competing flags must be cleared
// and not just joined by new ones. If two words of one axis appear, the later test wins.
void DuiApplyAlign(UINT& style, LPCTSTR value)
{
    std::wstring v(value ? value : L"");
    auto has = [&](const wchar_t* w) { return v.find(w) != std::wstring::npos; };
    if (has(L"left"))
        style = (style & ~(DT_CENTER | DT_RIGHT)) | DT_LEFT;
    if (has(L"center"))
        style = (style & ~(DT_LEFT | DT_RIGHT)) | DT_CENTER;
    if (has(L"right"))
        style = (style & ~(DT_LEFT | DT_CENTER)) | DT_RIGHT;
    if (has(L"top"))
        style = (style & ~(DT_BOTTOM | DT_VCENTER)) | DT_TOP;
    if (has(L"bottom"))
        style = (style & ~(DT_TOP | DT_VCENTER)) | DT_BOTTOM;
}

namespace {

// Splits 0xAARRGGBB into the 0 to 1 range of cairo: 0x80FF0000 is full red at an alpha of about
// 0.5. Shapes keep an alpha of 0 as transparent; only text treats it as opaque.
void SetColor(cairo_t* cr, DWORD c, bool text = false)
{
    double a = ((c >> 24) & 0xFF) / 255.0;
    if (text && a == 0)
        a = 1.0; // text colours without alpha are opaque, as on a plain DC
    cairo_set_source_rgba(cr, ((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, (c & 0xFF) / 255.0, a);
}

// Pango needs a cairo context even to measure. This one-pixel context is made on first use and
// shared by all later calls, so callers must not destroy it.
cairo_t* MeasureContext()
{
    static cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    static cairo_t* cr = cairo_create(s);
    return cr;
}

// Appends a rounded rectangle to the current path, running clockwise from the top right corner.
// Each corner is a unit circle arc scaled to rx by ry, and cairo_arc itself draws the straight
// edge from the previous corner. The caller then fills, strokes or clips.
void RoundRectPath(cairo_t* cr, double x, double y, double w, double h, double rx, double ry)
{
    // Radii stop at half a side, so opposite corners cannot overlap: a width of 10 with rx 8 uses
    // 5.
    rx = std::min(rx, w / 2);
    ry = std::min(ry, h / 2);
    if (rx <= 0 || ry <= 0) {
        cairo_rectangle(cr, x, y, w, h);
        return;
    }
    // Without a new sub-path the first arc would be joined by a line to any point left over in the
    // path.
    cairo_new_sub_path(cr);
    cairo_save(cr);
    cairo_translate(cr, x + w - rx, y + ry);
    cairo_scale(cr, rx, ry);
    cairo_arc(cr, 0, 0, 1, -M_PI / 2, 0);
    // The restore undoes only the scaling; the path is not part of the saved state. A later stroke
    // therefore has an even pen width all round.
    cairo_restore(cr);
    cairo_save(cr);
    cairo_translate(cr, x + w - rx, y + h - ry);
    cairo_scale(cr, rx, ry);
    cairo_arc(cr, 0, 0, 1, 0, M_PI / 2);
    cairo_restore(cr);
    cairo_save(cr);
    cairo_translate(cr, x + rx, y + h - ry);
    cairo_scale(cr, rx, ry);
    cairo_arc(cr, 0, 0, 1, M_PI / 2, M_PI);
    cairo_restore(cr);
    cairo_save(cr);
    cairo_translate(cr, x + rx, y + ry);
    cairo_scale(cr, rx, ry);
    cairo_arc(cr, 0, 0, 1, M_PI, 3 * M_PI / 2);
    cairo_restore(cr);
    cairo_close_path(cr);
}

// The result is borrowed from the paint manager or is the shared default, so callers must not free
// it.
PangoFontDescription* FontFor(CPaintManagerUI* pm, int iFont)
{
    if (pm) {
        if (HFONT f = pm->GetFont(iFont))
            return f;
    }
    static PangoFontDescription* def =
        pango_font_description_from_string("Noto Sans CJK SC, Noto Sans, Sans 9");
    return def;
}

// Turns DT_ flags into Pango settings. Marked-up text wraps unless DT_SINGLELINE is set, while
// plain text also needs DT_WORDBREAK.
void ApplyLayoutStyle(PangoLayout* layout, const RECT& rc, UINT uStyle, bool markup)
{
    int width = std::max<LONG>(rc.right - rc.left, 0);
    bool single = (uStyle & DT_SINGLELINE) != 0;
    bool wrap = !single && ((uStyle & DT_WORDBREAK) || markup);
    // Wrapping, ellipses and alignment all need the rectangle's width, and other text gets -1,
    // meaning no limit. Measuring skips the width unless the text wraps, since then the height
    // depends on it.
    if (!(uStyle & DT_CALCRECT) || wrap)
        pango_layout_set_width(layout,
                               (wrap || (uStyle & (DT_END_ELLIPSIS | DT_PATH_ELLIPSIS | DT_WORD_ELLIPSIS)) ||
                                (uStyle & (DT_CENTER | DT_RIGHT)))
                                   ? width * PANGO_SCALE
                                   : -1);
    if (wrap) {
        pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    }
    if (uStyle & DT_PATH_ELLIPSIS)
        pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_MIDDLE);
    else if (uStyle & (DT_END_ELLIPSIS | DT_WORD_ELLIPSIS))
        pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
    if (single && (uStyle & (DT_END_ELLIPSIS | DT_WORD_ELLIPSIS | DT_PATH_ELLIPSIS)))
        pango_layout_set_height(layout, 0); // one line, then the ellipsis
    if (uStyle & DT_CENTER)
        pango_layout_set_alignment(layout, PANGO_ALIGN_CENTER);
    else if (uStyle & DT_RIGHT)
        pango_layout_set_alignment(layout, PANGO_ALIGN_RIGHT);
    else
        pango_layout_set_alignment(layout, PANGO_ALIGN_LEFT);
}

// Wrapped text with DT_WORD_ELLIPSIS: the lines that fit the rectangle are
// kept and the last of them ends after a whole word with an ellipsis. A
// last line of one word too long for it is cut inside the word.
void FitWordEllipsis(PangoLayout* layout, const RECT& rc, const std::string& text)
{
    // ApplyLayoutStyle has already asked for an ellipsis at the end; it must be off here for the
    // lines to be counted as they wrap.
    pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_NONE);
    int height = std::max<LONG>(rc.bottom - rc.top, 0) * PANGO_SCALE;
    int fit = 0, lastStart = 0, lastEnd = 0;
    PangoLayoutIter* it = pango_layout_get_iter(layout);
    do {
        PangoRectangle logical;
        pango_layout_iter_get_line_extents(it, nullptr, &logical);
        // The first line counts even if it is taller than the rectangle. With a height of 50 and
        // lines of 20, the bottoms are 20, 40 and 60, so two lines fit.
        if (fit > 0 && logical.y + logical.height > height)
            break;
        PangoLayoutLine* line = pango_layout_iter_get_line_readonly(it);
        lastStart = line->start_index;
        lastEnd = line->start_index + line->length;
        ++fit;
    } while (pango_layout_iter_next_line(it));
    pango_layout_iter_free(it);
    // The whole text fits, so no ellipsis is needed.
    if (pango_layout_get_line_count(layout) <= fit)
        return;
    auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n'; };
    std::string head = text.substr(0, static_cast<size_t>(lastEnd));
    // Adding the ellipsis can push the last word onto a new line. Each round drops one more word
    // from the end and lays the text out again until the line count is back within the limit.
    for (;;) {
        while (!head.empty() && isSpace(head.back()))
            head.pop_back();
        std::string shown = head + "\xE2\x80\xA6";
        pango_layout_set_text(layout, shown.c_str(), static_cast<int>(shown.size()));
        if (pango_layout_get_line_count(layout) <= fit)
            return;
        size_t space = head.find_last_of(" \t\n");
        // No space is left inside the last line, so dropping another word would empty it and cut
        // into the line above.
        if (space == std::string::npos || static_cast<int>(space) < lastStart)
            break;
        head.resize(space);
    }
    // Falls back to the full text and lets Pango cut inside the word. The height is at least 1
    // because 0 would mean one line per paragraph to Pango.
    pango_layout_set_text(layout, text.c_str(), static_cast<int>(text.size()));
    pango_layout_set_height(layout, std::max(height, 1));
    pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
}

// In a single line, CR and LF each turn into a space, so "a\r\nb" gets two. Otherwise CR is
// removed and LF alone breaks the line.
std::string LayoutText(LPCTSTR text, UINT uStyle)
{
    std::wstring w(text ? text : L"");
    if (uStyle & DT_SINGLELINE) {
        for (auto& c : w)
            if (c == L'\r' || c == L'\n')
                c = L' ';
    } else {
        w.erase(std::remove(w.begin(), w.end(), L'\r'), w.end());
    }
    return DuiToUtf8(w);
}

// Offset of the layout inside rc for the vertical flags.
int VerticalOffset(PangoLayout* layout, const RECT& rc, UINT uStyle)
{
    // Text taller than the rectangle gives a negative offset when centred or at the bottom: 20
    // available and 30 needed gives -5, so it overflows evenly at both ends.
    int w = 0, h = 0;
    pango_layout_get_pixel_size(layout, &w, &h);
    int avail = rc.bottom - rc.top;
    if (uStyle & DT_VCENTER)
        return (avail - h) / 2;
    if (uStyle & DT_BOTTOM)
        return avail - h;
    return 0;
}

// The index is the byte offset of the placeholder character in HtmlLayout::text. The picture
// belongs to the paint manager and is only borrowed.
struct InlineImage
{
    int index;
    const TImageInfo* image;
    int width;
    int height;
};

// Byte offsets into the UTF-8 text, with end just past the last byte of the link.
struct LinkRange
{
    int start;
    int end;
    std::wstring target;
};

// The result of ParseHtml. There is no destructor to release attrs, so whoever calls ParseHtml
// must unreference the list.
struct HtmlLayout
{
    std::string text;
    PangoAttrList* attrs = nullptr;
    std::vector<InlineImage> images;
    std::vector<LinkRange> links;
};

// Offsets are in bytes, as Pango expects. The list takes ownership of the attribute.
void AddAttr(PangoAttrList* list, PangoAttribute* a, int start, int end)
{
    a->start_index = static_cast<guint>(start);
    a->end_index = static_cast<guint>(end);
    pango_attr_list_insert(list, a);
}

// Multiplying by 257 widens 8 bits to Pango's 16 exactly: 0xFF becomes 0xFFFF. The alpha byte is
// not used.
void AddColorAttr(PangoAttrList* list, DWORD c, int start, int end)
{
    AddAttr(list,
            pango_attr_foreground_new(static_cast<guint16>(((c >> 16) & 0xFF) * 257),
                                      static_cast<guint16>(((c >> 8) & 0xFF) * 257),
                                      static_cast<guint16>((c & 0xFF) * 257)),
            start, end);
}

// Converts one-letter tags in <> or {} to plain text and Pango attributes in a single pass. An
// opening tag is put on a stack with its text position, and its attribute is added only when the
// closing tag arrives and the end is known. Tags left open at the end of the input therefore have
// no effect.
void ParseHtml(CPaintManagerUI* pm, LPCTSTR src, HtmlLayout& out)
{
    out.attrs = pango_attr_list_new();
    struct Open
    {
        wchar_t tag;
        int start;
        std::wstring arg;
    };
    std::vector<Open> stack;
    const wchar_t* p = src ? src : L"";
    // Set between the r tag and its closing tag, where other tags are copied as text.
    bool raw = false;
    auto emit = [&](wchar_t c) { out.text += DuiToUtf8(std::wstring(1, c)); };
    auto pos = [&] { return static_cast<int>(out.text.size()); };
    while (*p) {
        wchar_t c = *p;
        bool opener = c == L'<' || c == L'{';
        if (!opener) {
            if (!(c == L'\r'))
                emit(c);
            ++p;
            continue;
        }
        if (p[1] == c) { // doubled: the character itself
            emit(c);
            p += 2;
            continue;
        }
        wchar_t closer = c == L'<' ? L'>' : L'}';
        const wchar_t* end = std::wcschr(p + 1, closer);
        // An opener without its closer is ordinary text, as in "a < b".
        if (!end) {
            emit(c);
            ++p;
            continue;
        }
        std::wstring tag(p + 1, end);
        // Tested before the tag is interpreted, so only the exact "/r" leaves this mode;
        // everything else goes out with its brackets.
        if (raw) {
            if (tag == L"/r")
                raw = false;
            else
                out.text += DuiToUtf8(std::wstring(p, end + 1));
            p = end + 1;
            continue;
        }
        p = end + 1;
        bool closing = !tag.empty() && tag[0] == L'/';
        if (closing)
            tag.erase(0, 1);
        // Tag letters ignore case, and an empty tag gets the name 0, which matches no case below.
        wchar_t name = tag.empty() ? 0 : static_cast<wchar_t>(std::towlower(tag[0]));
        std::wstring arg;
        if (tag.size() > 1) {
            if (tag[1] != L' ') { // not a known one-letter tag: keep it as text
                out.text += DuiToUtf8(std::wstring(L"") + c + (closing ? L"/" : L"") + tag + closer);
                continue;
            }
            arg = tag.substr(2);
            while (!arg.empty() && arg.back() == L' ')
                arg.pop_back();
        }
        // Searches from the innermost open tag outwards and removes just the match, so tags may
        // overlap: in <b>x<i>y</b>z</i>, b covers "xy" and i covers "yz". A closing tag without a
        // partner is dropped.
        if (closing) {
            for (size_t i = stack.size(); i-- > 0;) {
                if (stack[i].tag != name)
                    continue;
                Open o = stack[i];
                stack.erase(stack.begin() + static_cast<long>(i));
                int s = o.start, e = pos();
                switch (name) {
                case L'b':
                    AddAttr(out.attrs, pango_attr_weight_new(PANGO_WEIGHT_BOLD), s, e);
                    break;
                case L'i':
                    AddAttr(out.attrs, pango_attr_style_new(PANGO_STYLE_ITALIC), s, e);
                    break;
                case L'u':
                    AddAttr(out.attrs, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE), s, e);
                    break;
                case L's':
                    AddAttr(out.attrs, pango_attr_background_new(0xDC00, 0xEB00, 0xFC00), s, e);
                    break;
                case L'c':
                    AddColorAttr(out.attrs, DuiParseColor(o.arg.c_str()), s, e);
                    break;
                // Without a paint manager or a font of that id, the text keeps the surrounding
                // font.
                case L'f': {
                    int id = static_cast<int>(std::wcstol(o.arg.c_str(), nullptr, 10));
                    if (pm)
                        if (HFONT f = pm->GetFont(id))
                            AddAttr(out.attrs, pango_attr_font_desc_new(f), s, e);
                    break;
                }
                // The colour shows the link; the stored range and target later let DrawHtmlText
                // report where it can be clicked.
                case L'a':
                    AddColorAttr(out.attrs, pm ? pm->GetDefaultLinkFontColor() : 0xFF1A73E8, s, e);
                    out.links.push_back({s, e, o.arg});
                    break;
                }
                break;
            }
            continue;
        }
        switch (name) {
        case L'n':
        case L'p':
            emit(L'\n');
            break;
        case L'r':
            raw = true;
            break;
        // A horizontal gap of n pixels. The placeholder U+FFFC carries a shape attribute, which
        // makes Pango reserve that width instead of drawing a glyph. Negative numbers count as 0.
        case L'x': {
            int n = static_cast<int>(std::wcstol(arg.c_str(), nullptr, 10));
            PangoRectangle r{0, 0, std::max(n, 0) * PANGO_SCALE, 1};
            int s = pos();
            emit(0xFFFC);
            AddAttr(out.attrs, pango_attr_shape_new(&r, &r), s, pos());
            break;
        }
        // With an argument this tag is a picture, without one it starts italics.
        case L'i':
            if (!arg.empty()) {
                // An image: its file name, optionally followed by a frame count.
                std::wstring file = arg;
                size_t sp = file.find(L' ');
                if (sp != std::wstring::npos)
                    file = file.substr(0, sp);
                const TImageInfo* img = pm ? pm->GetImageEx(file.c_str()) : nullptr;
                // A picture that cannot be found leaves no placeholder and takes no room.
                if (img) {
                    // The negative y places four fifths of the picture above the baseline: a
                    // height of 20 has 16 pixels above and 4 below.
                    PangoRectangle r{0, -img->nY * PANGO_SCALE * 4 / 5, img->nX * PANGO_SCALE,
                                     img->nY * PANGO_SCALE};
                    int s = pos();
                    emit(0xFFFC);
                    AddAttr(out.attrs, pango_attr_shape_new(&r, &r), s, pos());
                    out.images.push_back({s, img, img->nX, img->nY});
                }
                break;
            }
            stack.push_back({name, pos(), arg});
            break;
        case L'b':
        case L'u':
        case L's':
        case L'c':
        case L'f':
        case L'a':
            stack.push_back({name, pos(), arg});
            break;
        default:
            out.text += DuiToUtf8(std::wstring(L"") + c + tag + closer);
        }
    }
}

} // namespace

// Balances the cairo_save made by GenerateClip, so the clip ends with the object's scope.
CRenderClip::~CRenderClip()
{
    if (hDC)
        cairo_restore(hDC);
}

// Narrows the current clip to rc until the clip object is destroyed or used again. A reused object
// first gives back its earlier save, which keeps saves and restores paired; that requires restores
// in the reverse order of the saves.
void CRenderClip::GenerateClip(HDC hDC, RECT rc, CRenderClip& clip)
{
    if (clip.hDC)
        cairo_restore(clip.hDC);
    clip.hDC = hDC;
    clip.rcItem = rc;
    if (!hDC)
        return;
    cairo_save(hDC);
    // Negative sizes become 0, so an inverted rectangle clips everything away.
    cairo_rectangle(hDC, rc.left, rc.top, std::max<LONG>(rc.right - rc.left, 0),
                    std::max<LONG>(rc.bottom - rc.top, 0));
    cairo_clip(hDC);
}

// The second clip intersects the first, leaving the part of rc inside the rounded rcItem. Both lie
// under the one save of GenerateClip, so a single restore removes them. Width and height are
// corner diameters, hence the halving.
void CRenderClip::GenerateRoundClip(HDC hDC, RECT rc, RECT rcItem, int width, int height, CRenderClip& clip)
{
    GenerateClip(hDC, rc, clip);
    if (!hDC)
        return;
    RoundRectPath(hDC, rcItem.left, rcItem.top, rcItem.right - rcItem.left, rcItem.bottom - rcItem.top,
                  width / 2.0, height / 2.0);
    cairo_clip(hDC);
}

// Lifts every clip on the context, not just the latest one. Each call needs a matching
// UseOldClipEnd, whose restore brings the clips back.
void CRenderClip::UseOldClipBegin(HDC hDC, CRenderClip&)
{
    if (hDC) {
        cairo_save(hDC);
        cairo_reset_clip(hDC);
    }
}

void CRenderClip::UseOldClipEnd(HDC hDC, CRenderClip&)
{
    if (hDC)
        cairo_restore(hDC);
}

DWORD CRenderEngine::AdjustColor(DWORD dwColor, short, short, short)
{
    return dwColor;
}

// Reads a picture file into a cairo surface, turning pixels of the mask colour transparent. The
// caller owns the result and releases it with FreeImage; an empty path or unreadable file gives
// null.
TImageInfo* CRenderEngine::LoadImage(LPCTSTR path, LPCTSTR type, DWORD mask)
{
    if (!path || !*path)
        return nullptr;
    GError* err = nullptr;
    GdkPixbuf* pb = gdk_pixbuf_new_from_file(DuiToUtf8(path).c_str(), &err);
    if (!pb) {
        if (err)
            g_error_free(err);
        return nullptr;
    }
    int w = gdk_pixbuf_get_width(pb), h = gdk_pixbuf_get_height(pb);
    int n = gdk_pixbuf_get_n_channels(pb), stride = gdk_pixbuf_get_rowstride(pb);
    bool hasAlpha = gdk_pixbuf_get_has_alpha(pb);
    const guchar* px = gdk_pixbuf_read_pixels(pb);
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    unsigned char* dst = cairo_image_surface_get_data(s);
    int dstride = cairo_image_surface_get_stride(s);
    bool anyAlpha = false;
    for (int y = 0; y < h; ++y) {
        const guchar* row = px + y * stride;
        uint32_t* out = reinterpret_cast<uint32_t*>(dst + y * dstride);
        for (int x = 0; x < w; ++x) {
            uint32_t r = row[x * n], g = row[x * n + 1], b = row[x * n + 2];
            uint32_t a = hasAlpha ? row[x * n + 3] : 255;
            // A mask of 0 means no mask. Black still works when it comes from DuiParseColor, since
            // "#000000" yields 0xFF000000, and only the lower 24 bits are compared.
            if (mask && ((r << 16) | (g << 8) | b) == (mask & 0x00FFFFFF))
                a = 0;
            if (a < 255)
                anyAlpha = true;
            // CAIRO_FORMAT_ARGB32 holds colours already multiplied by alpha: red 200 at alpha 128
            // is stored as 100. Plain values would make half-transparent edges too bright.
            out[x] = (a << 24) | ((r * a / 255) << 16) | ((g * a / 255) << 8) | (b * a / 255);
        }
    }
    // Tells cairo that the pixels were written directly, so that it does not rely on cached
    // content.
    cairo_surface_mark_dirty(s);
    g_object_unref(pb);
    auto* info = new TImageInfo;
    info->hBitmap = s;
    info->nX = w;
    info->nY = h;
    info->bAlpha = anyAlpha;
    info->sResType = type ? type : L"";
    info->dwMask = mask;
    return info;
}

void CRenderEngine::FreeImage(TImageInfo* bitmap)
{
    if (!bitmap)
        return;
    if (bitmap->hBitmap)
        cairo_surface_destroy(bitmap->hBitmap);
    delete bitmap;
}

namespace {

// Paints the src part of the surface into dst, stretched or, on the axes flagged xt and yt,
// repeated. Empty parts are skipped, which also avoids dividing by a zero size below.
void DrawPart(cairo_t* cr, cairo_surface_t* s, const RECT& dst, const RECT& src, double alpha, bool xt,
              bool yt)
{
    int dw = dst.right - dst.left, dh = dst.bottom - dst.top;
    int sw = src.right - src.left, sh = src.bottom - src.top;
    if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0)
        return;
    cairo_save(cr);
    cairo_rectangle(cr, dst.left, dst.top, dw, dh);
    cairo_clip(cr);
    cairo_translate(cr, dst.left, dst.top);
    if (xt || yt) {
        // The repeat must cover only the chosen part. Repeating the whole surface would bring
        // neighbouring pixels of the bitmap into the tiles.
        cairo_surface_t* sub = cairo_surface_create_for_rectangle(s, src.left, src.top, sw, sh);
        cairo_pattern_t* pat = cairo_pattern_create_for_surface(sub);
        cairo_pattern_set_extend(pat, CAIRO_EXTEND_REPEAT);
        cairo_matrix_t m;
        // A pattern matrix maps from target to source, so the stretched axis uses source over
        // target: 10 pixels across 40 give 0.25. A tiled axis stays at 1.
        cairo_matrix_init_scale(&m, xt ? 1.0 : static_cast<double>(sw) / dw,
                                yt ? 1.0 : static_cast<double>(sh) / dh);
        cairo_pattern_set_matrix(pat, &m);
        cairo_set_source(cr, pat);
        cairo_paint_with_alpha(cr, alpha);
        cairo_pattern_destroy(pat);
        cairo_surface_destroy(sub);
    } else {
        cairo_scale(cr, static_cast<double>(dw) / sw, static_cast<double>(dh) / sh);
        cairo_set_source_surface(cr, s, -src.left, -src.top);
        // Unscaled pictures are copied pixel for pixel; smoothing is used only when the size
        // changes.
        cairo_pattern_set_filter(cairo_get_source(cr),
                                 (dw == sw && dh == sh) ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_GOOD);
        // Extends the border pixels outwards, so that filtering at the edge does not mix in
        // transparency.
        cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
        cairo_paint_with_alpha(cr, alpha);
    }
    cairo_restore(cr);
}

} // namespace

void CRenderEngine::DrawImage(HDC hDC, HBITMAP hBitmap, const RECT& rc, const RECT& rcPaint,
                              const RECT& rcBmpPart, const RECT& rcCorners, bool, BYTE uFade, bool hole,
                              bool xtiled, bool ytiled)
{
    if (!hDC || !hBitmap)
        return;
    // Limits all the parts to the area being repainted; the parts themselves are still computed
    // from the full rc, so the picture does not shift with the paint area.
    RECT inter{};
    if (!::IntersectRect(&inter, &rc, &rcPaint))
        return;
    cairo_save(hDC);
    cairo_rectangle(hDC, inter.left, inter.top, inter.right - inter.left, inter.bottom - inter.top);
    cairo_clip(hDC);
    double a = uFade / 255.0;
    const RECT& s = rcBmpPart;
    const RECT& c = rcCorners;
    // Nine parts: the corners keep their size, edges and middle stretch.
    if (!hole) {
        // The corner values are distances inward from each side. With rc from 0 to 100 and corners
        // of 10, the middle runs from 10 to 90. With no corners it is the whole picture, and with
        // hole set it stays unpainted.
        RECT dm{rc.left + c.left, rc.top + c.top, rc.right - c.right, rc.bottom - c.bottom};
        RECT sm{s.left + c.left, s.top + c.top, s.right - c.right, s.bottom - c.bottom};
        DrawPart(hDC, hBitmap, dm, sm, a, xtiled, ytiled);
    }
    // The four corners and four edges. Edges are stretched even when the middle is tiled, and
    // parts of zero width or height are dropped by DrawPart.
    if (c.left || c.top || c.right || c.bottom) {
        auto part = [&](LONG dl, LONG dt, LONG dr, LONG db, LONG sl, LONG st, LONG sr, LONG sb) {
            DrawPart(hDC, hBitmap, {dl, dt, dr, db}, {sl, st, sr, sb}, a, false, false);
        };
        part(rc.left, rc.top, rc.left + c.left, rc.top + c.top, s.left, s.top, s.left + c.left,
             s.top + c.top);
        part(rc.left + c.left, rc.top, rc.right - c.right, rc.top + c.top, s.left + c.left, s.top,
             s.right - c.right, s.top + c.top);
        part(rc.right - c.right, rc.top, rc.right, rc.top + c.top, s.right - c.right, s.top, s.right,
             s.top + c.top);
        part(rc.left, rc.top + c.top, rc.left + c.left, rc.bottom - c.bottom, s.left, s.top + c.top,
             s.left + c.left, s.bottom - c.bottom);
        part(rc.right - c.right, rc.top + c.top, rc.right, rc.bottom - c.bottom, s.right - c.right,
             s.top + c.top, s.right, s.bottom - c.bottom);
        part(rc.left, rc.bottom - c.bottom, rc.left + c.left, rc.bottom, s.left, s.bottom - c.bottom,
             s.left + c.left, s.bottom);
        part(rc.left + c.left, rc.bottom - c.bottom, rc.right - c.right, rc.bottom, s.left + c.left,
             s.bottom - c.bottom, s.right - c.right, s.bottom);
        part(rc.right - c.right, rc.bottom - c.bottom, rc.right, rc.bottom, s.right - c.right,
             s.bottom - c.bottom, s.right, s.bottom);
    }
    cairo_restore(hDC);
}

// Draws a picture described by a bare file name or by key='value' pairs. False means that no
// picture could be resolved; true does not promise that pixels were painted, since the target may
// lie outside the item or the paint area.
bool CRenderEngine::DrawImageString(HDC hDC, CPaintManagerUI* pManager, const RECT& rcItem,
                                    const RECT& rcPaint, LPCTSTR pStrImage, LPCTSTR pStrModify)
{
    if (!pManager || !pStrImage || !*pStrImage)
        return false;
    std::wstring file, type;
    RECT rcDest = rcItem, rcSource{0, 0, 0, 0}, rcCorner{0, 0, 0, 0};
    bool hasSource = false;
    DWORD mask = 0;
    BYTE fade = 255;
    bool hole = false, xtiled = false, ytiled = false;
    // Runs over both strings with the same variables, so a value in pStrModify overrides the one
    // from pStrImage. Only the first string may be a bare file name.
    auto parse = [&](LPCTSTR s, bool first) {
        if (!s)
            return;
        if (first && !std::wcschr(s, L'=')) {
            file = s;
            return;
        }
        const wchar_t* p = s;
        while (*p) {
            while (*p == L' ')
                ++p;
            const wchar_t* eq = std::wcschr(p, L'=');
            // A malformed pair ends the parsing, but the values read before it stay in force.
            if (!eq)
                break;
            std::wstring key(p, eq);
            while (!key.empty() && key.back() == L' ')
                key.pop_back();
            p = eq + 1;
            while (*p == L' ')
                ++p;
            wchar_t q = *p;
            if (q != L'\'' && q != L'"')
                break;
            const wchar_t* close = std::wcschr(p + 1, q);
            if (!close)
                break;
            std::wstring val(p + 1, close);
            p = close + 1;
            if (key == L"file" || key == L"res")
                file = val;
            else if (key == L"restype")
                type = val;
            else if (key == L"dest") {
                // The target is given relative to the item: for an item at 100,50, "5,5,21,21"
                // becomes 105,55,121,71. Right and bottom are then cut at the item's edges.
                RECT d = DuiParseRect(val.c_str());
                rcDest = {rcItem.left + d.left, rcItem.top + d.top, rcItem.left + d.right,
                          rcItem.top + d.bottom};
                if (rcDest.right > rcItem.right)
                    rcDest.right = rcItem.right;
                if (rcDest.bottom > rcItem.bottom)
                    rcDest.bottom = rcItem.bottom;
            } else if (key == L"source") {
                rcSource = DuiParseRect(val.c_str());
                hasSource = true;
            } else if (key == L"corner")
                rcCorner = DuiParseRect(val.c_str());
            else if (key == L"mask")
                mask = DuiParseColor(val.c_str());
            else if (key == L"fade")
                fade = static_cast<BYTE>(std::wcstol(val.c_str(), nullptr, 10));
            else if (key == L"hole")
                hole = DuiParseBool(val.c_str());
            else if (key == L"xtiled")
                xtiled = DuiParseBool(val.c_str());
            else if (key == L"ytiled")
                ytiled = DuiParseBool(val.c_str());
        }
    };
    parse(pStrImage, true);
    parse(pStrModify, false);
    if (file.empty())
        return false;
    const TImageInfo* img = pManager->GetImageEx(file.c_str(), type.empty() ? nullptr : type.c_str(), mask);
    if (!img)
        return false;
    // Without a source the whole picture is used. An explicit one is cut at the picture's right
    // and bottom.
    if (!hasSource)
        rcSource = {0, 0, img->nX, img->nY};
    rcSource.right = std::min<LONG>(rcSource.right, img->nX);
    rcSource.bottom = std::min<LONG>(rcSource.bottom, img->nY);
    RECT tmp{};
    if (!::IntersectRect(&tmp, &rcDest, &rcItem))
        return true;
    DrawImage(hDC, img->hBitmap, rcDest, rcPaint, rcSource, rcCorner, img->bAlpha, fade, hole, xtiled,
              ytiled);
    return true;
}

// The top byte is the alpha, so a colour written as 0x00FF0000 draws nothing.
void CRenderEngine::DrawColor(HDC hDC, const RECT& rc, DWORD color)
{
    if (!hDC || (color >> 24) == 0)
        return;
    cairo_save(hDC);
    SetColor(hDC, color);
    cairo_rectangle(hDC, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top);
    cairo_fill(hDC);
    cairo_restore(hDC);
}

void CRenderEngine::DrawGradient(HDC hDC, const RECT& rc, DWORD dwFirst, DWORD dwSecond, bool bVertical, int)
{
    if (!hDC)
        return;
    // The gradient runs in the same coordinates as rc, so its two ends fall exactly on the
    // rectangle's edges.
    cairo_pattern_t* pat = bVertical ? cairo_pattern_create_linear(0, rc.top, 0, rc.bottom)
                                     : cairo_pattern_create_linear(rc.left, 0, rc.right, 0);
    auto stop = [&](double at, DWORD c) {
        cairo_pattern_add_color_stop_rgba(pat, at, ((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0,
                                          (c & 0xFF) / 255.0, ((c >> 24) & 0xFF) / 255.0);
    };
    stop(0, dwFirst);
    stop(1, dwSecond);
    cairo_save(hDC);
    cairo_set_source(hDC, pat);
    cairo_rectangle(hDC, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top);
    cairo_fill(hDC);
    cairo_restore(hDC);
    // The context held its own reference while filling; this drops the one from creation.
    cairo_pattern_destroy(pat);
}

void CRenderEngine::DrawLine(HDC hDC, const RECT& rc, int nSize, DWORD dwPenColor, int nStyle)
{
    if (!hDC || nSize <= 0)
        return;
    cairo_save(hDC);
    SetColor(hDC, dwPenColor);
    cairo_set_line_width(hDC, nSize);
    if (nStyle == 1) { // dashed
        double d[] = {4.0, 2.0};
        cairo_set_dash(hDC, d, 2, 0);
    }
    // Cairo centres a stroke on its path. An odd width on whole coordinates would smear over half
    // pixels on both sides, so the line moves by half a pixel.
    double off = (nSize % 2) ? 0.5 : 0;
    cairo_move_to(hDC, rc.left + off, rc.top + off);
    cairo_line_to(hDC, rc.right + off, rc.bottom + off);
    cairo_stroke(hDC);
    cairo_restore(hDC);
}

void CRenderEngine::DrawRect(HDC hDC, const RECT& rc, int nSize, DWORD dwPenColor)
{
    if (!hDC || nSize <= 0 || (dwPenColor >> 24) == 0)
        return;
    cairo_save(hDC);
    SetColor(hDC, dwPenColor);
    cairo_set_line_width(hDC, nSize);
    // Insets the path by half the pen so the frame stays inside rc. For 0 to 10 with a pen of 2
    // the path runs from 1 to 9, and the stroke covers 0 to 2 and 8 to 10.
    double h = nSize / 2.0;
    cairo_rectangle(hDC, rc.left + h, rc.top + h, rc.right - rc.left - nSize, rc.bottom - rc.top - nSize);
    cairo_stroke(hDC);
    cairo_restore(hDC);
}

void CRenderEngine::DrawRoundRect(HDC hDC, const RECT& rc, int width, int height, int nSize, DWORD dwPenColor)
{
    if (!hDC || nSize <= 0 || (dwPenColor >> 24) == 0)
        return;
    cairo_save(hDC);
    SetColor(hDC, dwPenColor);
    cairo_set_line_width(hDC, nSize);
    // The same inset as in DrawRect; the corner diameters apply to the middle of the pen.
    double h = nSize / 2.0;
    RoundRectPath(hDC, rc.left + h, rc.top + h, rc.right - rc.left - nSize, rc.bottom - rc.top - nSize,
                  width / 2.0, height / 2.0);
    cairo_stroke(hDC);
    cairo_restore(hDC);
}

void CRenderEngine::FillRoundRect(HDC hDC, const RECT& rc, int width, int height, DWORD dwColor)
{
    if (!hDC || (dwColor >> 24) == 0)
        return;
    cairo_save(hDC);
    SetColor(hDC, dwColor);
    RoundRectPath(hDC, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top, width / 2.0, height / 2.0);
    cairo_fill(hDC);
    cairo_restore(hDC);
}

// With DT_CALCRECT this only measures: rc keeps its left and top while right and bottom are set to
// the text's size, and nothing is painted. Otherwise it paints inside rc.
void CRenderEngine::DrawText(HDC hDC, CPaintManagerUI* pManager, RECT& rc, LPCTSTR pstrText,
                             DWORD dwTextColor, int iFont, UINT uStyle)
{
    if (!pstrText)
        return;
    // Measuring does not depend on the caller's context, so a null hDC is fine there.
    cairo_t* cr = (hDC && !(uStyle & DT_CALCRECT)) ? hDC : MeasureContext();
    PangoLayout* layout = pango_cairo_create_layout(cr);
    pango_layout_set_font_description(layout, FontFor(pManager, iFont));
    std::string text = LayoutText(pstrText, uStyle);
    pango_layout_set_text(layout, text.c_str(), static_cast<int>(text.size()));
    ApplyLayoutStyle(layout, rc, uStyle, false);
    // Must follow ApplyLayoutStyle, because the lines can be counted only once the width and
    // wrapping are set.
    if ((uStyle & (DT_WORDBREAK | DT_WORD_ELLIPSIS)) == (DT_WORDBREAK | DT_WORD_ELLIPSIS) &&
        !(uStyle & (DT_SINGLELINE | DT_CALCRECT)))
        FitWordEllipsis(layout, rc, text);
    if (uStyle & DT_CALCRECT) {
        int w = 0, h = 0;
        pango_layout_get_pixel_size(layout, &w, &h);
        rc.right = rc.left + w;
        rc.bottom = rc.top + h;
        g_object_unref(layout);
        return;
    }
#ifdef MAIL_ROAD_QUERY
    DuiRoadNoteText(pManager, rc, pstrText);
#endif
    cairo_save(cr);
    // The clip lies inside the save, so the restore after painting removes it.
    if (!(uStyle & DT_NOCLIP)) {
        cairo_rectangle(cr, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top);
        cairo_clip(cr);
    }
    SetColor(cr, dwTextColor, true);
    cairo_move_to(cr, rc.left, rc.top + VerticalOffset(layout, rc, uStyle));
    pango_cairo_show_layout(cr, layout);
    cairo_restore(cr);
    g_object_unref(layout);
}

// Paints or measures marked-up text and reports where its links lie. On entry nLinkRects is the
// capacity of prcLinks and sLinks, on return the number filled; it stays 0 when only measuring.
void CRenderEngine::DrawHtmlText(HDC hDC, CPaintManagerUI* pManager, RECT& rc, LPCTSTR pstrText,
                                 DWORD dwTextColor, RECT* prcLinks, CDuiString* sLinks, int& nLinkRects,
                                 UINT uStyle)
{
    int maxLinks = nLinkRects;
    nLinkRects = 0;
    if (!pstrText)
        return;
    HtmlLayout html;
    ParseHtml(pManager, pstrText, html);
    // Done after parsing, because the n and p tags also produce line breaks. Swapping one byte for
    // one byte keeps the stored offsets valid.
    if (uStyle & DT_SINGLELINE)
        for (auto& ch : html.text)
            if (ch == '\n')
                ch = ' ';
    cairo_t* cr = (hDC && !(uStyle & DT_CALCRECT)) ? hDC : MeasureContext();
    PangoLayout* layout = pango_cairo_create_layout(cr);
    pango_layout_set_font_description(layout, FontFor(pManager, -1));
    pango_layout_set_text(layout, html.text.c_str(), static_cast<int>(html.text.size()));
    pango_layout_set_attributes(layout, html.attrs);
    // The layout holds its own reference to the attributes, so html.attrs is not to be used after
    // this.
    pango_attr_list_unref(html.attrs);
    ApplyLayoutStyle(layout, rc, uStyle, true);
    if (uStyle & DT_CALCRECT) {
        int w = 0, h = 0;
        pango_layout_get_pixel_size(layout, &w, &h);
        rc.right = rc.left + w;
        rc.bottom = rc.top + h;
        g_object_unref(layout);
        return;
    }
#ifdef MAIL_ROAD_QUERY
    DuiRoadNoteText(pManager, rc, pstrText);
#endif
    int dy = VerticalOffset(layout, rc, uStyle);
    cairo_save(cr);
    if (!(uStyle & DT_NOCLIP)) {
        cairo_rectangle(cr, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top);
        cairo_clip(cr);
    }
    SetColor(cr, dwTextColor, true);
    cairo_move_to(cr, rc.left, rc.top + dy);
    pango_cairo_show_layout(cr, layout);
    // Pango only left gaps for the pictures; they are painted here at the places of their
    // placeholders.
    for (auto& im : html.images) {
        PangoRectangle pos;
        pango_layout_index_to_pos(layout, im.index, &pos);
        int x = rc.left + pos.x / PANGO_SCALE;
        int lineH = pos.height / PANGO_SCALE;
        // Centres the picture in its line: a line height of 24 and a picture of 16 leave 4 pixels
        // above.
        int y = rc.top + dy + pos.y / PANGO_SCALE + (lineH - im.height) / 2;
        RECT dst{x, y, x + im.width, y + im.height};
        DrawImage(cr, im.image->hBitmap, dst, dst, {0, 0, im.width, im.height}, {0, 0, 0, 0}, true);
    }
    cairo_restore(cr);
    // Link rectangles, one per line a link covers.
    for (auto& l : html.links) {
        RECT cur{0, 0, 0, 0};
        bool open = false;
        // Stores the rectangle collected so far. One beyond the capacity is dropped, and a link
        // over several lines repeats its target for each of them.
        auto flush = [&] {
            if (open && nLinkRects < maxLinks && prcLinks) {
                prcLinks[nLinkRects] = cur;
                if (sLinks)
                    sLinks[nLinkRects] = l.target;
                ++nLinkRects;
            }
            open = false;
        };
        // Steps by whole UTF-8 characters, since a position inside a character is no valid start.
        for (int i = l.start; i < l.end;
             i = static_cast<int>(g_utf8_next_char(html.text.c_str() + i) - html.text.c_str())) {
            PangoRectangle p;
            pango_layout_index_to_pos(layout, i, &p);
            // The width is negative for right-to-left text, so both edges are sorted.
            int x0 = std::min(p.x, p.x + p.width) / PANGO_SCALE,
                x1 = std::max(p.x, p.x + p.width) / PANGO_SCALE;
            RECT r{rc.left + x0, rc.top + dy + p.y / PANGO_SCALE, rc.left + x1,
                   rc.top + dy + (p.y + p.height) / PANGO_SCALE};
            // A different top means the link went on to another line, which needs a rectangle of
            // its own.
            if (open && r.top != cur.top)
                flush();
            if (!open) {
                cur = r;
                open = true;
            } else {
                cur.left = std::min(cur.left, r.left);
                cur.right = std::max(cur.right, r.right);
            }
        }
        // The last line has no following character to trigger its storing.
        flush();
    }
    g_object_unref(layout);
}

SIZE CRenderEngine::GetTextSize(HDC, CPaintManagerUI* pManager, LPCTSTR pstrText, int iFont, UINT uStyle)
{
    // Starting at 0,0 makes right and bottom the size itself. The 9999 matters as the width at
    // which DT_WORDBREAK text wraps.
    RECT rc{0, 0, 9999, 9999};
    DrawText(nullptr, pManager, rc, pstrText, 0, iFont, (uStyle & ~(DT_CENTER | DT_RIGHT)) | DT_CALCRECT);
    return {rc.right, rc.bottom};
}

// Doubles the two opening characters, which ParseHtml reads back as one: "a<b" becomes "a<<b".
// Closing characters have a meaning only after an opener and can stay as they are.
CDuiString CRenderEngine::EscapeHtmlText(LPCTSTR pstrText)
{
    CDuiString out;
    for (const wchar_t* p = pstrText ? pstrText : L""; *p; ++p) {
        if (*p == L'<' || *p == L'{')
            out += *p;
        out += *p;
    }
    return out;
}

// Parses the markup and keeps only its text on one line: "<b>Hi</b><n>you" gives "Hi you". With no
// paint manager pictures are not looked up, so they leave nothing behind.
CDuiString CRenderEngine::HtmlPlainText(LPCTSTR pstrText)
{
    HtmlLayout html;
    ParseHtml(nullptr, pstrText, html);
    // The attributes are not needed here, but the list must still be released.
    pango_attr_list_unref(html.attrs);
    std::wstring text;
    for (wchar_t c : DuiFromUtf8(html.text))
        if (c != 0xFFFC)
            text += c == L'\n' ? L' ' : c;
    const size_t first = text.find_first_not_of(L" \t");
    // Text of nothing but spaces and tabs ends here, before the trimming that relies on a first
    // character.
    if (first == std::wstring::npos)
        return CDuiString();
    return text.substr(first, text.find_last_not_of(L" \t") - first + 1).c_str();
}

// Picks the control's own colour, then the paint manager's default, then a fixed grey. A colour of
// 0 means not set, and a disabled control without its own disabled colour does not fall back to
// its normal one.
DWORD DuiTextColor(CPaintManagerUI* pm, bool enabled, DWORD own, DWORD ownDisabled)
{
    if (enabled)
        return own ? own : (pm ? pm->GetDefaultFontColor() : 0xFF333333);
    return ownDisabled ? ownDisabled : (pm ? pm->GetDefaultDisabledColor() : 0xFFA7A6AA);
}

} // namespace DuiLib
