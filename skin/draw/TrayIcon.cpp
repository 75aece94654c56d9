// Draws the mail client's envelope into the PNG file named on the command
// line: 24x24 for the tray icon (106), or the size given second (the window
// icon 105); "unread" third adds the red dot of the unread-mail icon (107).
// Run at build time.
#include <cairo.h>

#include <cmath>
#include <cstdlib>
#include <string>

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 4)
        return 2;
    const int size = argc >= 3 ? std::atoi(argv[2]) : 24;
    const bool unread = argc == 4 && std::string(argv[3]) == "unread";
    if (size < 16 || size > 256)
        return 2;
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
    cairo_t* cr = cairo_create(s);
    // Drawn on the 24-pixel grid.
    cairo_scale(cr, size / 24.0, size / 24.0);
    // The body: the toolkit's accent blue, rounded corners.
    const double x = 2.5, y = 5.5, w = 19, h = 13, r = 2;
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
    cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
    cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
    cairo_set_source_rgb(cr, 0x1A / 255.0, 0x73 / 255.0, 0xE8 / 255.0);
    cairo_fill_preserve(cr);
    cairo_set_source_rgb(cr, 0x0B / 255.0, 0x57 / 255.0, 0xD0 / 255.0);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    // The flap.
    cairo_move_to(cr, x + 1.5, y + 1.5);
    cairo_line_to(cr, x + w / 2, y + h * 0.58);
    cairo_line_to(cr, x + w - 1.5, y + 1.5);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_set_line_width(cr, 1.6);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_stroke(cr);
    if (unread) {
        // A red dot with a white ring over the top right corner.
        cairo_arc(cr, 18.5, 6, 5, 0, 2 * M_PI);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_fill(cr);
        cairo_arc(cr, 18.5, 6, 3.8, 0, 2 * M_PI);
        cairo_set_source_rgb(cr, 0xD9 / 255.0, 0x30 / 255.0, 0x25 / 255.0);
        cairo_fill(cr);
    }
    cairo_destroy(cr);
    cairo_status_t st = cairo_surface_write_to_png(s, argv[1]);
    cairo_surface_destroy(s);
    return st == CAIRO_STATUS_SUCCESS ? 0 : 1;
}
