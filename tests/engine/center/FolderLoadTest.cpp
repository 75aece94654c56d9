// A large mailbox on a real database file: the start reads no folder's mails,
// a folder is read whole when first used, and every operation on a folder
// that was never opened sees its stored mails.
#include "client/engine/center/ControlCenter.h"
#include "client/engine/maildb/EmailDatabase.h"
#include "common/CppSQLite3.h"
#include "common/StringConversion.h"
#include "common/VolumeLetter.h"
#include "mailview/panel/BulkMails.h"
#include "WaitUntil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <thread>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

const wchar_t kAddress[] = L"lazy@example.test";

struct Box
{
    const wchar_t* path;
    int mails;
    int32_t firstId;
};
// 20,000 mails in all; ids do not overlap.
const Box kBoxes[] = {{L"INBOX", 12000, 1}, {L"Archive", 6000, 20001}, {L"Sent", 2000, 40001}};

class FolderLoadTest : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_dir = fs::temp_directory_path() / ("center_folder_load_" + std::to_string(getpid()));
        fs::create_directories(s_dir / "vol" / "DazeroVevor");
        s_template = (s_dir / "template.sqlite").string();
        MailAccountInfo a;
        a.aEmailAddress = kAddress;
        a.aPop3IMAP = a.aSmtp = L"127.0.0.1";
        a.aPop3IMAPPort = a.aSmtpPort = 1;
        std::vector<std::pair<int32_t, Box>> folders;
        {
            CEmailDatabase db(s_template);
            ASSERT_TRUE(db.InsertAccount(a, ""));
            for (const Box& b : kBoxes) {
                int32_t id = 0;
                ASSERT_TRUE(db.InsertFolder(b.path, a.Id, 0, id));
                folders.emplace_back(id, b);
            }
        }
        for (const auto& [id, b] : folders)
            mailview_test::InsertMailsBySql(s_template, a.Id, id, b.mails, WideToUtf8(b.path), "lazy@example.test",
                                            b.firstId);
        // Every body is there: the start has no body to fetch and no folder to read for one.
        fs::create_directories(s_dir / "bodies");
        CppSQLite3DB sql;
        sql.open(s_template.c_str());
        CppSQLite3Statement st = sql.compileStatement("UPDATE Email SET mSourceSaveFile = ?");
        st.bind(1, (s_dir / "bodies").string().c_str());
        st.execDML();
        st.finalize();
        sql.close();
    }
    static void TearDownTestSuite() { fs::remove_all(s_dir); }

    void SetUp() override
    {
        g_wstrVolumeLetter = Utf8ToWide((s_dir / "vol").string()) + L"/";
        dbPath = (s_dir / (std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + ".sqlite"))
                     .string();
        fs::copy_file(s_template, dbPath, fs::copy_options::overwrite_existing);
        // A delete removes a mail's cache folder, which all mails here share.
        fs::create_directories(s_dir / "bodies");
        center = std::make_unique<CControlCenter>(dbPath);
        center->Init();
    }
    void TearDown() override { center.reset(); }
    void Restart()
    {
        center.reset();
        center = std::make_unique<CControlCenter>(dbPath);
        center->Init();
    }
    // The stored rows changed with the center stopped, then a start.
    void RestartAfter(const char* dml)
    {
        center.reset();
        CppSQLite3DB sql;
        sql.open(dbPath.c_str());
        sql.execDML(dml);
        sql.close();
        Restart();
    }

    bool Loaded(const wchar_t* path) { return center->Model().IsFolderLoaded(kAddress, path); }
    // The folder's mails as the database holds them, newest first.
    std::vector<MailEnvelope> Stored(const wchar_t* path)
    {
        CEmailDatabase db(dbPath);
        std::vector<MailFolderRow> rows;
        std::vector<MailEnvelope> mails;
        std::vector<MailAccountInfo> accounts;
        db.GetAllAccounts(accounts);
        db.GetAccountFolders(accounts.at(0).Id, rows);
        for (const MailFolderRow& r : rows)
            if (r.bName == path)
                db.GetFolderEmails(r.ID, kAddress, path, mails);
        return mails;
    }
    std::list<MailEnvelope> Shown(const wchar_t* path)
    {
        std::list<MailEnvelope> mails;
        EXPECT_TRUE(center->GetEmailList(kAddress, path, mails));
        return mails;
    }
    // Folder reads held at a gate until it opens: before their rows are read,
    // or after (the rows then older than what happens meanwhile).
    struct ReadGate
    {
        std::mutex lock;
        std::condition_variable opened;
        bool open = false;
        std::atomic<int> reads{0};
        void Pass()
        {
            std::unique_lock<std::mutex> hold(lock);
            opened.wait(hold, [&] { return open; });
        }
        void Open()
        {
            {
                std::lock_guard<std::mutex> hold(lock);
                open = true;
            }
            opened.notify_all();
        }
    };
    std::shared_ptr<ReadGate> GateReads(bool rowsFirst)
    {
        auto gate = std::make_shared<ReadGate>();
        CControlCenter* engine = center.get();
        engine->Model().SetReaders(
            [gate, engine, rowsFirst](int32_t folderId, std::list<HeldMail>& mails, const FolderPageSink&) {
                const bool ok = !rowsFirst || engine->Database().ReadFolderMails(folderId, mails);
                ++gate->reads;
                gate->Pass();
                return rowsFirst ? ok : engine->Database().ReadFolderMails(folderId, mails);
            },
            [engine](int32_t mailId, HeldMail& mail) { return engine->Database().ReadHeldMail(mailId, mail); });
        return gate;
    }
    void ExpectSame(const std::list<MailEnvelope>& shown, const std::vector<MailEnvelope>& stored)
    {
        ASSERT_EQ(shown.size(), stored.size());
        auto it = stored.begin();
        for (const MailEnvelope& m : shown) {
            ASSERT_EQ(m.ID, it->ID);
            EXPECT_EQ(m.mSubject, it->mSubject);
            EXPECT_EQ(m.mCreateDate, it->mCreateDate);
            EXPECT_EQ(m.mIsRead, it->mIsRead);
            EXPECT_EQ(m.mUidl, it->mUidl);
            ++it;
        }
    }

    static fs::path s_dir;
    static std::string s_template;
    std::string dbPath;
    std::unique_ptr<CControlCenter> center;
};

fs::path FolderLoadTest::s_dir;
std::string FolderLoadTest::s_template;

TEST_F(FolderLoadTest, StartReadsNoMailsAndAFolderIsReadWholeOnFirstUse)
{
    EXPECT_EQ(center->Model().RowsRead(), 0u);
    for (const Box& b : kBoxes)
        EXPECT_FALSE(Loaded(b.path)) << WideToUtf8(b.path);
    std::list<MailAccountInfo> accounts;
    center->GetAccountList(accounts);
    ASSERT_EQ(accounts.size(), 1u);
    std::list<EmailFolderNode> tree;
    ASSERT_TRUE(center->GetFolderList(kAddress, tree));
    EXPECT_EQ(tree.size(), 3u);

    // The first shown folder, read on the engine's thread.
    std::atomic<bool> done{false};
    std::list<MailEnvelope> inbox;
    const std::thread::id caller = std::this_thread::get_id();
    std::atomic<bool> elsewhere{false};
    center->ReadEmailList(kAddress, L"INBOX", [&](std::list<MailEnvelope>& mails) {
        inbox.swap(mails);
        elsewhere = std::this_thread::get_id() != caller;
        done = true;
    });
    ASSERT_TRUE(test_wait::WaitUntil([&] { return done.load(); }, std::chrono::seconds(60)));
    EXPECT_TRUE(elsewhere.load());
    ExpectSame(inbox, Stored(L"INBOX"));
    EXPECT_EQ(center->Model().RowsRead(), 12000u);
    EXPECT_TRUE(Loaded(L"INBOX"));
    EXPECT_FALSE(Loaded(L"Archive"));
    EXPECT_FALSE(Loaded(L"Sent"));

    ExpectSame(Shown(L"Archive"), Stored(L"Archive"));
    EXPECT_FALSE(Loaded(L"Sent"));
    EXPECT_EQ(center->Model().RowsRead(), 18000u);
    EXPECT_EQ(center->Model().FoldersRead(), 2u);
}

