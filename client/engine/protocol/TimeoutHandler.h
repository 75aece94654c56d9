// Time-out handler of the mail connections: a network wait ends 30 seconds
// (plus one socket round) after the last data, or at the next round once the
// owner's cancel flag is set.
#pragma once

#include <vmime/net/timeoutHandler.hpp>

#include <atomic>
#include <cstdint>
#include <memory>

class CInstantTimeoutHandler : public vmime::net::timeoutHandler
{
public:
    explicit CInstantTimeoutHandler(const std::atomic<bool>* pCancel, int64_t timeout = 30);
    ~CInstantTimeoutHandler() override = default;

    // Not part of the library's interface (its Debian build has no setter slot).
    void setTimeout(int seconds);
    bool isTimeOut() override;
    void resetTimeOut() override;
    bool handleTimeOut() override;

private:
    int64_t m_lastReset;
    int64_t m_timeout;
    const std::atomic<bool>* m_pCancel;
};

class CInstantTimeoutHandlerFactory : public vmime::net::timeoutHandlerFactory
{
public:
    // The wait of the connections of factories made from now on, 30 seconds;
    // a test of a silent server shortens it.
    static std::atomic<int64_t> s_defaultSeconds;

    explicit CInstantTimeoutHandlerFactory(const std::atomic<bool>* pCancel, int64_t timeout = s_defaultSeconds)
        : m_pCancel(pCancel), m_timeout(timeout)
    {
    }
    ~CInstantTimeoutHandlerFactory() override = default;
    vmime::shared_ptr<vmime::net::timeoutHandler> create() override;

private:
    const std::atomic<bool>* m_pCancel;
    int64_t m_timeout;
};
