// A silent server's time-out, shortened while it lives, so that a case
// waits a few seconds for what it checks, not the connections' 30.
#pragma once

#include "client/engine/protocol/TimeoutHandler.h"

#include <cstdint>

class ShortNetworkWait
{
public:
    explicit ShortNetworkWait(int64_t seconds = 2) { CInstantTimeoutHandlerFactory::s_defaultSeconds = seconds; }
    ~ShortNetworkWait() { CInstantTimeoutHandlerFactory::s_defaultSeconds = m_saved; }
    ShortNetworkWait(const ShortNetworkWait&) = delete;
    ShortNetworkWait& operator=(const ShortNetworkWait&) = delete;

private:
    const int64_t m_saved = CInstantTimeoutHandlerFactory::s_defaultSeconds;
};