TEST_F(FolderLoadTest, OperationsOnNeverOpenedFoldersSeeTheirStoredMails)
{
    // A mail's content: no other folder is read for it (its body fetch may read its own).
    std::wstring content;
    EXPECT_TRUE(center->GetEmailContent(40005, content));
    EXPECT_FALSE(Loaded(L"Archive"));
    EXPECT_FALSE(Loaded(L"INBOX"));

    // Receive: UIDs already stored in a folder never opened are not new.
    {
        std::lock_guard<std::recursive_mutex> lock(center->Model().Mutex());
        EmailFolder* archive = nullptr;
        ASSERT_TRUE(center->Model().FindAccountFolder(kAddress, L"Archive", archive));
        ImapUidList uids;
        for (int i = 1; i <= 6001; ++i)
            uids[i] = std::to_string(i);
        ASSERT_TRUE(center->Model().SelectNewImapUids(*archive, uids));
        ASSERT_EQ(uids.size(), 1u);
        EXPECT_EQ(uids.begin()->second, "6001");
        EmailFolder* inbox = nullptr;
        ASSERT_TRUE(center->Model().FindAccountFolder(kAddress, L"INBOX", inbox));
        EXPECT_NE(HeldUid(center->Model(), *inbox, L"12000"), nullptr);
        EXPECT_EQ(HeldUid(center->Model(), *inbox, L"12001"), nullptr);
    }

    Restart();
    // A move out of a folder and into one, both never opened: the target holds
    // its stored mails and the moved one, once.
    {
        std::lock_guard<std::recursive_mutex> lock(center->Model().Mutex());
        EmailAccount* account = nullptr;
        ASSERT_TRUE(center->Model().FindEmailAccount(kAddress, account));
        ASSERT_TRUE(center->Model().MoveEmail(*account, 20010, L"Archive", L"Sent"));
    }
    std::list<MailEnvelope> sent = Shown(L"Sent");
    EXPECT_EQ(sent.size(), 2001u);
    EXPECT_EQ(std::count_if(sent.begin(), sent.end(), [](const MailEnvelope& m) { return m.ID == 20010; }), 1);
    EXPECT_EQ(Shown(L"Archive").size(), 5999u);

    // A delete in a folder never opened, as stored: a fresh start reads it so.
    Restart();
    EXPECT_TRUE(center->DeleteEmail(kAddress, 15, L"INBOX"));
    EXPECT_EQ(Shown(L"INBOX").size(), 11999u);
    Restart();
    EXPECT_FALSE(Loaded(L"INBOX"));
    std::list<MailEnvelope> inbox = Shown(L"INBOX");
    EXPECT_EQ(inbox.size(), 11999u);
    EXPECT_EQ(std::count_if(inbox.begin(), inbox.end(), [](const MailEnvelope& m) { return m.ID == 15; }), 0);
}

// One mail looked up by id, as a click shows it, is read from its row: its
// folder stays unread, and the record is the one the folder's read gives.
TEST_F(FolderLoadTest, AMailLookedUpByIdReadsNoFolder)
{
    struct Case
    {
        int32_t id;
        const wchar_t* folder;
    };
    for (const Case& c : {Case{40005, L"Sent"}, Case{20001, L"Archive"}, Case{12000, L"INBOX"}}) {
        SCOPED_TRACE(c.id);
        std::lock_guard<std::recursive_mutex> lock(center->Model().Mutex());
        EmailAccount* account = nullptr;
        EmailFolder* folder = nullptr;
        MailEnvelope mail;
        ASSERT_TRUE(center->Model().FindEmailByID(c.id, account, folder, mail));
        ASSERT_NE(account, nullptr);
        ASSERT_NE(folder, nullptr);
        EXPECT_EQ(account->account.aEmailAddress, kAddress);
        EXPECT_EQ(folder->strName, c.folder);
        const std::vector<MailEnvelope> stored = Stored(c.folder);
        auto it = std::find_if(stored.begin(), stored.end(), [&](const MailEnvelope& m) { return m.ID == c.id; });
        ASSERT_NE(it, stored.end());
        ExpectSame({mail}, {*it});
        EXPECT_EQ(mail.mFrom, it->mFrom);
        EXPECT_EQ(mail.mSourceSaveFile, it->mSourceSaveFile);
        EXPECT_EQ(mail.mAccountAddress, kAddress);
        EXPECT_EQ(mail.mFolderPath, c.folder);
    }
    {
        std::lock_guard<std::recursive_mutex> lock(center->Model().Mutex());
        EmailAccount* account = nullptr;
        EmailFolder* folder = nullptr;
        MailEnvelope mail;
        EXPECT_FALSE(center->Model().FindEmailByID(99999, account, folder, mail));
        EXPECT_EQ(account, nullptr);
        EXPECT_EQ(folder, nullptr);
    }
    EXPECT_EQ(center->Model().RowsRead(), 0u);
    EXPECT_EQ(center->Model().FoldersRead(), 0u);
    for (const Box& b : kBoxes)
        EXPECT_FALSE(Loaded(b.path)) << WideToUtf8(b.path);

}

