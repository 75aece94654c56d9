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
    ASSERT_TRUE(d.comparable) << name << ": no reference or another size";
    EXPECT_LT(d.meanAbs, 3.0) << name;
    EXPECT_LT(d.changedFraction, 0.02) << name;
}

} // namespace frame_test
