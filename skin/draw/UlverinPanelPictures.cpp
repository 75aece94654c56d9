// Draws the cloud-disk panel's pictures into the skin folder named on the
// command line: the tree's root and account pictures, the footer, toolbar and
// transfer-list buttons' states, the welcome pictures, the details pictures and the file-type
// pictures of the list (three variants at 16 pixels and their 64-pixel twins
// in the "B" folder).
// Run at build time.
#include "PangoCaption.h"

#include <cctype>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace draw;

// A button state: a filled, outlined rounded rectangle.
Paint ButtonState(unsigned fill, unsigned line)
{
    return [=](cairo_t* cr, int w, int h) {
        RoundRect(cr, 0.5, 0.5, w - 1, h - 1, 2);
        Rgb(cr, fill);
        cairo_fill_preserve(cr);
        Rgb(cr, line);
        cairo_set_line_width(cr, 1);
        cairo_stroke(cr);
    };
}

// A cloud, with a mark inside it (0 none, 1 person, 2 building).
Paint Cloud(unsigned c, int mark)
{
    return [=](cairo_t* cr, int w, int) {
        const double s = w / 16.0;
        cairo_scale(cr, s, s);
        Rgb(cr, c);
        cairo_arc(cr, 5, 9, 3.2, 0, 2 * M_PI);
        cairo_fill(cr);
        cairo_arc(cr, 9, 7, 4, 0, 2 * M_PI);
        cairo_fill(cr);
        cairo_arc(cr, 12, 10, 2.8, 0, 2 * M_PI);
        cairo_fill(cr);
        cairo_rectangle(cr, 5, 9, 7, 3.8);
        cairo_fill(cr);
        Rgb(cr, 0xFFFFFF);
        if (mark == 1) {
            cairo_arc(cr, 9, 7.5, 1.4, 0, 2 * M_PI);
            cairo_fill(cr);
            cairo_arc(cr, 9, 12, 2.4, M_PI, 2 * M_PI);
            cairo_fill(cr);
        } else if (mark == 2) {
            cairo_rectangle(cr, 7, 6.5, 4, 6);
            cairo_fill(cr);
        }
    };
}

// A root of the personal space: a rounded tile with a symbol.
Paint Tile(unsigned c, int symbol)
{
    return [=](cairo_t* cr, int w, int) {
        const double s = w / 16.0;
        cairo_scale(cr, s, s);
        RoundRect(cr, 1, 1, 14, 14, 3);
        Rgb(cr, c);
        cairo_fill(cr);
        Rgb(cr, 0xFFFFFF);
        cairo_set_line_width(cr, 1.5);
        switch (symbol) {
        case 0: // box
            cairo_rectangle(cr, 4.5, 6.5, 7, 5);
            cairo_stroke(cr);
            cairo_move_to(cr, 4, 6.5);
            cairo_line_to(cr, 12, 6.5);
            cairo_stroke(cr);
            break;
        case 1: // share
            cairo_arc(cr, 5, 8, 1.5, 0, 2 * M_PI);
            cairo_fill(cr);
            cairo_arc(cr, 11, 5, 1.5, 0, 2 * M_PI);
            cairo_fill(cr);
            cairo_arc(cr, 11, 11, 1.5, 0, 2 * M_PI);
            cairo_fill(cr);
            cairo_move_to(cr, 5, 8);
            cairo_line_to(cr, 11, 5);
            cairo_move_to(cr, 5, 8);
            cairo_line_to(cr, 11, 11);
            cairo_stroke(cr);
            break;
        case 2: // clip
            cairo_move_to(cr, 6, 11);
            cairo_line_to(cr, 6, 5.5);
            cairo_arc(cr, 8, 5.5, 2, M_PI, 2 * M_PI);
            cairo_line_to(cr, 10, 11);
            cairo_stroke(cr);
            break;
        default: // bin
            cairo_rectangle(cr, 5, 6, 6, 6.5);
            cairo_stroke(cr);
            cairo_move_to(cr, 4, 5);
            cairo_line_to(cr, 12, 5);
            cairo_stroke(cr);
            break;
        }
    };
}

Paint Link(bool valid)
{
    return [=](cairo_t* cr, int, int) {
        cairo_set_line_width(cr, 2);
        Rgb(cr, valid ? 0x2F6FC0 : 0x9AA3AF);
        RoundRect(cr, 1.5, 5.5, 7, 5, 2.5);
        cairo_stroke(cr);
        RoundRect(cr, 7.5, 5.5, 7, 5, 2.5);
        cairo_stroke(cr);
    };
}

