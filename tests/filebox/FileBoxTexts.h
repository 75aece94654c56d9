// The English file-box texts of the program folder's resource library, loaded
// once for a test program that uses the library's parts directly.
#pragma once

#include "filestore/TamsickTexts.h"

#include "common/ProgramFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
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

} // namespace filebox_test
