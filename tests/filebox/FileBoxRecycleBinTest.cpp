// The recycle-bin steps against a real folder tree and a real SQLite file:
// items and rows stay in step when the database refuses a write, when a
// move fails, on a clash at restore and when an item cannot be deleted.
#include "filestore/RecycleBinCommands.h"
#include "filestore/TamsickTexts.h"

#include "common/ProgramFolder.h"
#include "platform/dui/UIRender.h"

#include "FileBoxTexts.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>

namespace fs = std::filesystem;
using DuiLib::DuiFromUtf8;

namespace {

// Runs during static initialisation, before main, so the environment is registered by the time the
// tests start; googletest then owns and deletes it, and the pointer merely gives the call a place
// to stand.
const auto* const g_texts = ::testing::AddGlobalTestEnvironment(new filebox_test::EnglishTexts);

// The one way to make a file that even root cannot delete.
bool SetImmutable(const fs::path& p, bool on)
{
    // A read-only descriptor is enough for the flag calls, and has to be: a file already marked
    // immutable can no longer be opened for writing to clear the mark. O_NOFOLLOW makes a link
    // fail here instead of marking its target.
    int fd = open(p.c_str(), O_RDONLY | O_NOFOLLOW);
    if (fd < 0)
        return false;
    int flags = 0;
    bool ok = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    // The inode's other flags are read first and written back unchanged. If that read failed, ok
    // is false and the write below is skipped, so the zero in flags does not reach the file.
    flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    ok = ok && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    close(fd);
    return ok;
}

using filebox_test::ReadFile;
using filebox_test::WriteFile;

// Gives each test its own tree under the temporary folder: personal holds the user's items, bin
// the kept ones, and the database lies beside bin so that Kept() lists items alone.
class RecycleBin : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The process id keeps test processes running side by side apart; anything an aborted run
        // left under the same id is cleared first.
        root = fs::temp_directory_path() / ("filebox_recycle_" + std::to_string(::getpid()));
        fs::remove_all(root);
        personal = root / "PersonalFolder";
        bin = root / "RecycleBin";
        fs::create_directories(personal);
        fs::create_directories(bin);
        db = root / "RecycleBin.sqlite";
        sqlite3* h = nullptr;
        ASSERT_EQ(sqlite3_open(db.c_str(), &h), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(h,
                               "CREATE TABLE RecycleBin (GUID TEXT, OldPath TEXT, Name TEXT, DeleteTime TEXT, "
                               "Size TEXT, LastWriteTime TEXT, Type TEXT);",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        // Closed before any step runs, so this connection holds no lock on the file that the steps
        // open for themselves.
        sqlite3_close(h);
        place.folder = W(bin);
        place.dbPath = W(db);
        // Kept short because the tests that hold the database locked have to sit this time out.
        place.busyMs = 200;
    }
    void TearDown() override
    {
        // This overload throws for a missing path, so a test must leave the database file in
        // place.
        fs::permissions(db, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(root);
    }
    static std::wstring W(const fs::path& p) { return DuiFromUtf8(p.string()); }
    std::vector<RecycleBinRecord> Rows() const { return SelectAllRecycleBinRows(place.dbPath); }
    // A sorted set, because the order in which a directory is read is unspecified. Iterating
    // throws if bin itself is gone.
    std::set<std::string> Kept() const
    {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(bin))
            names.insert(e.path().filename().string());
        return names;
    }

    fs::path root, personal, bin, db;
    RecycleBinPlace place;
};

TEST_F(RecycleBin, KeptUnderGuidNamesOneRowEachThenRestoredIntoAVanishedFolderAndBesideAClash)
{
    WriteFile(personal / "a.txt", "A");
    WriteFile(personal / "sub/deep/doc.txt", "D");
    WriteFile(personal / "photo.2020/p.jpg", "P");
    std::vector<std::wstring> guids;
    // A file, a folder below another folder, and a folder with a dot in its name, which later
    // shows where the number goes in a name that looks as if it had an extension.
    for (const char* name : {"a.txt", "sub/deep", "photo.2020"}) {
        std::wstring guid;
        ASSERT_EQ(MoveToRecycleBin(place, W(personal / name), &guid), RecycleResult::kKept) << name;
        guids.push_back(guid);
    }
    EXPECT_FALSE(fs::exists(personal / "a.txt"));
    // The GUID is the whole name in the bin: the old name and its extension survive only in the
    // row.
    EXPECT_EQ(Kept(), (std::set<std::string>{DuiLib::DuiToUtf8(guids[0]), DuiLib::DuiToUtf8(guids[1]),
                                              DuiLib::DuiToUtf8(guids[2])}));
    const auto rows = Rows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].m_strGuid, guids[0]);
    // OldPath is the parent folder without the item's name; "sub/deep" is therefore stored as the
    // path of sub plus the name "deep".
    EXPECT_EQ(rows[0].m_strOldPath, W(personal));
    EXPECT_EQ(rows[0].m_strName, L"a.txt");
    // One byte is rounded up to a whole KB, while a folder's size is left empty.
    EXPECT_EQ(rows[0].m_strSize, L"1KB");
    EXPECT_EQ(rows[1].m_strOldPath, W(personal / "sub"));
    EXPECT_EQ(rows[1].m_strType, L"Folder");
    EXPECT_TRUE(rows[1].m_strSize.empty());
    EXPECT_EQ(rows[0].m_strDeleteTime.size(), 16u) << "yyyy/mm/dd hh:mm";

    // The original folder went away; a file and a folder of the same names came back.
    fs::remove_all(personal / "sub");
    WriteFile(personal / "a.txt", "new");
    fs::create_directories(personal / "photo.2020");
    // Collects the questions put to the user. Three restores follow but two entries are expected,
    // since "sub/deep" meets no clash and its parent is recreated without asking.
    std::vector<std::pair<bool, std::wstring>> asked;
    auto ask = [&](bool folder, const std::wstring& name) {
        asked.push_back({folder, name});
        return true;
    };
    std::wstring to;
    ASSERT_EQ(RestoreFromRecycleBin(place, guids[0], ask, &to), RestoreResult::kRestored);
    // Agreeing to the question does not overwrite: the restored item gets a number before the
    // extension, and the newer a.txt keeps its name.
    EXPECT_EQ(to, W(personal / "a(1).txt"));
    EXPECT_EQ(ReadFile(personal / "a(1).txt"), "A");
    ASSERT_EQ(RestoreFromRecycleBin(place, guids[1], ask), RestoreResult::kRestored);
    EXPECT_EQ(ReadFile(personal / "sub/deep/doc.txt"), "D");
    ASSERT_EQ(RestoreFromRecycleBin(place, guids[2], ask), RestoreResult::kRestored);
    // For a folder too the number goes before the last dot, so "photo.2020" becomes
    // "photo(1).2020".
    EXPECT_EQ(ReadFile(personal / "photo(1).2020/p.jpg"), "P");
    EXPECT_EQ(asked, (std::vector<std::pair<bool, std::wstring>>{{false, L"a.txt"}, {true, L"photo.2020"}}));
    EXPECT_TRUE(Rows().empty());
    EXPECT_TRUE(Kept().empty());
    // The first restore used up the row, so the same GUID can no longer be found.
    EXPECT_EQ(RestoreFromRecycleBin(place, guids[0], ask), RestoreResult::kNoRow);
}

