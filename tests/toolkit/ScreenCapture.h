// A toolkit window as the X server shows it (GTK backend), written as PNG:
// what a user sees, web views included.
#pragma once

#include "toolkit/ToolkitTestWindow.h"

#include <gdk/gdk.h>

#include <string>

namespace toolkit_test {

// cutBottom leaves that many rows of the window's bottom out.
inline bool CaptureShownWindow(HWND h, const std::string& path, int cutBottom = 0)
{
    RECT wr{};
    if (!::IsWindow(h) || !::GetWindowRect(h, &wr))
        return false;
    ::InvalidateRect(h, nullptr, FALSE);
    ::UpdateWindow(h);
    PumpUntilTrue([] { return false; }, 1); // lets the server show the last paint
    GdkPixbuf* shot = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), wr.left, wr.top,
                                                 wr.right - wr.left, wr.bottom - wr.top - cutBottom);
    if (!shot)
        return false;
    const bool ok = gdk_pixbuf_save(shot, path.c_str(), "png", nullptr, nullptr);
    g_object_unref(shot);
    return ok;
}

} // namespace toolkit_test
