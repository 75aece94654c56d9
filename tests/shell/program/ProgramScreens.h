// The program's windows under X: a suite with a window manager, captures of
// screen areas, and their comparison with reference pictures.
#pragma once

#include "shell/program/ProgramRun.h"
#include "toolkit/ImageDiff.h"

#include <gdk/gdk.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace program_test {

inline bool Capture(const Geometry& g, const std::string& path)
{
    GdkPixbuf* pb = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), g.x, g.y, g.w, g.h);
    if (!pb)
        return false;
    const bool ok = gdk_pixbuf_save(pb, path.c_str(), "png", nullptr, nullptr);
    g_object_unref(pb);
    return ok;
}

// The darkest point of a part of the screen (0 to 255; -1 when it cannot be
// read).
inline int Darkest(const Geometry& g)
{
    GdkPixbuf* pb = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), g.x, g.y, g.w, g.h);
    if (!pb)
        return -1;
    int darkest = 255;
    const int stride = gdk_pixbuf_get_rowstride(pb), channels = gdk_pixbuf_get_n_channels(pb);
    const guchar* pixels = gdk_pixbuf_get_pixels(pb);
    for (int r = 0; r < g.h; ++r)
        for (int c = 0; c < g.w; ++c) {
            const guchar* p = pixels + r * stride + c * channels;
            darkest = std::min(darkest, (p[0] + p[1] + p[2]) / 3);
        }
    g_object_unref(pb);
    return darkest;
}

// Whether every point of a part of the screen has one colour (true also
// when it cannot be read): an icon or a menu not painted there yet.
inline bool AreaIsPlain(const Geometry& g)
{
    GdkPixbuf* pb = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), g.x, g.y, g.w, g.h);
    if (!pb)
        return true;
    const guchar* px = gdk_pixbuf_get_pixels(pb);
    const int stride = gdk_pixbuf_get_rowstride(pb), n = gdk_pixbuf_get_n_channels(pb);
    bool plain = true;
    for (int y = 0; y < g.h && plain; ++y)
        for (int x = 0; x < g.w && plain; ++x)
            for (int c = 0; c < 3; ++c)
                plain &= px[y * stride + x * n + c] == px[c];
    g_object_unref(pb);
    return plain;
}

// The window's geometry once it holds still and painted(geometry) sees its
// content there, read again at each look: a window manager slow under load
// may place the window after a first settled look. w is 0 when ms pass.
inline Geometry PaintedGeometry(const std::string& id, const std::function<bool(const Geometry&)>& painted,
                                int ms = 60000)
{
    Geometry last = WindowGeometry(id), seen;
    test_wait::WaitUntil(
        [&] {
            const Geometry now = WindowGeometry(id);
            const bool still = now.x == last.x && now.y == last.y && now.w == last.w && now.h == last.h;
            last = now;
            if (still && now.w > 0 && now.h > 0 && painted(now))
                seen = now;
            return seen.w > 0;
        },
        std::chrono::milliseconds(ms), {}, std::chrono::milliseconds(150));
    return seen;
}

// A picture of the source tree's references folder ("tests/<area>/references").
inline std::string Reference(const std::string& folder, const std::string& name)
{
    const char* src = std::getenv("MAIL_SOURCE_DIR");
    return std::string(src ? src : ".") + "/" + folder + "/" + name;
}

// Captures the area until it looks like the reference (windows fill and
// repaint as the program works); with MAIL_UPDATE_REFERENCES the capture
// after a settled wait becomes the reference.
inline void ExpectLooksLike(const Geometry& area, const std::string& dir, const std::string& folder,
                            const std::string& name)
{
    const std::string shot = dir + "/" + name, reference = Reference(folder, name);
    if (std::getenv("MAIL_UPDATE_REFERENCES")) {
        std::this_thread::sleep_for(std::chrono::seconds(5));
        ASSERT_TRUE(Capture(area, shot));
        fs::copy_file(shot, reference, fs::copy_options::overwrite_existing);
        return;
    }
    toolkit_test::ImageDiff d;
    EXPECT_TRUE(WaitFor(
        [&] {
            if (!Capture(area, shot))
                return false;
            d = toolkit_test::ComparePng(shot, reference);
            return d.comparable && d.meanAbs < 3.0 && d.changedFraction < 0.02;
        },
        30000))
        << shot << " against " << reference << " (area " << area.w << "x" << area.h << " at " << area.x << ","
        << area.y << "; " << (d.comparable ? "" : "not comparable; ") << "mean difference " << d.meanAbs << ", "
        << d.changedFraction * 100 << "% changed, within " << d.left << "," << d.top << " to " << d.right << ","
        << d.bottom << ")";
}

// A suite whose cases run the program under a window manager of its own.
class ProgramUnderWindowManager : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(gdk_init_check(nullptr, nullptr)) << "no display";
        s_wm = StartWindowManager();
        ASSERT_GT(s_wm, 0) << "no window manager";
    }
    static void TearDownTestSuite() { StopSpawned(s_wm); }
    static inline pid_t s_wm = 0;
};

} // namespace program_test
