// The task centre and the upload and download requests end to end against
// the cloud peer, with the task table in a real SQLite file.
#include "client/center/CloudCalls.h"
#include "client/center/ControlCenterAccess.h"
#include "client/transfer/DatabaseModule.h"
#include "client/transfer/TaskProcessingCenter.h"
#include "client/transfer/TransferRequests.h"
#include "common/Logger.h"
#include "common/StringConversion.h"
#include "common/VolumeLetter.h"
#include "peers/cloud/CloudPeer.h"
#include "transfer/support/TransferTestSupport.h"
#include "WaitUntil.h"

#include <gtest/gtest.h>
#include <openssl/rand.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <thread>

namespace fs = std::filesystem;
using namespace transfer_test;

namespace {

// Runs a task centre, its SQLite task table and a cloud peer together and checks task statuses,
// transferred bytes, peer requests and stored rows. Tests queue work with AddUploadFileTask or
// AddDownloadFileTask, fetch the packet by its local path through TaskNamed, and poll it with
// Eventually, because workers on other threads move it on. A final status comes before the
// completion callback's effects, so those get a wait of their own. StopCenter followed by
// StartCenter on the same folder plays a client restart. The window notice test records through a
// global list, since its callback is a free function.
constexpr fs::perms kWrite = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;

// Reads under the packet's lock, because a worker may be writing the field at the same moment.
int ErrorCode(const PacketPtr& p)
{
    std::lock_guard<CMYLock> hold(p->m_lock);
    return p->m_nErrorCode;
}

int Percent(const PacketPtr& p)
{
    std::lock_guard<CMYLock> hold(p->m_lock);
    return p->m_nPercent;
}

// Waits for a condition that the transfers bring about; a minute is far more
// than any of them takes.
template <class F> bool Eventually(F done)
{
    // The condition is evaluated repeatedly, so one that collects results has to start afresh on
    // each call.
    return test_wait::WaitUntil(done, std::chrono::minutes(1));
}

// False for a missing file, so it can be polled before the file exists. All three write bits must
// be off: a file writable by its group alone does not count as read-only.
bool ReadOnly(const std::string& path)
{
    return fs::exists(path) && (fs::status(path).permissions() & kWrite) == fs::perms::none;
}

// The status is final just before the centre's completion callback runs:
// tests wait for the callback's effects themselves.
bool Ended(const PacketPtr& p)
{
    // Read once, so that every comparison judges the same value. Paused counts as ended too, and
    // callers that need a particular outcome must still check which one it was.
    const int s = Status(p);
    return s == PACKET_STATUS_SUCCESS || s == PACKET_STATUS_FAILED || s == PACKET_STATUS_ABORTED ||
           s == PACKET_STATUS_PAUSED;
}

class TaskCenter : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Has to come first: the opener, the log, the peer's store and the task table all live
        // below this folder.
        folder_ = peers::MakeTempFolder("task_center_");
        opener_ = std::make_unique<RecordingOpener>(folder_);
        CLogger::SetBaseFolder(Utf8ToWide(folder_ + "/log"));
        // A failure here leaves SetUp before the centre exists. The test body is then skipped but
        // TearDown still runs, which is why StopCenter accepts a null centre.
        ASSERT_TRUE(StartAccountPeer(peer_, accounts_, folder_ + "/store"));
        StartCenter();
    }
    // The centre stops before the peer, so no worker is left talking to a server that is going
    // away. The folder goes last, because the table and the log are in it.
    void TearDown() override
    {
        StopCenter();
        StopAccountPeer(peer_);
        opener_.reset();
        fs::remove_all(folder_);
    }
    // Opens the same database path each time, so a second call within a test finds the rows the
    // previous centre left.
    void StartCenter()
    {
        table_ = std::make_shared<CDatabaseModule>(folder_ + "/VorUzur.sqlite");
        center_ = std::make_unique<CTaskProcessingCenter>(table_);
    }
    // Shuts the workers down before letting go of the centre and then of the table they share.
    // Packets a test still holds stay valid and keep the status they had at the stop.
    void StopCenter()
    {
        if (center_)
            center_->Shutdown();
        center_.reset();
        table_.reset();
    }
    // A plain join, so a name may contain subfolders, as in "vol/Temp/m1/a.txt".
    std::string File(const std::string& name) const { return folder_ + "/" + name; }
    uint16_t Port() const { return static_cast<uint16_t>(peer_->Http().Port()); }

    // Matches the full local path: the source of an upload, the target of a download. It gives the
    // first match or null, so a test that queues one path twice cannot reach the later packet this
    // way.
    PacketPtr TaskNamed(const std::string& path)
    {
        for (const PacketPtr& p : center_->Tasks())
            if (p->m_strFullFileName == path)
                return p;
        return nullptr;
    }
    CDowndLoadInfo Download(const std::string& fileId, const std::string& to, uint64_t size)
    {
        return PeerDownload(*peer_, fileId, to, size);
    }
    // Uploads one file through the centre and gives its node id.
    std::string Uploaded(const std::string& name, uint64_t size, std::string* content = nullptr)
    {
        // The file must be on disk before it is queued, because a missing source gets no task.
        const std::string data = WriteRandom(File(name), size);
        if (content)
            *content = data;
        EXPECT_TRUE(
            AddUploadFileTask(kUser + L"|f1", {Utf8ToWide(File(name))}, nullptr, {nullptr}, center_.get()));
        // Each check tests the pointer first, so a task that was not queued shows up as a failed
        // expectation and not as a crash. EXPECT is used because gtest's ASSERT macros cannot
        // leave a function that returns a value.
        PacketPtr p = TaskNamed(File(name));
        EXPECT_TRUE(p && Eventually([&] { return Ended(p); }));
        EXPECT_TRUE(p && Status(p) == PACKET_STATUS_SUCCESS)
            << name << ", error code " << (p ? ErrorCode(p) : -1);
        // Still reached when an expectation above failed, which is why several callers assert that
        // the id is not empty before they use it.
        return peer_->FindFile("f1", name);
    }
    std::vector<std::string> Chunks(const std::string& fileId) { return PeerChunks(*peer_, fileId); }

    std::string folder_;
    std::unique_ptr<RecordingOpener> opener_;
    std::unique_ptr<CloudPeer> peer_;
    Accounts accounts_;
    // Shared with the centre, so a test can read the stored rows directly while the centre is
    // running.
    std::shared_ptr<CDatabaseModule> table_;
    std::unique_ptr<CTaskProcessingCenter> center_;
};

