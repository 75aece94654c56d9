// The node cache and the offline queue of "Tamsick.sqlite", and the local
// recycle bin's database, on real SQLite files.
#include "cloud/service/RecycleBinDb.h"
#include "cloud/service/SqliteCloudStorage.h"
#include "cloud/service/UlverinState.h"
#include "common/CommonFunction.h"
#include "common/CppSQLite3.h"
#include "common/JsonBase.h"
#include "common/PathHelpers.h"
#include "common/ProgramFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace fs = std::filesystem;
using namespace CSqliteCloudStorage;

namespace {

// Runs the storage functions against real SQLite files in a temporary folder that lasts for one
// test. SetUp points the program folder there, so the code under test and the Column helper meet
// in the same "Tamsick.sqlite". Tests build records with Row, write them through the storage
// calls, then compare them with what Read, Column or the select functions give back. Program
// folder, text table, drive letter and account name are process-wide state, so TearDown has to
// reset them before the next test.
class StorageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp writes the chosen name over the six X characters, so this must be a writable
        // array and not a pointer to a literal.
        char tmpl[] = "/tmp/cloudstore-XXXXXX";
        dir = mkdtemp(tmpl);
        OverrideProgramFolder(dir.string());
        // Display paths are built from these texts. The recycle test expects 102 and 106 as the
        // last two folders of a moved row's path, so changing a text here changes the paths
        // expected there.
        g_UlverinTextTable = {{101, L"Security cloud disk"}, {102, L"Personal cloud disk"}, {106, L"Cloud disk recycle bin"}};
    }
    void TearDown() override
    {
        OverrideProgramFolder("");
        g_UlverinTextTable.clear();
        // The drive letter and account name are set only by the recycle bin test, but clearing
        // them here covers a test that stops early at a failed ASSERT.
        g_strDataDriveLetter.clear();
        g_strCurrentAccountName.clear();
        std::error_code ec;
        // The overload with an error code does not throw, so a file that cannot be removed does
        // not turn a passed test into a failed one.
        fs::remove_all(dir, ec);
    }
    // Reads the first column of a query as text, over a connection of its own. This shows what is
    // really in the file, independent of the select functions under test. Numbers come back as
    // strings, which is why counts are compared with "1" and not 1. With no rows the result is
    // empty, and .at(0) on it throws.
    std::vector<std::string> Column(const char* sql)
    {
        std::vector<std::string> out;
        CppSQLite3DB db;
        db.open((dir / "Tamsick.sqlite").c_str());
        for (CppSQLite3Query q = db.execQuery(sql); !q.eof(); q.nextRow())
            out.push_back(q.getStringField(0));
        return out;
    }
    fs::path dir;
};

// A row with every stored field set from seed.
CloudFileCache Row(const std::string& access, const std::string& seed, const std::string& id = "d-1")
{
    // The numbers grow with the length of seed, not with its content: "abc" gives createDate 1003
    // and nodeRights 13, and "xyz" would give the same. Two rows that must differ in their numbers
    // need seeds of different length.
    CloudFileCache r;
    CCloudFileInfo& n = r.m_info;
    n.id = id;
    n.name = "name " + seed;
    n.parentid = "pid" + seed;
    n.ownerId = "own" + seed;
    n.createId = "cre" + seed;
    n.createDate = 1000 + seed.size();
    n.operatorId = "op" + seed;
    n.operatorDate = 2000 + seed.size();
    n.fileVersion = 3 + static_cast<int>(seed.size());
    n.delDate = 4000 + seed.size();
    n.logicSize = 5000 + seed.size();
    n.physicalSize = 6000 + seed.size();
    n.viewSize = "vs" + seed;
    n.path = "\\p\\" + seed;
    n.isValid = 1;
    n.browseNum = 7 + static_cast<int>(seed.size());
    n.downloadNum = 8 + static_cast<int>(seed.size());
    n.shareNum = 9 + static_cast<int>(seed.size());
    n.rid = "rid" + seed;
    // Two entries, so that the joining of the list is tested too: seed "2" is stored as
    // "open|upload2".
    n.rh = {"open", "upload" + seed};
    n.nodeRights = 10 + static_cast<int>(seed.size());
    n.iconTag = "tag" + seed;
    n.remark = "remark " + seed;
    r.m_nCopyOperatorDate = 11 + seed.size();
    r.m_nCopyWriteTime = 12 + seed.size();
    r.m_nLocalCopy = 1;
    r.m_strLocalPath = "/local/" + seed;
    r.m_strDisplayPath = "Security cloud disk\\u1\\" + seed;
    r.m_strAccessPath = access;
    // The parent is the part before the last bar: "u1|p|f-mybox|d-1" gives "u1|p|f-mybox". For a
    // key without a bar, such as "k", rfind returns npos and the parent is the whole key.
    r.m_strParentAccessPath = access.substr(0, access.rfind('|'));
    r.m_strFormerAccessPath = "fa" + seed;
    r.m_strFormerDisplayPath = "fd" + seed;
    // InsertRows passes over rows whose flag is 0, so a row built here is written unless a test
    // clears the flag.
    r.m_nChanged = 1;
    return r;
}

// The 32 stored values of a row, in table order.
std::vector<std::string> Stored(const CloudFileCache& r)
{
    const CCloudFileInfo& n = r.m_info;
    std::string rights;
    for (const auto& w : n.rh)
        rights += (rights.empty() ? "" : "|") + w;
    auto s = [](int64_t v) { return std::to_string(v); };
    return {n.id, n.name, n.parentid, n.ownerId, n.createId, s(n.createDate), n.operatorId, s(n.operatorDate),
            s(n.fileVersion), s(n.delDate), s(n.logicSize), s(n.physicalSize), n.viewSize, n.path, s(n.isValid),
            s(n.browseNum), s(n.downloadNum), s(n.shareNum), n.rid, s(r.m_nCopyOperatorDate),
            s(r.m_nCopyWriteTime), s(r.m_nLocalCopy), r.m_strLocalPath, r.m_strDisplayPath, r.m_strAccessPath,
            r.m_strParentAccessPath, rights, s(n.nodeRights), n.iconTag, n.remark, r.m_strFormerAccessPath,
            r.m_strFormerDisplayPath};
}