// The work on one mail of a folder never opened: the body worker's lookup, a
// fetched body stored, an edit by id. No folder is read for it; the row takes
// the change and a later read of the folder gives it. A folder already read
// has its copy changed, as before.
TEST_F(FolderLoadTest, OneMailsBodyOrEditReadsNoFolder)
{
    // Each mail its own cache folder (present, so no start-up pass wants the body).
    const int32_t ids[] = {20005, 20006, 11999};
    std::string dml;
    for (int32_t id : ids) {
        const fs::path cache = s_dir / "vol" / "DazeroVevor" / std::to_string(id);
        fs::create_directories(cache);
        dml += "UPDATE Email SET mSourceSaveFile = '" + cache.string() + "' WHERE ID = " + std::to_string(id) + ";";
    }
    RestartAfter(dml.c_str());
    const std::string raw = "From: a@example.test\r\nTo: lazy@example.test\r\nSubject: body\r\n"
                            "Date: Mon, 1 Dec 2025 10:00:00 +0000\r\nMIME-Version: 1.0\r\n"
                            "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
                            "--b\r\nContent-Type: text/html; charset=utf-8\r\n\r\n<p>the body</p>\r\n"
                            "--b\r\nContent-Type: application/octet-stream; name=\"a.bin\"\r\n"
                            "Content-Disposition: attachment; filename=\"a.bin\"\r\n"
                            "Content-Transfer-Encoding: base64\r\n\r\nAAECAwQF\r\n--b--\r\n";
    struct Case
    {
        int32_t id;
        const wchar_t* folder;
        bool opened; // shown before the body came
    };
    const Case cases[] = {{ids[0], L"Archive", false}, {ids[1], L"Archive", false}, {ids[2], L"INBOX", true}};
    ASSERT_EQ(Shown(L"INBOX").size(), 12000u);
    const size_t readBefore = center->Model().FoldersRead();
    std::vector<MailEnvelope> before;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const std::vector<MailEnvelope> stored = Stored(c.folder);
        auto row = std::find_if(stored.begin(), stored.end(), [&](const MailEnvelope& m) { return m.ID == c.id; });
        ASSERT_NE(row, stored.end());
        before.push_back(*row);
        EmailFetchTask task{*row, kAddress, c.folder, nullptr, nullptr};
        ASSERT_TRUE(center->SaveFetchedEmail(raw, task));
        EXPECT_EQ(Loaded(c.folder), c.opened);
    }
    EXPECT_EQ(center->Model().FoldersRead(), readBefore);
    EXPECT_FALSE(Loaded(L"Archive"));

    // The body worker's lookup of a queued mail: its row, the folder unread.
    MailEnvelope one;
    ASSERT_TRUE(center->GetOneEmailInfo(kAddress, L"Archive", 20005, one));
    EXPECT_NE(one.mSourceSaveFile, before[0].mSourceSaveFile);
    EXPECT_EQ(one.mUidl, before[0].mUidl);
    EXPECT_FALSE(center->GetOneEmailInfo(kAddress, L"Sent", 20005, one));
    EXPECT_FALSE(center->GetOneEmailInfo(kAddress, L"Archive", 99999, one));

    // An edit by id of a mail of the folder never opened: the row takes what it queues.
    ASSERT_TRUE(center->EditEmailByID(20006, [&](MailEnvelope& m) {
        m.mIsFlag = true;
        center->Database().QueueFlagsUpdate(m);
    }));
    EXPECT_FALSE(center->EditEmailByID(99999, [](MailEnvelope&) {}));
    EXPECT_EQ(center->Model().FoldersRead(), readBefore);
    EXPECT_FALSE(Loaded(L"Archive"));
    ASSERT_TRUE(test_wait::WaitUntil([&] { return center->Database().PendingWrites() == 0; }));

    // The rows as the bodies left them, as the model's copy of the folder
    // read (the last case) has it, the mails' other states kept; the model's
    // copies (the folder read now) the same.
    MailEnvelope shown;
    ASSERT_TRUE(center->GetEmailInfo(kAddress, cases[2].folder, cases[2].id, shown));
    EXPECT_GT(shown.mSize, 0);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.id);
        const std::vector<MailEnvelope> stored = Stored(c.folder);
        auto row = std::find_if(stored.begin(), stored.end(), [&](const MailEnvelope& m) { return m.ID == c.id; });
        ASSERT_NE(row, stored.end());
        EXPECT_NE(row->mSourceSaveFile, before[i].mSourceSaveFile);
        EXPECT_TRUE(fs::is_directory(WideToUtf8(row->mSourceSaveFile)));
        EXPECT_EQ(row->mHasAttach, shown.mHasAttach);
        EXPECT_EQ(row->mAttachmentList.size(), shown.mAttachmentList.size());
        EXPECT_EQ(row->mMailType, shown.mMailType);
        EXPECT_EQ(row->mSize, shown.mSize);
        EXPECT_EQ(row->mIsRead, before[i].mIsRead);
        EXPECT_EQ(row->mUidl, before[i].mUidl);
        EXPECT_EQ(row->mIsFlag, c.id == 20006);
        std::wstring html;
        ASSERT_TRUE(center->GetEmailHtml(c.id, html));
        EXPECT_NE(html.find(L"the body"), std::wstring::npos);
        MailEnvelope held;
        ASSERT_TRUE(center->GetEmailInfo(kAddress, c.folder, c.id, held));
        EXPECT_EQ(held.mSourceSaveFile, row->mSourceSaveFile);
        EXPECT_EQ(held.mSize, row->mSize);
        EXPECT_EQ(held.mHasAttach, row->mHasAttach);
        EXPECT_EQ(held.mIsFlag, row->mIsFlag);
        EXPECT_EQ(held.mAttachmentList.size(), row->mAttachmentList.size());
    }
}

// The body worker takes a queued mail of a folder never opened without
// reading the folder, also when the server cannot be reached.
TEST_F(FolderLoadTest, TheBodyWorkerReadsNoFolderForAQueuedMail)
{
    const int wakes = CDownEmailThread::s_nWakeCount;
    CDownEmailThread::s_nWakeCount = std::max(wakes, 10);
    std::atomic<int32_t> answer{0};
    MailEnvelope mail;
    mail.ID = 20007;
    mail.mSize = 100;
    EmailFetchTask task{mail, kAddress, L"Archive", [](MailTaskResult result, void* context) {
                            static_cast<std::atomic<int32_t>*>(context)->store(result.value);
                        },
                        &answer};
    ASSERT_TRUE(center->DownEmailThread().AddTask(task));
    center->DownEmailThread().Wake();
    ASSERT_TRUE(test_wait::WaitUntil([&] { return answer.load() != 0; }, std::chrono::seconds(60)));
    EXPECT_LT(answer.load(), 0);
    EXPECT_EQ(center->Model().FoldersRead(), 0u);
    EXPECT_FALSE(Loaded(L"Archive"));
    center->Quit();
    CDownEmailThread::s_nWakeCount = std::max(wakes, CDownEmailThread::s_nWakeCount.load());
}

// The start's pass over missing bodies queues those of folders never opened
// from their rows: no folder is read for it.
TEST_F(FolderLoadTest, TheMissingBodiesOfNeverOpenedFoldersAreQueuedFromTheirRows)
{
    // The worker held in its start-up pause, so the queue keeps what the pass put there.
    const DWORD pause = CDownEmailThread::s_holdPauseMs;
    const int wakes = CDownEmailThread::s_nWakeCount;
    CDownEmailThread::s_holdPauseMs = 120000;
    CDownEmailThread::s_nWakeCount = 0;
    RestartAfter("UPDATE Email SET mSourceSaveFile = '' WHERE ID IN (20003, 20004, 40002)");
    ASSERT_TRUE(test_wait::WaitUntil([&] { return center->DownEmailThread().PendingCount() == 3; },
                                     std::chrono::seconds(60)));
    EXPECT_EQ(center->Model().FoldersRead(), 0u);
    for (const Box& b : kBoxes)
        EXPECT_FALSE(Loaded(b.path)) << WideToUtf8(b.path);
    std::set<std::pair<int32_t, std::wstring>> queued;
    EmailFetchTask next;
    while (center->DownEmailThread().GetNextTask(next)) {
        queued.emplace(next.envelope.ID, next.strFolder);
        EXPECT_EQ(next.envelope.mSize, 0) << next.envelope.ID; // the rows' size
    }
    EXPECT_EQ(queued, (std::set<std::pair<int32_t, std::wstring>>{
                          {20003, L"Archive"}, {20004, L"Archive"}, {40002, L"Sent"}}));
    // The stop ends the pause; the settings come back once the worker is gone.
    center.reset();
    CDownEmailThread::s_holdPauseMs = pause;
    CDownEmailThread::s_nWakeCount = std::max(wakes, CDownEmailThread::s_nWakeCount.load());
}

