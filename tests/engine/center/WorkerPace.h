// The body worker's pauses, its retry cycle and its start-up hold, set for one
// case and given back after it; a value left unset keeps the worker's own.
#pragma once

#include "client/engine/center/DownEmailThread.h"

#include <algorithm>
#include <limits>
#include <optional>

namespace center_test {

// The wakes after which the worker no longer holds back at start; a count
// far below holds it until PassTheHold.
inline constexpr int kPastTheHold = 10;
inline constexpr int kHeldUntilPassed = std::numeric_limits<int>::min() / 2;

struct WorkerPace
{
    std::optional<DWORD> holdPauseMs, bodyPauseMs, retryPauseMs;
    // The wakes counted so far: 0 holds the worker at start.
    std::optional<int> wakes;
};

class PacedWorker
{
public:
    explicit PacedWorker(const WorkerPace& pace)
    {
        if (pace.holdPauseMs)
            CDownEmailThread::s_holdPauseMs = *pace.holdPauseMs;
        if (pace.bodyPauseMs)
            CDownEmailThread::s_bodyPauseMs = *pace.bodyPauseMs;
        if (pace.retryPauseMs)
            CDownEmailThread::s_retryPauseMs = *pace.retryPauseMs;
        if (pace.wakes)
            CDownEmailThread::s_nWakeCount = *pace.wakes;
    }
    ~PacedWorker()
    {
        CDownEmailThread::s_holdPauseMs = m_hold;
        CDownEmailThread::s_bodyPauseMs = m_body;
        CDownEmailThread::s_retryPauseMs = m_retry;
        // A worker past the hold stays past it, as the wakes it counted meanwhile would have.
        const int now = CDownEmailThread::s_nWakeCount;
        CDownEmailThread::s_nWakeCount = now >= kPastTheHold ? std::max(m_wakes, now) : m_wakes;
    }
    // A worker held by a wake count far below the hold's end goes on after its pause in hand.
    static void PassTheHold() { CDownEmailThread::s_nWakeCount = kPastTheHold; }
    PacedWorker(const PacedWorker&) = delete;
    PacedWorker& operator=(const PacedWorker&) = delete;

private:
    const DWORD m_hold = CDownEmailThread::s_holdPauseMs;
    const DWORD m_body = CDownEmailThread::s_bodyPauseMs;
    const DWORD m_retry = CDownEmailThread::s_retryPauseMs;
    const int m_wakes = CDownEmailThread::s_nWakeCount;
};

} // namespace center_test
