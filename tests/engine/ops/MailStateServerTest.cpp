// Mail states and folders set through the control center reach a real IMAP
// server.
#include "client/engine/center/ControlCenter.h"
#include "client/engine/maildb/EmailDatabase.h"
#include "client/engine/protocol/EmailErrors.h"
#include "client/engine/protocol/ProtocolSettings.h"
#include "common/StringConversion.h"
#include "common/VolumeLetter.h"
#include "tests/engine/protocol/MailServers.h"
#include "tests/engine/protocol/SecondClient.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <set>
#include <filesystem>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

const std::string kUser = "clara@example.test";

struct Done
{
    std::mutex lock;
    std::condition_variable cv;
    bool done = false;
    std::vector<MailTaskResult> cached;
    std::vector<MailTaskResult> results;
};

// Collects the results of single-mail fetches.
void OnCached(MailTaskResult result, void* context)
{
    auto* d = static_cast<Done*>(context);
    std::lock_guard<std::mutex> hold(d->lock);
    if (result.code == kTaskMailCached)
        d->cached.push_back(result);
    d->cv.notify_all();
}

void OnResult(MailTaskResult result, void* context)
{
    auto* d = static_cast<Done*>(context);
    std::lock_guard<std::mutex> hold(d->lock);
    d->results.push_back(result);
    if (result.code != kTaskAccountDone)
        return;
    d->done = true;
    d->cv.notify_all();
}

class MailStateServerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(LoadServers(servers)) << "test mail servers are not running";
        MailTlsSettings tls;
        tls.rootCertificates = servers.RootBundle();
        SetMailTlsSettings(tls);
        m_dir = fs::temp_directory_path() / ("ops_state_" + std::to_string(getpid()));
        // The message cache keeps its root for the whole process.
        fs::create_directories(m_dir / "vol" / "DazeroVevor" / "Embedded");
        g_wstrVolumeLetter = Utf8ToWide((m_dir / "vol").string()) + L"/";
        second = std::make_unique<SecondClient>(servers.Get("MAIL_HOST"), servers.Port("IMAP_PORT"), kUser,
                                                servers.Password(kUser));
        folder = "S" + std::to_string(getpid()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name();
        second->CreateFolder(folder);
        account = servers.Account(kUser, true, true);
        dbPath = (m_dir / "VorUzur.sqlite").string();
        CEmailDatabase db(dbPath);
        ASSERT_TRUE(db.InsertAccount(account, ""));
    }
    void TearDown() override { fs::remove_all(m_dir); }

    // Runs one receive task to its end; false when it could not be queued or
    // did not end.
    bool RunTask(CControlCenter& center, const std::function<bool(Done&)>& queue)
    {
        // Each task reports to its own record: a receive may still report
        // its end while a later task runs.
        Done& d = m_tasks.emplace_back();
        if (!queue(d)) {
            ADD_FAILURE() << "receive not queued";
            return false;
        }
        // A receive reports its first folder done while it goes on with the
        // others; the task is over when the thread is no longer busy with it.
        // The thread is still busy while it reports the end, and nothing
        // tells when it stops being so: look again now and then.
        std::unique_lock<std::mutex> hold(d.lock);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (!(d.done && !center.IsRecvBusy()) && std::chrono::steady_clock::now() < end)
            d.cv.wait_for(hold, std::chrono::milliseconds(50));
        return d.done && !center.IsRecvBusy();
    }

    // Receives the test folder of the account (the test's own by default)
    // and returns its newest mail.
    bool Receive(CControlCenter& center, MailEnvelope& mail, size_t count = 1, std::wstring address = L"")
    {
        if (address.empty())
            address = account.aEmailAddress;
        if (!RunTask(center, [&](Done& d) {
                return center.RecvEmail(address, &OnResult, &d, Utf8ToWide(folder), 0);
            }))
            return false;
        std::list<MailEnvelope> mails;
        if (!center.GetEmailList(address, Utf8ToWide(folder), mails) || mails.size() != count) {
            ADD_FAILURE() << "mails in the folder: " << mails.size();
            return false;
        }
        mail = mails.back();
        return true;
    }

    size_t HeldMails(CControlCenter& center)
    {
        std::list<MailEnvelope> mails;
        center.GetEmailList(account.aEmailAddress, Utf8ToWide(folder), mails);
        return mails.size();
    }

    MailServers servers;
    std::unique_ptr<SecondClient> second;
    std::string folder;
    MailAccountInfo account;
    std::string dbPath;
    fs::path m_dir;
    // Outlive the control center, whose threads may still be in a callback.
    std::list<Done> m_tasks;
    Done m_other;
};