// A path without a row leaves the fresh record untouched, so an empty m_strAccessPath in the
// result means "no such row". Many checks below use this as their test for absence.
CloudFileCache Read(const std::string& access)
{
    CloudFileCache r;
    SelectRowByAccessPath(r, access);
    return r;
}

} // namespace

TEST_F(StorageTest, RowsRoundTripAndReplaceWhole)
{
    const std::string key = "u1|p|f-mybox|d-1";
    ASSERT_TRUE(InsertRow(Row(key, "first, long")));
    EXPECT_TRUE(fs::exists(dir / "Tamsick.sqlite"));
    // Same key, but a seed of 1 character after one of 11, so texts and numbers both differ:
    // createDate goes from 1011 to 1001. A replace that kept any stored field of the first row
    // would show up in the comparison.
    CloudFileCache second = Row(key, "2");
    ASSERT_TRUE(InsertRow(second));
    EXPECT_EQ(Stored(Read(key)), Stored(second));
    EXPECT_EQ(Column("SELECT count(*) FROM T_CloudStorageCache").at(0), "1");
    EXPECT_EQ(Column("SELECT RIGHTS FROM T_CloudStorageCache").at(0), "open|upload2");

    // Texts as they stand: quotes, non-ASCII letters, backslashes, and an
    // empty rights list.
    CloudFileCache odd = Row("u1|p|f-mybox|d-'q'", "x");
    // These texts only survive if they reach SQLite as values. The quote in the key matters as
    // well, since the key is also used to find the row again.
    odd.m_info.name = "it's \"名字\" \\ end";
    odd.m_strDisplayPath = "Security cloud disk\\u1\\Müller's\\名字";
    odd.m_strLocalPath = "/tmp/a\\b'c";
    odd.m_info.remark = "'; DROP TABLE T_CloudStorageCache; --";
    odd.m_info.rh.clear();
    ASSERT_TRUE(InsertRow(odd));
    EXPECT_EQ(Stored(Read(odd.m_strAccessPath)), Stored(odd));
    EXPECT_TRUE(Read(odd.m_strAccessPath).m_info.rh.empty());
    EXPECT_TRUE(SelectRowByDisplayPath(odd.m_strDisplayPath));

    // A path without a row leaves the record as it was.
    CloudFileCache kept = Row("k", "keep");
    // The record is filled beforehand, so this catches a select that clears its output before it
    // knows whether a row exists.
    SelectRowByAccessPath(kept, "u1|none");
    EXPECT_EQ(Stored(kept), Stored(Row("k", "keep")));
    EXPECT_FALSE(SelectRowByDisplayPath("nowhere"));

    // The arguments are the new display path, the access path that selects the row, the new name
    // and the new local path. Renaming leaves the access path alone, so the row is still read back
    // under the same key.
    EXPECT_TRUE(RenameRow("Security cloud disk\\u1\\new.txt", key, "new.txt", "/l/new.txt"));
    EXPECT_TRUE(SetRowRemark(key, "note ü"));
    CloudFileCache renamed = Read(key);
    EXPECT_EQ(renamed.m_info.name, "new.txt");
    EXPECT_EQ(renamed.m_strLocalPath, "/l/new.txt");
    EXPECT_EQ(renamed.m_strDisplayPath, "Security cloud disk\\u1\\new.txt");
    EXPECT_EQ(renamed.m_info.remark, "note ü");

    EXPECT_TRUE(DeleteAllRows());
    EXPECT_EQ(Column("SELECT count(*) FROM T_CloudStorageCache").at(0), "0");
}

// Checks how InsertRows derives the stored rights from the view kind and the id. In kind 16 a "d-"
// id gets 511, an "f-" id gets 381 and another id keeps the 13 it came with. Depth counts too: in
// kind 17, d-4 directly below f-myshare gets 6144, while d-5 one folder deeper keeps 13.
TEST_F(StorageTest, BatchInsertTakesRightsByViewKind)
{
    struct Case
    {
        int kind;
        std::string access, id;
        int expected;
    } cases[] = {
        {16, "u1|p|f-mybox|d-1", "d-1", 511},          {16, "u1|p|f-mybox|f-2", "f-2", 381},
        {16, "u1|p|f-mybox|x-3", "x-3", 13},           {17, "u1|p|f-myshare|d-4", "d-4", 6144},
        {17, "u1|p|f-myshare|f-4|d-5", "d-5", 13},     {18, "u1|p|f-transferstation|d-6", "d-6", 1026},
        {19, "u1|p|f-recycle|f-7", "f-7", 1536},       {14, "u1|e|f-enterprisefolder|d-8", "d-8", 3},
        {11, "u1|p|f-mybox", "f-mybox", 13},
    };
    for (const auto& c : cases) {
        // The seed "abc" makes nodeRights 10 + 3 = 13, so an expected 13 means that the record's
        // own value was stored unchanged.
        CloudFileCache r = Row(c.access, "abc", c.id);
        std::vector<CloudFileCache> rows{r};
        // A second key in the same batch with the flag at 0. The call must still succeed and write
        // its neighbour, while this row stays out of the table.
        CloudFileCache unchanged = Row(c.access + "x", "abc", c.id);
        unchanged.m_nChanged = 0;
        rows.push_back(unchanged);
        ASSERT_TRUE(InsertRows(rows, c.kind));
        EXPECT_EQ(Read(c.access).m_info.nodeRights, c.expected) << c.access;
        EXPECT_EQ(Read(c.access + "x").m_strAccessPath, "") << "an unchanged row was written";
        // The derived rights go into the table only. A caller that needs them has to read the row
        // back, since its own records still hold the old value.
        EXPECT_EQ(rows[0].m_info.nodeRights, 13) << "the record itself stays";
    }
}

