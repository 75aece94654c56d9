// GTK 3 backend: each HWND is a top-level GtkWindow holding one drawing area
// that shows the paint manager's surface and turns GDK events into window
// messages. Windows without WS_CAPTION are undecorated; their caption and
// borders are dragged through WM_NCHITTEST.
#include "platform/dui/Clipboard.h"
#include "platform/dui/DragDrop.h"
#include "platform/dui/PictureCursor.h"
#include "platform/dui/WindowSystemInternal.h"

#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include <algorithm>
#include <utility>

#include <optional>
#include <string>

namespace DuiLib {

std::string DuiToUtf8(const std::wstring& s);

namespace {

// Maps a GDK key value to the virtual key that the window messages carry. The result names the key
// rather than the character typed, so both letter cases give one code, and keys without an entry
// give 0.
int VkFromKeyval(guint kv)
{
    switch (kv) {
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
        return VK_RETURN;
    case GDK_KEY_Escape:
        return VK_ESCAPE;
    case GDK_KEY_BackSpace:
        return VK_BACK;
    // GTK reports Shift+Tab as ISO_Left_Tab, so without this case moving the focus backwards would
    // send no key message.
    case GDK_KEY_Tab:
    case GDK_KEY_ISO_Left_Tab:
        return VK_TAB;
    case GDK_KEY_Left:
        return VK_LEFT;
    case GDK_KEY_Right:
        return VK_RIGHT;
    case GDK_KEY_Up:
        return VK_UP;
    case GDK_KEY_Down:
        return VK_DOWN;
    case GDK_KEY_Home:
        return VK_HOME;
    case GDK_KEY_End:
        return VK_END;
    case GDK_KEY_Page_Up:
        return VK_PRIOR;
    case GDK_KEY_Page_Down:
        return VK_NEXT;
    case GDK_KEY_Delete:
        return VK_DELETE;
    case GDK_KEY_Insert:
        return VK_INSERT;
    case GDK_KEY_space:
        return VK_SPACE;
    case GDK_KEY_Shift_L:
    case GDK_KEY_Shift_R:
        return VK_SHIFT;
    case GDK_KEY_Control_L:
    case GDK_KEY_Control_R:
        return VK_CONTROL;
    case GDK_KEY_Alt_L:
    case GDK_KEY_Alt_R:
        return VK_MENU;
    default:
        break;
    }
    // The function keys are consecutive in both numberings: GDK_KEY_F5 lies 4 above GDK_KEY_F1 and
    // so becomes VK_F1 + 4.
    if (kv >= GDK_KEY_F1 && kv <= GDK_KEY_F12)
        return VK_F1 + static_cast<int>(kv - GDK_KEY_F1);
    if (kv >= GDK_KEY_a && kv <= GDK_KEY_z)
        return 'A' + static_cast<int>(kv - GDK_KEY_a);
    if (kv >= GDK_KEY_A && kv <= GDK_KEY_Z)
        return 'A' + static_cast<int>(kv - GDK_KEY_A);
    if (kv >= GDK_KEY_0 && kv <= GDK_KEY_9)
        return '0' + static_cast<int>(kv - GDK_KEY_0);
    // With 0 OnKey sends no key-down or key-up message, but the key can still produce a character:
    // a comma reaches the window as WM_CHAR only.
    return 0;
}

// Builds the key flags of a mouse message from GDK's modifier state. GDK numbers the right button
// 3; its button 2, the middle one, is not reported.
WPARAM MouseKeys(guint state)
{
    WPARAM w = 0;
    if (state & GDK_BUTTON1_MASK)
        w |= MK_LBUTTON;
    if (state & GDK_BUTTON3_MASK)
        w |= MK_RBUTTON;
    if (state & GDK_SHIFT_MASK)
        w |= MK_SHIFT;
    if (state & GDK_CONTROL_MASK)
        w |= MK_CONTROL;
    return w;
}

// Takes the modifier keys from the event at hand instead of relying on their own press and release
// events, because a Shift released while another program has the focus is not seen here.
void SyncModifiers(guint state)
{
    DuiSetKeyDown(VK_SHIFT, (state & GDK_SHIFT_MASK) != 0);
    DuiSetKeyDown(VK_CONTROL, (state & GDK_CONTROL_MASK) != 0);
    DuiSetKeyDown(VK_MENU, (state & GDK_MOD1_MASK) != 0);
}

const char* CursorName(int id)
{
    switch (id) {
    case IDC_IBEAM:
        return "text";
    case IDC_WAIT:
        return "wait";
    case IDC_CROSS:
        return "crosshair";
    case IDC_HAND:
        return "pointer";
    case IDC_SIZEWE:
        return "ew-resize";
    case IDC_SIZENS:
        return "ns-resize";
    case IDC_SIZENWSE:
        return "nwse-resize";
    case IDC_SIZENESW:
        return "nesw-resize";
    case IDC_SIZEALL:
        return "move";
    case IDC_NO:
        return "not-allowed";
    default:
        return "default";
    }
}

// One native window. GTK events arrive in the static callbacks, become window messages for m_hWnd
// and are sent at once; the painted surface comes back through Present and is put on screen by
// OnDraw. A message handler may destroy the window, so OnButton and OnKey keep the handle in a
// local and ask IsWindow before they go on.
class GtkNativeWindow : public INativeWindow
{
public:
    GtkNativeWindow(HWND h, DWORD style, DWORD exStyle) : m_hWnd(h), m_menu((exStyle & WS_EX_DUIMENU) != 0)
    {
        // A menu is no window of the window manager's: it needs neither its
        // placement nor its focus, which comes late on a busy desktop.
        m_window = gtk_window_new(m_menu ? GTK_WINDOW_POPUP : GTK_WINDOW_TOPLEVEL);
        // This own reference keeps m_window a valid pointer until the destructor releases it, even
        // after gtk_widget_destroy has dropped GTK's reference.
        g_object_ref_sink(m_window);
        // Leads from a top-level widget back to this object; OnAnyPress uses it to tell menus from
        // other windows.
        g_object_set_data(G_OBJECT(m_window), "dui-native", this);
        if (m_menu)
            gtk_window_set_type_hint(GTK_WINDOW(m_window), GDK_WINDOW_TYPE_HINT_POPUP_MENU);
        m_area = gtk_drawing_area_new();
        gtk_widget_set_can_focus(m_area, TRUE);
        // A widget gets only the events its mask names, so a handler connected below for another
        // kind of pointer or key event needs its bit here as well.
        gtk_widget_add_events(m_area, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK |
                                          GDK_POINTER_MOTION_MASK | GDK_SCROLL_MASK | GDK_SMOOTH_SCROLL_MASK |
                                          GDK_KEY_PRESS_MASK | GDK_KEY_RELEASE_MASK | GDK_LEAVE_NOTIFY_MASK |
                                          GDK_FOCUS_CHANGE_MASK);
        // The drawing area is the overlay's main child and fills the window; embedded widgets are
        // stacked above it and placed by OnChildPosition.
        m_overlay = gtk_overlay_new();
        g_signal_connect(m_overlay, "get-child-position", G_CALLBACK(OnChildPosition), nullptr);
        gtk_container_add(GTK_CONTAINER(m_overlay), m_area);
        gtk_container_add(GTK_CONTAINER(m_window), m_overlay);
        // Needs m_area, on which SetStyle registers the window as a target for dropped files, so
        // it cannot move above the creation of the area.
        SetStyle(style, exStyle);
        if (exStyle & WS_EX_TOOLWINDOW)
            gtk_window_set_skip_taskbar_hint(GTK_WINDOW(m_window), TRUE);
        if (exStyle & WS_EX_TOPMOST)
            gtk_window_set_keep_above(GTK_WINDOW(m_window), TRUE);
        if (exStyle & WS_EX_NOACTIVATE)
            gtk_window_set_accept_focus(GTK_WINDOW(m_window), FALSE);
        m_im = gtk_im_multicontext_new();
        g_signal_connect(m_im, "commit", G_CALLBACK(OnCommit), this);
        g_signal_connect(m_area, "draw", G_CALLBACK(OnDraw), this);
        g_signal_connect(m_area, "realize", G_CALLBACK(OnRealize), this);
        // Runs after GTK's own realize handler, when the GdkWindow exists and GTK has written its
        // form of the title, which WriteXTitle then replaces where needed.
        g_signal_connect_after(m_window, "realize", G_CALLBACK(OnWindowRealize), this);
        g_signal_connect(m_area, "button-press-event", G_CALLBACK(OnButton), this);
        g_signal_connect(m_area, "button-release-event", G_CALLBACK(OnButton), this);
        g_signal_connect(m_area, "motion-notify-event", G_CALLBACK(OnMotion), this);
        g_signal_connect(m_area, "scroll-event", G_CALLBACK(OnScroll), this);
        g_signal_connect(m_area, "leave-notify-event", G_CALLBACK(OnLeave), this);
        // Keys are caught on the window, before GTK hands them to the focused widget: OnKey
        // returns TRUE to keep a key and FALSE to let an embedded widget have it.
        g_signal_connect(m_window, "key-press-event", G_CALLBACK(OnKey), this);
        g_signal_connect(m_window, "key-release-event", G_CALLBACK(OnKey), this);
        g_signal_connect(m_window, "configure-event", G_CALLBACK(OnConfigure), this);
        g_signal_connect(m_window, "delete-event", G_CALLBACK(OnDelete), this);
        g_signal_connect(m_window, "focus-in-event", G_CALLBACK(OnFocus), this);
        g_signal_connect(m_window, "focus-out-event", G_CALLBACK(OnFocus), this);
        g_signal_connect(m_window, "window-state-event", G_CALLBACK(OnState), this);
        g_signal_connect(m_window, "grab-broken-event", G_CALLBACK(OnGrabBroken), this);
    }