TEST_F(RecycleBin, ADeclinedClashAndAFailedRestoreKeepTheItemAndItsRow)
{
    WriteFile(personal / "a.txt", "A");
    std::wstring guid;
    ASSERT_EQ(MoveToRecycleBin(place, W(personal / "a.txt"), &guid), RecycleResult::kKept);
    WriteFile(personal / "a.txt", "B");
    EXPECT_EQ(RestoreFromRecycleBin(place, guid, [](bool, const std::wstring&) { return false; }),
              RestoreResult::kCancelled);
    // Without a callback a clash counts as declined, so the item stays in the bin.
    EXPECT_EQ(RestoreFromRecycleBin(place, guid, nullptr), RestoreResult::kCancelled) << "no question, no copy";
    // The kept item vanished behind the program's back: the move fails.
    fs::remove(personal / "a.txt");
    fs::rename(bin / DuiLib::DuiToUtf8(guid), root / "elsewhere");
    // The clashing a.txt was removed first; with it in place the null callback would end this in
    // kCancelled before a move was tried.
    EXPECT_EQ(RestoreFromRecycleBin(place, guid, nullptr), RestoreResult::kMoveFailed);
    EXPECT_EQ(Rows().size(), 1u);
    EXPECT_EQ(ReadFile(root / "elsewhere"), "A");
}

