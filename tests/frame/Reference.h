// A screenshot against its reference picture in tests/frame/references/
// (or another folder of the source tree).
// With MAIL_UPDATE_REFERENCES set the screenshot becomes the reference.
#pragma once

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

} // namespace frame_test
