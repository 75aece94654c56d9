// The worker family, the keep-alive worker, the delete-list-item worker,
// stopping hanging sign-ins and the network watcher.
#include "cloud/service/AccountMap.h"
#include "cloud/CloudFixture.h"
#include "cloud/service/NetworkStatusWatcher.h"
#include "cloud/service/UlverinAccountMgr.h"
#include "cloud/service/UlverinRequestInterface.h"
#include "cloud/service/UlverinWorkers.h"
#include "cloud/view/UlverinWnd.h"
#include "peers/cloud/CloudPeer.h"
#include "platform/dui/WinUser.h"
#include "platform/win/Kernel.h"
#include "platform/win/Shell.h"
#include "platform/win/Sync.h"
#include "WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <unistd.h>
#include <functional>
#include <map>
#include <memory>
#include <thread>

namespace {

// Real worker threads, some of them against a scripted cloud peer, are held at a known point,
// woken, stopped or cancelled, and then judged by what they counted, sent or reported. The test
// thread is also the window thread, so a worker that reports by a sent message is blocked until
// this thread serves messages. WaitFor therefore pumps on each try, and a test that needs a worker
// to stay blocked must avoid it. Objects that a worker refers to are declared before it and
// outlive it.
const std::wstring kAnn = L"ann@org.example";

// Waits for a condition, serving the window's messages meanwhile.
void WaitFor(const std::function<bool()>& done)
{
    // Workers may sit in a send to this thread, so a wait without the pump could hold up the very
    // thing it waits for. After a minute it counts as a failure instead of hanging the run.
    EXPECT_TRUE(test_wait::WaitUntil(done, std::chrono::minutes(1), [] { DuiPumpPending(); }));
}

// Keeps the network messages in order of arrival. The window procedure captures this object, so a
// Host must stay where it was built until its destructor has destroyed the window.
struct Host
{
    std::vector<std::pair<UINT, LPARAM>> messages;
    HWND hWnd = nullptr;
    explicit Host(const wchar_t* name)
    {
        hWnd = DuiCreateWindow(
            [this](HWND h, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
                if (msg == UM_NETWORK_STATE)
                    messages.push_back({msg, l});
                return DefWindowProc(h, msg, w, l);
            },
            L"CloudWorkerHost", name, 0, 0, nullptr, 0, 0, 10, 10, nullptr);
    }
    ~Host() { DestroyWindow(hWnd); }
};

// The event is manual-reset and starts closed: the first run blocks on it, and once set it stays
// open, so later runs pass straight through.
class Gate
{
public:
    std::atomic<int> runs{0};
    HANDLE open = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ~Gate() { CloseHandle(open); }
};

class CountingWorker : public CUlverinWakeThread
{
public:
    explicit CountingWorker(Gate& gate) : m_gate(gate) { BeginThread(); }
    // The thread has to end here, in the derived destructor: Run is virtual and uses m_gate, and
    // neither may be reached once this part of the object is gone.
    ~CountingWorker() override { StopWorker(); }
    void Run() override
    {
        // Counted before the wait, so that a test can see a run that is still in progress.
        ++m_gate.runs;
        WaitForSingleObject(m_gate.open, INFINITE);
    }

private:
    Gate& m_gate;
};

class QuickThread : public CUlverinThreadBase
{
public:
    int DoTask() override { return 7; }
};

TEST(CloudWorkers, WakesStopsAndEndedThreads)
{
    Gate gate;
    {
        CountingWorker worker(gate);
        worker.Wake();
        // The first run must have begun, or the wakes below could merge with the first one and
        // leave a single run.
        WaitFor([&] { return gate.runs == 1; });
        // Two wakes while it runs give one further run.
        worker.Wake();
        worker.Wake();
        SetEvent(gate.open);
        WaitFor([&] { return gate.runs == 2; });
        // A stop while it waits ends it at once.
    }
    // Read after the worker's destructor, so no late run can still add to it: one run for the
    // first wake and one for the two merged wakes.
    EXPECT_EQ(gate.runs, 2);

    QuickThread quick;
    ASSERT_TRUE(quick.BeginThread());
    // The thread has ended by itself before the stop, which must then succeed even with a wait of
    // zero.
    WaitForSingleObject(quick.m_hThread, INFINITE);
    EXPECT_TRUE(quick.StopThread(0));
    // Unnamed stop events: one worker's stop is not another's.
    QuickThread other;
    EXPECT_TRUE(other.WaitForStop(0));
}

class CloudWorkerPeer : public CloudFixture
{
protected:
    void SetUp() override
    {
        CloudFixture::SetUp();
        Hand({{kAnn, L"pw-ann"}, {L"bob@org.example", L"pw-bob"}});
    }
};

// Only ann signs in, so bob, who is in the account map too, must never appear in the peer's log.
TEST_F(CloudWorkerPeer, KeepAliveTouchesSignedInAccountsOnly)
{
    LoadAccountMap();
    ASSERT_TRUE(CUlverinRequestInterface(kAnn).Login());
    g_mapAccount[kAnn].m_nLoginState = 1;
    peer->ClearLog();

    // Nothing at the start; a stop ends the wait at once.
    CThreadActiveCookies::SetIntervalForTesting(3600000);
    // With an interval of an hour, a reset that waited it out would hang the test, and a touch at
    // the start would show up in the log.
    view->StartKeepAlive();
    view->m_pActiveCookies.reset();
    EXPECT_TRUE(peer->Requests("/cnode/getHistory").empty());

    peer->RotateSessions("ann@org.example");
    CThreadActiveCookies::SetIntervalForTesting(5);
    view->StartKeepAlive();
    // Two requests show that the touch repeats; the worker is then ended before the log and the
    // session are read.
    WaitFor([&] { return peer->Requests("/cnode/getHistory").size() >= 2; });
    view->m_pActiveCookies.reset();
    for (const auto& r : peer->Requests("/cnode/getHistory")) {
        EXPECT_EQ(r.account, "ann@org.example");
        EXPECT_EQ(r.form.at("param"), "f-mybox");
        // Joined as text: start 0 and limit 1 give "01".
        EXPECT_EQ(r.form.at("start") + r.form.at("limit"), "01");
    }
    std::string fresh = peer->LastSession();
    EXPECT_NE(AccountSessionText(kAnn).find(std::wstring(fresh.begin(), fresh.end())), std::wstring::npos);
}

TEST_F(CloudWorkerPeer, DeleteListItemReportsOnlySuccess)
{
    LoadAccountMap();
    ASSERT_TRUE(CUlverinRequestInterface(kAnn).Login());
    std::string folder = peer->AddFolder("f-mybox", "gone");
    CThreadDeleteListItem worker(view.get());
    worker.m_strAccount = kAnn;
    // An id the peer does not know, so this run fails and must not reload the list.
    worker.m_strParam = L"f-999999";
    worker.m_nCode = 1;
    worker.Wake();
    WaitFor([&] { return peer->Requests("/cnode/restoreCNode").size() == 1; });
    worker.m_strParam = std::wstring(folder.begin(), folder.end());
    worker.m_nCode = 0;
    worker.Wake();
    WaitFor([&] { return listLoads == 1; });
    EXPECT_EQ(peer->NodeParent(folder), "f-recycle");
    DuiPumpPending();
    // A report from the failed run that was still queued would be served by the pump and raise the
    // count to 2.
    EXPECT_EQ(listLoads, 1);
}

TEST_F(CloudWorkerPeer, StoppingDuringAHangingSignInSendsNothing)
{
    peer->Delay("/auth/login", std::chrono::seconds(20), 2);
    view->InitAccounts();
    WaitFor([&] { return peer->Delayed() == 2; });
    // Has to return well within the 20 seconds for which the peer holds the answers.
    view->StopAccountLogins();
    // Returned while the peer still holds both sign-ins.
    EXPECT_EQ(peer->Delayed(), 2);
    DuiPumpPending();
    EXPECT_TRUE(logins.empty());
    peer->ReleaseDelays();
}

// Sign-ins blocked in their 3226 sends to this thread while it stops them:
// the stop serves the sends instead of waiting them out.
TEST_F(CloudWorkerPeer, StoppingServesTheSignInsBeingReported)
{
    view->InitAccounts();
    // Waits without the pump on purpose: WaitFor would serve the sends, and no sign-in would be
    // left blocked for the stop to deal with.
    ASSERT_TRUE(test_wait::WaitUntil([&] { return peer->Requests("/auth/login").size() >= 2; }));
    // The answers reach the sign-ins, which then block in their sends; no
    // one can see a thread blocked in a send, so they are given a while.
    Sleep(500);
    EXPECT_TRUE(logins.empty());
    view->StopAccountLogins();
    EXPECT_EQ(logins.size(), 2u);
}

TEST_F(CloudWorkerPeer, ACancelEndsARequestInProgress)
{
    LoadAccountMap();
    ASSERT_TRUE(CUlverinRequestInterface(kAnn).Login());
    peer->Delay("/cnode/rename", std::chrono::seconds(20));
    std::atomic<bool> cancel{false};
    // Starts at -1, a value that differs from the 0 expected of a cancelled request.
    std::atomic<int> result{-1};
    std::thread request([&] {
        CUlverinRequestInterface ann(kAnn);
        ann.SetCancelFlag(&cancel);
        result = ann.RenameNode(L"f-1", L"x");
    });
    WaitFor([&] { return peer->Delayed() == 1; });
    cancel = true;
    request.join();
    EXPECT_EQ(result, 0);
    // Ended while the peer still held the answer back.
    EXPECT_EQ(peer->Delayed(), 1);
    peer->ReleaseDelays();
}

// Stands in for the panel and logs the calls made on it. The log has no lock, since the calls are
// expected on the window's thread; offUiThread stays true after a single call from elsewhere.
class RecordingPanel : public CUlverinWnd
{
public:
    std::vector<std::wstring> work;
    bool offUiThread = false;
    void Note(const std::wstring& what)
    {
        offUiThread |= !DuiIsUiThread();
        work.push_back(what);
    }
    void Reinitialize() override { Note(L"reinit"); }
    void BuildAccountRoots(const std::wstring& name) override { Note(L"roots " + name); }
    void BuildAccountTreeNode(const std::wstring& name) override { Note(L"tree " + name); }
    void ShowLoading(bool on) override { Note(on ? L"loading" : L"loaded"); }
    void EnableButton(const wchar_t* name, bool on) override
    {
        Note(std::wstring(name) + (on ? L" on" : L" off"));
    }
};

TEST_F(CloudWorkerPeer, ShortWorkersDoThePanelsWorkOnItsThread)
{
    auto* panel = new RecordingPanel;
    view.reset(panel);
    view->m_hHostWnd = host;
    panel->m_vecFinishedLogins = {L"a@org.example", L"b@org.example"};
    {
        CThreadAccountFinish finish(panel);
        finish.Wake();
        WaitFor([&] { return panel->work.size() == 4; });
    }
    using Work = std::vector<std::wstring>;
    // The order counts: the roots of both accounts come before the tree of either.
    EXPECT_EQ(panel->work, (Work{L"roots a@org.example", L"roots b@org.example", L"tree a@org.example",
                                 L"tree b@org.example"}));
    panel->work.clear();
    {
        CThreadUpdateCloud update(panel);
        CThreadUpdateLanguage language(panel);
        update.Wake();
        language.Wake();
        WaitFor([&] { return panel->work.size() == 8; });
    }
    // Two workers ran side by side and their entries may mix, so entries are counted rather than
    // compared in order.
    EXPECT_EQ(std::count(panel->work.begin(), panel->work.end(), L"reinit"), 2);
    EXPECT_EQ(std::count(panel->work.begin(), panel->work.end(), L"ulverin_btnNewFolder on"), 2);
    EXPECT_FALSE(panel->offUiThread);
}

TEST(CloudNetworkWatcher, OneMessagePerWindowAndChange)
{
    SetConnectedStateForTesting(1);
    CNetworkStatusWatcher::SetPollIntervalForTesting(2);
    CNetworkStatusWatcher* seen[2] = {};
    // Two threads ask at the same moment, and both must get the same watcher.
    std::thread a([&] { seen[0] = CNetworkStatusWatcher::GetInstance(); });
    std::thread b([&] { seen[1] = CNetworkStatusWatcher::GetInstance(); });
    a.join();
    b.join();
    ASSERT_NE(seen[0], nullptr);
    EXPECT_EQ(seen[0], seen[1]);
    CNetworkStatusWatcher* watcher = seen[0];
    // A poll already under way may have read the old state, so callers ask for three more: from a
    // count of 10 it waits for 13, then serves what was posted.
    auto polls = [&](unsigned more) {
        unsigned until = watcher->PollCount() + more;
        WaitFor([&] { return watcher->PollCount() >= until; });
        DuiPumpPending();
    };

    Host first(L"first"), second(L"second");
    watcher->RegisterWindow(first.hWnd);
    polls(3);
    EXPECT_TRUE(first.messages.empty());
    SetConnectedStateForTesting(0);
    polls(3);
    // Registered while already offline, this window hears only of the return to 1, whereas the
    // first one gets 0 and then 1.
    watcher->RegisterWindow(second.hWnd);
    polls(3);
    SetConnectedStateForTesting(1);
    polls(3);
    using Log = std::vector<std::pair<UINT, LPARAM>>;
    EXPECT_EQ(first.messages, (Log{{UM_NETWORK_STATE, 0}, {UM_NETWORK_STATE, 1}}));
    EXPECT_EQ(second.messages, (Log{{UM_NETWORK_STATE, 1}}));
    // Both windows leave the watcher before their Host objects destroy them.
    watcher->UnregisterWindow(first.hWnd);
    watcher->UnregisterWindow(second.hWnd);
    SetConnectedStateForTesting(-1);
}

} // namespace

namespace {

// Runs after the watcher's own exit handler, registered before it.
void ExitIfStillPolling()
{
    CNetworkStatusWatcher* watcher = CNetworkStatusWatcher::Existing();
    // Replaces the exit status: 0 if the watcher exists and its polling has ended, 3 otherwise. A
    // status of 1 would mean this handler never ran, 2 that the polls never came.
    _exit(watcher && !watcher->Polling() ? 0 : 3);
}

} // namespace

// At exit the poll thread ends before the toolkit's process-wide state goes.
TEST(CloudNetworkWatcher, PollThreadEndsAtExit)
{
    // This style starts the test program anew for the child, so the child doesn't inherit a
    // process in which earlier tests have already run threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::atexit(ExitIfStillPolling);
            CNetworkStatusWatcher::SetPollIntervalForTesting(1);
            Host host(L"exiting");
            CNetworkStatusWatcher* watcher = CNetworkStatusWatcher::GetInstance();
            watcher->RegisterWindow(host.hWnd);
            if (!test_wait::WaitUntil([&] { return watcher->PollCount() >= 3; }))
                _exit(2);
            std::exit(1);
        },
        ::testing::ExitedWithCode(0), "");
}