// A move from the shown folder into one never opened (the window's move runs
// on its own thread) does not read the target: the mail waits there for the
// read, which holds it once, in its place by date, before and after a restart.
TEST_F(FolderLoadTest, AMoveIntoANeverOpenedFolderDoesNotReadIt)
{
    // Local mails: the move needs no server.
    RestartAfter("UPDATE Email SET mUidl = '' WHERE ID IN (7, 8)");
    ASSERT_EQ(Shown(L"INBOX").size(), 12000u);
    const size_t rows = center->Model().RowsRead();
    ASSERT_TRUE(center->MoveEmail(kAddress, 7, L"INBOX", L"Archive"));
    EXPECT_FALSE(Loaded(L"Archive"));
    EXPECT_EQ(center->Model().RowsRead(), rows);
    ASSERT_TRUE(center->MoveEmail(kAddress, 8, L"INBOX", L"Archive"));
    ASSERT_TRUE(test_wait::WaitUntil([&] { return center->Database().PendingWrites() == 0; }, std::chrono::seconds(60)));

    for (int run = 0; run < 2; ++run) {
        const std::list<MailEnvelope> archive = Shown(L"Archive");
        EXPECT_EQ(archive.size(), 6002u) << run;
        for (int32_t id : {7, 8})
            EXPECT_EQ(std::count_if(archive.begin(), archive.end(), [&](const MailEnvelope& m) { return m.ID == id; }),
                      1)
                << id << " " << run;
        EXPECT_TRUE(std::is_sorted(archive.begin(), archive.end(), [](const MailEnvelope& a, const MailEnvelope& b) {
            return a.mCreateDate > b.mCreateDate;
        })) << run;
        EXPECT_EQ(Shown(L"INBOX").size(), 11998u) << run;
        Restart();
    }
}

// A move out of a folder never opened (a local mail: no server) reads
// neither folder: the row moves at once, the target holds the mail once.
TEST_F(FolderLoadTest, AMoveOutOfANeverOpenedFolderDoesNotReadIt)
{
    RestartAfter("UPDATE Email SET mUidl = '' WHERE ID = 20011");
    ASSERT_TRUE(center->MoveEmail(kAddress, 20011, L"Archive", L"Sent"));
    EXPECT_FALSE(Loaded(L"Archive"));
    EXPECT_FALSE(Loaded(L"Sent"));
    EXPECT_EQ(center->Model().FoldersRead(), 0u);
    MailEnvelope moved;
    EXPECT_FALSE(center->GetOneEmailInfo(kAddress, L"Archive", 20011, moved));
    ASSERT_TRUE(center->GetOneEmailInfo(kAddress, L"Sent", 20011, moved));
    EXPECT_EQ(moved.mFolderPath, L"Sent");
    for (int run = 0; run < 2; ++run) {
        const std::list<MailEnvelope> sent = Shown(L"Sent");
        EXPECT_EQ(sent.size(), 2001u) << run;
        EXPECT_EQ(
            std::count_if(sent.begin(), sent.end(), [](const MailEnvelope& m) { return m.ID == 20011; }), 1)
            << run;
        const std::list<MailEnvelope> archive = Shown(L"Archive");
        EXPECT_EQ(archive.size(), 5999u) << run;
        EXPECT_EQ(std::count_if(archive.begin(), archive.end(),
                                [](const MailEnvelope& m) { return m.ID == 20011; }),
                  0)
            << run;
        Restart();
    }
}