TEST_F(MailStateServerTest, StatesReachTheServerAndTheModel)
{
    const std::string uid = second->Append(folder, MakeMessage("state"));
    CControlCenter center(dbPath);
    center.Init();
    MailEnvelope mail;
    ASSERT_TRUE(Receive(center, mail));
    const std::wstring address = account.aEmailAddress;
    const std::wstring path = Utf8ToWide(folder);
    const int seen = vmime::net::message::FLAG_SEEN, flagged = vmime::net::message::FLAG_MARKED;

    struct Step
    {
        uint32_t mask;
        bool read, flag;
        int32_t priority;
        bool result;
        int serverFlags;
        bool modelRead, modelFlag;
        int32_t modelPriority;
    };
    const Step steps[] = {
        // Flag an unread mail: the server gets \Flagged and no \Seen.
        {0x10, true, true, 0, true, flagged, false, true, 0},
        // Priority is local only; the server keeps both states.
        {0x100, false, false, 3, true, flagged, false, true, 3},
        {0x1, true, false, 9, true, seen | flagged, true, true, 3},
        {0x11, false, false, 9, true, 0, false, false, 3},
        {0, true, true, 1, false, 0, false, false, 3},
        {0x8000, true, true, 1, false, 0, false, false, 3},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.mask);
        EXPECT_EQ(center.SetEmailState(address, path, mail.ID, s.mask, s.read, s.flag, s.priority), s.result);
        EXPECT_EQ(second->Flags(folder, uid) & (seen | flagged), s.serverFlags);
        MailEnvelope now;
        ASSERT_TRUE(center.GetEmailInfo(address, path, mail.ID, now));
        EXPECT_EQ(now.mIsRead, s.modelRead);
        EXPECT_EQ(now.mIsFlag, s.modelFlag);
        EXPECT_EQ(now.mPriority, s.modelPriority);
    }

    ASSERT_TRUE(center.MarkEmail(address, path, mail.ID));
    EXPECT_TRUE(second->HasKeyword(folder, uid, "$MDNSent"));
    MailEnvelope now;
    ASSERT_TRUE(center.GetEmailInfo(address, path, mail.ID, now));
    EXPECT_TRUE(now.mIsSaveCloud);

    // Unknown mail, or a mail looked up in another folder.
    EXPECT_FALSE(center.SetEmailState(address, path, mail.ID + 1000, 0x1, true, false, 0));
    EXPECT_FALSE(center.SetEmailState(address, L"INBOX", mail.ID, 0x1, true, false, 0));
    EXPECT_FALSE(center.GetEmailInfo(address, L"INBOX", mail.ID, now));
    center.Quit();
}

TEST_F(MailStateServerTest, ReceivingWorksAfterAStop)
{
    second->Append(folder, MakeMessage("after a stop"));
    CControlCenter center(dbPath);
    center.Init();
    EXPECT_TRUE(center.StopRecvEmail(account.aEmailAddress));
    EXPECT_TRUE(center.StopRecvEmail(L"ALL"));
    MailEnvelope mail;
    ASSERT_TRUE(Receive(center, mail));
    center.Quit();
}

