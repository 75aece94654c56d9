#include "reader/PictureArea.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gdk/gdk.h>

#include <string>

namespace reader {

CPictureAreaUI::~CPictureAreaUI()
{
    if (m_pPixbuf)
        g_object_unref(m_pPixbuf);
    if (m_pScaled)
        g_object_unref(m_pScaled);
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
    const std::string file = DuiLib::DuiToUtf8(path);
    GdkPixbuf* first = nullptr;
    GdkPixbufFormat* format = gdk_pixbuf_get_file_info(file.c_str(), nullptr, nullptr);
    gchar* name = format ? gdk_pixbuf_format_get_name(format) : nullptr;
    const bool still = name && std::string(name) != "gif";
    g_free(name);
    if (still) // the plain loader decodes large still pictures far faster
        first = gdk_pixbuf_new_from_file(file.c_str(), nullptr);
    if (!first) {
        GdkPixbufAnimation* anim = gdk_pixbuf_animation_new_from_file(file.c_str(), nullptr);
        if (!anim)
            return false;
        first = gdk_pixbuf_animation_is_static_image(anim) ? gdk_pixbuf_animation_get_static_image(anim) : nullptr;
        if (!first) {
            GdkPixbufAnimationIter* it = gdk_pixbuf_animation_get_iter(anim, nullptr);
            first = gdk_pixbuf_animation_iter_get_pixbuf(it);
            first = first ? gdk_pixbuf_copy(first) : nullptr;
            g_object_unref(it);
        } else
            g_object_ref(first);
        g_object_unref(anim);
    }
    if (!first)
        return false;
    if (m_pPixbuf)
        g_object_unref(m_pPixbuf);
    if (m_pScaled)
        g_object_unref(m_pScaled);
    m_pScaled = nullptr;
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
    GdkPixbuf* shown = m_pPixbuf;
    if (w != pic.cx || h != pic.cy) {
        if (!m_pScaled || gdk_pixbuf_get_width(m_pScaled) != w || gdk_pixbuf_get_height(m_pScaled) != h) {
            if (m_pScaled)
                g_object_unref(m_pScaled);
            m_pScaled = gdk_pixbuf_scale_simple(m_pPixbuf, w, h, GDK_INTERP_BILINEAR);
        }
        if (m_pScaled)
            shown = m_pScaled;
    }
    cairo_save(hDC);
    cairo_rectangle(hDC, m_rcItem.left, m_rcItem.top, w, h);
    cairo_clip(hDC);
    cairo_translate(hDC, m_rcItem.left, m_rcItem.top);
    if (shown == m_pPixbuf && (w != pic.cx || h != pic.cy))
        cairo_scale(hDC, static_cast<double>(w) / pic.cx, static_cast<double>(h) / pic.cy);
    gdk_cairo_set_source_pixbuf(hDC, shown, 0, 0);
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
