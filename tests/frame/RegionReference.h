// A region of the screen against its reference picture, for what draws in
// its own time: a web view paints after its page has loaded, and under load
// a few equal shots in a row can still be the blank view before it.
#pragma once

#include "frame/Reference.h"
#include "toolkit/ScreenCapture.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace frame_test {

// Shot again until it looks like its reference or the bound passes; the last
// shot, saved as png, is then judged as ExpectMatchesReference does.
inline void ExpectRegionMatchesReference(const RECT& region, const std::string& png, const std::string& name,
                                         const char* folder, std::chrono::seconds bound = std::chrono::seconds(20))
{
    const std::string src = std::getenv("MAIL_SOURCE_DIR") ? std::getenv("MAIL_SOURCE_DIR") : ".";
    const std::string ref = (std::filesystem::path(src) / folder / name).string();
    bool saved = false;
    auto shoot = [&] {
        GdkPixbuf* shot = toolkit_test::CaptureSettled(region);
        saved = shot && gdk_pixbuf_save(shot, png.c_str(), "png", nullptr, nullptr);
        if (shot)
            g_object_unref(shot);
        return saved;
    };
    if (std::getenv("MAIL_UPDATE_REFERENCES"))
        shoot();
    else
        test_wait::WaitUntil(
            [&] {
                if (!shoot())
                    return false;
                const toolkit_test::ImageDiff d = toolkit_test::ComparePng(png, ref);
                return d.comparable && d.meanAbs < 3.0 && d.changedFraction < 0.02;
            },
            bound, [] { DuiPumpPending(); }, std::chrono::milliseconds(100));
    ASSERT_TRUE(saved) << name << ": no shot";
    ExpectMatchesReference(png, name, folder);
}

} // namespace frame_test