    // The window manager keeps an owned window above its owner and out of
    // the taskbar.
    void SetOwner(GtkNativeWindow& owner)
    {
        gtk_window_set_transient_for(GTK_WINDOW(m_window), GTK_WINDOW(owner.m_window));
        gtk_window_set_skip_taskbar_hint(GTK_WINDOW(m_window), TRUE);
    }

    void SetEnabled(bool enabled) override
    {
        // Insensitive, the drawing area and embedded widgets (a web view) get no
        // pointer events; keys are refused in OnKey.
        gtk_widget_set_sensitive(m_overlay, enabled);
    }

    void EmbedChild(void* widget, const RECT& rc, bool visible) override
    {
        GtkWidget* w = static_cast<GtkWidget*>(widget);
        // Only the first call adds the widget to the overlay; later calls just move, resize, show
        // or hide it.
        if (gtk_widget_get_parent(w) != m_overlay) {
            gtk_widget_set_halign(w, GTK_ALIGN_START);
            gtk_widget_set_valign(w, GTK_ALIGN_START);
            // Only its control shows it: showing the window again (maximised,
            // restored) must not bring back the child of a hidden tab.
            gtk_widget_set_no_show_all(w, TRUE);
            gtk_overlay_add_overlay(GTK_OVERLAY(m_overlay), w);
        }
        // The child gets exactly its control's rectangle: an overlay child
        // placed by margins gets its natural size, and a web view's natural
        // height keeps its largest place, covering what is drawn below it.
        auto* place = new GdkRectangle{static_cast<int>(rc.left), static_cast<int>(rc.top),
                                       std::max(1, static_cast<int>(rc.right - rc.left)),
                                       std::max(1, static_cast<int>(rc.bottom - rc.top))};
        // Setting the data again deletes the previous rectangle, and the end of the widget deletes
        // the last one, so nothing else may free it. Empty rectangles count as 1 by 1: left 10,
        // right 10 gives width 1.
        g_object_set_data_full(G_OBJECT(w), "dui-place", place,
                               [](gpointer p) { delete static_cast<GdkRectangle*>(p); });
        gtk_widget_set_size_request(w, place->width, place->height);
        gtk_widget_set_visible(w, visible);
        // A move without a change of size would not make the overlay lay out its children again;
        // this request makes it ask OnChildPosition for the new place.
        gtk_widget_queue_resize(w);
    }

    void RemoveChild(void* widget) override
    {
        GtkWidget* w = static_cast<GtkWidget*>(widget);
        // Removing the widget drops the overlay's reference, so a caller that wants to go on using
        // the widget must hold one of its own.
        if (gtk_widget_get_parent(w) == m_overlay)
            gtk_container_remove(GTK_CONTAINER(m_overlay), w);
    }

    ~GtkNativeWindow() override
    {
        // The order matters: the input hold goes first, so that s_held does not point to a dead
        // object, then the handlers, so that the events caused by destroying the widgets do not
        // call back into this object.
        Release();
        g_signal_handlers_disconnect_by_data(m_window, this);
        g_signal_handlers_disconnect_by_data(m_area, this);
        g_signal_handlers_disconnect_by_data(m_im, this);
        gtk_widget_destroy(m_window);
        g_object_unref(m_window);
        g_object_unref(m_im);
        if (m_surface)
            cairo_surface_destroy(m_surface);
        if (m_dragCtx)
            g_object_unref(m_dragCtx);
    }

    void Show(bool show, bool activate) override
    {
        if (!show) {
            // A menu gives the pointer and keyboard back before it disappears; for a window that
            // holds nothing this does nothing.
            Release();
            gtk_widget_hide(m_window);
            return;
        }
        // A window shown without activation must not take the focus when mapped.
        gtk_window_set_focus_on_map(GTK_WINDOW(m_window), activate);
        // Shows the overlay and the area as well as the window; embedded widgets are exempt
        // through the no-show-all mark set in EmbedChild.
        gtk_widget_show_all(m_window);
        // Window managers may choose a place of their own for a newly mapped window, so the wanted
        // position is asked for again once it is shown.
        gtk_window_move(GTK_WINDOW(m_window), m_bounds.left, m_bounds.top);
        // Focus comes after showing because Hold can grab the input only for a visible window.
        if (activate)
            Focus();
    }

