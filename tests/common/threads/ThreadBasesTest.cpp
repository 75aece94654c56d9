/*
 * Checks three kinds of thread base: a queue worker that runs one task per wake-up, a pool of such
 * workers, and a job that runs once. Small derived classes expose the protected handles and count
 * what their tasks do, while events and atomic counters hold a task at a known point so that the
 * stop is tested there. A derived class starts its thread at the end of its own constructor and
 * stops it in its own destructor, because the thread calls a virtual method and uses derived
 * members.
 */
#include "common/ThreadBases.h"

#include "platform/win/Sync.h"
#include "platform/win/Threads.h"

#include "WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

namespace {

using test_wait::WaitUntil;

// A manual-reset event owned by a test.
struct Event
{
    // Manual reset, not set at first: once Set is called, later waits also pass at once.
    HANDLE h = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    ~Event() { CloseHandle(h); }
    void Set() { SetEvent(h); }
    // False means the time ran out; the long default is there for slow machines and not as an
    // expected delay.
    bool Wait(DWORD ms = 20000) { return WaitForSingleObject(h, ms) == WAIT_OBJECT_0; }
};

// A queue worker whose task can be held at a gate.
class GatedQueue : public CBaseSingleThread
{
public:
    GatedQueue(std::atomic<int>& runs, bool gated) : m_runs(runs), m_gated(gated)
    {
        // Read before Start, to show that the base constructor has not made a thread by itself.
        threadWhileBuilt = m_hThread != nullptr;
        Start();
    }
    // Stopping here and not in the base destructor matters: the task uses the gate, the counters
    // and m_runs, which are gone once this destructor has finished.
    ~GatedQueue() override
    {
        gate.Set(); // a failed test does not leave the task at the gate
        Stop(DefaultStopWait);
    }
    void DoTask() override
    {
        // The run is counted before "entered" is set, so a test that has waited for the event can
        // rely on the count.
        ++m_runs;
        entered.Set();
        if (m_gated)
            gate.Wait(INFINITE);
        ++finished;
    }
    BOOL Wake() { return ReleaseSemaphore(m_hSemaphore, 1, nullptr); }
    // An atomic read, because a helper thread polls this flag while the main thread is inside
    // Stop.
    bool QuitAsked() const { return __atomic_load_n(&m_nQuit, __ATOMIC_SEQ_CST) != 0; }
    bool HasThread() const { return m_hThread != nullptr; }

    Event entered, gate;
    std::atomic<int> finished{0};
    // Starts as true, so the check fails unless the constructor really looked.
    bool threadWhileBuilt = true;

private:
    std::atomic<int>& m_runs;
    bool m_gated;
};

// The thread calls the derived class's DoTask: none runs before the derived
// class is built, and a wake-up given meanwhile waits for the start.
TEST(QueueThread, NoThreadRunsBeforeTheObjectIsWhole)
{
    std::atomic<int> runs{0};
    GatedQueue q(runs, false);
    EXPECT_FALSE(q.threadWhileBuilt);
    ASSERT_TRUE(q.HasThread());
    // Starting a worker that already has its thread succeeds and changes nothing the test relies
    // on.
    ASSERT_TRUE(q.Start());

    // The wake-up is given before the thread exists and the value is set after it. Seeing 42, not
    // 0 or -1, shows that the wake-up was kept and that the task ran after the value was set.
    class WokenWhileBuilt : public CBaseSingleThread
    {
    public:
        WokenWhileBuilt()
        {
            ReleaseSemaphore(m_hSemaphore, 1, nullptr);
            threadWhileBuilt = m_hThread != nullptr;
            value = 42;
            Start();
        }
        ~WokenWhileBuilt() override { Stop(DefaultStopWait); }
        void DoTask() override { seen = value; }
        bool threadWhileBuilt = true;
        int value = 0;
        std::atomic<int> seen{-1};
    } woken;
    EXPECT_FALSE(woken.threadWhileBuilt);
    EXPECT_TRUE(WaitUntil([&] { return woken.seen != -1; }));
    EXPECT_EQ(woken.seen, 42);
}

TEST(QueueThread, EachWakeUpRunsOneTask)
{
    std::atomic<int> runs{0};
    {
        GatedQueue q(runs, false);
        ASSERT_TRUE(q.HasThread());
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(q.Wake());
            // Waiting for each run before the next wake-up shows that a single wake-up is enough
            // for a task.
            ASSERT_TRUE(WaitUntil([&] { return runs >= i + 1; }));
        }
        EXPECT_TRUE(q.Stop(5000));
        EXPECT_FALSE(q.HasThread());
        EXPECT_TRUE(q.Stop(5000)) << "a second stop does nothing";
    }
    EXPECT_EQ(runs, 3);
}

