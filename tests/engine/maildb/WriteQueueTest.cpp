#include "MailDbTestUtil.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

using WriteQueue = MailDbTest;

namespace {

// The row as the other deliverables would read it.
struct Row
{
    int account = -1, folder = -1, read = -1, flag = -1, priority = -1, cloud = -1, type = -1, size = -1,
        attach = -1;
    std::string uidl, text2, saveFile;
    std::wstring html;
};

Row ReadRow(CppSQLite3DB& raw, CEmailDatabase& db, int32_t id)
{
    Row r;
    CppSQLite3Statement st = raw.compileStatement("SELECT * FROM Email WHERE ID = ?");
    st.bind(1, id);
    CppSQLite3Query q = st.execQuery();
    if (q.eof())
        return r;
    r.account = q.getIntField("mAccountID");
    r.folder = q.getIntField("mMailBoxID");
    r.read = q.getIntField("mIsRead");
    r.flag = q.getIntField("mIsFlag");
    r.priority = q.getIntField("mPriority");
    r.cloud = q.getIntField("mIsSaveCloud");
    r.type = q.getIntField("mMailType");
    r.size = q.getIntField("mSize");
    r.attach = q.getIntField("mHasAttach");
    r.uidl = q.getStringField("mUidl");
    r.text2 = q.getStringField("mMailType_Text2");
    r.saveFile = q.getStringField("mSourceSaveFile");
    db.GetEmailHtml(id, r.html);
    return r;
}

MailEnvelope Plain()
{
    MailEnvelope m;
    m.mCreateDate = L"2026-03-01 10:00:00";
    m.mUidl = L"7";
    m.mSize = 100;
    return m;
}

// Stops the write of one mail's queued entry where it starts, with the
// write lock held, until released. The database's hook keeps it alive.
struct HeldEntryWrite
{
    static std::shared_ptr<HeldEntryWrite> On(CEmailDatabase& db, int32_t mailId)
    {
        auto held = std::make_shared<HeldEntryWrite>();
        db.beforeEntryWriteForTesting = [held, mailId](int32_t id) {
            if (id != mailId)
                return;
            std::unique_lock<std::mutex> l(held->lock);
            held->bWriting = true;
            held->changed.notify_all();
            held->changed.wait(l, [&] { return held->bRelease; });
        };
        return held;
    }
    void WaitWriting()
    {
        std::unique_lock<std::mutex> l(lock);
        changed.wait(l, [&] { return bWriting; });
    }
    void Release()
    {
        std::lock_guard<std::mutex> l(lock);
        bRelease = true;
        changed.notify_all();
    }

    std::mutex lock;
    std::condition_variable changed;
    bool bWriting = false, bRelease = false;
};

typedef std::function<void(CEmailDatabase&, MailEnvelope&)> Step;

Step Move(int account, int folder, const wchar_t* uidl)
{
    return [=](CEmailDatabase& db, MailEnvelope& m) {
        m.mUidl = uidl;
        db.QueueMoveEmail(m, account, folder);
    };
}
Step Flags(bool read, bool flag, int priority, bool cloud)
{
    return [=](CEmailDatabase& db, MailEnvelope& m) {
        m.mIsRead = read;
        m.mIsFlag = flag;
        m.mPriority = priority;
        m.mIsSaveCloud = cloud;
        db.QueueFlagsUpdate(m);
    };
}
Step Content(const char* body, const wchar_t* saveFile)
{
    return [=](CEmailDatabase& db, MailEnvelope& m) {
        m.mSourceSaveFile = saveFile;
        m.mHasAttach = true;
        db.QueueContentUpdate(m, body);
    };
}
Step Type(int type, int size, const wchar_t* text2)
{
    return [=](CEmailDatabase& db, MailEnvelope& m) {
        m.mMailType = type;
        m.mSize = size;
        m.mMailType_Text2 = text2;
        db.QueueTypeUpdate(m);
    };
}
Step Uidl(const char* uidl)
{
    return [=](CEmailDatabase& db, MailEnvelope& m) { db.QueueUidlUpdate(m.ID, uidl); };
}
// A change made by another part of the engine from a stale copy of the
// record: only its own columns may reach the row.
Step StaleFlags(bool read)
{
    return [=](CEmailDatabase& db, MailEnvelope& m) {
        MailEnvelope stale = Plain();
        stale.ID = m.ID;
        stale.mIsRead = read;
        db.QueueFlagsUpdate(stale);
    };
}

} // namespace