    void SetBounds(const RECT& rc) override
    {
        m_bounds = rc;
        int w = std::max<int>(1, rc.right - rc.left), h = std::max<int>(1, rc.bottom - rc.top);
        // The default size serves a window not shown yet, the resize one already on screen. GTK
        // refuses sizes below 1, hence the lower bounds, while m_bounds keeps the rectangle as
        // given.
        gtk_window_set_default_size(GTK_WINDOW(m_window), w, h);
        gtk_window_resize(GTK_WINDOW(m_window), w, h);
        gtk_window_move(GTK_WINDOW(m_window), rc.left, rc.top);
    }

    void SetTitle(LPCTSTR title) override
    {
        const std::wstring wide = title ? title : L"";
        m_title = DuiToUtf8(wide);
        // Decides whether GTK's own title properties suffice: "é" (0xE9) is within Latin-1, while
        // "中" (0x4E2D) is not and makes WriteXTitle write the title itself.
        m_titleLatin1 = std::all_of(wide.begin(), wide.end(), [](wchar_t c) { return c < 0x100; });
        gtk_window_set_title(GTK_WINDOW(m_window), m_title.c_str());
        WriteXTitle();
    }

    void SetIcon(const std::wstring& picture) override
    {
        // A missing or unreadable picture leaves the icon as it was.
        GError* error = nullptr;
        if (!gtk_window_set_icon_from_file(GTK_WINDOW(m_window), DuiToUtf8(picture).c_str(), &error) && error)
            g_error_free(error);
    }

    cairo_surface_t* NewBuffer(int width, int height) override
    {
        // The display's own kind of image (on X a shared-memory one): shown
        // without a copy into the upload buffer cairo keeps for plain images.
        GdkWindow* w = gtk_widget_get_window(m_window);
        // Before the window is realized it has no GdkWindow, and the root window of the same
        // screen supplies the matching kind of image.
        if (!w)
            w = gdk_screen_get_root_window(gtk_widget_get_screen(m_window));
        return gdk_window_create_similar_image_surface(w, CAIRO_FORMAT_ARGB32, width, height, 1);
    }

    void Present(cairo_surface_t* surface, const RECT& rc) override
    {
        // The reference held here lets OnDraw repaint uncovered areas after the caller has dropped
        // its own. Presenting the same surface again only queues a redraw, which GTK carries out
        // later from the main loop.
        if (surface != m_surface) {
            if (m_surface)
                cairo_surface_destroy(m_surface);
            m_surface = cairo_surface_reference(surface);
        }
        gtk_widget_queue_draw_area(m_area, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top);
    }

    void SetCursor(int id) override
    {
        GdkWindow* w = gtk_widget_get_window(m_area);
        // Without a GdkWindow the id is not recorded, so the same cursor can still be set once the
        // window is realized; otherwise an unchanged id costs nothing.
        if (!w || id == m_cursorId)
            return;
        m_cursorId = id;
        GdkCursor* c = nullptr;
        const std::string picture = DuiCursorPicture(id);
        if (!picture.empty())
            if (GdkPixbuf* p = gdk_pixbuf_new_from_file(picture.c_str(), nullptr)) {
                c = gdk_cursor_new_from_pixbuf(gdk_window_get_display(w), p, 0, 0);
                g_object_unref(p);
            }
        // Reached when the id has no picture or the picture cannot be loaded. A picture cursor has
        // its hot spot at its top left corner.
        if (!c)
            c = gdk_cursor_new_from_name(gdk_window_get_display(w), CursorName(id));
        gdk_window_set_cursor(w, c);
        if (c)
            g_object_unref(c);
    }

    void BeginDrag(int hit, POINT pt) override
    {
        // The window manager carries out the drag and needs the time of the press, the button (1)
        // and the starting point in screen coordinates.
        guint32 t = gtk_get_current_event_time();
        if (hit == HTCAPTION) {
            gtk_window_begin_move_drag(GTK_WINDOW(m_window), 1, pt.x, pt.y, t);
            return;
        }
        GdkWindowEdge edge;
        switch (hit) {
        case HTLEFT:
            edge = GDK_WINDOW_EDGE_WEST;
            break;
        case HTRIGHT:
            edge = GDK_WINDOW_EDGE_EAST;
            break;
        case HTTOP:
            edge = GDK_WINDOW_EDGE_NORTH;
            break;
        case HTBOTTOM:
            edge = GDK_WINDOW_EDGE_SOUTH;
            break;
        case HTTOPLEFT:
            edge = GDK_WINDOW_EDGE_NORTH_WEST;
            break;
        case HTTOPRIGHT:
            edge = GDK_WINDOW_EDGE_NORTH_EAST;
            break;
        case HTBOTTOMLEFT:
            edge = GDK_WINDOW_EDGE_SOUTH_WEST;
            break;
        case HTBOTTOMRIGHT:
            edge = GDK_WINDOW_EDGE_SOUTH_EAST;
            break;
        default:
            return;
        }
        gtk_window_begin_resize_drag(GTK_WINDOW(m_window), edge, 1, pt.x, pt.y, t);
    }

