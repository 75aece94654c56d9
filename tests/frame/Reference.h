// A screenshot against its reference picture in tests/frame/references/
// (or another folder of the source tree).
// With MAIL_UPDATE_REFERENCES set the screenshot becomes the reference.
#pragma once

#include "platform/dui/Offscreen.h"
#include "platform/dui/UIlib.h"
#include "toolkit/ImageDiff.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace frame_test {

inline void ExpectMatchesReference(const std::string& shot, const std::string& name,
                                   const char* folder = "tests/frame/references")
{
    const std::string src = std::getenv("MAIL_SOURCE_DIR") ? std::getenv("MAIL_SOURCE_DIR") : ".";
    const std::filesystem::path ref = std::filesystem::path(src) / folder / name;
    if (std::getenv("MAIL_UPDATE_REFERENCES")) {
        std::filesystem::create_directories(ref.parent_path());
        std::filesystem::copy_file(shot, ref, std::filesystem::copy_options::overwrite_existing);
        return;
    }
    toolkit_test::ImageDiff d = toolkit_test::ComparePng(shot, ref.string());
    const bool same = d.comparable && d.meanAbs < 3.0 && d.changedFraction < 0.02;
    std::string kept;
    if (!same) {
        // The shot goes where a person can open it after the test's own folder is gone.
        const std::filesystem::path dir = std::filesystem::current_path() / "failed-shots";
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        std::filesystem::copy_file(shot, dir / name, std::filesystem::copy_options::overwrite_existing, ec);
        kept = ec ? std::string() : " (kept as " + (dir / name).string() + ")";
    }
    ASSERT_TRUE(d.comparable) << name << ": no reference or another size" << kept;
    EXPECT_LT(d.meanAbs, 3.0) << name << kept;
    EXPECT_LT(d.changedFraction, 0.02) << name << kept;
}

// The brightness spread of a control as its window shows it now (see
// toolkit_test::BrightnessSpread).
inline int BrightnessSpreadOf(HWND h, DuiLib::CControlUI* c)
{
    if (!c)
        return 0;
    const std::string shot =
        (std::filesystem::temp_directory_path() / ("spread_" + std::to_string(::getpid()) + ".png")).string();
    ::UpdateWindow(h);
    if (!DuiLib::Offscreen::Screenshot(h, shot))
        return 0;
    const RECT rc = c->GetPos();
    const int spread = toolkit_test::BrightnessSpread(shot, rc.left, rc.top, rc.right, rc.bottom);
    std::filesystem::remove(shot);
    return spread;
}

} // namespace frame_test
