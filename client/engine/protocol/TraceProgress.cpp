/*
 * Turns the library's progress calls into percentages and thins them out by a millisecond clock
 * before counting them as reports.
 */
#include "client/engine/protocol/TraceProgress.h"

#include <chrono>

namespace vmime {
namespace WrapperVmime {

namespace {
uint32_t TickCount()
{
    using namespace std::chrono;
    return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}
} // namespace

void TraceProgress::start(const size_t)
{
    m_dwLastTick = TickCount();
}

void TraceProgress::progress(const size_t current, const size_t currentTotal)
{
    if (currentTotal == 0)
        return;
    const uint32_t now = TickCount();
    // The first report passes at once; after that, unsigned subtraction keeps the gap right when
    // the 32-bit tick wraps: 500 minus 4294967196 gives 600.
    if (m_nReports > 0 && now - m_dwLastTick < m_dwInterval)
        return;
    m_dwLastTick = now;
    Hook(m_strLabel, current * 100 / currentTotal);
}

void TraceProgress::stop(const size_t total)
{
    Hook(m_strLabel, total);
}

void TraceProgress::Hook(const std::string&, size_t)
{
    ++m_nReports;
}

} // namespace WrapperVmime
} // namespace vmime