// Queues the big file ahead of the small one. If uploads ran side by side, the small file's touch
// would land among the big file's chunks.
TEST_F(TaskCenter, UploadsOneAtATimeBesideADownloadAndStoresTheFinishedTasks)
{
    const std::string big = WriteRandom(File("big.bin"), 30 * kMiB);
    const std::string small = WriteRandom(File("small.txt"), 1000);
    // No cookie is stored: the upload worker signs in first.
    EXPECT_TRUE(AddUploadFileTask(
        kUser + L"|f1",
        {Utf8ToWide(File("big.bin")), Utf8ToWide(File("small.txt")), Utf8ToWide(File("missing.txt"))},
        nullptr, {nullptr, nullptr, nullptr}, center_.get()));
    // The missing file gets no packet, yet the call above still returns true for the two files
    // that exist.
    EXPECT_FALSE(TaskNamed(File("missing.txt")));
    PacketPtr up1 = TaskNamed(File("big.bin")), up2 = TaskNamed(File("small.txt"));
    ASSERT_TRUE(up1 && up2);
    ASSERT_TRUE(Eventually([&] { return Ended(up1) && Ended(up2); }));
    EXPECT_EQ(Status(up1), PACKET_STATUS_SUCCESS);
    EXPECT_EQ(Status(up2), PACKET_STATUS_SUCCESS);
    // One sign-in serves both uploads: the second uses the session the first one stored.
    EXPECT_EQ(peer_->Requests("/auth/login").size(), 1u);
    EXPECT_FALSE(accounts_.Cookie(kUser).empty());
    const std::string bigId = peer_->FindFile("f1", "big.bin"), smallId = peer_->FindFile("f1", "small.txt");
    EXPECT_EQ(peer_->FileContent(bigId), big);
    EXPECT_EQ(peer_->FileContent(smallId), small);
    // The second upload touched only after the first had sent its last chunk.
    std::vector<std::string> order;
    // Reduces the request log to one sequence. A touch carries the file name, but a chunk is told
    // apart only by the id in its query. The trailing "&" keeps an id from matching a longer one
    // that begins alike: "fileId=12&" is not found in "fileId=123&".
    for (const CloudPeer::Request& r : peer_->Requests())
        if (r.path == "/file/uploadTouch")
            order.push_back("touch " + r.form.at("fileName"));
        else if (r.path == "/file/uploadChunk")
            order.push_back(r.query.find("fileId=" + bigId + "&") != std::string::npos ? "big" : "small");
    const auto smallTouch = std::find(order.begin(), order.end(), "touch small.txt");
    // "touch big.bin, big, big, touch small.txt, small" passes. One "big" after the small file's
    // touch means that the two uploads overlapped.
    EXPECT_EQ(std::find(smallTouch, order.end(), "big"), order.end());

    // Downloads beside an upload; each copies to its save path, replacing a
    // file the save dialog already asked about, and leaves the cached file
    // read-only.
    WriteRandom(File("second.bin"), 20 * kMiB);
    std::ofstream(File("kept.bin")) << "kept";
    struct Case
    {
        // The cached download goes to the first path, the copy for the user to the second. In the
        // second case that file already holds "kept", which the copy must overwrite.
        std::string to, copyTo;
        std::string copied;
    } cases[] = {{File("down1.bin"), File("copy1.bin"), big}, {File("down2.bin"), File("kept.bin"), big}};
    std::vector<PacketPtr> downs;
    for (const Case& c : cases) {
        CDowndLoadInfo d = Download(bigId, c.to, big.size());
        d.strSaveAsPath = Utf8ToWide(c.copyTo);
        EXPECT_TRUE(AddDownloadFileTask(d, true, center_.get()));
        downs.push_back(TaskNamed(c.to));
    }
    EXPECT_TRUE(AddUploadFileTask(kUser + L"|f1", {Utf8ToWide(File("second.bin"))}, nullptr, {nullptr},
                                  center_.get()));
    PacketPtr up3 = TaskNamed(File("second.bin"));
    ASSERT_TRUE(Eventually([&] { return Ended(downs[0]) && Ended(downs[1]) && Ended(up3); }));
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(Status(downs[i]), PACKET_STATUS_SUCCESS);
        EXPECT_EQ(ReadFile(cases[i].to), big);
        EXPECT_TRUE(Eventually([&] { return ReadOnly(cases[i].to); }));
        // The copy is made after the status turns final, so its content is waited for as well. It
        // must stay writable although the cached file it came from is read-only.
        EXPECT_TRUE(Eventually(
            [&] { return ReadFile(cases[i].copyTo) == cases[i].copied && !ReadOnly(cases[i].copyTo); }));
    }

    // The table is written behind the tasks' ends.
    const std::multiset<std::string> finished{"上传完成", "上传完成", "上传完成", "下载完成", "下载完成"};
    std::multiset<std::string> kinds;
    // The result is ignored on purpose: after a timeout the comparison below fails and prints the
    // kinds found last. They are cleared on every poll, or repeated loads would pile up.
    Eventually([&] {
        PacketList stored;
        table_->LoadTasks(stored);
        kinds.clear();
        for (const PacketPtr& p : stored)
            kinds.insert(p->m_strTaskType);
        return kinds == finished;
    });
    EXPECT_EQ(kinds, finished);
}

