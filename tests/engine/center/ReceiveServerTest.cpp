// Receives real accounts from the test Dovecot and compares what the engine
// stored (database rows, cache files, model) with what the server holds.
#include "../protocol/MailServers.h"
#include "../protocol/SecondClient.h"
#include "ReceiveRecorder.h"
#include "ScriptedMailServer.h"
#include "client/engine/center/ControlCenter.h"
#include "client/engine/protocol/EmailErrors.h"
#include "client/engine/protocol/ProtocolSettings.h"
#include "common/Logger.h"
#include "common/StringConversion.h"
#include "common/VolumeLetter.h"

#include "TcpRelay.h"
#include "WaitUntil.h"
#include "WorkerPace.h"
#include "WorkerStop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

std::string TempRoot()
{
    static std::string root = [] {
        std::string dir = (fs::temp_directory_path() / ("center-test-" + std::to_string(getpid()))).string();
        fs::create_directories(dir + "/vol");
        g_wstrVolumeLetter = Utf8ToWide(dir + "/vol/");
        g_strVolumeLetter = dir + "/vol/";
        CLogger::SetBaseFolder(Utf8ToWide(dir));
        return dir;
    }();
    return root;
}

std::vector<std::string> ServerUids(SecondClient& client, const std::string& folder)
{
    return client.Uids(folder);
}

std::vector<std::string> ModelUids(CControlCenter& cc, const std::wstring& account,
                                   const std::wstring& folder)
{
    std::list<MailEnvelope> mails;
    cc.GetEmailList(account, folder, mails);
    std::vector<std::string> uids;
    for (const MailEnvelope& m : mails)
        uids.push_back(WideToUtf8(m.mUidl));
    std::sort(uids.begin(), uids.end(),
              [](const std::string& a, const std::string& b) { return std::stoll(a) < std::stoll(b); });
    return uids;
}

std::vector<std::string> Newest(std::vector<std::string> uids, size_t n)
{
    std::sort(uids.begin(), uids.end(),
              [](const std::string& a, const std::string& b) { return std::stoll(a) < std::stoll(b); });
    if (uids.size() > n)
        uids.erase(uids.begin(), uids.end() - n);
    return uids;
}

bool HasBody(const MailEnvelope& m)
{
    if (m.mSourceSaveFile.empty())
        return false;
    std::error_code ec;
    for (fs::directory_iterator it(WideToUtf8(m.mSourceSaveFile), ec), end; !ec && it != end;
         it.increment(ec)) {
        if (it->path().extension() == ".eml")
            return true;
    }
    return false;
}

std::string EmlText(const MailEnvelope& m)
{
    for (const auto& e : fs::directory_iterator(WideToUtf8(m.mSourceSaveFile))) {
        if (e.path().extension() == ".eml") {
            std::ifstream in(e.path(), std::ios::binary);
            std::stringstream ss;
            ss << in.rdbuf();
            return ss.str();
        }
    }
    return "";
}

// Waits until every mail of the folders has its message file.
bool WaitBodies(CControlCenter& cc, const std::wstring& account, const std::vector<std::wstring>& folders)
{
    return test_wait::WaitUntil(
        [&] {
            for (const std::wstring& f : folders) {
                std::list<MailEnvelope> mails;
                cc.GetEmailList(account, f, mails);
                for (const MailEnvelope& m : mails)
                    if (!HasBody(m))
                        return false;
            }
            return true;
        },
        kPatience, {}, std::chrono::milliseconds(200));
}

struct ReceiveServer : ::testing::Test
{
    MailServers servers;
    std::string dbPath;

    void SetUp() override
    {
        ASSERT_TRUE(LoadServers(servers));
        dbPath =
            TempRoot() + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".sqlite";
        fs::remove(dbPath);
    }
    MailAccountInfo StoreAccount(const std::string& user, bool bImap)
    {
        MailAccountInfo account = servers.Account(user, bImap, false);
        CEmailDatabase db(dbPath);
        EXPECT_TRUE(db.InsertAccount(account, ""));
        return account;
    }
    // The inbox after one receive by a center whose body worker is stopped:
    // the bodies are left to the next center's download.
    // Mails "<prefix>-0" to "<prefix>-<n-1>" appended to the inbox; their UIDs.
    static std::vector<std::string> AppendNumbered(SecondClient& client, const std::string& prefix, int n)
    {
        std::vector<std::string> uids;
        for (int i = 0; i < n; ++i)
            uids.push_back(client.Append("INBOX", MakeMessage(prefix + "-" + std::to_string(i))));
        return uids;
    }

    std::list<MailEnvelope> InboxWithoutBodies(const std::wstring& addr)
    {
        Recorder rec;
        CControlCenter cc(dbPath);
        cc.DownEmailThread().StopThread();
        cc.Init();
        Receive(cc, rec, addr, true);
        std::list<MailEnvelope> inbox;
        cc.GetEmailList(addr, L"INBOX", inbox);
        cc.Quit();
        return inbox;
    }
    SecondClient Client(const std::string& user)
    {
        return SecondClient(servers.Get("MAIL_HOST"), servers.Port("IMAP_PORT"), user,
                            servers.Password(user));
    }
};

void Seed(SecondClient& client, const std::string& folder, const std::string& prefix, int count)
{
    for (int i = 0; i < count; ++i)
        client.Append(folder, MakeMessage(prefix + "-" + std::to_string(i)));
}

