/*
 * Shows a GIF as the background of a control: the file is decoded in one go into cairo surfaces,
 * and a toolkit timer, set anew at each tick, moves the frame index along. Decoding is put off
 * until the first play or paint, and its outcome, failure included, stands until Free. The number
 * of frames and their delays come from a small block parser here, while the pixels come from
 * stepping gdk-pixbuf's iterator once per delay found. Play, pause and stop share the playing flag
 * and the frame index with the timer branch of DoEvent, and painting draws the frame the index
 * names.
 */
#include "platform/dui/UIGifAnim.h"

#include "platform/dui/UIManager.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gdk/gdk.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace DuiLib {

namespace {

const UINT kTimerId = 0x4749; // "GI"
// Bounds the delays the parser collects, and with them the surfaces Load keeps, as it makes one
// per delay.
const int kMaxFrames = 1000;

// The caller owns the surface returned. The pixels are copied because the iterator's pixbuf may be
// reused once the iterator advances.
cairo_surface_t* SurfaceOf(GdkPixbuf* pb)
{
    int w = gdk_pixbuf_get_width(pb), h = gdk_pixbuf_get_height(pb);
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(s);
    gdk_cairo_set_source_pixbuf(cr, pb, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    return s;
}

// Delays (ms) of the frames of a GIF file, read from its blocks; the pixels
// come from gdk-pixbuf, whose iterator cannot tell where the loop restarts.
std::vector<int> GifFrameDelays(const std::string& path)
{
    std::vector<int> delays;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f)
        return delays;
    std::string b;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0 && b.size() < (64u << 20))
        b.append(buf, n);
    fclose(f);
    // Reads past the end give 0, so a file cut short ends the walk without a bounds check at each
    // field.
    auto u8 = [&](size_t i) { return i < b.size() ? static_cast<unsigned char>(b[i]) : 0u; };
    if (b.size() < 13 || b.compare(0, 3, "GIF") != 0)
        return delays;
    size_t i = 13;
    // A global colour table follows the 13 header bytes when bit 7 is set. With low bits of 7 it
    // takes 3 * 256 = 768 bytes, so the blocks start at 781.
    if (u8(10) & 0x80)
        i += 3u * (1u << ((u8(10) & 7) + 1));
    // Delay from a control extension, held until the image it belongs to. It is cleared after each
    // image, so one without an extension gets 0.
    int pending = 0;
    auto skipSubBlocks = [&] {
        // Each sub-block is a length byte and its data; a zero length ends the chain and is
        // stepped over last.
        while (i < b.size() && u8(i) != 0)
            i += u8(i) + 1;
        ++i;
    };
    while (i < b.size() && static_cast<int>(delays.size()) < kMaxFrames) {
        unsigned c = u8(i);
        if (c == 0x3B)
            break;
        if (c == 0x21) {
            // The delay is two bytes, low one first, in hundredths of a second: 0x0A 0x00 is 10,
            // kept as 100 ms.
            if (u8(i + 1) == 0xF9 && u8(i + 2) >= 4)
                pending = static_cast<int>(u8(i + 4) | (u8(i + 5) << 8)) * 10;
            i += 2;
            skipSubBlocks();
        } else if (c == 0x2C) {
            unsigned flags = u8(i + 9);
            i += 10;
            if (flags & 0x80)
                i += 3u * (1u << ((flags & 7) + 1));
            ++i; // LZW minimum code size
            skipSubBlocks();
            delays.push_back(pending);
            pending = 0;
        } else
            break;
    }
    return delays;
}

} // namespace

CGifAnimUI::~CGifAnimUI()
{
    if (m_pManager)
        m_pManager->KillTimer(this, kTimerId);
    Free();
}

LPCTSTR CGifAnimUI::GetClass() const
{
    return L"GifAnimUI";
}

LPVOID CGifAnimUI::GetInterface(LPCTSTR pstrName)
{
    if (wcscmp(pstrName, L"GifAnim") == 0)
        return this;
    return CControlUI::GetInterface(pstrName);
}

void CGifAnimUI::Free()
{
    for (auto& f : m_frames)
        cairo_surface_destroy(f.surface);
    m_frames.clear();
    m_nFrame = 0;
    m_bLoaded = false;
}