    void Minimize() override { gtk_window_iconify(GTK_WINDOW(m_window)); }
    void Restore() override { gtk_window_deiconify(GTK_WINDOW(m_window)); }
    void Maximize(bool maximize) override
    {
        if (maximize)
            gtk_window_maximize(GTK_WINDOW(m_window));
        else
            gtk_window_unmaximize(GTK_WINDOW(m_window));
    }
    std::optional<bool> MinimizedNow() const override
    {
#ifdef GDK_WINDOWING_X11
        // The window manager's WM_STATE on the server: a round trip, so it
        // already holds a minimise this program has not heard of yet.
        GdkWindow* w = gtk_widget_get_window(m_window);
        // Before realization, or on a display that is not X11, there is no property to ask for,
        // and the answer stays unknown rather than false.
        if (!w || !GDK_IS_X11_WINDOW(w))
            return std::nullopt;
        GdkAtom state = gdk_atom_intern_static_string("WM_STATE");
        GdkAtom type = GDK_NONE;
        gint format = 0, length = 0;
        guchar* data = nullptr;
        std::optional<bool> iconic;
        // Xlib delivers items of format 32 as C longs, 8 bytes each on 64-bit Linux, so the length
        // is tested and the value read as a long. If the property is absent, iconic stays empty.
        if (gdk_property_get(w, state, state, 0, 2, FALSE, &type, &format, &length, &data) && data &&
            format == 32 && length >= static_cast<gint>(sizeof(long)))
            iconic = *reinterpret_cast<long*>(data) == 3; // IconicState
        g_free(data);
        return iconic;
#else
        return std::nullopt;
#endif
    }
    void Focus() override
    {
        if (m_menu) {
            // A menu is not managed by the window manager, so it cannot be given the focus by
            // presenting it; it takes the input itself.
            Hold();
            return;
        }
        // Numbers the request so that OnFocus can recognize a late answer. If window A asks as 5
        // and window B as 6, a focus-in for A finds 5 < 6 and is not reported.
        m_focusRequest = ++s_focusRequests;
        gtk_window_present(GTK_WINDOW(m_window));
        gtk_widget_grab_focus(m_area);
    }
    void SetImeCursor(const RECT& rc) override
    {
        // The rectangle is relative to the drawing area's GdkWindow, which OnRealize gave to the
        // input method.
        GdkRectangle r{rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top};
        gtk_im_context_set_cursor_location(m_im, &r);
    }
    void SetImeEnabled(bool enabled) override
    {
        m_imEnabled = enabled;
        if (enabled)
            gtk_im_context_focus_in(m_im);
        else
            gtk_im_context_focus_out(m_im);
    }
    void SetStyle(DWORD style, DWORD exStyle) override
    {
        // WS_CAPTION consists of two bits, one of them WS_BORDER, so the whole value is compared:
        // a window with only a border stays undecorated.
        gtk_window_set_decorated(GTK_WINDOW(m_window), (style & WS_CAPTION) == WS_CAPTION);
        bool accept = exStyle & WS_EX_ACCEPTFILES;
        // Acts only when the setting changes; connecting the handlers a second time would deliver
        // each drop twice.
        if (accept && !m_acceptFiles) {
            static GtkTargetEntry uris = {const_cast<gchar*>("text/uri-list"), 0, 0};
            // The default flags let GTK answer the drag source, highlight the target and fetch the
            // data at the drop, so the handlers only note the place and take the data.
            gtk_drag_dest_set(m_area, GTK_DEST_DEFAULT_ALL, &uris, 1, GDK_ACTION_COPY);
            g_signal_connect(m_area, "drag-data-received", G_CALLBACK(OnDragData), this);
            g_signal_connect(m_area, "drag-drop", G_CALLBACK(OnDragDrop), this);
        } else if (!accept && m_acceptFiles) {
            gtk_drag_dest_unset(m_area);
            g_signal_handlers_disconnect_by_func(m_area, reinterpret_cast<gpointer>(OnDragData), this);
            g_signal_handlers_disconnect_by_func(m_area, reinterpret_cast<gpointer>(OnDragDrop), this);
        }
        m_acceptFiles = accept;
    }

    bool BeginFileDrag(const std::vector<std::wstring>& files) override
    {
        if (files.empty())
            return false;
        // The list is kept because the target asks for it later, through OnDragGet, when this call
        // has long returned.
        m_dragFiles = files;
        static GtkTargetEntry uris = {const_cast<gchar*>("text/uri-list"), 0, 0};
        GtkTargetList* list = gtk_target_list_new(&uris, 1);
        // Connected once for the life of the window, since each further connection would run the
        // handlers once more per drag.
        if (!m_dragSource) {
            g_signal_connect(m_area, "drag-data-get", G_CALLBACK(OnDragGet), this);
            g_signal_connect(m_area, "drag-end", G_CALLBACK(OnDragEnd), this);
            m_dragSource = true;
        }
        // Button 1 is the one whose release ends the drag, and -1, -1 makes GTK take the starting
        // point from the current event.
        GdkDragContext* ctx = gtk_drag_begin_with_coordinates(m_area, list, GDK_ACTION_COPY, 1,
                                                              gtk_get_current_event(), -1, -1);
        gtk_target_list_unref(list);
        if (m_dragCtx)
            g_object_unref(m_dragCtx);
        // Holding a reference keeps the context valid for FileDragAccepted until OnDragEnd drops
        // it or another drag replaces it.
        m_dragCtx = ctx ? GDK_DRAG_CONTEXT(g_object_ref(ctx)) : nullptr;
        return ctx != nullptr;
    }

    bool FileDragAccepted() const override
    {
        // A window under the pointer is not enough: the selected action stays 0 until the target
        // has agreed to take the files.
        return m_dragCtx && gdk_drag_context_get_dest_window(m_dragCtx) &&
               gdk_drag_context_get_selected_action(m_dragCtx) != 0;
    }

    // Called once the toolkit is up: a press anywhere but in a menu cancels
    // it, and so does another program's window becoming the active one.
    static void WatchOutside()
    {
        // GtkWidget's signals exist only once its class has been initialized; without this step
        // the lookup below could find no signal to hook.
        g_type_class_unref(g_type_class_ref(GTK_TYPE_WIDGET));
        // An emission hook sees the presses on every widget of the program, embedded ones
        // included, without a handler on each window.
        g_signal_add_emission_hook(g_signal_lookup("button-press-event", GTK_TYPE_WIDGET), 0, OnAnyPress,
                                   nullptr, nullptr);
#ifdef GDK_WINDOWING_X11
        GdkWindow* root = gdk_get_default_root_window();
        if (root && GDK_IS_X11_WINDOW(root)) {
            // Adds to the mask already selected on the root window, because setting it replaces
            // the old one and would cut off events that others rely on.
            gdk_window_set_events(
                root, static_cast<GdkEventMask>(gdk_window_get_events(root) | GDK_PROPERTY_CHANGE_MASK));
            gdk_window_add_filter(root, OnRootEvent, nullptr);
        }
#endif
    }

private:
    // A menu's focus is a hold on the pointer and the keyboard, whatever the
    // window manager does with the focus meanwhile: keys typed anywhere go to
    // it, and a press outside the menus cancels it. Its submenus leave the
    // hold with it.
    void Hold()
    {
        // A submenu leaves the hold with the menu it belongs to. If menu A holds the input and
        // opens B, B's Focus ends here, and keys go on reaching A.
        if (s_held && s_held != this && IsOwnedBy(*s_held))
            return;
        // Repeated calls are harmless; after a failed grab, however, the next call tries again.
        if (s_held == this && m_grabbed)
            return;
        if (s_held && s_held != this)
            s_held->Release();
        // Set before the grab is tried, so that even without one OnKey redirects this program's
        // keys to the menu and OnAnyPress can cancel it.
        s_held = this;
        gtk_widget_grab_focus(m_area);
        GdkWindow* w = gtk_widget_get_window(m_window);
        if (!w || !gtk_widget_get_visible(m_window))
            return; // held when shown
        GdkEvent* current = gtk_get_current_event();
        // The grab is made with owner_events on: a press in one of this program's windows still
        // goes to that window, and a press elsewhere is reported on the menu's top-level window.
        // OnAnyPress relies on this difference.
        GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(m_window));
        // Without the grab (another program holds one) the menu still closes on
        // a press in this program's windows and still takes the keys typed in them.
        m_grabbed = gdk_seat_grab(seat, w, GDK_SEAT_CAPABILITY_ALL, TRUE, nullptr, current, nullptr,
                                  nullptr) == GDK_GRAB_SUCCESS;
        if (current)
            gdk_event_free(current);
    }