TEST_F(ReceiveServer, ImapAccountMatchesServerAcrossReceives)
{
    const std::string user = "dave@example.test";
    SecondClient client = Client(user);
    client.CreateFolder("Work");
    client.CreateFolder("Work/Sub");
    Seed(client, "INBOX", "inbox", 130);
    Seed(client, "Work", "work", 40);
    Seed(client, "Work/Sub", "sub", 30);
    const MailAccountInfo info = StoreAccount(user, true);
    const std::wstring addr = info.aEmailAddress;
    const std::vector<std::wstring> folders = {L"INBOX", L"Work", L"Work/Sub"};

    // The background queue is held until the user's fetch below is done,
    // then fetches without the pause after each body.
    center_test::PacedWorker paced(
        {.holdPauseMs = 20, .bodyPauseMs = 0, .wakes = center_test::kHeldUntilPassed});
    Recorder rec;
    auto cc = std::make_unique<CControlCenter>(dbPath);
    cc->Init();
    std::vector<MailTaskResult> results = Receive(*cc, rec, addr, false);
    ASSERT_FALSE(results.empty());
    EXPECT_EQ(results.front().code, kTaskFolderListReady);
    EXPECT_EQ(results.front().value, 0);
    EXPECT_EQ(results.back().code, kTaskAccountDone);
    for (const MailTaskResult& r : results) {
        EXPECT_TRUE(r.code == kTaskFolderListReady || r.code == kTaskFolderDone ||
                    r.code == kTaskAccountDone || r.code == kTaskMailCached);
        if (r.code != kTaskMailCached) {
            EXPECT_EQ(r.value, 0) << "code " << r.code;
        }
    }

    std::list<EmailFolderNode> tree;
    ASSERT_TRUE(cc->GetFolderList(addr, tree));
    auto work =
        std::find_if(tree.begin(), tree.end(), [](const EmailFolderNode& n) { return n.strName == L"Work"; });
    ASSERT_NE(work, tree.end());
    ASSERT_EQ(work->children.size(), 1u);
    EXPECT_EQ(work->children.front().strName, L"Sub");

    // A folder without local mail takes its newest 100; the rest is counted.
    EXPECT_EQ(ModelUids(*cc, addr, L"INBOX"), Newest(ServerUids(client, "INBOX"), 100));
    EXPECT_EQ(ModelUids(*cc, addr, L"Work"), Newest(ServerUids(client, "Work"), 100));
    EXPECT_EQ(ModelUids(*cc, addr, L"Work/Sub"), Newest(ServerUids(client, "Work/Sub"), 100));
    {
        // Mails of a subfolder carry the whole path, which later server steps use.
        std::list<MailEnvelope> sub;
        cc->GetEmailList(addr, L"Work/Sub", sub);
        ASSERT_FALSE(sub.empty());
        EXPECT_EQ(sub.front().mFolderPath, L"Work/Sub");
    }
    int32_t older = 0;
    EXPECT_TRUE(cc->GetFolderNumber(addr, L"INBOX", older));
    EXPECT_EQ(older, 30);

    // Asked for by the user: fetched at once, beside the background queue.
    {
        std::list<MailEnvelope> inbox;
        cc->GetEmailList(addr, L"INBOX", inbox);
        int32_t id = inbox.back().ID;
        Recorder one;
        ASSERT_TRUE(cc->RecvEmailByID(addr, L"INBOX", id, &Recorder::Callback, &one));
        ASSERT_TRUE(one.WaitCount(kTaskMailCached, 1));
        EXPECT_EQ(one.Take().front().value, id);
        MailEnvelope mail;
        ASSERT_TRUE(cc->GetEmailInfo(addr, L"INBOX", id, mail));
        EXPECT_TRUE(HasBody(mail));
    }

    paced.PassTheHold();
    ASSERT_TRUE(WaitBodies(*cc, addr, folders));
    for (const std::wstring& f : folders) {
        std::list<MailEnvelope> mails;
        cc->GetEmailList(addr, f, mails);
        for (const MailEnvelope& m : mails)
            EXPECT_NE(EmlText(m).find("Body of " + WideToUtf8(m.mSubject)), std::string::npos)
                << WideToUtf8(m.mSubject);
    }

    // The second receive fetches only what is new.
    Seed(client, "INBOX", "late-inbox", 3);
    Seed(client, "Work/Sub", "late-sub", 2);
    Receive(*cc, rec, addr, false);
    EXPECT_EQ(ModelUids(*cc, addr, L"INBOX").size(), 103u);
    EXPECT_EQ(ModelUids(*cc, addr, L"Work/Sub").size(), 32u);
    std::map<std::wstring, std::list<int32_t>> fresh;
    ASSERT_TRUE(cc->GetNewEmailList(addr, fresh));
    EXPECT_EQ(fresh[L"INBOX"].size(), 3u);
    EXPECT_EQ(fresh[L"Work/Sub"].size(), 2u);
    EXPECT_EQ(fresh.count(L"Work"), 0u);
    ASSERT_TRUE(WaitBodies(*cc, addr, folders));

    std::map<std::wstring, std::vector<std::string>> model;
    for (const std::wstring& f : folders)
        model[f] = ModelUids(*cc, addr, f);
    std::list<MailEnvelope> inbox;
    cc->GetEmailList(addr, L"INBOX", inbox);
    cc.reset();

    // The database agrees with the model once the writer has finished.
    {
        CEmailDatabase db(dbPath);
        std::vector<MailFolderRow> rows;
        ASSERT_TRUE(db.GetAccountFolders(info.Id ? info.Id : 1, rows));
        std::set<std::wstring> names;
        for (const MailFolderRow& row : rows) {
            names.insert(row.bName);
            std::vector<MailEnvelope> mails;
            ASSERT_TRUE(db.GetFolderEmails(row.ID, addr, row.bName, mails));
            std::vector<std::string> uids;
            for (const MailEnvelope& m : mails) {
                uids.push_back(WideToUtf8(m.mUidl));
                EXPECT_FALSE(m.mSourceSaveFile.empty());
            }
            EXPECT_EQ(Newest(uids, 1000), model[row.bName]) << WideToUtf8(row.bName);
        }
        EXPECT_EQ(names, std::set<std::wstring>(folders.begin(), folders.end()));
    }

    // A mail gone from the server while its body is missing is removed locally;
    // one still on the server gets its body back.
    const MailEnvelope gone = inbox.front();
    const MailEnvelope kept = *std::next(inbox.begin());
    fs::remove_all(WideToUtf8(gone.mSourceSaveFile));
    fs::remove_all(WideToUtf8(kept.mSourceSaveFile));
    {
        bool bRemoved = false;
        const std::string home = servers.Get("MAIL_HOME") + "/" + user + "/Maildir";
        for (const char* sub : {"/cur", "/new"}) {
            for (const auto& e : fs::directory_iterator(home + sub)) {
                std::ifstream in(e.path());
                std::stringstream ss;
                ss << in.rdbuf();
                const std::string text = ss.str();
                const std::string subject = "Subject: " + WideToUtf8(gone.mSubject);
                const size_t at = text.find(subject);
                if (at != std::string::npos &&
                    (text[at + subject.size()] == '\r' || text[at + subject.size()] == '\n'))
                    bRemoved = fs::remove(e.path());
            }
        }
        ASSERT_TRUE(bRemoved);
    }
    cc = std::make_unique<CControlCenter>(dbPath);
    cc->Init();
    MailEnvelope mail;
    test_wait::WaitUntil(
        [&] {
            return !cc->GetEmailInfo(addr, L"INBOX", gone.ID, mail) &&
                   cc->GetEmailInfo(addr, L"INBOX", kept.ID, mail) && HasBody(mail);
        },
        kPatience, {}, std::chrono::milliseconds(200));
    EXPECT_FALSE(cc->GetEmailInfo(addr, L"INBOX", gone.ID, mail));
    ASSERT_TRUE(cc->GetEmailInfo(addr, L"INBOX", kept.ID, mail));
    EXPECT_TRUE(HasBody(mail));
    EXPECT_EQ(ModelUids(*cc, addr, L"INBOX").size(), 102u);
    cc->Quit();
}

// Runs `action` once, on the engine thread, from inside the first result of
// the given code, as a window that reacts at once would.
struct Hook
{
    Recorder rec;
    int32_t code = 0;
    std::function<void()> action;
    std::atomic<bool> armed{false};

    static void Callback(MailTaskResult result, void* context)
    {
        auto* self = static_cast<Hook*>(context);
        Recorder::Callback(result, &self->rec);
        if (result.code == self->code && self->armed.exchange(false))
            self->action();
    }
};

TEST_F(ReceiveServer, ImapReceiveAskedRightAfterAccountDoneFetchesNewMail)
{
    const std::string user = "grace@example.test";
    SecondClient client = Client(user);
    Seed(client, "INBOX", "early", 5);
    const MailAccountInfo info = StoreAccount(user, true);
    CControlCenter cc(dbPath);
    cc.Init();
    Recorder first;
    Receive(cc, first, info.aEmailAddress, false);
    ASSERT_EQ(ModelUids(cc, info.aEmailAddress, L"INBOX").size(), 5u);

    Hook again;
    again.code = kTaskAccountDone;
    std::string lateUid;
    again.action = [&] {
        lateUid = client.Append("INBOX", MakeMessage("late-arrival"), vmime::net::message::FLAG_SEEN);
        cc.RecvEmail(info.aEmailAddress, &Hook::Callback, &again, L"", 0);
    };
    again.armed = true;
    ASSERT_TRUE(cc.RecvEmail(info.aEmailAddress, &Hook::Callback, &again, L"", 0));
    ASSERT_TRUE(again.rec.WaitCount(kTaskAccountDone, 2));
    EXPECT_EQ(ModelUids(cc, info.aEmailAddress, L"INBOX"), Newest(client.Uids("INBOX"), 100));
    std::list<MailEnvelope> mails;
    cc.GetEmailList(info.aEmailAddress, L"INBOX", mails);
    auto late = std::find_if(mails.begin(), mails.end(),
                             [&](const MailEnvelope& m) { return WideToUtf8(m.mUidl) == lateUid; });
    ASSERT_NE(late, mails.end());
    EXPECT_EQ(late->mSubject, L"late-arrival");
    EXPECT_TRUE(late->mIsRead);
    cc.Quit();
}

