/*
 * Checks the path helpers in their wide and narrow forms, first on plain strings and then on real
 * files. The disk tests build their trees in TempDir folders, which go away with the test, and the
 * deletion test keeps a second folder outside the tree to show that links are not followed. The
 * trace test captures stderr and depends on an environment variable that it sets and clears
 * itself.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "common/CommonFunction.h"
#include "common/PathHelpers.h"
#include "common/StringConversion.h"
#include "TempDir.h"

namespace fs = std::filesystem;

namespace {

TEST(PathHelpers, JoinsUseOneSeparator)
{
    struct Case
    {
        std::wstring dir, name, expected;
    } cases[] = {
        {L"/a", L"b", L"/a/b"},
        {L"/a/", L"b", L"/a/b"},
        {L"/a/", L"/b", L"/a/b"},
        {L"", L"b", L"b"},
        {L"/mnt/vol/", L"DazeroVevor", L"/mnt/vol/DazeroVevor"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PathJoinW(c.dir, c.name), c.expected);
        // The narrow form must give the same result for the same row, with UTF-8 as the bridge
        // between the two.
        EXPECT_EQ(PathJoinA(WideToUtf8(c.dir), WideToUtf8(c.name)), WideToUtf8(c.expected));
    }
    EXPECT_EQ(WithTrailingSepW(L"/a"), L"/a/");
    EXPECT_EQ(WithTrailingSepW(L"/a/"), L"/a/");
    // An empty folder stays empty; a separator added here would turn "no folder" into the root.
    EXPECT_EQ(WithTrailingSepA(""), "");
}

TEST(PathHelpers, NameParts)
{
    // A dot in a folder name is no extension, a path ending in a slash has an empty name, and the
    // folder part keeps its trailing slash.
    struct Case
    {
        std::wstring path, ext, name, dir;
    } cases[] = {
        {L"/m/a.b/c.eml", L"eml", L"c.eml", L"/m/a.b/"},
        {L"noext", L"", L"noext", L""},
        {L"/m/dir/", L"", L"", L"/m/dir/"},
        {L"报告.PDF", L"PDF", L"报告.PDF", L""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.path));
        EXPECT_EQ(GetFileExtW(c.path), c.ext);
        EXPECT_EQ(GetFileExtA(WideToUtf8(c.path)), WideToUtf8(c.ext));
        EXPECT_EQ(GetFileNameW(c.path), c.name);
        EXPECT_EQ(GetFileDirW(c.path), c.dir);
    }
    // The first at sign counts, and text without one comes back whole.
    EXPECT_EQ(TextAfterAt("a@b@c"), "b@c");
    EXPECT_EQ(TextAfterAt("plain"), "plain");
}

TEST(PathHelpers, ProgramFolderIsTheExecutablesFolder)
{
    const std::string& dir = GetModuleDirA();
    ASSERT_FALSE(dir.empty());
    EXPECT_EQ(dir.back(), '/');
    EXPECT_TRUE(fs::exists(fs::path(dir) / "common_text_tests"));
    EXPECT_EQ(GetModuleDirW(), Utf8ToWide(dir));
}

TEST(PathHelpers, WholeFileReadAndWrite)
{
    TempDir tmp;
    std::wstring path = PathJoinW(tmp.wide(), L"邮件.bin");
    // The length is given because the data holds a zero byte; without it the string would end
    // after "a".
    std::string data("a\0b\xFF", 4);
    ASSERT_TRUE(WriteFileBinary(path, data));
    std::string back;
    ASSERT_TRUE(ReadFileBinary(path, back));
    EXPECT_EQ(back, data);
    // Writing nothing must cut the old four bytes away, and reading an empty file must succeed and
    // clear what the buffer held.
    ASSERT_TRUE(WriteFileBinary(path, ""));
    ASSERT_TRUE(ReadFileBinary(path, back));
    EXPECT_EQ(back, "");
    EXPECT_FALSE(ReadFileBinary(PathJoinW(tmp.wide(), L"missing"), back));
    EXPECT_FALSE(WriteFileBinary(PathJoinW(tmp.wide(), L"no/such/folder"), data));
    // Over 100 MiB is refused; a sparse file costs no disk.
    fs::resize_file(NativePath(path), 104857601);
    // 100 MiB is 104857600 bytes, so this file is one byte over the limit.
    EXPECT_FALSE(ReadFileBinary(path, back));
}

TEST(PathHelpers, DeleteFolderRecursive)
{
    TempDir tmp;
    TempDir outside;
    TempDir::WriteFile(outside.path() / "keep.txt", "keep");
    // Builds the same tree for both modes: a plain file, a file in a sub-folder, a read-only file
    // and a link to the outside folder.
    auto build = [&](const fs::path& root) {
        TempDir::WriteFile(root / "a.txt", "a");
        TempDir::WriteFile(root / "sub" / "b.txt", "b");
        TempDir::WriteFile(root / "ro.txt", "r");
        fs::permissions(root / "ro.txt", fs::perms::owner_read, fs::perm_options::replace);
        fs::create_directory_symlink(outside.path(), root / "link");
    };

    fs::path flat = tmp.path() / "flat";
    build(flat);
    // Without recursion the files directly in the folder go, the read-only one too, but the result
    // is false because the folder itself cannot go while "sub" is in it.
    EXPECT_FALSE(DeleteFolderRecursive(flat.wstring(), false)) << "the sub-folder stays";
    EXPECT_FALSE(fs::exists(flat / "a.txt"));
    EXPECT_FALSE(fs::exists(flat / "ro.txt"));
    EXPECT_TRUE(fs::exists(flat / "sub" / "b.txt"));

    fs::path deep = tmp.path() / "deep";
    build(deep);
    EXPECT_TRUE(DeleteFolderRecursive(deep.wstring() + L"/", true));
    EXPECT_FALSE(fs::exists(deep));
    EXPECT_EQ(TempDir::ReadFile(outside.path() / "keep.txt"), "keep") << "links are not followed";

    fs::path dotted = tmp.path() / "dotted";
    TempDir::WriteFile(dotted / ".profile", "x");
    // A file whose name starts with a dot is kept, so the folder remains and the call reports
    // false.
    EXPECT_FALSE(DeleteFolderRecursive(dotted.wstring(), true));
    EXPECT_TRUE(fs::exists(dotted / ".profile"));

    fs::path link = tmp.path() / "link";
    fs::create_directory_symlink(outside.path(), link);
    // The trailing slash matters: with it, the system resolves the path to the link's target, so a
    // plain check of the path would see an ordinary folder.
    EXPECT_FALSE(DeleteFolderRecursive(link.wstring() + L"/", true)) << "a link is no folder to empty";
    EXPECT_EQ(TempDir::ReadFile(outside.path() / "keep.txt"), "keep");

    // A folder that does not exist counts as deleted, while an empty path is refused.
    EXPECT_TRUE(DeleteFolderRecursive((tmp.path() / "never").wstring(), true));
    EXPECT_FALSE(DeleteFolderRecursive(L"", true));
}

TEST(PathHelpers, WideTraceTakesWindowsFormats)
{
    setenv("BRANNOCK_DEBUG", "1", 1);
    testing::internal::CaptureStderr();
    // In Windows wide formats %s takes wide text and %S narrow text; the standard wide printf
    // functions read %s as narrow.
    DebugTraceW(L"%s:%d:%S:%c%%\n", L"路径", 7, "narrow", L'x');
    DebugTraceA("%s-%d\n", "a", 1);
    std::string out = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out, "路径:7:narrow:x%\na-1\n");

    testing::internal::CaptureStderr();
    DebugTraceA("%s", std::string(1000, 'z').c_str());
    // Output is cut to 599 characters. The wide form counts characters and not bytes, so its 599
    // characters come out as 1797 bytes of UTF-8.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string(599, 'z'));
    testing::internal::CaptureStderr();
    DebugTraceW(L"%s", std::wstring(1000, L'字').c_str());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), WideToUtf8(std::wstring(599, L'字')));
    testing::internal::CaptureStderr();
    CommonFunction::DebugTraceShortA("%s", std::string(1000, 'z').c_str());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string(299, 'z'));
    unsetenv("BRANNOCK_DEBUG");
}

} // namespace
