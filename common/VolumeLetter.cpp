/*
 * Keeps the volume's path and a locked list of close steps, run in the order they were added.
 */
#include "common/VolumeLetter.h"

#include <mutex>
#include <vector>

std::string g_strVolumeLetter;
std::wstring g_wstrVolumeLetter;

namespace {

std::mutex g_closersLock;

std::vector<std::function<void()>>& Closers()
{
    static std::vector<std::function<void()>> closers;
    return closers;
}

} // namespace

void AddVolumeCloser(std::function<void()> close)
{
    std::lock_guard<std::mutex> hold(g_closersLock);
    Closers().push_back(std::move(close));
}

void CloseVolumeFiles()
{
    // The steps run from a copy, outside the lock, so a step may itself call AddVolumeCloser
    // without deadlock.
    std::vector<std::function<void()>> steps;
    {
        std::lock_guard<std::mutex> hold(g_closersLock);
        steps = Closers();
    }
    for (const auto& step : steps)
        step();
}