// A receive asked for while the same receive runs is not lost: mail that
// reached a folder the running receive has passed comes with a second round.
TEST_F(ReceiveServer, ImapReceiveAskedDuringItsReceiveRunsOnceMoreAfterIt)
{
    const std::string user = "grace@example.test";
    SecondClient client = Client(user);
    Seed(client, "INBOX", "during", 2);
    const MailAccountInfo info = StoreAccount(user, true);
    CControlCenter cc(dbPath);
    cc.Init();
    Hook again;
    again.code = kTaskFolderDone;
    std::string lateUid;
    again.action = [&] {
        lateUid = client.Append("INBOX", MakeMessage("asked-during"));
        // Twice: the second request finds the first one waiting and adds nothing.
        cc.RecvEmail(info.aEmailAddress, &Hook::Callback, &again, L"", 0);
        cc.RecvEmail(info.aEmailAddress, &Hook::Callback, &again, L"", 0);
    };
    again.armed = true;
    ASSERT_TRUE(cc.RecvEmail(info.aEmailAddress, &Hook::Callback, &again, L"", 0));
    const size_t rounds = kFirstImapDoneResults + 1;
    ASSERT_TRUE(again.rec.WaitCount(kTaskAccountDone, rounds));
    ASSERT_FALSE(lateUid.empty());
    const std::vector<std::string> held = ModelUids(cc, info.aEmailAddress, L"INBOX");
    EXPECT_NE(std::find(held.begin(), held.end(), lateUid), held.end()) << "the mail asked for during the receive";
    EXPECT_EQ(held, Newest(client.Uids("INBOX"), 100));
    cc.Quit();
    EXPECT_EQ(again.rec.Count(kTaskAccountDone), rounds) << "one more round, not one per request";
}

// A receive that reads the folder between a stored mail's upload and its
// record brings the server's copy down: the mail is still held once.
TEST_F(ReceiveServer, MailReceivedWhileItIsStoredIsHeldOnce)
{
    const std::string user = "grace@example.test";
    SecondClient client = Client(user);
    if (!client.FolderExists("Drafts"))
        client.CreateFolder("Drafts");
    const MailAccountInfo info = StoreAccount(user, true);
    const std::wstring& addr = info.aEmailAddress;
    const struct
    {
        const char* name;
        std::wstring folder;
        bool bImport; // a message file imported, else a mail written here
    } cases[] = {
        {"stored", L"Drafts", false},
        {"imported", L"INBOX", true},
    };
    std::map<std::wstring, std::wstring> subjects;
    {
        CControlCenter cc(dbPath);
        cc.Init();
        Recorder rec;
        Receive(cc, rec, addr, false);
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            const std::wstring subject =
                Utf8ToWide(std::string(c.name) + "-beside-" + std::to_string(getpid()));
            subjects[c.folder] = subject;
            std::string uploaded;
            cc.afterUploadForTesting = [&](const MailEnvelope& mail) {
                uploaded = WideToUtf8(mail.mUidl);
                Receive(cc, rec, addr, false);
            };
            MailEnvelope mail;
            if (c.bImport) {
                const std::string file = TempRoot() + "/" + WideToUtf8(subject) + ".eml";
                std::ofstream(file, std::ios::binary) << MakeMessage(WideToUtf8(subject));
                ASSERT_TRUE(cc.ImportEmail(addr, c.folder, Utf8ToWide(file), true));
            } else {
                mail.mTo = L"ann@example.test";
                mail.mSubject = subject;
                ASSERT_TRUE(cc.AddNewEmailToFolder(addr, c.folder, mail, "<p>draft</p>"));
            }
            cc.afterUploadForTesting = nullptr;
            ASSERT_FALSE(uploaded.empty());
            std::list<MailEnvelope> mails;
            cc.GetEmailList(addr, c.folder, mails);
            std::vector<int32_t> ids;
            size_t titled = 0;
            for (const MailEnvelope& m : mails) {
                if (WideToUtf8(m.mUidl) == uploaded)
                    ids.push_back(m.ID);
                titled += m.mSubject == subject;
            }
            ASSERT_EQ(ids.size(), 1u);
            if (!c.bImport) {
                EXPECT_EQ(ids.front(), mail.ID);
            }
            EXPECT_EQ(titled, 1u);
        }
        cc.Quit();
    }
    // The database holds each mail once as well.
    CEmailDatabase db(dbPath);
    std::vector<MailFolderRow> rows;
    ASSERT_TRUE(db.GetAccountFolders(info.Id ? info.Id : 1, rows));
    for (const MailFolderRow& row : rows) {
        if (!subjects.count(row.bName))
            continue;
        std::vector<MailEnvelope> mails;
        ASSERT_TRUE(db.GetFolderEmails(row.ID, addr, row.bName, mails));
        EXPECT_EQ(std::count_if(mails.begin(), mails.end(),
                                [&](const MailEnvelope& m) { return m.mSubject == subjects[row.bName]; }),
                  1)
            << WideToUtf8(row.bName);
    }
}

// The user's fetch and the worker's may both store one mail's body, each
// from a task made before any body was there: the cache keeps one folder.
TEST_F(ReceiveServer, BodyStoredTwiceAtOnceKeepsOneCacheFolder)
{
    const std::string user = "heidi@example.test";
    SecondClient client = Client(user);
    Seed(client, "INBOX", "twice", 2);
    const MailAccountInfo info = StoreAccount(user, true);
    CControlCenter cc(dbPath);
    cc.Init();
    Recorder rec;
    Receive(cc, rec, info.aEmailAddress, false);
    ASSERT_TRUE(WaitBodies(cc, info.aEmailAddress, {L"INBOX"}));
    auto mailFolders = [&] {
        std::set<std::string> folders;
        for (const auto& e : fs::recursive_directory_iterator(WideToUtf8(g_wstrVolumeLetter)))
            if (e.path().extension() == ".eml")
                folders.insert(e.path().parent_path().string());
        return folders;
    };
    const std::set<std::string> before = mailFolders();
    std::list<MailEnvelope> mails;
    cc.GetEmailList(info.aEmailAddress, L"INBOX", mails);
    ASSERT_EQ(mails.size(), 2u);
    const MailEnvelope held = mails.front();
    const std::string raw = EmlText(held);
    MailEnvelope unfetched = held;
    unfetched.mSourceSaveFile.clear();
    std::vector<std::thread> savers;
    std::atomic<int> stored{0};
    for (int i = 0; i < 2; ++i)
        savers.emplace_back([&] {
            EmailFetchTask task{unfetched, info.aEmailAddress, L"INBOX", nullptr, nullptr};
            stored += cc.SaveFetchedEmail(raw, task) ? 1 : 0;
        });
    for (std::thread& t : savers)
        t.join();
    EXPECT_EQ(stored, 2);
    EXPECT_EQ(mailFolders(), before);
    MailEnvelope now;
    ASSERT_TRUE(cc.GetEmailInfo(info.aEmailAddress, L"INBOX", held.ID, now));
    EXPECT_EQ(now.mSourceSaveFile, held.mSourceSaveFile);
    EXPECT_EQ(EmlText(now), raw);
    cc.Quit();
}

TEST_F(ReceiveServer, CountTaskOfAnotherAccountBetweenFoldersLeavesReceiveOnItsAccount)
{
    SecondClient ivan = Client("ivan@example.test");
    SecondClient judy = Client("judy@example.test");
    ivan.CreateFolder("Later");
    Seed(ivan, "INBOX", "ivan", 3);
    Seed(ivan, "Later", "ivan-later", 2);
    Seed(judy, "INBOX", "judy", 4);
    const MailAccountInfo a = StoreAccount("ivan@example.test", true);
    const MailAccountInfo b = StoreAccount("judy@example.test", true);
    CControlCenter cc(dbPath);
    cc.Init();
    Hook hook;
    hook.code = kTaskFolderListReady;
    hook.action = [&] { cc.RecvEmailByNum(b.aEmailAddress, nullptr, nullptr, L"INBOX", 10); };
    hook.armed = true;
    ASSERT_TRUE(cc.RecvEmail(a.aEmailAddress, &Hook::Callback, &hook, L"", 0));
    ASSERT_TRUE(hook.rec.WaitCount(kTaskAccountDone, kFirstImapDoneResults));
    EXPECT_EQ(ModelUids(cc, a.aEmailAddress, L"INBOX"), Newest(ivan.Uids("INBOX"), 100));
    EXPECT_EQ(ModelUids(cc, a.aEmailAddress, L"Later"), Newest(ivan.Uids("Later"), 100));
    std::list<MailEnvelope> mails;
    cc.GetEmailList(a.aEmailAddress, L"INBOX", mails);
    for (const MailEnvelope& m : mails)
        EXPECT_EQ(WideToUtf8(m.mSubject).rfind("ivan-", 0), 0u) << WideToUtf8(m.mSubject);
    cc.Quit();
}