// Follows one node into the bin and back, then covers the cases where a move or a restore must not
// overwrite a row. The steps build on each other: the later ones rely on the d-9 rows the earlier
// ones left behind.
TEST_F(StorageTest, RecycleMoveAndRestore)
{
    CloudFileCache file = Row("u1|p|f-mybox|f-7|d-9", "a", "d-9");
    file.m_strDisplayPath = "Security cloud disk\\u1\\Personal cloud disk\\My cloud disk\\f7\\a.txt";
    // Row fills the former paths, but a row outside the bin has none. They are emptied so that the
    // values seen after the move can only come from the move.
    file.m_strFormerAccessPath.clear();
    file.m_strFormerDisplayPath.clear();
    CloudFileCache child = Row("u1|p|f-mybox|f-7|d-9|d-10", "c", "d-10");
    ASSERT_TRUE(InsertRow(file));
    ASSERT_TRUE(InsertRow(child));
    ASSERT_TRUE(MoveRowsToRecycle("u1", {file.m_strAccessPath}, {file.m_strDisplayPath}));
    // The key in the bin is the bin's path and the node's own id, with the folders between
    // dropped: "u1|p|f-mybox|f-7|d-9" becomes "u1|p|f-recycle|d-9".
    CloudFileCache moved = Read("u1|p|f-recycle|d-9");
    EXPECT_EQ(moved.m_strParentAccessPath, "u1|p|f-recycle");
    // The last part comes from the display path that was passed in. The record's name is "name a",
    // yet the bin shows "a.txt".
    EXPECT_EQ(moved.m_strDisplayPath, "Security cloud disk\\u1\\Personal cloud disk\\Cloud disk recycle bin\\a.txt");
    EXPECT_EQ(moved.m_info.nodeRights, 1536);
    EXPECT_EQ(moved.m_strFormerAccessPath, file.m_strAccessPath);
    EXPECT_EQ(moved.m_strFormerDisplayPath, file.m_strDisplayPath);
    // Only the named node is moved. The child keeps a key below the old path, so it is in place
    // again when its parent returns.
    EXPECT_EQ(Read(child.m_strAccessPath).m_strAccessPath, child.m_strAccessPath) << "descendants stay";

    // The second path has no row. It must neither fail the call nor stop the first one from being
    // restored.
    ASSERT_TRUE(RestoreRowFromRecycle({"u1|p|f-recycle|d-9", "u1|p|f-recycle|none"}));
    CloudFileCache back = Read(file.m_strAccessPath);
    EXPECT_EQ(back.m_strParentAccessPath, "u1|p|f-mybox|f-7");
    EXPECT_EQ(back.m_strDisplayPath, file.m_strDisplayPath);
    EXPECT_EQ(back.m_strFormerAccessPath, "");
    EXPECT_EQ(back.m_strFormerDisplayPath, "");
    // The row went in with rights of 10 + 1 = 11, so 511 shows that a restore sets the rights anew
    // and does not bring back the earlier value.
    EXPECT_EQ(back.m_info.nodeRights, 511);
    EXPECT_EQ(Read("u1|p|f-recycle|d-9").m_strAccessPath, "");

    // A row the server listed in the bin (no former path) goes.
    CloudFileCache listed = Row("u1|p|f-recycle|d-20", "l", "d-20");
    listed.m_strFormerAccessPath.clear();
    ASSERT_TRUE(InsertRow(listed));
    // A former path taken by another row leaves the recycle row.
    ASSERT_TRUE(MoveRowsToRecycle("u1", {file.m_strAccessPath}, {file.m_strDisplayPath}));
    // InsertRow replaces by key, so this puts a different node at the place the bin row would
    // return to. The restore below still succeeds as a call, but neither of the two rows may be
    // lost.
    ASSERT_TRUE(InsertRow(Row(file.m_strAccessPath, "new one", "d-9")));
    ASSERT_TRUE(RestoreRowFromRecycle({listed.m_strAccessPath, "u1|p|f-recycle|d-9"}));
    EXPECT_EQ(Read(listed.m_strAccessPath).m_strAccessPath, "");
    EXPECT_EQ(Read("u1|p|f-recycle|d-9").m_strFormerAccessPath, file.m_strAccessPath);
    EXPECT_EQ(Read(file.m_strAccessPath).m_info.name, "name new one");

    // A node whose id is in the bin already stays where it is; the others
    // of the same call move.
    CloudFileCache other = Row("u1|p|f-mybox|d-30", "o", "d-30");
    ASSERT_TRUE(InsertRow(other));
    ASSERT_TRUE(MoveRowsToRecycle("u1", {file.m_strAccessPath, other.m_strAccessPath},
                                  {file.m_strDisplayPath, other.m_strDisplayPath}));
    // The bin already holds d-9 from the earlier move, and its key would be the same. Both rows
    // therefore keep their place and content, "name new one" outside and "name a" inside, while
    // d-30 in the same call moves normally.
    EXPECT_EQ(Read(file.m_strAccessPath).m_info.name, "name new one");
    EXPECT_EQ(Read("u1|p|f-recycle|d-9").m_info.name, "name a");
    EXPECT_EQ(Read("u1|p|f-recycle|d-30").m_strFormerAccessPath, other.m_strAccessPath);
    EXPECT_EQ(Read(other.m_strAccessPath).m_strAccessPath, "");
}