    void Release()
    {
        if (s_held != this)
            return;
        // Cleared before the ungrab, so that an event caused by giving the grab back does not look
        // like a loss of the hold and cancel the menu.
        s_held = nullptr;
        if (std::exchange(m_grabbed, false))
            gdk_seat_ungrab(gdk_display_get_default_seat(gtk_widget_get_display(m_window)));
    }

    bool IsOwnedBy(const GtkNativeWindow& other) const
    {
        // Climbs the chain of owners, so a submenu of a submenu also counts as owned by the first
        // menu.
        for (GtkWindow* w = gtk_window_get_transient_for(GTK_WINDOW(m_window)); w;
             w = gtk_window_get_transient_for(w))
            if (GTK_WIDGET(w) == other.m_window)
                return true;
        return false;
    }

    // The held menu goes without a choice.
    static void CancelHeld()
    {
        if (!s_held)
            return;
        // The handle is copied first, because Release clears s_held and the message may end the
        // window.
        HWND h = s_held->m_hWnd;
        s_held->Release();
        SendMessage(h, WM_CANCELMODE, 0, 0);
    }

    static gboolean OnAnyPress(GSignalInvocationHint*, guint count, const GValue* params, gpointer)
    {
        // TRUE keeps the hook installed; FALSE would remove it after this press.
        if (!s_held || count < 2)
            return TRUE;
        auto* widget = static_cast<GtkWidget*>(g_value_get_object(&params[0]));
        auto* e = static_cast<GdkEvent*>(g_value_get_boxed(&params[1]));
        GtkWidget* top = widget ? gtk_widget_get_toplevel(widget) : nullptr;
        auto* native =
            top ? static_cast<GtkNativeWindow*>(g_object_get_data(G_OBJECT(top), "dui-native")) : nullptr;
        // A press outside every window of this program reaches the held
        // menu's own window, not the area it paints in.
        const bool inMenu = native && native->m_menu && e && e->type != GDK_NOTHING &&
                            e->button.window == gtk_widget_get_window(native->m_area);
        // Cancelling does not consume the press: it still goes on to its widget, so one click both
        // closes the menu and acts on what was clicked.
        if (!inMenu)
            CancelHeld();
        return TRUE;
    }

#ifdef GDK_WINDOWING_X11
    // The window manager names the active window on the root window; the
    // late answers to this program's own requests name one of its windows.
    static GdkFilterReturn OnRootEvent(GdkXEvent* xevent, GdkEvent*, gpointer)
    {
        const XEvent* e = static_cast<const XEvent*>(xevent);
        if (!s_held || e->type != PropertyNotify)
            return GDK_FILTER_CONTINUE;
        GdkDisplay* display = gdk_display_get_default();
        if (e->xproperty.atom != gdk_x11_get_xatom_by_name_for_display(display, "_NET_ACTIVE_WINDOW"))
            return GDK_FILTER_CONTINUE;
        GdkAtom type = GDK_NONE;
        gint format = 0, length = 0;
        guchar* data = nullptr;
        Window active = None;
        // The window named may vanish between the event and the queries; without the trap, the
        // resulting X error would by default end the program.
        gdk_x11_display_error_trap_push(display);
        if (gdk_property_get(
                gdk_get_default_root_window(), gdk_atom_intern_static_string("_NET_ACTIVE_WINDOW"),
                gdk_atom_intern_static_string("WINDOW"), 0, 4, FALSE, &type, &format, &length, &data) &&
            data && format == 32 && length >= static_cast<gint>(sizeof(long)))
            active = static_cast<Window>(*reinterpret_cast<long*>(data));
        g_free(data);
        // A window gone meanwhile (one of this program's) names nobody.
        XWindowAttributes attributes;
        // Some window must be active, it must not belong to this program, and it must still exist.
        // The checks run in this order, so the server is asked only about foreign windows.
        const bool other = active != None && !gdk_x11_window_lookup_for_display(display, active) &&
                           XGetWindowAttributes(e->xproperty.display, active, &attributes);
        gdk_x11_display_error_trap_pop_ignored(display);
        if (other)
            CancelHeld();
        return GDK_FILTER_CONTINUE;
    }
#endif

    static gboolean OnGrabBroken(GtkWidget*, GdkEvent*, gpointer p)
    {
        // Another program took the pointer or the keyboard: as a press outside.
        auto* self = static_cast<GtkNativeWindow*>(p);
        if (s_held == self && self->m_grabbed) {
            // The grab is already gone, so Release must not give it back again.
            self->m_grabbed = false;
            CancelHeld();
        }
        return FALSE;
    }

    static void OnDragEnd(GtkWidget*, GdkDragContext*, gpointer p)
    {
        auto* self = static_cast<GtkNativeWindow*>(p);
        if (self->m_dragCtx)
            g_object_unref(self->m_dragCtx);
        self->m_dragCtx = nullptr;
    }

    static void OnDragGet(GtkWidget*, GdkDragContext*, GtkSelectionData* sel, guint, guint, gpointer p)
    {
        std::string list = DuiMakeUriList(static_cast<GtkNativeWindow*>(p)->m_dragFiles);
        // The 8 is the size of one unit in bits: the list is sent as plain bytes.
        gtk_selection_data_set(sel, gtk_selection_data_get_target(sel), 8,
                               reinterpret_cast<const guchar*>(list.data()), static_cast<gint>(list.size()));
    }

    static void OnDragData(GtkWidget*, GdkDragContext*, gint x, gint y, GtkSelectionData* sel, guint, guint,
                           gpointer p)
    {
        auto* self = static_cast<GtkNativeWindow*>(p);
        gint len = 0;
        const guchar* data = gtk_selection_data_get_data_with_length(sel, &len);
        if (!data || len <= 0)
            return;
        std::string list(reinterpret_cast<const char*>(data), static_cast<size_t>(len));
        // Prefers the place noted by OnDragDrop and falls back on the one reported with the data.
        // It is then cleared, so one drop's place cannot serve another.
        const POINT at = self->m_dropAt.value_or(POINT{x, y});
        self->m_dropAt.reset();
        DuiDeliverDroppedFiles(self->m_hWnd, DuiParseUriList(list), at);
    }

