// The owner of the background jobs: what it starts it joins, a stop refuses
// new jobs and is seen by running ones, and its wait is bounded.
#include "common/BackgroundJobs.h"

#include "WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// A gate a job waits at until the test opens it.
class Gate
{
public:
    // The flag changes under the lock, so a job cannot miss the signal between testing the flag
    // and going to sleep. The gate never closes again.
    void Open()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_open = true;
        m_changed.notify_all();
    }
    // Returns at once if the gate is already open; the condition also covers wake-ups without a
    // signal.
    void Pass()
    {
        std::unique_lock<std::mutex> hold(m_lock);
        m_changed.wait(hold, [this] { return m_open; });
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_open = false;
};

TEST(BackgroundJobs, WhatStartsIsRunAndJoined)
{
    CBackgroundJobs jobs;
    std::atomic<int> ran{0};
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(jobs.Start([&ran] { ++ran; }));
    // The counter may be compared only after this wait, since Start returns before its job has
    // necessarily run.
    EXPECT_TRUE(jobs.WaitFor(30s));
    EXPECT_EQ(ran.load(), 20);
    EXPECT_EQ(jobs.Running(), 0);
}

TEST(BackgroundJobs, TheWaitEndsAtItsBoundWhileAJobRuns)
{
    CBackgroundJobs jobs;
    Gate gate;
    std::atomic<bool> inside{false}, ended{false};
    ASSERT_TRUE(jobs.Start([&] {
        inside = true;
        gate.Pass();
        ended = true;
    }));
    // The job must be at the gate before the short wait; otherwise the checks below might see a
    // job that has not begun.
    ASSERT_TRUE(test_wait::WaitUntil([&] { return inside.load(); }));
    EXPECT_FALSE(jobs.WaitFor(20ms));
    EXPECT_EQ(jobs.Running(), 1);
    EXPECT_FALSE(ended.load());
    gate.Open();
    // A wait that ran out has not given the job up: a later one still sees it end.
    EXPECT_TRUE(jobs.WaitFor(30s));
    EXPECT_TRUE(ended.load());
}

TEST(BackgroundJobs, AStopIsSeenByRunningJobsAndRefusesNewOnes)
{
    CBackgroundJobs jobs;
    std::atomic<int> looping{0};
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(jobs.Start([&] {
            ++looping;
            while (!jobs.StopRequested())
                std::this_thread::yield();
        }));
    // All three jobs must be looping before the stop, so that it is shown to reach jobs already
    // running.
    ASSERT_TRUE(test_wait::WaitUntil([&] { return looping.load() == 3; }));
    jobs.RequestStop();
    bool ranAfterStop = false;
    EXPECT_FALSE(jobs.Start([&] { ranAfterStop = true; }));
    EXPECT_TRUE(jobs.WaitFor(30s));
    // Checked after the wait, when a job accepted by mistake would have had its time to run.
    EXPECT_FALSE(ranAfterStop);
}

TEST(BackgroundJobs, ReopensOnlyOnceEveryJobHasEnded)
{
    CBackgroundJobs jobs;
    Gate gate;
    ASSERT_TRUE(jobs.Start([&] { gate.Pass(); }));
    jobs.RequestStop();
    // The job is still at the gate, so reopening is refused and the stop request stays in force
    // for it.
    EXPECT_FALSE(jobs.Reopen());
    EXPECT_TRUE(jobs.StopRequested());
    gate.Open();
    ASSERT_TRUE(jobs.WaitFor(30s));
    EXPECT_TRUE(jobs.Reopen());
    std::atomic<bool> ran{false};
    EXPECT_TRUE(jobs.Start([&] { ran = true; }));
    EXPECT_TRUE(jobs.WaitFor(30s));
    EXPECT_TRUE(ran.load());
}

// Jobs that start jobs, from several threads at once, while the owner is
// stopped: each one started is run to its end and joined, none after the stop.
TEST(BackgroundJobs, JobsStartedFromManyThreadsAroundAStopAreAllJoined)
{
    CBackgroundJobs jobs;
    std::atomic<int> started{0}, finished{0};
    // A std::function, because the lambda must call itself through a reference. Depth 3 makes a
    // chain of up to four jobs, so four threads with ten chains each start at most 160.
    std::function<void(int)> spawn = [&](int depth) {
        // A job can finish before its starter has counted it, so the two counters may differ while
        // threads are running.
        if (jobs.Start([&, depth] {
                if (depth > 0)
                    spawn(depth - 1);
                ++finished;
            }))
            ++started;
    };
    std::vector<std::thread> starters;
    for (int i = 0; i < 4; ++i)
        starters.emplace_back([&] {
            for (int j = 0; j < 10; ++j)
                spawn(3);
        });
    // Without at least one started job, the stop could come first and the final comparison would
    // be 0 against 0.
    ASSERT_TRUE(test_wait::WaitUntil([&] { return started.load() > 0; }));
    jobs.RequestStop();
    for (std::thread& t : starters)
        t.join();
    // The starter threads are joined before this wait. After it no thread or job is left to change
    // the counters, so they can be compared exactly.
    EXPECT_TRUE(jobs.WaitFor(30s));
    EXPECT_EQ(finished.load(), started.load());
    EXPECT_EQ(jobs.Running(), 0);
}

TEST(BackgroundJobs, TheOwnersEndStopsAndWaitsForItsJobs)
{
    // The flags live outside the block because the job still writes to them while the owner is
    // being destroyed.
    std::atomic<bool> inside{false}, ended{false};
    {
        CBackgroundJobs jobs;
        ASSERT_TRUE(jobs.Start([&] {
            inside = true;
            while (!jobs.StopRequested())
                std::this_thread::yield();
            ended = true;
        }));
        // Leaving the block now destroys the owner while its job loops. The job ends only on a
        // stop request, so the destructor has to make one and then wait.
        ASSERT_TRUE(test_wait::WaitUntil([&] { return inside.load(); }));
    }
    EXPECT_TRUE(ended.load());
}

} // namespace