// Brings tasks to a halt in different ways, by a pause, a shutdown and a cut connection, and
// expects each of them back as paused after the restart. Resuming must then finish them from where
// they stood.
TEST_F(TaskCenter, PausedAndRunningTasksSurviveARestartAndResumeWithoutSendingTwice)
{
    std::string content;
    const std::string sourceId = Uploaded("source.bin", 64 * kMiB, &content);
    ASSERT_FALSE(sourceId.empty());

    // Paused at once, resumed later.
    WriteRandom(File("paused.bin"), 24 * kMiB);
    ASSERT_TRUE(AddUploadFileTask(kUser + L"|f1", {Utf8ToWide(File("paused.bin"))}, nullptr, {nullptr},
                                  center_.get()));
    PacketPtr paused = TaskNamed(File("paused.bin"));
    // True means only that the pause was accepted. A task may pass through
    // PACKET_STATUS_WAIT_PAUSE first, so the paused state itself is waited for.
    EXPECT_TRUE(center_->PauseTransferTask(paused));
    ASSERT_TRUE(Eventually([&] { return Status(paused) == PACKET_STATUS_PAUSED; }));

    // Stopped while the upload runs, with one more upload waiting behind it;
    // the download was cut short and keeps its partial file.
    const std::string running = WriteRandom(File("running.bin"), 96 * kMiB);
    WriteRandom(File("queued.txt"), 10);
    ASSERT_TRUE(AddUploadFileTask(kUser + L"|f1",
                                  {Utf8ToWide(File("running.bin")), Utf8ToWide(File("queued.txt"))}, nullptr,
                                  {nullptr, nullptr}, center_.get()));
    // Has to be scripted before the download is queued. The source has 64 MiB, so a cut after 20
    // MiB leaves the percentage well between 0 and 100, as checked below.
    peer_->ScriptFault(CloudPeer::Fault::CutDownloadAfter, 20 * kMiB);
    CDowndLoadInfo d = Download(sourceId, File("down.bin"), content.size());
    ASSERT_TRUE(AddDownloadFileTask(d, true, center_.get()));
    PacketPtr up = TaskNamed(File("running.bin")), down = TaskNamed(File("down.bin"));
    ASSERT_TRUE(Eventually([&] { return Ended(down); }));
    StopCenter();
    // Read without waiting, since Shutdown has already brought the running upload to a stop. The
    // download had failed earlier and keeps that status in memory; only the restart shows it as
    // paused.
    EXPECT_EQ(Status(up), PACKET_STATUS_PAUSED);
    EXPECT_EQ(Status(down), PACKET_STATUS_FAILED);
    // Shows that the stop really interrupted the upload; a finished one would make the resume
    // below prove nothing.
    EXPECT_LT(Percent(up), 100);
    EXPECT_GT(Percent(down), 0);
    EXPECT_LT(Percent(down), 100);

    StartCenter();
    const std::vector<std::string> names = {File("paused.bin"), File("running.bin"), File("queued.txt"),
                                            File("down.bin")};
    // The restarted centre may still be loading its rows, so the tasks are waited for and not
    // expected at once.
    ASSERT_TRUE(Eventually([&] {
        for (const std::string& n : names)
            if (!TaskNamed(n))
                return false;
        return true;
    }));
    // The download's session is not stored in the table: the resume signs in.
    accounts_.SetAccountCookie(kUser, L"");
    for (const std::string& n : names) {
        // Looked up anew, because the packets held from before the restart belong to the old
        // centre and no longer move.
        PacketPtr p = TaskNamed(n);
        EXPECT_EQ(Status(p), PACKET_STATUS_PAUSED) << n;
        EXPECT_TRUE(center_->ResumeGrellinTask(p)) << n;
    }
    for (const std::string& n : names) {
        PacketPtr p = TaskNamed(n);
        // Waits for success and not for Ended, which is also true of a paused task and could
        // return before the resumed work has begun.
        ASSERT_TRUE(Eventually([&] { return Status(p) == PACKET_STATUS_SUCCESS; })) << n;
    }
    EXPECT_EQ(ReadFile(File("down.bin")), content);
    const std::string runningId = peer_->FindFile("f1", "running.bin");
    EXPECT_EQ(peer_->FileContent(runningId), running);
    for (const std::string& id : {runningId, peer_->FindFile("f1", "paused.bin")}) {
        // A chunk sent twice makes the set smaller than the list: chunks 0, 1, 1 give three
        // entries but only two distinct ones. This covers the sending before and after the restart
        // together.
        std::vector<std::string> sent = Chunks(id);
        EXPECT_EQ(std::set<std::string>(sent.begin(), sent.end()).size(), sent.size()) << id;
    }
    // The download went on from where it stopped.
    std::vector<CloudPeer::Request> ranges = peer_->Requests("/cnode/rangeDownload");
    // At least the request that was cut and the one that resumed it. The last must not start at
    // byte 0, and it must carry a session although the stored cookie was emptied.
    ASSERT_GE(ranges.size(), 2u);
    EXPECT_NE(ranges.back().range, "bytes=0-");
    EXPECT_FALSE(ranges.back().session.empty());
}

TEST_F(TaskCenter, SessionsGoOnlyToTheAccountsServer)
{
    const std::string id = Uploaded("file.txt", 5000);
    ASSERT_FALSE(id.empty());

    // A link naming another host carries no cookie and signs in nowhere.
    CloudPeer foreign(false, folder_ + "/foreign");
    ASSERT_TRUE(foreign.Start());
    // Drops the upload's own requests, among them its sign-in. Both the empty log and the single
    // sign-in expected below count from here.
    peer_->ClearLog();
    CDowndLoadInfo d = Download(id, File("foreign.txt"), 5000);
    // Only the port differs from the peer's own link, and that is enough to make it another
    // server.
    d.nServerPort = static_cast<uint16_t>(foreign.Http().Port());
    ASSERT_TRUE(AddDownloadFileTask(d, true, center_.get()));
    PacketPtr p = TaskNamed(File("foreign.txt"));
    ASSERT_TRUE(Eventually([&] { return Ended(p); }));
    // Without a request at the foreign host, the loop below would pass without checking a thing.
    ASSERT_FALSE(foreign.Requests().empty());
    for (const CloudPeer::Request& r : foreign.Requests())
        EXPECT_EQ(r.cookie, "") << r.path;
    EXPECT_TRUE(peer_->Requests().empty());

    // A refused session is forgotten, so the resume signs in again.
    accounts_.SetAccountCookie(kUser, L"Cookie:SESSION=stale");
    WriteRandom(File("again.txt"), 3000);
    ASSERT_TRUE(AddUploadFileTask(kUser + L"|f1", {Utf8ToWide(File("again.txt"))}, nullptr, {nullptr},
                                  center_.get()));
    PacketPtr up = TaskNamed(File("again.txt"));
    ASSERT_TRUE(Eventually([&] { return Ended(up); }));
    EXPECT_EQ(Status(up), PACKET_STATUS_FAILED);
    // The code a task ends with in these tests when the peer refuses its session.
    EXPECT_EQ(up->m_nErrorCode, 7);
    // The stored session is cleared after the status turns final. Resuming earlier could pick up
    // the stale cookie once more and fail again.
    EXPECT_TRUE(Eventually([&] { return accounts_.Cookie(kUser).empty(); }));
    EXPECT_TRUE(center_->ResumeGrellinTask(up));
    ASSERT_TRUE(Eventually([&] { return Status(up) == PACKET_STATUS_SUCCESS; }));
    EXPECT_EQ(peer_->Requests("/auth/login").size(), 1u);
    foreign.Stop();
}

