// Draws the contacts tab's pictures into the skin folder named on the command
// line: tree expanders and the group icon, list header states, the delete
// buttons, the head-picture placeholders, the menu item icons and the drag
// cursor. Run at build time.
#include "CairoPicture.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace draw;

// Leaves four pixels free above and below: at height 30 the line runs from 4 to 26. The rest stays
// transparent, as a new ARGB32 surface is clear.
Paint Line(unsigned c)
{
    return [=](cairo_t* cr, int w, int h) {
        Rgb(cr, c);
        cairo_rectangle(cr, 0, 4, w, h - 8);
        cairo_fill(cr);
    };
}

// Fits the figure into a square of side s with its corner at x, y. The head ends at 0.52 s and the
// shoulders begin at 0.58 s, so a thin gap remains at any size; the shoulders' flat side lies on
// the square's bottom edge.
void Person(cairo_t* cr, double x, double y, double s, unsigned c)
{
    Rgb(cr, c);
    cairo_arc(cr, x + s / 2, y + s * 0.3, s * 0.22, 0, 2 * M_PI);
    cairo_fill(cr);
    cairo_arc(cr, x + s / 2, y + s * 1.0, s * 0.42, M_PI, 2 * M_PI);
    cairo_fill(cr);
}

Paint Group()
{
    return [](cairo_t* cr, int, int) {
        // The paler figure comes first, so that the front one covers it where they overlap.
        Person(cr, 6, 2, 10, 0x9CB8DF);
        Person(cr, 0, 4, 11, 0x2F6FC0);
    };
}

Paint Head(unsigned back, unsigned figure)
{
    return [=](cairo_t* cr, int w, int h) {
        Rgb(cr, back);
        RoundRect(cr, 0, 0, w, h, 6);
        cairo_fill(cr);
        cairo_save(cr);
        // The fill above used up the path, so the same outline is built again as the clip. The
        // figure's size follows the width alone; on a picture much wider than tall it would run
        // past the bottom, and the clip cuts it at the card's edge.
        RoundRect(cr, 0, 0, w, h, 6);
        cairo_clip(cr);
        Person(cr, w * 0.15, h * 0.15, w * 0.7, figure);
        // Drops the clip along with the saved state.
        cairo_restore(cr);
    };
}

Paint Delete(unsigned ring, unsigned cross)
{
    return [=](cairo_t* cr, int w, int h) {
        const double cx = w / 2.0, cy = h / 2.0;
        // The radius is fixed, not taken from the size: on 32 by 32 the disc covers 8 to 24 and a
        // transparent margin remains.
        cairo_arc(cr, cx, cy, 8, 0, 2 * M_PI);
        Rgb(cr, ring);
        cairo_fill(cr);
        Rgb(cr, cross);
        cairo_set_line_width(cr, 1.6);
        cairo_move_to(cr, cx - 3.5, cy - 3.5);
        cairo_line_to(cr, cx + 3.5, cy + 3.5);
        // A new move_to starts a separate line, so one stroke draws both bars without joining
        // them.
        cairo_move_to(cr, cx + 3.5, cy - 3.5);
        cairo_line_to(cr, cx - 3.5, cy + 3.5);
        cairo_stroke(cr);
    };
}

// x and y are the centre. Both bars go into one fill; under cairo's default winding rule their
// crossing is filled, not cut out.
void Plus(cairo_t* cr, double x, double y)
{
    Rgb(cr, 0x22A06B);
    cairo_rectangle(cr, x - 3.5, y - 1, 7, 2);
    cairo_rectangle(cr, x - 1, y - 3.5, 2, 7);
    cairo_fill(cr);
}

// which is the digit in the menu file's name. The last branch serves 6 and would also take any
// number outside 1 to 5.
Paint MenuIcon(int which)
{
    return [=](cairo_t* cr, int, int) {
        cairo_set_line_width(cr, 1.4);
        switch (which) {
        case 1: // new contact
            Person(cr, 0, 1, 12, 0x2F6FC0);
            Plus(cr, 12.5, 11.5);
            break;
        case 2: // new group
            Rgb(cr, 0xE0A43A);
            RoundRect(cr, 1, 4, 12, 9, 1.5);
            cairo_fill(cr);
            Plus(cr, 12.5, 11.5);
            break;
        case 3: // write
            Rgb(cr, 0x2F6FC0);
            cairo_rectangle(cr, 1.5, 3.5, 13, 9);
            cairo_stroke(cr);
            cairo_move_to(cr, 1.5, 3.5);
            cairo_line_to(cr, 8, 9);
            cairo_line_to(cr, 14.5, 3.5);
            cairo_stroke(cr);
            break;
        case 4: // delete
            Rgb(cr, 0xD9534F);
            cairo_rectangle(cr, 4, 5, 8, 9);
            cairo_stroke(cr);
            cairo_move_to(cr, 2.5, 3.5);
            cairo_line_to(cr, 13.5, 3.5);
            cairo_stroke(cr);
            break;
        case 5: // synchronise
            Rgb(cr, 0x22A06B);
            cairo_arc(cr, 8, 8, 5, 0.3, M_PI);
            // Stroked before the second arc begins, since cairo_arc would otherwise draw a line
            // from the end of the first to the start of the next.
            cairo_stroke(cr);
            cairo_arc(cr, 8, 8, 5, M_PI + 0.3, 2 * M_PI);
            cairo_stroke(cr);
            // The arrowhead sits where the second arc ends, at 13, 8.
            cairo_move_to(cr, 13, 5);
            cairo_line_to(cr, 13.5, 9);
            cairo_line_to(cr, 10, 7.5);
            cairo_close_path(cr);
            cairo_fill(cr);
            break;
        default: // rename
            Rgb(cr, 0x6B7280);
            cairo_move_to(cr, 3, 13);
            cairo_line_to(cr, 4, 10);
            cairo_line_to(cr, 11, 3);
            cairo_line_to(cr, 13, 5);
            cairo_line_to(cr, 6, 12);
            cairo_close_path(cr);
            cairo_stroke(cr);
            break;
        }
    };
}

