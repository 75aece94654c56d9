// The task table on real SQLite files.
#include "client/transfer/DatabaseModule.h"
#include "common/CppSQLite3.h"
#include "peers/common/HttpPeer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

namespace fs = std::filesystem;

namespace {

// Runs the module that keeps transfer tasks in SQLite against a fresh file per test. The usual
// path is to push requests into a CDatabaseModule, let its scope end so that the queue is written
// and the file closed, then open the same path again and check what was stored. The second look
// goes through LoadTasks, a raw CppSQLite3DB connection or the bytes of the file header. Scopes in
// the tests therefore carry meaning: checking before the writing module is gone would race with
// its thread.
class TaskTable : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Only the path is composed here. The database file appears when a module or Exec first
        // opens it, so a test can prepare its own table beforehand.
        folder_ = peers::MakeTempFolder("task_table_");
        path_ = folder_ + "/VorUzur.sqlite";
    }
    void TearDown() override { fs::remove_all(folder_); }

    static std::shared_ptr<CGrellinPacket> Packet(const std::string& name, int https = 1)
    {
        auto p = CGrellin::GetPacketTransfer();
        p->m_strFullFileName = name;
        p->m_strFileID = "n7";
        p->m_strFileParentID = "f-transferstation";
        // Larger than 4294967295, so a size cut to 32 bits anywhere on the way to the table and
        // back would show.
        p->m_nFileSize = 5000000000ull;
        p->m_strFileTime = "2026-1-02_03:04:05:6";
        p->m_strFileVersion = "-1";
        // Set to a visible text so that the empty value expected after loading proves that an
        // insert leaves this column out.
        p->m_strFileMD5 = "not stored at insert";
        p->m_strTaskCreateTime = "2026-12-15_19:20:21:123";
        p->m_nPercent = 42;
        p->m_strTaskType = "文件上传";
        p->m_strSID = "s";
        p->m_strRID = "r";
        p->m_strURL = L"/file/uploadChunk";
        p->m_strFileUploadTouchURL = L"/file/uploadTouch";
        p->m_strServerName = L"云.example";
        p->m_nServerPort = 8443;
        p->m_bHttps = https;
        p->m_strUserName = "a@x.example";
        p->m_strAccountID = "a@x.example";
        p->m_strInheritSecurity = "false";
        return p;
    }
    // A load-all request carries no task, so its packet is null.
    static std::shared_ptr<CGrellinDBPacket> Request(int op, const std::shared_ptr<CGrellinPacket>& p)
    {
        auto r = CGrellin::GetPacketDB();
        r->m_nOperation = op;
        r->m_sptrPacket = p;
        return r;
    }
    // SQLite's file change counter: one step per written transaction.
    uint32_t ChangeCounter() const
    {
        std::ifstream in(path_, std::ios::binary);
        // Zeroed first, so a missing or short file gives 0 rather than stray bytes. The 28 bytes
        // reach just past the counter at offsets 24 to 27.
        unsigned char h[28] = {};
        in.read(reinterpret_cast<char*>(h), sizeof h);
        // The counter is stored big-endian: bytes 0, 0, 1, 2 give 258. The casts come before the
        // shifts so that a high top byte is not shifted into the sign bit of an int.
        return (uint32_t(h[24]) << 24) | (uint32_t(h[25]) << 16) | (uint32_t(h[26]) << 8) | h[27];
    }
    void Exec(const std::string& sql)
    {
        CppSQLite3DB db;
        // A failed ASSERT leaves only this helper, not the calling test, which goes on and fails
        // at its own checks.
        ASSERT_EQ(db.open(path_.c_str()), 0);
        db.execDML(sql.c_str());
    }
    // Runs the requests as one batch: pushed from inside a load-all, they are
    // taken off the queue before the thread sleeps again. Returns after the
    // module has written them and closed.
    void OneBatch(std::vector<std::shared_ptr<CGrellinDBPacket>> requests)
    {
        CDatabaseModule table(path_);
        std::promise<void> taken;
        int calls = 0;
        table.RegisterTaskCenter([&](PacketList&) {
            // The first load-all only serves to get inside the callback. The second one, queued
            // behind the requests, shows that they have been handled.
            if (++calls == 1) {
                for (auto& r : requests)
                    table.PushRequest(r);
                table.PushRequest(Request(TABLE_LOAD_ALL, nullptr));
            } else {
                // Must happen once only, since a second set_value on the same promise throws. Two
                // load-alls are pushed, so this branch is reached once.
                taken.set_value();
            }
        });
        table.PushRequest(Request(TABLE_LOAD_ALL, nullptr));
        // Keeps the locals that the callback captures by reference alive until the second load-all
        // has answered.
        taken.get_future().wait();
    }

    std::string folder_, path_;
};

