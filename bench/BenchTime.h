// The clock and the millisecond difference every benchmark prints with.
#pragma once

#include <chrono>

using Clock = std::chrono::steady_clock;

inline double Ms(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double, std::milli>(b - a).count();
}

#include <time.h>

// The calling thread's processor time in milliseconds: on a shared machine
// the wall time of a phase is mostly waiting for a processor.
inline double ThreadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

#include <fstream>
#include <string>

// The program's peak resident memory so far (VmHWM), in MB.
inline double PeakMemoryMb()
{
    std::ifstream status("/proc/self/status");
    std::string key;
    long kb = 0;
    while (status >> key)
        if (key == "VmHWM:" && status >> kb)
            break;
    return static_cast<double>(kb) / 1024.0;
}