    // The drop's place is the pointer's at the drop: the source may still
    // hold back its last move when the button goes up, so the last place it
    // told can lie on the way.
    static gboolean OnDragDrop(GtkWidget* w, GdkDragContext*, gint, gint, guint, gpointer p)
    {
        auto* self = static_cast<GtkNativeWindow*>(p);
        self->m_dropAt.reset();
        GdkWindow* win = gtk_widget_get_window(w);
        GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(w));
        int px = 0, py = 0;
        // Its answer is the child under the pointer, null over none: the
        // place is filled either way.
        if (win && seat) {
            gdk_window_get_device_position(win, gdk_seat_get_pointer(seat), &px, &py, nullptr);
            // A widget without its own GdkWindow shares its parent's, and the position is relative
            // to that one: 150 in the parent with the widget at 30 becomes 120.
            if (!gtk_widget_get_has_window(w)) {
                GtkAllocation a{};
                gtk_widget_get_allocation(w, &a);
                px -= a.x;
                py -= a.y;
            }
            self->m_dropAt = POINT{px, py};
        }
        // FALSE leaves the drop to GTK's default handling, which fetches the data for OnDragData.
        return FALSE;
    }

    static void OnRealize(GtkWidget* w, gpointer self)
    {
        // The input method needs a GdkWindow, and the drawing area has one only from its
        // realization on.
        gtk_im_context_set_client_window(static_cast<GtkNativeWindow*>(self)->m_im, gtk_widget_get_window(w));
    }

    static void OnWindowRealize(GtkWidget*, gpointer self)
    {
        static_cast<GtkNativeWindow*>(self)->WriteXTitle();
    }

    // GTK writes WM_NAME and WM_ICON_NAME of a title beyond Latin-1 in the
    // encoding of the locale in force; where that locale cannot spell it
    // (Chinese under a C locale) it leaves them unset or as they were, and
    // whatever finds windows by those (window lists, xdotool) sees no title
    // or an old one. Such titles are written as UTF-8 after GTK's own; a
    // Latin-1 one keeps GTK's STRING, which the oldest readers need.
    void WriteXTitle()
    {
#ifdef GDK_WINDOWING_X11
        // The title may be set before or after the window is realized, so both events call this;
        // the call that comes too early ends here.
        GdkWindow* w = gtk_widget_get_window(m_window);
        if (!w || !GDK_IS_X11_WINDOW(w) || m_titleLatin1)
            return;
        const GdkAtom utf8 = gdk_atom_intern_static_string("UTF8_STRING");
        for (const char* name : {"WM_NAME", "WM_ICON_NAME"})
            gdk_property_change(w, gdk_atom_intern_static_string(name), utf8, 8, GDK_PROP_MODE_REPLACE,
                                reinterpret_cast<const guchar*>(m_title.data()),
                                static_cast<gint>(m_title.size()));
#endif
    }

    static gboolean OnChildPosition(GtkOverlay*, GtkWidget* child, GdkRectangle* out, gpointer)
    {
        auto* place = static_cast<GdkRectangle*>(g_object_get_data(G_OBJECT(child), "dui-place"));
        // A child without a stored rectangle is left to the overlay's default placement.
        if (!place)
            return FALSE;
        *out = *place;
        return TRUE;
    }

    static gboolean OnDraw(GtkWidget*, cairo_t* cr, gpointer p)
    {
        auto* self = static_cast<GtkNativeWindow*>(p);
        if (!self->m_surface) {
            // Not painted yet: ask for it now.
            InvalidateRect(self->m_hWnd, nullptr, FALSE);
            // Nothing is drawn this time; the Present that follows the painting queues another
            // draw.
            return TRUE;
        }
        cairo_set_source_surface(cr, self->m_surface, 0, 0);
        // Copies the surface's pixels, alpha included, instead of blending them over whatever the
        // window already shows.
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_paint(cr);
        return TRUE;
    }

    static gboolean OnButton(GtkWidget*, GdkEventButton* e, gpointer p)
    {
        auto* self = static_cast<GtkNativeWindow*>(p);
        HWND h = self->m_hWnd;
        if (!IsWindowEnabled(h))
            return TRUE;
        // Modifiers and pointer position are recorded before any message is sent, so a handler
        // that asks for them sees the values of this event.
        SyncModifiers(e->state);
        DuiSetCursorScreenPos({static_cast<LONG>(e->x_root), static_cast<LONG>(e->y_root)});
        LPARAM client = MAKELPARAM(static_cast<int>(e->x), static_cast<int>(e->y));
        LPARAM screen = MAKELPARAM(static_cast<int>(e->x_root), static_cast<int>(e->y_root));
        // GDK's state describes the moment before the event: a left press arrives without button
        // 1, its release with it. The messages carry the state afterwards, so the pressed button
        // is added below and the released one taken out.
        WPARAM keys = MouseKeys(e->state);
        if (e->type == GDK_BUTTON_PRESS || e->type == GDK_2BUTTON_PRESS) {
            // Takes the keyboard back from an embedded widget, which would otherwise keep getting
            // the keys after a click on the painted area.
            gtk_widget_grab_focus(self->m_area);
            bool dbl = e->type == GDK_2BUTTON_PRESS;
            if (e->button == 1) {
                // The window itself says what lies under the pointer. A caption or border it draws
                // gets a non-client message in screen coordinates, and the client message is then
                // left out.
                LRESULT hit = SendMessage(h, WM_NCHITTEST, 0, screen);
                if (hit != HTCLIENT && hit != HTNOWHERE && hit != HTTRANSPARENT) {
                    SendMessage(h, dbl ? WM_NCLBUTTONDBLCLK : WM_NCLBUTTONDOWN, static_cast<WPARAM>(hit),
                                screen);
                    return TRUE;
                }
                SendMessage(h, dbl ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN, keys | MK_LBUTTON, client);
            } else if (e->button == 3) {
                SendMessage(h, dbl ? WM_RBUTTONDBLCLK : WM_RBUTTONDOWN, keys | MK_RBUTTON, client);
            }
            return TRUE;
        }
        if (e->type == GDK_BUTTON_RELEASE) {
            if (e->button == 1) {
                SendMessage(h, WM_LBUTTONUP, keys & ~MK_LBUTTON, client);
            } else if (e->button == 3) {
                SendMessage(h, WM_RBUTTONUP, keys & ~MK_RBUTTON, client);
                // The button-up handler may have destroyed the window, in which case no context
                // menu is asked for.
                if (IsWindow(h))
                    SendMessage(h, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(h), screen);
            }
        }
        return TRUE;
    }

    static gboolean OnMotion(GtkWidget*, GdkEventMotion* e, gpointer p)
    {
        auto* self = static_cast<GtkNativeWindow*>(p);
        // Done even for a disabled window, so the recorded pointer position stays current while a
        // modal window is open.
        SyncModifiers(e->state);
        DuiSetCursorScreenPos({static_cast<LONG>(e->x_root), static_cast<LONG>(e->y_root)});
        if (!IsWindowEnabled(self->m_hWnd))
            return TRUE;
        SendMessage(self->m_hWnd, WM_MOUSEMOVE, MouseKeys(e->state),
                    MAKELPARAM(static_cast<int>(e->x), static_cast<int>(e->y)));
        return TRUE;
    }

