// Draws the share windows' pictures into the skin folder named on the
// command line: the two choice buttons (normal and hover) and the mail
// picture in Chinese and English, the organisation tree's group and person
// pictures, the radio options and the large folder picture. Run at build time.
#include "PangoCaption.h"

#include <string>
#include <vector>

namespace {

using namespace draw;

// The point (x, y) is the centre of the head, not of the figure. The shoulders are the upper half
// of a disc, since angles from pi to 2 pi run over the top when y grows downwards. With s = 5 the
// head's radius is 1.4 and the figure ends 4.75 below the point.
void Person(cairo_t* cr, double x, double y, double s, unsigned c)
{
    Rgb(cr, c);
    cairo_arc(cr, x, y, 0.28 * s, 0, 2 * M_PI);
    cairo_fill(cr);
    cairo_arc(cr, x, y + 0.95 * s, 0.55 * s, M_PI, 2 * M_PI);
    cairo_fill(cr);
}

// Two people, the colleague choice.
void People(cairo_t* cr, double cx, double cy, double s, unsigned c)
{
    // The paler, smaller figure goes first so that the front one covers it; its colour is fixed,
    // so c changes only the front person.
    Person(cr, cx + 0.45 * s, cy - 0.1 * s, 0.8 * s, 0x9DB5D6);
    Person(cr, cx - 0.2 * s, cy, s, c);
}

// A chain of two links, the link choice.
void Chain(cairo_t* cr, double cx, double cy, double s, unsigned c)
{
    Rgb(cr, c);
    cairo_set_line_width(cr, 0.22 * s);
    for (int i = 0; i < 2; ++i) {
        cairo_save(cr);
        // The centres lie 0.7 s apart across and 0.4 s in height, about the 30 degrees of the
        // turn, so the links overlap along one slanting line.
        cairo_translate(cr, cx + (i ? 0.35 : -0.35) * s, cy + (i ? -0.2 : 0.2) * s);
        cairo_rotate(cr, -M_PI / 6);
        RoundRect(cr, -0.55 * s, -0.28 * s, 1.1 * s, 0.56 * s, 0.28 * s);
        // Restoring undoes the shift and turn but keeps the path, so the stroke still finds the
        // link and the next one starts from the unturned grid.
        cairo_restore(cr);
        cairo_stroke(cr);
    }
}

// A choice button: a card with a symbol and its caption.
Paint Choice(bool people, const char* text, bool hover)
{
    // The closure keeps the text pointer, not a copy, so the string must outlive the drawing; main
    // passes literals.
    return [=](cairo_t* cr, int w, int h) {
        RoundRect(cr, 0.5, 0.5, w - 1, h - 1, 6);
        Rgb(cr, hover ? 0xE4ECF7 : 0xF7F9FC);
        cairo_fill_preserve(cr);
        Rgb(cr, hover ? 0x2F6FC0 : 0xC4CAD3);
        cairo_set_line_width(cr, hover ? 2 : 1);
        cairo_stroke(cr);
        const unsigned c = hover ? 0x2F6FC0 : 0x4B8BD6;
        // People hang below their anchor while the chain is centred on its own, hence the
        // different heights: at 130 pixels, 46.8 and 54.6.
        if (people)
            People(cr, w / 2.0, h * 0.36, h * 0.2, c);
        else
            Chain(cr, w / 2.0, h * 0.42, h * 0.2, c);
        Caption(cr, text, w / 2.0, h * 0.7, 0x303030, 12);
    };
}

// An envelope.
Paint Mail()
{
    // Only the height is used: at 28 the body spans y 7.5 to 20.5 and the flap dips to 15.
    return [](cairo_t* cr, int, int h) {
        Rgb(cr, 0x4B8BD6);
        cairo_set_line_width(cr, 1.5);
        cairo_rectangle(cr, 3.5, h / 2.0 - 6.5, 20, 13);
        cairo_stroke(cr);
        cairo_move_to(cr, 3.5, h / 2.0 - 6.5);
        cairo_line_to(cr, 13.5, h / 2.0 + 1);
        cairo_line_to(cr, 23.5, h / 2.0 - 6.5);
        cairo_stroke(cr);
    };
}

// Coordinates are fixed for a 16-pixel picture, whatever size is passed.
Paint Group()
{
    return [](cairo_t* cr, int, int) {
        Person(cr, 11, 5, 4, 0x9DB5D6);
        Person(cr, 6, 6, 5, 0x3A9D6E);
    };
}

Paint Single()
{
    return [](cairo_t* cr, int, int) { Person(cr, 8, 5, 5, 0x4B8BD6); };
}

Paint Radio(bool on)
{
    return [=](cairo_t* cr, int, int) {
        cairo_arc(cr, 8, 8, 6.5, 0, 2 * M_PI);
        Rgb(cr, 0xFFFFFF);
        cairo_fill_preserve(cr);
        Rgb(cr, on ? 0x2F6FC0 : 0x8A94A6);
        cairo_set_line_width(cr, 1);
        cairo_stroke(cr);
        if (on) {
            cairo_arc(cr, 8, 8, 3.5, 0, 2 * M_PI);
            // The dot takes the ring's colour, which is still the current source.
            cairo_fill(cr);
        }
    };
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    const std::string skin = argv[1];
    const std::string wnd = "Ulverin/UlverinWnd/";
    struct Language
    {
        const char* folder;
        const char* colleagues;
        const char* link;
    };
    const Language languages[] = {{"CH_Picture", "分享给同事", "链接分享"},
                                  {"EN_Picture", "Share with colleagues", "Share by link"}};
    std::vector<Picture> pictures = {
        {wnd + "friendgroup.png", 16, 16, Group()},    {wnd + "friendpeople.png", 16, 16, Single()},
        {wnd + "radio_off.png", 16, 16, Radio(false)}, {wnd + "radio_on.png", 16, 16, Radio(true)},
    };
    for (const Language& l : languages) {
        const std::string d = wnd + l.folder + "/";
        pictures.push_back({d + "FriendShareNormal.png", 190, 130, Choice(true, l.colleagues, false)});
        pictures.push_back({d + "FriendShareHover.png", 190, 130, Choice(true, l.colleagues, true)});
        pictures.push_back({d + "LinkShareNormal.png", 190, 130, Choice(false, l.link, false)});
        pictures.push_back({d + "LinkShareHover.png", 190, 130, Choice(false, l.link, true)});
        pictures.push_back({d + "EmailShare.png", 28, 28, Mail()});
    }
    // These folders are listed by hand, so keep them in step with the languages table. A false
    // result becomes exit code 1; a missing argument gives 2.
    return SaveAll(skin,
                   {"Ulverin", "Ulverin/UlverinWnd", "Ulverin/UlverinWnd/CH_Picture",
                    "Ulverin/UlverinWnd/EN_Picture"},
                   pictures)
               ? 0
               : 1;
}