// Each account's first receive reports its first folder early, whichever
// account the center received before.
TEST_F(ReceiveServer, EachAccountsFirstReceiveReportsItsFirstFolder)
{
    SecondClient ivan = Client("ivan@example.test");
    SecondClient judy = Client("judy@example.test");
    Seed(ivan, "INBOX", "ivan-first", 1);
    Seed(judy, "INBOX", "judy-first", 1);
    const MailAccountInfo a = StoreAccount("ivan@example.test", true);
    const MailAccountInfo b = StoreAccount("judy@example.test", true);
    CControlCenter cc(dbPath);
    cc.Init();
    Recorder recA, recB, after;
    ASSERT_TRUE(cc.RecvEmail(a.aEmailAddress, &Recorder::Callback, &recA, L"", 0));
    ASSERT_TRUE(recA.WaitCount(kTaskFolderListReady, 1));
    ASSERT_TRUE(cc.RecvEmail(b.aEmailAddress, &Recorder::Callback, &recB, L"", 0));
    // One receive at a time: once this one has begun, the two before it have ended.
    ASSERT_TRUE(cc.RecvEmail(a.aEmailAddress, &Recorder::Callback, &after, L"", 0));
    ASSERT_TRUE(after.WaitCount(kTaskFolderListReady, 1));
    EXPECT_EQ(recA.Count(kTaskAccountDone), kFirstImapDoneResults);
    EXPECT_EQ(recB.Count(kTaskAccountDone), kFirstImapDoneResults);
    ASSERT_TRUE(after.WaitCount(kTaskAccountDone, 1));
    cc.Quit();
    EXPECT_EQ(after.Count(kTaskAccountDone), 1u) << "a later receive of the account reports once";
}

// A waiter that finds the receive idle has every result: also while a second
// account's receive waits for the first to end, and while it connects.
TEST_F(ReceiveServer, TheReceiveIsBusyUntilEveryQueuedReceiveHasEnded)
{
    SecondClient ivan = Client("ivan@example.test");
    SecondClient judy = Client("judy@example.test");
    Seed(ivan, "INBOX", "ivan-busy", 1);
    Seed(judy, "INBOX", "judy-busy", 1);
    const MailAccountInfo a = StoreAccount("ivan@example.test", true);
    const MailAccountInfo b = StoreAccount("judy@example.test", true);
    CControlCenter cc(dbPath);
    cc.Init();
    Recorder recA, recB;
    ASSERT_TRUE(cc.RecvEmail(a.aEmailAddress, &Recorder::Callback, &recA, L"", 0));
    ASSERT_TRUE(cc.RecvEmail(b.aEmailAddress, &Recorder::Callback, &recB, L"", 0));
    // Watched without pause from here to the second account's last result.
    const auto until = std::chrono::steady_clock::now() + kPatience;
    size_t idleSeen = 0;
    while (recB.Count(kTaskAccountDone) < kFirstImapDoneResults && std::chrono::steady_clock::now() < until) {
        // Idle first, then the results: a result told before the idle is counted.
        if (!cc.IsRecvBusy() && recB.Count(kTaskAccountDone) < kFirstImapDoneResults)
            ++idleSeen;
    }
    EXPECT_EQ(recA.Count(kTaskAccountDone), kFirstImapDoneResults);
    EXPECT_EQ(recB.Count(kTaskAccountDone), kFirstImapDoneResults);
    EXPECT_EQ(idleSeen, 0u) << "idle while a queued receive had not ended";
    cc.Quit();
}

TEST_F(ReceiveServer, MailboxWithNewUidValidityIsReceivedAgain)
{
    const std::string user = "heidi@example.test";
    SecondClient client = Client(user);
    client.CreateFolder("Box");
    Seed(client, "Box", "old", 6);
    const uint32_t oldValidity = client.UidValidity("Box");
    const MailAccountInfo info = StoreAccount(user, true);
    const std::wstring addr = info.aEmailAddress;
    std::vector<MailEnvelope> before;
    {
        CControlCenter cc(dbPath);
        cc.Init();
        Recorder rec;
        Receive(cc, rec, addr, false);
        ASSERT_EQ(ModelUids(cc, addr, L"Box").size(), 6u);
        ASSERT_TRUE(WaitBodies(cc, addr, {L"Box"}));
        std::list<MailEnvelope> mails;
        cc.GetEmailList(addr, L"Box", mails);
        before.assign(mails.begin(), mails.end());
        cc.Quit();
    }

    // Recreated with fewer mails: the new UIDs all lie at or below the old newest one.
    client.DeleteFolder("Box");
    client.CreateFolder("Box");
    Seed(client, "Box", "new", 4);
    ASSERT_NE(client.UidValidity("Box"), oldValidity);

    // Across a restart: the validity seen last is kept with the folder.
    CControlCenter cc(dbPath);
    cc.Init();
    Recorder rec;
    Receive(cc, rec, addr, false);
    EXPECT_EQ(ModelUids(cc, addr, L"Box"), Newest(client.Uids("Box"), 100));
    std::list<MailEnvelope> mails;
    cc.GetEmailList(addr, L"Box", mails);
    std::set<std::wstring> subjects;
    for (const MailEnvelope& m : mails)
        subjects.insert(m.mSubject);
    EXPECT_EQ(subjects, (std::set<std::wstring>{L"new-0", L"new-1", L"new-2", L"new-3"}));
    ASSERT_TRUE(WaitBodies(cc, addr, {L"Box"}));
    cc.GetEmailList(addr, L"Box", mails);
    for (const MailEnvelope& m : mails)
        EXPECT_NE(EmlText(m).find("Body of " + WideToUtf8(m.mSubject)), std::string::npos)
            << WideToUtf8(m.mSubject);
    // The old mails are gone everywhere: model, cache and rows.
    for (const MailEnvelope& m : before) {
        MailEnvelope held;
        EXPECT_FALSE(cc.GetEmailInfo(addr, L"Box", m.ID, held));
        EXPECT_FALSE(fs::exists(WideToUtf8(m.mSourceSaveFile)));
    }
    // Another receive changes nothing.
    Receive(cc, rec, addr, false);
    EXPECT_EQ(ModelUids(cc, addr, L"Box"), Newest(client.Uids("Box"), 100));
    cc.Quit();

    CEmailDatabase db(dbPath);
    std::vector<MailFolderRow> rows;
    ASSERT_TRUE(db.GetAccountFolders(info.Id ? info.Id : 1, rows));
    auto box =
        std::find_if(rows.begin(), rows.end(), [](const MailFolderRow& r) { return r.bName == L"Box"; });
    ASSERT_NE(box, rows.end());
    std::vector<MailEnvelope> stored;
    ASSERT_TRUE(db.GetFolderEmails(box->ID, addr, L"Box", stored));
    std::vector<std::string> storedUids;
    for (const MailEnvelope& m : stored)
        storedUids.push_back(WideToUtf8(m.mUidl));
    EXPECT_EQ(Newest(storedUids, 100), Newest(client.Uids("Box"), 100));
}

TEST_F(ReceiveServer, Pop3AccountReceivesInboxOnceEach)
{
    const std::string user = "erin@example.test";
    SecondClient client = Client(user);
    Seed(client, "INBOX", "pop", 12);
    const size_t held = client.Uids("INBOX").size();
    ASSERT_LE(held, 100u);
    const MailAccountInfo info = StoreAccount(user, false);
    Recorder rec;
    CControlCenter cc(dbPath);
    cc.Init();
    std::vector<MailTaskResult> results = Receive(cc, rec, info.aEmailAddress, true);
    size_t folderDone = 0;
    for (const MailTaskResult& r : results)
        folderDone += r.code == kTaskFolderDone && r.value == 0;
    EXPECT_EQ(folderDone, held);
    std::list<MailEnvelope> mails;
    ASSERT_TRUE(cc.GetEmailList(info.aEmailAddress, L"INBOX", mails));
    EXPECT_EQ(mails.size(), held);
    std::set<std::wstring> uidls;
    for (const MailEnvelope& m : mails)
        uidls.insert(m.mUidl);
    EXPECT_EQ(uidls.size(), held);
    ASSERT_TRUE(WaitBodies(cc, info.aEmailAddress, {L"INBOX"}));

    Seed(client, "INBOX", "pop-late", 2);
    Receive(cc, rec, info.aEmailAddress, true);
    ASSERT_TRUE(cc.GetEmailList(info.aEmailAddress, L"INBOX", mails));
    EXPECT_EQ(mails.size(), held + 2);
    ASSERT_TRUE(WaitBodies(cc, info.aEmailAddress, {L"INBOX"}));
    cc.Quit();
}