// The one-mail operations that need no server (a local mail, a body
// present) on a folder never opened: each answers from or changes the mail's
// row, and no folder is read.
TEST_F(FolderLoadTest, OneMailOperationsWithoutAServerReadNoFolder)
{
    // 20012 to 20014 local; each its own cache folder with its message file.
    std::string dml = "UPDATE Email SET mUidl = '', mIsRead = 0 WHERE ID IN (20012, 20013, 20014);";
    for (int32_t id : {20012, 20013, 20014}) {
        const std::string name = "one-" + std::to_string(id);
        const fs::path cache = s_dir / "vol" / "DazeroVevor" / name;
        fs::create_directories(cache / "sec");
        std::ofstream(cache / (name + ".eml")) << "Subject: one\r\n\r\nbody\r\n";
        dml += "UPDATE Email SET mSourceSaveFile = '" + cache.string() +
               "' WHERE ID = " + std::to_string(id) + ";";
    }
    RestartAfter(dml.c_str());
    const fs::path exported = s_dir / "exported.eml";
    fs::remove(exported);
    std::atomic<int32_t> cached{0};
    struct Case
    {
        const char* what;
        std::function<bool()> run;
    };
    const Case cases[] = {
        {"read", [&] { return center->SetEmailState(kAddress, L"Archive", 20012, 0x1, true, false, 0); }},
        {"marked", [&] { return center->MarkEmail(kAddress, L"Archive", 20013); }},
        {"exported",
         [&] { return center->ExportEmail(kAddress, L"Archive", 20014, Utf8ToWide(exported.string())); }},
        {"its secure copies removed", [&] { return center->DeleteSecFolder(kAddress, L"Archive", 20014); }},
        {"withdrawn (a plain mail: nothing to do)",
         [&] { return center->WithdrawEmail(kAddress, 20014, L"Archive"); }},
        {"fetched by the user (the body there)",
         [&] {
             int32_t id = 20014;
             return center->RecvEmailByID(
                        kAddress, L"Archive", id,
                        [](MailTaskResult r, void* c) {
                            static_cast<std::atomic<int32_t>*>(c)->store(r.value);
                        },
                        &cached) &&
                    cached.load() == 20014;
         }},
        {"deleted", [&] { return center->DeleteEmail(kAddress, 20014, L"Archive"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(c.run());
        EXPECT_FALSE(Loaded(L"Archive"));
        EXPECT_EQ(center->Model().FoldersRead(), 0u);
    }
    EXPECT_TRUE(fs::exists(exported));
    ASSERT_TRUE(test_wait::WaitUntil([&] { return center->Database().PendingWrites() == 0; }));
    const std::vector<MailEnvelope> stored = Stored(L"Archive");
    auto row = [&](int32_t id) {
        auto it =
            std::find_if(stored.begin(), stored.end(), [&](const MailEnvelope& m) { return m.ID == id; });
        return it == stored.end() ? nullptr : &*it;
    };
    ASSERT_NE(row(20012), nullptr);
    EXPECT_TRUE(row(20012)->mIsRead);
    ASSERT_NE(row(20013), nullptr);
    EXPECT_TRUE(row(20013)->mIsSaveCloud);
    EXPECT_EQ(row(20014), nullptr);
    // Read now, the model's copies are the rows.
    const std::list<MailEnvelope> archive = Shown(L"Archive");
    EXPECT_EQ(archive.size(), 5999u);
    for (const MailEnvelope& m : archive)
        if (m.ID == 20012 || m.ID == 20013) {
            EXPECT_EQ(m.mIsRead, row(m.ID)->mIsRead);
            EXPECT_EQ(m.mIsSaveCloud, row(m.ID)->mIsSaveCloud);
        }
}

TEST_F(FolderLoadTest, AMailWrittenBeforeItsFolderIsReadIsHeldOnce)
{
    // The writer may store a queued mail before the model is given it.
    int32_t accountId = 0, folderId = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(center->Model().Mutex());
        EmailAccount* account = nullptr;
        EmailFolder* archive = nullptr;
        ASSERT_TRUE(center->Model().FindEmailAccount(kAddress, account));
        ASSERT_TRUE(center->Model().FindFolderOfAccount(*account, L"Archive", archive));
        accountId = account->account.Id;
        folderId = archive->ID;
    }
    MailEnvelope mail;
    mail.mSubject = L"added";
    mail.mCreateDate = L"2026-06-01 10:00:00";
    mail.mUidl = L"7001";
    ASSERT_TRUE(center->Database().QueueInsertEmail(mail, "<p>x</p>", accountId, folderId));
    ASSERT_TRUE(test_wait::WaitUntil([&] { return center->Database().PendingWrites() == 0; }, std::chrono::seconds(60)));
    ASSERT_TRUE(center->Model().AppendEmail(kAddress, L"Archive", mail));
    std::list<MailEnvelope> archive = Shown(L"Archive");
    EXPECT_EQ(archive.size(), 6001u);
    EXPECT_EQ(std::count_if(archive.begin(), archive.end(), [&](const MailEnvelope& m) { return m.ID == mail.ID; }),
              1);
    EXPECT_EQ(archive.front().mSubject, L"added");
}

// A second start of the same engine (a second view calls it) keeps what the
// folders it holds know and the database may not have yet, such as the cache
// folder of a body just stored: the decryption looked there.
TEST_F(FolderLoadTest, ASecondStartKeepsTheHeldFoldersAsTheyAre)
{
    ASSERT_EQ(Shown(L"Archive").size(), 6000u);
    const std::wstring cache = Utf8ToWide((s_dir / "bodies" / "fresh").string());
    ASSERT_TRUE(center->Model().EditEmail(kAddress, L"Archive", 20003,
                                          [&](MailEnvelope& m) { m.mSourceSaveFile = cache; }));
    center->Init();
    EXPECT_TRUE(Loaded(L"Archive"));
    EXPECT_FALSE(Loaded(L"INBOX"));
    const std::list<MailEnvelope> archive = Shown(L"Archive");
    EXPECT_EQ(archive.size(), 6000u);
    auto it = std::find_if(archive.begin(), archive.end(), [](const MailEnvelope& m) { return m.ID == 20003; });
    ASSERT_NE(it, archive.end());
    EXPECT_EQ(it->mSourceSaveFile, cache);
    std::list<EmailFolderNode> tree;
    ASSERT_TRUE(center->GetFolderList(kAddress, tree));
    EXPECT_EQ(tree.size(), 3u);
}

// Two threads that need a folder not read yet (the receive and the folder
// reader, at a folder click) read it once: the second waits for the first.
TEST_F(FolderLoadTest, TwoLoadsOfOneFolderReadItOnce)
{
    auto gate = GateReads(false);
    std::thread first([&] { EXPECT_TRUE(center->Model().LoadFolder(kAddress, L"Archive")); });
    ASSERT_TRUE(test_wait::WaitUntil([&] { return gate->reads.load() == 1; }));
    std::thread second([&] { EXPECT_TRUE(center->Model().LoadFolder(kAddress, L"Archive")); });
    // The second either waits for the first's read or reads the folder itself.
    EXPECT_TRUE(
        test_wait::WaitUntil([&] { return center->Model().ReadsAwaited() == 1 || gate->reads.load() == 2; }));
    gate->Open();
    first.join();
    second.join();
    EXPECT_EQ(gate->reads.load(), 1);
    EXPECT_EQ(center->Model().RowsRead(), 6000u);
    ExpectSame(Shown(L"Archive"), Stored(L"Archive"));
}

// A body stored while its folder's read is on its way, the rows read before
// the store: the model's copy the read gives takes the body too.
TEST_F(FolderLoadTest, ABodyStoredWhileItsFolderIsReadReachesTheReadsCopy)
{
    auto gate = GateReads(true);
    const std::vector<MailEnvelope> stored = Stored(L"Archive");
    auto row = std::find_if(stored.begin(), stored.end(), [](const MailEnvelope& m) { return m.ID == 20008; });
    ASSERT_NE(row, stored.end());
    const std::wstring before = row->mSourceSaveFile;
    std::thread reading([&] { EXPECT_TRUE(center->Model().LoadFolder(kAddress, L"Archive")); });
    ASSERT_TRUE(test_wait::WaitUntil([&] { return gate->reads.load() == 1; }));
    EmailFetchTask task{*row, kAddress, L"Archive", nullptr, nullptr};
    std::thread saving([&] {
        EXPECT_TRUE(center->SaveFetchedEmail("Subject: late\r\n\r\nlate body\r\n", task));
    });
    // The store's row written: it waits for the read, or has found the folder read.
    std::wstring written;
    ASSERT_TRUE(test_wait::WaitUntil([&] {
        const std::vector<MailEnvelope> now = Stored(L"Archive");
        auto it = std::find_if(now.begin(), now.end(), [](const MailEnvelope& m) { return m.ID == 20008; });
        written = it == now.end() ? L"" : it->mSourceSaveFile;
        return written != before;
    }, std::chrono::seconds(60)));
    gate->Open();
    reading.join();
    saving.join();
    MailEnvelope held;
    ASSERT_TRUE(center->Model().FindEmail(kAddress, L"Archive", 20008, held));
    EXPECT_EQ(held.mSourceSaveFile, written);
}

// A load that waits for another thread's read of its folder (the view's
// read behind the receive's) is given that read's newest page as it comes
// or at once if it came, while the rest is still read.
TEST_F(FolderLoadTest, ALoadWaitingForAnotherReadGetsItsNewestPage)
{
    for (const bool pageFirst : {false, true}) {
        SCOPED_TRACE(pageFirst ? "the page in before the second load" : "the second load waits before the page");
        Restart();
        struct Gate
        {
            std::mutex lock;
            std::condition_variable changed;
            bool start = false, finish = false;
            std::atomic<int> reads{0}, pages{0};
        };
        auto gate = std::make_shared<Gate>();
        auto wait = [gate](bool Gate::*open) {
            std::unique_lock<std::mutex> lock(gate->lock);
            gate->changed.wait(lock, [&] { return (*gate).*open; });
        };
        auto opens = [gate](bool Gate::*open) {
            {
                std::lock_guard<std::mutex> lock(gate->lock);
                (*gate).*open = true;
            }
            gate->changed.notify_all();
        };
        CControlCenter* engine = center.get();
        // The first read holds before it starts, and again after its page.
        engine->Model().SetReaders(
            [gate, engine, wait](int32_t folderId, std::list<HeldMail>& mails, const FolderPageSink& page) {
                ++gate->reads;
                wait(&Gate::start);
                return engine->Database().ReadFolderMails(folderId, mails, [&](const std::list<HeldMail>& rows) {
                    if (page)
                        page(rows);
                    ++gate->pages;
                    wait(&Gate::finish);
                });
            },
            [engine](int32_t mailId, HeldMail& mail) { return engine->Database().ReadHeldMail(mailId, mail); });
        std::thread first([&] { EXPECT_TRUE(center->Model().LoadFolder(kAddress, L"Archive")); });
        ASSERT_TRUE(test_wait::WaitUntil([&] { return gate->reads.load() == 1; }));
        if (pageFirst) {
            opens(&Gate::start);
            ASSERT_TRUE(test_wait::WaitUntil([&] { return gate->pages.load() == 1; }));
        }
        std::mutex heardLock;
        std::vector<int32_t> heard;
        std::atomic<int> heardPages{0};
        std::thread second([&] {
            EXPECT_TRUE(center->Model().LoadFolder(kAddress, L"Archive", [&](const std::list<HeldMail>& rows) {
                std::lock_guard<std::mutex> lock(heardLock);
                for (const HeldMail& m : rows)
                    heard.push_back(m.ID);
                ++heardPages;
            }));
        });
        if (!pageFirst) {
            ASSERT_TRUE(test_wait::WaitUntil([&] { return center->Model().ReadsAwaited() == 1; }));
            opens(&Gate::start);
        }
        // The first read is held after its page: the second has it meanwhile.
        EXPECT_TRUE(test_wait::WaitUntil([&] { return heardPages.load() == 1; }));
        EXPECT_FALSE(Loaded(L"Archive"));
        opens(&Gate::finish);
        first.join();
        second.join();
        EXPECT_EQ(heardPages.load(), 1);
        EXPECT_EQ(gate->reads.load(), 1);
        const std::vector<MailEnvelope> stored = Stored(L"Archive");
        ASSERT_EQ(heard.size(), kFolderFirstPage);
        for (size_t i = 0; i < heard.size(); ++i)
            ASSERT_EQ(heard[i], stored[i].ID) << i;
        ExpectSame(Shown(L"Archive"), stored);
    }
}

// A folder's digest names its mails as the model holds them: the same
// mails give the same digest and no copy; any change to them gives another.
TEST_F(FolderLoadTest, TheFolderDigestChangesWithEveryChangeOfItsMails)
{
    const wchar_t* path = L"Sent";
    uint64_t digest = 0;
    bool same = true;
    std::list<MailEnvelope> mails;
    ASSERT_TRUE(center->GetEmailListUnlessSame(kAddress, path, mails, digest, same));
    EXPECT_FALSE(same);
    EXPECT_NE(digest, 0u);
    ExpectSame(mails, Stored(path));
    const int32_t id = mails.front().ID;
    auto edit = [&](const std::function<void(MailEnvelope&)>& change) {
        return [&, change] { ASSERT_TRUE(center->Model().EditEmail(kAddress, path, id, change)); };
    };
    struct Change
    {
        const char* what;
        std::function<void()> make;
    };
    const Change changes[] = {
        {"read flag", edit([](MailEnvelope& m) { m.mIsRead = !m.mIsRead; })},
        {"star", edit([](MailEnvelope& m) { m.mIsFlag = !m.mIsFlag; })},
        {"subject of the same length",
         edit([](MailEnvelope& m) { m.mSubject[0] = m.mSubject[0] == L'x' ? L'y' : L'x'; })},
        {"one text's end moved into the next", edit([](MailEnvelope& m) {
             m.mTo = m.mFrom.substr(m.mFrom.size() - 1) + m.mTo;
             m.mFrom.pop_back();
         })},
        {"cache folder", edit([](MailEnvelope& m) { m.mSourceSaveFile += L"/x"; })},
        {"attachment", edit([](MailEnvelope& m) {
             m.mAttachmentList.push_back(EmailAttachItem{L"a.txt", L"1", L"/tmp", false});
         })},
        {"attachment's name", edit([](MailEnvelope& m) { m.mAttachmentList.back().strFileName = L"b.txt"; })},
        {"a mail added",
         [&] {
             MailEnvelope added;
             added.ID = 990001;
             added.mSubject = L"added";
             added.mCreateDate = L"2026-06-01 10:00:00";
             ASSERT_TRUE(center->Model().AppendEmail(kAddress, path, added));
         }},
        {"a mail removed",
         [&] {
             EmailAccount* account = nullptr;
             ASSERT_TRUE(center->Model().FindEmailAccount(kAddress, account));
             ASSERT_TRUE(center->Model().RemoveEmail(*account, path, 990001));
         }},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.what);
        // Unchanged: the caller's list is left as it is.
        std::list<MailEnvelope> kept(1);
        const uint64_t before = digest;
        ASSERT_TRUE(center->GetEmailListUnlessSame(kAddress, path, kept, digest, same));
        EXPECT_TRUE(same);
        EXPECT_EQ(digest, before);
        EXPECT_EQ(kept.size(), 1u);
        c.make();
        std::list<MailEnvelope> fresh(1);
        ASSERT_TRUE(center->GetEmailListUnlessSame(kAddress, path, fresh, digest, same));
        EXPECT_FALSE(same);
        EXPECT_NE(digest, before);
        std::list<MailEnvelope> whole;
        ASSERT_TRUE(center->GetEmailList(kAddress, path, whole));
        ASSERT_EQ(fresh.size(), whole.size());
        EXPECT_EQ(fresh.front().ID, whole.front().ID);
    }
    // Asked with no digest: the folder's, as the last answer gave it.
    uint64_t none = 0;
    std::list<MailEnvelope> again;
    ASSERT_TRUE(center->GetEmailListUnlessSame(kAddress, path, again, none, same));
    EXPECT_FALSE(same);
    EXPECT_EQ(none, digest);
}

// The records handed to the mail view are the folder's mails as the
// envelopes give them, under the same digests, on either getter.
TEST_F(FolderLoadTest, HeldMailsAnswerAsTheEnvelopesDo)
{
    const wchar_t* path = L"Archive";
    std::atomic<bool> done{false};
    HeldMailList read;
    uint64_t readDigest = 0;
    center->ReadHeldMailsWithDigest(kAddress, path, [&](HeldMailList& mails, uint64_t digest) {
        read = std::move(mails);
        readDigest = digest;
        done = true;
    });
    ASSERT_TRUE(test_wait::WaitUntil([&] { return done.load(); }, std::chrono::seconds(60)));
    ASSERT_EQ(read.places.size(), 1u);
    EXPECT_EQ(read.places[0].address, kAddress);
    EXPECT_EQ(read.places[0].path, path);
    std::list<MailEnvelope> fromRead;
    read.Envelopes(fromRead);
    ExpectSame(fromRead, Stored(path));
    EXPECT_EQ(fromRead.front().mAccountAddress, kAddress);

    uint64_t envelopeDigest = 0;
    bool same = true;
    std::list<MailEnvelope> whole;
    ASSERT_TRUE(center->GetEmailListUnlessSame(kAddress, path, whole, envelopeDigest, same));
    EXPECT_EQ(envelopeDigest, readDigest);

    HeldMailList held;
    uint64_t digest = 0;
    ASSERT_TRUE(center->GetHeldMailsUnlessSame(kAddress, path, held, digest, same));
    EXPECT_FALSE(same);
    EXPECT_EQ(digest, readDigest);
    std::list<MailEnvelope> fromHeld;
    held.Envelopes(fromHeld);
    ExpectSame(fromHeld, Stored(path));

    // Unchanged: the caller's records are left as they are.
    HeldMailList kept;
    kept.Add(MailEnvelope{});
    ASSERT_TRUE(center->GetHeldMailsUnlessSame(kAddress, path, kept, digest, same));
    EXPECT_TRUE(same);
    EXPECT_EQ(kept.size(), 1u);
    ASSERT_TRUE(center->Model().EditEmail(kAddress, path, fromHeld.front().ID,
                                          [](MailEnvelope& m) { m.mIsRead = !m.mIsRead; }));
    ASSERT_TRUE(center->GetHeldMailsUnlessSame(kAddress, path, kept, digest, same));
    EXPECT_FALSE(same);
    EXPECT_NE(digest, readDigest);
    ASSERT_EQ(kept.size(), fromHeld.size());
    EXPECT_NE(kept.mails.front().mIsRead, fromHeld.front().mIsRead);
    EXPECT_FALSE(center->GetHeldMailsUnlessSame(kAddress, L"No such folder", kept, digest, same));
}

// A window's read of a large folder hands over its newest mails first, then
// all of them; a folder held already answers whole at once.
TEST_F(FolderLoadTest, AWindowsReadGivesTheNewestMailsFirst)
{
    const std::vector<MailEnvelope> stored = Stored(L"INBOX");
    ASSERT_GT(stored.size(), kFolderFirstPage);
    for (int pass = 0; pass < 2; ++pass) {
        std::mutex lock;
        std::vector<std::pair<size_t, int32_t>> answers; // size and first mail of each, in order
        HeldMailList newest;
        std::atomic<bool> done{false};
        center->ReadHeldMailsInPages(
            kAddress, L"INBOX",
            [&](HeldMailList& mails) {
                std::lock_guard<std::mutex> hold(lock);
                answers.emplace_back(mails.size(), mails.empty() ? 0 : mails.mails.front().ID);
                newest = std::move(mails);
            },
            [&](HeldMailList& mails, uint64_t) {
                {
                    std::lock_guard<std::mutex> hold(lock);
                    answers.emplace_back(mails.size(), mails.empty() ? 0 : mails.mails.front().ID);
                }
                done = true;
            });
        ASSERT_TRUE(test_wait::WaitUntil([&] { return done.load(); }, std::chrono::seconds(60)));
        std::lock_guard<std::mutex> hold(lock);
        if (pass == 1) {
            EXPECT_EQ(answers, (std::vector<std::pair<size_t, int32_t>>{{stored.size(), stored.front().ID}}));
            continue;
        }
        ASSERT_EQ(answers.size(), 2u);
        EXPECT_EQ(answers[1], std::make_pair(stored.size(), stored.front().ID));
        ASSERT_EQ(newest.size(), kFolderFirstPage);
        ASSERT_EQ(newest.places.size(), 1u);
        EXPECT_EQ(newest.places[0].path, L"INBOX");
        std::list<MailEnvelope> envelopes;
        newest.Envelopes(envelopes);
        ExpectSame(envelopes, std::vector<MailEnvelope>(stored.begin(), stored.begin() + kFolderFirstPage));
    }
}

// The folder's index finds a mail by UID as a walk of its list finds it
// (the first that holds the UID), after every kind of change of the list.
TEST_F(FolderLoadTest, UidLookupsFollowEveryChangeOfTheList)
{
    EmailAccountList& model = center->Model();
    EmailAccount* account = nullptr;
    ASSERT_TRUE(model.FindEmailAccount(kAddress, account));
    auto mail = [](int32_t id, const wchar_t* uid, const wchar_t* date) {
        MailEnvelope m;
        m.ID = id;
        m.mUidl = uid;
        m.mCreateDate = date;
        return m;
    };
    auto editUid = [&](int32_t id, const wchar_t* uid) {
        return model.EditEmail(kAddress, L"INBOX", id, [&](MailEnvelope& m) { m.mUidl = uid; });
    };
    struct Step
    {
        const char* what;
        std::function<bool()> change;
    };
    const Step steps[] = {
        {"read from the file", [] { return true; }},
        {"received", [&] { return model.AppendEmail(kAddress, L"INBOX", mail(50001, L"12001", L"2024-01-01 00:00:00")); }},
        {"inserted by date", [&] { return model.InsertEmail(kAddress, L"INBOX", mail(50002, L"12002", L"2026-01-01 00:00:00")); }},
        {"removed", [&] { return model.RemoveEmail(*account, L"INBOX", 2); }},
        {"deleted", [&] { return center->DeleteEmail(kAddress, 4, L"INBOX"); }},
        {"moved in, its UID held here too", [&] { return model.MoveEmail(*account, 20001, L"Archive", L"INBOX"); }},
        {"moved out", [&] { return model.MoveEmail(*account, 1, L"INBOX", L"Archive"); }},
        {"UID given by an upload", [&] { return editUid(3, L"13000"); }},
        {"UID taken away", [&] { return editUid(50001, L""); }},
        {"UID of another mail, by id",
         [&] { return center->EditEmailByID(6, [](MailEnvelope& m) { m.mUidl = L"3"; }); }},
        {"envelope stored back",
         [&] {
             MailEnvelope m;
             if (!model.FindEmail(kAddress, L"INBOX", 7, m))
                 return false;
             m.mUidl = L"12001";
             return model.UpdateEmailEnvelop(*account, L"INBOX", m);
         }},
        {"held mail given again", [&] { return model.AppendEmail(kAddress, L"INBOX", mail(50002, L"12003", L"2026-01-01 00:00:00")); }},
    };
    const wchar_t* probes[] = {L"1", L"2", L"3", L"4", L"5", L"6", L"7", L"12000", L"12001", L"12002", L"12003", L"13000", L""};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        ASSERT_TRUE(step.change());
        std::lock_guard<std::recursive_mutex> lock(model.Mutex());
        for (const wchar_t* path : {L"INBOX", L"Archive"}) {
            EmailFolder* folder = nullptr;
            ASSERT_TRUE(model.FindAccountFolder(kAddress, path, folder));
            for (const wchar_t* uid : probes) {
                const HeldMail* found = HeldUid(model, *folder, uid);
                const std::string text = WideToUtf8(uid);
                auto walk = std::find_if(folder->listEmail.begin(), folder->listEmail.end(),
                                         [&](const HeldMail& m) { return m.View(HeldMail::Uidl) == text; });
                const int32_t want = text.empty() || walk == folder->listEmail.end() ? 0 : walk->ID;
                EXPECT_EQ(found ? found->ID : 0, want) << WideToUtf8(path) << " UID " << text;
            }
        }
    }
    // What the steps left, as the table means it.
    std::lock_guard<std::recursive_mutex> lock(model.Mutex());
    EmailFolder* inbox = nullptr;
    ASSERT_TRUE(model.FindAccountFolder(kAddress, L"INBOX", inbox));
    const std::pair<const wchar_t*, int32_t> left[] = {{L"1", 20001}, {L"2", 0},        {L"3", 6},
                                                       {L"4", 0},     {L"6", 0},        {L"12001", 7},
                                                       {L"12002", 0}, {L"12003", 50002}, {L"13000", 3}};
    for (const auto& [uid, id] : left) {
        const HeldMail* found = HeldUid(model, *inbox, uid);
        EXPECT_EQ(found ? found->ID : 0, id) << WideToUtf8(uid);
    }
}