TEST_F(TaskTable, CreatesTheTwentyThreeColumnsInOrder)
{
    {
        // Constructing and destroying the module is enough to create the table; no request is
        // needed.
        CDatabaseModule table(path_);
    }
    CppSQLite3DB db;
    ASSERT_EQ(db.open(path_.c_str()), 0);
    CppSQLite3Query q = db.execQuery("PRAGMA table_info(T_Grellin);");
    std::vector<std::string> names, types;
    for (; !q.eof(); q.nextRow()) {
        names.push_back(q.getStringField(1));
        types.push_back(q.getStringField(2));
    }
    // Has to stop the test on a mismatch, because the loop below indexes both vectors up to 22.
    ASSERT_EQ(names.size(), 23u);
    for (int i = 0; i < 23; ++i) {
        EXPECT_EQ(names[i], CDatabaseModule::kColumns[i]);
        EXPECT_EQ(types[i], i == 0 ? "INTEGER" : i == 8 ? "TEXT" : "varchar") << names[i];
    }
}

TEST_F(TaskTable, StoresEveryFieldAndReadsItBackPaused)
{
    // The first name holds both kinds of quote and a complete SQL statement, so it survives only
    // if it is treated as data. The last case shows that a flag of 7 comes back as 1.
    struct Case
    {
        std::string name;
        int https;
        int storedHttps;
    } cases[] = {
        {"/home/u/it's \"quoted\"; drop table T_Grellin;--.txt", 1, 1},
        {"/home/u/plain.bin", 0, 0},
        {"/home/u/seven.bin", 7, 1},
    };
    {
        CDatabaseModule table(path_);
        for (const Case& c : cases)
            table.PushRequest(Request(TABLE_INSERT, Packet(c.name, c.https)));
    }
    CDatabaseModule table(path_);
    PacketList tasks;
    table.LoadTasks(tasks);
    ASSERT_EQ(tasks.size(), 3u);
    // Comparing by index relies on rows being loaded in the order of their insertion.
    for (size_t i = 0; i < 3; ++i) {
        const CGrellinPacket& p = *tasks[i];
        auto want = Packet(cases[i].name);
        EXPECT_EQ(p.m_strFullFileName, cases[i].name);
        EXPECT_EQ(p.m_bHttps, cases[i].storedHttps);
        EXPECT_EQ(p.m_nFileSize, 5000000000ull);
        EXPECT_EQ(p.m_strFileMD5, "");
        EXPECT_EQ(p.m_nPercent, 42);
        EXPECT_EQ(p.m_strServerName, L"云.example");
        EXPECT_EQ(p.m_nServerPort, 8443);
        EXPECT_EQ(p.m_strTaskType, "文件上传");
        // The packet never sets this number; loading derives it from the stored word.
        EXPECT_EQ(p.m_nTaskType, 1);
        EXPECT_EQ(p.m_strURL, want->m_strURL);
        EXPECT_EQ(p.m_strFileUploadTouchURL, want->m_strFileUploadTouchURL);
        EXPECT_EQ(p.m_strInheritSecurity, "false");
        EXPECT_EQ(p.m_nPacketStatus, PACKET_STATUS_PAUSED);
    }
    // The key matches a name with an apostrophe.
    auto gone = Packet(cases[0].name);
    table.RequestDeleteTask(gone);
}

