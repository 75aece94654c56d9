// Offscreen backend: windows without a display, a clock that tests move.
#include "platform/dui/Offscreen.h"
#include "platform/dui/WindowSystemInternal.h"

#include <cairo.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace DuiLib {

namespace {

// Keeps its own reference to the last surface passed to Present, so Screenshot can read the pixels
// after the paint has finished.
class OffscreenWindow : public INativeWindow
{
public:
    explicit OffscreenWindow(HWND h) : m_hWnd(h) {}
    void Show(bool, bool) override {}
    void SetBounds(const RECT& rc) override
    {
        // Bounds set while maximized are not recorded, so m_restore still holds the last normal
        // rectangle when the window is un-maximized.
        if (!m_maximized)
            m_restore = rc;
    }
    void SetTitle(LPCTSTR) override {}
    void Present(cairo_surface_t* surface, const RECT&) override
    {
        // A repeat of the same surface needs no work, since the reference is already held. A
        // different one replaces it, and null just drops the old one.
        if (surface != m_surface) {
            if (m_surface)
                cairo_surface_destroy(m_surface);
            m_surface = surface ? cairo_surface_reference(surface) : nullptr;
        }
    }
    void SetCursor(int) override {}
    void BeginDrag(int, POINT) override {}
    void Minimize() override {}
    // Without a window manager the toolkit places the window itself.
    void Maximize(bool maximize) override
    {
        // Set before the notification, so a SetBounds call made while it runs already sees the new
        // state and cannot store the work area as the restore rectangle.
        m_maximized = maximize;
        DuiNativeBoundsChanged(m_hWnd, maximize ? GetBackend()->WorkArea() : m_restore);
    }
    void Focus() override {}
    void SetImeCursor(const RECT&) override {}
    void SetImeEnabled(bool) override {}
    void SetStyle(DWORD, DWORD) override {}
    ~OffscreenWindow() override
    {
        if (m_surface)
            cairo_surface_destroy(m_surface);
    }
    HWND m_hWnd;
    RECT m_restore{0, 0, 0, 0};
    bool m_maximized = false;
    cairo_surface_t* m_surface = nullptr;
};

class OffscreenBackend : public IBackend
{
public:
    std::unique_ptr<INativeWindow> CreateNative(HWND h, DWORD, DWORD, HWND) override
    {
        return std::make_unique<OffscreenWindow>(h);
    }
    void Wake() override
    {
        {
            std::lock_guard<std::mutex> lock(m_mu);
            // Changed under the mutex so that a waiter between testing the flag and going to sleep
            // cannot miss the notify.
            m_woken = true;
        }
        m_cv.notify_all();
    }
    void WaitEvents(DWORD timeoutMs) override
    {
        // A zero timeout is a poll: it uses up any pending wake and returns without blocking.
        if (timeoutMs == 0) {
            std::lock_guard<std::mutex> lock(m_mu);
            m_woken = false;
            return;
        }
        // A finite wait passes instantly by moving the clock: at 1000, a timeout of 250 makes
        // Now() return 1250. An infinite wait has no amount to add, so it still blocks below.
        if (m_autoAdvance && timeoutMs != INFINITE) {
            m_clock += timeoutMs;
            return;
        }
        // The clock is virtual: only a wake (a message, or the clock moving) ends the wait.
        std::unique_lock<std::mutex> lock(m_mu);
        // The flag outlasts the notify, so a Wake that came before this wait ends it at once.
        // Several wakes before one wait count as one.
        m_cv.wait(lock, [&] { return m_woken; });
        m_woken = false;
    }
    DWORD Now() override { return m_clock.load(); }
    RECT WorkArea() override { return {0, 0, 1600, 960}; }
    RECT ScreenRect() override { return {0, 0, 1600, 1000}; }
    POINT CursorPos() override { return DuiCursorScreenPos(); }
    bool IsOffscreen() const override { return true; }