TEST_F(MailStateServerTest, FlagsSetByAnotherClientAreSeenAfterTheNextReceive)
{
    const std::string uid = second->Append(folder, MakeMessage("changed elsewhere"));
    CControlCenter center(dbPath);
    center.Init();
    MailEnvelope mail;
    ASSERT_TRUE(Receive(center, mail));
    EXPECT_FALSE(mail.mIsRead);
    EXPECT_FALSE(mail.mIsFlag);

    second->SetFlags(folder, uid, vmime::net::message::FLAG_SEEN | vmime::net::message::FLAG_MARKED);
    ASSERT_TRUE(Receive(center, mail));
    EXPECT_TRUE(mail.mIsRead);
    EXPECT_TRUE(mail.mIsFlag);

    second->SetFlags(folder, uid, 0);
    ASSERT_EQ(
        second->Flags(folder, uid) & (vmime::net::message::FLAG_SEEN | vmime::net::message::FLAG_MARKED), 0);
    ASSERT_TRUE(Receive(center, mail));
    EXPECT_FALSE(mail.mIsRead);
    EXPECT_FALSE(mail.mIsFlag);
    center.Quit();
}

// Deleting an account while its receive runs, and dropping every pending
// body download, stop only that work: the next receive and fetch still run.
TEST_F(MailStateServerTest, ReceivingWorksAfterStoppingRunningWork)
{
    const std::string bernd = "bernd@example.test";
    for (int i = 0; i < 20; ++i)
        second->Append(folder, MakeMessage("busy " + std::to_string(i)));
    SecondClient bobs(servers.Get("MAIL_HOST"), servers.Port("IMAP_PORT"), bernd, servers.Password(bernd));
    bobs.CreateFolder(folder);
    bobs.Append(folder, MakeMessage("for bernd"));
    MailAccountInfo other = servers.Account(bernd, true, false);
    {
        CEmailDatabase db(dbPath);
        ASSERT_TRUE(db.InsertAccount(other, ""));
    }
    CControlCenter center(dbPath);
    center.Init();
    ASSERT_TRUE(center.RecvEmail(account.aEmailAddress, &OnResult, &m_other, Utf8ToWide(folder), 0));
    ASSERT_TRUE(center.DeleteAccount(account.aEmailAddress));
    EXPECT_TRUE(center.StopRecvEmail(L"ALL"));

    MailEnvelope mail;
    ASSERT_TRUE(Receive(center, mail, 1, other.aEmailAddress));
    EXPECT_EQ(mail.mSubject, L"for bernd");
    EXPECT_TRUE(center.StopRecvEmail(L"ALL"));
    int32_t id = mail.ID;
    ASSERT_TRUE(center.RecvEmailByID(other.aEmailAddress, Utf8ToWide(folder), id, &OnCached, &m_other));
    {
        std::unique_lock<std::mutex> hold(m_other.lock);
        ASSERT_TRUE(
            m_other.cv.wait_for(hold, std::chrono::seconds(120), [&] { return !m_other.cached.empty(); }));
        EXPECT_EQ(m_other.cached[0].value, id);
    }
    MailEnvelope fetched;
    ASSERT_TRUE(center.GetEmailInfo(other.aEmailAddress, Utf8ToWide(folder), id, fetched));
    EXPECT_FALSE(fetched.mSourceSaveFile.empty());
    center.Quit();
}

