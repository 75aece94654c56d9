// Receives and one-mail operations on folders the engine never read, against
// the test Dovecot: they act on the stored rows and leave the folder unread;
// a folder read has its model's copy follow.
#include "../protocol/MailServers.h"
#include "../protocol/SecondClient.h"
#include "ReceiveRecorder.h"
#include "client/engine/center/ControlCenter.h"
#include "common/Logger.h"
#include "common/StringConversion.h"
#include "common/VolumeLetter.h"

#include "WaitUntil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Runs a real control center against an IMAP server while a second client changes the same
// mailbox, then compares the stored rows, the center's model and the server. The fixture gives
// each test its own database file; Seeded fills a folder through receives and restarts the center,
// so the folder counts as unread again. A test then runs a receive or an operation, asks Loaded
// and the model's counters whether the folder was read, and takes the rows from Rows. Those
// questions come before GetEmailList, because that call itself reads the folder.
const std::string kUser = "liesel@example.test";

struct FolderLoadServer : ::testing::Test
{
    MailServers servers;
    std::string dir, dbPath;
    MailAccountInfo info;
    std::unique_ptr<SecondClient> client;
    std::unique_ptr<CControlCenter> center;
    // Declared after center, so it would be destroyed first; TearDown therefore ends the center
    // explicitly while the recorder still exists.
    Recorder rec;

    void SetUp() override
    {
        // A fatal failure here skips the test body but not TearDown, which then meets a null
        // center and has to check for it.
        ASSERT_TRUE(LoadServers(servers));
        // The process id keeps test processes that run side by side out of each other's directory.
        dir = (fs::temp_directory_path() / ("folder-load-server-" + std::to_string(getpid()))).string();
        fs::create_directories(dir + "/vol");
        g_wstrVolumeLetter = Utf8ToWide(dir + "/vol/");
        g_strVolumeLetter = dir + "/vol/";
        CLogger::SetBaseFolder(Utf8ToWide(dir));
        // One file per test, named after it. A leftover file would already hold the account, so it
        // is removed before the insert.
        dbPath = dir + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".sqlite";
        fs::remove(dbPath);
        client = std::make_unique<SecondClient>(servers.Get("MAIL_HOST"), servers.Port("IMAP_PORT"), kUser,
                                                servers.Password(kUser));
        // The account has to be in the file before Start opens a center on it: the tests name it
        // to the center by info.aEmailAddress, and Rows finds its folders by info.Id.
        info = servers.Account(kUser, true, false);
        CEmailDatabase db(dbPath);
        ASSERT_TRUE(db.InsertAccount(info, ""));
    }
    void TearDown() override
    {
        // The center goes before the directory, since its database lies in there.
        if (center)
            center->Quit();
        center.reset();
        fs::remove_all(dir);
    }
    // A new engine on the file, its folders not read; bodies are not fetched,
    // so that nothing but the step tested touches the folders.
    void Start()
    {
        // The old center is stopped and destroyed before the next one opens the same database
        // file.
        if (center)
            center->Quit();
        center.reset();
        // Cleared between the two centers, so that a mail recorded under the old one is not
        // counted for the new one.
        rec.received.clear();
        center = std::make_unique<CControlCenter>(dbPath);
        // Stopped before Init: afterwards the worker could already have taken a mail.
        center->DownEmailThread().StopThread();
        center->Init();
    }
    void ReceiveAll() { Receive(*center, rec, info.aEmailAddress, false); }
    // Only asks the model and does not make it read the folder, so it can be called at any point
    // of a test.
    bool Loaded(const std::wstring& folder)
    {
        return center->Model().IsFolderLoaded(info.aEmailAddress, folder);
    }
    // The folder's rows once every queued change is written, by UID.
    std::map<std::string, MailEnvelope> Rows(const std::wstring& folder)
    {
        // The rows are read over a separate connection, which sees only what has been written; a
        // change still queued would be missed.
        EXPECT_TRUE(test_wait::WaitUntil([&] { return center->Database().PendingWrites() == 0; }, kPatience));
        CEmailDatabase db(dbPath);
        std::vector<MailFolderRow> rows;
        db.GetAccountFolders(info.Id, rows);
        std::map<std::string, MailEnvelope> mails;
        for (const MailFolderRow& r : rows) {
            // A folder without a row gives an empty map, not a failure.
            if (r.bName != folder)
                continue;
            std::vector<MailEnvelope> read;
            db.GetFolderEmails(r.ID, info.aEmailAddress, folder, read);
            // emplace refuses a key that is already there, so a mail stored twice fails the test
            // instead of vanishing in the map. Two mails without a UID would clash in the same
            // way, under the empty key.
            for (const MailEnvelope& m : read)
                EXPECT_TRUE(mails.emplace(WideToUtf8(m.mUidl), m).second)
                    << "UID held twice: " << WideToUtf8(m.mUidl);
        }
        return mails;
    }
    // The folder received by an engine that is then stopped.
    std::map<std::string, MailEnvelope> Seeded(const std::string& folder, int count)
    {
        // INBOX exists on every IMAP server and cannot be created.
        if (folder != "INBOX")
            client->CreateFolder(folder);
        Start();
        // A first receive takes the newest 100: the rest comes by later ones.
        for (int i = 0; i < count;) {
            // Both loops advance the same i, and end is fixed before the inner one runs. A count
            // of 30 gives one batch and one receive; 250 would give batches ending at 100, 200 and
            // 250.
            for (const int end = std::min(count, i + 100); i < end; ++i)
                client->Append(folder, MakeMessage(folder + "-" + std::to_string(i)));
            ReceiveAll();
        }
        std::map<std::string, MailEnvelope> rows = Rows(Utf8ToWide(folder));
        EXPECT_EQ(rows.size(), static_cast<size_t>(count));
        // The receives above may have left the folder in the model. A new center starts with it
        // unread and its read counters at zero, which the tests rely on.
        Start();
        return rows;
    }
};