TEST(QueueThread, StopDropsPendingWakeUps)
{
    std::atomic<int> runs{0};
    GatedQueue q(runs, true);
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(q.Wake());
    // The first task is now held at the gate, and the other wake-ups are still pending.
    ASSERT_TRUE(q.entered.Wait());
    // Stop blocks this thread until the task ends, so another thread has to open the gate. It does
    // so only after the quit flag is up; opened earlier, the worker could go on to a second task.
    std::thread opener([&] {
        WaitUntil([&] { return q.QuitAsked(); });
        q.gate.Set();
    });
    EXPECT_TRUE(q.Stop(20000));
    opener.join();
    EXPECT_EQ(runs, 1);
}

TEST(QueueThread, AtMost1024WakeUpsArePending)
{
    std::atomic<int> runs{0};
    GatedQueue q(runs, true);
    ASSERT_TRUE(q.Wake());
    ASSERT_TRUE(q.entered.Wait());
    // The running task has already used up the first wake-up, so the count is back at zero and the
    // full limit fits before the next one is refused.
    for (int i = 0; i < CBaseSingleThread::MaxPendingWakeups; ++i)
        ASSERT_TRUE(q.Wake()) << i;
    EXPECT_FALSE(q.Wake());
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TOO_MANY_POSTS));
    q.gate.Set();
    EXPECT_TRUE(q.Stop(20000));
}

TEST(QueueThread, AThreadThatDoesNotStopInTimeIsLeftRunningAndReported)
{
    std::atomic<int> runs{0};
    setenv("BRANNOCK_DEBUG", "1", 1);
    {
        GatedQueue q(runs, true);
        ASSERT_TRUE(q.Wake());
        // This second wake-up stays pending. It lets the worker notice the stop after its task,
        // and the final count of 1 shows that it starts no new task.
        ASSERT_TRUE(q.Wake());
        ASSERT_TRUE(q.entered.Wait());
        testing::internal::CaptureStderr();
        // The task is at the gate, so 50 ms run out. Stop then reports to stderr, gives up its
        // handle and returns false.
        EXPECT_FALSE(q.Stop(50));
        const std::string report = testing::internal::GetCapturedStderr();
        EXPECT_NE(report.find("CBaseSingleThread: thread did not stop in time"), std::string::npos) << report;
        EXPECT_FALSE(q.HasThread());
        EXPECT_EQ(runs, 1) << "the task is still running, not cut off";
        q.gate.Set();
        // The gate is open now, and the task must finish normally before the object goes away.
        EXPECT_TRUE(WaitUntil([&] { return q.finished >= 1; }));
        // The destructor waits for the left thread, which ends at its next wake-up.
    }
    unsetenv("BRANNOCK_DEBUG");
    EXPECT_EQ(runs, 1);
}

class SecondQueue : public CBaseSingleThread2
{
public:
    // m_runs is bound before the constructor body starts the thread that uses it.
    explicit SecondQueue(std::atomic<int>& runs) : m_runs(runs) { Start(); }
    ~SecondQueue() override { Stop(); }
    void DoTask() override { ++m_runs; }
    BOOL Wake() { return ReleaseSemaphore(m_hSemaphore, 1, nullptr); }

private:
    std::atomic<int>& m_runs;
};

