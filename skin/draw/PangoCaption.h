// A caption for the build-time pictures that carry text, laid out by pango
// in the suite's fonts (CJK first).
#pragma once

#include "CairoPicture.h"

#include <pango/pangocairo.h>

#include <string>

namespace draw {

// Draws text with its top at y, centred on cx; returns its width in pixels.
inline int Caption(cairo_t* cr, const char* text, double cx, double y, unsigned color, int size)
{
    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoFontDescription* font =
        pango_font_description_from_string(("Noto Sans CJK SC, Noto Sans " + std::to_string(size)).c_str());
    pango_layout_set_font_description(layout, font);
    pango_layout_set_text(layout, text, -1);
    int tw = 0, th = 0;
    pango_layout_get_pixel_size(layout, &tw, &th);
    cairo_move_to(cr, cx - tw / 2.0, y);
    Rgb(cr, color);
    pango_cairo_show_layout(cr, layout);
    pango_font_description_free(font);
    g_object_unref(layout);
    return tw;
}

// The width and height text would take.
inline void CaptionSize(cairo_t* cr, const char* text, int size, int& width, int& height)
{
    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoFontDescription* font =
        pango_font_description_from_string(("Noto Sans CJK SC, Noto Sans " + std::to_string(size)).c_str());
    pango_layout_set_font_description(layout, font);
    pango_layout_set_text(layout, text, -1);
    pango_layout_get_pixel_size(layout, &width, &height);
    pango_font_description_free(font);
    g_object_unref(layout);
}

} // namespace draw
