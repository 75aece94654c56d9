// The reference for where the text view's lines start: a plain pango layout
// of a text, wrapped at a width as the view wraps its paragraphs.
#pragma once

#include <cairo.h>
#include <pango/pangocairo.h>

#include <string>

namespace toolkit_test {

// The caller unrefs the layout.
inline PangoLayout* WrappedLayout(cairo_t* cr, const PangoFontDescription* font, const std::string& utf8, int width)
{
    PangoLayout* l = pango_cairo_create_layout(cr);
    pango_layout_set_font_description(l, font);
    pango_layout_set_text(l, utf8.c_str(), static_cast<int>(utf8.size()));
    pango_layout_set_width(l, width * PANGO_SCALE);
    pango_layout_set_wrap(l, PANGO_WRAP_WORD_CHAR);
    PangoAttrList* attrs = pango_attr_list_new();
    pango_attr_list_insert(attrs, pango_attr_insert_hyphens_new(FALSE));
    pango_layout_set_attributes(l, attrs);
    pango_attr_list_unref(attrs);
    return l;
}

} // namespace toolkit_test
