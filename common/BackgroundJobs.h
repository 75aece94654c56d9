// The one owner of the program's background jobs. Each job runs on a thread of
// its own that is started and joined here, so that the program's end can ask
// every job to stop and wait for them, within a bound, before it takes down
// what the jobs use (the mail engine above all).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

class CBackgroundJobs
{
public:
    CBackgroundJobs();
    // Asks what is left to stop and waits for it a bounded time; a job still
    // running after that is let go with the process.
    ~CBackgroundJobs();
    CBackgroundJobs(const CBackgroundJobs&) = delete;
    CBackgroundJobs& operator=(const CBackgroundJobs&) = delete;

    // Runs work on a thread of its own. False, and work is not run, once a
    // stop has been requested or when no thread can be made.
    bool Start(std::function<void()> work);
    // No job starts from now on; running jobs see StopRequested() at their next step.
    void RequestStop();
    bool StopRequested() const;
    // Waits at most timeout for every job to end; true when none is left.
    bool WaitFor(std::chrono::milliseconds timeout);
    int Running() const;
    // Jobs may start again once all have ended (a test's next case); false
    // while one still runs.
    bool Reopen();

private:
    struct State;
    struct Job
    {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    // Joins the jobs that have ended; the caller holds m_lock.
    void JoinEndedLocked();

    std::mutex m_lock;
    std::list<Job> m_jobs;
    std::shared_ptr<State> m_state;
};

// The process's owner; the program's end stops and joins it before the
// engine goes.
CBackgroundJobs& BackgroundJobs();
