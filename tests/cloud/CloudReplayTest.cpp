// The offline queue queued as the panel's commands queue it and replayed
// against the cloud peer when the network returns.
#include "cloud/service/AccountMap.h"
#include "cloud/service/NetworkStatusWatcher.h"
#include "cloud/service/SqliteCloudStorage.h"
#include "cloud/service/UlverinOfflineReplay.h"
#include "cloud/service/UlverinRequestInterface.h"
#include "cloud/service/UlverinState.h"
#include "cloud/view/UlverinWnd.h"
#include "common/CommonFunction.h"
#include "common/ProgramFolder.h"
#include "peers/cloud/CloudPeer.h"
#include "platform/dui/WinUser.h"
#include "platform/win/Kernel.h"
#include "platform/win/Shell.h"
#include "WaitUntil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>

namespace fs = std::filesystem;

namespace {

// Drives the offline queue end to end: rows are saved as records, a CThreadOfflineOperate works
// through them in a pass, and the results are read from the cloud peer, the host window and the
// queue itself. The fixture's window stands in for the panel: it starts a pass when the watcher
// reports the network's return, and it records downloads handed to it. Messages reach that window
// on the test thread, so waits for a pass must pump. Forcing the connected state decides whether a
// pass may do anything.
const std::string kAnn = "ann@org.example";
const std::string kBob = "bob@org.example";

std::wstring W(const std::string& s)
{
    return CommonFunction::Utf8ToUnicode(s);
}

class ReplayTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A short poll interval keeps NetworkReturnsAndPassEnds quick, since it waits for two
        // polls in each call.
        CNetworkStatusWatcher::SetPollIntervalForTesting(2);
        char tmpl[] = "/tmp/cloudreplay-XXXXXX";
        dir = mkdtemp(tmpl);
        // Redirected before the queue or the accounts are touched, so that whatever is kept in the
        // program folder lands in the temporary directory and goes with it in TearDown.
        OverrideProgramFolder(dir.string());
        peer = std::make_unique<CloudPeer>();
        peer->AddUser(kAnn, "pw-ann");
        peer->AddUser(kBob, "pw-bob");
        ASSERT_TRUE(peer->Start());
        host = DuiCreateWindow(
            [this](HWND h, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
                // Transfers arrive as a pointer to one line of text, which is copied together with
                // the number of requests the peer had logged by then. The answer 1 takes the
                // transfer; 0 refuses it, and the row has to stay queued.
                if (msg == UM_DOWNLOAD_FILES || msg == UM_OPEN_CLOUD_ITEM) {
                    handed.push_back({msg, *reinterpret_cast<std::wstring*>(l), peer->Requests().size()});
                    return acceptTransfers ? 1 : 0;
                }
                // A pass starts on the state 1 alone, and only once a test has created its worker.
                // Tests without one at that moment just ignore the message.
                if (msg == UM_NETWORK_STATE) {
                    // The panel's answer to the network's return.
                    if (l == 1 && replay)
                        replay->StartPass();
                    return 0;
                }
                // The window exists before the view is built and still exists after TearDown has
                // dropped it, hence the test of view before its use.
                return view && view->HandleMessage(msg, w, l) ? 0 : DefWindowProc(h, msg, w, l);
            },
            L"CloudReplayHost", L"host", 0, 0, nullptr, 0, 0, 10, 10, nullptr);
        view = std::make_unique<CUlverinWnd>();
        view->m_hHostWnd = host;
        g_pUlverinWnd = view.get();
        std::string url = peer->BaseUrl();
        for (const std::string& who : {kAnn, kBob})
            g_vecAccountConfig.push_back({W(who), W("pw-" + who.substr(0, 3)), W(url), L"/tmp"});
        LoadAccountMap();
        // Registered last, when the view and the accounts that a state message may lead to are in
        // place.
        CNetworkStatusWatcher::GetInstance()->RegisterWindow(host);
    }
    void TearDown() override
    {
        // The worker goes first because it was given the view's pointer and posts to the host. The
        // watcher is then unregistered before the window it reports to is destroyed.
        replay.reset();
        SetUlverinMessageBox(nullptr);
        g_UlverinTextTable.clear();
        CNetworkStatusWatcher::GetInstance()->UnregisterWindow(host);
        view.reset();
        g_pUlverinWnd = nullptr;
        DestroyWindow(host);
        DuiPumpPending();
        ClearAccountMap();
        SetConnectedStateForTesting(-1);
        peer->Stop();
        OverrideProgramFolder("");
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    // The record's fields are shared between operations, so their meaning depends on the type. A
    // download puts its size in name, a version in target and a folder or file id in remark; an
    // upload puts the local path in id and the receiving folder in target.
    void Queue(int type, const std::string& account, const std::string& id, const std::string& name = "",
               const std::string& source = "", const std::string& target = "", const std::string& local = "",
               const std::string& remark = "")
    {
        OfflineOperationRecord r;
        r.m_nType = type;
        r.m_strAccount = account;
        r.m_strId = id;
        r.m_strNewName = name;
        r.m_strSourceParent = source;
        r.m_strTargetParent = target;
        r.m_strLocalPath = local;
        r.m_strRemark = remark;
        ASSERT_TRUE(CSqliteCloudStorage::SaveOfflineOperation(r));
    }
    std::vector<OfflineOperationRecord> Queued()
    {
        std::vector<OfflineOperationRecord> rows;
        CSqliteCloudStorage::SelectOfflineOperations(rows);
        return rows;
    }
    // The watcher's 1935 reaches the host, which starts the pass.
    void NetworkReturnsAndPassEnds()
    {
        // The watcher has seen the network down before it comes back.
        CNetworkStatusWatcher* watcher = CNetworkStatusWatcher::GetInstance();
        // A poll already under way may have read the state earlier, so one more count would prove
        // little. Two more leave the watcher time to have seen the network down, without which
        // there is no return to report.
        const unsigned until = watcher->PollCount() + 2;
        EXPECT_TRUE(test_wait::WaitUntil([&] { return watcher->PollCount() >= until; }));
        DuiPumpPending();
        // Read before the state changes. Taken afterwards, the count might already include the
        // pass being waited for, and the wait would run out.
        unsigned before = replay->PassCount();
        SetConnectedStateForTesting(1);
        WaitPasses(before + 1);
    }
    // The replay's prompts, recorded and answered.
    void RecordBoxes()
    {
        // Replaces the real prompt, which would otherwise wait for a user. Caption and text are
        // joined by a bar so that one comparison covers both.
        SetUlverinMessageBox([this](const std::wstring& caption, HWND, const std::wstring& text, int) {
            boxes.push_back(caption + L"|" + text);
            return 1;
        });
    }
    // Takes the worker's total, not a number of further passes, so callers add to a count they
    // read earlier. A new worker starts from zero, which is why 1 is enough after creating one.
    void WaitPasses(unsigned count)
    {
        EXPECT_TRUE(test_wait::WaitUntil([&] { return replay->PassCount() >= count; },
                                         std::chrono::minutes(1), [] { DuiPumpPending(); }));
        DuiPumpPending();
    }

    struct Handed
    {
        UINT msg;
        std::wstring line;
        // Places the hand-over in time against the peer's log: a value of n means that entries 0
        // to n-1 had been logged.
        size_t requestsBefore;
    };
    fs::path dir;
    std::unique_ptr<CloudPeer> peer;
    HWND host = nullptr;
    std::unique_ptr<CUlverinWnd> view;
    std::unique_ptr<CThreadOfflineOperate> replay;
    std::vector<Handed> handed;
    std::vector<std::wstring> boxes;
    bool acceptTransfers = true;
    // Marks where the replayed requests begin in the peer's log, so that those made while
    // preparing the store don't count.
    size_t requestsBefore = 0;
};

