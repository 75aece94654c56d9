#include "platform/dui/TrayIcon.h"

#include "platform/dui/Backend.h"
#include "platform/dui/UIRender.h"

#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

namespace {

struct Icon
{
    HWND owner = nullptr;
    UINT id = 0;
    UINT callback = 0;
    std::wstring tip;
    std::wstring iconPath;
    GtkStatusIcon* status = nullptr;
    bool embedded = false;
    bool wasEmbedded = false;
    // The tray went away: as for a restarted taskbar, the owner adds the icon again.
    bool lost = false;
    // The status icon's X window, known once a tray has taken it.
    unsigned long window = 0;
};

std::map<std::pair<HWND, UINT>, std::unique_ptr<Icon>>& Icons()
{
    static std::map<std::pair<HWND, UINT>, std::unique_ptr<Icon>> icons; // user-interface thread only
    return icons;
}

void Notify(Icon* icon, UINT mouseMsg)
{
    if (icon->callback && IsWindow(icon->owner))
        PostMessage(icon->owner, icon->callback, icon->id, static_cast<LPARAM>(mouseMsg));
}

// A tray that comes back tells every owner to add its icons again.
void TrayCameBack()
{
    static const UINT taskbarCreated = RegisterWindowMessageW(L"TaskbarCreated");
    std::vector<HWND> owners;
    for (auto& entry : Icons())
        if (std::find(owners.begin(), owners.end(), entry.first.first) == owners.end())
            owners.push_back(entry.first.first);
    for (HWND owner : owners)
        if (IsWindow(owner))
            PostMessage(owner, taskbarCreated, 0, 0);
}

// GDK ends the program on an X error nobody trapped; the requests made here
// may meet an icon window that is already gone.
class XErrorsIgnored
{
public:
    XErrorsIgnored()
    {
#ifdef GDK_WINDOWING_X11
        GdkDisplay* display = gdk_display_get_default();
        if (display && GDK_IS_X11_DISPLAY(display)) {
            m_display = display;
            gdk_x11_display_error_trap_push(m_display);
        }
#endif
    }
    ~XErrorsIgnored()
    {
#ifdef GDK_WINDOWING_X11
        if (m_display)
            gdk_x11_display_error_trap_pop_ignored(m_display);
#endif
    }
    XErrorsIgnored(const XErrorsIgnored&) = delete;
    XErrorsIgnored& operator=(const XErrorsIgnored&) = delete;

private:
    GdkDisplay* m_display = nullptr;
};

G_GNUC_BEGIN_IGNORE_DEPRECATIONS
void OnEmbedded(GObject*, GParamSpec*, gpointer p)
{
    auto* icon = static_cast<Icon*>(p);
    bool now = gtk_status_icon_is_embedded(icon->status);
    if (now == icon->embedded)
        return;
    icon->embedded = now;
    if (!now) {
        icon->lost = true;
        return;
    }
    icon->window = gtk_status_icon_get_x11_window_id(icon->status);
    bool back = icon->wasEmbedded;
    icon->wasEmbedded = true;
    if (back)
        TrayCameBack();
}

void OnActivate(GtkStatusIcon*, gpointer p)
{
    Notify(static_cast<Icon*>(p), WM_LBUTTONUP);
}
void OnPopup(GtkStatusIcon*, guint, guint, gpointer p)
{
    Notify(static_cast<Icon*>(p), WM_RBUTTONUP);
}

void WatchIconWindows();

void Apply(Icon* icon)
{
    if (DuiLib::GetBackend()->IsOffscreen())
        return;
    XErrorsIgnored trap;
    if (!icon->status) {
        WatchIconWindows();
        icon->status = gtk_status_icon_new();
        g_signal_connect(icon->status, "activate", G_CALLBACK(OnActivate), icon);
        g_signal_connect(icon->status, "popup-menu", G_CALLBACK(OnPopup), icon);
        g_signal_connect(icon->status, "notify::embedded", G_CALLBACK(OnEmbedded), icon);
    }
    if (!icon->iconPath.empty())
        gtk_status_icon_set_from_file(icon->status, DuiLib::DuiToUtf8(icon->iconPath).c_str());
    else
        gtk_status_icon_set_from_icon_name(icon->status, "mail-unread");
    gtk_status_icon_set_tooltip_text(icon->status, DuiLib::DuiToUtf8(icon->tip).c_str());
    gtk_status_icon_set_visible(icon->status, TRUE);
}

void Remove(Icon* icon)
{
    if (icon->status) {
        XErrorsIgnored trap;
        g_signal_handlers_disconnect_by_data(icon->status, icon);
        gtk_status_icon_set_visible(icon->status, FALSE);
        g_object_unref(icon->status);
        icon->status = nullptr;
    }
    icon->window = 0;
    icon->embedded = false;
}

#ifdef GDK_WINDOWING_X11
// Gives an icon whose status icon was dropped a new one, outside the event
// that dropped it.
gboolean RenewStatusIcons(gpointer)
{
    for (auto& entry : Icons())
        if (!entry.second->status)
            Apply(entry.second.get());
    return G_SOURCE_REMOVE;
}

// A tray that dies before the icon's window is out of it takes that window
// down with it. GTK would then destroy the icon's window object under the
// status icon (which keeps using it) and write to the gone window, an X error
// that ends the program. Before GDK hears of it, the icon is lost as with any
// tray that goes, and a new status icon waits for the next tray.
GdkFilterReturn OnIconWindowGone(GdkXEvent* xevent, GdkEvent*, gpointer)
{
    const auto* e = static_cast<const XEvent*>(xevent);
    if (e->type != DestroyNotify || e->xdestroywindow.window == 0)
        return GDK_FILTER_CONTINUE;
    // A window GDK destroyed itself is marked so before the server reports it.
    GdkWindow* known = gdk_x11_window_lookup_for_display(gdk_display_get_default(), e->xdestroywindow.window);
    if (!known || gdk_window_is_destroyed(known))
        return GDK_FILTER_CONTINUE;
    for (auto& entry : Icons()) {
        Icon* icon = entry.second.get();
        if (!icon->status || icon->window != e->xdestroywindow.window)
            continue;
        Remove(icon);
        icon->lost = true;
        g_idle_add(RenewStatusIcons, nullptr);
    }
    return GDK_FILTER_CONTINUE;
}
#endif

void WatchIconWindows()
{
#ifdef GDK_WINDOWING_X11
    static bool watching = false;
    GdkDisplay* display = gdk_display_get_default();
    if (watching || !display || !GDK_IS_X11_DISPLAY(display))
        return;
    gdk_window_add_filter(nullptr, OnIconWindowGone, nullptr);
    watching = true;
#endif
}
G_GNUC_END_IGNORE_DEPRECATIONS

} // namespace