    static gboolean OnLeave(GtkWidget*, GdkEventCrossing* e, gpointer p)
    {
        // Crossings caused by a grab starting or ending are left out, because the pointer has not
        // really moved off the window then.
        if (e->mode == GDK_CROSSING_NORMAL)
            SendMessage(static_cast<GtkNativeWindow*>(p)->m_hWnd, WM_MOUSELEAVE, 0, 0);
        return FALSE;
    }

    static gboolean OnScroll(GtkWidget*, GdkEventScroll* e, gpointer p)
    {
        auto* self = static_cast<GtkNativeWindow*>(p);
        if (!IsWindowEnabled(self->m_hWnd))
            return TRUE;
        int delta = 0;
        if (e->direction == GDK_SCROLL_UP)
            delta = WHEEL_DELTA;
        else if (e->direction == GDK_SCROLL_DOWN)
            delta = -WHEEL_DELTA;
        else if (e->direction == GDK_SCROLL_SMOOTH) {
            // Touchpads send fractions of a step: the whole part is sent and the rest kept. With
            // WHEEL_DELTA 120, a delta_y of 0.33 makes -39.6, so -39 is sent and -0.6 stays; the
            // next 0.33 makes -40.2 and sends -40. The sign turns because GDK counts downwards as
            // positive and the wheel message as negative.
            self->m_smooth -= e->delta_y * WHEEL_DELTA;
            delta = static_cast<int>(self->m_smooth);
            self->m_smooth -= delta;
        }
        // Covers sideways scrolling and smooth steps that do not yet add up to one unit.
        if (delta == 0)
            return TRUE;
        // Unlike the other mouse messages, this one carries screen coordinates; the cast to short
        // keeps the sign of the delta in the upper word.
        SendMessage(self->m_hWnd, WM_MOUSEWHEEL, MAKEWPARAM(MouseKeys(e->state), static_cast<short>(delta)),
                    MAKELPARAM(static_cast<int>(e->x_root), static_cast<int>(e->y_root)));
        return TRUE;
    }