TEST_F(MailStateServerTest, OlderMailsAreFetchedByCount)
{
    for (int i = 0; i < 105; ++i)
        second->Append(folder, MakeMessage("old " + std::to_string(i)));
    second->CreateFolder(folder + "_empty");
    CControlCenter center(dbPath);
    center.Init();
    const std::wstring address = account.aEmailAddress, path = Utf8ToWide(folder);
    MailEnvelope mail;
    // A folder met for the first time gets its newest 100; the rest is counted.
    ASSERT_TRUE(Receive(center, mail, 100));
    int32_t older = -1;
    ASSERT_TRUE(center.GetFolderNumber(address, path, older));
    EXPECT_EQ(older, 5);

    EXPECT_FALSE(center.RecvEmailByNum(address, &OnResult, &m_other, L"", 3));
    EXPECT_FALSE(center.RecvEmailByNum(L"", &OnResult, &m_other, path, 3));
    ASSERT_TRUE(
        RunTask(center, [&](Done& d) { return center.RecvEmailByNum(address, &OnResult, &d, path, 3); }));
    EXPECT_EQ(HeldMails(center), 103u);
    ASSERT_TRUE(center.GetFolderNumber(address, path, older));
    EXPECT_EQ(older, 2);
    std::list<MailEnvelope> mails;
    center.GetEmailList(address, path, mails);
    std::set<std::wstring> subjects;
    for (const MailEnvelope& m : mails)
        subjects.insert(m.mSubject);
    EXPECT_EQ(subjects.count(L"old 2") + subjects.count(L"old 3") + subjects.count(L"old 4"), 3u);
    EXPECT_EQ(subjects.count(L"old 0") + subjects.count(L"old 1"), 0u);

    // 0 asks for all that are left; then nothing is counted any more.
    ASSERT_TRUE(
        RunTask(center, [&](Done& d) { return center.RecvEmailByNum(address, &OnResult, &d, path, 0); }));
    EXPECT_EQ(HeldMails(center), 105u);
    older = -1;
    EXPECT_FALSE(center.GetFolderNumber(address, path, older));
    EXPECT_EQ(older, 0);
    for (const MailTaskResult& r : m_tasks.back().results)
        EXPECT_EQ(r.value, 0) << "code " << r.code;

    // A folder without mail here has nothing to count from: the server is
    // not asked and only the end is reported.
    const std::wstring empty = path + L"_empty";
    ASSERT_TRUE(
        RunTask(center, [&](Done& d) { return center.RecvEmailByNum(address, &OnResult, &d, empty, 5); }));
    ASSERT_EQ(m_tasks.back().results.size(), 1u);
    EXPECT_EQ(m_tasks.back().results[0].code, kTaskAccountDone);

    // A server that cannot give the folder's mails is reported, not passed over.
    second->DeleteFolder(folder);
    ASSERT_TRUE(
        RunTask(center, [&](Done& d) { return center.RecvEmailByNum(address, &OnResult, &d, path, 1); }));
    const auto& failed = m_tasks.back().results;
    EXPECT_TRUE(std::any_of(failed.begin(), failed.end(), [](const MailTaskResult& r) {
        return r.code == kTaskFolderDone && r.value != 0;
    }));
    center.Quit();
}

TEST_F(MailStateServerTest, AFetchedBodyThatCannotBeStoredIsReportedAsFailed)
{
    second->Append(folder, MakeMessage("nowhere to go"));
    // No message cache: every body that arrives fails to be stored.
    fs::remove_all(m_dir / "vol");
    CControlCenter center(dbPath);
    center.Init();
    MailEnvelope mail;
    ASSERT_TRUE(Receive(center, mail));
    int32_t id = mail.ID;
    ASSERT_TRUE(center.RecvEmailByID(account.aEmailAddress, Utf8ToWide(folder), id, &OnCached, &m_other));
    {
        std::unique_lock<std::mutex> hold(m_other.lock);
        ASSERT_TRUE(
            m_other.cv.wait_for(hold, std::chrono::seconds(120), [&] { return !m_other.cached.empty(); }));
        EXPECT_LT(m_other.cached[0].value, 0);
    }
    MailEnvelope now;
    ASSERT_TRUE(center.GetEmailInfo(account.aEmailAddress, Utf8ToWide(folder), id, now));
    EXPECT_TRUE(now.mSourceSaveFile.empty());
    center.Quit();
}

} // namespace

