/*
 * Sets up the process-wide state that small windows use, namely the skin path, the English text
 * library and the program folder, and judges a window by its picture. A test first loads the texts
 * and may redirect the program folder, then opens a window and hands its handle to the comparison.
 * Failures are reported through gtest assertions, and a fatal one ends just the helper it occurs
 * in, not the calling test.
 */
#include "tests/small/SmallWindows.h"

#include "platform/win/Module.h"

#include <unistd.h>

namespace small_test {

void LoadSmallWindowTexts()
{
    const char* bin = std::getenv("MAIL_BIN_DIR");
    DuiLib::CPaintManagerUI::SetResourcePath((Utf8ToWide(bin ? bin : ".") + L"/skin/").c_str());
    // The global handle outlives the call, so a later call reuses the library and only reads the
    // ranges again.
    if (!g_hEmailPellomir)
        g_hEmailPellomir = LoadLibraryA("PellomirEN.so");
    ASSERT_NE(g_hEmailPellomir, nullptr);
    const std::pair<UINT, UINT> blocks[] = {{10004, 10007}, {10069, 10074}, {10085, 10085}, {10100, 10100},
                                            {10265, 10265}, {10309, 10311}, {10364, 10365}, {11101, 11101},
                                            {30701, 30703}, {30801, 30803}, {10801, 10806}, {36001, 36006},
                                            {11201, 11205}, {11401, 11405}, {11601, 11609}};
    for (const auto& b : blocks)
        LoadUITextRange(b.first, b.second);
}

fs::path MakeProgramFolder(const std::string& name)
{
    // The process id keeps parallel test programs apart; within one process the same name gives
    // the same folder, which is emptied first.
    const fs::path dir = fs::temp_directory_path() / ("small_" + name + "_" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    OverrideProgramFolder(dir.string() + "/");
    return dir;
}

void ExpectLooksLike(HWND h, const std::string& name)
{
    const std::string shot =
        (fs::temp_directory_path() / ("small_" + std::to_string(getpid()) + name)).string();
    ASSERT_TRUE(DuiLib::Offscreen::Screenshot(h, shot));
    const char* src = std::getenv("MAIL_SOURCE_DIR");
    const fs::path ref = fs::path(src ? src : ".") / "tests/small/references" / name;
    if (std::getenv("MAIL_UPDATE_REFERENCES")) {
        fs::create_directories(ref.parent_path());
        fs::copy_file(shot, ref, fs::copy_options::overwrite_existing);
    }
    const toolkit_test::ImageDiff d = toolkit_test::ComparePng(shot, ref.string());
    // Deleted before the assertions, because a failed ASSERT_TRUE returns at once and would leave
    // the picture behind.
    fs::remove(shot);
    ASSERT_TRUE(d.comparable) << name << ": no reference or another size";
    EXPECT_LT(d.meanAbs, 3.0) << name;
    EXPECT_LT(d.changedFraction, 0.02) << name;
}

} // namespace small_test
