/*
 * Looks up an icon in the GTK theme and saves its picture as a PNG file.
 */
#include "cloud/view/controls/ThemeIcon.h"

#include <gtk/gtk.h>

#include <cstdio>

bool SaveThemeIcon(GIcon* icon, int size, const std::string& target)
{
    if (!icon || !gdk_display_get_default())
        return false;
    GtkIconTheme* theme = gtk_icon_theme_get_default();
    if (!theme)
        return false;
    GtkIconInfo* info = gtk_icon_theme_lookup_by_gicon(theme, icon, size, GTK_ICON_LOOKUP_FORCE_SIZE);
    if (!info)
        return false;
    GdkPixbuf* pixbuf = gtk_icon_info_load_icon(info, nullptr);
    g_object_unref(info);
    if (!pixbuf)
        return false;
    std::string tmp = target + ".part";
    // Written beside the target and then renamed over it, so a reader of target never meets a
    // half-written picture.
    bool ok = gdk_pixbuf_save(pixbuf, tmp.c_str(), "png", nullptr, nullptr) && rename(tmp.c_str(), target.c_str()) == 0;
    g_object_unref(pixbuf);
    return ok;
}