bool CGifAnimUI::Load()
{
    if (m_bLoaded)
        return !m_frames.empty();
    // Set before anything can fail, so a bad file is not opened again at each paint; Free clears
    // it for the next picture.
    m_bLoaded = true;
    if (m_sBkImage.empty())
        return false;
    std::wstring path = m_sBkImage;
    std::replace(path.begin(), path.end(), L'\\', L'/');
    if (path[0] != L'/')
        path = std::wstring(CPaintManagerUI::GetResourcePath()) + path;
    GError* err = nullptr;
    GdkPixbufAnimation* anim = gdk_pixbuf_animation_new_from_file(DuiToUtf8(path).c_str(), &err);
    if (!anim) {
        if (err)
            g_error_free(err);
        return false;
    }
    std::vector<int> delays = GifFrameDelays(DuiToUtf8(path));
    // A still picture becomes one frame without a delay. PlayGif wants at least two frames, so no
    // timer runs for it.
    if (delays.size() < 2 || gdk_pixbuf_animation_is_static_image(anim)) {
        m_frames.push_back({SurfaceOf(gdk_pixbuf_animation_get_static_image(anim)), 0});
        g_object_unref(anim);
        return true;
    }
    // Walk the animation on its own clock: each frame once, with its delay.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    GTimeVal t{0, 0};
    GdkPixbufAnimationIter* it = gdk_pixbuf_animation_get_iter(anim, &t);
    for (int delay : delays) {
        m_frames.push_back({SurfaceOf(gdk_pixbuf_animation_iter_get_pixbuf(it)), static_cast<UINT>(delay)});
        // gdk-pixbuf shows short delays as at least 20 ms; step by its own delay.
        int step = std::max(gdk_pixbuf_animation_iter_get_delay_time(it), 1);
        // The step is in milliseconds and g_time_val_add takes microseconds, so 20 is added as
        // 20000. The minimum of 1 covers the -1 gdk-pixbuf gives for a frame that stays for good.
        g_time_val_add(&t, static_cast<glong>(step) * 1000);
        gdk_pixbuf_animation_iter_advance(it, &t);
    }
    G_GNUC_END_IGNORE_DEPRECATIONS
    g_object_unref(it);
    g_object_unref(anim);
    return !m_frames.empty();
}

UINT CGifAnimUI::GetFrameDelay(int frame) const
{
    if (frame < 0 || frame >= GetFrameCount())
        return 0;
    return std::max<UINT>(m_frames[frame].delayMs, 10);
}

void CGifAnimUI::DoInit()
{
    CControlUI::DoInit();
    if (m_bAutoPlay)
        PlayGif();
}

void CGifAnimUI::SetBkImage(LPCTSTR pStrImage)
{
    // Stopping comes first, so that no timer is left running for the frames about to be freed.
    StopGif();
    Free();
    m_sBkImage = pStrImage ? pStrImage : L"";
    Invalidate();
    if (m_bAutoPlay && m_pManager)
        PlayGif();
}

void CGifAnimUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue)
{
    if (wcscmp(pstrName, L"bkimage") == 0)
        SetBkImage(pstrValue);
    else if (wcscmp(pstrName, L"autoplay") == 0)
        SetAutoPlay(wcscmp(pstrValue, L"true") == 0);
    else
        CControlUI::SetAttribute(pstrName, pstrValue);
}

void CGifAnimUI::PlayGif()
{
    // The order matters: Load fills m_frames, so their number can be tested only after it.
    if (m_bPlaying || !m_pManager || !Load() || m_frames.size() < 2)
        return;
    m_bPlaying = true;
    m_pManager->SetTimer(this, kTimerId, GetFrameDelay(m_nFrame));
}

void CGifAnimUI::PauseGif()
{
    // The frame index is left alone, so PlayGif goes on from the same frame; StopGif rewinds it.
    if (m_pManager)
        m_pManager->KillTimer(this, kTimerId);
    m_bPlaying = false;
}

void CGifAnimUI::StopGif()
{
    PauseGif();
    m_nFrame = 0;
    Invalidate();
}

void CGifAnimUI::SetVisible(bool bVisible)
{
    CControlUI::SetVisible(bVisible);
    if (bVisible && m_bAutoPlay)
        PlayGif();
    else if (!bVisible)
        StopGif();
}

void CGifAnimUI::DoEvent(TEventUI& event)
{
    if (event.Type == UIEVENT_TIMER && event.wParam == kTimerId) {
        // The timer serves for one tick and is set again below, because each frame has its own
        // delay. After a pause it is not set again.
        m_pManager->KillTimer(this, kTimerId);
        if (!m_bPlaying || m_frames.empty())
            return;
        m_nFrame = (m_nFrame + 1) % GetFrameCount();
        Invalidate();
        m_pManager->SetTimer(this, kTimerId, GetFrameDelay(m_nFrame));
        return;
    }
    CControlUI::DoEvent(event);
}

void CGifAnimUI::PaintBkImage(HDC hDC)
{
    if (!Load() || !hDC)
        return;
    cairo_surface_t* s = m_frames[m_nFrame].surface;
    int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
    int cw = m_rcItem.right - m_rcItem.left, ch = m_rcItem.bottom - m_rcItem.top;
    if (w <= 0 || h <= 0 || cw <= 0 || ch <= 0)
        return;
    cairo_save(hDC);
    cairo_rectangle(hDC, m_rcItem.left, m_rcItem.top, cw, ch);
    cairo_clip(hDC);
    cairo_translate(hDC, m_rcItem.left, m_rcItem.top);
    // The frame is stretched to the control without keeping its proportions: 50 pixels on a width
    // of 100 scale by 2. Translating first keeps the offset itself unscaled.
    cairo_scale(hDC, static_cast<double>(cw) / w, static_cast<double>(ch) / h);
    cairo_set_source_surface(hDC, s, 0, 0);
    cairo_paint(hDC);
    cairo_restore(hDC);
}

} // namespace DuiLib
