// Copy and move into a folder against real trees on two file systems (the
// temporary folder and /dev/shm): links stay links, a failed move across
// file systems leaves the source whole, and every answer to a clash.
#include "filestore/TmCopy.h"

#include "FileBoxTexts.h"

#include "platform/dui/UIRender.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using DuiLib::DuiFromUtf8;

namespace {

// Runs the copy and move functions directly on real folders, with no window, and checks both the
// outcome they report and what is on disk afterwards. The fixture gives each test an empty folder
// pair on the temporary file system and a second root under /dev/shm, because a move takes a
// different path when source and target lie on different file systems. In an outcome, done holds
// the paths created and failed holds the source paths. The texts are registered here, during
// static initialization, so that they are set up before the first test runs.
const auto* const g_texts = ::testing::AddGlobalTestEnvironment(new filebox_test::EnglishTexts);

using filebox_test::ReadFile;
using filebox_test::WriteFile;

std::wstring W(const fs::path& p)
{
    return DuiFromUtf8(p.string());
}

class Copying : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The process id keeps test programs running at the same time out of each other's folders.
        const std::string tag = "filebox_copy_" + std::to_string(::getpid());
        disk = fs::temp_directory_path() / tag;
        other = fs::path("/dev/shm") / tag;
        fs::remove_all(disk);
        fs::remove_all(other);
        fs::create_directories(disk / "from");
        fs::create_directories(disk / "to");
        // create_directories answers true when it made the folder, which holds after the
        // remove_all above. The comparison comes second because it needs both folders to exist; it
        // gives false where the temporary folder lies on the same file system as /dev/shm.
        otherUsable = fs::create_directories(other) && !SameFileSystem(W(disk), W(other));
    }
    void TearDown() override
    {
        fs::remove_all(disk);
        fs::remove_all(other);
    }
    fs::path disk, other;
    bool otherUsable = false;
};

TEST_F(Copying, FoldersRecursivelyLinksAsLinksAndAMoveIsARenameOnOneFileSystem)
{
    WriteFile(disk / "outside/secret.txt", "S");
    WriteFile(disk / "from/tree/a/b.txt", "B");
    fs::create_directory_symlink(disk / "outside", disk / "from/tree/link");
    // The third argument chooses between copy (false) and move (true); the last one is the
    // question asked on a clash, not needed here because the target is empty.
    const CopyOutcome copied = CopyItemsInto({W(disk / "from/tree")}, W(disk / "to"), false, nullptr);
    // One entry for the item passed in; the files inside the tree are not listed.
    EXPECT_EQ(copied.done, std::vector<std::wstring>{W(disk / "to/tree")});
    EXPECT_EQ(ReadFile(disk / "to/tree/a/b.txt"), "B");
    // is_symlink does not follow the link. Had the copy followed it, a real folder holding
    // secret.txt would stand here.
    ASSERT_TRUE(fs::is_symlink(disk / "to/tree/link"));
    EXPECT_EQ(fs::read_symlink(disk / "to/tree/link"), disk / "outside");
    EXPECT_TRUE(fs::exists(disk / "from/tree/a/b.txt")) << "a copy keeps the source";

    struct stat before, after;
    // Taken before the move, since this path is gone afterwards.
    ASSERT_EQ(stat((disk / "from/tree/a/b.txt").c_str(), &before), 0);
    WriteFile(disk / "moved/keep.txt", "K");
    const CopyOutcome moved = CopyItemsInto({W(disk / "from/tree/a")}, W(disk / "moved"), true, nullptr);
    EXPECT_EQ(moved.done.size(), 1u);
    ASSERT_EQ(stat((disk / "moved/a/b.txt").c_str(), &after), 0);
    // A rename keeps the inode number, while a copy would be a new file with another one.
    EXPECT_EQ(before.st_ino, after.st_ino) << "renamed, not copied";
    EXPECT_FALSE(fs::exists(disk / "from/tree/a"));

    // Refusals: the folder being shown, a folder into its own sub-folder, itself.
    EXPECT_EQ(CheckCopyTarget(W(disk / "from/x.txt"), W(disk / "from")), CopyRefusal::kSameFolder);
    // The target need not exist: the decision follows from the paths, and "sub" is not created
    // anywhere in this test.
    EXPECT_EQ(CheckCopyTarget(W(disk / "from/tree"), W(disk / "from/tree/sub")), CopyRefusal::kIntoItself);
    // A slash at the end does not make the folder a different one.
    EXPECT_EQ(CheckCopyTarget(W(disk / "from/tree"), W(disk / "from/tree/")), CopyRefusal::kIntoItself);
    // "treehouse" starts with the letters of "tree" but is its sibling, so a bare prefix
    // comparison would refuse it wrongly; the match has to end at a path separator.
    EXPECT_EQ(CheckCopyTarget(W(disk / "from/tree"), W(disk / "from/treehouse")), CopyRefusal::kNone);
    // The copy applies the same refusal itself, reports the item as failed and does not create the
    // target folder. Without that, a folder copied into itself could keep finding its own copy.
    const CopyOutcome refused = CopyItemsInto({W(disk / "from/tree")}, W(disk / "from/tree/sub"), false, nullptr);
    EXPECT_EQ(refused.failed.size(), 1u);
    EXPECT_FALSE(fs::exists(disk / "from/tree/sub"));
}