bool HasFolder(CControlCenter& cc, const std::wstring& account, const std::wstring& path)
{
    std::list<MailEnvelope> mails;
    return cc.GetEmailList(account, path, mails);
}

TEST_F(ReceiveServer, FolderOperationsChangeServerThenLocal)
{
    // Its own user: the ops tests work on carol at the same time.
    const std::string user = "karl@example.test";
    SecondClient client = Client(user);
    const MailAccountInfo info = StoreAccount(user, true);
    const std::wstring addr = info.aEmailAddress;
    {
        CControlCenter cc(dbPath);
        cc.Init();
        ASSERT_TRUE(cc.CreateFolder(addr, L"CenterProj"));
        ASSERT_TRUE(cc.CreateFolder(addr, L"CenterProj/Child"));
        EXPECT_TRUE(client.FolderExists("CenterProj/Child"));
        EXPECT_TRUE(HasFolder(cc, addr, L"CenterProj/Child"));

        ASSERT_TRUE(cc.RenameFolder(addr, L"CenterProj", L"CenterRenamed"));
        EXPECT_TRUE(client.FolderExists("CenterRenamed/Child"));
        EXPECT_FALSE(HasFolder(cc, addr, L"CenterProj"));
        EXPECT_TRUE(HasFolder(cc, addr, L"CenterRenamed/Child"));

        ASSERT_TRUE(cc.CreateFolder(addr, L"CenterOther"));
        ASSERT_TRUE(cc.RenameFolder(addr, L"CenterRenamed/Child", L"CenterOther/Child"));
        EXPECT_TRUE(client.FolderExists("CenterOther/Child"));
        EXPECT_TRUE(HasFolder(cc, addr, L"CenterOther/Child"));
        EXPECT_FALSE(HasFolder(cc, addr, L"CenterRenamed/Child"));

        // Refused by the server: nothing changes here.
        ASSERT_TRUE(cc.CreateFolder(addr, L"CenterDup"));
        std::list<EmailFolderNode> before, after;
        cc.GetFolderList(addr, before);
        EXPECT_FALSE(cc.RenameFolder(addr, L"CenterDup", L"CenterOther"));
        EXPECT_FALSE(cc.CreateFolder(addr, L"CenterDup"));
        cc.GetFolderList(addr, after);
        EXPECT_EQ(before.size(), after.size());
        EXPECT_TRUE(HasFolder(cc, addr, L"CenterDup"));

        ASSERT_TRUE(cc.DeleteFolder(addr, L"CenterOther/Child"));
        EXPECT_FALSE(client.FolderExists("CenterOther/Child"));
        EXPECT_FALSE(HasFolder(cc, addr, L"CenterOther/Child"));
        EXPECT_TRUE(HasFolder(cc, addr, L"CenterOther"));
        cc.Quit();
    }
    // The stored rows give the same tree back.
    CControlCenter cc(dbPath);
    cc.Init();
    EXPECT_TRUE(HasFolder(cc, addr, L"CenterRenamed"));
    EXPECT_TRUE(HasFolder(cc, addr, L"CenterOther"));
    EXPECT_TRUE(HasFolder(cc, addr, L"CenterDup"));
    EXPECT_FALSE(HasFolder(cc, addr, L"CenterOther/Child"));
    EXPECT_FALSE(HasFolder(cc, addr, L"CenterProj"));
    cc.Quit();
}

// A mail deleted here while its server was unreachable: the next receive,
// after a restart, deletes it on the server instead of receiving it again.
TEST_F(ReceiveServer, MailDeletedWhileServerFailedStaysDeleted)
{
    const std::string user = "gunnar@example.test";
    SecondClient client = Client(user);
    Seed(client, "INBOX", "del", 5);
    const std::vector<std::string> seeded = client.Uids("INBOX");
    ASSERT_EQ(seeded.size(), 5u);
    const MailAccountInfo info = StoreAccount(user, true);
    const std::wstring addr = info.aEmailAddress;
    std::map<std::string, int32_t> ids; // UID -> mail id
    {
        CControlCenter cc(dbPath);
        cc.Init();
        Recorder rec;
        Receive(cc, rec, addr, false);
        std::list<MailEnvelope> mails;
        ASSERT_TRUE(cc.GetEmailList(addr, L"INBOX", mails));
        for (const MailEnvelope& m : mails)
            ids[WideToUtf8(m.mUidl)] = m.ID;
        ASSERT_EQ(ids.size(), 5u);
        cc.Quit();
    }
    // The middle mail (above the oldest held) and the newest one.
    const std::vector<std::string> gone = {seeded[2], seeded[4]};
    {
        CEmailDatabase db(dbPath);
        MailAccountInfo closed = info;
        ASSERT_TRUE(db.GetAccount(closed));
        closed.aPop3IMAPPort = 1;
        ASSERT_TRUE(db.UpdateAccount(closed, ""));
    }
    {
        CControlCenter cc(dbPath);
        cc.Init();
        for (const std::string& uid : gone)
            EXPECT_TRUE(cc.DeleteEmail(addr, ids[uid], L"INBOX"));
        EXPECT_EQ(ModelUids(cc, addr, L"INBOX"), (std::vector<std::string>{seeded[0], seeded[1], seeded[3]}));
        cc.Quit();
    }
    EXPECT_EQ(client.Uids("INBOX"), seeded);
    {
        CEmailDatabase db(dbPath);
        MailAccountInfo open = info;
        ASSERT_TRUE(db.GetAccount(open));
        open.aPop3IMAPPort = info.aPop3IMAPPort;
        ASSERT_TRUE(db.UpdateAccount(open, ""));
    }
    CControlCenter cc(dbPath);
    cc.Init();
    Recorder rec;
    Receive(cc, rec, addr, false);
    const std::vector<std::string> kept = {seeded[0], seeded[1], seeded[3]};
    EXPECT_EQ(ModelUids(cc, addr, L"INBOX"), kept);
    EXPECT_EQ(client.Uids("INBOX"), kept);
    // Nothing is left to retry: another receive changes nothing.
    Receive(cc, rec, addr, false);
    EXPECT_EQ(ModelUids(cc, addr, L"INBOX"), kept);
    EXPECT_EQ(client.Uids("INBOX"), kept);
    cc.Quit();
}

// A POP3 server cannot delete from here: a mail deleted here stays out of
// the next receives, after a restart too, while the server keeps it.
TEST_F(ReceiveServer, Pop3MailDeletedHereIsNotReceivedAgain)
{
    const std::string user = "gunnar@example.test";
    SecondClient client = Client(user);
    Seed(client, "INBOX", "pop-del", 3);
    const size_t held = client.Uids("INBOX").size();
    const MailAccountInfo info = StoreAccount(user, false);
    const std::wstring addr = info.aEmailAddress;
    std::wstring goneUidl;
    {
        CControlCenter cc(dbPath);
        cc.Init();
        Recorder rec;
        Receive(cc, rec, addr, true);
        std::list<MailEnvelope> mails;
        ASSERT_TRUE(cc.GetEmailList(addr, L"INBOX", mails));
        ASSERT_EQ(mails.size(), held);
        goneUidl = mails.front().mUidl;
        EXPECT_TRUE(cc.DeleteEmail(addr, mails.front().ID, L"INBOX"));
        cc.Quit();
    }
    CControlCenter cc(dbPath);
    cc.Init();
    Recorder rec;
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        Receive(cc, rec, addr, true);
        std::list<MailEnvelope> mails;
        ASSERT_TRUE(cc.GetEmailList(addr, L"INBOX", mails));
        EXPECT_EQ(mails.size(), held - 1);
        for (const MailEnvelope& m : mails)
            EXPECT_NE(m.mUidl, goneUidl);
    }
    EXPECT_EQ(client.Uids("INBOX").size(), held);
    cc.Quit();
}