// Several pages, one behind the other.
Paint Stack()
{
    return [](cairo_t* cr, int w, int) {
        const double s = w / 64.0;
        cairo_scale(cr, s, s);
        for (int i = 2; i >= 0; --i) {
            cairo_rectangle(cr, 12 + 6 * i, 8 + 6 * i, 34, 42);
            Rgb(cr, 0xFFFFFF);
            cairo_fill_preserve(cr);
            Rgb(cr, 0x8A94A6);
            cairo_set_line_width(cr, 1.5);
            cairo_stroke(cr);
        }
    };
}

Paint Magnifier(unsigned colour = 0x4B8BD6, double line = 5)
{
    return [=](cairo_t* cr, int w, int) {
        const double s = w / 64.0;
        cairo_scale(cr, s, s);
        Rgb(cr, colour);
        cairo_set_line_width(cr, line);
        cairo_arc(cr, 27, 27, 15, 0, 2 * M_PI);
        cairo_stroke(cr);
        cairo_move_to(cr, 38, 38);
        cairo_line_to(cr, 54, 54);
        cairo_stroke(cr);
    };
}

enum class Glyph { Search, Cancel, Back, Forward, Refresh };

// A toolbar button's picture on its whole face: the glyph in a 16-pixel
// square at the centre; the hot and pushed states get a light ground.
Paint ToolButton(Glyph glyph, unsigned colour, unsigned ground)
{
    return [=](cairo_t* cr, int w, int h) {
        if (ground) {
            RoundRect(cr, 0.5, 0.5, w - 1, h - 1, 2);
            Rgb(cr, ground);
            cairo_fill(cr);
        }
        cairo_translate(cr, (w - 16) / 2.0, (h - 16) / 2.0);
        Rgb(cr, colour);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        cairo_set_line_width(cr, 1.8);
        switch (glyph) {
        case Glyph::Search:
            Magnifier(colour, 8)(cr, 16, 16);
            break;
        case Glyph::Cancel:
            cairo_move_to(cr, 4, 4);
            cairo_line_to(cr, 12, 12);
            cairo_move_to(cr, 12, 4);
            cairo_line_to(cr, 4, 12);
            cairo_stroke(cr);
            break;
        case Glyph::Back:
        case Glyph::Forward: {
            // A chevron with a shaft, pointing left or right.
            const double s = glyph == Glyph::Back ? 1 : -1;
            cairo_move_to(cr, 8 + s * 5, 8);
            cairo_line_to(cr, 8 - s * 5, 8);
            cairo_move_to(cr, 8 - s * 0.5, 3.5);
            cairo_line_to(cr, 8 - s * 5, 8);
            cairo_line_to(cr, 8 - s * 0.5, 12.5);
            cairo_stroke(cr);
            break;
        }
        case Glyph::Refresh: {
            // A clockwise ring open at the top, its head on the left end.
            const double r = 5.2, from = -M_PI / 3, to = 4 * M_PI / 3;
            cairo_arc(cr, 8, 8.5, r, from, to);
            cairo_stroke(cr);
            const double px = 8 + r * std::cos(to), py = 8.5 + r * std::sin(to);
            const double dx = -std::sin(to), dy = std::cos(to); // the way round
            cairo_move_to(cr, px + 3 * dx, py + 3 * dy);
            cairo_line_to(cr, px - 1.2 * dx + 2.6 * dy, py - 1.2 * dy - 2.6 * dx);
            cairo_line_to(cr, px - 1.2 * dx - 2.6 * dy, py - 1.2 * dy + 2.6 * dx);
            cairo_close_path(cr);
            cairo_fill(cr);
            break;
        }
        }
    };
}

// The transfer-list button at the foot of the tree, drawn at its full width:
// up and down arrows beside the caption on the button's ground.
Paint TransferListButton(const char* caption, unsigned ground, unsigned ink, unsigned text)
{
    return [=](cairo_t* cr, int w, int h) {
        RoundRect(cr, 0.5, 0.5, w - 1, h - 1, 2);
        Rgb(cr, ground);
        cairo_fill(cr);
        int tw = 0, th = 0;
        CaptionSize(cr, caption, 9, tw, th);
        const double glyph = 12, gap = 6;
        const double left = (w - (glyph + gap + tw)) / 2.0;
        Rgb(cr, ink);
        cairo_set_line_width(cr, 1.6);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        const double cy = h / 2.0;
        for (int side : {-1, 1}) {
            const double x = left + glyph / 2 + side * 3;
            const double tip = side < 0 ? cy - 6 : cy + 6;
            const double back = side < 0 ? 3 : -3;
            cairo_move_to(cr, x, cy - 6);
            cairo_line_to(cr, x, cy + 6);
            cairo_move_to(cr, x - 2.5, tip + back);
            cairo_line_to(cr, x, tip);
            cairo_line_to(cr, x + 2.5, tip + back);
        }
        cairo_stroke(cr);
        Caption(cr, caption, left + glyph + gap + tw / 2.0, (h - th) / 2.0, text, 9);
    };
}