constexpr int kSeen = vmime::net::message::FLAG_SEEN;
constexpr int kFlagged = vmime::net::message::FLAG_MARKED;

// The server's new mails are found from the folder's stored UIDs: exactly
// those are stored, the states another client changed reach the rows, and
// the folder is never read. Once it is read, the model's copy follows.
TEST_F(FolderLoadServer, AReceiveIntoAFolderNeverOpenedReadsOnlyItsUids)
{
    const std::wstring box = L"Lazy";
    std::map<std::string, MailEnvelope> before = Seeded("Lazy", 30);
    // The map is ordered by UID as text, so with UIDs 1 to 30 these are 1 and 10. Which mails they
    // are does not matter, only that they differ.
    const std::string readThere = before.begin()->first, flaggedThere = std::next(before.begin())->first;
    client->SetFlags("Lazy", readThere, kSeen);
    client->SetFlags("Lazy", flaggedThere, kFlagged);
    std::set<std::string> fresh;
    for (int i = 0; i < 3; ++i)
        fresh.insert(client->Append("Lazy", MakeMessage("late-" + std::to_string(i))));

    ReceiveAll();
    EXPECT_FALSE(Loaded(box));
    // Loaded tells only the present state; the counters also show that nothing was read along the
    // way.
    EXPECT_EQ(center->Model().FoldersRead(), 0u);
    EXPECT_EQ(center->Model().RowsRead(), 0u);
    std::map<std::wstring, std::list<int32_t>> news;
    ASSERT_TRUE(center->GetNewEmailList(info.aEmailAddress, news));
    std::map<std::string, MailEnvelope> after = Rows(box);
    std::set<std::string> newUids;
    // The center reports new mails by row ID, the server by UID, and the stored rows translate
    // between them. A reported mail without a row adds nothing, so it shows as a UID lacking in
    // newUids.
    for (int32_t id : news[box])
        for (const auto& [uid, m] : after)
            if (m.ID == id)
                newUids.insert(uid);
    EXPECT_EQ(newUids, fresh);
    EXPECT_EQ(after.size(), before.size() + fresh.size());
    for (const auto& [uid, m] : before) {
        SCOPED_TRACE(uid);
        ASSERT_EQ(after.count(uid), 1u);
        // The same ID means that the row was updated in place and not deleted and stored anew.
        EXPECT_EQ(after[uid].ID, m.ID);
        // Checked for all 30 seeded mails, so a state that reached the wrong row fails as well.
        EXPECT_EQ(after[uid].mIsRead, uid == readThere);
        EXPECT_EQ(after[uid].mIsFlag, uid == flaggedThere);
    }

    // Nothing new: nothing stored, still unread.
    ReceiveAll();
    news.clear();
    center->GetNewEmailList(info.aEmailAddress, news);
    // The index operator makes an empty list for a folder the answer does not name, so both ways
    // of reporting nothing pass.
    EXPECT_TRUE(news[box].empty());
    EXPECT_EQ(Rows(box).size(), after.size());
    EXPECT_FALSE(Loaded(box));

    // Read now: the receive works on the model's copy, which the rows follow.
    std::list<MailEnvelope> shown;
    // This call reads the folder; from here on the model holds a copy that the next receive must
    // keep in step with the rows.
    ASSERT_TRUE(center->GetEmailList(info.aEmailAddress, box, shown));
    ASSERT_EQ(shown.size(), after.size());
    client->SetFlags("Lazy", readThere, 0);
    const std::string last = client->Append("Lazy", MakeMessage("last"));
    ReceiveAll();
    shown.clear();
    ASSERT_TRUE(center->GetEmailList(info.aEmailAddress, box, shown));
    EXPECT_EQ(shown.size(), after.size() + 1);
    for (const MailEnvelope& m : shown)
        if (WideToUtf8(m.mUidl) == readThere)
            EXPECT_FALSE(m.mIsRead);
    after = Rows(box);
    EXPECT_EQ(after.count(last), 1u);
    EXPECT_FALSE(after[readThere].mIsRead);
}