// Every case queues changes while the writer is held, so that they merge, and
// then checks the row the writer leaves.
TEST_F(WriteQueue, ChangesOfOneMailMergeIntoOneEntry)
{
    struct Case
    {
        const char* name;
        bool bStoredFirst; // the insert has been written before the changes come
        std::vector<Step> steps;
        std::function<void(const Row&)> check;
    };
    const Case cases[] = {
        {"insert, move and flag are one insert",
         false,
         {Move(2, 9, L"55"), Flags(true, true, 5, true)},
         [](const Row& r) {
             EXPECT_EQ(r.account, 2);
             EXPECT_EQ(r.folder, 9);
             EXPECT_EQ(r.uidl, "55");
             EXPECT_EQ(r.read + r.flag + r.cloud, 3);
             EXPECT_EQ(r.priority, 5);
         }},
        {"two contents: the last body wins",
         true,
         {Content("first", L"/v/DazeroVevor/a/1/"), Content("second", L"/v/DazeroVevor/a/2/")},
         [](const Row& r) {
             EXPECT_EQ(r.html, L"second");
             EXPECT_EQ(r.saveFile, "/v/DazeroVevor/a/2/");
             EXPECT_EQ(r.attach, 1);
         }},
        {"type merged into a content change writes the size too",
         true,
         {Content("b", L"/v/DazeroVevor/a/3/"), Type(2, 777, L"k")},
         [](const Row& r) {
             EXPECT_EQ(r.type, 2);
             EXPECT_EQ(r.size, 777);
             EXPECT_EQ(r.text2, "k");
             EXPECT_EQ(r.html, L"b");
         }},
        {"uid without a pending entry reaches the row",
         true,
         {Uidl("901")},
         [](const Row& r) { EXPECT_EQ(r.uidl, "901"); }},
        {"move then uid: the later uid wins",
         true,
         {Move(1, 4, L"10"), Uidl("11")},
         [](const Row& r) {
             EXPECT_EQ(r.folder, 4);
             EXPECT_EQ(r.uidl, "11");
         }},
        {"a stale record changes only its own columns",
         true,
         {Type(3, 500, L"t"), StaleFlags(true)},
         [](const Row& r) {
             EXPECT_EQ(r.read, 1);
             EXPECT_EQ(r.type, 3);
             EXPECT_EQ(r.size, 500);
             EXPECT_EQ(r.uidl, "7");
         }},
        {"flags twice: the last state wins",
         true,
         {Flags(true, true, 1, true), Flags(false, true, 2, false)},
         [](const Row& r) {
             EXPECT_EQ(r.read, 0);
             EXPECT_EQ(r.flag, 1);
             EXPECT_EQ(r.priority, 2);
             EXPECT_EQ(r.cloud, 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_db.reset();
        RemoveDbFiles(m_path);
        MailEnvelope m = Plain();
        if (c.bStoredFirst) {
            Db().QueueInsertEmail(m, "initial", 1, 3);
            m_db.reset();
        }
        Db(false);
        if (!c.bStoredFirst)
            Db().QueueInsertEmail(m, "initial", 1, 3);
        for (const Step& step : c.steps)
            step(Db(), m);
        EXPECT_EQ(Db().PendingWrites(), 1u);
        Db().StartWriter();
        Drain();
        auto raw = Raw();
        c.check(ReadRow(*raw, Db(), m.ID));
    }
}

TEST_F(WriteQueue, ReadingContentWritesThePendingEntryFirst)
{
    Db(false);
    MailEnvelope m = Plain();
    Db().QueueInsertEmail(m, "inserted", 1, 3);
    std::wstring html;
    ASSERT_TRUE(Db().GetEmailContent(m.ID, html));
    EXPECT_EQ(html, L"inserted");
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Email WHERE ID = " + std::to_string(m.ID)), 1);

    Db().QueueContentUpdate(m, "downloaded");
    MailEnvelope flagged = m;
    flagged.mIsFlag = true;
    Db().QueueFlagsUpdate(flagged);
    ASSERT_TRUE(Db().GetEmailContent(m.ID, html));
    EXPECT_EQ(html, L"downloaded");
    EXPECT_EQ(Db().PendingWrites(), 0u);
    EXPECT_EQ(Count("SELECT mIsFlag FROM Email WHERE ID = " + std::to_string(m.ID)), 1);
}

// Queues `queued` mails from another thread while a read holds the write
// lock writing m's pending entry (after duringHold ran); true when they all
// went in before the read was let go.
bool QueuedWhileAReadWrites(CEmailDatabase& db, const MailEnvelope& m, int queued, std::wstring& html,
                            const std::function<void()>& duringHold = nullptr)
{
    const auto held = HeldEntryWrite::On(db, m.ID);
    std::thread reader([&] { db.GetEmailContent(m.ID, html); });
    held->WaitWriting();
    if (duringHold)
        duringHold();
    std::atomic<bool> bQueued{false};
    std::thread producer([&] {
        for (int i = 0; i < queued; ++i) {
            MailEnvelope other = Plain();
            db.QueueInsertEmail(other, "other", 1, 3);
            // A running writer, woken by each, gets its turn at the queue.
            std::this_thread::yield();
        }
        bQueued = true;
    });
    const bool bNotStalled = test_wait::WaitUntil([&] { return bQueued.load(); }, std::chrono::seconds(10));
    held->Release();
    reader.join();
    producer.join();
    return bNotStalled;
}

// A read that writes the mail's pending change first must not keep the
// queue shut while the statement runs: the download and the list go on
// queuing meanwhile.
TEST_F(WriteQueue, QueuingGoesOnWhileAReadWritesThePendingEntry)
{
    Db(false);
    MailEnvelope m = Plain();
    Db().QueueInsertEmail(m, "inserted", 1, 3);
    std::wstring html;
    EXPECT_TRUE(QueuedWhileAReadWrites(Db(), m, 1, html)) << "queuing waited for the read's write";
    EXPECT_EQ(html, L"inserted");
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Email WHERE ID = " + std::to_string(m.ID)), 1);
    EXPECT_EQ(Db().PendingWrites(), 1u);
}

// The writer waits for a write lock held elsewhere without the queue lock:
// producers go on queuing meanwhile.
TEST_F(WriteQueue, QueuingGoesOnWhileTheWriterWaitsForTheWriteLock)
{
    Db(false);
    MailEnvelope m = Plain();
    Db().QueueInsertEmail(m, "inserted", 1, 3);
    constexpr int kQueued = 1000;
    std::wstring html;
    EXPECT_TRUE(QueuedWhileAReadWrites(Db(), m, kQueued, html, [&] { Db().StartWriter(); }))
        << "queuing waited while the writer waited for the write lock";
    EXPECT_EQ(html, L"inserted");
    EXPECT_TRUE(test_wait::WaitUntil([&] { return Db().PendingWrites() == 0; }, std::chrono::seconds(60)));
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Email"), kQueued + 1);
}

TEST_F(WriteQueue, EverythingQueuedIsWrittenWhenTheDatabaseCloses)
{
    Db(false);
    std::vector<int32_t> ids;
    for (int i = 0; i < 50; ++i) {
        MailEnvelope m = Plain();
        Db().QueueInsertEmail(m, "body", 1, 3);
        m.mIsRead = true;
        Db().QueueFlagsUpdate(m);
        ids.push_back(m.ID);
    }
    m_db.reset();
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Email"), 50);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Email WHERE mIsRead = 1"), 50);
}

// Another deliverable holds the file locked: the engine waits its busy
// timeout, fails with a logged error and loses nothing.
TEST_F(WriteQueue, ALockedFileFailsClearlyAndLosesNothing)
{
    Db(true, 300);
    MailAccountInfo kept;
    kept.aEmailAddress = L"kept@example.org";
    ASSERT_TRUE(Db().InsertAccount(kept, ""));

    auto holder = Raw();
    holder->execDML("BEGIN EXCLUSIVE");
    const size_t logBefore = EngineLog().size();

    MailAccountInfo refused;
    refused.aEmailAddress = L"refused@example.org";
    EXPECT_FALSE(Db().InsertAccount(refused, ""));
    const std::wstring log = EngineLog().substr(logBefore);
    EXPECT_NE(log.find(L"SQLITE_BUSY"), std::wstring::npos) << log;

    // Queued changes wait for the lock instead of being dropped.
    MailEnvelope m = Plain();
    Db().QueueInsertEmail(m, "while locked", 1, 3);
    std::wstring html;
    Db().GetEmailContent(m.ID, html);
    EXPECT_EQ(html, L"while locked");
    EXPECT_EQ(Db().PendingWrites(), 1u);
    m.mIsRead = true;
    Db().QueueFlagsUpdate(m);

    holder->execDML("COMMIT");
    Drain();
    EXPECT_EQ(Count("SELECT mIsRead FROM Email WHERE ID = " + std::to_string(m.ID)), 1);
    ASSERT_TRUE(Db().GetEmailHtml(m.ID, html));
    EXPECT_EQ(html, L"while locked");
    EXPECT_TRUE(Db().InsertAccount(refused, ""));
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Account"), 2);
}

// Threads that queue and read at once: every mail ends with its last change
// and every read sees the body most recently queued for it.
TEST_F(WriteQueue, ConcurrentQueuingAndReading)
{
    Db();
    std::vector<std::thread> threads;
    std::atomic<int> wrongReads{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 25; ++i) {
                MailEnvelope m = Plain();
                Db().QueueInsertEmail(m, "first", 1, 10 + t);
                Db().QueueContentUpdate(m, "second " + std::to_string(m.ID));
                std::wstring html;
                if (!Db().GetEmailContent(m.ID, html) || html != L"second " + std::to_wstring(m.ID))
                    ++wrongReads;
                m.mIsRead = true;
                Db().QueueFlagsUpdate(m);
                Db().QueueMoveEmail(m, 2, 20 + t);
            }
        });
    }
    for (std::thread& th : threads)
        th.join();
    m_db.reset();
    EXPECT_EQ(wrongReads.load(), 0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Email WHERE mIsRead = 1 AND mAccountID = 2 AND mMailBoxID >= 20"),
              100);
    EXPECT_EQ(Count("SELECT COUNT(DISTINCT ID) FROM Email"), 100);
}

