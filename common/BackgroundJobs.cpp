/*
 * Runs each job on its own thread and records it twice: as a list entry under m_lock, and in a
 * running count under the shared state's own lock. A job's end only updates the count and its done
 * flag; the thread itself is joined later, by the next Start, WaitFor or Reopen. Where both locks
 * are held, m_lock is taken first.
 */
#include "common/BackgroundJobs.h"

#include "common/PathHelpers.h"

#include <system_error>

namespace {
// How long the owner's own end waits for jobs nobody waited for.
constexpr std::chrono::seconds kEndWait(60);
} // namespace

// Shared with the job threads: a thread that outlives the owner still counts
// itself out into it.
struct CBackgroundJobs::State
{
    std::mutex lock;
    std::condition_variable ended;
    int running = 0;
    std::atomic<bool> stopping{false};
};

CBackgroundJobs::CBackgroundJobs() : m_state(std::make_shared<State>()) {}

CBackgroundJobs::~CBackgroundJobs()
{
    RequestStop();
    if (WaitFor(kEndWait))
        return;
    DebugTraceA("BackgroundJobs: %d jobs outlived the end; they end with the process\n", Running());
    std::lock_guard<std::mutex> hold(m_lock);
    // Their threads only touch the shared state from here on; the thread
    // objects stay unowned rather than end the process.
    for (Job& job : m_jobs)
        if (job.thread.joinable())
            new std::thread(std::move(job.thread));
    m_jobs.clear();
}

bool CBackgroundJobs::Start(std::function<void()> work)
{
    // Held from the stop check until the job is listed, so RequestStop, which takes the same lock,
    // comes either before the check or after the listing.
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_state->stopping.load())
        return false;
    JoinEndedLocked();
    auto done = std::make_shared<std::atomic<bool>>(false);
    {
        // Counted before the thread exists; otherwise a WaitFor in between could see 0 with a job
        // about to run.
        std::lock_guard<std::mutex> count(m_state->lock);
        ++m_state->running;
    }
    try {
        m_jobs.push_back({std::thread([state = m_state, done, work = std::move(work)] {
                              // Counted out however the work ends.
                              struct CountOut
                              {
                                  State& state;
                                  std::atomic<bool>& done;
                                  ~CountOut()
                                  {
                                      std::lock_guard<std::mutex> hold(state.lock);
                                      // Set under the same lock as the count, so once WaitFor has
                                      // seen 0, JoinEndedLocked finds each counted job done.
                                      done = true;
                                      --state.running;
                                      state.ended.notify_all();
                                  }
                              } countOut{*state, *done};
                              work();
                          }),
                          done});
    } catch (const std::system_error&) {
        std::lock_guard<std::mutex> count(m_state->lock);
        // No thread will count this job out, so the count is taken back here and waiters are
        // woken.
        --m_state->running;
        m_state->ended.notify_all();
        return false;
    }
    return true;
}

void CBackgroundJobs::RequestStop()
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_state->stopping = true;
}

bool CBackgroundJobs::StopRequested() const
{
    return m_state->stopping.load();
}

bool CBackgroundJobs::WaitFor(std::chrono::milliseconds timeout)
{
    bool none = false;
    {
        // The wait holds only the state's lock, so RequestStop is not blocked by it.
        std::unique_lock<std::mutex> hold(m_state->lock);
        none = m_state->ended.wait_for(hold, timeout, [this] { return m_state->running == 0; });
    }
    std::lock_guard<std::mutex> hold(m_lock);
    JoinEndedLocked();
    return none;
}

int CBackgroundJobs::Running() const
{
    std::lock_guard<std::mutex> hold(m_state->lock);
    return m_state->running;
}

bool CBackgroundJobs::Reopen()
{
    std::lock_guard<std::mutex> hold(m_lock);
    JoinEndedLocked();
    // What is left after the join has not ended, so the stop request stays in force.
    if (!m_jobs.empty())
        return false;
    m_state->stopping = false;
    return true;
}

void CBackgroundJobs::JoinEndedLocked()
{
    for (auto it = m_jobs.begin(); it != m_jobs.end();) {
        if (it->done->load()) {
            // The flag is set after work has returned, so this join does not wait for the work
            // while m_lock is held.
            it->thread.join();
            it = m_jobs.erase(it);
        } else {
            ++it;
        }
    }
}

CBackgroundJobs& BackgroundJobs()
{
    static CBackgroundJobs jobs;
    return jobs;
}
