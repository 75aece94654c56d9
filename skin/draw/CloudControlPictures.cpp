// Draws the pictures of the cloud-disk view's controls into the skin folder
// named on the command line: list header states, tree expanders, the three
// check boxes and the folder, drive and place icons. Run at build time.
#include "CairoPicture.h"

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace draw;

// State 0 is an empty white box, 1 a blue box with a bar, 2 a blue box with a tick. Any other
// number gives a blue box without a mark.
Paint Check(int state)
{
    return [=](cairo_t* cr, int, int) {
        // Cairo centres a stroke on its path, so the half-pixel offset lets the one-pixel border
        // fill whole pixels: the left edge at 1.5 covers 1 to 2. On whole coordinates it would
        // blur over two.
        cairo_rectangle(cr, 1.5, 1.5, 13, 13);
        Rgb(cr, state == 0 ? 0xFFFFFF : 0x2F6FC0);
        // Keeps the path for the stroke below; a plain fill would clear it and leave no border.
        cairo_fill_preserve(cr);
        Rgb(cr, state == 0 ? 0x9AA3AF : 0x2F6FC0);
        cairo_set_line_width(cr, 1);
        cairo_stroke(cr);
        Rgb(cr, 0xFFFFFF);
        if (state == 1) {
            cairo_rectangle(cr, 4, 7, 8, 2);
            cairo_fill(cr);
        } else if (state == 2) {
            cairo_set_line_width(cr, 2);
            cairo_move_to(cr, 4, 8);
            cairo_line_to(cr, 7, 11);
            cairo_line_to(cr, 12, 5);
            cairo_stroke(cr);
        }
    };
}

Paint Folder(unsigned c)
{
    return [=](cairo_t* cr, int, int) {
        Rgb(cr, c);
        cairo_rectangle(cr, 1, 3, 6, 2);
        cairo_fill(cr);
        // Starts at 4.5 while the tab reaches down to 5, so no gap shows between them.
        cairo_rectangle(cr, 1, 4.5, 14, 9.5);
        cairo_fill(cr);
        // A translucent white lightens whatever colour was given: a red part of 232 becomes about
        // 240 (0.65 * 232 + 0.35 * 255).
        Rgb(cr, 0xFFFFFF, 0.35);
        cairo_rectangle(cr, 1, 6, 14, 1);
        cairo_fill(cr);
    };
}

// A 16-pixel drawing at a larger size.
Paint Scaled(Paint paint, double factor)
{
    // The scale applies to coordinates, so with factor 4 the folder body from 1 to 15 lands on 4
    // to 60. w and h are passed on unscaled; the wrapped painter must therefore ignore them, as
    // Folder does.
    return [=](cairo_t* cr, int w, int h) {
        cairo_scale(cr, factor, factor);
        paint(cr, w, h);
    };
}

Paint Person()
{
    return [](cairo_t* cr, int, int) {
        Rgb(cr, 0x3B82C4);
        cairo_arc(cr, 8, 5, 3, 0, 2 * M_PI);
        cairo_fill(cr);
        // With y growing downwards, the arc from M_PI to 2 * M_PI is the upper half. The shoulders
        // peak at y 9, one pixel below the head, which ends at 8.
        cairo_arc(cr, 8, 15, 6, M_PI, 2 * M_PI);
        cairo_fill(cr);
    };
}

Paint Screen(unsigned c, bool stand)
{
    return [=](cairo_t* cr, int, int) {
        Rgb(cr, c);
        cairo_rectangle(cr, 1, 2, 14, 9);
        cairo_fill(cr);
        // Half-transparent white makes the glass a lighter tint of the frame colour.
        Rgb(cr, 0xFFFFFF, 0.5);
        cairo_rectangle(cr, 2.5, 3.5, 11, 6);
        cairo_fill(cr);
        if (stand) {
            Rgb(cr, c);
            cairo_rectangle(cr, 6, 11, 4, 2);
            cairo_rectangle(cr, 4, 13, 8, 1.5);
            cairo_fill(cr);
        }
    };
}