// A delete kept for a mailbox that the server has since recreated names
// another mail under the new UIDVALIDITY: it is dropped, nothing is deleted.
TEST_F(ReceiveServer, KeptDeleteOfARecreatedMailboxDeletesNothing)
{
    const std::string user = "gunnar@example.test";
    SecondClient client = Client(user);
    client.CreateFolder("Again");
    Seed(client, "Again", "old", 3);
    const MailAccountInfo info = StoreAccount(user, true);
    const std::wstring addr = info.aEmailAddress;
    const auto setPort = [&](int port) {
        CEmailDatabase db(dbPath);
        MailAccountInfo stored = info;
        ASSERT_TRUE(db.GetAccount(stored));
        stored.aPop3IMAPPort = port;
        ASSERT_TRUE(db.UpdateAccount(stored, ""));
    };
    int32_t id = 0;
    {
        CControlCenter cc(dbPath);
        cc.Init();
        Recorder rec;
        Receive(cc, rec, addr, false);
        std::list<MailEnvelope> mails;
        ASSERT_TRUE(cc.GetEmailList(addr, L"Again", mails));
        ASSERT_EQ(mails.size(), 3u);
        id = mails.front().ID;
        cc.Quit();
    }
    setPort(1);
    {
        CControlCenter cc(dbPath);
        cc.Init();
        EXPECT_TRUE(cc.DeleteEmail(addr, id, L"Again"));
        cc.Quit();
    }
    setPort(info.aPop3IMAPPort);
    client.DeleteFolder("Again");
    client.CreateFolder("Again");
    Seed(client, "Again", "new", 3);
    const std::vector<std::string> fresh = client.Uids("Again");
    CControlCenter cc(dbPath);
    cc.Init();
    Recorder rec;
    Receive(cc, rec, addr, false);
    EXPECT_EQ(client.Uids("Again"), fresh);
    EXPECT_EQ(ModelUids(cc, addr, L"Again"), fresh);
    cc.Quit();
}

TEST_F(ReceiveServer, QuitDuringReceiveKeepsWhatWasStored)
{
    const std::string user = "frank@example.test";
    SecondClient client = Client(user);
    Seed(client, "INBOX", "quit", 60);
    const MailAccountInfo info = StoreAccount(user, true);
    Recorder rec;
    {
        CControlCenter cc(dbPath);
        cc.Init();
        ASSERT_TRUE(cc.RecvEmail(info.aEmailAddress, &Recorder::Callback, &rec, L"", 0));
        rec.WaitCount(kTaskFolderListReady, 1);
        cc.Quit();
        std::list<MailAccountInfo> accounts;
        cc.GetAccountList(accounts);
        EXPECT_TRUE(accounts.empty());
        cc.Quit(); // twice is harmless
    }
    CEmailDatabase db(dbPath);
    std::vector<MailFolderRow> rows;
    ASSERT_TRUE(db.GetAccountFolders(1, rows));
    const std::vector<std::string> server = client.Uids("INBOX");
    for (const MailFolderRow& row : rows) {
        std::vector<MailEnvelope> mails;
        ASSERT_TRUE(db.GetFolderEmails(row.ID, info.aEmailAddress, row.bName, mails));
        for (const MailEnvelope& m : mails)
            EXPECT_NE(std::find(server.begin(), server.end(), WideToUtf8(m.mUidl)), server.end());
    }
}

// A server that knows no upgrade: STARTTLS and STLS are refused.
ScriptedMailServer::Handler RefuseUpgrade(bool bImap)
{
    return [bImap](const std::string& line) -> std::string {
        std::string upper = line;
        for (auto& c : upper)
            c = static_cast<char>(toupper(c));
        if (!bImap)
            return upper.rfind("CAPA", 0) == 0 ? "+OK\r\nUSER\r\nUIDL\r\n.\r\n" : "-ERR unknown command\r\n";
        const std::string tag = line.substr(0, line.find(' '));
        if (upper.substr(tag.size()) == " CAPABILITY")
            return "* CAPABILITY IMAP4rev1\r\n" + tag + " OK done\r\n";
        return tag + " BAD unknown command\r\n";
    };
}

TEST_F(ReceiveServer, ReceiveErrorsNameTheirCause)
{
    enum Fault
    {
        WrongPassword,
        Unreachable,
        UntrustedCertificate,
        UpgradeRefused,
    };
    const struct
    {
        Fault fault;
        uint32_t error;
    } cases[] = {
        {WrongPassword, EmailError::SmtpAuth},
        {Unreachable, EmailError::OpenFailed},
        {UntrustedCertificate, EmailError::Tls},
        {UpgradeRefused, EmailError::Tls},
    };
    const MailTlsSettings saved = GetMailTlsSettings();
    for (bool bImap : {true, false}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << (bImap ? "IMAP" : "POP3") << " fault " << c.fault);
            fs::remove(dbPath);
            MailTlsSettings tls; // no test root: the servers' chain is untrusted
            MailAccountInfo account =
                servers.Account("astrid@example.test", bImap, c.fault == UntrustedCertificate);
            if (c.fault == WrongPassword)
                account.aPassword = L"wrong";
            if (c.fault == Unreachable)
                account.aPop3IMAPPort = 1;
            std::unique_ptr<ScriptedMailServer> fake;
            if (c.fault == UpgradeRefused) {
                fake = std::make_unique<ScriptedMailServer>(bImap ? "* OK ready\r\n" : "+OK ready\r\n",
                                                            RefuseUpgrade(bImap));
                account.aPop3IMAP = L"127.0.0.1";
                account.aPop3IMAPPort = fake->Port();
                account.aIsPop3IMAPSSL = true;
                tls.startTlsPorts = {static_cast<uint32_t>(fake->Port())};
            }
            SetMailTlsSettings(tls);
            {
                CEmailDatabase db(dbPath);
                ASSERT_TRUE(db.InsertAccount(account, ""));
            }
            CControlCenter cc(dbPath);
            cc.Init();
            Recorder rec;
            ASSERT_TRUE(cc.RecvEmail(account.aEmailAddress, &Recorder::Callback, &rec, L"", 0));
            ASSERT_TRUE(rec.WaitCount(kTaskFolderListReady, 1));
            const std::vector<MailTaskResult> results = rec.Take();
            EXPECT_EQ(static_cast<uint32_t>(results.front().value), c.error)
                << std::hex << results.front().value;
            cc.Quit();
        }
    }
    SetMailTlsSettings(saved);
}

} // namespace

namespace {

// Answers the sign-in, then keeps silent: a receive waits on its folder list.
ScriptedMailServer::Handler SilentAfterLogin(std::atomic<bool>& listed)
{
    return [&listed](const std::string& line) -> std::string {
        const std::string tag = line.substr(0, line.find(' '));
        std::string upper = line;
        for (auto& c : upper)
            c = static_cast<char>(toupper(c));
        const std::string verb = upper.substr(tag.size());
        if (verb == " CAPABILITY")
            return "* CAPABILITY IMAP4rev1 AUTH=PLAIN\r\n" + tag + " OK done\r\n";
        if (verb.rfind(" LOGIN", 0) == 0 || verb.rfind(" AUTHENTICATE", 0) == 0)
            return tag + " OK signed in\r\n";
        listed = true;
        return "";
    };
}

} // namespace