// A statement the file refuses is logged; the other statements of its entry
// and the entries after it are still written.
TEST_F(WriteQueue, ARefusedStatementIsLoggedAndTheRestIsWritten)
{
    MailEnvelope m = Plain();
    Db().QueueInsertEmail(m, "", 1, 3);
    Drain();
    m_db.reset();
    Raw()->execDML("CREATE TRIGGER refuse_type BEFORE UPDATE OF mMailType ON Email "
                   "BEGIN SELECT RAISE(ABORT, 'type change refused'); END");
    const size_t logBefore = EngineLog().size();

    Db(false);
    m.mMailType = 2;
    Db().QueueTypeUpdate(m);
    m.mIsFlag = true;
    Db().QueueFlagsUpdate(m);
    MailEnvelope next = Plain();
    Db().QueueInsertEmail(next, "", 1, 3);
    Db().StartWriter();
    Drain();

    EXPECT_EQ(Count("SELECT mMailType FROM Email WHERE ID = " + std::to_string(m.ID)), 0);
    EXPECT_EQ(Count("SELECT mIsFlag FROM Email WHERE ID = " + std::to_string(m.ID)), 1);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Email WHERE ID = " + std::to_string(next.ID)), 1);
    const std::wstring log = EngineLog().substr(logBefore);
    EXPECT_NE(log.find(L"type change refused"), std::wstring::npos) << log;
}