Paint Disk(unsigned c)
{
    return [=](cairo_t* cr, int, int) {
        Rgb(cr, c);
        cairo_rectangle(cr, 1, 5, 14, 7);
        cairo_fill(cr);
        Rgb(cr, 0x22C55E);
        // Centred on the drive's height: the body runs from 5 to 12, its middle is 8.5.
        cairo_arc(cr, 12, 8.5, 1.2, 0, 2 * M_PI);
        cairo_fill(cr);
    };
}

} // namespace

// Returns 2 without a folder argument, 1 when a picture could not be written, otherwise 0. Further
// arguments are ignored.
int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    const std::string skin = argv[1];
    // The separators pass one colour three times, which turns the gradient into a flat line. The
    // pressed headers run from darker to lighter, against the direction of the other states.
    const std::vector<Picture> pictures = {
        {"Ulverin/UlverinWnd/listhead_normal.png", 8, 24, HeaderFill(0xF7F8FA, 0xEEF0F3, 0xD9DDE3)},
        {"Ulverin/UlverinWnd/listhead_hot.png", 8, 24, HeaderFill(0xEEF4FC, 0xE1ECFA, 0xC8D6EA)},
        {"Ulverin/UlverinWnd/listhead_down.png", 8, 24, HeaderFill(0xDCE6F4, 0xE8EEF7, 0xC8D6EA)},
        {"Ulverin/UlverinWnd/listhead_sperator.png", 1, 24, HeaderFill(0xD4D8DE, 0xD4D8DE, 0xD4D8DE)},
        {"expanded_ulverin.png", 12, 12, Expander(true)},
        {"noexpand_ulverin.png", 12, 12, Expander(false)},
        {"Ulverin/UlverinWnd/unselected.png", 16, 16, Check(0)},
        {"Ulverin/UlverinWnd/partselected.png", 16, 16, Check(1)},
        {"Ulverin/UlverinWnd/fullselected.png", 16, 16, Check(2)},
        {"Ulverin/UlverinWnd/folder.png", 16, 16, Folder(0xE8B33C)},
        {"Ulverin/UlverinWnd/Big_Folder.png", 64, 64, Scaled(Folder(0xE8B33C), 4)},
        {"Ulverin/UlverinWnd/person.png", 16, 16, Person()},
        {"Ulverin/UlverinWnd/desktop.png", 16, 16, Screen(0x4B8BD6, false)},
        {"Ulverin/UlverinWnd/computer.png", 16, 16, Screen(0x5B6472, true)},
        {"Ulverin/UlverinWnd/disk1.png", 16, 16, Disk(0x4B5563)},
        {"Ulverin/UlverinWnd/disk2.png", 16, 16, Disk(0x7B8594)},
        {"Ulverin/CacheImg/computer.png", 16, 16, Screen(0x5B6472, true)},
        {"Ulverin/CacheImg/disk1.png", 16, 16, Disk(0x4B5563)},
        {"Ulverin/CacheImg/disk2.png", 16, 16, Disk(0x7B8594)},
        {"Tamsick/MainWnd/listhead_normal.png", 8, 24, HeaderFill(0xF7F8FA, 0xEEF0F3, 0xD9DDE3)},
        {"Tamsick/MainWnd/listhead_hot.png", 8, 24, HeaderFill(0xEEF4FC, 0xE1ECFA, 0xC8D6EA)},
        {"Tamsick/MainWnd/listhead_down.png", 8, 24, HeaderFill(0xDCE6F4, 0xE8EEF7, 0xC8D6EA)},
        {"Tamsick/MainWnd/listhead_sperator.png", 1, 24, HeaderFill(0xD4D8DE, 0xD4D8DE, 0xD4D8DE)},
        {"Tamsick/MainWnd/expanded.png", 12, 12, Expander(true)},
        {"Tamsick/MainWnd/noexpand.png", 12, 12, Expander(false)},
        {"Tamsick/MainWnd/folder.png", 16, 16, Folder(0xD9A23A)},
    };
    // Parents stand before their subfolders because mkdir makes one level at a time. The skin
    // folder itself is not made here.
    return SaveAll(skin, {"Ulverin", "Ulverin/UlverinWnd", "Ulverin/CacheImg", "Tamsick", "Tamsick/MainWnd"},
                   pictures)
               ? 0
               : 1;
}