// The parent a restored row gets is its former path up to the last "|".
TEST_F(StorageTest, RestoredRowsTakeTheFormerPathsParent)
{
    // The cases put the cut where it could go wrong: multi-byte letters around the bar, a repeated
    // "pp", a bar at the very end, two bars in a row and no bar at all. The literals are split
    // before "b" because a hex escape takes in every hex digit that follows, and "b" is one.
    struct Case
    {
        const char* former;
        const char* parent;
    } cases[] = {
        {"u1|p|f-mybox|f-7|d-9", "u1|p|f-mybox|f-7"},
        {"u1|p|f-mybox|f-\xc3\xa4" "b|d-\xc3\xa9\xc3\xa4", "u1|p|f-mybox|f-\xc3\xa4" "b"},
        {"u1|p|f-mybox|pp|ppp", "u1|p|f-mybox|pp"},
        {"u1|p|f-mybox|d-5|", "u1|p|f-mybox|d-5"},
        {"u1|p||d-6", "u1|p|"},
        {"nobar", "nobar"},
    };
    std::vector<std::string> bin;
    // The rows are all restored in one call, so each must get a parent computed from its own
    // former path, not from a neighbour's.
    for (size_t i = 0; i < std::size(cases); ++i) {
        CloudFileCache row = Row("u1|p|f-recycle|r-" + std::to_string(i), "r");
        row.m_strFormerAccessPath = cases[i].former;
        row.m_strFormerDisplayPath = std::string("display ") + cases[i].former;
        ASSERT_TRUE(InsertRow(row));
        bin.push_back(row.m_strAccessPath);
    }
    ASSERT_TRUE(RestoreRowFromRecycle(bin));
    for (const Case& c : cases) {
        CloudFileCache back = Read(c.former);
        EXPECT_EQ(back.m_strParentAccessPath, c.parent) << c.former;
        EXPECT_EQ(back.m_strDisplayPath, std::string("display ") + c.former);
        EXPECT_EQ(back.m_strFormerAccessPath, "");
        EXPECT_EQ(back.m_info.nodeRights, 511);
    }
    EXPECT_EQ(Column("SELECT PATH_ACCESS FROM T_CloudStorageCache WHERE PATH_ACCESS_PARENT = 'u1|p|f-recycle'"),
              std::vector<std::string>{});
}

// Checks the filter on the icon tag among the direct children of a folder: 0 takes them all, 1
// those with an empty tag, 2 those tagged "in_img". The row tagged "folder" is therefore only seen
// with 0.
TEST_F(StorageTest, ChildrenAndIconTags)
{
    const std::string share = "u1|p|f-myshare";
    CloudFileCache sent = Row(share + "|d-1", "s", "d-1");
    sent.m_info.iconTag = "";
    CloudFileCache received = Row(share + "|d-2", "r", "d-2");
    received.m_info.iconTag = "in_img";
    CloudFileCache other = Row(share + "|d-3", "o", "d-3");
    other.m_info.iconTag = "folder";
    CloudFileCache elsewhere = Row("u1|p|f-mybox|d-4", "e", "d-4");
    ASSERT_TRUE(InsertRows({sent, received, other, elsewhere}, 0));
    auto ids = [&](int filter) {
        // The list starts with a record whose id is Row's default "d-1", so the first "d-1" in
        // each expected string is this one. It proves that the select appends and does not clear
        // what the caller already had.
        std::vector<CloudFileCache> rows{Row("pre", "existing")};
        SelectChildrenByIconTag(share, filter, rows);
        std::string out;
        for (const auto& r : rows)
            out += r.m_info.id + " ";
        return out;
    };
    EXPECT_EQ(ids(0), "d-1 d-1 d-2 d-3 ");
    EXPECT_EQ(ids(1), "d-1 d-1 ");
    EXPECT_EQ(ids(2), "d-1 d-2 ");
    std::vector<CloudFileCache> children;
    SelectChildren(share, children);
    EXPECT_EQ(children.size(), 3u);
}