// With an empty id, the file has to be found by matching its local name against the share's
// listing.
TEST_F(TaskCenter, ADownloadWithoutIdFindsItsFileInTheShareListing)
{
    std::string content;
    const std::string id = Uploaded("abcdefxyz.txt", 4000, &content);
    Json::Value nodes(Json::arrayValue);
    for (const std::string& name : {std::string("xabcyz.txt"), std::string("abcdefxyz.txt")}) {
        Json::Value n;
        // The other entry has the same size and is listed first, but its name does not begin with
        // "abc". Choosing it would request a different id and miss the expected content.
        n["id"] = name == "xabcyz.txt" ? "n-other" : id;
        n["name"] = name;
        n["type"] = "file";
        n["logicSize"] = 4000;
        n["rid"] = id;
        nodes.append(n);
    }
    peer_->SetChildren("share-1", nodes);
    // Names in the listing never reach a local path.
    peer_->ScriptFault(CloudPeer::Fault::HostileNames, 0, 2);
    struct Case
    {
        // "abc...yz.txt" matches "abcdefxyz.txt" by its head "abc" and its tail "yz.txt". The
        // second name matches neither entry, so that download is never sent and keeps its waiting
        // status.
        std::string local;
        int status;
    } cases[] = {{"abc...yz.txt", PACKET_STATUS_SUCCESS}, {"nothing...here", PACKET_STATUS_WAITING}};
    for (const Case& c : cases) {
        CDowndLoadInfo d = Download("", File(c.local), 0);
        d.strShareCode = L"share-1";
        ASSERT_TRUE(AddDownloadFileTask(d, true, center_.get()));
    }
    PacketPtr found = TaskNamed(File(cases[0].local)), dropped = TaskNamed(File(cases[1].local));
    ASSERT_TRUE(Eventually([&] { return Ended(found); }));
    EXPECT_EQ(Status(found), PACKET_STATUS_SUCCESS);
    EXPECT_EQ(ReadFile(File(cases[0].local)), content);
    // Dropped without a change: the worker has gone on to the next one.
    EXPECT_EQ(Status(dropped), PACKET_STATUS_WAITING);
    // Two listing requests show that both downloads have looked for their file. The search for
    // stray files must not begin before that.
    ASSERT_TRUE(Eventually([&] { return peer_->Requests("/folder/getChildren").size() >= 2u; }));
    std::set<std::string> made;
    for (const auto& e : fs::recursive_directory_iterator(folder_))
        if (e.path().filename().string().find("escape") != std::string::npos ||
            e.path().filename().string().find("nnnn") != std::string::npos ||
            e.path().filename().string().find("ctl") != std::string::npos)
            made.insert(e.path().string());
    // The streamed message is evaluated only when the check fails, so made.begin() is not
    // dereferenced on an empty set.
    EXPECT_TRUE(made.empty()) << *made.begin();
    // The walk above stays inside the test folder, so a name that climbed one level up needs this
    // check of its own.
    EXPECT_FALSE(fs::exists(fs::path(folder_).parent_path() / "escape.txt"));
}

