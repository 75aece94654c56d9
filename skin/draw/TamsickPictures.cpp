// Draws the file box's pictures into the skin folder named on the command
// line: tree and list icons, the large pictures of the information area,
// header and button states, the toolbar arrows and the welcome pictures of
// both languages. Run at build time.
#include <cairo.h>
#include <pango/pangocairo.h>

#include <cmath>
#include <functional>
#include <string>
#include <sys/stat.h>

namespace {

using Paint = std::function<void(cairo_t*, double)>;

// Splits a 0xRRGGBB number into the 0 to 1 channels cairo takes: 0xF6C453 gives red 246/255, green
// 196/255 and blue 83/255. The top byte is ignored, so opacity has to come through a.
void Rgb(cairo_t* cr, unsigned c, double a = 1.0)
{
    cairo_set_source_rgba(cr, ((c >> 16) & 255) / 255.0, ((c >> 8) & 255) / 255.0, (c & 255) / 255.0, a);
}

// Runs paint on a fresh transparent canvas of w by h pixels and writes the result as a PNG. A
// surface cairo could not create carries its error into the write, so that failure also comes back
// as false. The folder in path must already exist.
bool Save(const std::string& path, int w, int h, const std::function<void(cairo_t*, int, int)>& paint)
{
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(s);
    paint(cr, w, h);
    // The context goes first, so drawing has ended before the surface is written out.
    cairo_destroy(cr);
    const bool ok = cairo_surface_write_to_png(s, path.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(s);
    return ok;
}

// Adds the outline to the current path and leaves filling or stroking to the caller. r must not
// exceed half the shorter side, or the corner arcs overlap.
void RoundRect(cairo_t* cr, double x, double y, double w, double h, double r)
{
    // Without a new sub-path, cairo would join any current point to the first arc with a stray
    // line. The straight sides come from that same joining between one arc and the next.
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
    cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
    cairo_arc(cr, x + r, y + r, r, M_PI, 1.5 * M_PI);
    cairo_close_path(cr);
}

// Icons are drawn on a 16-unit grid and scaled.
void Folder(cairo_t* cr, double)
{
    // The darker tab spans y 3 to 6 and is drawn first; the front covers it from 4.5 down, which
    // leaves a strip 1.5 units high showing.
    Rgb(cr, 0xE8A93B);
    RoundRect(cr, 1, 3, 6, 3, 1);
    cairo_fill(cr);
    Rgb(cr, 0xF6C453);
    RoundRect(cr, 1, 4.5, 14, 9.5, 1.2);
    cairo_fill(cr);
}

void Document(cairo_t* cr, double)
{
    Rgb(cr, 0xFFFFFF);
    cairo_move_to(cr, 3, 1);
    cairo_line_to(cr, 10, 1);
    cairo_line_to(cr, 13, 4);
    cairo_line_to(cr, 13, 15);
    cairo_line_to(cr, 3, 15);
    cairo_close_path(cr);
    // Keeps the path, so the same outline can be stroked over the white page.
    cairo_fill_preserve(cr);
    Rgb(cr, 0x8A97A8);
    cairo_set_line_width(cr, 0.8);
    cairo_stroke(cr);
    // Gives four lines, at y 6, 8.2, 10.4 and 12.6; the next value, 14.8, ends the loop. They
    // gather in one path and are stroked together below.
    for (double y = 6; y < 14; y += 2.2) {
        cairo_move_to(cr, 5, y);
        cairo_line_to(cr, 11, y);
    }
    cairo_stroke(cr);
}

void Shield(cairo_t* cr, double)
{
    Rgb(cr, 0x2F6FD0);
    cairo_move_to(cr, 8, 1);
    cairo_line_to(cr, 14, 3.5);
    // The two curves mirror each other about x = 8 and meet in the point at (8, 15).
    cairo_curve_to(cr, 14, 10, 11, 13.5, 8, 15);
    cairo_curve_to(cr, 5, 13.5, 2, 10, 2, 3.5);
    cairo_close_path(cr);
    cairo_fill(cr);
    Rgb(cr, 0xFFFFFF);
    cairo_set_line_width(cr, 1.6);
    cairo_move_to(cr, 5, 8);
    cairo_line_to(cr, 7.3, 10.5);
    cairo_line_to(cr, 11, 5.5);
    cairo_stroke(cr);
}

// A folder with a figure on its front. Folder fills everything it outlines and so leaves no path
// behind, which lets the head's arc start cleanly.
void Person(cairo_t* cr, double)
{
    Folder(cr, 0);
    Rgb(cr, 0x2F6FD0);
    cairo_arc(cr, 8, 7.5, 2, 0, 2 * M_PI);
    cairo_fill(cr);
    // The upper half of a circle; filling closes it with a straight base at y 13.5. Its top is at
    // 9.9, just below the head, which ends at 9.5.
    cairo_arc(cr, 8, 13.5, 3.6, M_PI, 2 * M_PI);
    cairo_fill(cr);
}

void Bin(cairo_t* cr, double)
{
    Rgb(cr, 0x6F7D8F);
    cairo_rectangle(cr, 2.5, 3, 11, 1.6);
    cairo_fill(cr);
    cairo_rectangle(cr, 6, 1.5, 4, 1.5);
    cairo_fill(cr);
    Rgb(cr, 0x93A1B2);
    cairo_move_to(cr, 3.5, 5);
    cairo_line_to(cr, 12.5, 5);
    cairo_line_to(cr, 11.5, 15);
    cairo_line_to(cr, 4.5, 15);
    cairo_close_path(cr);
    cairo_fill(cr);
}

void Clip(cairo_t* cr, double)
{
    Rgb(cr, 0x3A8F5C);
    RoundRect(cr, 1, 2, 14, 12, 2);
    cairo_fill(cr);
    Rgb(cr, 0xFFFFFF);
    cairo_set_line_width(cr, 1.3);
    cairo_move_to(cr, 10, 5);
    cairo_line_to(cr, 6, 9.5);
    cairo_curve_to(cr, 4.5, 11, 6.5, 13, 8, 11.5);
    cairo_line_to(cr, 11.5, 7.5);
    cairo_stroke(cr);
}

void Screen(cairo_t* cr, double)
{
    Rgb(cr, 0x4A5A70);
    RoundRect(cr, 1, 2, 14, 9.5, 1);
    cairo_fill(cr);
    Rgb(cr, 0x7FB3F0);
    cairo_rectangle(cr, 2.2, 3.2, 11.6, 7);
    cairo_fill(cr);
    Rgb(cr, 0x4A5A70);
    cairo_rectangle(cr, 6, 11.5, 4, 2);
    cairo_rectangle(cr, 4, 13.5, 8, 1.2);
    cairo_fill(cr);
}

void Disk(cairo_t* cr, double)
{
    Rgb(cr, 0x7A8798);
    RoundRect(cr, 1, 5, 14, 7, 1.5);
    cairo_fill(cr);
    Rgb(cr, 0x59D17A);
    cairo_arc(cr, 12, 8.5, 1, 0, 2 * M_PI);
    cairo_fill(cr);
}

void Desk(cairo_t* cr, double)
{
    // Reuses the whole monitor, then puts a tile in the folder colour inside its panel, which
    // spans 2.2 to 13.8 across and 3.2 to 10.2 down.
    Screen(cr, 0);
    Rgb(cr, 0xF6C453);
    cairo_rectangle(cr, 3.5, 4.5, 3, 2.5);
    cairo_fill(cr);
}

void Magnifier(cairo_t* cr, double)
{
    Rgb(cr, 0x2F6FD0);
    cairo_set_line_width(cr, 1.8);
    cairo_arc(cr, 6.5, 6.5, 4, 0, 2 * M_PI);
    cairo_stroke(cr);
    cairo_set_line_width(cr, 2.4);
    // The handle starts about 4.24 units from the lens centre, within the ring's stroke (3.1 to
    // 4.9), so no gap shows between them.
    cairo_move_to(cr, 9.5, 9.5);
    cairo_line_to(cr, 14, 14);
    cairo_stroke(cr);
}

void Label(cairo_t* cr, double)
{
    Rgb(cr, 0xD9534F);
    cairo_move_to(cr, 1, 3);
    cairo_line_to(cr, 10, 3);
    cairo_line_to(cr, 15, 8);
    cairo_line_to(cr, 10, 13);
    cairo_line_to(cr, 1, 13);
    cairo_close_path(cr);
    cairo_fill(cr);
}

// Two pages, the back one moved right and up, the front one left and down. The second shift stays
// in force on return, so a caller that draws more must save and restore the context itself.
void Stack(cairo_t* cr, double)
{
    cairo_save(cr);
    cairo_translate(cr, 2, -1);
    Document(cr, 0);
    // Makes the second shift count from the original origin; otherwise the front page would land
    // at (1, 0) instead of (-1, 1).
    cairo_restore(cr);
    cairo_translate(cr, -1, 1);
    Document(cr, 0);
}

// Scales the 16-unit grid to the picture: at size 48 a unit is 3 pixels, at 12 it is 0.75. The
// paint function therefore works in grid units, while the number passed to it is the size in
// pixels.
bool Icon(const std::string& path, int size, const Paint& paint)
{
    return Save(path, size, size, [&](cairo_t* cr, int, int) {
        cairo_scale(cr, size / 16.0, size / 16.0);
        paint(cr, size);
    });
}

Paint Arrow(bool left, unsigned colour)
{
    // Captures by value, because the returned function runs after this call's parameters are gone.
    return [=](cairo_t* cr, double) {
        Rgb(cr, colour);
        cairo_set_line_width(cr, 1.8);
        // Mirrors the chevron about x = 8: left runs through x 11, 6, 11 and right through 5, 10,
        // 5.
        const double d = left ? 1 : -1;
        cairo_move_to(cr, 8 + 3 * d, 3.5);
        cairo_line_to(cr, 8 - 2 * d, 8);
        cairo_line_to(cr, 8 + 3 * d, 12.5);
        cairo_stroke(cr);
    };
}

Paint Refresh(unsigned colour)
{
    return [=](cairo_t* cr, double) {
        Rgb(cr, colour);
        cairo_set_line_width(cr, 1.6);
        // Angles grow clockwise here, as y points down, so the gap lies at the upper right. The
        // arc ends near (11.6, 5.4), and the triangle below is centred there as the arrow head.
        cairo_arc(cr, 8, 8, 4.5, 0.3, 1.8 * M_PI);
        cairo_stroke(cr);
        cairo_move_to(cr, 12.8, 3);
        cairo_line_to(cr, 13, 7);
        cairo_line_to(cr, 9.2, 6);
        cairo_close_path(cr);
        cairo_fill(cr);
    };
}

// Draws one UTF-8 string with the top left corner of its layout at (x, y), in the caller's current
// scale.
void Text(cairo_t* cr, const char* text, const char* font, unsigned colour, double x, double y)
{
    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoFontDescription* fd = pango_font_description_from_string(font);
    pango_layout_set_font_description(layout, fd);
    pango_layout_set_text(layout, text, -1);
    Rgb(cr, colour);
    cairo_move_to(cr, x, y);
    pango_cairo_show_layout(cr, layout);
    pango_font_description_free(fd);
    g_object_unref(layout);
}

// Writes one language's two pictures into dir, which main has to create first.
void Welcome(const std::string& dir, const char* title, const char* line)
{
    Save(dir + "/welcome.png", 420, 300, [&](cairo_t* cr, int, int) {
        cairo_save(cr);
        cairo_translate(cr, 150, 20);
        // The shield then covers about x 165 to 255 and y 27 to 133, clear of the title at y 160.
        // Restoring afterwards puts the text back in plain pixels.
        cairo_scale(cr, 7.5, 7.5);
        Shield(cr, 0);
        cairo_restore(cr);
        Text(cr, title, "Noto Sans CJK SC Bold 20", 0x1F3B5C, 40, 160);
        Text(cr, line, "Noto Sans CJK SC 11", 0x5B6B7E, 40, 205);
    });
    Save(dir + "/hollisk_tamsick.png", 260, 40, [&](cairo_t* cr, int, int) {
        cairo_save(cr);
        cairo_translate(cr, 10, 6);
        cairo_scale(cr, 1.75, 1.75);
        Shield(cr, 0);
        cairo_restore(cr);
        Text(cr, title, "Noto Sans CJK SC Bold 12", 0x1F3B5C, 48, 9);
    });
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    const std::string skin = argv[1];
    const std::string m = skin + "/Tamsick/MainWnd";
    // Parents come before their children, since mkdir makes one level at a time. A folder that
    // already exists just makes the call fail, which does no harm on a repeated run.
    for (const std::string& d : {skin + "/Tamsick", m, m + "/CH_Picture", m + "/EN_Picture", skin + "/Tamsick/CacheImg"})
        mkdir(d.c_str(), 0755);
    bool ok = true;
    const std::pair<const char*, Paint> icons[] = {
        {"safetamsick", Shield}, {"desktop", Desk},   {"attachmentcenter", Clip}, {"person", Person},
        {"recyclebin", Bin},     {"folder", Folder},  {"file", Document},         {"disk", Disk},
        {"computer", Screen},    {"loading", Refresh(0x2F6FD0)}};
    // The &= evaluates its right side even when ok is already false, so one failed picture does
    // not stop the others and still turns the exit code to 1.
    for (const auto& [name, paint] : icons)
        ok &= Icon(m + "/" + name + ".png", 16, paint);
    const std::pair<const char*, Paint> big[] = {
        {"Big_Tamsick", Shield},  {"Big_AttachmentCenter", Clip}, {"Big_LabelManage", Label},
        {"Big_RecycleBin", Bin},  {"Big_Person", Person},         {"Big_Folder", Folder},
        {"Big_Computer", Screen}, {"Big_Disktop", Desk},          {"Big_Search", Magnifier},
        {"Big_File", Document},   {"multiple_selected", Stack}};
    for (const auto& [name, paint] : big)
        ok &= Icon(m + "/" + name + ".png", 48, paint);
    // Coordinates are still on the 16-unit grid: the triangle's 3 to 13 becomes 2.25 to 9.75 of
    // the 12 pixels. It points down, and the one for a closed node points right.
    ok &= Icon(m + "/expanded.png", 12, [](cairo_t* cr, double) {
        Rgb(cr, 0x6B7788);
        cairo_move_to(cr, 3, 5);
        cairo_line_to(cr, 13, 5);
        cairo_line_to(cr, 8, 11);
        cairo_close_path(cr);
        cairo_fill(cr);
    });
    ok &= Icon(m + "/noexpand.png", 12, [](cairo_t* cr, double) {
        Rgb(cr, 0x9AA5B4);
        cairo_move_to(cr, 5, 3);
        cairo_line_to(cr, 11, 8);
        cairo_line_to(cr, 5, 13);
        cairo_close_path(cr);
        cairo_fill(cr);
    });
    const std::pair<const char*, unsigned> heads[] = {
        {"listhead_normal", 0xF5F7FA}, {"listhead_hot", 0xE9EFF7}, {"listhead_down", 0xDCE5F1}};
    // The colour is captured under a new name because a structured binding cannot portably be
    // captured directly before C++20.
    for (const auto& [name, colour] : heads)
        ok &= Save(m + "/" + name + ".png", 8, 24, [c = colour](cairo_t* cr, int w, int h) {
            Rgb(cr, c);
            cairo_paint(cr);
            Rgb(cr, 0xDCE1E8);
            // A one-pixel border along the bottom row, y 23 of 24.
            cairo_rectangle(cr, 0, h - 1, w, 1);
            cairo_fill(cr);
        });
    ok &= Save(m + "/listhead_sperator.png", 1, 24, [](cairo_t* cr, int, int) {
        Rgb(cr, 0xD5DBE3);
        cairo_paint(cr);
    });
    const std::pair<const char*, unsigned> states[] = {{"button_over", 0xE3ECF7}, {"button_down", 0xCFDDF0}};
    for (const auto& [name, colour] : states)
        ok &= Save(m + "/" + name + ".png", 8, 8, [c = colour](cairo_t* cr, int w, int h) {
            Rgb(cr, c);
            RoundRect(cr, 0, 0, w, h, 2);
            cairo_fill(cr);
        });
    const std::pair<const char*, unsigned> tones[] = {{"", 0x4A5563}, {"_hover", 0x2F6FD0}, {"_disabled", 0xC3CAD3}};
    // Each tone yields a pair: "_hover" gives btn_back_hover.png and btn_forward_hover.png.
    for (const auto& [suffix, colour] : tones) {
        ok &= Icon(m + "/btn_back" + suffix + ".png", 26, Arrow(true, colour));
        ok &= Icon(m + "/btn_forward" + suffix + ".png", 26, Arrow(false, colour));
    }
    ok &= Icon(m + "/btn_refresh.png", 26, Refresh(0x4A5563));
    ok &= Icon(m + "/btn_refresh_hover.png", 26, Refresh(0x2F6FD0));
    ok &= Icon(m + "/btn_newfolder.png", 26, Folder);
    const std::pair<const char*, unsigned> search[] = {
        {"btn_search_common", 0x6B7788}, {"btn_search_hover", 0x2F6FD0}, {"btn_search_click", 0x1F4F99}};
    for (const auto& [name, colour] : search)
        ok &= Icon(m + "/" + name + ".png", 24, [c = colour](cairo_t* cr, double) {
            // Shrinks the glass inside the button on top of Icon's own 1.5 scale: grid 0 to 16
            // lands on about 3 to 12.9 units, or 4.5 to 19.4 pixels of 24.
            cairo_translate(cr, 3, 3);
            cairo_scale(cr, 0.62, 0.62);
            Rgb(cr, c);
            cairo_set_line_width(cr, 2);
            cairo_arc(cr, 6.5, 6.5, 4.5, 0, 2 * M_PI);
            cairo_stroke(cr);
            cairo_move_to(cr, 10, 10);
            cairo_line_to(cr, 15, 15);
            cairo_stroke(cr);
        });
    const std::pair<const char*, unsigned> cancel[] = {{"btn_cancelsearch_common", 0x6B7788},
                                                       {"btn_cancelsearch_hover", 0x2F6FD0},
                                                       {"btn_cancelsearch_click", 0x1F4F99}};
    for (const auto& [name, colour] : cancel)
        ok &= Icon(m + "/" + name + ".png", 24, [c = colour](cairo_t* cr, double) {
            Rgb(cr, c);
            cairo_set_line_width(cr, 2);
            cairo_move_to(cr, 7, 7);
            cairo_line_to(cr, 17, 17);
            cairo_move_to(cr, 17, 7);
            cairo_line_to(cr, 7, 17);
            cairo_stroke(cr);
        });
    ok &= Save(m + "/drag.png", 150, 20, [](cairo_t* cr, int w, int h) {
        // Partly transparent, so what lies under the dragged strip can show through.
        Rgb(cr, 0x2F6FD0, 0.35);
        RoundRect(cr, 0, 0, w, h, 3);
        cairo_fill(cr);
    });
    // The read-only boxes of the properties dialogs; "default" is the folder's untouched state.
    const std::pair<const char*, int> checks[] = {{"unchecked", 0}, {"checked", 1}, {"checkdefault", 2}};
    for (const auto& [name, mark] : checks)
        ok &= Save(m + "/" + name + ".png", 16, 16, [k = mark](cairo_t* cr, int, int) {
            Rgb(cr, 0xFFFFFF);
            // The half-pixel offset centres the one-pixel outline on whole pixels, 1 and 14, which
            // keeps the edge sharp.
            cairo_rectangle(cr, 1.5, 1.5, 13, 13);
            cairo_fill_preserve(cr);
            Rgb(cr, 0x8C97A6);
            cairo_set_line_width(cr, 1);
            cairo_stroke(cr);
            Rgb(cr, k == 1 ? 0x2F6FD0 : 0x9AA5B4);
            // Mark 1 adds a tick and 2 a filled grey square; 0 leaves the bare box.
            if (k == 1) {
                cairo_set_line_width(cr, 2);
                cairo_move_to(cr, 4, 8);
                cairo_line_to(cr, 7, 11);
                cairo_line_to(cr, 12, 5);
                cairo_stroke(cr);
            } else if (k == 2) {
                cairo_rectangle(cr, 4, 4, 8, 8);
                cairo_fill(cr);
            }
        });
    Welcome(m + "/EN_Picture", "Duva ziz", "Your files, sealed on the encrypted volume");
    Welcome(m + "/CH_Picture", "Duva ziz", "您的文件，保存在加密卷上");
    return ok ? 0 : 1;
}