TEST(QueueThread, SecondBaseRunsItsOwnQueue)
{
    std::atomic<int> runs{0};
    SecondQueue q(runs);
    ASSERT_TRUE(q.Wake());
    EXPECT_TRUE(WaitUntil([&] { return runs >= 1; }));
    EXPECT_TRUE(q.Stop());
}

// A pool whose tasks wait until a given number of them run at the same time.
class Pool : public CBaseMultiThread
{
public:
    Pool()
    {
        // Taken before any worker is added, to show that the base class makes none by itself.
        workersWhileBuilt = m_vecWorkers.size();
        AddWorkers(1);
    }
    ~Pool() override
    {
        // The release comes before the stop, since a task still waiting would hold up StopWorkers.
        release = true; // a failed test does not leave tasks waiting
        StopWorkers();
    }
    // The tasks stand for long work: they look at their release every
    // millisecond until the test lets them go.
    void DoTask() override
    {
        // A task waits until "together" tasks are inside, counts itself as done and then stays
        // until the release. No task leaves before that, so "done" can reach 4 only if four
        // workers are in here at once.
        ++running;
        while (running < together && !release)
            Sleep(1);
        ++done;
        while (!release)
            Sleep(1);
        --running;
    }
    BOOL Wake(LONG n) { return ReleaseSemaphore(m_hSemaphore, n, nullptr); }
    size_t Workers() const { return m_vecWorkers.size(); }

    std::atomic<int> running{0}, done{0}, together{0};
    std::atomic<bool> release{false};
    size_t workersWhileBuilt = 1;
};

TEST(WorkerPool, WorkersRunTasksSideBySide)
{
    Pool pool;
    EXPECT_EQ(pool.workersWhileBuilt, 0u) << "no worker before the pool is whole";
    EXPECT_EQ(pool.Workers(), 1u);
    // A request over the limit is refused as a whole, not cut down to the limit.
    EXPECT_FALSE(pool.AddWorkers(CBaseMultiThread::MaxWorkersPerCall + 1));
    EXPECT_EQ(pool.Workers(), 1u);
    EXPECT_TRUE(pool.AddWorkers(0));
    ASSERT_TRUE(pool.AddWorkers(3));
    EXPECT_EQ(pool.Workers(), 4u);

    // Set before the wake-up, because a task compares against it as soon as it starts.
    pool.together = 4;
    ASSERT_TRUE(pool.Wake(4));
    ASSERT_TRUE(WaitUntil([&] { return pool.done >= 4; }));
    EXPECT_EQ(pool.running, 4) << "four tasks at once need four workers";
    pool.release = true;
    EXPECT_TRUE(pool.StopWorkers());
    EXPECT_EQ(pool.Workers(), 0u);
    EXPECT_TRUE(pool.StopWorkers());

    // A stopped pool can be filled again.
    ASSERT_TRUE(pool.AddWorkers(2));
    // The release is still set from above, so this task passes straight through and brings "done"
    // from 4 to 5.
    pool.together = 1;
    ASSERT_TRUE(pool.Wake(1));
    EXPECT_TRUE(WaitUntil([&] { return pool.done >= 5; }));
    EXPECT_TRUE(pool.StopWorkers());
}

TEST(WorkerPool, AWorkerThatDoesNotStopInTimeIsLeftRunning)
{
    Pool pool;
    pool.together = 2; // the one task waits for a partner that never comes
    ASSERT_TRUE(pool.Wake(1));
    ASSERT_TRUE(WaitUntil([&] { return pool.running >= 1; }));
    // The worker is stuck in its task, so the stop fails. It is still taken off the list, which
    // makes the pool look empty while the thread runs on.
    EXPECT_FALSE(pool.StopWorkers());
    EXPECT_EQ(pool.Workers(), 0u);
    EXPECT_EQ(pool.done, 0);
    pool.release = true;
    // The worker left running still uses the pool's members, so the test waits for its task to
    // leave before the pool is destroyed.
    EXPECT_TRUE(WaitUntil([&] { return pool.running == 0; }));
}