// The file list's compact records hold what the whole rows hold of each
// node, whether a row's paths are its folder's and its own id and name or
// not; nodes the server listed are stored as whole rows of them would be.
TEST_F(StorageTest, ListedChildrenHoldWhatTheRowsHold)
{
    const std::string share = "u1|p|f-myshare";
    const std::string folder = "Security cloud disk\\u1\\My share";
    struct Case
    {
        std::string id, iconTag;
        bool folderDisplay; // the display path is the folder's and the name
        std::string access; // empty: the folder's and the id
    } cases[] = {
        {"d-1", "", true, ""},           {"d-2", "in_img", true, ""}, {"f-3", "folder", false, ""},
        {"d-4", "", true, share + "|x"}, {"l-5", "in_img", false, ""}, {"d-6", "", true, ""},
    };
    std::vector<CloudFileCache> rows;
    for (const Case& c : cases) {
        // The key of d-4 ends in "x" and not in its id, so it cannot be rebuilt from folder and
        // id. Such a row has to carry its own path, where the others can share the folder's.
        CloudFileCache r = Row(c.access.empty() ? share + "|" + c.id : c.access, c.id + " 名", c.id);
        r.m_strParentAccessPath = share;
        r.m_info.iconTag = c.iconTag;
        if (c.folderDisplay)
            r.m_strDisplayPath = folder + "\\" + r.m_info.name;
        rows.push_back(r);
    }
    ASSERT_TRUE(InsertRows(rows, 0));
    int madeAccess = 0, keptAccess = 0, madeDisplay = 0, keptDisplay = 0;
    // Compares a compact record with the whole row it stands for. AccessFolder and DisplayFolder
    // return null when the path is not put together from a folder, and the two counters for each
    // kind of path record which form was met.
    auto same = [&](const CloudListedNode& l, const CloudFileCache& r) {
        const CCloudFileInfo& n = r.m_info;
        EXPECT_EQ(std::string(l.Id()), n.id);
        EXPECT_EQ(std::string(l.Name()), n.name);
        EXPECT_EQ(std::string(l.ViewSize()), n.viewSize);
        EXPECT_EQ(l.AccessPath(), r.m_strAccessPath);
        EXPECT_EQ(l.DisplayPath(), r.m_strDisplayPath);
        EXPECT_EQ(l.ParentAccessPath(), r.m_strParentAccessPath);
        // The folder a path is made of gives that path.
        if (const CloudListedNode::Folder* f = l.AccessFolder())
            EXPECT_EQ(f->access + "|" + n.id, r.m_strAccessPath);
        if (const CloudListedNode::Folder* f = l.DisplayFolder())
            EXPECT_EQ(f->display + "\\" + n.name, r.m_strDisplayPath);
        ++(l.AccessFolder() ? madeAccess : keptAccess);
        ++(l.DisplayFolder() ? madeDisplay : keptDisplay);
        EXPECT_EQ(std::vector<int64_t>({l.operatorDate, l.logicSize, l.physicalSize, l.isValid, l.browseNum,
                                        l.downloadNum}),
                  std::vector<int64_t>({n.operatorDate, n.logicSize, n.physicalSize, n.isValid, n.browseNum,
                                        n.downloadNum}))
            << n.id;
    };
    for (int filter : {0, 1, 2}) {
        std::vector<CloudFileCache> whole;
        SelectChildrenByIconTag(share, filter, whole);
        std::vector<CloudListedNode> listed;
        SelectListedChildren(share, filter, listed);
        // An ASSERT, because the loop below indexes both lists with the same i. The comparison by
        // position also demands that both selects return their rows in the same order.
        ASSERT_EQ(listed.size(), whole.size()) << filter;
        for (size_t i = 0; i < whole.size(); ++i)
            same(listed[i], whole[i]);
        // The same records made from rows already read.
        const std::vector<CloudListedNode> made = ListedNodesOf(whole);
        ASSERT_EQ(made.size(), whole.size());
        for (size_t i = 0; i < whole.size(); ++i)
            same(made[i], whole[i]);
    }

    // Listed nodes: the rows InsertRows writes of them, rights by the kind.
    std::vector<CCloudFileInfo> nodes;
    std::vector<CloudFileCache> expected;
    const std::string box = "u1|p|f-mybox", display = "Security cloud disk\\u1\\My cloud disk";
    for (const char* id : {"d-7", "f-8"}) {
        CloudFileCache r = Row(box + "|" + id, id, id);
        nodes.push_back(r.m_info);
        // A listed node has no local copy and was never in the bin, so the values Row invented for
        // those fields are reset to what InsertChildren is expected to store. The node was copied
        // into the list before this, with its rights still at 13, so 511 and 381 must come from
        // the view kind.
        r.m_nCopyOperatorDate = r.m_nCopyWriteTime = r.m_nLocalCopy = 0;
        r.m_strLocalPath = r.m_strFormerAccessPath = r.m_strFormerDisplayPath = "";
        r.m_strParentAccessPath = box;
        r.m_strDisplayPath = display + "\\" + r.m_info.name;
        r.m_info.nodeRights = id[0] == 'd' ? 511 : 381;
        expected.push_back(r);
    }
    ASSERT_TRUE(InsertChildren(nodes, box, display, 16));
    for (const CloudFileCache& r : expected)
        EXPECT_EQ(Stored(Read(r.m_strAccessPath)), Stored(r));
    // One folder object serves both records through a shared pointer, and each path is composed
    // from it on demand: box, a bar and the id, or display, a backslash and the name.
    const auto shared = std::make_shared<const CloudListedNode::Folder>(CloudListedNode::Folder{box, display});
    for (size_t i = 0; i < nodes.size(); ++i)
        same(CloudListedNode(nodes[i], shared), expected[i]);
    // Both kinds of path were met.
    EXPECT_GT(madeAccess, 0);
    EXPECT_GT(keptAccess, 0);
    EXPECT_GT(madeDisplay, 0);
    EXPECT_GT(keptDisplay, 0);
}

// A listing written from its answer's text stores the rows its nodes give,
// read directly and, from the node the direct reading gives up at, by the
// library.
TEST_F(StorageTest, ListingAnswerStoresTheRowsOfItsNodes)
{
    const std::string box = "u1|p|f-mybox", display = "Security cloud disk\\u1\\My cloud disk";
    // The first answer has a non-ASCII name, a rights list and a second node with most fields
    // absent. In the second answer the first node is plain, and the second has a date written with
    // an exponent, 1.7e12.
    const std::vector<std::string> answers = {
        R"({"status":"1","data":[{"id":"d-7","name":"季度 plan.docx","logicSize":12,"physicalSize":12,)"
        R"("operatorDate":1600000000000,"viewSize":"12 B","rh":["open"]},{"id":"f-8","name":"x"}]})",
        R"({"status":"1","data":[{"id":"d-7","name":"a","logicSize":3},{"id":"f-8","name":"x","createDate":1.7e12}]})",
    };
    for (const std::string& answer : answers) {
        SCOPED_TRACE(answer);
        RequestResult envelope;
        std::vector<CCloudFileInfo> nodes;
        // The reference is made the long way: parse the answer into nodes, insert those, and keep
        // what the table then holds.
        ASSERT_TRUE(ParseListingAnswer(answer, envelope, nodes));
        ASSERT_EQ(nodes.size(), 2u);
        ASSERT_TRUE(DeleteAllRows());
        ASSERT_TRUE(InsertChildren(nodes, box, display, 16));
        std::vector<std::vector<std::string>> expected;
        for (const CCloudFileInfo& node : nodes)
            expected.push_back(Stored(Read(box + "|" + node.id)));
        // The table has to be emptied again, or the rows of the reference run would satisfy the
        // comparison even if InsertListingAnswer wrote nothing.
        ASSERT_TRUE(DeleteAllRows());
        ASSERT_TRUE(InsertListingAnswer(answer, box, display, 16));
        for (size_t i = 0; i < nodes.size(); ++i)
            EXPECT_EQ(Stored(Read(box + "|" + nodes[i].id)), expected[i]);
        // Two missing rows would compare as equal, since Read gives the same blank record for
        // both. Checking the name against the parsed node rules that out.
        EXPECT_EQ(Read(box + "|" + nodes[0].id).m_info.name, nodes[0].name);
    }
}

