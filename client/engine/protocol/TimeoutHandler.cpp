/*
 * Counts whole wall-clock seconds since the last reset and ends the wait at the limit or on a
 * cancel flag, which is borrowed and must outlive each handler.
 */
#include "client/engine/protocol/TimeoutHandler.h"

#include <ctime>

std::atomic<int64_t> CInstantTimeoutHandlerFactory::s_defaultSeconds{30};

CInstantTimeoutHandler::CInstantTimeoutHandler(const std::atomic<bool>* pCancel, int64_t timeout)
    : m_lastReset(static_cast<int64_t>(time(nullptr))), m_timeout(timeout), m_pCancel(pCancel)
{
}

void CInstantTimeoutHandler::setTimeout(int seconds)
{
    m_timeout = seconds;
}

bool CInstantTimeoutHandler::isTimeOut()
{
    if (m_pCancel && m_pCancel->load())
        return true;
    return static_cast<int64_t>(time(nullptr)) - m_lastReset >= m_timeout;
}

void CInstantTimeoutHandler::resetTimeOut()
{
    m_lastReset = static_cast<int64_t>(time(nullptr));
}

bool CInstantTimeoutHandler::handleTimeOut()
{
    // False tells the library to give up the operation; true would let it wait on.
    return false;
}

vmime::shared_ptr<vmime::net::timeoutHandler> CInstantTimeoutHandlerFactory::create()
{
    return vmime::make_shared<CInstantTimeoutHandler>(m_pCancel, m_timeout);
}