// Dots in the local name stand for whatever was cut out, even nothing: "ab...yz" matches "abcxyz"
// and "abyz". "xabcyz" fails because the head must be at the very start, "ayz" because its head is
// incomplete. Without dots the names must be equal.
TEST(MatchListedName, ShortenedNamesMatchTheirHeadAndTail)
{
    struct Case
    {
        const char *listed, *local;
        bool match;
    } cases[] = {
        {"abcxyz", "ab...yz", true},  {"ab_yz", "ab...yz", true},   {"xabcyz", "ab...yz", false},
        {"abyz", "ab...yz", true},    {"ayz", "ab...yz", false},    {"abcxyz", "abcxyz", true},
        {"abcxyzz", "abcxyz", false}, {"ab...yz", "ab...yz", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MatchListedName(c.listed, c.local), c.match) << c.listed << " / " << c.local;
}

// A refused session is forgotten, so the next start signs in again; a task
// whose sign-in fails is dropped from the queue and keeps its row.
// A sign-in or a sign-out of another thread while an upload runs stays: the
// upload's end does not bring back the session it began with.
TEST_F(TaskCenter, AnUploadsEndLeavesTheSessionStoredWhileItRan)
{
    struct Case
    {
        const char* what;
        bool signOut;
    } cases[] = {{"signed in again", false}, {"signed out", true}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Gives each round its own file names, since TaskNamed and FindFile look files up by name
        // and the second round runs against the same centre and peer.
        const std::string tag = std::to_string(++n);
        ASSERT_FALSE(Uploaded("first" + tag + ".txt", 1000).empty());
        const std::wstring began = accounts_.Cookie(kUser);
        ASSERT_FALSE(began.empty());

        // Slows the chunks down so that the upload is still running while the stored session is
        // changed beneath it.
        peer_->ScriptDelay("/file/uploadChunk", std::chrono::milliseconds(300), 2);
        WriteRandom(File("slow" + tag + ".bin"), 4 * kMiB);
        // Counted before the upload is queued. Once the count has grown, a chunk of the slow
        // upload has arrived, so that upload has already taken the session it began with.
        const size_t chunks = peer_->Requests("/file/uploadChunk").size();
        ASSERT_TRUE(AddUploadFileTask(kUser + L"|f1", {Utf8ToWide(File("slow" + tag + ".bin"))}, nullptr,
                                      {nullptr}, center_.get()));
        PacketPtr slow = TaskNamed(File("slow" + tag + ".bin"));
        ASSERT_TRUE(slow && Eventually([&] { return peer_->Requests("/file/uploadChunk").size() > chunks; }));
        std::wstring meanwhile;
        if (c.signOut) {
            // Signs out on both sides: the peer forgets the session and the stored cookie is
            // emptied. The running upload may be refused from here on, so below it is only
            // required to end, not to succeed.
            peer_->EndSessions(kUserA);
            accounts_.SetAccountCookie(kUser, L"");
        } else {
            // Signs in on the test's own thread and stores the new session. It must differ from
            // the first, or the comparison at the end could not tell which of the two survived.
            ASSERT_TRUE(CloudLogin(nullptr, kUser, &meanwhile));
            ASSERT_NE(meanwhile, began);
        }
        ASSERT_TRUE(Eventually([&] { return Ended(slow); }));

        // Uploads run one at a time: the next starts once the slow one's end
        // was handled, with the session stored then.
        const size_t logins = peer_->Requests("/auth/login").size();
        ASSERT_FALSE(Uploaded("next" + tag + ".txt", 1000).empty());
        // After a sign-out, the next upload must find no session and sign in exactly once more.
        // After a second sign-in it must use that newer session unchanged. If the slow upload's
        // end wrote its own cookie back, the first case would find a session to reuse and the
        // second would see the older one.
        if (c.signOut) {
            EXPECT_EQ(peer_->Requests("/auth/login").size(), logins + 1);
            EXPECT_NE(accounts_.Cookie(kUser), began);
        } else {
            EXPECT_EQ(peer_->Requests("/auth/login").size(), logins);
            EXPECT_EQ(accounts_.Cookie(kUser), meanwhile);
        }
    }
}

TEST_F(TaskCenter, ARefusedSessionIsForgottenAndAFailedSignInDropsTheTask)
{
    ASSERT_FALSE(Uploaded("first.txt", 1000).empty());
    const std::wstring signedIn = accounts_.Cookie(kUser);
    ASSERT_FALSE(signedIn.empty());
    // The base for the later counts, which are totals for the whole test: 2 after the resume and 3
    // after the refused password.
    ASSERT_EQ(peer_->Requests("/auth/login").size(), 1u);

    // Ends the sessions at the peer only. The client keeps its cookie and sends a session that the
    // peer no longer accepts.
    peer_->EndSessions(kUserA);
    std::string content = WriteRandom(File("second.txt"), 3 * kMiB);
    ASSERT_TRUE(AddUploadFileTask(kUser + L"|f1", {Utf8ToWide(File("second.txt"))}, nullptr, {nullptr},
                                  center_.get()));
    PacketPtr p = TaskNamed(File("second.txt"));
    ASSERT_TRUE(p && Eventually([&] { return Ended(p); }));
    EXPECT_EQ(Status(p), PACKET_STATUS_FAILED);
    {
        std::lock_guard<CMYLock> hold(p->m_lock);
        EXPECT_EQ(p->m_nErrorCode, 7);
    }
    // Waited for before the resume, because only an empty cookie makes the worker sign in again.
    EXPECT_TRUE(Eventually([&] { return accounts_.Cookie(kUser).empty(); }));

    EXPECT_TRUE(center_->ResumeGrellinTask(p));
    ASSERT_TRUE(Eventually([&] { return Status(p) == PACKET_STATUS_SUCCESS; }));
    EXPECT_EQ(peer_->Requests("/auth/login").size(), 2u);
    EXPECT_EQ(peer_->FileContent(peer_->FindFile("f1", "second.txt")), content);
    EXPECT_FALSE(accounts_.Cookie(kUser).empty());
    EXPECT_NE(accounts_.Cookie(kUser), signedIn);

    // The password no longer signs in: the task waits with its row, unsent.
    peer_->EndSessions(kUserA);
    // With no stored session the worker has to sign in, and the password it knows no longer fits
    // once the user is added again with another one.
    accounts_.SetAccountCookie(kUser, L"");
    peer_->AddUser(kUserA, "changed");
    WriteRandom(File("third.txt"), 1000);
    ASSERT_TRUE(AddUploadFileTask(kUser + L"|f1", {Utf8ToWide(File("third.txt"))}, nullptr, {nullptr},
                                  center_.get()));
    PacketPtr dropped = TaskNamed(File("third.txt"));
    ASSERT_TRUE(dropped);
    // Refused sign-ins are logged at the peer as well, so the third request shows that the worker
    // has reached this task.
    ASSERT_TRUE(Eventually([&] { return peer_->Requests("/auth/login").size() == 3u; }));
    // Sent it would be within this while; nothing marks a task that stays.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(Status(dropped), PACKET_STATUS_WAITING);
    for (const CloudPeer::Request& r : peer_->Requests("/file/uploadTouch"))
        EXPECT_NE(r.form.at("fileName"), "third.txt");
    // A failed sign-in must not leave a cookie behind.
    EXPECT_TRUE(accounts_.Cookie(kUser).empty());
}

// Puts packets into each starting state and checks both the return value and the resulting status.
// The last part runs real downloads, to show that a resume also queues the work again.
TEST_F(TaskCenter, PauseResumeAndAbortFollowTheStatusTable)
{
    // Packets no worker takes: their operations only change their status.
    enum Op
    {
        Pause,
        Resume,
        Abort
    };
    struct Case
    {
        Op op;
        // A row reads: operation, forced status, expected return value, expected status. Pausing
        // twice takes a running task to WAIT_PAUSE and then to PAUSED, while a resume in between
        // takes it back to RUNNING. Aborting a finished task returns true but leaves it finished.
        int before;
        bool result;
        int after;
    } cases[] = {
        {Pause, PACKET_STATUS_WAITING, true, PACKET_STATUS_WAIT_PAUSE},
        {Pause, PACKET_STATUS_RUNNING, true, PACKET_STATUS_WAIT_PAUSE},
        {Pause, PACKET_STATUS_WAIT_PAUSE, true, PACKET_STATUS_PAUSED},
        {Pause, PACKET_STATUS_FAILED, true, PACKET_STATUS_PAUSED},
        {Resume, PACKET_STATUS_WAIT_PAUSE, true, PACKET_STATUS_RUNNING},
        {Resume, PACKET_STATUS_RUNNING, false, PACKET_STATUS_RUNNING},
        {Resume, PACKET_STATUS_WAITING, false, PACKET_STATUS_WAITING},
        {Resume, PACKET_STATUS_SUCCESS, false, PACKET_STATUS_SUCCESS},
        {Resume, PACKET_STATUS_WAIT_ABORT, false, PACKET_STATUS_WAIT_ABORT},
        {Abort, PACKET_STATUS_RUNNING, true, PACKET_STATUS_WAIT_ABORT},
        {Abort, PACKET_STATUS_WAIT_PAUSE, true, PACKET_STATUS_WAIT_ABORT},
        {Abort, PACKET_STATUS_WAITING, true, PACKET_STATUS_ABORTED},
        {Abort, PACKET_STATUS_PAUSED, true, PACKET_STATUS_ABORTED},
        {Abort, PACKET_STATUS_FAILED, true, PACKET_STATUS_ABORTED},
        {Abort, PACKET_STATUS_SUCCESS, true, PACKET_STATUS_SUCCESS},
        {Abort, PACKET_STATUS_INVALID, true, PACKET_STATUS_INVALID},
        {Abort, PACKET_STATUS_WAIT_ABORT, true, PACKET_STATUS_WAIT_ABORT},
    };
    for (const Case& c : cases) {
        PacketPtr p = CGrellin::GetPacketTransfer();
        // 2 marks a download; uploads carry 1.
        p->m_nTaskType = 2;
        p->m_strFullFileName = File("state.bin");
        p->SetStatus(c.before, true);
        const bool r = c.op == Pause    ? center_->PauseTransferTask(p)
                       : c.op == Resume ? center_->ResumeGrellinTask(p)
                                        : center_->AbortTransferTask(p);
        // The operation is printed as its number: 0 for pause, 1 for resume, 2 for abort.
        EXPECT_EQ(r, c.result) << c.op << " from " << c.before;
        EXPECT_EQ(Status(p), c.after) << c.op << " from " << c.before;
    }
    PacketPtr none;
    EXPECT_FALSE(center_->PauseTransferTask(none));
    EXPECT_FALSE(center_->ResumeGrellinTask(none));
    EXPECT_FALSE(center_->AbortTransferTask(none));

    // Resuming a stopped task queues it again: it runs to its end.
    std::string content;
    const std::string id = Uploaded("resumed.txt", 3000, &content);
    for (int before : {PACKET_STATUS_PAUSED, PACKET_STATUS_ABORTED, PACKET_STATUS_FAILED}) {
        // The status number in the file name gives each round a path of its own, so TaskNamed
        // finds the right packet.
        CDowndLoadInfo d = Download(id, File("resumed" + std::to_string(before)), 3000);
        ASSERT_TRUE(AddDownloadFileTask(d, true, center_.get()));
        PacketPtr p = TaskNamed(File("resumed" + std::to_string(before)));
        ASSERT_TRUE(Eventually([&] { return Ended(p); }));
        // The first run has already left this file and a success. With the file gone and the
        // status set back, only a second run can bring about both conditions waited for below.
        fs::remove(File("resumed" + std::to_string(before)));
        p->SetStatus(before, true);
        EXPECT_TRUE(center_->ResumeGrellinTask(p));
        ASSERT_TRUE(Eventually(
            [&] { return Status(p) == PACKET_STATUS_SUCCESS && fs::exists(p->m_strFullFileName); }));
        EXPECT_EQ(ReadFile(p->m_strFullFileName), content);
    }
}

TEST_F(TaskCenter, FinishedDownloadsAreOpenedByTheirKind)
{
    std::string content;
    const std::string id = Uploaded("doc.txt", 2000, &content);
    // The literal is split because a hex escape takes in all hex digits that follow: "\x7fELF"
    // would read the E as part of the number. The zeros are appended as a counted string, since a
    // plain C string would end at the first one.
    const std::string elf = "\x7f"
                            "ELF" +
                            std::string(100, '\0');
    std::ofstream(File("prog")) << elf;
    ASSERT_TRUE(
        AddUploadFileTask(kUser + L"|f1", {Utf8ToWide(File("prog"))}, nullptr, {nullptr}, center_.get()));
    PacketPtr progUp = TaskNamed(File("prog"));
    ASSERT_TRUE(Eventually([&] { return Ended(progUp); }));
    const std::string progId = peer_->FindFile("f1", "prog");

    // These are process-wide globals that have to agree with each other. They are set before any
    // download is queued and cleared at the end, so that later tests do not inherit this path.
    g_strVolumeLetter = folder_ + "/vol/";
    g_wstrVolumeLetter = Utf8ToWide(g_strVolumeLetter);
    // Guards both lists, because the host callbacks are called from the centre's threads while the
    // test polls.
    std::mutex lock;
    std::vector<std::wstring> emls;
    std::vector<int> messages;
    center_->SetHost(TransferHost{[&](const std::wstring& path) {
                                      std::lock_guard<std::mutex> hold(lock);
                                      emls.push_back(path);
                                      return true;
                                  },
                                  [&](int text) {
                                      std::lock_guard<std::mutex> hold(lock);
                                      messages.push_back(text);
                                  }});
    // Only the address is used, as a window handle that is not null.
    int owner = 0;
    struct Case
    {
        // The rows cover each way a finished download ends. A file below DazeroVevor is opened as
        // its copy below Temp, any other file in place. An ".eml" goes to the mail view if it has
        // an owner window and otherwise brings message 10321. ".EML" in capitals is treated as an
        // ordinary file. The ELF content named "e.desktop" is not opened and brings message 10322.
        std::string fileId, path;
        void* owner;
        std::string opened; // by the shell, "" for none
        std::wstring eml;   // by the mail view
        int message;
    } cases[] = {
        {id, "vol/DazeroVevor/m1/a.txt", nullptr, "vol/Temp/m1/a.txt", L"", 0},
        {id, "plain.txt", nullptr, "plain.txt", L"", 0},
        {id, "vol/DazeroVevor/m2/b.eml", &owner, "", Utf8ToWide(File("vol/Temp/m2/b.eml")), 0},
        {id, "c.eml", nullptr, "", L"", 10321},
        {id, "d.EML", nullptr, "d.EML", L"", 0},
        {progId, "e.desktop", nullptr, "", L"", 10322},
    };
    for (const Case& c : cases) {
        fs::create_directories(fs::path(File(c.path)).parent_path());
        CDowndLoadInfo d = Download(c.fileId, File(c.path), c.fileId == id ? content.size() : elf.size());
        // Without a save path the finished download is opened and not copied for the user.
        d.strSaveAsPath.clear();
        d.pOwnerWnd = c.owner;
        ASSERT_TRUE(AddDownloadFileTask(d, true, center_.get()));
        PacketPtr p = TaskNamed(File(c.path));
        ASSERT_TRUE(Eventually([&] { return Ended(p); }));
        EXPECT_EQ(Status(p), PACKET_STATUS_SUCCESS) << c.path;
        EXPECT_TRUE(Eventually([&] { return ReadOnly(File(c.path)); })) << c.path;
    }
    std::vector<std::string> wantOpened;
    std::vector<std::wstring> wantEml;
    std::vector<int> wantMessages;
    for (const Case& c : cases) {
        if (!c.opened.empty())
            wantOpened.push_back(File(c.opened));
        if (!c.eml.empty())
            wantEml.push_back(c.eml);
        if (c.message)
            wantMessages.push_back(c.message);
    }
    // Reads the record afresh on each call. Before the first opener has written, the file cannot
    // be opened and the list is empty, so this can be polled from the start.
    auto opened = [&] {
        std::vector<std::string> lines;
        std::ifstream in(folder_ + "/bin/opened");
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        // Each opener runs in its own process: their order is not kept.
        std::sort(lines.begin(), lines.end());
        return lines;
    };
    std::sort(wantOpened.begin(), wantOpened.end());
    // Waits until enough lines are there. The exact comparison that follows then also fails on a
    // file that was opened without being expected.
    EXPECT_TRUE(Eventually([&] { return opened().size() >= wantOpened.size(); }));
    EXPECT_EQ(opened(), wantOpened);
    EXPECT_EQ(ReadFile(File("vol/Temp/m1/a.txt")), content);
    EXPECT_TRUE(Eventually([&] {
        std::lock_guard<std::mutex> hold(lock);
        return emls.size() >= wantEml.size() && messages.size() >= wantMessages.size();
    }));
    std::lock_guard<std::mutex> hold(lock);
    EXPECT_EQ(emls, wantEml);
    EXPECT_EQ(messages, wantMessages);
    g_strVolumeLetter.clear();
    g_wstrVolumeLetter.clear();
}

// The file is large so that the abort arrives while the transfer is still under way.
TEST_F(TaskCenter, DeletingARunningDownloadRemovesItsRowAndPartialFile)
{
    std::string content;
    const std::string id = Uploaded("large.bin", 64 * kMiB, &content);
    CDowndLoadInfo d = Download(id, File("large.copy"), content.size());
    ASSERT_TRUE(AddDownloadFileTask(d, true, center_.get()));
    PacketPtr p = TaskNamed(File("large.copy"));
    // Progress above zero means that data has arrived, so there is a partial file for the abort to
    // remove.
    ASSERT_TRUE(Eventually([&] { return Percent(p) > 0; }));
    EXPECT_TRUE(center_->AbortTransferTask(p));
    ASSERT_TRUE(Eventually([&] { return Ended(p); }));
    EXPECT_EQ(Status(p), PACKET_STATUS_ABORTED);
    // The task leaves the centre's list only after its status is final, hence the second wait.
    EXPECT_TRUE(Eventually([&] { return !TaskNamed(File("large.copy")); }));
    EXPECT_FALSE(fs::exists(File("large.copy.part")));
    EXPECT_FALSE(fs::exists(File("large.copy")));
    // Restarting makes the check read what is really on disk. The one row left must be the upload
    // that supplied the source, so the download's row is gone.
    StopCenter();
    StartCenter();
    PacketList stored;
    table_->LoadTasks(stored);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0]->m_strFullFileName, File("large.bin"));
}