TEST_F(TaskTable, BatchesOfMoreThanTwoRequestsAreOneTransaction)
{
    {
        // Creates the table beforehand, so that this write is not counted in the first case.
        CDatabaseModule created(path_);
    }
    // Three inserts share one write, while two take one each. The load-all that OneBatch adds does
    // not count towards the limit, or two inserts would be written together as well.
    struct Case
    {
        int requests;
        uint32_t writes;
    } cases[] = {{3, 1}, {2, 2}, {1, 1}};
    for (const Case& c : cases) {
        std::vector<std::shared_ptr<CGrellinDBPacket>> batch;
        for (int i = 0; i < c.requests; ++i)
            batch.push_back(
                Request(TABLE_INSERT, Packet("/f" + std::to_string(c.requests) + "_" + std::to_string(i))));
        // Read while no module is open, so the difference covers just the batch. Opening an
        // existing table must add nothing, as the case of one insert and one write shows.
        const uint32_t before = ChangeCounter();
        OneBatch(batch);
        EXPECT_EQ(ChangeCounter() - before, c.writes) << c.requests << " requests";
    }
    CDatabaseModule table(path_);
    PacketList tasks;
    table.LoadTasks(tasks);
    // 3 + 2 + 1 inserts, all under different names.
    EXPECT_EQ(tasks.size(), 6u);
}

TEST_F(TaskTable, UpdatesSetTheirColumnsInOrderAndDeletesMatchTheKey)
{
    auto p = Packet("/home/u/it's.txt");
    OneBatch({Request(TABLE_INSERT, p)});
    Exec("create table seen (col text);");
    // Each trigger records its column when an update sets it, so the rowids in seen keep the order
    // in which the columns were set.
    for (const char* col : {"FileMD5", "FileSliceMD5", "Percent", "FileID", "TaskType", "TaskCompleteTime"})
        Exec(std::string("create trigger t_") + col + " after update of " + col +
             " on T_Grellin begin insert into seen values ('" + col + "'); end;");
    p->m_strFileMD5 = "0123456789abcdef0123456789abcdef";
    // Two MD5 texts of 32 characters joined to 64, which loads as a chunk count of 2.
    p->m_strFileSliceMD5 = p->m_strFileMD5 + p->m_strFileMD5;
    p->m_nPercent = 100;
    p->m_strFileID = "n9";
    p->m_strTaskType = "上传完成";
    p->m_strTaskCompleteTime = "2026-12-15_20:00:00:1";
    // Never inserted, so its update and later its delete must match no row.
    auto other = Packet("/home/u/other.txt");
    // The flags are named in a different order from the one expected below, which the module
    // decides. Five flags set six columns, because the MD5 flag covers FileMD5 and FileSliceMD5.
    // Percent must appear once: the update of the other task finds no row, and operation 0x7
    // leaves no trace.
    OneBatch({Request(TABLE_UPDATE | TABLE_FIELD_COMPLETETIME | TABLE_FIELD_PERCENT | TABLE_FIELD_MD5 |
                          TABLE_FIELD_TASKTYPE | TABLE_FIELD_FILEID,
                      p),
              Request(TABLE_UPDATE | TABLE_FIELD_PERCENT, other), Request(0x7, p)});
    {
        CppSQLite3DB db;
        ASSERT_EQ(db.open(path_.c_str()), 0);
        std::vector<std::string> order;
        for (CppSQLite3Query q = db.execQuery("select col from seen order by rowid;"); !q.eof(); q.nextRow())
            order.push_back(q.getStringField(0));
        EXPECT_EQ(order, (std::vector<std::string>{"FileMD5", "FileSliceMD5", "Percent", "FileID", "TaskType",
                                                   "TaskCompleteTime"}));
    }
    {
        CDatabaseModule table(path_);
        PacketList tasks;
        table.LoadTasks(tasks);
        ASSERT_EQ(tasks.size(), 1u);
        EXPECT_EQ(tasks[0]->m_nTaskType, 3);
        EXPECT_EQ(tasks[0]->m_nChunkCount, 2u);
        EXPECT_EQ(tasks[0]->m_strFileID, "n9");
        EXPECT_EQ(tasks[0]->m_strTaskCompleteTime, "2026-12-15_20:00:00:1");
    }
    OneBatch({Request(TABLE_DELETE, other), Request(TABLE_DELETE, p)});
    CDatabaseModule table(path_);
    PacketList tasks;
    table.LoadTasks(tasks);
    EXPECT_TRUE(tasks.empty());
}