// A receive stuck on a server that stopped answering does not hold up the
// end: the stop cancels it well before the connection's own time-out.
TEST_F(ReceiveServer, EndWhileReceiveWaitsOnSilentServerIsBounded)
{
    const struct
    {
        const char* name;
        bool bQuitFirst;
    } cases[] = {
        {"quit, then the center goes", true},
        {"the center goes", false},
    };
    // Well under the connection's 30-second silence time-out.
    constexpr auto kBound = std::chrono::seconds(15);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(dbPath);
        std::atomic<bool> listed{false};
        ScriptedMailServer fake("* OK ready\r\n", SilentAfterLogin(listed));
        MailAccountInfo account = servers.Account("astrid@example.test", true, false);
        account.aPop3IMAP = L"127.0.0.1";
        account.aPop3IMAPPort = fake.Port();
        {
            CEmailDatabase db(dbPath);
            ASSERT_TRUE(db.InsertAccount(account, ""));
        }
        auto cc = std::make_unique<CControlCenter>(dbPath);
        cc->Init();
        Recorder rec;
        ASSERT_TRUE(cc->RecvEmail(account.aEmailAddress, &Recorder::Callback, &rec, L"", 0));
        ASSERT_TRUE(test_wait::WaitUntil([&] { return listed.load(); }, kPatience));
        std::atomic<bool> ended{false};
        std::thread end([&] {
            if (c.bQuitFirst)
                cc->Quit();
            cc.reset();
            ended = true;
        });
        const bool bEnded = test_wait::WaitUntil([&] { return ended.load(); }, kBound);
        end.join();
        EXPECT_TRUE(bEnded) << "the end waited on the silent server";
    }
}

// The reading pane's fetch of a bodiless mail fails (the network dropped);
// the body download then takes the mail again and stores its body.
TEST_F(ReceiveServer, AMailWhosePaneFetchFailedIsLeftToTheBodyDownload)
{
    // Its own folder: erin's other case receives her inbox over POP3.
    const std::string user = "erin@example.test";
    SecondClient client = Client(user);
    if (client.FolderExists("Pane"))
        client.DeleteFolder("Pane");
    client.CreateFolder("Pane");
    const std::string subject = "pane-" + std::to_string(getpid());
    const std::string uid = client.Append("Pane", MakeMessage(subject));
    // Every connection cut at the server's first byte, as a dropped network would.
    test_net::TcpRelay relay(servers.Port("IMAP_PORT"));
    ASSERT_NE(relay.Port(), 0);
    relay.CutAfter(0);
    MailAccountInfo account = servers.Account(user, true, false);
    account.aPop3IMAP = L"127.0.0.1";
    account.aPop3IMAPPort = relay.Port();
    const std::wstring addr = account.aEmailAddress;
    {
        CEmailDatabase db(dbPath);
        ASSERT_TRUE(db.InsertAccount(account, ""));
        int32_t folderId = 0;
        ASSERT_TRUE(db.InsertFolder(L"Pane", account.Id, 0, folderId));
        MailEnvelope m;
        m.mSubject = Utf8ToWide(subject);
        m.mFrom = L"Ann <ann@example.test>";
        m.mTo = addr;
        m.mCreateDate = L"2026-01-01 10:00:00";
        m.mUidl = Utf8ToWide(uid);
        ASSERT_TRUE(db.QueueInsertEmail(m, "", account.Id, folderId));
        ASSERT_TRUE(test_wait::WaitUntil([&] { return db.PendingWrites() == 0; }));
    }
    // The failed fetch comes back with the worker's retries, a cycle of 200 ms, not 20 s.
    const center_test::PacedWorker paced({.retryPauseMs = 200});
    CControlCenter cc(dbPath);
    cc.Init();
    std::list<MailEnvelope> mails;
    ASSERT_TRUE(cc.GetEmailList(addr, L"Pane", mails));
    ASSERT_EQ(mails.size(), 1u);
    int32_t id = mails.front().ID;
    const int32_t asked = id;
    Recorder pane;
    ASSERT_TRUE(cc.RecvEmailByID(addr, L"Pane", id, &Recorder::Callback, &pane));
    ASSERT_TRUE(pane.WaitCount(kTaskMailCached, 1));
    const std::vector<MailTaskResult> results = pane.Take();
    ASSERT_LT(results.front().value, 0) << "the pane's fetch went through a cut relay";
    EXPECT_GT(relay.Cuts(), 0);
    relay.CutAfter(-1);
    MailEnvelope mail;
    ASSERT_TRUE(test_wait::WaitUntil(
        [&] { return cc.GetEmailInfo(addr, L"Pane", asked, mail) && HasBody(mail); }, kPatience, {},
        std::chrono::milliseconds(200)))
        << "the body download passed over the mail whose pane fetch failed";
    EXPECT_NE(EmlText(mail).find("Body of " + subject), std::string::npos);
    cc.Quit();
}

// A POP3 mail's number moves when mails before it are deleted on the server:
// the reading pane's fetch still brings the mail asked for, not the one now
// at its old number.
TEST_F(ReceiveServer, APop3MailFetchedForThePaneIsTheOneAskedForAfterDeletionsBeforeIt)
{
    const std::string user = "astrid@example.test";
    SecondClient client = Client(user);
    const std::string prefix = "seq-" + std::to_string(getpid());
    const std::vector<std::string> uids = AppendNumbered(client, prefix, 3);
    const MailAccountInfo info = StoreAccount(user, false);
    const std::wstring addr = info.aEmailAddress;

    Recorder rec;
    CControlCenter cc(dbPath);
    // Only the pane fetches bodies here.
    cc.DownEmailThread().StopThread();
    cc.Init();
    Receive(cc, rec, addr, true);
    std::map<std::string, MailEnvelope> mine;
    std::list<MailEnvelope> inbox;
    cc.GetEmailList(addr, L"INBOX", inbox);
    for (const MailEnvelope& m : inbox)
        if (WideToUtf8(m.mSubject).rfind(prefix, 0) == 0)
            mine[WideToUtf8(m.mSubject)] = m;
    ASSERT_EQ(mine.size(), 3u);
    const MailEnvelope first = mine[prefix + "-0"], asked = mine[prefix + "-1"];
    ASSERT_FALSE(asked.mUidl.empty());
    ASSERT_LT(first.mSequenceNumber, asked.mSequenceNumber);

    // The first is deleted by another client: the asked one's number is now one less.
    client.Expunge("INBOX", uids[0]);

    int32_t id = asked.ID;
    Recorder pane;
    ASSERT_TRUE(cc.RecvEmailByID(addr, L"INBOX", id, &Recorder::Callback, &pane));
    ASSERT_TRUE(pane.WaitCount(kTaskMailCached, 1));
    EXPECT_EQ(pane.Take().front().value, asked.ID);
    MailEnvelope mail;
    ASSERT_TRUE(cc.GetEmailInfo(addr, L"INBOX", asked.ID, mail));
    ASSERT_TRUE(HasBody(mail));
    const std::string text = EmlText(mail);
    EXPECT_NE(text.find("Body of " + prefix + "-1"), std::string::npos) << text.substr(0, 400);
    cc.Quit();
}

// The same moved numbers for the body download: each mail left to it gets its
// own body, and the one deleted on the server is dropped as gone.
TEST_F(ReceiveServer, APop3MailDownloadedInTheBackgroundIsTheOneAskedForAfterDeletionsBeforeIt)
{
    const std::string user = "astrid@example.test";
    SecondClient client = Client(user);
    const std::string prefix = "down-" + std::to_string(getpid());
    const std::vector<std::string> uids = AppendNumbered(client, prefix, 3);
    const MailAccountInfo info = StoreAccount(user, false);
    const std::wstring addr = info.aEmailAddress;

    std::map<std::string, MailEnvelope> mine;
    for (const MailEnvelope& m : InboxWithoutBodies(addr))
        if (WideToUtf8(m.mSubject).rfind(prefix, 0) == 0)
            mine[WideToUtf8(m.mSubject)] = m;
    ASSERT_EQ(mine.size(), 3u);
    for (const auto& [subject, m] : mine)
        ASSERT_FALSE(HasBody(m)) << subject;

    // The first is deleted by another client: the others' numbers are now one less.
    client.Expunge("INBOX", uids[0]);

    CControlCenter cc(dbPath);
    cc.Init();
    for (int i = 1; i < 3; ++i) {
        const std::string subject = prefix + "-" + std::to_string(i);
        MailEnvelope mail;
        ASSERT_TRUE(test_wait::WaitUntil(
            [&] { return cc.GetEmailInfo(addr, L"INBOX", mine[subject].ID, mail) && HasBody(mail); },
            kPatience, {}, std::chrono::milliseconds(200)))
            << subject;
        const std::string text = EmlText(mail);
        ASSERT_NE(text.find("Body of " + subject), std::string::npos) << text.substr(0, 400);
    }
    MailEnvelope gone;
    EXPECT_TRUE(test_wait::WaitUntil(
        [&] { return !cc.GetEmailInfo(addr, L"INBOX", mine[prefix + "-0"].ID, gone); }, kPatience, {},
        std::chrono::milliseconds(200)))
        << "the mail deleted on the server was kept";
    cc.Quit();
}