    static gboolean OnKey(GtkWidget*, GdkEventKey* e, gpointer p)
    {
        auto* self = static_cast<GtkNativeWindow*>(p);
        // While a menu holds the input, keys go to it whichever window GTK delivered them to.
        if (s_held && s_held != self)
            return OnKey(nullptr, e, s_held);
        HWND h = self->m_hWnd;
        bool down = e->type == GDK_KEY_PRESS;
        int vk = VkFromKeyval(e->keyval);
        if (!IsWindowEnabled(h)) {
            // The program has already given the focus to another window (the
            // modal one it just opened) that the window manager has not
            // focused yet: the key is that window's, not lost.
            HWND to = ::GetFocus();
            if (to && to != h && IsWindowEnabled(to))
                if (auto* other = dynamic_cast<GtkNativeWindow*>(DuiGetNative(to)))
                    return OnKey(nullptr, e, other);
            // A disabled window (the owner of a modal one) takes no keys, not
            // even into an embedded widget; the key states stay true.
            SyncModifiers(e->state);
            if (vk)
                DuiSetKeyDown(vk, down);
            return TRUE;
        }
        // Keys typed into an embedded widget (a web view) are its own.
        GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(self->m_window));
        // FALSE lets GTK pass the key on to the focused widget; nothing is sent to the window.
        if (focus && focus != self->m_area)
            return FALSE;
        SyncModifiers(e->state);
        // Must follow SyncModifiers: a press of Shift arrives with a state that does not show
        // Shift yet, and its release with one that still does. The key's own event therefore has
        // the last word.
        if (vk)
            DuiSetKeyDown(vk, down);
        bool alt = (e->state & GDK_MOD1_MASK) != 0;
        if (vk)
            SendMessage(h, down ? (alt ? WM_SYSKEYDOWN : WM_KEYDOWN) : (alt ? WM_SYSKEYUP : WM_KEYUP),
                        static_cast<WPARAM>(vk), 1);
        // The key handler may have closed the window, for instance on Escape; no character may
        // follow then.
        if (!IsWindow(h))
            return TRUE;
        bool ctrl = (e->state & GDK_CONTROL_MASK) != 0;
        // These four virtual keys equal the control characters 13, 8, 27 and 9, so the code is
        // sent directly as WM_CHAR. They bypass the input method, and with Ctrl held they give no
        // character here.
        if (down && (vk == VK_RETURN || vk == VK_BACK || vk == VK_ESCAPE || vk == VK_TAB) && !ctrl) {
            SendMessage(h, WM_CHAR, static_cast<WPARAM>(vk), 1);
            return TRUE;
        }
        // The input method sees modified keys too: its own sequences start
        // with them (Ctrl+Shift+U of GTK's built-in one).
        if (self->m_imEnabled && gtk_im_context_filter_keypress(self->m_im, e))
            return TRUE;
        // A shortcut the input method did not want must not type its letter: Ctrl+C gives a key
        // message but no "c".
        if (ctrl || alt)
            return TRUE;
        if (down) {
            gunichar c = gdk_keyval_to_unicode(e->keyval);
            // Reached when the input method is off or let the key pass. Keys without a character
            // yield 0 and, like control characters, fall below the limit.
            if (c >= 0x20)
                SendMessage(h, WM_CHAR, static_cast<WPARAM>(c), 1);
        }
        return TRUE;
    }

    static void OnCommit(GtkIMContext*, gchar* text, gpointer p)
    {
        auto* self = static_cast<GtkNativeWindow*>(p);
        // Input methods may commit several characters at once; each goes out as one WM_CHAR with
        // its full code point, not split into UTF-16 halves.
        for (const gchar* s = text; s && *s; s = g_utf8_next_char(s)) {
            SendMessage(self->m_hWnd, WM_CHAR, static_cast<WPARAM>(g_utf8_get_char(s)), 1);
            if (!IsWindow(self->m_hWnd))
                return;
        }
    }

    static gboolean OnConfigure(GtkWidget*, GdkEventConfigure* e, gpointer p)
    {
        auto* self = static_cast<GtkNativeWindow*>(p);
        RECT rc{e->x, e->y, e->x + e->width, e->y + e->height};
        // Remembers where the user or the window manager put the window, so that hiding and
        // showing it again brings it back there.
        self->m_bounds = rc;
        DuiNativeBoundsChanged(self->m_hWnd, rc);
        return FALSE;
    }

    static gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer p)
    {
        // The window decides: WM_CLOSE destroys it unless a handler keeps it.
        SendMessage(static_cast<GtkNativeWindow*>(p)->m_hWnd, WM_SYSCOMMAND, SC_CLOSE, 0);
        // TRUE stops GTK's default answer, which would destroy the widget on its own.
        return TRUE;
    }

    static gboolean OnFocus(GtkWidget*, GdkEventFocus* e, gpointer p)
    {
        auto* self = static_cast<GtkNativeWindow*>(p);
        // The answer to a focus request that another window's request has
        // overtaken since (the owner raised just before its pop-up menu
        // opens) is stale: reporting it would take the focus from the later one.
        bool stale = e->in && self->m_focusRequest && self->m_focusRequest < s_focusRequests;
        // The request counts as answered even when stale, so that a later focus-in caused by the
        // user is reported as usual.
        if (e->in)
            self->m_focusRequest = 0;
        if (stale)
            return FALSE;
        // The input method follows the window's focus only while it is enabled; SetImeEnabled
        // handles a change in between.
        if (self->m_imEnabled) {
            if (e->in)
                gtk_im_context_focus_in(self->m_im);
            else
                gtk_im_context_focus_out(self->m_im);
        }
        DuiNativeFocusChanged(self->m_hWnd, e->in != 0);
        return FALSE;
    }

    static gboolean OnState(GtkWidget*, GdkEventWindowState* e, gpointer p)
    {
        auto* self = static_cast<GtkNativeWindow*>(p);
        // GTK also sends this event for other state changes, such as gaining focus, so both flags
        // can arrive unchanged.
        DuiNativeStateChanged(self->m_hWnd, (e->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0,
                              (e->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0);
        return FALSE;
    }

    HWND m_hWnd;
    GtkWidget* m_window = nullptr;
    GtkWidget* m_overlay = nullptr;
    std::string m_title; // UTF-8
    bool m_titleLatin1 = true;
    bool m_acceptFiles = false;
    bool m_dragSource = false;
    std::vector<std::wstring> m_dragFiles;
    std::optional<POINT> m_dropAt; // set by a drop, taken by its data
    GdkDragContext* m_dragCtx = nullptr; // the running drag out, if any
    GtkWidget* m_area = nullptr;
    GtkIMContext* m_im = nullptr;
    bool m_imEnabled = false;
    // Holds a reference of its own to the last surface presented; null until the first Present.
    cairo_surface_t* m_surface = nullptr;
    RECT m_bounds{0, 0, 0, 0};
    int m_cursorId = 0;
    // The part of a smooth scroll not sent yet, below one wheel unit in size.
    double m_smooth = 0;
    // The number of the focus request still waiting for its answer, or 0 for none.
    unsigned m_focusRequest = 0;
    const bool m_menu;
    bool m_grabbed = false;
    static unsigned s_focusRequests; // user-interface thread only
    static GtkNativeWindow* s_held;  // the menu that holds the input
};

unsigned GtkNativeWindow::s_focusRequests = 0;
GtkNativeWindow* GtkNativeWindow::s_held = nullptr;

// Timer callback for WaitEvents: records that it ran and removes its own source.
gboolean WakeOnce(gpointer flag)
{
    *static_cast<bool*>(flag) = true;
    return G_SOURCE_REMOVE;
}

class GtkBackend : public IBackend
{
public:
    std::unique_ptr<INativeWindow> CreateNative(HWND h, DWORD style, DWORD exStyle, HWND parent) override
    {
        auto native = std::make_unique<GtkNativeWindow>(h, style, exStyle);
        // A missing parent, or one without a GTK window, gives null in the cast and leaves the new
        // window without an owner.
        if (auto* owner = dynamic_cast<GtkNativeWindow*>(parent ? DuiGetNative(parent) : nullptr))
            native->SetOwner(*owner);
        return native;
    }
    // GLib allows this call from any thread; null means the default context, the one WaitEvents
    // runs.
    void Wake() override { g_main_context_wakeup(nullptr); }
    void WaitEvents(DWORD timeoutMs) override
    {
        if (timeoutMs == 0) {
            // Handles what is already pending, at most 64 rounds, so that a steady stream of
            // events cannot keep the caller here.
            for (int i = 0; i < 64 && g_main_context_iteration(nullptr, FALSE); ++i) {
            }
            return;
        }
        if (timeoutMs == INFINITE) {
            g_main_context_iteration(nullptr, TRUE);
            return;
        }
        bool fired = false;
        guint id = g_timeout_add(timeoutMs, WakeOnce, &fired);
        // Returns after the first round of events, which may be well before the timeout; the timer
        // only sets the upper bound.
        g_main_context_iteration(nullptr, TRUE);
        // A timer that ran has removed itself, and removing it again would draw a GLib warning.
        // One that did not run must go now, because it points to the local variable fired.
        if (!fired)
            g_source_remove(id);
    }
    // This clock does not jump when the system time is set, so the difference of two readings is
    // elapsed time in milliseconds.
    DWORD Now() override { return static_cast<DWORD>(g_get_monotonic_time() / 1000); }
    RECT WorkArea() override
    {
        GdkDisplay* d = gdk_display_get_default();
        GdkMonitor* m = d ? gdk_display_get_primary_monitor(d) : nullptr;
        // A display need not have a primary monitor; the first one stands in, and without any
        // monitor a fixed area is returned.
        if (!m && d)
            m = gdk_display_get_monitor(d, 0);
        if (!m)
            return {0, 0, 1280, 800};
        GdkRectangle r;
        gdk_monitor_get_workarea(m, &r);
        return {r.x, r.y, r.x + r.width, r.y + r.height};
    }
    RECT ScreenRect() override
    {
        GdkDisplay* d = gdk_display_get_default();
        GdkMonitor* m = d ? gdk_display_get_primary_monitor(d) : nullptr;
        if (!m && d)
            m = gdk_display_get_monitor(d, 0);
        if (!m)
            return {0, 0, 1280, 800};
        GdkRectangle r;
        // The whole monitor, including the panels and docks that WorkArea leaves out.
        gdk_monitor_get_geometry(m, &r);
        return {r.x, r.y, r.x + r.width, r.y + r.height};
    }
    POINT CursorPos() override
    {
        GdkDisplay* d = gdk_display_get_default();
        GdkSeat* seat = d ? gdk_display_get_default_seat(d) : nullptr;
        GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
        // Without a pointer device the answer is the position the toolkit keeps, which the mouse
        // handlers above update.
        if (!pointer)
            return DuiCursorScreenPos();
        int x = 0, y = 0;
        gdk_device_get_position(pointer, nullptr, &x, &y);
        return {x, y};
    }
    bool IsOffscreen() const override { return false; }
};

} // namespace

IBackend* CreateGtkBackend()
{
    // Fails without ending the program when no display can be opened, so the caller can stay with
    // another backend.
    if (!gtk_init_check(nullptr, nullptr))
        return nullptr;
    static bool watching = false;
    // The press hook and the root filter are global and must be installed once; a second call
    // would otherwise add them again.
    if (!std::exchange(watching, true))
        GtkNativeWindow::WatchOutside();
    // One object serves all calls and lives until the program ends, so the caller must not delete
    // it.
    static GtkBackend backend;
    return &backend;
}

} // namespace DuiLib
