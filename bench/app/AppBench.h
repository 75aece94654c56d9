// What the benches of the real program share: a figure over its starts and
// the start of the bench itself (its display checked, the program's folder named).
#pragma once

#include "shell/program/ProgramRun.h"

#include <gdk/gdk.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace road {

// One figure over the starts of a profile.
struct Series
{
    std::vector<double> values;
    void Add(double v) { values.push_back(v); }
    std::string Text(const char* unit) const
    {
        if (values.empty())
            return "-";
        std::vector<double> v = values;
        std::sort(v.begin(), v.end());
        char s[96];
        std::snprintf(s, sizeof s, "%.0f %s (%.0f-%.0f)", v[v.size() / 2], unit, v.front(), v.back());
        return s;
    }
};

// The bench's main: [starts] from the command line, the program from
// programFolder unless MAIL_BIN_DIR names another, on a screen the main window fits.
inline int RunAppBench(int argc, char** argv, int& starts, const char* programFolder, const char* sourceFolder)
{
    testing::InitGoogleTest(&argc, argv);
    if (argc > 1)
        starts = std::max(1, std::atoi(argv[1]));
    setenv("MAIL_BIN_DIR", programFolder, 0);
    setenv("MAIL_SOURCE_DIR", sourceFolder, 0);
    if (!gdk_init_check(nullptr, nullptr)) {
        std::fprintf(stderr, "no display: run under xvfb-run\n");
        return 1;
    }
    GdkWindow* root = gdk_get_default_root_window();
    if (gdk_window_get_width(root) < 1280 || gdk_window_get_height(root) < 900) {
        std::fprintf(stderr,
                     "the screen is smaller than the main window: xvfb-run -s \"-screen 0 1600x1000x24\"\n");
        return 1;
    }
    // The first key typed on a display switches its keyboard to xdotool's,
    // which makes the window manager grab its keys again: typed before it runs.
    program_test::Succeeds({"xdotool", "key", "shift"});
    return RUN_ALL_TESTS();
}

} // namespace road