// The welcome area shown while no account serves the tab: a large cloud
// over the panel's name, on the panel's white.
Paint WelcomeArea(const char* caption)
{
    return [=](cairo_t* cr, int w, int) {
        cairo_save(cr);
        cairo_translate(cr, (w - 160) / 2.0, 30);
        Cloud(0x4B8BD6, 0)(cr, 160, 160);
        cairo_restore(cr);
        Caption(cr, caption, w / 2.0, 200, 0x1F3B5C, 18);
    };
}

// The brand strip beside the welcome area: a small cloud and the name.
Paint BrandStrip(const char* caption)
{
    return [=](cairo_t* cr, int, int h) {
        cairo_save(cr);
        cairo_translate(cr, 8, (h - 24) / 2.0);
        Cloud(0x4B8BD6, 0)(cr, 24, 24);
        cairo_restore(cr);
        int tw = 0, th = 0;
        CaptionSize(cr, caption, 11, tw, th);
        Caption(cr, caption, 40 + tw / 2.0, (h - th) / 2.0, 0x5B6B7E, 11);
    };
}

// The colour of a file type's band.
unsigned TypeColour(const std::string& type)
{
    static const std::vector<std::pair<std::vector<std::string>, unsigned>> groups = {
        {{"doc", "docx", "wps"}, 0x2B579A},
        {{"xls", "xlsx", "xla", "csv", "et"}, 0x217346},
        {{"ppt", "pptx", "dps"}, 0xD24726},
        {{"pdf"}, 0xC8102E},
        {{"gif", "png", "jpeg", "picture", "psd", "emf"}, 0x8E44AD},
        {{"mp3", "video", "recording"}, 0xE67E22},
        {{"rar", "msi", "exe", "dll", "bat"}, 0x6B7280},
        {{"eml", "seml", "vcf"}, 0x2F6FC0},
        {{"htm", "xml", "h", "ini", "log"}, 0x0F9D9A},
    };
    for (const auto& [types, colour] : groups)
        for (const std::string& t : types)
            if (t == type)
                return colour;
    return 0x8A94A6;
}

