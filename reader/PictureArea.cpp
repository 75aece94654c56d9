#include "reader/PictureArea.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gdk/gdk.h>

namespace reader {

CPictureAreaUI::~CPictureAreaUI()
{
    if (m_pPixbuf)
        g_object_unref(m_pPixbuf);
}

LPCTSTR CPictureAreaUI::GetClass() const
{
    return L"PictureUI";
}

LPVOID CPictureAreaUI::GetInterface(LPCTSTR pstrName)
{
    if (std::wstring(pstrName) == L"Picture")
        return this;
    return CControlUI::GetInterface(pstrName);
}

bool CPictureAreaUI::Load(const std::wstring& path)
{
    GError* err = nullptr;
    GdkPixbufAnimation* anim = gdk_pixbuf_animation_new_from_file(DuiLib::DuiToUtf8(path).c_str(), &err);
    if (err)
        g_error_free(err);
    if (!anim)
        return false;
    GdkPixbuf* first = gdk_pixbuf_animation_is_static_image(anim) ? gdk_pixbuf_animation_get_static_image(anim)
                                                                   : nullptr;
    if (!first) {
        GdkPixbufAnimationIter* it = gdk_pixbuf_animation_get_iter(anim, nullptr);
        first = gdk_pixbuf_animation_iter_get_pixbuf(it);
        first = first ? gdk_pixbuf_copy(first) : nullptr;
        g_object_unref(it);
    } else
        g_object_ref(first);
    g_object_unref(anim);
    if (!first)
        return false;
    if (m_pPixbuf)
        g_object_unref(m_pPixbuf);
    m_pPixbuf = first;
    Invalidate();
    return true;
}

SIZE CPictureAreaUI::GetPictureSize() const
{
    if (!m_pPixbuf)
        return {0, 0};
    return {gdk_pixbuf_get_width(m_pPixbuf), gdk_pixbuf_get_height(m_pPixbuf)};
}

void CPictureAreaUI::PaintBkImage(HDC hDC)
{
    if (!m_pPixbuf)
        return;
    SIZE pic = GetPictureSize();
    int w = m_rcItem.right - m_rcItem.left, h = m_rcItem.bottom - m_rcItem.top;
    if (w <= 0 || h <= 0 || pic.cx <= 0 || pic.cy <= 0)
        return;
    cairo_save(hDC);
    cairo_rectangle(hDC, m_rcItem.left, m_rcItem.top, w, h);
    cairo_clip(hDC);
    cairo_translate(hDC, m_rcItem.left, m_rcItem.top);
    cairo_scale(hDC, static_cast<double>(w) / pic.cx, static_cast<double>(h) / pic.cy);
    gdk_cairo_set_source_pixbuf(hDC, m_pPixbuf, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(hDC), CAIRO_FILTER_BEST);
    cairo_paint(hDC);
    cairo_restore(hDC);
}

RECT FitPicture(SIZE client, SIZE picture)
{
    if (picture.cx <= 0 || picture.cy <= 0)
        return {0, 0, 0, 0};
    double sx = picture.cx > client.cx ? static_cast<double>(client.cx) / picture.cx : 1.0;
    double sy = picture.cy > client.cy ? static_cast<double>(client.cy) / picture.cy : 1.0;
    double s = sx < sy ? sx : sy;
    int w = static_cast<int>(picture.cx * s), h = static_cast<int>(picture.cy * s);
    int x = static_cast<int>((client.cx - picture.cx * s) / 2), y = static_cast<int>((client.cy - picture.cy * s) / 2);
    return {x, y, x + w, y + h};
}

} // namespace reader