TEST_F(TaskCenter, TlsFollowsTheSchemeOfTheAccountOrTheLink)
{
    WriteRandom(File("t.txt"), 10);
    // A host once reached over TLS gets no session over plain http for the
    // rest of the process: these cases keep away from the plain peer's host.
    struct Case
    {
        // An explicit link scheme wins, in either case: "http" on port 443 gives 0 and "HTTPS" on
        // port 8080 gives 1. Without one, a link to the account's own server follows the account,
        // so plain http on port 443 stays 0. A link to another host goes by its port, with 443
        // giving 1 and 8443 giving 0.
        std::wstring accountAddress;
        std::wstring linkHost;
        int linkPort;
        std::wstring linkScheme;
        int uploadHttps, downloadHttps;
    } cases[] = {
        {L"http://127.0.0.7:443", L"127.0.0.7", 443, L"", 0, 0},
        {L"https://127.0.0.7:8443", L"127.0.0.7", 8443, L"", 1, 1},
        {L"https://127.0.0.7:8443", L"other.example", 8443, L"", 1, 0},
        {L"http://127.0.0.7:8080", L"other.example", 443, L"", 0, 1},
        {L"http://127.0.0.7:8080", L"other.example", 443, L"http", 0, 0},
        {L"http://127.0.0.7:8080", L"127.0.0.7", 8080, L"HTTPS", 0, 1},
    };
    int n = 0;
    for (const Case& c : cases) {
        MailAccountInfo a;
        a.aEmailAddress = kUser;
        a.aEnterpriseContactsSerAddr = c.accountAddress;
        accounts_.AddAccount(a);
        // Stored so that nothing signs in; no server listens there.
        accounts_.SetAccountCookie(kUser, L"Cookie:SESSION=x");
        ASSERT_TRUE(AddUploadFileTask(kUser + L"|f1", {Utf8ToWide(File("t.txt"))}, nullptr, {nullptr},
                                      center_.get()));
        CDowndLoadInfo d = Download("n1", File("d" + std::to_string(++n)), 10);
        d.strServerHost = c.linkHost;
        d.nServerPort = c.linkPort;
        d.strScheme = c.linkScheme;
        ASSERT_TRUE(AddDownloadFileTask(d, true, center_.get()));
        // Every round queues the same t.txt, so TaskNamed would keep returning the first round's
        // upload. The newest packets are taken from the end of the list instead: the download
        // last, the upload just before it.
        const std::vector<PacketPtr> tasks = center_->Tasks();
        std::lock_guard<CMYLock> hold(tasks.back()->m_lock);
        EXPECT_EQ(tasks[tasks.size() - 2]->m_bHttps, c.uploadHttps) << c.accountAddress;
        EXPECT_EQ(tasks.back()->m_bHttps, c.downloadHttps) << c.linkHost << ":" << c.linkPort;
        // The account's session goes only to its own server.
        const bool own =
            c.linkHost == L"127.0.0.7" &&
            std::to_wstring(c.linkPort) == c.accountAddress.substr(c.accountAddress.rfind(L':') + 1);
        EXPECT_EQ(tasks.back()->m_strCookie.empty(), !own) << c.linkHost << ":" << c.linkPort;
    }
}

} // namespace

