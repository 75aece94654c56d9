/*
 * Checks MoveFolderTree and DeleteFolderTree on real folders, mainly where they must stop or stay
 * inside the tree. Each test builds its trees in temporary folders; a second folder named outside
 * holds files that are reachable through symbolic links and must come through unchanged. The
 * results are read from the disk as well as from the return value.
 */
#include <gtest/gtest.h>

#include "common/FolderTree.h"
#include "TempDir.h"

namespace fs = std::filesystem;

namespace {

TEST(FolderTree, MoveReplacesFilesAndKeepsSourceFolders)
{
    TempDir tmp, outside;
    // The source lies inside the target, so its own files move up one level while the tree is
    // being walked.
    fs::path src = tmp.path() / "update" / "temp", dst = tmp.path() / "update";
    TempDir::WriteFile(src / "updater.exe", "new");
    TempDir::WriteFile(src / "lib" / "a.so", "lib");
    // Dot files are left behind by a move, and that does not make it fail.
    TempDir::WriteFile(src / ".profile", "hidden");
    TempDir::WriteFile(dst / "updater.exe", "old");
    fs::permissions(dst / "updater.exe", fs::perms::owner_read, fs::perm_options::replace);
    TempDir::WriteFile(outside.path() / "victim.txt", "outside");
    fs::create_symlink(outside.path() / "victim.txt", src / "link.txt");

    EXPECT_TRUE(MoveFolderTree(src.wstring(), dst.wstring()));
    EXPECT_EQ(TempDir::ReadFile(dst / "updater.exe"), "new") << "a read-only target is replaced";
    EXPECT_EQ(TempDir::ReadFile(dst / "lib" / "a.so"), "lib");
    EXPECT_TRUE(fs::is_directory(src / "lib")) << "the emptied source folder stays";
    EXPECT_FALSE(fs::exists(src / "lib" / "a.so"));
    EXPECT_TRUE(fs::exists(src / ".profile"));
    EXPECT_FALSE(fs::exists(dst / ".profile"));
    EXPECT_TRUE(fs::is_symlink(dst / "link.txt")) << "a link moves as a link";
    EXPECT_EQ(TempDir::ReadFile(outside.path() / "victim.txt"), "outside");
    // A source that does not exist counts as moved. DeleteFolderTree differs: it returns false for
    // a missing folder.
    EXPECT_TRUE(MoveFolderTree((tmp.path() / "none").wstring(), dst.wstring()));
}

TEST(FolderTree, MoveNeverWritesThroughALinkInTheTarget)
{
    TempDir tmp, outside;
    fs::path src = tmp.path() / "src", dst = tmp.path() / "dst";
    TempDir::WriteFile(src / "sub" / "f.txt", "new");
    TempDir::WriteFile(src / "g.txt", "new");
    TempDir::WriteFile(outside.path() / "f.txt", "outside");
    TempDir::WriteFile(outside.path() / "g.txt", "outside");
    fs::permissions(outside.path() / "g.txt", fs::perms::owner_read, fs::perm_options::replace);
    fs::create_directories(dst);
    // The target's "sub" leads outside. Following it would overwrite the outside f.txt while
    // moving src/sub/f.txt.
    fs::create_directory_symlink(outside.path(), dst / "sub");
    fs::create_symlink(outside.path() / "g.txt", dst / "g.txt");

    EXPECT_TRUE(MoveFolderTree(src.wstring(), dst.wstring()));
    EXPECT_EQ(TempDir::ReadFile(outside.path() / "f.txt"), "outside");
    EXPECT_EQ(TempDir::ReadFile(outside.path() / "g.txt"), "outside");
    // The outside file must also keep its read-only state: clearing that state through the link,
    // in order to replace the target, would change a file beyond the tree.
    EXPECT_EQ(fs::status(outside.path() / "g.txt").permissions() & fs::perms::owner_write, fs::perms::none);
    EXPECT_FALSE(fs::is_symlink(dst / "g.txt")) << "the link itself was replaced";
    EXPECT_EQ(TempDir::ReadFile(dst / "g.txt"), "new");
}

TEST(FolderTree, MoveStopsAtAFileThatCannotMove)
{
    TempDir tmp;
    fs::path src = tmp.path() / "src", dst = tmp.path() / "dst";
    TempDir::WriteFile(src / "a.txt", "a");
    // A folder in the way of a file: neither removed nor replaced.
    fs::create_directories(dst / "a.txt" / "inner");
    // The target a.txt is a folder with content, so the file cannot take its place. The call
    // reports failure and the source file must survive.
    EXPECT_FALSE(MoveFolderTree(src.wstring(), dst.wstring()));
    EXPECT_TRUE(fs::exists(src / "a.txt"));
}

TEST(FolderTree, Delete)
{
    TempDir tmp, outside;
    TempDir::WriteFile(outside.path() / "keep.txt", "keep");

    fs::path tree = tmp.path() / "tree";
    TempDir::WriteFile(tree / "a.txt", "a");
    // A dot file inside the tree is deleted with the rest, unlike in a move. A dot folder, tested
    // further down, makes the deletion fail and stays.
    TempDir::WriteFile(tree / ".dotfile", "d");
    TempDir::WriteFile(tree / "sub" / "deeper" / "b.txt", "b");
    fs::create_directory_symlink(outside.path(), tree / "sub" / "out");
    EXPECT_TRUE(DeleteFolderTree(tree.wstring().c_str()));
    EXPECT_FALSE(fs::exists(tree));
    EXPECT_EQ(TempDir::ReadFile(outside.path() / "keep.txt"), "keep") << "the link was removed, not followed";

    fs::path ro = tmp.path() / "ro";
    TempDir::WriteFile(ro / "sub" / "locked.txt", "x");
    // On POSIX systems the folder's permissions decide whether a file can be removed, not the
    // file's own, so this refusal has to come from DeleteFolderTree itself.
    fs::permissions(ro / "sub" / "locked.txt", fs::perms::owner_read, fs::perm_options::replace);
    EXPECT_FALSE(DeleteFolderTree(ro.wstring().c_str())) << "a read-only file stays";
    EXPECT_TRUE(fs::exists(ro / "sub" / "locked.txt"));

    fs::path dotted = tmp.path() / "dotted";
    TempDir::WriteFile(dotted / ".git" / "HEAD", "x");
    EXPECT_FALSE(DeleteFolderTree((dotted.wstring() + L"/").c_str()));
    EXPECT_TRUE(fs::exists(dotted / ".git" / "HEAD"));

    fs::path link = tmp.path() / "link";
    fs::create_directory_symlink(outside.path(), link);
    // The link is given as the root here. Emptying it would delete keep.txt in the outside folder,
    // so it is refused before anything is removed.
    EXPECT_FALSE(DeleteFolderTree(link.wstring().c_str())) << "a link is no folder to empty";
    EXPECT_TRUE(fs::exists(outside.path() / "keep.txt"));

    EXPECT_FALSE(DeleteFolderTree((tmp.path() / "none").wstring().c_str()));
    EXPECT_FALSE(DeleteFolderTree(nullptr));
}

} // namespace
