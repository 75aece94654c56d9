// How far a screenshot is from its reference picture.
#pragma once

#include <cairo.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace toolkit_test {

struct ImageDiff
{
    bool comparable = false;
    double meanAbs = 0;         // mean absolute difference per channel, 0..255
    double changedFraction = 0; // pixels differing by more than 48 in any channel
    // The box around those pixels (-1 when none), for a failure's message.
    int left = -1, top = -1, right = -1, bottom = -1;
};

inline ImageDiff ComparePng(const std::string& a, const std::string& b)
{
    ImageDiff d;
    cairo_surface_t* x = cairo_image_surface_create_from_png(a.c_str());
    cairo_surface_t* y = cairo_image_surface_create_from_png(b.c_str());
    if (cairo_surface_status(x) == CAIRO_STATUS_SUCCESS && cairo_surface_status(y) == CAIRO_STATUS_SUCCESS &&
        cairo_image_surface_get_width(x) == cairo_image_surface_get_width(y) &&
        cairo_image_surface_get_height(x) == cairo_image_surface_get_height(y)) {
        d.comparable = true;
        int w = cairo_image_surface_get_width(x), h = cairo_image_surface_get_height(x);
        long long sum = 0, changed = 0;
        for (int r = 0; r < h; ++r) {
            auto* px = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(x) +
                                                   r * cairo_image_surface_get_stride(x));
            auto* py = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(y) +
                                                   r * cairo_image_surface_get_stride(y));
            for (int c = 0; c < w; ++c) {
                int worst = 0;
                for (int s = 0; s < 32; s += 8) {
                    int delta = std::abs(static_cast<int>((px[c] >> s) & 0xFF) -
                                         static_cast<int>((py[c] >> s) & 0xFF));
                    sum += delta;
                    worst = std::max(worst, delta);
                }
                if (worst > 48) {
                    ++changed;
                    d.left = d.left < 0 ? c : std::min(d.left, c);
                    d.right = std::max(d.right, c);
                    d.top = d.top < 0 ? r : d.top;
                    d.bottom = r;
                }
            }
        }
        d.meanAbs = static_cast<double>(sum) / (static_cast<double>(w) * h * 4);
        d.changedFraction = static_cast<double>(changed) / (static_cast<double>(w) * h);
    }
    cairo_surface_destroy(x);
    cairo_surface_destroy(y);
    return d;
}

// How far apart the darkest and the lightest pixel of a rectangle of a
// screenshot are (0..255 in brightness): text that can be read on its
// background spreads far, text in nearly the background's colour does not.
inline int BrightnessSpread(const std::string& png, int left, int top, int right, int bottom)
{
    cairo_surface_t* s = cairo_image_surface_create_from_png(png.c_str());
    int lo = 255, hi = 0;
    if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
        const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
        for (int r = std::max(0, top); r < std::min(h, bottom); ++r) {
            auto* p = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(s) + r * cairo_image_surface_get_stride(s));
            for (int c = std::max(0, left); c < std::min(w, right); ++c) {
                const int v = (((p[c] >> 16) & 0xFF) + ((p[c] >> 8) & 0xFF) + (p[c] & 0xFF)) / 3;
                lo = std::min(lo, v);
                hi = std::max(hi, v);
            }
        }
    }
    cairo_surface_destroy(s);
    return std::max(0, hi - lo);
}

// The box around the pixels of a rectangle of an image darker than `below`
// in brightness (text on a light background, not the background), edges
// included; all -1 when there are none.
struct DarkBox
{
    int left = -1, top = -1, right = -1, bottom = -1;
    bool Empty() const { return left < 0; }
    int Height() const { return Empty() ? 0 : bottom - top + 1; }
};

inline DarkBox DarkBoxOf(cairo_surface_t* s, int left, int top, int right, int bottom, int below = 0xC0)
{
    DarkBox box;
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS)
        return box;
    cairo_surface_flush(s);
    const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
    for (int r = std::max(0, top); r < std::min(h, bottom); ++r) {
        auto* p = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(s) + r * cairo_image_surface_get_stride(s));
        for (int c = std::max(0, left); c < std::min(w, right); ++c) {
            if ((((p[c] >> 16) & 0xFF) + ((p[c] >> 8) & 0xFF) + (p[c] & 0xFF)) / 3 >= below)
                continue;
            if (box.Empty())
                box = {c, r, c, r};
            box = {std::min(box.left, c), std::min(box.top, r), std::max(box.right, c), std::max(box.bottom, r)};
        }
    }
    return box;
}

inline DarkBox DarkBoxOfPng(const std::string& png, int left, int top, int right, int bottom)
{
    cairo_surface_t* s = cairo_image_surface_create_from_png(png.c_str());
    const DarkBox box = DarkBoxOf(s, left, top, right, bottom);
    cairo_surface_destroy(s);
    return box;
}

} // namespace toolkit_test
