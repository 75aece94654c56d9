// The two backends of the toolkit behind one interface: real GTK windows, and
// offscreen windows that paint into cairo image surfaces for tests.
#pragma once

#include "platform/dui/WinUser.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

typedef struct _cairo_surface cairo_surface_t;

namespace DuiLib {

// The native side of one HWND. Everything is called on the user-interface thread.
class INativeWindow
{
public:
    virtual ~INativeWindow() = default;
    virtual void Show(bool show, bool activate) = 0;
    virtual void SetBounds(const RECT& screenRect) = 0;
    virtual void SetTitle(LPCTSTR title) = 0;
    // The window's icon from a picture file; windows without a desktop keep none.
    virtual void SetIcon(const std::wstring& picture) { (void)picture; }
    // The client area's pixels changed inside rc; surface holds the whole client area.
    virtual void Present(cairo_surface_t* surface, const RECT& rc) = 0;
    // A new image of the client area to paint into and present (ARGB32).
    virtual cairo_surface_t* NewBuffer(int width, int height);
    virtual void SetCursor(int cursorId) = 0;
    // Starts a window-manager move (HTCAPTION) or resize (HT* border) from a press.
    virtual void BeginDrag(int hitTest, POINT screenPt) = 0;
    virtual void Minimize() = 0;
    // Out of the minimised state (called before the window is shown again).
    virtual void Restore() {}
    virtual void Maximize(bool maximize) = 0;
    // Whether the window manager holds the window minimised, asked of it now;
    // nothing where it cannot tell.
    virtual std::optional<bool> MinimizedNow() const { return std::nullopt; }
    virtual void Focus() = 0;
    // Where input methods should show their candidates, in client coordinates.
    virtual void SetImeCursor(const RECT& rc) = 0;
    virtual void SetImeEnabled(bool enabled) = 0;
    // GWL_STYLE changed: a window without WS_CAPTION draws its own frame.
    virtual void SetStyle(DWORD style, DWORD exStyle) = 0;
    // EnableWindow: a disabled window takes no mouse or keyboard input, its
    // native children included.
    virtual void SetEnabled(bool enabled) { (void)enabled; }
    // Native child widgets (the web view) placed over the painted client area,
    // in client coordinates. The widget is a GtkWidget; offscreen ignores it.
    virtual void EmbedChild(void* widget, const RECT& rc, bool visible)
    {
        (void)widget, (void)rc, (void)visible;
    }
    virtual void RemoveChild(void* widget) { (void)widget; }
    // Starts dragging files out of the window (the mouse button is down).
    virtual bool BeginFileDrag(const std::vector<std::wstring>& files)
    {
        (void)files;
        return false;
    }
    // The drag BeginFileDrag started is over a target that said it takes it:
    // letting go now drops (before the target's answer it cancels).
    virtual bool FileDragAccepted() const { return false; }
};

class IBackend
{
public:
    virtual ~IBackend() = default;
    // A window with a parent is owned by it: it stays above its owner and
    // has no taskbar entry of its own.
    virtual std::unique_ptr<INativeWindow> CreateNative(HWND hWnd, DWORD style, DWORD exStyle,
                                                        HWND parent) = 0;
    // Any thread: makes a blocked WaitEvents return.
    virtual void Wake() = 0;
    // User-interface thread: handles native events, blocking at most timeoutMs
    // (0 = do not block) or until Wake.
    virtual void WaitEvents(DWORD timeoutMs) = 0;
    virtual DWORD Now() = 0;
    virtual RECT WorkArea() = 0;
    virtual RECT ScreenRect() = 0;
    virtual POINT CursorPos() = 0;
    virtual bool IsOffscreen() const = 0;
};

// The active backend; the offscreen one unless UseGtkBackend succeeded first.
IBackend* GetBackend();
// Switches to GTK; false when no display can be opened. Call before the first window.
bool UseGtkBackend();

} // namespace DuiLib
