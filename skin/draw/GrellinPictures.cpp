// Draws the transfer-list window's pictures into the folder named on the
// command line (its "Grellin" folder): the row buttons in three states, the
// list's item and header backgrounds, and the clear-all button of each
// language. Run at build time.
#include <cairo.h>

#include <cmath>
#include <filesystem>
#include <string>

namespace {

// Parts from 0 to 1, as cairo takes them.
struct Rgb
{
    double r, g, b;
};

// Runs parallel to kStateNames: one index picks the ink, the name in the file and the state number
// given to the painter, so the order must match in both.
const Rgb kStates[3] = {{0.36, 0.45, 0.58}, {0.17, 0.34, 0.59}, {0.10, 0.22, 0.42}}; // normal, hot, pushed
const char* kStateNames[3] = {"normal", "hot", "pushed"};

using Painter = void (*)(cairo_t*, int w, int h, Rgb ink, int state);

// The surface starts transparent, and whatever the painter leaves untouched stays so in the PNG.
void Save(const std::string& path, int w, int h, Painter paint, Rgb ink, int state)
{
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(s);
    paint(cr, w, h, ink, state);
    cairo_destroy(cr);
    cairo_surface_write_to_png(s, path.c_str());
    cairo_surface_destroy(s);
}

void Circle(cairo_t* cr, Rgb ink)
{
    cairo_arc(cr, 8, 8, 7.5, 0, 2 * M_PI);
    cairo_set_source_rgb(cr, ink.r, ink.g, ink.b);
    cairo_fill(cr);
    // Leaves white as the source colour; the callers draw their symbol right after without setting
    // one.
    cairo_set_source_rgb(cr, 1, 1, 1);
}

// Running: two bars (a click pauses).
void Run(cairo_t* cr, int, int, Rgb ink, int)
{
    Circle(cr, ink);
    cairo_rectangle(cr, 5, 4.5, 2, 7);
    cairo_rectangle(cr, 9, 4.5, 2, 7);
    cairo_fill(cr);
}

// Paused: a triangle (a click starts).
void Pause(cairo_t* cr, int, int, Rgb ink, int)
{
    Circle(cr, ink);
    cairo_move_to(cr, 6, 4.5);
    cairo_line_to(cr, 11.5, 8);
    cairo_line_to(cr, 6, 11.5);
    cairo_close_path(cr);
    cairo_fill(cr);
}

void Delete(cairo_t* cr, int, int, Rgb ink, int state)
{
    // Hot and pushed share one red, so for these two states the given ink has no effect.
    Circle(cr, state ? Rgb{0.80, 0.20, 0.18} : ink);
    cairo_set_line_width(cr, 1.8);
    cairo_move_to(cr, 5, 5);
    cairo_line_to(cr, 11, 11);
    // Lifts the pen between the strokes; a line_to here would connect the two bars.
    cairo_move_to(cr, 11, 5);
    cairo_line_to(cr, 5, 11);
    cairo_stroke(cr);
}

void Flat(cairo_t* cr, int w, int h, Rgb ink, int)
{
    cairo_rectangle(cr, 0, 0, w, h);
    cairo_set_source_rgb(cr, ink.r, ink.g, ink.b);
    cairo_fill(cr);
}

void HeaderBack(cairo_t* cr, int w, int h, Rgb ink, int)
{
    cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, 0, h);
    // White at the top runs into the ink at the bottom; the line at the foot is then painted over
    // the gradient's last pixel row.
    cairo_pattern_add_color_stop_rgb(p, 0, 1, 1, 1);
    cairo_pattern_add_color_stop_rgb(p, 1, ink.r, ink.g, ink.b);
    cairo_rectangle(cr, 0, 0, w, h);
    cairo_set_source(cr, p);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
    cairo_rectangle(cr, 0, h - 1, w, 1);
    cairo_set_source_rgb(cr, 0.78, 0.80, 0.84);
    cairo_fill(cr);
}

// Painter is a plain function pointer with no parameter for the language, so ClearAll reads it
// from here. It must be set before the Save call that draws the button.
bool g_english = false;