TEST_F(StorageTest, PrefixDeleteTakesTheNodeAndItsRowsOnly)
{
    const std::string base = "u1|p|f-mybox|";
    // Keys on both sides of the node's range in binary order ("{" and "}"
    // beside "|", a character past them) stay.
    for (const char* tail : {"d-12", "d-123", "d-12|d-5", "d-12|f-6|d-7", "d-12|", "d-12|\xc3\xa9", "D-12", "d_12",
                             "d-12x|d-1", "d-12{", "d-12}", "d-12~|d-1", "d-12\xc3\xa9", "f_a%b", "f_a%b|d-1", "fxaxb",
                             "fxaqqb|d-1"})
        ASSERT_TRUE(InsertRow(Row(base + tail, tail)));
    // Takes the key itself and what begins with the key and a bar, five of the rows above, such as
    // "d-12|f-6|d-7" and "d-12|". "d-123" and "d-12x|d-1" only share the leading characters and
    // belong to other nodes.
    ASSERT_TRUE(DeleteRowsByAccessPrefix(base + "d-12"));
    // In a LIKE pattern "_" and "%" are wildcards, and "f_a%b" would also match "fxaxb". Both
    // characters must be taken literally, so that only the node and its one child go.
    ASSERT_TRUE(DeleteRowsByAccessPrefixes({base + "f_a%b"}));
    // Of 17 rows, 7 are gone. The expected order is that of the bytes: "D" before "d", "-" before
    // "_", and the two-byte letter after "~".
    EXPECT_EQ(Column("SELECT PATH_ACCESS FROM T_CloudStorageCache ORDER BY PATH_ACCESS"),
              (std::vector<std::string>{base + "D-12", base + "d-123", base + "d-12x|d-1", base + "d-12{",
                                        base + "d-12}", base + "d-12~|d-1", base + "d-12\xc3\xa9", base + "d_12",
                                        base + "fxaqqb|d-1", base + "fxaxb"}));
}

// Queues 14 steps and expects 10 rows, because 4 of them merge into an earlier row. A merged row
// keeps its old position, so the queue stays in the order in which the operations were first made.
TEST_F(StorageTest, OfflineQueueMergesAndKeepsOrder)
{
    auto record = [](int type, const std::string& account, const std::string& id) {
        OfflineOperationRecord r;
        r.m_nType = type;
        r.m_strAccount = account;
        r.m_strId = id;
        return r;
    };
    // Types 3, 7, 1 and 12 merge when account, id and type agree. Type 7 keeps the first source
    // and takes the last target, so A to B and B to C become A to C, whereas type 12 takes both
    // ends from the newer record. Types 2 and 8 add a row even when nothing differs, and account
    // "b" never merges with "a".
    struct Step
    {
        int type;
        std::string account, id, name, source, target, local, remark;
    } steps[] = {
        {3, "a", "d-1", "one", "", "", "", ""},
        {7, "a", "d-2", "", "A", "B", "", ""},
        {1, "a", "/l/f.txt", "", "", "T1", "/l/f.txt", ""},
        {2, "a", "d-3|x", "10", "", "", "/dl/x", "r"},
        {3, "a", "d-1", "two", "", "", "", ""},
        {7, "a", "d-2", "", "B", "C", "", ""},
        {1, "a", "/l/f.txt", "", "", "T2", "/l/f.txt", ""},
        {1, "b", "/l/f.txt", "", "", "T3", "/l/f.txt", ""},
        {2, "a", "d-3|x", "10", "", "", "/dl/x", "r"},
        {12, "a", "d-4", "", "S", "T", "", ""},
        {12, "a", "d-4", "", "S2", "T2", "", ""},
        {8, "a", "d-5", "", "S", "T", "", ""},
        {8, "a", "d-5", "", "S", "T", "", ""},
        {9, "a", "d-6", "", "", "", "", "it's \"名字\""},
    };
    for (const auto& s : steps) {
        OfflineOperationRecord r = record(s.type, s.account, s.id);
        r.m_strNewName = s.name;
        r.m_strSourceParent = s.source;
        r.m_strTargetParent = s.target;
        r.m_strLocalPath = s.local;
        r.m_strRemark = s.remark;
        ASSERT_TRUE(SaveOfflineOperation(r));
    }
    std::vector<OfflineOperationRecord> rows;
    ASSERT_TRUE(SelectOfflineOperations(rows));
    std::vector<std::string> got;
    for (const auto& r : rows)
        got.push_back(std::to_string(r.m_nType) + ";" + r.m_strAccount + ";" + r.m_strId + ";" + r.m_strNewName + ";" +
                      r.m_strSourceParent + ">" + r.m_strTargetParent + ";" + r.m_strLocalPath + ";" + r.m_strRemark);
    EXPECT_EQ(got, (std::vector<std::string>{
                       "3;a;d-1;two;>;;",
                       "7;a;d-2;;A>C;;",
                       "1;a;/l/f.txt;;>T2;/l/f.txt;",
                       "2;a;d-3|x;10;>;/dl/x;r",
                       "1;b;/l/f.txt;;>T3;/l/f.txt;",
                       "2;a;d-3|x;10;>;/dl/x;r",
                       "12;a;d-4;;S2>T2;;",
                       "8;a;d-5;;S>T;;",
                       "8;a;d-5;;S>T;;",
                       "9;a;d-6;;>;;it's \"名字\"",
                   }));
    EXPECT_EQ(Column("SELECT count(*) FROM pragma_table_info('T_OperationOffLine')").at(0), "9");
    // The cid numbers start at 0, so 8 is the last of the nine columns.
    EXPECT_EQ(Column("SELECT name FROM pragma_table_info('T_OperationOffLine') WHERE cid = 8").at(0), "OPERAT_DATE");

    // The replay removes exactly its row; a record without a row id every
    // row of its account, id and type.
    ASSERT_TRUE(DeleteOfflineOperation(rows[3]));
    std::vector<OfflineOperationRecord> after;
    ASSERT_TRUE(SelectOfflineOperations(after));
    EXPECT_EQ(after.size(), rows.size() - 1);
    EXPECT_EQ(after[3].m_nRowId, rows[4].m_nRowId);
    OfflineOperationRecord both = rows[7];
    // With the row id at 0 the delete goes by account, id and type, and takes both of the equal
    // type 8 rows. Together with the one removed before, that makes 3.
    both.m_nRowId = 0;
    ASSERT_TRUE(DeleteOfflineOperation(both));
    after.clear();
    ASSERT_TRUE(SelectOfflineOperations(after));
    EXPECT_EQ(after.size(), rows.size() - 3);
}

