// Draws the attachment tiles' pictures into the skin folder named on the
// command line: the read-only markers "ListAttach/btnReadOnlyY.png" (a closed
// padlock) and "ListAttach/btnReadOnlyN.png" (an open one), 16x16, and the
// generic type icon "Icon/File.png" (a page, 32x32). Run at build time.
#include <cairo.h>

#include <cmath>
#include <string>
#include <sys/stat.h>

namespace {

void Padlock(const std::string& path, bool closed)
{
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 16, 16);
    cairo_t* cr = cairo_create(s);
    const double r = closed ? 0x1A / 255.0 : 0x9A / 255.0, g = closed ? 0x73 / 255.0 : 0xA0 / 255.0,
                 b = closed ? 0xE8 / 255.0 : 0xA6 / 255.0;
    cairo_set_source_rgb(cr, r, g, b);
    cairo_set_line_width(cr, 1.6);
    // The shackle; lifted and open on one side when not read-only.
    const double lift = closed ? 0 : 2;
    cairo_arc(cr, 8, 6.5 - lift, 3.2, M_PI, closed ? 2 * M_PI : 1.75 * M_PI);
    if (closed)
        cairo_line_to(cr, 11.2, 8);
    cairo_move_to(cr, 4.8, 6.5 - lift);
    cairo_line_to(cr, 4.8, 8);
    cairo_stroke(cr);
    cairo_rectangle(cr, 3, 8, 10, 7);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_arc(cr, 8, 11.2, 1.2, 0, 2 * M_PI);
    cairo_fill(cr);
    cairo_surface_write_to_png(s, path.c_str());
    cairo_destroy(cr);
    cairo_surface_destroy(s);
}

void Page(const std::string& path)
{
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 32, 32);
    cairo_t* cr = cairo_create(s);
    const double x = 6.5, y = 2.5, w = 19, h = 27, fold = 7;
    cairo_move_to(cr, x, y);
    cairo_line_to(cr, x + w - fold, y);
    cairo_line_to(cr, x + w, y + fold);
    cairo_line_to(cr, x + w, y + h);
    cairo_line_to(cr, x, y + h);
    cairo_close_path(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_fill_preserve(cr);
    cairo_set_source_rgb(cr, 0x5F / 255.0, 0x63 / 255.0, 0x68 / 255.0);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    cairo_move_to(cr, x + w - fold, y);
    cairo_line_to(cr, x + w - fold, y + fold);
    cairo_line_to(cr, x + w, y + fold);
    cairo_stroke(cr);
    cairo_set_source_rgb(cr, 0xBD / 255.0, 0xC1 / 255.0, 0xC6 / 255.0);
    cairo_set_line_width(cr, 1.5);
    for (int i = 0; i < 4; ++i) {
        cairo_move_to(cr, x + 4, y + 11 + i * 4);
        cairo_line_to(cr, x + w - 4 - (i == 3 ? 5 : 0), y + 11 + i * 4);
    }
    cairo_stroke(cr);
    cairo_surface_write_to_png(s, path.c_str());
    cairo_destroy(cr);
    cairo_surface_destroy(s);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    const std::string skin = argv[1];
    mkdir((skin + "/ListAttach").c_str(), 0755);
    mkdir((skin + "/Icon").c_str(), 0755);
    Padlock(skin + "/ListAttach/btnReadOnlyY.png", true);
    Padlock(skin + "/ListAttach/btnReadOnlyN.png", false);
    Page(skin + "/Icon/File.png");
    return 0;
}
