// Draws the mail view's per-language button pictures into the skin folder
// named on the command line: the toolbar's receive, cloud, withdraw and
// transfer-list buttons under "EmailWnd/<lang>_Picture/", and the two
// security-center buttons of the title bar under "<lang>_Picture/". Each
// picture is drawn at the button's width for its language, so the glyph in
// the left text padding is not stretched. Run at build time.
#include "CairoPicture.h"

namespace {

enum class Glyph { Receive, Cloud, Withdraw, Transfer, LockOpen, LockShut };

struct Button
{
    const char* name;
    Glyph glyph;
    int width[2]; // Chinese, English
    int height;
    bool titleBar; // white ink on the dark title bar, outside "EmailWnd"
};

const Button kButtons[] = {
    {"btnmailreceive", Glyph::Receive, {74, 85}, 30, false},
    {"btnmailcloud", Glyph::Cloud, {100, 150}, 30, false},
    {"btnmailwithdral", Glyph::Withdraw, {125, 185}, 30, false},
    {"btnTransferWnd", Glyph::Transfer, {30, 30}, 30, false},
    {"btnsafelogin", Glyph::LockOpen, {149, 260}, 28, true},
    {"btnsafeulogin", Glyph::LockShut, {149, 260}, 28, true},
};

// The glyph in a 14-pixel square whose centre is (cx, cy).
void DrawGlyph(cairo_t* cr, Glyph g, double cx, double cy)
{
    cairo_set_line_width(cr, 1.6);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    switch (g) {
    case Glyph::Receive: // an arrow into a tray
        cairo_move_to(cr, cx, cy - 7);
        cairo_line_to(cr, cx, cy + 2);
        cairo_move_to(cr, cx - 4, cy - 2);
        cairo_line_to(cr, cx, cy + 2);
        cairo_line_to(cr, cx + 4, cy - 2);
        cairo_move_to(cr, cx - 7, cy + 1);
        cairo_line_to(cr, cx - 7, cy + 6);
        cairo_line_to(cr, cx + 7, cy + 6);
        cairo_line_to(cr, cx + 7, cy + 1);
        cairo_stroke(cr);
        break;
    case Glyph::Cloud:
        cairo_new_sub_path(cr);
        cairo_arc(cr, cx - 3.5, cy + 1.5, 3.5, M_PI / 2, 1.5 * M_PI);
        cairo_arc(cr, cx + 0.5, cy - 1.5, 4.5, M_PI, 1.9 * M_PI);
        cairo_arc(cr, cx + 4, cy + 2, 3, 1.5 * M_PI, M_PI / 2);
        cairo_close_path(cr);
        cairo_stroke(cr);
        break;
    case Glyph::Withdraw: // a curved arrow turning back
        cairo_arc_negative(cr, cx + 1, cy + 1, 5, 0.2 * M_PI, -M_PI * 0.9);
        cairo_stroke(cr);
        cairo_move_to(cr, cx - 7, cy - 4);
        cairo_line_to(cr, cx - 4, cy + 0.5);
        cairo_line_to(cr, cx - 0.5, cy - 3);
        cairo_stroke(cr);
        break;
    case Glyph::Transfer: // up and down arrows side by side
        for (int side : {-1, 1}) {
            const double x = cx + side * 3;
            const double tip = side < 0 ? cy - 6 : cy + 6;
            cairo_move_to(cr, x, cy - 6);
            cairo_line_to(cr, x, cy + 6);
            cairo_move_to(cr, x - 2.5, tip + (side < 0 ? 3 : -3));
            cairo_line_to(cr, x, tip);
            cairo_line_to(cr, x + 2.5, tip + (side < 0 ? 3 : -3));
        }
        cairo_stroke(cr);
        break;
    case Glyph::LockOpen:
    case Glyph::LockShut:
        draw::RoundRect(cr, cx - 6, cy - 1, 12, 8, 1.5);
        cairo_fill(cr);
        cairo_new_sub_path(cr);
        if (g == Glyph::LockShut) {
            cairo_arc(cr, cx, cy - 2, 4, M_PI, 2 * M_PI);
            cairo_line_to(cr, cx + 4, cy - 1);
            cairo_move_to(cr, cx - 4, cy - 2);
            cairo_line_to(cr, cx - 4, cy - 1);
        } else {
            cairo_arc(cr, cx + 3, cy - 3, 4, M_PI, 2 * M_PI);
            cairo_move_to(cr, cx - 1, cy - 3);
            cairo_line_to(cr, cx - 1, cy - 1);
        }
        cairo_stroke(cr);
        break;
    }
}

// state: 0 normal, 'h' hot, 'd' pushed, 'x' disabled.
void Paint(cairo_t* cr, const Button& b, int width, char state)
{
    if (state == 'h' || state == 'd') {
        draw::RoundRect(cr, 0.5, 0.5, width - 1, b.height - 1, 4);
        if (b.titleBar)
            cairo_set_source_rgba(cr, 1, 1, 1, state == 'h' ? 0.19 : 0.30);
        else
            draw::Rgb(cr, state == 'h' ? 0xE8EEF7 : 0xD5E1F2);
        cairo_fill(cr);
    }
    if (b.titleBar) {
        // The signed-out button is outlined, as the title bar's other buttons are.
        if (b.glyph == Glyph::LockOpen) {
            draw::RoundRect(cr, 0.5, 0.5, width - 1, b.height - 1, 4);
            cairo_set_source_rgba(cr, 1, 1, 1, 0.5);
            cairo_set_line_width(cr, 1);
            cairo_stroke(cr);
        }
        cairo_set_source_rgb(cr, 1, 1, 1);
    } else {
        draw::Rgb(cr, state == 'x' ? 0xB0B4BA : 0x2F6FC0);
    }
    // The toolbar buttons keep their text 20 pixels from the left edge.
    const double cx = b.glyph == Glyph::Transfer ? width / 2.0 : 11;
    DrawGlyph(cr, b.glyph, cx, b.height / 2.0);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    const char* folders[2] = {"CH_Picture", "EN_Picture"};
    std::vector<draw::Picture> pictures;
    for (int lang = 0; lang < 2; ++lang) {
        const std::string view = std::string("EmailWnd/") + folders[lang] + "/";
        const std::string title = std::string(folders[lang]) + "/";
        for (const Button& b : kButtons) {
            const std::string base = (b.titleBar ? title : view) + b.name;
            const int w = b.width[lang];
            auto add = [&](const std::string& suffix, char state) {
                pictures.push_back({base + suffix, w, b.height,
                                    [&b, w, state](cairo_t* cr, int, int) { Paint(cr, b, w, state); }});
            };
            if (b.glyph == Glyph::Transfer) {
                add("_normal.png", 0);
                add("_hot.png", 'h');
                add("_push.png", 'd');
                add("_disabled.png", 'x');
            } else {
                add(".png", 0);
                add("h.png", 'h');
                add("d.png", 'd');
            }
        }
    }
    return draw::SaveAll(argv[1], {"EmailWnd", "EmailWnd/CH_Picture", "EmailWnd/EN_Picture", "CH_Picture", "EN_Picture"},
                         pictures)
               ? 0
               : 1;
}
