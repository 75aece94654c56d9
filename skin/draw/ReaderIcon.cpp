// Draws the read-only reader's window icon (a page with a folded corner and a
// padlock, 48x48) into the PNG file named on the command line. Run at build
// time.
#include <cairo.h>

#include <cmath>

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    const int size = 48;
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
    cairo_t* cr = cairo_create(s);
    // The page, its top right corner folded.
    const double x = 8.5, y = 3.5, w = 28, h = 38, fold = 9;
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
    // Lines of text.
    cairo_set_source_rgb(cr, 0xBD / 255.0, 0xC1 / 255.0, 0xC6 / 255.0);
    cairo_set_line_width(cr, 2);
    for (int i = 0; i < 4; ++i) {
        cairo_move_to(cr, x + 5, y + 13 + i * 5);
        cairo_line_to(cr, x + w - 5 - (i == 3 ? 8 : 0), y + 13 + i * 5);
    }
    cairo_stroke(cr);
    // The padlock: the toolkit's accent blue.
    cairo_set_source_rgb(cr, 0x1A / 255.0, 0x73 / 255.0, 0xE8 / 255.0);
    cairo_set_line_width(cr, 3);
    cairo_arc(cr, 34, 32, 5, M_PI, 2 * M_PI);
    cairo_line_to(cr, 39, 35);
    cairo_move_to(cr, 29, 35);
    cairo_line_to(cr, 29, 32);
    cairo_stroke(cr);
    cairo_rectangle(cr, 25, 34, 18, 12);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_arc(cr, 34, 39.5, 2, 0, 2 * M_PI);
    cairo_fill(cr);
    cairo_destroy(cr);
    cairo_status_t st = cairo_surface_write_to_png(s, argv[1]);
    cairo_surface_destroy(s);
    return st == CAIRO_STATUS_SUCCESS ? 0 : 1;
}
