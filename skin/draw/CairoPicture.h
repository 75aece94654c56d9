// What the build-time picture programs share: a colour, a rounded
// rectangle and writing one painted picture as PNG.
#pragma once

#include <cairo.h>

#include <cmath>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace draw {

using Paint = std::function<void(cairo_t*, int, int)>;

inline void Rgb(cairo_t* cr, unsigned c, double a = 1.0)
{
    cairo_set_source_rgba(cr, ((c >> 16) & 255) / 255.0, ((c >> 8) & 255) / 255.0, (c & 255) / 255.0, a);
}

inline void RoundRect(cairo_t* cr, double x, double y, double w, double h, double r)
{
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
    cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
    cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

inline bool Save(const std::string& path, int w, int h, const Paint& paint)
{
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(s);
    paint(cr, w, h);
    cairo_destroy(cr);
    const bool ok = cairo_surface_write_to_png(s, path.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(s);
    return ok;
}

struct Picture
{
    std::string path;
    int w, h;
    Paint paint;
};

// Makes the folders below skin, then writes every picture there; false at
// the first picture that cannot be written.
inline bool SaveAll(const std::string& skin, const std::vector<std::string>& folders,
                    const std::vector<Picture>& pictures)
{
    for (const std::string& d : folders)
        mkdir((skin + "/" + d).c_str(), 0755);
    for (const Picture& p : pictures)
        if (!Save(skin + "/" + p.path, p.w, p.h, p.paint))
            return false;
    return true;
}

} // namespace draw
