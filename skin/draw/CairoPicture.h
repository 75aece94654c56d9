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

// A vertical gradient from top to bottom with a one-pixel line at the foot
// (list headers).
inline Paint HeaderFill(unsigned top, unsigned bottom, unsigned line)
{
    return [=](cairo_t* cr, int w, int h) {
        cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, 0, h);
        cairo_pattern_add_color_stop_rgb(p, 0, ((top >> 16) & 255) / 255.0, ((top >> 8) & 255) / 255.0,
                                         (top & 255) / 255.0);
        cairo_pattern_add_color_stop_rgb(p, 1, ((bottom >> 16) & 255) / 255.0, ((bottom >> 8) & 255) / 255.0,
                                         (bottom & 255) / 255.0);
        cairo_set_source(cr, p);
        cairo_paint(cr);
        cairo_pattern_destroy(p);
        Rgb(cr, line);
        cairo_rectangle(cr, 0, h - 1, w, 1);
        cairo_fill(cr);
    };
}

// A tree node's expander on 12 by 12: pointing down when open, right when shut.
inline Paint Expander(bool down)
{
    return [=](cairo_t* cr, int, int) {
        Rgb(cr, 0x6B7280);
        if (down) {
            cairo_move_to(cr, 2, 4);
            cairo_line_to(cr, 10, 4);
            cairo_line_to(cr, 6, 9);
        } else {
            cairo_move_to(cr, 4, 2);
            cairo_line_to(cr, 9, 6);
            cairo_line_to(cr, 4, 10);
        }
        cairo_close_path(cr);
        cairo_fill(cr);
    };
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