TEST_F(Copying, AMoveAcrossFileSystemsDeletesTheSourceOnlyAfterTheWholeCopy)
{
    if (!otherUsable)
        GTEST_SKIP() << "no second file system";
    WriteFile(other / "good/a.txt", "A");
    WriteFile(other / "bad/1.txt", "1");
    // A socket cannot be copied: the copy fails half-way.
    const fs::path sock = other / "bad/zz.sock";
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    snprintf(addr.sun_path, sizeof addr.sun_path, "%s", sock.c_str());
    // Binding is what creates the socket file in the folder.
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // The item that fails comes first, so the result for "good" also shows that one failure does
    // not stop the rest.
    const CopyOutcome out = CopyItemsInto({W(other / "bad"), W(other / "good")}, W(disk / "to"), true, nullptr);
    // Closing the descriptor does not remove the socket file, so its presence below depends on the
    // move alone.
    close(fd);
    EXPECT_EQ(out.failed, std::vector<std::wstring>{W(other / "bad")});
    EXPECT_EQ(ReadFile(other / "bad/1.txt"), "1") << "the source stays whole";
    EXPECT_TRUE(fs::exists(sock));
    EXPECT_FALSE(fs::exists(disk / "to/bad")) << "no half copy is left";
    EXPECT_EQ(ReadFile(disk / "to/good/a.txt"), "A");
    // The counterpart to "bad": once its copy is complete, the source of a move is deleted.
    EXPECT_FALSE(fs::exists(other / "good"));
}

TEST_F(Copying, AClashAnsweredEachWay)
{
    // The order matters: c.txt answers with a cancel, so after.txt shows what happens to an item
    // behind it.
    for (const char* name : {"r.txt", "k.txt", "s.txt", "c.txt", "after.txt"}) {
        WriteFile(disk / "from" / name, std::string("new ") + name);
        WriteFile(disk / "to" / name, "old");
    }
    std::vector<std::wstring> asked;
    auto ask = [&](const std::wstring& name) {
        asked.push_back(name);
        if (name == L"r.txt")
            return ClashAnswer::kReplace;
        if (name == L"k.txt")
            return ClashAnswer::kKeepBoth;
        if (name == L"s.txt")
            return ClashAnswer::kSkip;
        // Both c.txt and after.txt would end here, but a question about after.txt would also show
        // up in asked.
        return ClashAnswer::kCancel;
    };
    std::vector<std::wstring> sources;
    for (const char* name : {"r.txt", "k.txt", "s.txt", "c.txt", "after.txt"})
        sources.push_back(W(disk / "from" / name));
    const CopyOutcome out = CopyItemsInto(sources, W(disk / "to"), true, ask);
    EXPECT_TRUE(out.cancelled);
    // Four questions for five clashes: the cancel ends the run before after.txt is reached.
    EXPECT_EQ(asked, (std::vector<std::wstring>{L"r.txt", L"k.txt", L"s.txt", L"c.txt"}));
    EXPECT_EQ(ReadFile(disk / "to/r.txt"), "new r.txt");
    EXPECT_EQ(ReadFile(disk / "to/k.txt"), "old");
    // Keeping both puts the number before the extension, so k.txt arrives as k(1).txt and the old
    // k.txt is untouched.
    EXPECT_EQ(ReadFile(disk / "to/k(1).txt"), "new k.txt");
    EXPECT_EQ(ReadFile(disk / "to/s.txt"), "old");
    EXPECT_EQ(ReadFile(disk / "to/c.txt"), "old");
    EXPECT_EQ(ReadFile(disk / "to/after.txt"), "old");
    // Although this is a move, a source that was skipped, cancelled or not reached stays where it
    // was.
    for (const char* stays : {"s.txt", "c.txt", "after.txt"})
        EXPECT_TRUE(fs::exists(disk / "from" / stays)) << stays;
    EXPECT_FALSE(fs::exists(disk / "from/r.txt"));
}

TEST_F(Copying, SavedAttachmentsTakeTheirOwnNamesANumberOnAClashAndAMissingSourceFails)
{
    WriteFile(disk / "from" / "mail1" / "report.pdf", "R");
    WriteFile(disk / "from" / "mail2" / "report.pdf", "S");
    WriteFile(disk / "from" / "mail2" / "photo.jpg", "P");
    WriteFile(disk / "to" / "photo.jpg", "taken");
    const fs::path to = disk / "to";
    // Each pair is a source and the full path wanted for it. The first takes chosen.pdf, so the
    // second, wanting the same name in the same call, becomes chosen(1).pdf. photo.jpg was there
    // beforehand, which gives photo(1).jpg.
    const CopyOutcome out = CopyFilesAs({{W(disk / "from/mail1/report.pdf"), W(to / "chosen.pdf")},
                                         {W(disk / "from/mail2/report.pdf"), W(to / "chosen.pdf")},
                                         {W(disk / "from/mail2/photo.jpg"), W(to / "photo.jpg")},
                                         {W(disk / "from/mail3/gone.txt"), W(to / "gone.txt")}});
    EXPECT_EQ(out.done, (std::vector<std::wstring>{W(to / "chosen.pdf"), W(to / "chosen(1).pdf"),
                                                    W(to / "photo(1).jpg")}));
    // The missing source is reported by its source path, and the three copies before it stand.
    EXPECT_EQ(out.failed, std::vector<std::wstring>{W(disk / "from/mail3/gone.txt")});
    EXPECT_EQ(ReadFile(to / "chosen.pdf"), "R");
    EXPECT_EQ(ReadFile(to / "chosen(1).pdf"), "S");
    EXPECT_EQ(ReadFile(to / "photo.jpg"), "taken");
    EXPECT_EQ(ReadFile(disk / "from/mail2/photo.jpg"), "P") << "the source stays";
    // The optional second argument is asked whether to stop; answering true at once cancels the
    // call before the file is created.
    EXPECT_TRUE(CopyFilesAs({{W(disk / "from/mail1/report.pdf"), W(to / "x")}}, [] { return true; }).cancelled);
    EXPECT_FALSE(fs::exists(to / "x"));
}

} // namespace
