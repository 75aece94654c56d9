/*
 * Implements a text edit in two layers: a core that holds text, selection, scroll offsets and a
 * cache of Pango layouts, and a control that turns its rectangle, font and events into calls on
 * that core. Each measuring or drawing call takes a frame (manager, font, rectangle), and Prepare
 * compares it and the text with the cache before positions are read. The text is split into
 * paragraphs whose sizes start as estimates and become exact when ParaLayout lays them out, so a
 * long text is not laid out whole. Events pass from DoEvent to the scroll bar, then to the shared
 * handler, then to the label base. An edit reported as changed ends in Changed, which scrolls,
 * repaints and notifies.
 */
#include "platform/dui/UIEdit.h"
#include "platform/dui/Clipboard.h"
#include "platform/dui/WindowSystemInternal.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cwchar>

namespace DuiLib {

namespace {

// A 1x1 surface and its context, created on first use and kept for the life of the process.
// Nothing is drawn on it; layouts need a cairo context to be created for.
cairo_t* Measure()
{
    static cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    static cairo_t* cr = cairo_create(s);
    return cr;
}

// Reads the color as 0xAARRGGBB but ignores the top byte, so text is drawn opaque. 0xFF202124
// gives 32/255, 33/255 and 36/255.
void SetSource(HDC hDC, DWORD color)
{
    cairo_set_source_rgba(hDC, ((color >> 16) & 0xFF) / 255.0, ((color >> 8) & 0xFF) / 255.0,
                          (color & 0xFF) / 255.0, 1);
}

// In pixels. TextRect takes 2 more off the text as a gap, and ScrollThumb starts the bar after
// that same gap; the two must agree.
const int kScrollBarWidth = 8;

} // namespace

// ---- shared text core

UINT CEditTextCore::ControlFlags() const
{
    return UIFLAG_SETCURSOR | UIFLAG_TABSTOP | (multiLine && wantReturn ? UIFLAG_WANTRETURN : 0);
}

std::wstring CEditTextCore::SelectedText() const
{
    return m_text.substr(static_cast<size_t>(SelStart()), static_cast<size_t>(SelEnd() - SelStart()));
}

// A password becomes one mask character per stored character, so caret and selection indexes mean
// the same in the shown text as in the real one.
std::wstring CEditTextCore::Shown() const
{
    if (!password)
        return m_text;
    return std::wstring(m_text.size(), passwordChar);
}

// A negative caret means the end of the text, while a negative anchor clamps to 0. On five
// characters SetSel(0, -1) gives anchor 0 and caret 5, which selects everything.
void CEditTextCore::SetSel(long anchor, long caret)
{
    long n = Length();
    if (caret < 0)
        caret = n;
    m_anchor = std::clamp(anchor, 0L, n);
    m_caret = std::clamp(caret, 0L, n);
}

// Returns true when something was removed. Anchor and caret both end at the start of the gap,
// which is where ReplaceSel then inserts.
bool CEditTextCore::EraseSelection()
{
    long a = SelStart(), b = SelEnd();
    if (a == b)
        return false;
    m_text.erase(static_cast<size_t>(a), static_cast<size_t>(b - a));
    m_caret = m_anchor = a;
    return true;
}

// Filters the new text, cuts it to the room left and only then touches the selection, so a refused
// insertion leaves everything as it was. Returns true when text was removed or inserted. It does
// not look at readOnly; callers that must respect it check first.
bool CEditTextCore::ReplaceSel(const std::wstring& text)
{
    std::wstring t;
    for (size_t i = 0; i < text.size(); ++i) {
        wchar_t c = text[i];
        if (c == L'\r') {
            // A pasted CR LF is one line break.
            if (i + 1 < text.size() && text[i + 1] == L'\n')
                continue;
            c = L'\n';
        }
        // A line break that reaches a single-line edit is dropped, so pasted lines are joined
        // without a separator.
        if (c == L'\n' && !multiLine)
            continue;
        if (c < 0x20 && c != L'\t' && c != L'\n')
            continue;
        // Digits only: signs, spaces, tabs and line breaks go too.
        if (numberOnly && !(c >= L'0' && c <= L'9'))
            continue;
        t.push_back(c);
    }
    // A maxChar of 0 means no limit.
    if (maxChar > 0) {
        // The selection is about to go, so it does not count. With maxChar 10, 8 characters and 3
        // of them selected, kept is 5 and room is 5, so a paste of 7 is cut to 5. The test for
        // kept >= maxChar stops the unsigned subtraction from wrapping when the program has set a
        // longer text.
        size_t kept = m_text.size() - static_cast<size_t>(SelEnd() - SelStart());
        size_t room = kept >= maxChar ? 0 : maxChar - kept;
        if (t.size() > room)
            t.resize(room);
    }
    // Text that is refused whole changes nothing, the selection included.
    if (t.empty() && !text.empty())
        return false;
    bool erased = EraseSelection();
    // An empty replacement is a plain deletion, so the result depends on whether there was a
    // selection.
    if (t.empty())
        return erased;
    m_text.insert(static_cast<size_t>(m_caret), t);
    m_caret += static_cast<long>(t.size());
    m_anchor = m_caret;
    return true;
}

CEditTextCore::~CEditTextCore()
{
    ClearCache();
}

namespace {
// Layouts kept for the paragraphs last used: enough for a screenful.
const size_t kLiveLayouts = 256;
} // namespace

// Releases the layouts and the font copy but keeps the paragraphs. The totals go back to zero
// because Prepare adds up the paragraph heights and line counts again afterwards; calling this
// without that would leave them at zero.
void CEditTextCore::DropLayouts() const
{
    LayoutCache& c = m_cache;
    // live lists the indexes whose layout pointer is set, so walking it releases each reference
    // once.
    for (size_t i : c.live)
        g_object_unref(c.layouts[i]);
    c.live.clear();
    c.layouts.assign(c.paras.size(), nullptr);
    c.height = 0;
    c.lines = 0;
    c.settled = 0;
    c.anchor = 0;
    c.shift = 0;
    if (c.font)
        pango_font_description_free(c.font);
    c.font = nullptr;
}

void CEditTextCore::ClearCache() const
{
    LayoutCache& c = m_cache;
    // The paragraphs go first so that DropLayouts resizes the layout array to zero. It can still
    // release the old layouts, since it finds them through live and not through the paragraphs.
    c.paras.clear();
    DropLayouts();
    c.valid = false;
}

// Returns a new reference that the caller owns: ParaLayout stores it in the cache, the sampling in
// Prepare releases it. Font, width and line mode come from the cache, so these must be set before
// the call.
PangoLayout* CEditTextCore::NewLayout(const Paragraph& p) const
{
    const LayoutCache& c = m_cache;
    PangoLayout* l = pango_cairo_create_layout(Measure());
    if (c.font)
        pango_layout_set_font_description(l, c.font);
    pango_layout_set_text(l, c.utf8.c_str() + p.byte, static_cast<int>(p.bytes));
    if (c.multiLine) {
        if (c.width > 0) {
            // Pango counts in units of 1/1024 pixel (PANGO_SCALE), so a width of 100 pixels is
            // passed as 102400.
            pango_layout_set_width(l, c.width * PANGO_SCALE);
            pango_layout_set_wrap(l, PANGO_WRAP_WORD_CHAR);
            // Words broken at the edge get no hyphen: the text is the user's.
            PangoAttrList* attrs = pango_attr_list_new();
            pango_attr_list_insert(attrs, pango_attr_insert_hyphens_new(FALSE));
            pango_layout_set_attributes(l, attrs);
            pango_attr_list_unref(attrs);
        }
    } else {
        // Keeps a line separator in the text from starting a second line, so a single-line edit
        // remains one line even if the program set text with breaks.
        pango_layout_set_single_paragraph_mode(l, TRUE);
    }
    return l;
}

namespace {
// Beyond this many characters the text is checked by its length and a sample:
// comparing megabytes on every paint would cost more than the paint, and long
// texts are set whole, not edited in place by their owners.
const size_t kWholeCheck = 256 * 1024;
// Serves both as the distance between sampled characters and as the length of the tail that is
// kept whole.
const size_t kSampleStep = 997;
} // namespace

// Records what SameText later compares against. Up to kWholeCheck characters that is a full copy;
// beyond it, each 997th character followed by the last 997. A text of 300000 characters keeps 301
// + 997 = 1298 of them.
void CEditTextCore::KeepText() const
{
    LayoutCache& c = m_cache;
    c.length = m_text.size();
    if (m_text.size() <= kWholeCheck) {
        c.text = m_text;
        return;
    }
    std::wstring sample;
    sample.reserve(m_text.size() / kSampleStep + 1 + kSampleStep);
    for (size_t i = 0; i < m_text.size(); i += kSampleStep)
        sample.push_back(m_text[i]);
    sample.append(m_text, m_text.size() - kSampleStep, kSampleStep);
    c.text.swap(sample);
}

// Must walk the text in the same order as KeepText stored it: first the length, then the sampled
// characters, then the tail starting at position k.
bool CEditTextCore::SameText() const
{
    const LayoutCache& c = m_cache;
    if (c.length != m_text.size())
        return false;
    if (m_text.size() <= kWholeCheck)
        return c.text == m_text;
    size_t k = 0;
    for (size_t i = 0; i < m_text.size(); i += kSampleStep)
        if (c.text[k++] != m_text[i])
            return false;
    return c.text.compare(k, kSampleStep, m_text, m_text.size() - kSampleStep, kSampleStep) == 0;
}

// Brings the cache in line with the text, modes, font and width, and returns at once when nothing
// differs. It has to run before paragraphs or layouts are read. It is const because the cache is
// not part of the edit's visible state.
void CEditTextCore::Prepare(const Frame& f) const
{
    LayoutCache& c = m_cache;
    PangoFontDescription* font = f.pm ? f.pm->GetFont(f.font) : nullptr;
    // A single line does not wrap, so its width is held at 0 and resizing the control does not
    // throw its layout away.
    int width = multiLine ? std::max(0, static_cast<int>(f.rc.right - f.rc.left)) : 0;
    // Fonts are compared by value, against the cache's own copy, after checking that both or
    // neither exist.
    bool sameFont = (font == nullptr) == (c.font == nullptr) &&
                    (!font || pango_font_description_equal(font, c.font));
    bool sameText = c.valid && c.multiLine == multiLine && c.password == password &&
                    (!password || c.passwordChar == passwordChar) && SameText();
    if (sameText && sameFont && c.width == width)
        return;
    if (sameText) {
        // Another width or font: the paragraphs stay, their layouts go.
        DropLayouts();
    } else {
        ClearCache();
        c.multiLine = multiLine;
        c.password = password;
        c.passwordChar = passwordChar;
        KeepText();
        c.utf8 = password ? DuiToUtf8(Shown()) : DuiToUtf8(m_text);
        // Paragraphs at the line breaks; one line shows the whole text.
        const std::string& u = c.utf8;
        Paragraph p;
        long chars = 0, wide = 0;
        // The loop runs one step past the last byte so that the end of the text closes the last
        // paragraph. Empty text therefore still yields one empty paragraph, and text ending in a
        // break yields an empty last one; code that reads paras[0] relies on this.
        for (size_t i = 0; i <= u.size(); ++i) {
            bool end = i == u.size();
            if (!end && !(multiLine && u[i] == '\n')) {
                unsigned char b = static_cast<unsigned char>(u[i]);
                // Bytes of the form 10xxxxxx continue a UTF-8 character and are not counted. A
                // lead byte of 0xC0 or more marks a character outside ASCII, which the estimates
                // below treat as wide.
                if ((b & 0xC0) != 0x80)
                    ++chars;
                if (b >= 0xC0)
                    ++wide;
                continue;
            }
            // For "ab\ncd" the first paragraph gets start 0, byte 0 and length 2. The break itself
            // takes one character and one byte, so the second gets start 3, byte 3 and length 2.
            p.bytes = i - p.byte;
            p.length = chars - p.start;
            p.wide = wide;
            c.paras.push_back(p);
            p.start = chars + 1;
            p.byte = i + 1;
            ++chars;
            wide = 0;
        }
        c.layouts.assign(c.paras.size(), nullptr);
        c.valid = true;
    }
    // The old copy was freed by DropLayouts or ClearCache above. Font and width must be in place
    // before the samples, because NewLayout reads them.
    c.font = font ? pango_font_description_copy(font) : nullptr;
    c.width = width;
    // Estimates for paragraphs not laid out yet, from sample layouts: the
    // width of a narrow and of a wide character, the height of a line with
    // narrow characters only and of one with others too.
    auto sample = [&](const char* text, int& w, int& h) {
        PangoLayout* l = NewLayout(Paragraph{});
        // Turns wrapping off so that the sample stays on one line however narrow the control is.
        pango_layout_set_width(l, -1);
        pango_layout_set_text(l, text, -1);
        PangoRectangle logical;
        pango_layout_get_extents(l, nullptr, &logical);
        w = logical.width;
        h = logical.height;
        g_object_unref(l);
    };
    const char narrowSample[] = "the quick brown fox jumps over the lazy dog, THE QUICK 0123456789";
    int narrowW = 0, narrowH = 0, wideW = 0, wideH = 0;
    sample(narrowSample, narrowW, narrowH);
    sample("\xe4\xb8\xad\xe6\x96\x87\xe5\xad\x97x", wideW, wideH);
    // sizeof counts the terminating zero, hence the minus one.
    narrowW /= static_cast<int>(sizeof narrowSample - 1);
    // The second sample is three wide characters and one narrow one, so one narrow width comes off
    // before dividing by three.
    wideW = (wideW - narrowW) / 3;
    const long long line = static_cast<long long>(width) * PANGO_SCALE;
    for (Paragraph& q : c.paras) {
        // The estimated width is divided by the line width and rounded up. Thirty narrow
        // characters of 7 pixels in a 100-pixel line need 210 pixels, so 3 lines. An empty
        // paragraph still counts as one line.
        long long px = static_cast<long long>(q.length - q.wide) * narrowW + static_cast<long long>(q.wide) * wideW;
        q.lines = line > 0 ? static_cast<int>(std::max(1LL, (px + line - 1) / line)) : 1;
        q.height = q.lines * (q.wide ? wideH : narrowH);
        q.width = static_cast<int>(line > 0 ? std::min(px, line) : std::min<long long>(px, INT32_MAX));
        q.measured = false;
        // The totals start from zero here, and ParaLayout later corrects them by the difference
        // between estimate and measurement.
        c.height += q.height;
        c.lines += q.lines;
    }
    // A short text is laid out whole at once, so that its line count is
    // exact; of a long one only what is shown or asked for.
    const size_t kUpFrontBytes = 64 * 1024;
    // The first paragraph is laid out whatever the size of the text. For a single line it is the
    // whole text, and ScrollToCaret needs its exact width.
    for (size_t i = 0; i < c.paras.size() && (i == 0 || c.utf8.size() <= kUpFrontBytes); ++i)
        ParaLayout(i);
}

// Returns the layout of paragraph i, creating it when needed and correcting the totals on its
// first measurement. The cache keeps the reference, so callers must not release it, nor hold the
// pointer while many other paragraphs are laid out. Although const, it can move m_scrollY. Prepare
// must have run and i must be in range.
PangoLayout* CEditTextCore::ParaLayout(size_t i) const
{
    LayoutCache& c = m_cache;
    if (c.layouts[i])
        return c.layouts[i];
    // At the limit the layout created longest ago goes, whether or not it was used since. Its
    // paragraph keeps its measured size.
    if (c.live.size() >= kLiveLayouts) {
        size_t old = c.live.front();
        c.live.erase(c.live.begin());
        g_object_unref(c.layouts[old]);
        c.layouts[old] = nullptr;
    }
    Paragraph& q = c.paras[i];
    PangoLayout* l = c.layouts[i] = NewLayout(q);
    c.live.push_back(i);
    // Done once per paragraph: a layout made again after being dropped finds measured set and does
    // not correct the totals twice.
    if (!q.measured) {
        PangoRectangle logical;
        pango_layout_get_extents(l, nullptr, &logical);
        int lines = std::max(1, pango_layout_get_line_count(l));
        int dh = logical.height - q.height;
        c.height += dh;
        c.lines += lines - q.lines;
        // Paragraph i starts where it did, but those after it have moved, so their positions are
        // marked for Settle to recompute.
        if (dh != 0 || lines != q.lines)
            c.settled = std::min(c.settled, i + 1);
        // Above the view, the view moves with the text it shows.
        if (multiLine && i < c.anchor && dh != 0) {
            // shift collects what is less than a whole pixel. A growth of 1536 units moves the
            // view by 1 pixel and leaves 512; another 512 then completes the next pixel.
            c.shift += dh;
            m_scrollY += c.shift / PANGO_SCALE;
            c.shift %= PANGO_SCALE;
        }
        q.height = logical.height;
        q.width = logical.width;
        q.lines = lines;
        q.measured = true;
    }
    return l;
}

// Fills in y and firstLine up to and including paragraph i by adding up the sizes before it.
// Entries below settled are already right, so repeated calls cost little. An i past the end means
// all paragraphs. The loop starts at 1 at the earliest, since each entry is built from the one
// before.
void CEditTextCore::Settle(size_t i) const
{
    LayoutCache& c = m_cache;
    auto& ps = c.paras;
    size_t end = i >= ps.size() ? ps.size() : i + 1;
    for (size_t k = std::max<size_t>(c.settled, 1); k < end; ++k) {
        ps[k].y = ps[k - 1].y + ps[k - 1].height;
        ps[k].firstLine = ps[k - 1].firstLine + ps[k - 1].lines;
    }
    c.settled = std::max(c.settled, end);
}

// Finds the last paragraph that starts at or before index. In "ab\ncd" the starts are 0 and 3, so
// index 2, the break itself, belongs to the first paragraph and index 3 to the second. Indexes
// outside the text give the first or last paragraph.
size_t CEditTextCore::ParaOfChar(long index) const
{
    const auto& ps = m_cache.paras;
    auto it = std::upper_bound(ps.begin(), ps.end(), index,
                               [](long v, const Paragraph& p) { return v < p.start; });
    return it == ps.begin() ? 0 : static_cast<size_t>(it - ps.begin()) - 1;
}

// The binary search needs the y values in order and up to date, so all of them are settled first.
// A y above the text gives the first paragraph, one below it the last.
size_t CEditTextCore::ParaOfY(long long y) const
{
    Settle(static_cast<size_t>(-1));
    const auto& ps = m_cache.paras;
    auto it = std::upper_bound(ps.begin(), ps.end(), y, [](long long v, const Paragraph& p) { return v < p.y; });
    return it == ps.begin() ? 0 : static_cast<size_t>(it - ps.begin()) - 1;
}

// Lays out paragraphs from i downwards until their heights add up to height, in Pango units, or
// the text ends. Returns the index of the last one laid out.
size_t CEditTextCore::MeasureDown(size_t i, long long height) const
{
    const auto& ps = m_cache.paras;
    long long covered = 0;
    for (; i < ps.size(); ++i) {
        ParaLayout(i);
        covered += ps[i].height;
        if (covered >= height || i + 1 == ps.size())
            break;
    }
    return std::min(i, ps.size() - 1);
}

// The same going up, beginning with paragraph i itself. Testing k before decrementing it lets the
// unsigned counter reach 0 without wrapping.
void CEditTextCore::MeasureUp(size_t i, long long height) const
{
    const auto& ps = m_cache.paras;
    long long covered = 0;
    for (size_t k = i + 1; k-- > 0 && covered < height;) {
        ParaLayout(k);
        covered += ps[k].height;
    }
}

// Scrolls to wantY, limited to the range the text allows, and lays out paragraphs there. Since
// laying out replaces estimates, the limit can move: with a view of 200, content of 1100 and wantY
// 1000, y is 900; if the content turns out to be 1150, the limit is 950 and another round runs.
// Four rounds at most keep it from going on for long.
void CEditTextCore::MeasureView(const Frame& f, int wantY)
{
    int height = f.rc.bottom - f.rc.top;
    // Laying out may change the text's height, and with it how far the view can go.
    for (int round = 0; round < 4; ++round) {
        int y = std::clamp(wantY, 0, std::max(0, ContentPixels() - height));
        long long units = static_cast<long long>(y) * PANGO_SCALE;
        size_t first = ParaOfY(units);
        m_scrollY = y;
        // ParaLayout compares against anchor to tell whether a paragraph lies above the view, so
        // it is set before anything is laid out.
        m_cache.anchor = first;
        m_cache.shift = 0;
        size_t last = MeasureDown(first, m_cache.paras[first].y + height * PANGO_SCALE - units + 1);
        // At the end of the text the last page is measured upwards as well, because its real
        // height decides how far the view can go.
        if (last + 1 == m_cache.paras.size())
            MeasureUp(last, static_cast<long long>(height) * PANGO_SCALE);
        if (y == std::clamp(wantY, 0, std::max(0, ContentPixels() - height)))
            break;
    }
    // Laying out may have moved both the scroll offset and the paragraphs, so the anchor is looked
    // up again from where the view ended.
    m_cache.anchor = ParaOfY(static_cast<long long>(m_scrollY) * PANGO_SCALE);
    m_cache.shift = 0;
}

// Turns a character index of the whole text into a byte offset inside the paragraph, which is what
// Pango works with. Indexes outside the paragraph are clamped to its start or end; Paint uses that
// for selections that begin in an earlier paragraph.
int CEditTextCore::LocalByte(const Paragraph& p, long index) const
{
    const char* text = m_cache.utf8.c_str() + p.byte;
    return static_cast<int>(g_utf8_offset_to_pointer(text, std::clamp(index - p.start, 0L, p.length)) - text);
}

// The reverse of LocalByte: a byte offset in the paragraph becomes a character index in the whole
// text.
long CEditTextCore::LocalChar(const Paragraph& p, int byteIndex) const
{
    const char* text = m_cache.utf8.c_str() + p.byte;
    return p.start + static_cast<long>(g_utf8_pointer_to_offset(text, text + byteIndex));
}

// Rounds up so that a partly used pixel row counts: 2049 units are 3 pixels.
int CEditTextCore::ContentPixels() const
{
    return static_cast<int>((m_cache.height + PANGO_SCALE - 1) / PANGO_SCALE);
}

// Gives a character's place in Pango units, x from the left of the paragraph and y from the top of
// the whole text, with no scrolling applied. Needs Prepare first.
void CEditTextCore::PosUnits(long index, int& x, long long& y, int& height) const
{
    size_t i = ParaOfChar(index);
    PangoLayout* l = ParaLayout(i);
    // Earlier measurements may have moved this paragraph, so its y is settled before it is read
    // below.
    Settle(i);
    const Paragraph& p = m_cache.paras[i];
    PangoRectangle pos;
    pango_layout_index_to_pos(l, LocalByte(p, index), &pos);
    x = pos.x;
    y = p.y + pos.y;
    height = pos.height;
}

// Counts wrapped lines, not paragraphs. It is exact up to 64 KB of UTF-8; for longer text it
// includes estimates and can change as more is laid out.
int CEditTextCore::LineCount(const Frame& f) const
{
    Prepare(f);
    return static_cast<int>(std::max(1L, m_cache.lines));
}

// With a manager this is the font's own height and needs no layout. Without one it is measured at
// the first position of the text, and is at least 1.
int CEditTextCore::LineHeight(const Frame& f) const
{
    if (f.pm)
        return f.pm->GetFontInfo(f.font)->tmHeight;
    Prepare(f);
    PangoRectangle r;
    pango_layout_index_to_pos(ParaLayout(0), 0, &r);
    return std::max(1, r.height / PANGO_SCALE);
}

int CEditTextCore::ContentHeight(const Frame& f) const
{
    Prepare(f);
    return std::max(ContentPixels(), LineHeight(f));
}

// Returns a zero-based line number that counts wrapped lines. Paragraphs above that are not yet
// laid out contribute their estimated line count.
int CEditTextCore::LineFromChar(const Frame& f, long index) const
{
    Prepare(f);
    size_t i = ParaOfChar(index);
    PangoLayout* l = ParaLayout(i);
    Settle(i);
    const Paragraph& p = m_cache.paras[i];
    int line = 0, x = 0;
    pango_layout_index_to_line_x(l, LocalByte(p, index), FALSE, &line, &x);
    return p.firstLine + line;
}

// Several lines start at the top, moved up by the scroll offset. A single line is centered: a
// frame from 10 to 40 with content 20 high starts at 15. Content taller than the frame sticks out
// equally at both ends.
int CEditTextCore::TextTop(const Frame& f, int contentHeight) const
{
    if (multiLine)
        return f.rc.top - m_scrollY;
    return f.rc.top + (f.rc.bottom - f.rc.top - contentHeight) / 2;
}

// Converts a character position to control pixels as a rectangle one pixel wide. The caller must
// have run Prepare.
RECT CEditTextCore::PosOf(const Frame& f, long index) const
{
    int px = 0, ph = 0;
    long long py = 0;
    PosUnits(index, px, py, ph);
    int x = f.rc.left + px / PANGO_SCALE - (multiLine ? 0 : m_scrollX);
    int y = TextTop(f, ContentPixels()) + static_cast<int>(py / PANGO_SCALE);
    int ch = std::max(1, ph / PANGO_SCALE);
    // A position without a usable height would give an invisible caret, so the line height takes
    // its place.
    if (ch <= 1)
        ch = LineHeight(f);
    return {x, y, x + 1, y + ch};
}

RECT CEditTextCore::CaretRect(const Frame& f) const
{
    Prepare(f);
    return PosOf(f, m_caret);
}

// Finds the caret index nearest a point. A single line ignores the point's y, so the mouse may
// leave the line vertically during a drag.
long CEditTextCore::CharAt(const Frame& f, POINT pt) const
{
    Prepare(f);
    int x = pt.x - f.rc.left + (multiLine ? 0 : m_scrollX);
    long long y = static_cast<long long>(multiLine ? pt.y - TextTop(f, ContentPixels()) : 0) * PANGO_SCALE;
    size_t i = ParaOfY(y);
    PangoLayout* l = ParaLayout(i);
    // Laid out, a paragraph may end above the point: the point is in one below.
    const auto& ps = m_cache.paras;
    while (i + 1 < ps.size() && y >= ps[i].y + ps[i].height) {
        l = ParaLayout(++i);
        Settle(i);
    }
    const Paragraph& p = ps[i];
    int index = 0, trailing = 0;
    pango_layout_xy_to_index(l, x * PANGO_SCALE, static_cast<int>(y - p.y), &index, &trailing);
    // trailing is above zero when the point lies in the far half of a character, which puts the
    // caret after that character.
    return std::clamp(LocalChar(p, index) + trailing, 0L, Length());
}

// Moves the view by as little as brings the caret into it. Without a visible area there is nothing
// to place, so it returns before measuring.
void CEditTextCore::ScrollToCaret(const Frame& f)
{
    int width = f.rc.right - f.rc.left, height = f.rc.bottom - f.rc.top;
    if (width <= 0 || height <= 0)
        return;
    Prepare(f);
    if (multiLine) {
        // The page the caret may land on is laid out before it is placed.
        size_t i = ParaOfChar(m_caret);
        MeasureUp(i, static_cast<long long>(height) * PANGO_SCALE);
        MeasureDown(i, static_cast<long long>(height) * PANGO_SCALE);
    }
    int px = 0, ph = 0;
    long long py = 0;
    PosUnits(m_caret, px, py, ph);
    if (multiLine) {
        // With height 100, offset 50 and a caret from 160 to 180, the bottom is 30 too low and y
        // becomes 80. The top is checked last, so a line taller than the view shows its beginning.
        int top = static_cast<int>(py / PANGO_SCALE), bottom = top + std::max(1, ph / PANGO_SCALE);
        int y = m_scrollY;
        if (bottom - y > height)
            y = bottom - height;
        if (top - y < 0)
            y = top;
        MeasureView(f, y);
        return;
    }
    int total = (m_cache.paras[0].width + PANGO_SCALE - 1) / PANGO_SCALE;
    int x = px / PANGO_SCALE;
    // Two pixels are kept free so that the caret fits at the right edge: with width 100 and the
    // caret at 150, the offset becomes 52.
    if (x - m_scrollX > width - 2)
        m_scrollX = x - width + 2;
    if (x - m_scrollX < 0)
        m_scrollX = x;
    // After a deletion the text may be shorter than the old offset assumed; the clamp pulls it
    // back so that no needless blank stays on the right.
    m_scrollX = std::clamp(m_scrollX, 0, std::max(0, total - width + 2));
}

void CEditTextCore::SetScrollY(const Frame& f, int y)
{
    if (!multiLine) {
        int height = f.rc.bottom - f.rc.top;
        m_scrollY = std::clamp(y, 0, std::max(0, ContentHeight(f) - height));
        return;
    }
    Prepare(f);
    // A step of a page or two moves the text by just as much: what it passes
    // over is laid out first, the view keeping its place meanwhile. A longer
    // jump lands where the estimates put it.
    int height = f.rc.bottom - f.rc.top, step = y - m_scrollY;
    if (step != 0 && std::abs(step) <= 2 * height) {
        long long top = static_cast<long long>(m_scrollY) * PANGO_SCALE;
        // Makes the paragraph at the top of the view the anchor, so that measuring those above it
        // shifts m_scrollY by their change in height.
        size_t anchor = m_cache.anchor = ParaOfY(top);
        m_cache.shift = 0;
        // Going up, what lies above the anchor is measured for the length of the step. Going down,
        // the hidden part of the anchor paragraph is added to the view and the step.
        if (step < 0 && anchor > 0)
            MeasureUp(anchor - 1, static_cast<long long>(-step) * PANGO_SCALE);
        else if (step > 0)
            MeasureDown(anchor, top - m_cache.paras[anchor].y + static_cast<long long>(height + step) * PANGO_SCALE);
        // Taken again from m_scrollY, which may have moved. From 1000 with a step of -300, if the
        // paragraphs above prove 40 pixels taller, the offset is now 1040 and the target 740.
        y = m_scrollY + step;
    }
    MeasureView(f, y);
}

// Returns true when the key was used, even if nothing moved. changed is set just for deletions;
// the caller then sends the notification.
bool CEditTextCore::HandleKey(const Frame& f, TCHAR vk, bool shift, bool ctrl, bool& changed)
{
    changed = false;
    long n = Length();
    // Without Shift the anchor follows the caret, which drops the selection; with Shift it stays
    // and the selection grows or shrinks.
    auto move = [&](long to) {
        m_caret = std::clamp(to, 0L, n);
        if (!shift)
            m_anchor = m_caret;
        ScrollToCaret(f);
    };
    // Finds the start or end of the wrapped line the caret is on, not of the paragraph. The
    // paragraph's bounds serve when Pango returns no line.
    auto lineEdge = [&](bool end) {
        Prepare(f);
        size_t i = ParaOfChar(m_caret);
        const Paragraph& p = m_cache.paras[i];
        PangoLayout* l = ParaLayout(i);
        int line = 0, x = 0;
        pango_layout_index_to_line_x(l, LocalByte(p, m_caret), FALSE, &line, &x);
        PangoLayoutLine* pl = pango_layout_get_line_readonly(l, line);
        if (!pl)
            return end ? p.start + p.length : p.start;
        return end ? LocalChar(p, pl->start_index + pl->length) : LocalChar(p, pl->start_index);
    };
    switch (vk) {
    case VK_LEFT:
        // With a selection and no Shift, the arrow goes to the selection's near edge and not one
        // character on.
        move(!shift && HasSelection() ? SelStart() : m_caret - 1);
        return true;
    case VK_RIGHT:
        move(!shift && HasSelection() ? SelEnd() : m_caret + 1);
        return true;
    case VK_HOME:
        move(multiLine && !ctrl ? lineEdge(false) : 0);
        return true;
    case VK_END:
        move(multiLine && !ctrl ? lineEdge(true) : n);
        return true;
    case VK_UP:
    case VK_DOWN:
    case VK_PRIOR:
    case VK_NEXT: {
        // A single line has no use for these keys; false lets the owner pass them on.
        if (!multiLine)
            return false;
        RECT c = CaretRect(f);
        int lh = LineHeight(f);
        // A page is the view less one line, so one line of context stays visible, but it is at
        // least one line.
        int page = std::max(lh, static_cast<int>(f.rc.bottom - f.rc.top) - lh);
        int dy = vk == VK_UP ? -lh : vk == VK_DOWN ? lh : vk == VK_PRIOR ? -page : page;
        // Aims from the middle of the caret's line, at the same x. A caret from 100 to 120 with
        // lines of 20 gives 130 for Down, well inside the next line. Targets beyond the text go to
        // its start or end.
        int y = (c.top + c.bottom) / 2 + dy;
        int h = ContentPixels();
        int top = TextTop(f, h);
        if (y < top)
            move(0);
        else if (y >= top + h)
            move(n);
        else
            move(CharAt(f, {c.left, y}));
        return true;
    }
    case VK_DELETE:
    case VK_BACK:
        // Backspace is handled here; the WM_CHAR that follows is ignored.
        if (readOnly)
            return true;
        // With nothing selected, the neighboring character is selected first so that
        // EraseSelection handles both cases. At the ends of the text no selection arises and
        // changed stays false.
        if (!HasSelection()) {
            if (vk == VK_DELETE && m_caret < n)
                m_anchor = m_caret + 1;
            else if (vk == VK_BACK && m_caret > 0)
                m_anchor = m_caret - 1;
        }
        changed = EraseSelection();
        ScrollToCaret(f);
        return true;
    default:
        if (ctrl && (vk == 'A' || vk == 'a')) {
            SetSel(0, -1);
            ScrollToCaret(f);
            return true;
        }
        return false;
    }
}

// Begins a drag that lasts until Release. With extend the old anchor is kept, so Shift and a click
// select up to the point.
void CEditTextCore::Press(const Frame& f, POINT pt, bool extend)
{
    m_caret = CharAt(f, pt);
    if (!extend)
        m_anchor = m_caret;
    m_dragging = true;
    ScrollToCaret(f);
}

// Moves just the caret; the anchor set by Press marks the other end of the selection.
void CEditTextCore::Drag(const Frame& f, POINT pt)
{
    if (!m_dragging)
        return;
    m_caret = CharAt(f, pt);
    ScrollToCaret(f);
}

// Draws selection, text and caret inside clip, in that order, so that text lies over its
// highlight. It lays out what it needs, so it may refine estimates while painting.
void CEditTextCore::Paint(HDC hDC, const Frame& f, const RECT& clip, DWORD color, bool focused,
                          bool showCaret) const
{
    Prepare(f);
    int x = f.rc.left - (multiLine ? 0 : m_scrollX);
    int y = TextTop(f, ContentPixels());
    cairo_save(hDC);
    cairo_rectangle(hDC, clip.left, clip.top, clip.right - clip.left, clip.bottom - clip.top);
    cairo_clip(hDC);
    // The selection is highlighted while the edit has the focus; without it the selection is kept
    // but not drawn.
    bool selection = focused && HasSelection();
    // Only the paragraphs and lines in the clip are drawn: a long text costs
    // no more than a short one.
    size_t first = ParaOfY(static_cast<long long>(clip.top - y) * PANGO_SCALE);
    for (size_t i = first; i < m_cache.paras.size(); ++i) {
        PangoLayout* l = ParaLayout(i);
        Settle(i);
        const Paragraph& p = m_cache.paras[i];
        long long top = static_cast<long long>(y) * PANGO_SCALE + p.y;
        if (top >= static_cast<long long>(clip.bottom) * PANGO_SCALE)
            break;
        int a = 0, b = 0;
        // In "ab\ncd" with 2 to 4 selected, the first paragraph gets bytes 2 to 3, which stands
        // for its break, and the second gets bytes 0 to 1.
        bool selected = selection && SelStart() <= p.start + p.length && SelEnd() > p.start;
        if (selected) {
            a = LocalByte(p, SelStart());
            // A selection that goes on past the break runs to the line's end.
            b = SelEnd() > p.start + p.length ? static_cast<int>(p.bytes) + 1 : LocalByte(p, SelEnd());
        }
        PangoLayoutIter* it = pango_layout_get_iter(l);
        do {
            PangoRectangle logical;
            pango_layout_iter_get_line_extents(it, nullptr, &logical);
            int lineTop = static_cast<int>((top + logical.y) / PANGO_SCALE);
            int lineBottom = static_cast<int>((top + logical.y + logical.height) / PANGO_SCALE);
            if (lineTop >= clip.bottom)
                break;
            // In this loop continue still runs the condition, which moves the iterator to the next
            // line.
            if (lineBottom < clip.top)
                continue;
            PangoLayoutLine* line = pango_layout_iter_get_line_readonly(it);
            if (selected) {
                // One selection can cover several separate stretches of a line when text runs in
                // both directions. Pango allocates the array as start and end pairs, and it must
                // be freed with g_free.
                int* ranges = nullptr;
                int count = 0;
                pango_layout_line_get_x_ranges(line, a, b, &ranges, &count);
                for (int r = 0; r < count; ++r) {
                    RECT sel{x + ranges[2 * r] / PANGO_SCALE, lineTop, x + ranges[2 * r + 1] / PANGO_SCALE,
                             lineBottom};
                    CRenderEngine::DrawColor(hDC, sel, 0xFFB3D4FC);
                }
                g_free(ranges);
            }
            SetSource(hDC, color);
            // pango_cairo draws a line from the left end of its baseline, so the current point is
            // set there and not at the line's top.
            cairo_move_to(hDC, x + static_cast<double>(logical.x) / PANGO_SCALE,
                          static_cast<double>(top + pango_layout_iter_get_baseline(it)) / PANGO_SCALE);
            pango_cairo_show_layout_line(hDC, line);
        } while (pango_layout_iter_next_line(it));
        pango_layout_iter_free(it);
    }
    if (focused && showCaret) {
        RECT c = PosOf(f, m_caret);
        CRenderEngine::DrawColor(hDC, c, 0xFF202124);
    }
    cairo_restore(hDC);
}

// Handles copy, cut and paste in both the Ctrl+letter and the Insert/Delete forms. Returns true
// for such a key even when nothing could be done, so it is not then treated as an ordinary key.
bool DuiEditClipboardKey(CEditTextCore& core, TCHAR vk, bool shift, bool ctrl, bool& changed)
{
    changed = false;
    bool copy = (ctrl && (vk == 'C' || vk == VK_INSERT));
    bool cut = (ctrl && vk == 'X') || (shift && vk == VK_DELETE);
    bool paste = (ctrl && vk == 'V') || (shift && vk == VK_INSERT);
    if (!copy && !cut && !paste)
        return false;
    if (copy || cut) {
        // A password is never handed out.
        if (core.password || !core.HasSelection())
            return true;
        DuiSetClipboardText(core.SelectedText());
        // Cutting from read-only text still copies it but leaves the text alone.
        if (cut && !core.readOnly)
            changed = core.EraseSelection();
        return true;
    }
    std::wstring text;
    if (!core.readOnly && DuiGetClipboardText(text))
        changed = core.ReplaceSel(text);
    return true;
}

// Event handling for a control that owns a core. True means the event is finished; false leaves it
// to the owner's base class. Text changes are reported through bChanged, and the owner sends the
// notification itself.
bool DuiEditHandleEvent(CControlUI* pControl, CEditTextCore& core, const CEditTextCore::Frame& f,
                        TEventUI& event, UINT& uButtonState, bool& bChanged)
{
    bChanged = false;
    CPaintManagerUI* pm = pControl->GetManager();
    // May be null when there is no manager, so each use below is guarded.
    INativeWindow* native = pm ? DuiGetNative(pm->GetPaintWindow()) : nullptr;
    bool enabled = pControl->IsEnabled();
    switch (event.Type) {
    case UIEVENT_SETCURSOR:
        if (!enabled)
            return false;
        ::SetCursor(::LoadCursor(nullptr, MAKEINTRESOURCE(IDC_IBEAM)));
        return true;
    case UIEVENT_SETFOCUS:
        if (enabled && native) {
            // Input methods are switched off for passwords. Otherwise they are told where the
            // caret is, so that their window can open next to it.
            native->SetImeEnabled(!core.password);
            native->SetImeCursor(core.CaretRect(f));
        }
        pControl->Invalidate();
        return true;
    case UIEVENT_KILLFOCUS:
        // Ends a drag in progress; later mouse moves would otherwise go on selecting.
        core.Release();
        if (native)
            native->SetImeEnabled(false);
        pControl->Invalidate();
        return true;
    case UIEVENT_BUTTONDOWN:
    case UIEVENT_DBLCLICK:
        if (enabled) {
            if (event.Type == UIEVENT_DBLCLICK)
                core.SetSel(0, -1);
            else
                core.Press(f, event.ptMouse, (event.wKeyState & MK_SHIFT) != 0);
            if (native)
                native->SetImeCursor(core.CaretRect(f));
            pControl->Invalidate();
        }
        return true;
    case UIEVENT_MOUSEMOVE:
        if (core.Dragging()) {
            core.Drag(f, event.ptMouse);
            pControl->Invalidate();
        }
        return true;
    case UIEVENT_BUTTONUP:
        core.Release();
        return true;
    case UIEVENT_CONTEXTMENU:
        if (pControl->IsContextMenuUsed() && pm)
            pm->SendNotify(pControl, DUI_MSGTYPE_MENU, event.wParam, event.lParam);
        return true;
    case UIEVENT_MOUSEENTER:
    case UIEVENT_MOUSELEAVE:
        if (enabled) {
            if (event.Type == UIEVENT_MOUSEENTER)
                uButtonState |= UISTATE_HOT;
            else
                uButtonState &= ~UISTATE_HOT;
            pControl->Invalidate();
        }
        return true;
    case UIEVENT_KEYDOWN: {
        if (!enabled)
            return false;
        bool shift = (event.wKeyState & MK_SHIFT) != 0;
        bool ctrl = (event.wKeyState & MK_CONTROL) != 0;
        if (event.chKey == VK_RETURN) {
            // A line break comes with the WM_CHAR; otherwise the owner hears "return".
            if (!(core.multiLine && core.wantReturn) && pm)
                pm->SendNotify(pControl, DUI_MSGTYPE_RETURN);
            return true;
        }
        // Comes before HandleKey, which would take Shift+Delete for a plain delete and lose the
        // cut text.
        if (DuiEditClipboardKey(core, event.chKey, shift, ctrl, bChanged)) {
            core.ScrollToCaret(f);
            pControl->Invalidate();
            return true;
        }
        if (!core.HandleKey(f, event.chKey, shift, ctrl, bChanged))
            return false;
        if (native)
            native->SetImeCursor(core.CaretRect(f));
        pControl->Invalidate();
        return true;
    }
    case UIEVENT_CHAR: {
        if (!enabled || core.readOnly)
            return true;
        TCHAR ch = event.chKey;
        // Enter arrives as a carriage return. It becomes a line break here, before the test that
        // discards control characters.
        if (ch == L'\r' && core.multiLine && core.wantReturn)
            ch = L'\n';
        else if (ch < 0x20)
            return true; // Tab moved the focus on its key-down; its character is not text
        // Ctrl alone makes a shortcut, not text. Ctrl together with Alt is let through, since that
        // is how AltGr reports itself when typing characters.
        if (::GetKeyState(VK_CONTROL) < 0 && ::GetKeyState(VK_MENU) >= 0)
            return true;
        bChanged = core.ReplaceSel(std::wstring(1, ch));
        core.ScrollToCaret(f);
        if (native)
            native->SetImeCursor(core.CaretRect(f));
        pControl->Invalidate();
        return true;
    }
    default:
        return false;
    }
}

// ---- edit

CEditUI::CEditUI()
{
    m_rcTextPadding = {6, 3, 6, 3};
    m_uTextStyle = DT_SINGLELINE | DT_VCENTER;
    m_core.maxChar = 255;
}

LPCTSTR CEditUI::GetClass() const
{
    return _T("EditUI");
}

LPVOID CEditUI::GetInterface(LPCTSTR pstrName)
{
    if (std::wcscmp(pstrName, DUI_CTR_EDIT) == 0)
        return static_cast<CEditUI*>(this);
    return CLabelUI::GetInterface(pstrName);
}

UINT CEditUI::GetControlFlags() const
{
    return IsEnabled() ? m_core.ControlFlags() : CControlUI::GetControlFlags();
}

void CEditUI::SetEnabled(bool bEnable)
{
    CControlUI::SetEnabled(bEnable);
    // Clears the hover state, so the control does not come back looking hovered when it is enabled
    // again.
    if (!IsEnabled())
        m_uButtonState = 0;
}

// Sends no text-changed notification, unlike SetReplaceSel. Null counts as empty text.
void CEditUI::SetText(LPCTSTR pstrText)
{
    // The limit applies to typing; text set by the program is kept whole.
    m_sText = pstrText ? pstrText : L"";
    m_core.CaretToEnd();
    m_core.ScrollToCaret(TextFrame());
    Invalidate();
}

void CEditUI::SetMaxChar(UINT uMax)
{
    m_core.maxChar = uMax;
}

void CEditUI::SetReadOnly(bool b)
{
    m_core.readOnly = b;
    Invalidate();
}

void CEditUI::SetPasswordMode(bool b)
{
    m_core.password = b;
    // With the focus already here, input methods must be switched now; otherwise the next focus
    // event does it.
    if (m_pManager && m_bFocused)
        if (INativeWindow* n = DuiGetNative(m_pManager->GetPaintWindow()))
            n->SetImeEnabled(!b);
    Invalidate();
}

void CEditUI::SetPasswordChar(TCHAR c)
{
    m_core.passwordChar = c;
    Invalidate();
}

void CEditUI::SetNumberOnly(bool b)
{
    m_core.numberOnly = b;
}

void CEditUI::SetMultiLine(bool b)
{
    m_core.multiLine = b;
    if (b)
        m_uTextStyle &= ~(DT_SINGLELINE | DT_VCENTER);
    else
        m_uTextStyle |= DT_SINGLELINE | DT_VCENTER;
    m_core.ScrollToCaret(TextFrame());
    Invalidate();
}

void CEditUI::ShowVScrollBar(bool bShow)
{
    if (m_bVScrollBar == bShow)
        return;
    // The bar narrows the text, so lines wrap anew and the caret may leave the view.
    m_bVScrollBar = bShow;
    m_core.ScrollToCaret(TextFrame());
    Invalidate();
}

int CEditUI::GetLineCount() const
{
    return m_core.LineCount(TextFrame());
}

int CEditUI::GetLineHeight() const
{
    return m_core.LineHeight(TextFrame());
}

int CEditUI::LineFromChar(long nIndex) const
{
    return m_core.LineFromChar(TextFrame(), nIndex);
}

RECT CEditUI::GetCaretRect() const
{
    return m_core.CaretRect(TextFrame());
}

void CEditUI::SetNormalImage(LPCTSTR s)
{
    m_sNormalImage = s;
    Invalidate();
}

void CEditUI::SetHotImage(LPCTSTR s)
{
    m_sHotImage = s;
    Invalidate();
}

void CEditUI::SetFocusedImage(LPCTSTR s)
{
    m_sFocusedImage = s;
    Invalidate();
}

void CEditUI::SetDisabledImage(LPCTSTR s)
{
    m_sDisabledImage = s;
    Invalidate();
}

void CEditUI::SetSel(long nStartChar, long nEndChar)
{
    m_core.SetSel(nStartChar, nEndChar);
    m_core.ScrollToCaret(TextFrame());
    Invalidate();
}

void CEditUI::SetSelAll()
{
    SetSel(0, -1);
}

// Goes through the core's filters and length limit, and notifies when the text changed. Read-only
// mode does not stop it.
void CEditUI::SetReplaceSel(LPCTSTR lpszReplace)
{
    if (m_core.ReplaceSel(lpszReplace ? lpszReplace : L""))
        Changed();
}

// The control's rectangle less its padding, and less the scroll bar for multi-line text. A control
// 200 wide with side padding of 6 has 188 for text, or 178 with the bar.
RECT CEditUI::TextRect() const
{
    RECT rc = m_rcItem;
    rc.left += m_rcTextPadding.left;
    rc.right -= m_rcTextPadding.right;
    rc.top += m_rcTextPadding.top;
    rc.bottom -= m_rcTextPadding.bottom;
    if (m_bVScrollBar && m_core.multiLine)
        rc.right -= kScrollBarWidth + 2;
    return rc;
}

// Built anew on each call, so a new rectangle, font or padding reaches the core without being
// announced; Prepare notices the difference.
CEditTextCore::Frame CEditUI::TextFrame() const
{
    return {m_pManager, m_iFont, TextRect()};
}

void CEditUI::Changed()
{
    // The view is brought up to date before the notification, so a handler that asks for the caret
    // or lines finds the new state.
    m_core.ScrollToCaret(TextFrame());
    Invalidate();
    if (m_pManager)
        m_pManager->SendNotify(this, DUI_MSGTYPE_TEXTCHANGED);
}

void CEditUI::SetPos(RECT rc, bool bNeedInvalidate)
{
    CControlUI::SetPos(rc, bNeedInvalidate);
    m_core.ScrollToCaret(TextFrame());
}

void CEditUI::SetVisible(bool bVisible)
{
    CControlUI::SetVisible(bVisible);
}

void CEditUI::SetInternVisible(bool bVisible)
{
    CControlUI::SetInternVisible(bVisible);
}

SIZE CEditUI::EstimateSize(SIZE szAvailable)
{
    // Without a fixed height the control asks for one font line plus 12 pixels.
    if (m_cxyFixed.cy == 0 && m_pManager)
        return {m_cxyFixed.cx, m_pManager->GetFontInfo(m_iFont)->tmHeight + 12};
    return CControlUI::EstimateSize(szAvailable);
}

void CEditUI::DoEvent(TEventUI& event)
{
    // With the mouse disabled, mouse events go to the parent as if this control were not there.
    if (!IsMouseEnabled() && event.Type > UIEVENT__MOUSEBEGIN && event.Type < UIEVENT__MOUSEEND) {
        if (m_pParent)
            m_pParent->DoEvent(event);
        else
            CLabelUI::DoEvent(event);
        return;
    }
    if (event.Type == UIEVENT_WINDOWSIZE)
        return;
    // Does not return: the shared handler below still has to switch input methods and repaint. A
    // disabled control does not count as focused.
    if (event.Type == UIEVENT_SETFOCUS || event.Type == UIEVENT_KILLFOCUS)
        m_bFocused = event.Type == UIEVENT_SETFOCUS && IsEnabled();
    if (event.Type == UIEVENT_SCROLLWHEEL && m_core.multiLine) {
        CEditTextCore::Frame f = TextFrame();
        // One wheel event scrolls three lines. On a single line the event goes on to the handlers
        // below.
        int step = m_core.LineHeight(f) * 3;
        m_core.SetScrollY(f, m_core.ScrollY() + (LOWORD(event.wParam) == SB_LINEUP ? -step : step));
        Invalidate();
        return;
    }
    // Asked before the text, so that a press on the bar does not move the caret and a thumb drag
    // does not select.
    if (IsEnabled() && ScrollBarEvent(event))
        return;
    bool changed = false;
    if (DuiEditHandleEvent(this, m_core, TextFrame(), event, m_uButtonState, changed)) {
        if (changed)
            Changed();
        return;
    }
    CLabelUI::DoEvent(event);
}

// Maps attribute names to setters and leaves unknown names to the label. A maxchar that is not a
// number parses as 0, which means no limit.
void CEditUI::SetAttribute(LPCTSTR n, LPCTSTR v)
{
    std::wstring name(n);
    if (name == L"tipvalue")
        SetTipValue(v);
    else if (name == L"tipvaluecolor")
        SetTipValueColor(DuiParseColor(v));
    else if (name == L"readonly")
        SetReadOnly(DuiParseBool(v));
    else if (name == L"numberonly")
        SetNumberOnly(DuiParseBool(v));
    else if (name == L"password")
        SetPasswordMode(DuiParseBool(v));
    else if (name == L"passwordchar")
        SetPasswordChar(v[0]);
    else if (name == L"maxchar")
        SetMaxChar(static_cast<UINT>(std::wcstoul(v, nullptr, 10)));
    else if (name == L"multiline")
        SetMultiLine(DuiParseBool(v));
    else if (name == L"wantreturn")
        SetWantReturn(DuiParseBool(v));
    else if (name == L"vscrollbar")
        ShowVScrollBar(DuiParseBool(v));
    else if (name == L"normalimage")
        SetNormalImage(v);
    else if (name == L"hotimage")
        SetHotImage(v);
    else if (name == L"focusedimage")
        SetFocusedImage(v);
    else if (name == L"disabledimage")
        SetDisabledImage(v);
    else if (name == L"nativebkcolor")
        SetNativeEditBkColor(DuiParseColor(v));
    else
        CLabelUI::SetAttribute(n, v);
}

void CEditUI::PaintStatusImage(HDC hDC)
{
    // The focus bit is worked out at each paint, while the hover bit comes from the mouse events.
    if (IsFocused())
        m_uButtonState |= UISTATE_FOCUSED;
    else
        m_uButtonState &= ~UISTATE_FOCUSED;
    DrawStateImage(hDC,
                   {{!IsEnabled(), &m_sDisabledImage},
                    {(m_uButtonState & UISTATE_FOCUSED) != 0, &m_sFocusedImage},
                    {(m_uButtonState & UISTATE_HOT) != 0, &m_sHotImage}},
                   m_sNormalImage);
}

void CEditUI::SetTipValue(LPCTSTR pStrTipValue)
{
    m_sTipValue = pStrTipValue ? pStrTipValue : L"";
    Invalidate();
}

void CEditUI::SetTipValueColor(DWORD dwColor)
{
    m_dwTipValueColor = dwColor;
    Invalidate();
}

void CEditUI::PaintText(HDC hDC)
{
    CEditTextCore::Frame f = TextFrame();
    // The tip takes the place of the text; caret and scroll thumb are not drawn while it shows.
    if (IsShowingTip()) {
        UINT style =
            m_core.multiLine ? DT_WORDBREAK | DT_END_ELLIPSIS : DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS;
        CRenderEngine::DrawText(hDC, m_pManager, f.rc, m_sTipValue.c_str(), m_dwTipValueColor, m_iFont,
                                style);
        return;
    }
    DWORD color = DuiTextColor(m_pManager, IsEnabled(), m_dwTextColor, m_dwDisabledTextColor);
    // One line may use the padding's height, as a native edit does.
    RECT clip = f.rc;
    if (!m_core.multiLine) {
        clip.top = m_rcItem.top;
        clip.bottom = m_rcItem.bottom;
    }
    m_core.Paint(hDC, f, clip, color, m_bFocused, !m_core.readOnly);
    RECT thumb{};
    if (ScrollThumb(thumb))
        CRenderEngine::FillRoundRect(hDC, thumb, 6, 6, m_bThumbDragging ? 0x88000000 : 0x55000000);
}

// Computes the thumb, or returns false when there is nothing to scroll. With view 200 and content
// 1000 the thumb is 40 high; at offset 400 it sits 160 * 400 / 800 = 80 below the top. Very long
// texts still get 12 pixels to grab.
bool CEditUI::ScrollThumb(RECT& thumb) const
{
    if (!m_bVScrollBar || !m_core.multiLine)
        return false;
    CEditTextCore::Frame f = TextFrame();
    int view = f.rc.bottom - f.rc.top, content = m_core.ContentHeight(f);
    if (content <= view || view <= 0)
        return false;
    int height = std::max(12, view * view / content);
    int top = f.rc.top + (view - height) * m_core.ScrollY() / std::max(1, content - view);
    thumb = {f.rc.right + 2, top, f.rc.right + 2 + kScrollBarWidth, top + height};
    return true;
}

bool CEditUI::ScrollBarEvent(TEventUI& event)
{
    RECT thumb{};
    CEditTextCore::Frame f = TextFrame();
    switch (event.Type) {
    case UIEVENT_BUTTONDOWN:
    case UIEVENT_DBLCLICK: {
        // Anything right of the thumb's left edge counts as the bar, the padding beside it
        // included.
        if (!ScrollThumb(thumb) || event.ptMouse.x < thumb.left)
            return false;
        if (event.ptMouse.y >= thumb.top && event.ptMouse.y < thumb.bottom) {
            m_bThumbDragging = true;
            // Pointer and offset at the start are kept, so each move is computed from them and
            // rounding does not add up.
            m_nDragStartY = event.ptMouse.y;
            m_nDragStartScroll = m_core.ScrollY();
        } else {
            // The track pages up or down.
            int page = std::max(1, static_cast<int>(f.rc.bottom - f.rc.top) - m_core.LineHeight(f));
            // A page is the view less one line, so that one line stays in sight.
            m_core.SetScrollY(f, m_core.ScrollY() + (event.ptMouse.y < thumb.top ? -page : page));
        }
        Invalidate();
        return true;
    }
    case UIEVENT_MOUSEMOVE:
        if (!m_bThumbDragging)
            return false;
        if (ScrollThumb(thumb)) {
            int view = f.rc.bottom - f.rc.top, content = m_core.ContentHeight(f);
            // The reverse of ScrollThumb: the thumb's travel stands for the whole scroll range.
            // With view 200, content 1000 and a thumb of 40, moving 16 pixels scrolls 16 * 800 /
            // 160 = 80.
            int travel = std::max(1, view - static_cast<int>(thumb.bottom - thumb.top));
            int dy = event.ptMouse.y - m_nDragStartY;
            m_core.SetScrollY(f, m_nDragStartScroll + dy * (content - view) / travel);
            Invalidate();
        }
        // During a drag the move is used up even if the thumb has gone, so it does not reach the
        // text.
        return true;
    case UIEVENT_BUTTONUP:
        if (!m_bThumbDragging)
            return false;
        m_bThumbDragging = false;
        Invalidate();
        return true;
    default:
        return false;
    }
}

} // namespace DuiLib