class Job : public CTmThreadBase
{
public:
    ~Job() override
    {
        // The gate opens first; a job still waiting at it could not see the stop.
        gate.Set();
        StopThread();
    }
    int DoTask() override
    {
        ++runs;
        if (waitAtGate)
            gate.Wait(INFINITE);
        // WaitForStop returns true when 5 ms pass without a stop and false once one is signalled,
        // so the loop counts the waits that ran out.
        while (WaitForStop(5))
            ++steps;
        return 17;
    }
    // An atomic read, because the event can be made by one thread while another is looking for it.
    HANDLE EventHandle() const { return __atomic_load_n(&m_hEvent, __ATOMIC_SEQ_CST); }
    // The thread's exit code is the return value of DoTask, here 17.
    DWORD ExitCode() const
    {
        DWORD code = 0;
        GetExitCodeThread(m_hThread, &code);
        return code;
    }

    std::atomic<int> runs{0}, steps{0};
    bool waitAtGate = false;
    Event gate;
};

TEST(OneShotThread, StopEndsTheJob)
{
    Job job;
    EXPECT_TRUE(job.StopThread()) << "never started";
    EXPECT_FALSE(job.IsRunning());
    ASSERT_TRUE(job.BeginThread());
    // A second begin while the job runs succeeds without a second run, as the count of 1 below
    // shows.
    EXPECT_TRUE(job.BeginThread());
    ASSERT_TRUE(WaitUntil([&] { return job.steps >= 2; }));
    EXPECT_TRUE(job.IsRunning());
    EXPECT_TRUE(job.StopThread());
    EXPECT_FALSE(job.IsRunning());
    EXPECT_EQ(job.ExitCode(), 17u);
    EXPECT_EQ(job.runs, 1);
    EXPECT_TRUE(job.BeginThread()) << "an ended job is not started again";
    EXPECT_TRUE(job.StopThread());
    EXPECT_EQ(job.runs, 1);
}

class QuickJob : public CTmThreadBase
{
public:
    int DoTask() override { return 3; }
    // Windows reports STILL_ACTIVE while a thread runs, so a job must not return that value
    // itself; 3 is distinct from it.
    bool Ended()
    {
        DWORD code = 0;
        return m_hThread && GetExitCodeThread(m_hThread, &code) && code != STILL_ACTIVE;
    }
};

TEST(OneShotThread, DoneSignalStaysSet)
{
    QuickJob job;
    ASSERT_TRUE(job.WaitForStop(0)) << "made the event, nothing signalled yet";
    ASSERT_TRUE(job.BeginThread());
    ASSERT_TRUE(WaitUntil([&] { return job.Ended(); }));
    // Asked twice on purpose: an event that reset itself would be used up by the first wait and
    // the second would return true.
    EXPECT_FALSE(job.WaitForStop(0));
    EXPECT_FALSE(job.WaitForStop(0));
    EXPECT_TRUE(job.StopThread());
}

TEST(OneShotThread, StopBeforeTheJobMadeItsEventStillStopsIt)
{
    Job job;
    // Set before the thread begins, because the job reads this plain bool without a lock.
    job.waitAtGate = true;
    ASSERT_TRUE(job.BeginThread());
    ASSERT_TRUE(WaitUntil([&] { return job.runs >= 1; }));
    // The job is held before its first WaitForStop, the call that would make the event.
    ASSERT_EQ(job.EventHandle(), nullptr);
    // The job cannot make the event while it is held, so the gate opens only if StopThread makes
    // it. This needs its own thread because StopThread blocks until the job ends.
    std::thread opener([&] {
        WaitUntil([&] { return job.EventHandle() != nullptr; });
        job.gate.Set();
    });
    EXPECT_TRUE(job.StopThread());
    opener.join();
    EXPECT_FALSE(job.IsRunning()) << "true was returned only after the job ended";
    // The signal was set before the job looked for the first time, so its first wait already
    // returns false and no step is counted.
    EXPECT_EQ(job.steps, 0);
}

} // namespace
