/*
 * Plays a picture frame by frame on a control, one timer shot per frame. LoadGif fills the frames
 * the base class keeps, on init or at a paint that finds none, and starts the animation if
 * autoplay is on. From then on OnTimer asks for a repaint, advances the frame and sets the timer
 * for that frame's delay. StartAnimation and StopAnimation keep m_bAnimating in step with the
 * timer, so a second start while it runs does nothing.
 */
#include "cloud/view/controls/GifAnimUIEx.h"

#include "platform/dui/UIManager.h"
#include "platform/dui/UIRender.h"

#include <cairo.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>

using namespace DuiLib;

namespace {

// The file the toolkit reads for a "bkimage" name.
std::wstring ResolvedPath(const std::wstring& name)
{
    // Backslashes become slashes, and a relative name is put under the resource path: img\a.gif is
    // read as img/a.gif there, while a name that starts with a slash is used as it is.
    std::wstring path = name;
    std::replace(path.begin(), path.end(), L'\\', L'/');
    if (!path.empty() && path[0] != L'/')
        path = std::wstring(CPaintManagerUI::GetResourcePath()) + path;
    return path;
}

bool StartsAsGif(const std::wstring& path)
{
    FILE* f = std::fopen(DuiToUtf8(path).c_str(), "rb");
    if (!f)
        return false;
    char head[3] = {};
    const bool gif = std::fread(head, 1, 3, f) == 3 && head[0] == 'G' && head[1] == 'I' && head[2] == 'F';
    std::fclose(f);
    return gif;
}

} // namespace

CGifAnimUIEx::~CGifAnimUIEx()
{
    if (m_pManager)
        m_pManager->KillTimer(this, kTimerId);
}

LPCTSTR CGifAnimUIEx::GetClass() const
{
    return _T("GifAnimUI");
}

LPVOID CGifAnimUIEx::GetInterface(LPCTSTR pstrName)
{
    if (std::wcscmp(pstrName, _T("GIFANIM")) == 0)
        return static_cast<CGifAnimUIEx*>(this);
    return CGifAnimUI::GetInterface(pstrName);
}

UINT CGifAnimUIEx::CurrentFrameWait() const
{
    if (m_frames.empty())
        return 100;
    // The remainder keeps the index in range whatever m_nFrame holds: 5 with three frames picks
    // frame 2.
    const UINT d = m_frames[static_cast<size_t>(m_nFrame) % m_frames.size()].delayMs;
    return d == 0 ? 100 : d;
}

void CGifAnimUIEx::SetVisible(bool bVisible)
{
    CControlUI::SetVisible(bVisible);
    if (bVisible)
        StartAnimation();
    else if (m_bAnimating)
        StopAnimation();
}

void CGifAnimUIEx::DoInit()
{
    CControlUI::DoInit();
    LoadGif();
}

void CGifAnimUIEx::DoEvent(TEventUI& event)
{
    // Only the frame timer matters; the picture takes no input.
    if (event.Type == UIEVENT_TIMER && event.wParam == kTimerId)
        OnTimer();
}

void CGifAnimUIEx::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue)
{
    if (std::wcscmp(pstrName, _T("bkimage")) == 0)
        SetBkImage(pstrValue);
    else if (std::wcscmp(pstrName, _T("autoplay")) == 0)
        m_bAutoPlay = std::wcscmp(pstrValue, _T("true")) == 0;
    else if (std::wcscmp(pstrName, _T("autosize")) == 0)
        m_bAutoSize = std::wcscmp(pstrValue, _T("true")) == 0;
    else
        CControlUI::SetAttribute(pstrName, pstrValue);
}

void CGifAnimUIEx::SetBkImage(LPCTSTR name)
{
    if (!name || m_sBkImage == name)
        return;
    m_sBkImage = name;
    // The timer stops before the frames go, and m_bAnimating is cleared, or StartAnimation would
    // refuse the new picture.
    if (m_bAnimating)
        StopAnimation();
    Free();
    // The repaint makes DoPaint find no frames and load the new name.
    Invalidate();
}

void CGifAnimUIEx::LoadGif()
{
    // A file that was missing is looked for again.
    if (m_frames.empty())
        Free();
    if (!Load())
        return;
    // Set before autoplay is tried, because StartAnimation refuses a still picture.
    m_bStill = !StartsAsGif(ResolvedPath(std::wstring(m_sBkImage)));
    if (m_bAutoSize) {
        cairo_surface_t* s = m_frames[0].surface;
        SetFixedWidth(cairo_image_surface_get_width(s));
        SetFixedHeight(cairo_image_surface_get_height(s));
    }
    if (m_bAutoPlay)
        StartAnimation();
}

void CGifAnimUIEx::StartAnimation()
{
    if (m_bAnimating || m_frames.empty() || m_bStill || !m_pManager)
        return;
    m_pManager->SetTimer(this, kTimerId, CurrentFrameWait());
    m_bAnimating = true;
}

void CGifAnimUIEx::StopAnimation()
{
    if (m_pManager)
        m_pManager->KillTimer(this, kTimerId);
    m_nFrame = 0;
    Invalidate();
    m_bAnimating = false;
}

void CGifAnimUIEx::OnTimer()
{
    if (!m_pManager)
        return;
    // Delays differ from frame to frame, so the timer is set anew each time; the wait is read
    // after m_nFrame has moved on.
    m_pManager->KillTimer(this, kTimerId);
    if (m_frames.empty()) {
        m_bAnimating = false;
        return;
    }
    Invalidate();
    m_nFrame = static_cast<int>((static_cast<size_t>(m_nFrame) + 1) % m_frames.size());
    m_pManager->SetTimer(this, kTimerId, CurrentFrameWait());
}

void CGifAnimUIEx::DoPaint(HDC hDC, const RECT& rcPaint)
{
    RECT meet;
    if (!::IntersectRect(&meet, &rcPaint, &m_rcItem))
        return;
    // A failed load leaves the frames empty, so the next paint that touches the control tries
    // again.
    if (m_frames.empty())
        LoadGif();
    CControlUI::DoPaint(hDC, rcPaint);
}

void CGifAnimUIEx::PaintBkImage(HDC hDC)
{
    // Loading belongs to DoPaint; an empty control draws nothing.
    if (!m_frames.empty())
        CGifAnimUI::PaintBkImage(hDC);
}