namespace {
struct FetchHeard
{
    std::atomic<bool> heard{false};
    std::atomic<int32_t> value{0};
};

void HearFetch(MailTaskResult result, void* context)
{
    auto* heard = static_cast<FetchHeard*>(context);
    heard->value = result.value;
    heard->heard = true;
}

// A mail kept here only (no UIDL, no number on the server), its body file gone.
MailEnvelope LocalMailWithoutBody(CControlCenter& cc, const std::wstring& addr, const std::wstring& folder,
                                  const std::string& user, const std::wstring& subject)
{
    MailEnvelope mail;
    mail.mTo = Utf8ToWide(user);
    mail.mSubject = subject;
    EXPECT_TRUE(cc.AddNewEmailToFolder(addr, folder, mail, "<p>x</p>"));
    fs::remove_all(WideToUtf8(mail.mSourceSaveFile));
    return mail;
}
} // namespace

// A POP3 account's mail kept in a folder of its own here has no UIDL and no
// number on the server; when its body file is gone, the background download
// cannot fetch it, and that is no sign the server deleted it: the mail stays.
TEST_F(ReceiveServer, APop3AccountsLocalMailWithoutItsBodyIsNotTakenForGone)
{
    const std::string user = "astrid@example.test";
    const MailAccountInfo info = StoreAccount(user, false);
    const std::wstring addr = info.aEmailAddress;
    const std::wstring folder = L"Kept-" + std::to_wstring(getpid());

    CControlCenter cc(dbPath);
    cc.Init();
    const MailEnvelope mail = LocalMailWithoutBody(cc, addr, folder, user, L"kept here only");
    ASSERT_FALSE(testing::Test::HasFailure());
    ASSERT_TRUE(mail.mUidl.empty());

    FetchHeard heard;
    const EmailFetchTask task{mail, addr, folder, HearFetch, &heard};
    cc.DownEmailThread().AddWaiter(task);
    // The start's pass over bodiless mails may have queued it already.
    cc.DownEmailThread().AddTask(task);
    cc.DownEmailThread().Wake();
    ASSERT_TRUE(test_wait::WaitUntil([&] { return heard.heard.load(); }, kPatience));
    EXPECT_NE(heard.value.load(), kErrorMailGone);
    MailEnvelope kept;
    EXPECT_TRUE(cc.GetEmailInfo(addr, folder, mail.ID, kept)) << "the local mail was deleted";
    cc.Quit();
}

namespace {
// Which of a test's tasks the body worker answered, in the order it did.
struct AnswerOrder
{
    std::mutex lock;
    std::vector<int> order;
};
struct AnswerEar
{
    AnswerOrder* answers;
    int index;
};
void HearAnswer(MailTaskResult, void* context)
{
    auto* ear = static_cast<AnswerEar*>(context);
    std::lock_guard<std::mutex> hold(ear->answers->lock);
    ear->answers->order.push_back(ear->index);
}
} // namespace

// The body worker keeps a queued mail's id and reads the mail from the model
// at its turn: each mail is worked on once, in the order queued, and a mail
// deleted after it was queued is not worked on at all.
TEST_F(ReceiveServer, TheBodyWorkerTakesEachQueuedMailOnceInOrderButNotOneDeletedMeanwhile)
{
    const std::string user = "astrid@example.test";
    const MailAccountInfo info = StoreAccount(user, false);
    const std::wstring addr = info.aEmailAddress;
    const std::wstring folder = L"Queued-" + std::to_wstring(getpid());

    CControlCenter cc(dbPath);
    cc.Init();
    // Mails kept here only, their bodies gone: the worker answers each at once.
    std::vector<MailEnvelope> mails;
    for (int i = 0; i < 4; ++i)
        mails.push_back(LocalMailWithoutBody(cc, addr, folder, user, L"queued " + std::to_wstring(i)));
    ASSERT_FALSE(testing::Test::HasFailure());
    AnswerOrder answers;
    std::vector<AnswerEar> ears;
    for (size_t i = 0; i < mails.size(); ++i)
        ears.push_back(AnswerEar{&answers, static_cast<int>(i)});
    auto task = [&](size_t i) { return EmailFetchTask{mails[i], addr, folder, HearAnswer, &ears[i]}; };
    ASSERT_TRUE(cc.DownEmailThread().AddTask(task(2)));
    ASSERT_TRUE(cc.DownEmailThread().AddTask(task(0)));
    ASSERT_TRUE(cc.DownEmailThread().AddTask(task(1)));
    ASSERT_FALSE(cc.DownEmailThread().AddTask(task(0)));
    ASSERT_TRUE(cc.DeleteEmail(addr, mails[0].ID, folder));
    // Deleted from the model only: the queue is not told.
    {
        std::lock_guard<std::recursive_mutex> lock(cc.Model().Mutex());
        EmailAccount* account = nullptr;
        ASSERT_TRUE(cc.Model().FindEmailAccount(addr, account));
        ASSERT_TRUE(cc.Model().RemoveEmail(*account, folder, mails[1].ID));
    }
    ASSERT_TRUE(cc.DownEmailThread().AddTask(task(3)));
    cc.DownEmailThread().Wake();
    ASSERT_TRUE(test_wait::WaitUntil(
        [&] {
            std::lock_guard<std::mutex> hold(answers.lock);
            return std::find(answers.order.begin(), answers.order.end(), 3) != answers.order.end();
        },
        kPatience));
    {
        std::lock_guard<std::mutex> hold(answers.lock);
        // Failed tasks are tried again later: only the first round is looked at.
        const std::vector<int> first(answers.order.begin(),
                                     std::find(answers.order.begin(), answers.order.end(), 3) + 1);
        EXPECT_EQ(first, (std::vector<int>{2, 3}));
    }
    cc.Quit();
}

// The worker's pause after each stored body, as the holds before it, is ended
// by the stop: the program's end does not wait it out. The pause is made longer
// than the wait here, so a pause the stop does not end shows as a stop that does
// not come.
TEST_F(ReceiveServer, TheStopEndsTheBodyWorkersPauseAfterABody)
{
    const std::string user = "astrid@example.test";
    SecondClient client = Client(user);
    client.Append("INBOX", MakeMessage("pause-" + std::to_string(getpid())));
    const MailAccountInfo info = StoreAccount(user, false);
    const std::wstring addr = info.aEmailAddress;
    // Any of the inbox's mails (other cases left theirs): the worker pauses after each.
    auto bodies = [&](CControlCenter& cc) {
        std::list<MailEnvelope> inbox;
        cc.GetEmailList(addr, L"INBOX", inbox);
        return std::count_if(inbox.begin(), inbox.end(), [](const MailEnvelope& m) { return HasBody(m); });
    };
    const std::list<MailEnvelope> inbox = InboxWithoutBodies(addr);
    ASSERT_FALSE(inbox.empty());
    ASSERT_TRUE(std::none_of(inbox.begin(), inbox.end(), [](const MailEnvelope& m) { return HasBody(m); }));

    {
        const center_test::PacedWorker paced({.bodyPauseMs = 120000, .wakes = center_test::kPastTheHold});
        CControlCenter cc(dbPath);
        cc.Init();
        ASSERT_TRUE(test_wait::WaitUntil([&] { return bodies(cc) > 0; }, kPatience, {},
                                         std::chrono::milliseconds(50)));
        // A body stored: the worker is in (or going into) the pause after it.
        EXPECT_TRUE(center_test::StopsWithin(cc.DownEmailThread(), std::chrono::seconds(60)))
            << "the stop did not end the worker's pause after a body";
        EXPECT_EQ(bodies(cc), 1) << "the worker went on after the stop";
        cc.Quit();
    }
}