// A bin, and for English the words beside it.
void ClearAll(cairo_t* cr, int w, int h, Rgb ink, int state)
{
    // The normal state gets no backing and stays transparent; hot lays a pale blue behind the bin,
    // pushed a darker one.
    if (state) {
        cairo_rectangle(cr, 0, 0, w, h);
        cairo_set_source_rgb(cr, state == 1 ? 0.91 : 0.84, state == 1 ? 0.94 : 0.89, state == 1 ? 0.98 : 0.96);
        cairo_fill(cr);
    }
    cairo_set_source_rgb(cr, ink.r, ink.g, ink.b);
    cairo_set_line_width(cr, 1.4);
    // Centres the 14-pixel bin: at height 32 it begins at y 9 and ends at 23.
    const double x = 8, y = (h - 14) / 2.0;
    cairo_move_to(cr, x, y + 2);
    cairo_line_to(cr, x + 12, y + 2);
    cairo_stroke(cr);
    cairo_rectangle(cr, x + 4, y, 4, 2);
    cairo_stroke(cr);
    cairo_move_to(cr, x + 1.5, y + 3);
    cairo_line_to(cr, x + 2.5, y + 14);
    cairo_line_to(cr, x + 9.5, y + 14);
    cairo_line_to(cr, x + 10.5, y + 3);
    cairo_stroke(cr);
    if (g_english) {
        cairo_select_font_face(cr, "Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
        cairo_set_font_size(cr, 12);
        // cairo_show_text takes the baseline, not the top, hence the 4 pixels below the middle: y
        // 20 at height 32.
        cairo_move_to(cr, x + 20, h / 2.0 + 4);
        cairo_show_text(cr, "Remove all");
    }
}

} // namespace

// Needs exactly one argument and returns 2 otherwise.
int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    const std::string dir = argv[1];
    // Also makes the target folder and its missing parents; folders that already exist are no
    // error, while a real failure throws.
    std::filesystem::create_directories(dir + "/CH_Picture");
    std::filesystem::create_directories(dir + "/EN_Picture");
    for (int s = 0; s < 3; ++s) {
        const std::string state = kStateNames[s];
        Save(dir + "/button_run_" + state + ".png", 16, 16, Run, kStates[s], s);
        Save(dir + "/button_pause_" + state + ".png", 16, 16, Pause, kStates[s], s);
        Save(dir + "/button_delete_" + state + ".png", 16, 16, Delete, kStates[s], s);
        g_english = false;
        // The ink is the hot colour in all three states, so that only the backing, chosen by s,
        // tells them apart.
        Save(dir + "/CH_Picture/button_complete_clear_all_" + state + ".png", 110, 32, ClearAll, kStates[1], s);
        g_english = true;
        Save(dir + "/EN_Picture/button_complete_clear_all_" + state + ".png", 110, 32, ClearAll, kStates[1], s);
    }
    // Flat and HeaderBack ignore the state, so 0 is passed merely to fill the parameter, and the
    // ink alone makes the difference.
    Save(dir + "/listitem_hot.png", 8, 8, Flat, {0.91, 0.94, 0.98}, 0);
    Save(dir + "/listitem_click.png", 8, 8, Flat, {0.80, 0.88, 0.97}, 0);
    Save(dir + "/listhead_bg.png", 8, 24, HeaderBack, {0.93, 0.94, 0.96}, 0);
    Save(dir + "/listhead_normal.png", 8, 24, HeaderBack, {0.93, 0.94, 0.96}, 0);
    Save(dir + "/listhead_hot.png", 8, 24, HeaderBack, {0.86, 0.91, 0.97}, 0);
    Save(dir + "/listhead_down.png", 8, 24, HeaderBack, {0.78, 0.85, 0.94}, 0);
    // One pixel wide, in the same grey that HeaderBack uses for its bottom line.
    Save(dir + "/listhead_sperator.png", 1, 24, Flat, {0.78, 0.80, 0.84}, 0);
    return 0;
}