// One transaction of records stores each as the single insert does.
TEST_F(StorageTest, BatchOfRecordsStoresWhatSingleInsertsStore)
{
    std::vector<OfflineOperationRecord> batch;
    // The types are deliberately not in ascending order, so a batch that sorted its records would
    // differ from the single inserts when read by rowid.
    for (int type : {4, 6, 5, 10}) {
        OfflineOperationRecord r;
        r.m_nType = type;
        r.m_strAccount = "a";
        r.m_strId = "d-" + std::to_string(type);
        r.m_strNewName = "n";
        r.m_strRemark = "\xe5\x90\x8d";
        r.m_nDate = 1700000000 + type;
        batch.push_back(r);
    }
    // typeof shows the storage class, so a number stored as text would be noticed even though it
    // prints the same. Joining with NULL gives NULL in SQLite, so a text left unset instead of
    // empty would blank the whole line.
    const char* sql = "SELECT ACCOUNT || ';' || typeof(ID) || ID || ';' || typeof(OPERAT_TYPE) || OPERAT_TYPE || ';' "
                      "|| NEW_NAME || ';' || typeof(PARENT_ID_SRC) || ';' || REMARK || ';' || typeof(OPERAT_DATE) || "
                      "OPERAT_DATE FROM T_OperationOffLine ORDER BY rowid";
    for (const auto& r : batch)
        ASSERT_TRUE(SaveOfflineOperation(r));
    const std::vector<std::string> single = Column(sql);
    ASSERT_EQ(single.size(), batch.size());
    CppSQLite3DB db;
    db.open((dir / "Tamsick.sqlite").c_str());
    db.execDML("DELETE FROM T_OperationOffLine;");
    // Closed before the batch is saved, so that this connection has no part in what the batch
    // insert meets.
    db.close();
    ASSERT_TRUE(SaveOfflineOperations(batch));
    EXPECT_EQ(Column(sql), single);
    EXPECT_EQ(single[0], "a;textd-4;integer4;n;text;\xe5\x90\x8d;integer1700000004");
}

TEST_F(StorageTest, UnopenableDatabaseTellsTheDebugger)
{
    // A directory with the database's name makes the open fail, and this works even for a user
    // whom file permissions would not stop.
    fs::create_directory(dir / "Tamsick.sqlite");
    const char* before = std::getenv("BRANNOCK_DEBUG");
    setenv("BRANNOCK_DEBUG", "1", 1);
    OfflineOperationRecord r;
    r.m_nType = 3;
    std::vector<OfflineOperationRecord> rows;
    std::vector<CloudFileCache> children;
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(SaveOfflineOperation(r));
    EXPECT_FALSE(SelectOfflineOperations(rows));
    EXPECT_FALSE(DeleteOfflineOperation(r));
    EXPECT_FALSE(InsertRow(Row("k", "k")));
    EXPECT_FALSE(InsertRows({Row("k", "k")}, 16));
    EXPECT_FALSE(DeleteRowsByAccessPrefix("k"));
    EXPECT_FALSE(SelectRowByDisplayPath("k"));
    SelectChildren("k", children);
    std::string said = ::testing::internal::GetCapturedStderr();
    if (!before)
        unsetenv("BRANNOCK_DEBUG");
    EXPECT_TRUE(children.empty());
    size_t count = 0;
    for (size_t at = said.find(" open the Tamsick.sqlite error!\n"); at != std::string::npos;
         at = said.find(" open the Tamsick.sqlite error!\n", at + 1))
        ++count;
    // Eight calls fail to open the file, but only three of them are expected to print the message.
    // The others report through their result alone.
    EXPECT_EQ(count, 3u) << said;
}

