// Draws the skin window's six button pictures (60x40) into the folder named
// on the command line: "4" the first skin's swatch (dark title bar), "44"
// the second's (light), each plain, hot ("h": a blue ring) and chosen ("d":
// a blue ring and a tick). Run at build time.
#include <cairo.h>

#include <string>

namespace {

void RoundRect(cairo_t* cr, double x, double y, double w, double h, double r)
{
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -1.5708, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, 1.5708);
    cairo_arc(cr, x + r, y + h - r, r, 1.5708, 3.14159);
    cairo_arc(cr, x + r, y + r, r, 3.14159, 4.71239);
    cairo_close_path(cr);
}

bool Draw(const std::string& path, bool dark, char state)
{
    const int w = 60, h = 40;
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(s);
    // The window body, its title bar in the skin's colour.
    RoundRect(cr, 2.5, 2.5, w - 5, h - 5, 4);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_fill_preserve(cr);
    cairo_save(cr);
    cairo_clip(cr);
    const double bar = dark ? 0x27 / 255.0 : 0xEE / 255.0;
    cairo_set_source_rgb(cr, bar, bar, bar);
    cairo_rectangle(cr, 0, 0, w, 13);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 0xBD / 255.0, 0xC1 / 255.0, 0xC6 / 255.0);
    for (int i = 0; i < 3; ++i)
        cairo_rectangle(cr, 8, 18 + i * 5, 30 - i * 6, 2);
    cairo_fill(cr);
    cairo_restore(cr);
    const bool ring = state == 'h' || state == 'd';
    cairo_set_line_width(cr, ring ? 2 : 1);
    if (ring)
        cairo_set_source_rgb(cr, 0x2F / 255.0, 0x6F / 255.0, 0xC0 / 255.0);
    else
        cairo_set_source_rgb(cr, 0x8A / 255.0, 0x8A / 255.0, 0x8A / 255.0);
    RoundRect(cr, 2.5, 2.5, w - 5, h - 5, 4);
    cairo_stroke(cr);
    if (state == 'd') {
        cairo_arc(cr, w - 13, h - 12, 7, 0, 6.28318);
        cairo_set_source_rgb(cr, 0x2F / 255.0, 0x6F / 255.0, 0xC0 / 255.0);
        cairo_fill(cr);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_set_line_width(cr, 2);
        cairo_move_to(cr, w - 17, h - 12);
        cairo_line_to(cr, w - 14, h - 9);
        cairo_line_to(cr, w - 9, h - 15);
        cairo_stroke(cr);
    }
    cairo_destroy(cr);
    const bool ok = cairo_surface_write_to_png(s, path.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(s);
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    const std::string dir = argv[1];
    bool ok = true;
    for (const char* state : {"", "h", "d"}) {
        ok = Draw(dir + "/4" + state + ".png", true, *state) && ok;
        ok = Draw(dir + "/44" + state + ".png", false, *state) && ok;
    }
    return ok ? 0 : 1;
}