// While the writer holds a batch open, reads on other threads see only what
// was committed before it, and none of them waits for the batch.
TEST_F(WriteQueue, ReadsSeeNoneOfABatchUntilItCommits)
{
    struct Case
    {
        const char* name;
        std::function<bool(CEmailDatabase&, const MailEnvelope&)> sees; // the batch's first mail
    };
    const Case cases[] = {
        {"folder list",
         [](CEmailDatabase& db, const MailEnvelope& m) {
             std::vector<MailEnvelope> mails;
             EXPECT_TRUE(db.GetFolderEmails(3, L"a@example.org", L"INBOX", mails));
             return std::any_of(mails.begin(), mails.end(), [&](const MailEnvelope& e) { return e.ID == m.ID; });
         }},
        {"folder of a mail", [](CEmailDatabase& db, const MailEnvelope& m) { return db.GetEmailFolderId(m.ID) != 0; }},
        {"body",
         [](CEmailDatabase& db, const MailEnvelope& m) {
             std::wstring html;
             EXPECT_TRUE(db.GetEmailHtml(m.ID, html));
             return html == L"in the batch";
         }},
        {"cache folders of a folder",
         [](CEmailDatabase& db, const MailEnvelope& m) {
             std::vector<std::pair<int32_t, std::wstring>> rows;
             EXPECT_TRUE(db.GetFolderSaveFiles(3, rows));
             return std::any_of(rows.begin(), rows.end(), [&](const auto& r) { return r.first == m.ID; });
         }},
        {"largest id", [](CEmailDatabase& db, const MailEnvelope& m) { return db.GetMaxEmailID() >= m.ID; }},
    };
    Db(false);
    MailEnvelope first = Plain(), held = Plain();
    Db().QueueInsertEmail(first, "in the batch", 1, 3);
    Db().QueueInsertEmail(held, "held", 1, 3);
    // The batch has written `first` and stops at `held`, its transaction open.
    const auto hold = HeldEntryWrite::On(Db(), held.ID);
    Db().StartWriter();
    hold->WaitWriting();
    std::vector<int> seen(std::size(cases), -1);
    std::atomic<bool> bRead{false};
    std::thread reader([&] {
        for (size_t i = 0; i < std::size(cases); ++i)
            seen[i] = cases[i].sees(Db(), first) ? 1 : 0;
        bRead = true;
    });
    EXPECT_TRUE(test_wait::WaitUntil([&] { return bRead.load(); }, std::chrono::seconds(10)))
        << "a read waited for the writer's batch";
    hold->Release();
    reader.join();
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(seen[i], 0) << cases[i].name << ": a read saw the batch before its commit";
    Drain();
    for (const Case& c : cases)
        EXPECT_TRUE(c.sees(Db(), first)) << c.name << ": not seen after the commit";
}