TEST_F(TaskTable, RowsWithNullAndUnknownKindsAreReadAsTheyCan)
{
    // A table made by another writer, without the NOT NULL constraints.
    std::string cols;
    // Starts at 1 because FT_Index is declared separately as the key.
    for (int i = 1; i < 23; ++i)
        cols += std::string(i > 1 ? "," : "") + CDatabaseModule::kColumns[i];
    Exec("create table T_Grellin (FT_Index integer primary key," + cols + ");");
    // The sixth value is NULL, and this row is expected to be left out of the loaded tasks.
    Exec("insert into T_Grellin (" + cols +
         ") values ('/a','','','1','',NULL,'','','','0','','文件上传','','','','','h','80','0','u','u','');");
    // Complete apart from a kind word that is not known, so the row is kept with task type 0.
    Exec("insert into T_Grellin (" + cols +
         ") values ('/b','','','1','','','','','','0','','other','','','','','h','80','0','u','u','');");
    CDatabaseModule table(path_);
    PacketList tasks;
    table.LoadTasks(tasks);
    ASSERT_EQ(tasks.size(), 1u);
    EXPECT_EQ(tasks[0]->m_strFullFileName, "/b");
    EXPECT_EQ(tasks[0]->m_nTaskType, 0);
}

TEST_F(TaskTable, WaitsForAnotherWriterAndSurvivesAnUnopenableFile)
{
    {
        CDatabaseModule created(path_);
    }
    {
        // Opened before the lock is taken, so that only the insert meets it. The writer is
        // declared later and closes first, after which the module's destructor finishes the
        // insert.
        CDatabaseModule table(path_);
        CppSQLite3DB writer;
        ASSERT_EQ(writer.open(path_.c_str()), 0);
        // An exclusive transaction keeps other connections from writing until the commit.
        writer.execDML("begin exclusive;");
        table.PushRequest(Request(TABLE_INSERT, Packet("/waited")));
        // The writer thread meets the lock within this while (nothing outside
        // the library shows its wait); it waits, not fails.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        writer.execDML("commit;");
    }
    {
        CDatabaseModule table(path_);
        PacketList tasks;
        table.LoadTasks(tasks);
        ASSERT_EQ(tasks.size(), 1u);
        EXPECT_EQ(tasks[0]->m_strFullFileName, "/waited");
    }

    // SQLite creates a missing file but not missing folders, so this open fails.
    const std::string missing = folder_ + "/no/such/folder/VorUzur.sqlite";
    CDatabaseModule table(missing);
    std::promise<size_t> loaded;
    table.RegisterTaskCenter([&](PacketList& tasks) { loaded.set_value(tasks.size()); });
    table.PushRequest(Request(TABLE_INSERT, Packet("/lost")));
    table.PushRequest(Request(TABLE_UPDATE | TABLE_FIELD_PERCENT, Packet("/lost")));
    // Queued last, so its answer comes after both writes were tried. The callback must still run,
    // with an empty list, or the get below would block forever.
    table.PushRequest(Request(TABLE_LOAD_ALL, nullptr));
    EXPECT_EQ(loaded.get_future().get(), 0u);
    EXPECT_FALSE(fs::exists(missing));
}

} // namespace