// Another client changed the states of more mails than are written row by
// row: the folder is read for them, and every change reaches rows and model.
TEST_F(FolderLoadServer, ManyStatesChangedElsewhereAreTakenByTheModel)
{
    const std::wstring box = L"Many";
    // Four more than the limit are changed and six further mails are seeded, so the folder also
    // holds mails that must keep their state.
    const size_t changed = CControlCenter::kMostRowStateEdits + 4;
    std::map<std::string, MailEnvelope> before = Seeded("Many", static_cast<int>(changed) + 6);
    std::set<std::string> read;
    // Mails already read are passed over, since setting the flag on them would change nothing and
    // the count could stay within the limit.
    for (const auto& [uid, m] : before)
        if (read.size() < changed && !m.mIsRead) {
            client->SetFlags("Many", uid, kSeen);
            read.insert(uid);
        }
    ASSERT_EQ(read.size(), changed);
    ReceiveAll();
    // Nothing but the receive has run since the restart, so it was the receive that read the
    // folder.
    EXPECT_TRUE(Loaded(box));
    std::list<MailEnvelope> shown;
    ASSERT_TRUE(center->GetEmailList(info.aEmailAddress, box, shown));
    const std::map<std::string, MailEnvelope> rows = Rows(box);
    ASSERT_EQ(rows.size(), before.size());
    ASSERT_EQ(shown.size(), before.size());
    for (const MailEnvelope& m : shown) {
        const std::string uid = WideToUtf8(m.mUidl);
        // A changed mail must be read; the others keep the state they were seeded with.
        const bool want = read.count(uid) != 0 || before.at(uid).mIsRead;
        EXPECT_EQ(m.mIsRead, want) << uid;
        EXPECT_EQ(rows.at(uid).mIsRead, want) << uid;
    }
}

