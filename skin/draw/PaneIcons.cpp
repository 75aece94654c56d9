// Draws the reading pane's header pictures (16x16): the attachment clip and
// the flag, set ("mark") and clear ("unmark"), into the folder named on the
// command line. Run at build time.
#include <cairo.h>

#include <cmath>
#include <string>

namespace {

bool Write(cairo_surface_t* s, const std::string& path)
{
    return cairo_surface_write_to_png(s, path.c_str()) == CAIRO_STATUS_SUCCESS;
}

cairo_surface_t* Clip()
{
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 16, 16);
    cairo_t* cr = cairo_create(s);
    cairo_set_source_rgb(cr, 0x5F / 255.0, 0x63 / 255.0, 0x68 / 255.0);
    cairo_set_line_width(cr, 1.5);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    // Outer loop, then the inner one, as a paper clip bends.
    cairo_move_to(cr, 10.5, 5);
    cairo_line_to(cr, 10.5, 11.5);
    cairo_arc(cr, 8, 11.5, 2.5, 0, M_PI);
    cairo_line_to(cr, 5.5, 4);
    cairo_arc_negative(cr, 7.25, 4, 1.75, M_PI, 0);
    cairo_line_to(cr, 9, 11);
    cairo_stroke(cr);
    cairo_destroy(cr);
    return s;
}

cairo_surface_t* Flag(bool set)
{
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 16, 16);
    cairo_t* cr = cairo_create(s);
    cairo_set_source_rgb(cr, 0x5F / 255.0, 0x63 / 255.0, 0x68 / 255.0);
    cairo_set_line_width(cr, 1.5);
    cairo_move_to(cr, 3.75, 2);
    cairo_line_to(cr, 3.75, 15);
    cairo_stroke(cr);
    cairo_move_to(cr, 4.5, 2.5);
    cairo_line_to(cr, 13.5, 2.5);
    cairo_line_to(cr, 11, 5.75);
    cairo_line_to(cr, 13.5, 9);
    cairo_line_to(cr, 4.5, 9);
    cairo_close_path(cr);
    if (set) {
        cairo_set_source_rgb(cr, 0xD9 / 255.0, 0x30 / 255.0, 0x25 / 255.0);
        cairo_fill(cr);
    } else {
        cairo_set_line_width(cr, 1);
        cairo_stroke(cr);
    }
    cairo_destroy(cr);
    return s;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    const std::string folder = std::string(argv[1]) + "/";
    bool ok = true;
    struct Picture
    {
        const char* name;
        cairo_surface_t* surface;
    };
    const Picture pictures[] = {{"attachment.png", Clip()}, {"mark.png", Flag(true)}, {"unmark.png", Flag(false)}};
    for (const Picture& p : pictures) {
        ok = Write(p.surface, folder + p.name) && ok;
        cairo_surface_destroy(p.surface);
    }
    return ok ? 0 : 1;
}