BOOL Shell_NotifyIconW(DWORD message, NOTIFYICONDATAW* data)
{
    if (!data)
        return FALSE;
    auto key = std::make_pair(data->hWnd, data->uID);
    auto it = Icons().find(key);
    switch (message) {
    case NIM_ADD:
        if (!IsWindow(data->hWnd))
            return FALSE;
        if (it != Icons().end()) {
            if (!it->second->lost)
                return FALSE;
            it->second->lost = false;
        } else {
            it = Icons().emplace(key, std::make_unique<Icon>()).first;
            it->second->owner = data->hWnd;
            it->second->id = data->uID;
        }
        [[fallthrough]];
    case NIM_MODIFY: {
        if (it == Icons().end() || it->second->lost)
            return FALSE;
        Icon* icon = it->second.get();
        if (data->uFlags & NIF_MESSAGE)
            icon->callback = data->uCallbackMessage;
        if (data->uFlags & NIF_TIP)
            icon->tip.assign(data->szTip, wcsnlen(data->szTip, 128));
        if (data->uFlags & NIF_ICON)
            icon->iconPath = data->iconPath;
        Apply(icon);
        return TRUE;
    }
    case NIM_DELETE: {
        if (it == Icons().end())
            return FALSE;
        bool lost = it->second->lost;
        Remove(it->second.get());
        Icons().erase(it);
        return lost ? FALSE : TRUE;
    }
    default:
        return FALSE;
    }
}

namespace DuiLib::Offscreen {

TrayState GetTrayIcon(HWND owner, UINT id)
{
    auto it = Icons().find({owner, id});
    if (it == Icons().end())
        return {};
    bool embedded = false;
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    if (it->second->status)
        embedded = gtk_status_icon_is_embedded(it->second->status);
    G_GNUC_END_IGNORE_DEPRECATIONS
    return {!it->second->lost, it->second->tip, it->second->iconPath, embedded, it->second->window};
}

bool ClickTrayIcon(HWND owner, UINT id, UINT mouseMsg)
{
    auto it = Icons().find({owner, id});
    if (it == Icons().end())
        return false;
    Notify(it->second.get(), mouseMsg);
    return true;
}

} // namespace DuiLib::Offscreen