// Each one-mail operation on a folder never opened changes its mail's row
// (and the server) and reads no folder; on a folder read, the model's copy
// takes the same change.
TEST_F(FolderLoadServer, OneMailOperationsOnAFolderNeverOpenedActOnTheirRow)
{
    const std::wstring box = L"One";
    // Created before Seeded starts a center and receives, so that the move's target is there from
    // the beginning.
    client->CreateFolder("Other");
    // Six cases in two rounds use up twelve mails, one for each run, so no case sees a mail that
    // another has deleted, moved or changed.
    std::map<std::string, MailEnvelope> seeded = Seeded("One", 12);
    std::vector<std::string> uids;
    for (const auto& [uid, m] : seeded)
        uids.push_back(uid);
    std::vector<MailTaskResult> gone;
    std::mutex goneLock;
    // The listener belongs to one center, and Start makes a new one for each case, so it has to be
    // set again after every Start.
    auto listen = [&] {
        center->SetMailGoneListener([&](MailTaskResult r) {
            std::lock_guard<std::mutex> hold(goneLock);
            gone.push_back(r);
        });
    };
    struct Case
    {
        const char* what;
        // The operation on the mail of the UID; what the row and server show after.
        std::function<bool(const MailEnvelope&)> run;
        std::function<void(const std::string& uid, const std::map<std::string, MailEnvelope>& rows)> check;
    };
    const std::wstring addr = info.aEmailAddress;
    // The lambdas reach the center through the fixture's member, so one table serves all runs
    // although Start replaces the center between them.
    const Case cases[] = {
        {"read and flagged",
         [&](const MailEnvelope& m) { return center->SetEmailState(addr, box, m.ID, 0x11, true, true, 0); },
         [&](const std::string& uid, const std::map<std::string, MailEnvelope>& rows) {
             EXPECT_TRUE(rows.at(uid).mIsRead);
             EXPECT_TRUE(rows.at(uid).mIsFlag);
             // Masked, so that other flags the server may report do not matter.
             EXPECT_EQ(client->Flags("One", uid) & (kSeen | kFlagged), kSeen | kFlagged);
         }},
        {"priority",
         [&](const MailEnvelope& m) {
             return center->SetEmailState(addr, box, m.ID, 0x100, false, false, 1);
         },
         [&](const std::string& uid, const std::map<std::string, MailEnvelope>& rows) {
             EXPECT_EQ(rows.at(uid).mPriority, 1);
         }},
        {"deleted", [&](const MailEnvelope& m) { return center->DeleteEmail(addr, m.ID, box); },
         [&](const std::string& uid, const std::map<std::string, MailEnvelope>& rows) {
             EXPECT_EQ(rows.count(uid), 0u);
             const std::vector<std::string> left = client->Uids("One");
             EXPECT_EQ(std::count(left.begin(), left.end(), uid), 0);
         }},
        {"moved", [&](const MailEnvelope& m) { return center->MoveEmail(addr, m.ID, box, L"Other"); },
         [&](const std::string& uid, const std::map<std::string, MailEnvelope>& rows) {
             EXPECT_EQ(rows.count(uid), 0u);
             const int32_t id = seeded.at(uid).ID;
             const std::map<std::string, MailEnvelope> other = Rows(L"Other");
             // Looked up by ID because the row keeps it through the move, while a UID is valid
             // only within its own mailbox.
             EXPECT_EQ(std::count_if(other.begin(), other.end(),
                                     [&](const auto& row) { return row.second.ID == id; }),
                       1);
             // Compared with the rows and not with a fixed number: the second round finds the
             // first round's mail still in the target.
             EXPECT_EQ(client->Uids("Other").size(), other.size());
         }},
        {"fetched by the user",
         [&](const MailEnvelope& m) {
             Recorder one;
             int32_t id = m.ID;
             // The wait comes first, so that front is taken only once a result has arrived, and
             // the recorder outlives the callback it was given for.
             return center->RecvEmailByID(addr, box, id, &Recorder::Callback, &one) &&
                    one.WaitCount(kTaskMailCached, 1) && one.Take().front().value == m.ID;
         },
         [&](const std::string& uid, const std::map<std::string, MailEnvelope>& rows) {
             EXPECT_FALSE(rows.at(uid).mSourceSaveFile.empty());
             EXPECT_GT(rows.at(uid).mSize, 0);
         }},
        {"fetched by the user, gone from the server",
         [&](const MailEnvelope& m) {
             // Expunged behind the center's back: the row still names a UID that the server no
             // longer has. The caller gets its result all the same, and the row goes.
             client->Expunge("One", WideToUtf8(m.mUidl));
             Recorder one;
             int32_t id = m.ID;
             return center->RecvEmailByID(addr, box, id, &Recorder::Callback, &one) &&
                    one.WaitCount(kTaskMailCached, 1);
         },
         [&](const std::string& uid, const std::map<std::string, MailEnvelope>& rows) {
             EXPECT_EQ(rows.count(uid), 0u);
             std::lock_guard<std::mutex> hold(goneLock);
             // The list is emptied only below, so this also fails if one of the earlier cases,
             // such as the delete or the move, reported a mail as gone.
             ASSERT_EQ(gone.size(), 1u);
             EXPECT_EQ(gone.back().code, kTaskMailGone);
             gone.clear();
         }},
    };
    // Runs on through both rounds: the first takes entries 0 to 5, the second 6 to 11.
    size_t next = 0;
    for (const bool read : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (read ? ", the folder read" : ", the folder never opened"));
            // The previous case ended by reading the folder, so only a new center makes it unread
            // again.
            Start();
            listen();
            if (read) {
                std::list<MailEnvelope> shown;
                ASSERT_TRUE(center->GetEmailList(addr, box, shown));
            }
            // Taken after the optional read above, so that only reads made by the operation itself
            // would change it.
            const size_t foldersRead = center->Model().FoldersRead();
            ASSERT_LT(next, uids.size());
            const std::string uid = uids[next++];
            ASSERT_TRUE(c.run(seeded.at(uid)));
            EXPECT_EQ(Loaded(box), read);
            EXPECT_EQ(center->Model().FoldersRead(), foldersRead);
            const std::map<std::string, MailEnvelope> rows = Rows(box);
            c.check(uid, rows);
            // The model's copy (the folder read now, if it was not) as the row.
            std::list<MailEnvelope> shown;
            // Must follow the checks of Loaded and the counter, as it reads the folder in the
            // round that had left it unread.
            ASSERT_TRUE(center->GetEmailList(addr, box, shown));
            EXPECT_EQ(shown.size(), rows.size());
            for (const MailEnvelope& m : shown) {
                auto row = rows.find(WideToUtf8(m.mUidl));
                ASSERT_NE(row, rows.end());
                EXPECT_EQ(m.mIsRead, row->second.mIsRead);
                EXPECT_EQ(m.mIsFlag, row->second.mIsFlag);
                EXPECT_EQ(m.mPriority, row->second.mPriority);
                EXPECT_EQ(m.mSourceSaveFile, row->second.mSourceSaveFile);
            }
        }
    }
}

} // namespace
