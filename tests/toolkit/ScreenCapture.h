// A toolkit window as the X server shows it (GTK backend), written as PNG:
// what a user sees, web views included.
#pragma once

#include "toolkit/ToolkitTestWindow.h"

#include <gdk/gdk.h>

#include <chrono>
#include <cstring>
#include <string>

namespace toolkit_test {

inline bool SamePixels(GdkPixbuf* a, GdkPixbuf* b)
{
    if (!a || !b || gdk_pixbuf_get_width(a) != gdk_pixbuf_get_width(b) ||
        gdk_pixbuf_get_height(a) != gdk_pixbuf_get_height(b) ||
        gdk_pixbuf_get_n_channels(a) != gdk_pixbuf_get_n_channels(b))
        return false;
    const int rowBytes = gdk_pixbuf_get_width(a) * gdk_pixbuf_get_n_channels(a);
    const int strideA = gdk_pixbuf_get_rowstride(a), strideB = gdk_pixbuf_get_rowstride(b);
    const guchar *pa = gdk_pixbuf_read_pixels(a), *pb = gdk_pixbuf_read_pixels(b);
    for (int y = 0; y < gdk_pixbuf_get_height(a); ++y)
        if (std::memcmp(pa + y * strideA, pb + y * strideB, rowBytes) != 0)
            return false;
    return true;
}

// The screen's rectangle r once it stops changing: the server shows a paint
// some frames after it was asked for, so r is taken again (serving the loop
// between) until three takes in a row agree. Past the bound the last take is
// returned and the reference comparison judges it. The caller unrefs it.
inline GdkPixbuf* CaptureSettled(const RECT& r)
{
    GdkPixbuf* last = nullptr;
    int agreeing = 0;
    test_wait::WaitUntil(
        [&] {
            gdk_display_sync(gdk_display_get_default());
            GdkPixbuf* shot = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), r.left, r.top,
                                                         r.right - r.left, r.bottom - r.top);
            if (!shot)
                return false;
            agreeing = SamePixels(shot, last) ? agreeing + 1 : 0;
            if (last)
                g_object_unref(last);
            last = shot;
            return agreeing >= 2;
        },
        std::chrono::seconds(3), [] { DuiPumpPending(); }, std::chrono::milliseconds(40));
    return last;
}

// cutBottom leaves that many rows of the window's bottom out.
inline bool CaptureShownWindow(HWND h, const std::string& path, int cutBottom = 0)
{
    RECT wr{};
    if (!::IsWindow(h) || !::GetWindowRect(h, &wr))
        return false;
    ::InvalidateRect(h, nullptr, FALSE);
    ::UpdateWindow(h);
    wr.bottom -= cutBottom;
    GdkPixbuf* shot = CaptureSettled(wr);
    if (!shot)
        return false;
    const bool ok = gdk_pixbuf_save(shot, path.c_str(), "png", nullptr, nullptr);
    g_object_unref(shot);
    return ok;
}

} // namespace toolkit_test
