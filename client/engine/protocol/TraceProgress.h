// Progress listener that the message parser hands to the mail library: at
// most one report per second to the trace hook, which writes nothing.
#pragma once

#include <vmime/utility/progressListener.hpp>

#include <cstdint>
#include <string>

namespace vmime {
namespace WrapperVmime {

class TraceProgress : public vmime::utility::progressListener
{
public:
    TraceProgress() = default;
    ~TraceProgress() override = default;
    void start(const size_t predictedTotal) override;
    void progress(const size_t current, const size_t currentTotal) override;
    void stop(const size_t total) override;

    // Reports handed to the hook so far.
    int Reports() const { return m_nReports; }

private:
    void Hook(const std::string& label, size_t value);

    uint32_t m_dwLastTick = 0;
    uint32_t m_dwInterval = 1000;
    std::string m_strLabel = "IMAP";
    int m_nReports = 0;
};

} // namespace WrapperVmime
} // namespace vmime