// Names the requests that must come before copies, uploads and downloads. The comparison is exact,
// so sign-ins and copy requests fall outside it.
bool FirstPass(const std::string& path)
{
    return path == "/cnode/rename" || path == "/cnode/delCNode" || path == "/cnode/restoreCNode" ||
           path == "/cnode/moveCNode" || path == "/cnode/addRemark" || path == "/cnode/removeShare" ||
           path == "/cnode/moveCNodeOverWrite";
}

} // namespace

TEST_F(ReplayTest, QueuedWorkReachesTheServiceWhenTheNetworkReturns)
{
    // The store as the user saw it before the network went down.
    const std::string box = "f-mybox";
    std::string a = peer->AddFolder(box, "A"), b = peer->AddFolder(box, "B"), c = peer->AddFolder(box, "C");
    std::string renamed = peer->AddFolder(box, "old name");
    std::string moved = peer->AddFolder(a, "moving");
    std::string deleted = peer->AddFolder(box, "to delete");
    std::string restored = peer->AddFolder(b, "to restore");
    std::string remarked = peer->AddFolder(box, "remarked");
    std::string shared = peer->AddFolder(box, "shared");
    std::string target = peer->AddFolder(box, "T");
    std::string oldDup = peer->AddFolder(target, "dup");
    std::string newDup = peer->AddFolder(box, "dup");
    std::string copied = peer->AddFolder(box, "copy me");
    std::string oldCopy = peer->AddFolder(target, "copy me");
    std::string bobs = peer->AddFolder(box, "bob's");
    {
        // The node has to be in the recycle folder before the network goes down, or the queued
        // restore would have nothing to bring back from there.
        CUlverinRequestInterface online(W(kAnn));
        ASSERT_TRUE(online.DeleteNodes(W(restored)));
    }
    ASSERT_EQ(peer->NodeParent(restored), "f-recycle");

    SetConnectedStateForTesting(0);
    IUlverinCallBackFun::TextList uploads;
    bool uploadOnUi = false;
    size_t uploadAfter = 0;
    // The callback records its thread and the size of the peer's log, which later shows that
    // uploads come after the first group of requests. Returning true takes the files, so their row
    // may leave the queue.
    replay = std::make_unique<CThreadOfflineOperate>(view.get(), [&](const IUlverinCallBackFun::TextList& files) {
        uploads.insert(uploads.end(), files.begin(), files.end());
        uploadOnUi = DuiIsUiThread();
        uploadAfter = peer->Requests().size();
        return true;
    });
    const std::string p = kAnn + "|p|" + box + "|";
    Queue(kOfflineRename, kAnn, renamed, "first name");
    Queue(kOfflineMove, kAnn, moved, "", p + a, p + b);
    Queue(kOfflineUpload, kAnn, "/home/u/report.txt", "", "", p + a, "/home/u/report.txt");
    Queue(kOfflineDownload, kAnn, p + "d-77", "2048", "", "", "/tmp/dl/report.txt", box);
    // A second rename of the same node. The later name has to win, just as the second move below
    // has to end in C and the second upload in B.
    Queue(kOfflineRename, kAnn, renamed, "second name");
    Queue(kOfflineMove, kAnn, moved, "", p + b, p + c);
    Queue(kOfflineUpload, kAnn, "/home/u/report.txt", "", "", p + b, "/home/u/report.txt");
    Queue(kOfflineDownload, kAnn, p + "d-77", "2048", "", "", "/tmp/dl/report.txt", box);
    Queue(kOfflineDownloadOpen, kAnn, p + "d-78", "10", "", "", "nodir.txt", box);
    Queue(kOfflineRemark, kAnn, remarked, "", "", "", "", "it's \"noted\" ü");
    Queue(kOfflineDelete, kAnn, deleted);
    Queue(kOfflineRestore, kAnn, restored);
    Queue(kOfflineRemoveShare, kAnn, shared);
    Queue(kOfflineMoveOverwrite, kAnn, newDup, "", p, p + target);
    Queue(kOfflineCopyOverwrite, kAnn, copied, "", p, p + target);
    Queue(kOfflineRename, kBob, bobs, "renamed by bob");
    // The peer refuses it: it leaves the queue and the user is told. Stays:
    // an account the map does not hold.
    Queue(kOfflineRename, kAnn, "f-none", "x");
    Queue(kOfflineDelete, kAnn, "f-none-either");
    Queue(kOfflineRename, "zed@org.example", renamed, "never");
    // Nineteen calls leave sixteen rows. The repeated rename, move and upload each fold into one
    // row, while the repeated download stays twice and is handed over twice.
    ASSERT_EQ(Queued().size(), 16u);

    // Offline a pass reads nothing.
    replay->StartPass();
    // An offline pass ends without a mark of its own: it is given a while.
    Sleep(50);
    EXPECT_EQ(Queued().size(), 16u);
    // Entry 302 supplies the prompt's caption and 359 its text, as the recorded "Prompt|refused
    // and dropped" shows.
    g_UlverinTextTable[302] = L"Prompt";
    g_UlverinTextTable[359] = L"refused and dropped";
    RecordBoxes();

    requestsBefore = peer->Requests().size();
    NetworkReturnsAndPassEnds();

    EXPECT_EQ(peer->FileName(renamed), "second name");
    EXPECT_EQ(peer->FindNode(box, "second name"), renamed);
    EXPECT_EQ(peer->NodeParent(moved), c);
    EXPECT_EQ(peer->NodeParent(deleted), "f-recycle");
    EXPECT_EQ(peer->NodeParent(restored), b);
    EXPECT_EQ(peer->NodeRemark(remarked), "it's \"noted\" ü");
    EXPECT_EQ(peer->FindNode(target, "dup"), newDup) << "the move replaced the node of that name";
    EXPECT_EQ(peer->FindNode(box, "renamed by bob"), bobs);
    std::string copyAtTarget = peer->FindNode(target, "copy me");
    // The copy must be a new node: it is neither the one that held the name before nor missing.
    EXPECT_NE(copyAtTarget, oldCopy);
    EXPECT_NE(copyAtTarget, "");
    (void)oldDup;

    // Uploads once, on the interface thread; downloads as the host's lines.
    EXPECT_EQ(uploads, (IUlverinCallBackFun::TextList{L"/home/u/report.txt\n" + W(p + b)}));
    EXPECT_TRUE(uploadOnUi);
    std::string url = peer->BaseUrl();
    std::string hostPort = url.substr(url.find("://") + 3);
    std::wstring server = W("http|" + hostPort.substr(0, hostPort.rfind(':')) + "|" + hostPort.substr(hostPort.rfind(':') + 1));
    ASSERT_EQ(handed.size(), 3u);
    // The name is the last part of the local path. Three bars inside the cloud path, two inside
    // the server text and five between the parts make the ten counted below.
    std::wstring line = W(p + "d-77") + L"|report.txt|2048|" + server + L"|/tmp/dl/report.txt|f-mybox";
    EXPECT_EQ(handed[0].msg, UM_DOWNLOAD_FILES);
    EXPECT_EQ(handed[0].line, line);
    EXPECT_EQ(std::count(line.begin(), line.end(), L'|'), 10);
    EXPECT_EQ(handed[1].line, line);
    EXPECT_EQ(handed[2].msg, UM_OPEN_CLOUD_ITEM);
    // A local path without a directory serves as its own file name, so "nodir.txt" appears twice.
    EXPECT_EQ(handed[2].line, W(p + "d-78") + L"|nodir.txt|10|" + server + L"|nodir.txt|f-mybox");

    // Renames, deletes, restores, moves and remarks before copies and
    // hand-overs.
    std::vector<CloudPeer::Request> log = peer->Requests();
    // The starting values are the extremes for a search of the last and the first match. Had no
    // copy been sent, firstSecond would stay at the log's size, but the check of the copied node
    // above rules that out.
    size_t lastFirst = 0, firstSecond = log.size();
    for (size_t i = requestsBefore; i < log.size(); ++i) {
        if (FirstPass(log[i].path))
            lastFirst = i;
        else if (log[i].path.rfind("/cnode/copyCNode", 0) == 0)
            firstSecond = std::min(firstSecond, i);
    }
    EXPECT_LT(lastFirst, firstSecond);
    // Compares a count with an index: a count above lastFirst means that this entry was already in
    // the log when the upload was handed over.
    EXPECT_GT(uploadAfter, lastFirst);
    EXPECT_GT(handed[0].requestsBefore, lastFirst);

    // What stays: the unknown account's row, for the next pass. The two
    // refusals are told once.
    std::vector<OfflineOperationRecord> left = Queued();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].m_strAccount, "zed@org.example");
    EXPECT_EQ(boxes, std::vector<std::wstring>{L"Prompt|refused and dropped"});
    // The next pass sends neither again.
    peer->ClearLog();
    const unsigned passes = replay->PassCount();
    replay->StartPass();
    WaitPasses(passes + 1);
    EXPECT_TRUE(peer->Requests("/cnode/rename").empty());
    EXPECT_TRUE(peer->Requests("/cnode/delCNode").empty());
    EXPECT_EQ(boxes.size(), 1u);
}