// The drag cursor: an arrow with its tip on the top-left pixel (the hot
// spot) and a contact card beside it.
Paint DragCard()
{
    return [](cairo_t* cr, int, int) {
        Rgb(cr, 0xFFFFFF);
        RoundRect(cr, 11.5, 13.5, 19, 14, 2);
        cairo_fill_preserve(cr);
        Rgb(cr, 0x2F6FC0);
        cairo_set_line_width(cr, 1);
        cairo_stroke(cr);
        Person(cr, 13, 15.5, 9, 0x2F6FC0);
        cairo_rectangle(cr, 23, 17, 6, 1.5);
        cairo_rectangle(cr, 23, 21, 5, 1.5);
        cairo_fill(cr);
        cairo_move_to(cr, 0.5, 0.5);
        cairo_line_to(cr, 0.5, 15);
        cairo_line_to(cr, 4, 11.5);
        cairo_line_to(cr, 6.5, 17);
        cairo_line_to(cr, 8.5, 16);
        cairo_line_to(cr, 6.2, 10.7);
        cairo_line_to(cr, 11, 10.5);
        cairo_close_path(cr);
        // Black inside with a white outline on the same path keeps the arrow visible on both light
        // and dark backgrounds.
        Rgb(cr, 0x000000);
        cairo_fill_preserve(cr);
        Rgb(cr, 0xFFFFFF);
        cairo_stroke(cr);
    };
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    const std::string skin = argv[1];
    // These prefixes end in a slash because file names are appended to them directly; they also
    // serve as folder names in the SaveAll call, where mkdir accepts the trailing slash.
    const std::string main = "ZennortContacts/ContactMainWnd/";
    const std::string editor = "ZennortContacts/NewContactWnd/";
    const std::string menu = "ZennortContacts/MenuWnd/";
    std::vector<Picture> pictures{
        {main + "noexpand.png", 12, 12, Expander(false)},
        {main + "expanded.png", 12, 12, Expander(true)},
        {main + "Group0.png", 16, 16, Group()},
        {main + "listhead_normal.png", 20, 30, HeaderFill(0xFAFBFC, 0xF0F2F5, 0xD0D4D9)},
        {main + "listhead_hot.png", 20, 30, HeaderFill(0xF0F5FC, 0xE3ECF8, 0xD0D4D9)},
        {main + "listhead_down.png", 20, 30, HeaderFill(0xE3ECF8, 0xD5E3F5, 0xD0D4D9)},
        {main + "listhead_sperator.png", 1, 30, Line(0xD0D4D9)},
        // The search box's button: a lens and its handle.
        {main + "search.png", 16, 16,
         [](cairo_t* cr, int, int) {
             Rgb(cr, 0x888888);
             cairo_set_line_width(cr, 1.8);
             // The rim crosses the diagonal at about 9.7, so the handle starting at 10 touches it.
             cairo_arc(cr, 6.5, 6.5, 4.5, 0, 2 * M_PI);
             cairo_move_to(cr, 10, 10), cairo_line_to(cr, 14.5, 14.5);
             cairo_stroke(cr);
         }},
        {editor + "Del0.png", 32, 32, Delete(0xE5E7EB, 0x6B7280)},
        {editor + "Del1.png", 32, 32, Delete(0xF8D7DA, 0xD9534F)},
        {editor + "Del2.png", 32, 32, Delete(0xD9534F, 0xFFFFFF)},
        {editor + "head0_normal.png", 64, 64, Head(0xE8ECF0, 0xB8C2CC)},
        {editor + "head1.png", 64, 64, Head(0xDCE7F5, 0x8FA9CC)},
        {"Icon/movetab.png", 32, 32, DragCard()},
    };
    // Gives Menu01.png to Menu06.png. The zero is part of the fixed text, so a tenth icon would be
    // named Menu010.png.
    for (int i = 1; i <= 6; ++i)
        pictures.push_back({menu + "Menu0" + std::to_string(i) + ".png", 16, 16, MenuIcon(i)});
    return SaveAll(skin, {"ZennortContacts", main, editor, menu, "Icon"}, pictures) ? 0 : 1;
}
