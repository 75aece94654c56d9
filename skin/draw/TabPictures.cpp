// Draws the main window's tab pictures (112x40) for one language into the
// folder named on the command line: "<folder> en|ch [dark]" (dark text for
// the silver skin); with
// "skin1" or "skin2" the skin's title-bar picture instead. Run at build time.
#include <cairo.h>
#include <pango/pangocairo.h>

#include <string>

namespace {

struct Tab
{
    const char* base;
    const char* en;
    const char* ch;
};

const Tab kTabs[] = {
    {"tabmail", "Mail", "邮件"},
    {"tabUlverin", "Cloud disk", "云盘"},
    {"tabTamsick", "File box", "文件柜"},
    {"tabaddressbook", "Contacts", "通讯录"},
};

// selected: bright text with an accent bar; divider: a line at the right.
bool Draw(const std::string& path, const char* text, bool selected, bool divider, double ink)
{
    const int w = 112, h = 40;
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(s);
    if (selected) {
        cairo_set_source_rgba(cr, ink, ink, ink, 0.16);
        cairo_paint(cr);
        cairo_set_source_rgb(cr, 0x2F / 255.0, 0x8F / 255.0, 0xF0 / 255.0);
        cairo_rectangle(cr, 16, h - 3, w - 32, 3);
        cairo_fill(cr);
    }
    if (divider) {
        cairo_set_source_rgba(cr, ink, ink, ink, 0.25);
        cairo_rectangle(cr, w - 1, 12, 1, h - 24);
        cairo_fill(cr);
    }
    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoFontDescription* font = pango_font_description_from_string("Noto Sans CJK SC, Noto Sans 11");
    pango_layout_set_font_description(layout, font);
    pango_layout_set_text(layout, text, -1);
    int tw = 0, th = 0;
    pango_layout_get_pixel_size(layout, &tw, &th);
    cairo_move_to(cr, (w - tw) / 2.0, (h - th) / 2.0);
    double a = selected ? 1.0 : 0.72;
    cairo_set_source_rgba(cr, ink, ink, ink, a);
    pango_cairo_show_layout(cr, layout);
    pango_font_description_free(font);
    g_object_unref(layout);
    cairo_destroy(cr);
    bool ok = cairo_surface_write_to_png(s, path.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(s);
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3 && argc != 4)
        return 2;
    // White on the black skin, the silver skin's title grey on silver.
    const double ink = argc == 4 && std::string(argv[3]) == "dark" ? 0x57 / 255.0 : 1.0;
    const std::string folder = std::string(argv[1]) + "/";
    const std::string kind = argv[2];
    if (kind == "skin1" || kind == "skin2") {
        // The title bar: the skin's background, a little lighter at the top.
        const double c = kind == "skin1" ? 0x27 / 255.0 : 0xEE / 255.0;
        cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 8, 80);
        cairo_t* cr = cairo_create(s);
        cairo_pattern_t* g = cairo_pattern_create_linear(0, 0, 0, 80);
        cairo_pattern_add_color_stop_rgb(g, 0, c + 0.06, c + 0.06, c + 0.06);
        cairo_pattern_add_color_stop_rgb(g, 1, c, c, c);
        cairo_set_source(cr, g);
        cairo_paint(cr);
        cairo_pattern_destroy(g);
        cairo_destroy(cr);
        bool ok = cairo_surface_write_to_png(s, (folder + "titlebar.png").c_str()) == CAIRO_STATUS_SUCCESS;
        cairo_surface_destroy(s);
        return ok ? 0 : 1;
    }
    const bool en = kind == "en";
    bool ok = true;
    for (const Tab& t : kTabs) {
        const char* text = en ? t.en : t.ch;
        const std::string base = folder + t.base;
        ok = Draw(base + ".png", text, false, false, ink) && ok;
        ok = Draw(base + "1.png", text, false, true, ink) && ok;
        ok = Draw(base + "h1.png", text, false, true, ink) && ok;
        ok = Draw(base + "d.png", text, true, false, ink) && ok;
    }
    return ok ? 0 : 1;
}