// Folder operations leave the caller the code of a failure's cause; a
// success clears it.
TEST_F(MailStateServerTest, EachFolderFailureGivesItsCodeAndASuccessClearsIt)
{
    // Same login, but nothing listens on its port.
    const std::wstring kUnreachable = L"unreachable@example.test";
    {
        MailAccountInfo unreachable = account;
        unreachable.aEmailAddress = kUnreachable;
        unreachable.aPop3IMAPPort = 1;
        CEmailDatabase db(dbPath);
        ASSERT_TRUE(db.InsertAccount(unreachable, ""));
    }
    auto center = std::make_unique<CControlCenter>(dbPath);
    center->Init();
    // The model knows only the folders made through it.
    const std::string base = folder + "_f";
    auto Path = [&](const std::string& name) { return Utf8ToWide(base + "/" + name); };
    ASSERT_TRUE(center->CreateFolder(account.aEmailAddress, Utf8ToWide(base)))
        << std::hex << center->GetLastFolderError();
    const std::wstring address = account.aEmailAddress;
    ASSERT_TRUE(center->CreateFolder(address, Path("Taken"))) << std::hex << center->GetLastFolderError();
    ASSERT_TRUE(center->CreateFolder(address, Path("Kept"))) << std::hex << center->GetLastFolderError();
    second->DeleteFolder(base + "/Kept");

    struct Case
    {
        const char* name;
        std::function<bool(CControlCenter&)> op;
        uint32_t code;
        bool bServerText;
    };
    const std::wstring missing = Path("Missing");
    const Case cases[] = {
        {"create with a refused name", [&](CControlCenter& c) { return c.CreateFolder(address, L"/Lead"); },
         EmailError::BadName, false},
        {"rename the inbox", [&](CControlCenter& c) { return c.RenameFolder(address, L"INBOX", Path("In")); },
         EmailError::InboxRename, false},
        {"create what the server has",
         [&](CControlCenter& c) { return c.CreateFolder(address, Path("Taken")); }, EmailError::Library,
         true},
        {"delete what neither has", [&](CControlCenter& c) { return c.DeleteFolder(address, missing); },
         EmailError::FolderNotFound, false},
        {"rename what the server does not have",
         [&](CControlCenter& c) { return c.RenameFolder(address, missing, Path("Other")); },
         EmailError::FolderNotFound, true},
        {"server out of reach", [&](CControlCenter& c) { return c.CreateFolder(kUnreachable, Path("Far")); },
         EmailError::OpenFailed, false},
        {"account not here",
         [&](CControlCenter& c) { return c.DeleteFolder(L"nobody@example.test", Path("X")); },
         EmailError::NoAccount, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(center->CreateFolder(address, Path("Fresh"))) << std::hex << center->GetLastFolderError();
        EXPECT_EQ(center->GetLastFolderError(), EmailError::None);
        EXPECT_TRUE(center->GetLastFolderErrorText().empty());
        EXPECT_FALSE(c.op(*center));
        EXPECT_EQ(center->GetLastFolderError(), c.code) << std::hex << center->GetLastFolderError();
        EXPECT_EQ(!center->GetLastFolderErrorText().empty(), c.bServerText)
            << WideToUtf8(center->GetLastFolderErrorText());
        // Another thread's operations leave this thread's error alone.
        std::thread([&] {
            EXPECT_EQ(center->GetLastFolderError(), EmailError::None);
            EXPECT_TRUE(center->RenameFolder(address, Path("Fresh"), Path("Fresh2")));
            EXPECT_TRUE(center->DeleteFolder(address, Path("Fresh2")));
        }).join();
        EXPECT_EQ(center->GetLastFolderError(), c.code);
    }
    // A folder gone on the server behind the model's back goes here too.
    const std::function<bool(const std::list<EmailFolderNode>&)> holdsKept = [&](const auto& level) {
        for (const EmailFolderNode& n : level)
            if (n.strName.ends_with(L"Kept") || holdsKept(n.children))
                return true;
        return false;
    };
    std::list<EmailFolderNode> folders;
    ASSERT_TRUE(center->GetFolderList(address, folders));
    ASSERT_TRUE(holdsKept(folders));
    EXPECT_TRUE(center->DeleteFolder(address, Path("Kept"))) << std::hex << center->GetLastFolderError();
    folders.clear();
    ASSERT_TRUE(center->GetFolderList(address, folders));
    EXPECT_FALSE(holdsKept(folders));

    // Each success clears what the failure before it left.
    const std::function<bool()> successes[] = {
        [&] { return center->CreateFolder(address, Path("Next")); },
        [&] { return center->RenameFolder(address, Path("Next"), Path("Taken/Next")); },
        [&] { return center->DeleteFolder(address, Path("Taken/Next")); },
    };
    for (const auto& success : successes) {
        EXPECT_FALSE(center->CreateFolder(address, L"/Lead"));
        ASSERT_EQ(center->GetLastFolderError(), EmailError::BadName);
        EXPECT_TRUE(success());
        EXPECT_EQ(center->GetLastFolderError(), EmailError::None);
        EXPECT_TRUE(center->GetLastFolderErrorText().empty());
    }
}