namespace {

struct Told
{
    // Used only to recognise the packet and never dereferenced. The tests hold on to their
    // packets, so an address cannot be reused by another one.
    CGrellinPacket* packet;
    // 2 for the owner window, 1 for the observer.
    int which;
    int status;
};
std::mutex g_toldLock;
std::vector<Told> g_told;

void RecordTold(const PacketPtr& p, int which)
{
    // Taken before the list is locked, so this function never holds the packet's lock and the
    // list's lock together.
    const int status = Status(p);
    std::lock_guard<std::mutex> hold(g_toldLock);
    g_told.push_back({p.get(), which, status});
}

// Returns a copy in the order of the reports, so callers can go through it without holding the
// lock.
std::vector<Told> ToldOf(const PacketPtr& p)
{
    std::lock_guard<std::mutex> hold(g_toldLock);
    std::vector<Told> of;
    for (const Told& t : g_told)
        if (t.packet == p.get())
            of.push_back(t);
    return of;
}

} // namespace

TEST_F(TaskCenter, DownloadWindowsAreToldOnceOfEveryEnd)
{
    {
        std::lock_guard<std::mutex> hold(g_toldLock);
        // The list is global and would otherwise still hold records from an earlier run in the
        // same process.
        g_told.clear();
    }
    // Installed for the whole process before the first download is queued, and taken out again at
    // the end of the test.
    SetDownloadWindowNotice(RecordTold);
    int owner = 0, observer = 0;
    std::string content;
    const std::string id = Uploaded("told.txt", 5000, &content);
    struct Case
    {
        const char* name;
        // No file has the id "d-999999", so that download fails. Its observer must be told of the
        // failure just as of a success.
        std::string fileId;
        bool owner, observer;
        int status;
    } cases[] = {
        {"both", id, true, true, PACKET_STATUS_SUCCESS},
        {"owner", id, true, false, PACKET_STATUS_SUCCESS},
        {"observer of a failure", "d-999999", false, true, PACKET_STATUS_FAILED},
        {"none", id, false, false, PACKET_STATUS_SUCCESS},
    };
    std::vector<PacketPtr> ended;
    for (const Case& c : cases) {
        CDowndLoadInfo d = Download(c.fileId, File(c.name), content.size());
        d.strSaveAsPath = L"0";
        d.pOwnerWnd = c.owner ? &owner : nullptr;
        d.pObserverWnd = c.observer ? &observer : nullptr;
        ASSERT_TRUE(AddDownloadFileTask(d, true, center_.get()));
        PacketPtr p = TaskNamed(File(c.name));
        ASSERT_TRUE(p && Eventually([&] { return Ended(p); })) << c.name;
        // Zero for the case without windows, so its wait passes at once. A report that should not
        // have come is caught by the comparison after the pause below.
        const size_t want = (c.owner ? 1 : 0) + (c.observer ? 1 : 0);
        EXPECT_TRUE(Eventually([&] { return ToldOf(p).size() >= want; })) << c.name;
        ended.push_back(p);
    }
    // A paused task aborted before it runs again tells its windows too.
    PacketPtr paused = CGrellin::GetPacketTransfer();
    paused->m_nTaskType = 2;
    paused->m_strFullFileName = File("paused.bin");
    paused->m_pOwnerWnd = &owner;
    paused->m_pObserverWnd = &observer;
    paused->SetStatus(PACKET_STATUS_PAUSED, true);
    EXPECT_TRUE(center_->AbortTransferTask(paused));
    // An upload's owner is the compose window's notice, never this one.
    PacketPtr upload = CGrellin::GetPacketTransfer();
    upload->m_nTaskType = 1;
    upload->m_pOwnerWnd = &owner;
    upload->SetStatus(PACKET_STATUS_FAILED, true);
    EXPECT_TRUE(center_->AbortTransferTask(upload));
    // Late reports would come from the finished workers by now.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    for (size_t i = 0; i < ended.size(); ++i) {
        const Case& c = cases[i];
        std::vector<int> which;
        for (const Told& t : ToldOf(ended[i])) {
            which.push_back(t.which);
            EXPECT_EQ(t.status, c.status) << c.name << ", error code " << ErrorCode(ended[i]);
        }
        // The owner is expected before the observer. Comparing whole lists also catches a window
        // told twice: 2, 2, 1 is not 2, 1.
        std::vector<int> want;
        if (c.owner)
            want.push_back(2);
        if (c.observer)
            want.push_back(1);
        EXPECT_EQ(which, want) << c.name;
    }
    const std::vector<Told> aborted = ToldOf(paused);
    // A fatal check, because the lines below index both entries.
    ASSERT_EQ(aborted.size(), 2u);
    EXPECT_EQ(aborted[0].which, 2);
    EXPECT_EQ(aborted[1].which, 1);
    EXPECT_EQ(aborted[0].status, PACKET_STATUS_ABORTED);
    EXPECT_TRUE(ToldOf(upload).empty());
    SetDownloadWindowNotice(nullptr);
}