// The receive's selection on a folder never opened comes from the folder's
// stored UIDs and reads no folder; it gives what the selection on the
// model's mails gives, the older mails' count too.
TEST_F(FolderLoadTest, TheNewUidsOfANeverOpenedFolderAreThoseOfItsModel)
{
    // Archive: UIDs 1 to 6,000; the oldest's UID moved up, one UID in between gone.
    RestartAfter("UPDATE Email SET mUidl = '9000' WHERE ID = 20001;"
                 "UPDATE Email SET mUidl = '' WHERE ID = 20100;");
    auto range = [](int first, int last) {
        ImapUidList uids;
        for (int n = first; n <= last; ++n)
            uids[n] = std::to_string(n);
        return uids;
    };
    struct Case
    {
        const char* what;
        ImapUidList server;
        std::vector<std::string> fresh; // empty: as the model's selection
        int32_t older;
    };
    const Case cases[] = {
        {"every stored mail and new ones", range(1, 9003), {}, 1},
        {"the stored ones only", range(2, 6000), {"100"}, 0},
        {"older ones only", range(1, 1), {}, 1},
        {"none", ImapUidList(), {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Restart();
        ImapUidList rows = c.server;
        ASSERT_TRUE(center->SelectNewFolderUids(kAddress, L"Archive", rows));
        EXPECT_FALSE(Loaded(L"Archive"));
        EXPECT_EQ(center->Model().RowsRead(), 0u);
        int32_t rowsOlder = -1;
        center->GetFolderNumber(kAddress, L"Archive", rowsOlder);
        ASSERT_TRUE(center->Model().LoadFolder(kAddress, L"Archive"));
        ImapUidList model = c.server;
        ASSERT_TRUE(center->SelectNewFolderUids(kAddress, L"Archive", model));
        int32_t modelOlder = -1;
        center->GetFolderNumber(kAddress, L"Archive", modelOlder);
        EXPECT_EQ(rows, model);
        EXPECT_EQ(rowsOlder, modelOlder);
        EXPECT_EQ(rowsOlder, c.older);
        if (!c.fresh.empty()) {
            std::vector<std::string> found;
            for (const auto& [index, uid] : rows)
                found.push_back(uid);
            EXPECT_EQ(found, c.fresh);
        }
    }
}

// A folder whose mails cannot be read is not taken as empty: every mail on
// the server would look new, and the next receive would store it again.
TEST_F(FolderLoadTest, AFolderThatCannotBeReadIsNotTakenAsEmpty)
{
    auto rename = [&](const char* dml) {
        CppSQLite3DB sql;
        sql.open(dbPath.c_str());
        sql.setBusyTimeout(10000);
        sql.execDML(dml);
        sql.close();
    };
    // The server's list of the folder: the stored mails' UIDs, 1 to 6,000.
    auto serverUids = [] {
        ImapUidList uids;
        for (int n = 1; n <= 6000; ++n)
            uids[n] = std::to_string(n);
        return uids;
    };
    auto selectNew = [&](ImapUidList& uids) {
        std::lock_guard<std::recursive_mutex> lock(center->Model().Mutex());
        EmailFolder* folder = nullptr;
        EXPECT_TRUE(center->Model().FindAccountFolder(kAddress, L"Archive", folder));
        return folder && center->Model().SelectNewImapUids(*folder, uids);
    };
    // The mails' table out of reach of the running center: its reads fail.
    rename("ALTER TABLE Email RENAME TO EmailAway");
    EXPECT_FALSE(center->Model().LoadFolder(kAddress, L"Archive"));
    EXPECT_FALSE(Loaded(L"Archive"));
    ImapUidList uids = serverUids();
    EXPECT_FALSE(selectNew(uids));
    EXPECT_TRUE(uids.empty()) << uids.size() << " of the folder's mails taken as new";
    EXPECT_FALSE(Loaded(L"Archive"));

    // Readable again: the next use reads it, and none of its mails is new.
    rename("ALTER TABLE EmailAway RENAME TO Email");
    uids = serverUids();
    EXPECT_TRUE(selectNew(uids));
    EXPECT_TRUE(uids.empty()) << uids.size() << " of the folder's mails taken as new";
    EXPECT_TRUE(Loaded(L"Archive"));
    ExpectSame(Shown(L"Archive"), Stored(L"Archive"));
}

} // namespace

// The program's end (QuitForEnd) is Quit but for the model's mails, which it
// leaves to the process: a read on its way at the end gives up at its next
// batch, the model is empty afterwards, and a change queued just before the
// end is in the file once the center is gone.
TEST_F(FolderLoadTest, TheEndGivesUpAReadAndKeepsEveryQueuedChange)
{
    for (const bool end : {false, true}) {
        SCOPED_TRACE(end ? "QuitForEnd" : "Quit");
        Restart();
        ASSERT_EQ(Shown(L"Archive").size(), 6000u);
        ASSERT_TRUE(center->EditEmailByID(20007, [&](MailEnvelope& m) {
            m.mIsFlag = true;
            center->Database().QueueFlagsUpdate(m);
        }));
        // The inbox's read holds after its first page until the quit has
        // emptied the model; it then reads on to the end of its batch.
        auto emptied = [&] {
            std::list<MailAccountInfo> accounts;
            center->Model().CopyAllAccounts(accounts);
            return accounts.empty();
        };
        std::atomic<bool> paged{false};
        bool read = true;
        std::thread reader([&] {
            read = center->Model().LoadFolder(kAddress, L"INBOX", [&](const std::list<HeldMail>&) {
                paged = true;
                EXPECT_TRUE(test_wait::WaitUntil(emptied));
            });
        });
        ASSERT_TRUE(test_wait::WaitUntil([&] { return paged.load(); }));
        if (end)
            center->QuitForEnd();
        else
            center->Quit();
        reader.join();
        EXPECT_FALSE(read);
        std::list<MailEnvelope> none;
        EXPECT_FALSE(center->GetEmailList(kAddress, L"Archive", none));
        EXPECT_FALSE(center->GetEmailList(kAddress, L"INBOX", none));
        center.reset();
        const std::vector<MailEnvelope> stored = Stored(L"Archive");
        auto row = std::find_if(stored.begin(), stored.end(), [](const MailEnvelope& m) { return m.ID == 20007; });
        ASSERT_NE(row, stored.end());
        EXPECT_TRUE(row->mIsFlag);
        // The next case starts from the template again.
        fs::copy_file(s_template, dbPath, fs::copy_options::overwrite_existing);
    }
}

// A window's read given up at the quit is not read again for the window's
// copy: the folder reader ends with it, the model's lock not taken for
// another batch of rows.
TEST_F(FolderLoadTest, AReadGivenUpAtTheQuitIsNotReadAgain)
{
    std::atomic<int> reads{0};
    CControlCenter* engine = center.get();
    engine->Model().SetReaders(
        [&reads, engine](int32_t, std::list<HeldMail>&, const FolderPageSink&) {
            ++reads;
            EXPECT_TRUE(test_wait::WaitUntil([engine] { return engine->Quitting(); }));
            return false;
        },
        [engine](int32_t mailId, HeldMail& mail) { return engine->Database().ReadHeldMail(mailId, mail); });
    std::atomic<int> answers{0};
    center->ReadHeldMailsWithDigest(kAddress, L"Archive", [&](HeldMailList&, uint64_t) { ++answers; });
    ASSERT_TRUE(test_wait::WaitUntil([&] { return reads.load() == 1; }));
    center->Quit();
    EXPECT_EQ(reads.load(), 1);
    EXPECT_EQ(answers.load(), 0);
}