// A body read waits for the batch that holds its mail's change, and then
// reads the committed change.
TEST_F(WriteQueue, ABodyReadSeesAChangeInTheBatchInFlight)
{
    MailEnvelope m = Plain();
    Db().QueueInsertEmail(m, "initial", 1, 3);
    Drain();
    m_db.reset();
    Db(false);
    Db().QueueContentUpdate(m, "downloaded");
    MailEnvelope held = Plain();
    Db().QueueInsertEmail(held, "held", 1, 3);
    const auto hold = HeldEntryWrite::On(Db(), held.ID);
    Db().StartWriter();
    hold->WaitWriting();
    std::wstring html;
    std::atomic<bool> bStarted{false};
    std::thread reader([&] {
        bStarted = true;
        Db().GetEmailContent(m.ID, html);
    });
    ASSERT_TRUE(test_wait::WaitUntil([&] { return bStarted.load(); }, std::chrono::seconds(10)));
    hold->Release();
    reader.join();
    EXPECT_EQ(html, L"downloaded");
}

namespace {

// Whether some of the file's bytes are still only in memory: extents the
// file system has not placed on the disk yet. bKnown is false where the
// file system does not tell.
bool WaitsForDisk(const std::string& path, bool& bKnown)
{
    bKnown = false;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    constexpr uint32_t kExtents = 16;
    alignas(fiemap) char buffer[sizeof(fiemap) + kExtents * sizeof(fiemap_extent)] = {};
    auto* map = reinterpret_cast<fiemap*>(buffer);
    map->fm_length = FIEMAP_MAX_OFFSET;
    map->fm_extent_count = kExtents;
    bKnown = ioctl(fd, FS_IOC_FIEMAP, map) == 0;
    close(fd);
    for (uint32_t i = 0; bKnown && i < map->fm_mapped_extents; ++i)
        if (map->fm_extents[i].fe_flags & (FIEMAP_EXTENT_DELALLOC | FIEMAP_EXTENT_UNKNOWN))
            return true;
    return false;
}

} // namespace

// A crash after a body's row is written must not leave a row that names a
// cache folder whose files never reached the disk: the row would say the
// body is there and it would never be fetched again. Both roads that write
// a body's row: the writer, and a read of the mail that writes its entry.
TEST_F(WriteQueue, ABodysFilesAreOnTheDiskBeforeItsRowNamesThem)
{
    for (const bool bWriter : {true, false}) {
        SCOPED_TRACE(bWriter ? "the writer" : "a read of the mail");
        const std::filesystem::path folder = m_dir / (bWriter ? "cache-writer" : "cache-read") / "mail";
        std::filesystem::create_directories(folder);
        const std::string file = (folder / "mail.eml").string();
        std::ofstream(file, std::ios::binary) << std::string(64 * 1024, 'b');
        bool bKnown = false;
        if (!WaitsForDisk(file, bKnown))
            GTEST_SKIP() << (bKnown ? "written back at once" : "the file system does not tell where data is");
        m_db.reset();
        RemoveDbFiles(m_path);
        MailEnvelope m = Plain();
        Db(bWriter).QueueInsertEmail(m, "", 1, 3);
        std::wstring html;
        if (!bWriter)
            ASSERT_TRUE(Db().GetEmailContent(m.ID, html));
        Drain();
        m.mSourceSaveFile = Utf8ToWide(folder.string() + "/");
        Db().QueueContentUpdate(m, "downloaded");
        if (!bWriter)
            ASSERT_TRUE(Db().GetEmailContent(m.ID, html));
        Drain();
        EXPECT_EQ(ReadRow(*Raw(), Db(), m.ID).saveFile, folder.string() + "/");
        EXPECT_FALSE(WaitsForDisk(file, bKnown));
    }
}
