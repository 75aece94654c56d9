// For test programs that use the library's parts directly: the English
// file-box texts of the program folder's resource library, and small file
// helpers.
#pragma once

#include "filestore/TamsickTexts.h"

#include "common/ProgramFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace filebox_test {

class EnglishTexts : public ::testing::Environment
{
public:
    void SetUp() override
    {
        const char* bin = std::getenv("MAIL_BIN_DIR");
        OverrideProgramFolder(std::string(bin ? bin : ".") + "/");
        languageFlag = 1;
        ASSERT_TRUE(LoadLanguageTexts());
    }
};

inline void WriteFile(const std::filesystem::path& p, const std::string& text)
{
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p) << text;
}

inline std::string ReadFile(const std::filesystem::path& p)
{
    std::ifstream in(p);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace filebox_test