    // Atomic because the clock and the auto-advance switch are used without taking m_mu.
    std::atomic<DWORD> m_clock{1000};
    std::atomic<bool> m_autoAdvance{false};

private:
    std::mutex m_mu;
    std::condition_variable m_cv;
    bool m_woken = false;
};

// Never destroyed: a worker may still post (and so wake the loop) while the
// process runs its exit handlers.
OffscreenBackend& g_offscreen = *new OffscreenBackend;
// Stays null until UseGtkBackend succeeds; GetBackend returns the offscreen backend until then.
IBackend* g_backend = nullptr;

} // namespace

IBackend* CreateGtkBackend();

IBackend* GetBackend()
{
    return g_backend ? g_backend : &g_offscreen;
}

bool UseGtkBackend()
{
    if (g_backend)
        return true;
    // A null result leaves the offscreen backend in use, and a later call tries again.
    g_backend = CreateGtkBackend();
    return g_backend != nullptr;
}

namespace Offscreen {

void AdvanceClock(DWORD ms)
{
    // The clock moves before the wake, so the woken loop reads the new time.
    g_offscreen.m_clock += ms;
    g_offscreen.Wake();
}

void SetAutoAdvance(bool on)
{
    g_offscreen.m_autoAdvance = on;
    // A loop already blocked in WaitEvents has passed the auto-advance test, so it must be woken
    // to see the change on its next wait.
    g_offscreen.Wake();
}

namespace {

void Deliver(HWND h, UINT msg, WPARAM w, LPARAM l, bool post)
{
    if (post)
        PostMessage(h, msg, w, l);
    else
        SendMessage(h, msg, w, l);
}

WPARAM Modifiers()
{
    WPARAM w = 0;
    // GetKeyState sets the high bit for a key that is down, which makes its signed result
    // negative.
    if (GetKeyState(VK_CONTROL) < 0)
        w |= MK_CONTROL;
    if (GetKeyState(VK_SHIFT) < 0)
        w |= MK_SHIFT;
    return w;
}

// Presses go through WM_NCHITTEST first, like a real window's.
bool Press(HWND h, int x, int y, UINT clientMsg, UINT ncMsg, WPARAM buttons, bool post)
{
    POINT pt{x, y};
    ClientToScreen(h, &pt);
    DuiSetCursorScreenPos(pt);
    // Sent even when post is true, because the answer decides which message follows. It therefore
    // runs before any messages still queued.
    LRESULT hit = SendMessage(h, WM_NCHITTEST, 0, MAKELPARAM(pt.x, pt.y));
    // A non-client press carries the hit code and screen coordinates, while a client press carries
    // button flags and client coordinates. Returning false tells Click and DoubleClick to leave
    // out the button-up.
    if (hit != HTCLIENT && ncMsg != 0) {
        Deliver(h, ncMsg, static_cast<WPARAM>(hit), MAKELPARAM(pt.x, pt.y), post);
        return false;
    }
    Deliver(h, clientMsg, buttons | Modifiers(), MAKELPARAM(x, y), post);
    return true;
}

} // namespace

void MouseMove(HWND h, int x, int y, bool post)
{
    POINT pt{x, y};
    ClientToScreen(h, &pt);
    DuiSetCursorScreenPos(pt);
    Deliver(h, WM_MOUSEMOVE, Modifiers(), MAKELPARAM(x, y), post);
}

void MouseDown(HWND h, int x, int y, bool post)
{
    MouseMove(h, x, y, post);
    Press(h, x, y, WM_LBUTTONDOWN, WM_NCLBUTTONDOWN, MK_LBUTTON, post);
}

void MouseUp(HWND h, int x, int y, bool post)
{
    Deliver(h, WM_LBUTTONUP, Modifiers(), MAKELPARAM(x, y), post);
}

void Click(HWND h, int x, int y, bool post)
{
    MouseMove(h, x, y, post);
    if (Press(h, x, y, WM_LBUTTONDOWN, WM_NCLBUTTONDOWN, MK_LBUTTON, post))
        MouseUp(h, x, y, post);
}

void DoubleClick(HWND h, int x, int y, bool post)
{
    // The window gets down, up, double-click, up, the order Windows uses.
    Click(h, x, y, post);
    if (Press(h, x, y, WM_LBUTTONDBLCLK, WM_NCLBUTTONDBLCLK, MK_LBUTTON, post))
        MouseUp(h, x, y, post);
}

void RightClick(HWND h, int x, int y, bool post)
{
    MouseMove(h, x, y, post);
    Deliver(h, WM_RBUTTONDOWN, MK_RBUTTON | Modifiers(), MAKELPARAM(x, y), post);
    Deliver(h, WM_RBUTTONUP, Modifiers(), MAKELPARAM(x, y), post);
    POINT pt{x, y};
    ClientToScreen(h, &pt);
    // WM_CONTEXTMENU takes screen coordinates, unlike the two button messages before it.
    Deliver(h, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(h), MAKELPARAM(pt.x, pt.y), post);
}

void Wheel(HWND h, int x, int y, int delta, bool post)
{
    POINT pt{x, y};
    ClientToScreen(h, &pt);
    DuiSetCursorScreenPos(pt);
    // The modifiers go in the low word and the signed delta in the high word, so -120 is stored as
    // 0xFF88. The position is in screen coordinates.
    Deliver(h, WM_MOUSEWHEEL, MAKEWPARAM(Modifiers(), static_cast<short>(delta)), MAKELPARAM(pt.x, pt.y),
            post);
}

void Key(HWND h, int vk, bool ctrl, bool shift, bool post)
{
    // Key states follow the messages as they are handled, so posted keys work too.
    if (ctrl)
        Deliver(h, WM_KEYDOWN, VK_CONTROL, 1, post);
    if (shift)
        Deliver(h, WM_KEYDOWN, VK_SHIFT, 1, post);
    Deliver(h, WM_KEYDOWN, static_cast<WPARAM>(vk), 1, post);
    // Keys with a character of their own produce WM_CHAR, as a keyboard does.
    if (!ctrl && (vk == VK_RETURN || vk == VK_BACK || vk == VK_ESCAPE || vk == VK_TAB))
        Deliver(h, WM_CHAR, static_cast<WPARAM>(vk), 1, post);
    // Modifiers are released after the key and in reverse order, so they are still down while its
    // key-up is handled.
    Deliver(h, WM_KEYUP, static_cast<WPARAM>(vk), 1, post);
    if (shift)
        Deliver(h, WM_KEYUP, VK_SHIFT, 1, post);
    if (ctrl)
        Deliver(h, WM_KEYUP, VK_CONTROL, 1, post);
}

void Type(HWND h, const std::wstring& text, bool post)
{
    for (wchar_t c : text)
        Deliver(h, WM_CHAR, static_cast<WPARAM>(c), 1, post);
}

void TypeKeys(HWND h, const std::wstring& text, bool post)
{
    for (wchar_t c : text) {
        // Zero marks a character with no key code here, such as punctuation, which is delivered as
        // WM_CHAR alone.
        WPARAM vk = 0;
        // Letters use the uppercase code as their key, so 'a' and 'A' both give 0x41 and differ
        // only in WM_CHAR. Shift is not pressed for either.
        if (c >= L'a' && c <= L'z')
            vk = static_cast<WPARAM>(c - L'a' + 'A');
        else if ((c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') || c == L' ')
            vk = static_cast<WPARAM>(c);
        if (vk)
            Deliver(h, WM_KEYDOWN, vk, 1, post);
        Deliver(h, WM_CHAR, static_cast<WPARAM>(c), 1, post);
        if (vk)
            Deliver(h, WM_KEYUP, vk, 1, post);
    }
}

bool Screenshot(HWND h, const std::string& path)
{
    if (!IsWindow(h))
        return false;
    // Invalidating and then updating paints the window now, so the surface read below is current.
    InvalidateRect(h, nullptr, FALSE);
    UpdateWindow(h);
    // The cast gives null for a window made by another backend, and m_surface is null if nothing
    // has been presented; both make the call fail.
    auto* n = dynamic_cast<OffscreenWindow*>(DuiGetNative(h));
    if (!n || !n->m_surface)
        return false;
    cairo_surface_flush(n->m_surface);
    return cairo_surface_write_to_png(n->m_surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
}

} // namespace Offscreen

} // namespace DuiLib
