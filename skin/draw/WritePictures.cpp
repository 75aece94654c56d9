// Draws the compose window's language pictures into the skin folder named on
// the command line: "write/CH_Picture" and "write/EN_Picture", each with the
// contact-panel pair (btncontact, btncontactdelete: a person, and a person
// with a cross) and the Bcc pair (btnmisongren, btnmisongrendelete: "+" or
// "−" and the language's word), in normal, hot ("h") and pushed ("d") forms.
// Run at build time.
#include <cairo.h>
#include <pango/pangocairo.h>

#include <cmath>
#include <string>
#include <sys/stat.h>

namespace {

struct Shade
{
    double bg, fg;
};
const Shade kShades[3] = {{1.0, 0.30}, {0.91, 0.18}, {0.82, 0.10}};
const char* kSuffix[3] = {"", "h", "d"};

void Frame(cairo_t* cr, int w, int h, const Shade& s)
{
    cairo_set_source_rgb(cr, s.bg, s.bg, s.bg);
    cairo_rectangle(cr, 0.5, 0.5, w - 1, h - 1);
    cairo_fill_preserve(cr);
    cairo_set_source_rgb(cr, 0.75, 0.78, 0.82);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
}

void Person(const std::string& path, bool cross, const Shade& s)
{
    cairo_surface_t* surf = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 28, 28);
    cairo_t* cr = cairo_create(surf);
    Frame(cr, 28, 28, s);
    cairo_set_source_rgb(cr, 0.18 * s.fg / 0.3, 0.44 * s.fg / 0.3, 0.75);
    cairo_arc(cr, 12, 10, 4, 0, 2 * M_PI);
    cairo_fill(cr);
    cairo_arc(cr, 12, 22, 7, M_PI, 2 * M_PI);
    cairo_fill(cr);
    if (cross) {
        cairo_set_source_rgb(cr, 0.85, 0.2, 0.2);
        cairo_set_line_width(cr, 2);
        cairo_move_to(cr, 18, 5);
        cairo_line_to(cr, 24, 11);
        cairo_move_to(cr, 24, 5);
        cairo_line_to(cr, 18, 11);
        cairo_stroke(cr);
    }
    cairo_surface_write_to_png(surf, path.c_str());
    cairo_destroy(cr);
    cairo_surface_destroy(surf);
}

// Wide enough for "−" and two Chinese characters with room on both sides.
constexpr int kWordWidth = 46;

void Word(const std::string& path, const std::string& text, const Shade& s)
{
    cairo_surface_t* surf = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWordWidth, 28);
    cairo_t* cr = cairo_create(surf);
    Frame(cr, kWordWidth, 28, s);
    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoFontDescription* font = pango_font_description_from_string("Noto Sans CJK SC 9");
    pango_layout_set_font_description(layout, font);
    pango_layout_set_text(layout, text.c_str(), -1);
    int tw = 0, th = 0;
    pango_layout_get_pixel_size(layout, &tw, &th);
    cairo_set_source_rgb(cr, s.fg, s.fg, s.fg);
    cairo_move_to(cr, (kWordWidth - tw) / 2.0, (28 - th) / 2.0);
    pango_cairo_show_layout(cr, layout);
    pango_font_description_free(font);
    g_object_unref(layout);
    cairo_surface_write_to_png(surf, path.c_str());
    cairo_destroy(cr);
    cairo_surface_destroy(surf);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    const std::string skin = argv[1];
    mkdir((skin + "/write").c_str(), 0755);
    const struct
    {
        const char* folder;
        const char* bcc;
    } languages[] = {{"CH_Picture", "密送"}, {"EN_Picture", "Bcc"}};
    for (const auto& l : languages) {
        const std::string dir = skin + "/write/" + l.folder + "/";
        mkdir(dir.c_str(), 0755);
        for (int i = 0; i < 3; ++i) {
            Person(dir + "btncontact" + kSuffix[i] + ".png", false, kShades[i]);
            Person(dir + "btncontactdelete" + kSuffix[i] + ".png", true, kShades[i]);
            Word(dir + "btnmisongren" + kSuffix[i] + ".png", std::string("+") + l.bcc, kShades[i]);
            Word(dir + "btnmisongrendelete" + kSuffix[i] + ".png", std::string("−") + l.bcc, kShades[i]);
        }
    }
    return 0;
}