// Three threads write to one database file at the same time: 60 single rows, 6 batches of 10, and
// 60 queue records with a read after every third. The keys and ids do not overlap, so nothing is
// replaced or merged and a lower count can only mean a lost write.
TEST_F(StorageTest, WritersOnThreeThreadsLoseNoRow)
{
    const int n = 60;
    std::thread ui([&] {
        for (int i = 0; i < n; ++i)
            InsertRow(Row("u1|p|f-mybox|d-ui" + std::to_string(i), "u"));
    });
    std::thread worker([&] {
        for (int i = 0; i < n / 10; ++i) {
            std::vector<CloudFileCache> rows;
            for (int j = 0; j < 10; ++j)
                rows.push_back(Row("u1|p|f-mybox|d-w" + std::to_string(i * 10 + j), "w"));
            InsertRows(rows, 16);
        }
    });
    std::thread replay([&] {
        for (int i = 0; i < n; ++i) {
            OfflineOperationRecord r;
            r.m_nType = 4;
            r.m_strAccount = "u1";
            r.m_strId = "d-" + std::to_string(i);
            SaveOfflineOperation(r);
            if (i % 3 == 0) {
                std::vector<OfflineOperationRecord> rows;
                SelectOfflineOperations(rows);
            }
        }
    });
    ui.join();
    worker.join();
    replay.join();
    // Single and batch inserts give 60 rows each, 120 in the table. The threads ignore the return
    // values, so these counts are the only check.
    EXPECT_EQ(Column("SELECT count(*) FROM T_CloudStorageCache").at(0), std::to_string(2 * n));
    EXPECT_EQ(Column("SELECT count(*) FROM T_OperationOffLine").at(0), std::to_string(n));
}

TEST_F(StorageTest, RecycleBinDatabase)
{
    // No account folder: nothing to do, nothing made.
    g_strDataDriveLetter = CommonFunction::Utf8ToUnicode(dir.string());
    g_strCurrentAccountName = L"u1";
    // The path is returned even though the account folder does not exist. The insert and select
    // that follow must cope with this, and must not create the folder on their own.
    EXPECT_FALSE(InitRecycleBinDatabase().empty());
    RecycleBinRecord r{L"G-1", L"/vol/u1/PersonalFolder", L"it's.txt", L"2026/01/02 03:04", L"1KB",
                       L"2026-01-01 00:00", L"Plain text"};
    InsertRecycleBinRow(r);
    EXPECT_TRUE(SelectAllRecycleBinRows().empty());
    EXPECT_FALSE(fs::exists(dir / "u1"));

    struct Case
    {
        const char* name;
        bool withTemplate;
    } cases[] = {{"template", true}, {"no template", false}};
    for (const auto& c : cases) {
        // Both folders are removed on each round. Otherwise the second case would find the
        // database and the template left by the first and would not test the creation without a
        // template.
        fs::remove_all(dir / "u1");
        fs::create_directory(dir / "u1");
        fs::remove_all(dir / "Module");
        if (c.withTemplate) {
            fs::create_directory(dir / "Module");
            fs::copy_file(fs::path(GetModuleDirA()) / "../bin/Module/RecycleBin.sqlite", dir / "Module/RecycleBin.sqlite");
        }
        std::wstring path = InitRecycleBinDatabase();
        ASSERT_EQ(fs::path(path), dir / "u1/RecycleBin.sqlite") << c.name;
        CppSQLite3DB db;
        db.open(CommonFunction::UnicodeToUtf8(path).c_str());
        std::string columns;
        // The query ends with the loop, so it holds no read lock when the inserts below write to
        // the file, although db itself stays open.
        for (CppSQLite3Query q = db.execQuery("SELECT name, type FROM pragma_table_info('RecycleBin')"); !q.eof();
             q.nextRow())
            columns += std::string(q.getStringField(0)) + ":" + q.getStringField(1) + " ";
        // Expected in both cases: the table must look the same whether or not a template was there
        // to start from.
        EXPECT_EQ(columns, "GUID:TEXT OldPath:TEXT Name:TEXT DeleteTime:TEXT Size:TEXT LastWriteTime:TEXT Type:TEXT ")
            << c.name;

        InsertRecycleBinRow(r);
        RecycleBinRecord second = r;
        // The same GUID as the first row, with another name. It is added as a row of its own and
        // replaces nothing, hence the three rows below.
        second.m_strName = L"名字";
        InsertRecycleBinRow(second);
        RecycleBinRecord other = r;
        other.m_strGuid = L"G-2";
        InsertRecycleBinRow(other);
        std::vector<RecycleBinRecord> all = SelectAllRecycleBinRows();
        ASSERT_EQ(all.size(), 3u) << c.name;
        EXPECT_EQ(all[0].m_strName, L"it's.txt");
        EXPECT_EQ(all[0].m_strType, L"Plain text");
        // With two rows of this GUID, the lookup gives the one inserted last. The delete that
        // follows removes both, which leaves only G-2.
        EXPECT_EQ(SelectRecycleBinRow(L"G-1").m_strName, L"名字");
        EXPECT_EQ(SelectRecycleBinRow(L"none").m_strGuid, L"");
        DeleteRecycleBinRow(L"G-1");
        ASSERT_EQ(SelectAllRecycleBinRows().size(), 1u);
        DeleteAllRecycleBinRows();
        EXPECT_TRUE(SelectAllRecycleBinRows().empty());
    }
    // A damaged file ends the read quietly.
    std::ofstream(dir / "u1/RecycleBin.sqlite", std::ios::trunc) << "not a database";
    EXPECT_TRUE(SelectAllRecycleBinRows().empty());
    // The account name becomes a folder in the path, and ".." would lead to the parent folder. No
    // path is given for it.
    g_strCurrentAccountName = L"..";
    EXPECT_TRUE(InitRecycleBinDatabase().empty());
}