TEST_F(RecycleBin, ARefusedRowLeavesTheItemWhereItWasAndAFailedMoveTakesTheRowOut)
{
    WriteFile(personal / "a.txt", "A");
    // A database locked past its time-out, then one that cannot be written.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(db.c_str(), &other), SQLITE_OK);
    // BEGIN EXCLUSIVE takes the lock at once, without waiting for a first write, and this second
    // connection holds it until the COMMIT below.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_EQ(MoveToRecycleBin(place, W(personal / "a.txt")), RecycleResult::kRowNotWritten);
    sqlite3_exec(other, "COMMIT;", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    EXPECT_EQ(ReadFile(personal / "a.txt"), "A");
    EXPECT_TRUE(Kept().empty());
    // Immutability stops writes even by root, which permission bits would not. Where the flag
    // cannot be set, this part is left out.
    if (SetImmutable(db, true)) {
        EXPECT_EQ(MoveToRecycleBin(place, W(personal / "a.txt")), RecycleResult::kRowNotWritten);
        // Must be cleared before the later steps need to write the database and before TearDown
        // removes it.
        SetImmutable(db, false);
        EXPECT_TRUE(fs::exists(personal / "a.txt"));
        EXPECT_TRUE(Kept().empty());
    }

    // A missing database.
    const RecycleBinPlace missing{place.folder, W(root / "none.sqlite"), 200};
    EXPECT_EQ(MoveToRecycleBin(missing, W(personal / "a.txt")), RecycleResult::kRowNotWritten);
    EXPECT_TRUE(fs::exists(personal / "a.txt"));
    // A plain sqlite3_open would create the file, so its absence shows that a failed attempt
    // leaves no empty database behind.
    EXPECT_FALSE(fs::exists(root / "none.sqlite"));

    // The recycle folder is gone: the move fails and the row goes again.
    const RecycleBinPlace noFolder{W(root / "NoBin"), place.dbPath, 200};
    EXPECT_EQ(MoveToRecycleBin(noFolder, W(personal / "a.txt")), RecycleResult::kMoveFailed);
    EXPECT_TRUE(fs::exists(personal / "a.txt"));
    EXPECT_TRUE(Rows().empty());
    EXPECT_EQ(MoveToRecycleBin(place, W(personal / "gone.txt")), RecycleResult::kMissing);
}

TEST_F(RecycleBin, DeletingForGoodFollowsNoLinkAndAnItemThatStaysKeepsItsRow)
{
    const fs::path outside = root / "outside";
    WriteFile(outside / "keep.txt", "K");
    WriteFile(personal / "tree/f.txt", "F");
    fs::create_directory_symlink(outside, personal / "tree/link");
    WriteFile(personal / "one.txt", "1");
    WriteFile(personal / "two.txt", "2");
    std::wstring tree, one, two;
    ASSERT_EQ(MoveToRecycleBin(place, W(personal / "tree"), &tree), RecycleResult::kKept);
    ASSERT_EQ(MoveToRecycleBin(place, W(personal / "one.txt"), &one), RecycleResult::kKept);
    ASSERT_EQ(MoveToRecycleBin(place, W(personal / "two.txt"), &two), RecycleResult::kKept);

    // Shift delete of the selected rows only.
    EXPECT_TRUE(DeleteKeptItems(place, {tree}).empty());
    // The tree in the bin contains a link to this folder; deletion has to remove the link without
    // descending through it.
    EXPECT_EQ(ReadFile(outside / "keep.txt"), "K") << "the link's target stays";
    EXPECT_EQ(Rows().size(), 2u);
    EXPECT_EQ(Kept().size(), 2u);

    // A locked table: nothing can be told apart, so nothing goes.
    WriteFile(bin / "orphan", "no row");
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(db.c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr), SQLITE_OK);
    // The result lists the GUIDs that could not be deleted, yet it is empty here although nothing
    // went. The counts below tell the two cases apart: two kept items plus the orphan, and two
    // rows.
    EXPECT_TRUE(EmptyRecycleBinFolder(place).empty());
    sqlite3_exec(other, "COMMIT;", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    EXPECT_EQ(Kept().size(), 3u);
    EXPECT_EQ(Rows().size(), 2u);

    // An item that cannot be deleted keeps its row; the others go with theirs.
    const fs::path stuck = bin / DuiLib::DuiToUtf8(one);
    // Skipping ends the test here; the checks above have already run.
    if (!SetImmutable(stuck, true))
        GTEST_SKIP() << "no immutable flag on this file system";
    const auto left = EmptyRecycleBinFolder(place);
    // Cleared before the checks, because an immutable file would also defeat the second emptying
    // and TearDown.
    SetImmutable(stuck, false);
    EXPECT_EQ(left, std::vector<std::wstring>{one});
    EXPECT_EQ(Kept(), std::set<std::string>{DuiLib::DuiToUtf8(one)}) << "the orphan went too";
    ASSERT_EQ(Rows().size(), 1u);
    EXPECT_EQ(Rows()[0].m_strGuid, one);

    EXPECT_TRUE(EmptyRecycleBinFolder(place).empty());
    EXPECT_TRUE(Kept().empty());
    EXPECT_TRUE(Rows().empty());
    EXPECT_TRUE(fs::is_directory(bin));
    fs::remove_all(bin);
    EmptyRecycleBinFolder(place);
    EXPECT_TRUE(fs::is_directory(bin)) << "the folder exists after an empty";
}

TEST_F(RecycleBin, SeveralItemsTakeTheirRowsInOneTransactionAllOrNone)
{
    WriteFile(personal / "a.txt", "A");
    WriteFile(personal / "b.txt", "B");
    WriteFile(personal / "c/inner.txt", "C");
    // The missing path sits in the third place, so the results have to line up with the paths by
    // position and not by success.
    const std::vector<std::wstring> paths{W(personal / "a.txt"), W(personal / "b.txt"), W(personal / "gone.txt"),
                                          W(personal / "c")};
    // Uses a connection of its own and closes it, so no lock outlasts the statement. A failed
    // ASSERT leaves only this lambda, not the test.
    auto exec = [&](const char* sql) {
        sqlite3* h = nullptr;
        ASSERT_EQ(sqlite3_open(db.c_str(), &h), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(h, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql;
        sqlite3_close(h);
    };
    using R = RecycleResult;
    // The last row refused: none is written and every item stays.
    exec("CREATE TRIGGER refuse BEFORE INSERT ON RecycleBin WHEN NEW.Name = 'c' BEGIN SELECT RAISE(ABORT, 'no'); END;");
    // The trigger refuses "c", the last path, when the rows for a.txt and b.txt have already been
    // inserted; both must be rolled back. The absent file is still reported as missing.
    EXPECT_EQ(MoveAllToRecycleBin(place, paths),
              (std::vector<R>{R::kRowNotWritten, R::kRowNotWritten, R::kMissing, R::kRowNotWritten}));
    EXPECT_TRUE(Rows().empty());
    EXPECT_TRUE(Kept().empty());
    EXPECT_EQ(ReadFile(personal / "c/inner.txt"), "C");
    exec("DROP TRIGGER refuse;");

    // One item that cannot move: its row goes again, the others are kept.
    const bool stuck = SetImmutable(personal / "b.txt", true);
    std::vector<std::wstring> guids;
    const auto results = MoveAllToRecycleBin(place, paths, &guids);
    if (stuck)
        SetImmutable(personal / "b.txt", false);
    // An immutable file cannot be renamed, so b.txt fails where the flag could be set. Elsewhere
    // it moves like the others, and the expectations follow stuck.
    EXPECT_EQ(results, (std::vector<R>{R::kKept, stuck ? R::kMoveFailed : R::kKept, R::kMissing, R::kKept}));
    ASSERT_EQ(guids.size(), 4u);
    // The GUID list keeps one slot per path, left empty for an item that did not end up in the
    // bin.
    EXPECT_TRUE(guids[2].empty());
    EXPECT_EQ(stuck, guids[1].empty());
    EXPECT_EQ(Rows().size(), stuck ? 2u : 3u);
    EXPECT_EQ(Kept().size(), Rows().size());
    EXPECT_EQ(fs::exists(personal / "b.txt"), stuck);

    // Back together, in order: one GUID unknown, one whose item vanished.
    fs::rename(bin / DuiLib::DuiToUtf8(guids[3]), root / "elsewhere");
    std::vector<std::wstring> to;
    // No callback is needed: a.txt was moved away, so its old place is free.
    EXPECT_EQ(RestoreAllFromRecycleBin(place, {guids[0], L"no-such-guid", guids[3]}, nullptr, &to),
              (std::vector<RestoreResult>{RestoreResult::kRestored, RestoreResult::kNoRow, RestoreResult::kMoveFailed}));
    EXPECT_EQ(to, (std::vector<std::wstring>{W(personal / "a.txt"), L"", L""}));
    EXPECT_EQ(ReadFile(personal / "a.txt"), "A");
    std::set<std::wstring> left;
    for (const RecycleBinRecord& r : Rows())
        left.insert(r.m_strGuid);
    std::set<std::wstring> expected{guids[3]};
    if (!stuck)
        expected.insert(guids[1]);
    EXPECT_EQ(left, expected) << "the restored row went, the failed one stays";

    // Deleted for good while the rows cannot be taken out: they stay listed.
    exec("CREATE TRIGGER keep BEFORE DELETE ON RecycleBin BEGIN SELECT RAISE(ABORT, 'no'); END;");
    std::vector<std::wstring> all(left.begin(), left.end());
    auto stays = DeleteKeptItems(place, all);
    // all came out of a std::set and is already sorted; the result is sorted to match.
    std::sort(stays.begin(), stays.end());
    EXPECT_EQ(stays, all);
    EXPECT_EQ(Rows().size(), all.size());
    exec("DROP TRIGGER keep;");
    // The item of guids[3] was taken out of the bin earlier, so an item already gone counts as
    // deleted and its row is removed.
    EXPECT_TRUE(DeleteKeptItems(place, all).empty());
    EXPECT_TRUE(Rows().empty());
    EXPECT_TRUE(Kept().empty());
}

} // namespace