// A page with a folded corner, a coloured band and, large enough, the
// type's name; variant 1 (a file whose upload is not complete) and 3 carry
// a mark.
Paint Page(const std::string& type, int variant)
{
    return [=](cairo_t* cr, int w, int) {
        const double s = w / 16.0;
        cairo_scale(cr, s, s);
        cairo_move_to(cr, 2.5, 0.5);
        cairo_line_to(cr, 10, 0.5);
        cairo_line_to(cr, 13.5, 4);
        cairo_line_to(cr, 13.5, 15.5);
        cairo_line_to(cr, 2.5, 15.5);
        cairo_close_path(cr);
        Rgb(cr, 0xFFFFFF);
        cairo_fill_preserve(cr);
        Rgb(cr, 0x9AA3AF);
        cairo_set_line_width(cr, 1 / s < 0.5 ? 0.5 : 1);
        cairo_stroke(cr);
        cairo_move_to(cr, 10, 0.5);
        cairo_line_to(cr, 10, 4);
        cairo_line_to(cr, 13.5, 4);
        cairo_stroke(cr);
        const unsigned colour = TypeColour(type);
        Rgb(cr, colour);
        cairo_rectangle(cr, 1, 8, 10, 5);
        cairo_fill(cr);
        if (w >= 32) {
            std::string label;
            for (char c : type.substr(0, 4))
                label += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            Rgb(cr, 0xFFFFFF);
            cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
            cairo_set_font_size(cr, 3.2);
            cairo_move_to(cr, 1.6, 11.8);
            cairo_show_text(cr, label.c_str());
        }
        if (variant != 2) {
            Rgb(cr, variant == 1 ? 0xF5A623 : 0x2F6FC0);
            cairo_arc(cr, 12.5, 12.5, 2.5, 0, 2 * M_PI);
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
    // The tree's pictures, and their 64-pixel twins for the details area.
    const std::vector<std::pair<std::string, Paint>> places = {
        {"CloudStorage", Cloud(0x4B8BD6, 0)},   {"CloudAccount", Cloud(0x5B9BE0, 1)},
        {"CloudStorageP", Cloud(0x3A9D6E, 1)},  {"CloudStorageE", Cloud(0x7B61C9, 2)},
        {"CloudMyBox", Tile(0x4B8BD6, 0)},      {"CloudMyShare", Tile(0x3A9D6E, 1)},
        {"CloudTransStation", Tile(0xE08A2E, 2)}, {"CloudRecycle", Tile(0x8A94A6, 3)},
    };
    std::vector<Picture> pictures;
    for (const auto& place : places) {
        pictures.push_back({wnd + place.first + ".png", 16, 16, place.second});
        pictures.push_back({wnd + "Big_" + place.first + ".png", 64, 64, place.second});
    }
    pictures.insert(pictures.end(), {
        {wnd + "button_over.png", 8, 8, ButtonState(0xE3ECF7, 0xB7C9E2)},
        {wnd + "button_down.png", 8, 8, ButtonState(0xCFDDF0, 0x9DB5D6)},
        {wnd + "multiple_selected.png", 64, 64, Stack()},
        {wnd + "Big_Search.png", 64, 64, Magnifier()},
        {wnd + "linkValid.png", 16, 16, Link(true)},
        {wnd + "linkInvalid.png", 16, 16, Link(false)},
    });
    // The toolbar buttons' states: back, forward and refresh, and the search
    // button while idle and while a search is shown.
    const std::vector<std::pair<std::string, Glyph>> tools = {
        {"btn_back_", Glyph::Back},           {"btn_forward_", Glyph::Forward},
        {"btn_refresh_", Glyph::Refresh},     {"btn_search_", Glyph::Search},
        {"btn_cancelsearch_", Glyph::Cancel},
    };
    for (const auto& [stem, glyph] : tools)
        pictures.insert(pictures.end(), {
            {wnd + stem + "common.png", 30, 30, ToolButton(glyph, 0x4A5563, 0)},
            {wnd + stem + "hover.png", 30, 30, ToolButton(glyph, 0x2F6FC0, 0xE4ECF7)},
            {wnd + stem + "click.png", 30, 30, ToolButton(glyph, 0x1F4F99, 0xCFDDF0)},
            {wnd + stem + "disabled.png", 30, 30, ToolButton(glyph, 0xBBBBBB, 0)},
        });
    // The transfer-list button of each language, as wide as the tree's foot
    // leaves it (230 less the insets), and the welcome pictures.
    struct Language
    {
        const char *folder, *transfers, *name;
    };
    const Language languages[] = {{"CH_Picture/", "传输列表", "安全云盘"},
                                  {"EN_Picture/", "Transfer list", "Security cloud disk"}};
    for (const auto& [folder, caption, name] : languages)
        pictures.insert(pictures.end(), {
            {wnd + folder + "btn_transfree_normal.png", 210, 30, TransferListButton(caption, 0xE8EEF7, 0x2F6FC0, 0x333333)},
            {wnd + folder + "btn_transfree_hot.png", 210, 30, TransferListButton(caption, 0xDCE6F4, 0x2F6FC0, 0x1A4A8A)},
            {wnd + folder + "btn_transfree_push.png", 210, 30, TransferListButton(caption, 0xCFDDF0, 0x1F4F99, 0x1A4A8A)},
            {wnd + folder + "btn_transfree_disabled.png", 210, 30, TransferListButton(caption, 0xF0F2F5, 0xB0B4BA, 0xA0A4AA)},
            {wnd + folder + "Ulverinwelcome.png", 420, 260, WelcomeArea(name)},
            {wnd + folder + "hollisk_ulverin.png", 220, 40, BrandStrip(name)},
        });
    // The type names the list's file-type lookup gives.
    static const char* types[] = {"log",   "exp",  "evtx",      "chm",    "ilk",  "vcf",  "ini",    "pdb",
                                  "h",     "dsw",  "emf",       "vsd",    "eml",  "seml", "bat",    "dat",
                                  "dll",   "hxs",  "xml",       "mp3",    "pdf",  "psd",  "htm",    "wps",
                                  "doc",   "docx", "et",        "xls",    "xlsx", "xla",  "csv",    "dps",
                                  "ppt",   "pptx", "rar",       "sqlite", "gif",  "png",  "jpeg",   "picture",
                                  "video", "msi",  "recording", "HLP",    "exe",  "cer",  "generic"};
    for (const char* t : types)
        for (int v = 1; v <= 3; ++v) {
            // The large twin has the same name in the "B" folder.
            const std::string name = std::string(t) + std::to_string(v) + ".png";
            pictures.push_back({"Ulverin/SCloudFileImage/" + name, 16, 16, Page(t, v)});
            pictures.push_back({"Ulverin/BCloudFileImage/" + name, 64, 64, Page(t, v)});
        }
    return SaveAll(skin,
                   {"Ulverin", "Ulverin/UlverinWnd", "Ulverin/UlverinWnd/CH_Picture", "Ulverin/UlverinWnd/EN_Picture",
                    "Ulverin/SCloudFileImage", "Ulverin/BCloudFileImage"},
                   pictures)
               ? 0
               : 1;
}