// Rows the service did not answer stay queued, untold: the service down.
TEST_F(ReplayTest, UnansweredRowsStayForTheNextPass)
{
    SetConnectedStateForTesting(1);
    Queue(kOfflineRename, kAnn, "f-1", "x");
    Queue(kOfflineDelete, kAnn, "f-2");
    RecordBoxes();
    // The network counts as connected but nothing answers, which differs from a refusal: refused
    // rows leave the queue with a prompt, while these two must stay without one.
    peer->Stop();
    replay = std::make_unique<CThreadOfflineOperate>(
        view.get(), [](const IUlverinCallBackFun::TextList&) { return true; });
    replay->StartPass();
    WaitPasses(1);
    EXPECT_EQ(Queued().size(), 2u);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(ReplayTest, HandOversStayUntilTheHostTakesThemAndTheQueueSurvivesARestart)
{
    SetConnectedStateForTesting(0);
    Queue(kOfflineDownload, kAnn, kAnn + "|p|f-mybox|d-1", "5", "", "", "/tmp/x/a.txt", "f-mybox");
    Queue(kOfflineUpload, kAnn, "/tmp/up.txt", "", "", kAnn + "|p|f-mybox", "/tmp/up.txt");
    bool takeUploads = false;
    // takeUploads is captured by reference, so the same callback can refuse in the first pass and
    // accept in the second.
    auto upload = [&](const IUlverinCallBackFun::TextList&) { return takeUploads; };
    acceptTransfers = false;
    replay = std::make_unique<CThreadOfflineOperate>(view.get(), upload);
    NetworkReturnsAndPassEnds();
    EXPECT_EQ(handed.size(), 1u);
    EXPECT_EQ(Queued().size(), 2u) << "refused hand-overs stay queued";

    // A new worker (the program started again) finds the same rows.
    replay.reset();
    acceptTransfers = true;
    takeUploads = true;
    replay = std::make_unique<CThreadOfflineOperate>(view.get(), upload);
    handed.clear();
    // The connected state is still 1 from the first half, so the pass can be started directly
    // without another network return.
    replay->StartPass();
    WaitPasses(1);
    EXPECT_TRUE(Queued().empty());
}

TEST_F(ReplayTest, AQueuedVersionDownloadHandsTheHostThatVersion)
{
    SetConnectedStateForTesting(0);
    // The properties window queues the version after the download's fields.
    Queue(kOfflineDownload, kAnn, kAnn + "|p|f-mybox|d-5", "40", "", "2", "/tmp/v/plan.txt", "d-5");
    replay = std::make_unique<CThreadOfflineOperate>(
        view.get(), [](const IUlverinCallBackFun::TextList&) { return true; });
    NetworkReturnsAndPassEnds();
    ASSERT_EQ(handed.size(), 1u);
    EXPECT_EQ(handed[0].msg, UM_DOWNLOAD_FILES);
    const std::wstring& line = handed[0].line;
    // Two bars more than the ten of a plain download: an empty field and then the version, which
    // is the "||2" checked next.
    EXPECT_EQ(std::count(line.begin(), line.end(), L'|'), 12);
    EXPECT_EQ(line.substr(line.size() - 3), L"||2");
    EXPECT_EQ(line.rfind(W(kAnn + "|p|f-mybox|d-5") + L"|plan.txt|40|", 0), 0u);
    EXPECT_TRUE(Queued().empty());
}
