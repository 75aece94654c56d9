#include "cloud/service/CloudRecords.h"

#include <sched.h>

CCloudAccountInfo::CCloudAccountInfo(const std::wstring& userName, const std::wstring& password,
                                     const std::wstring& serverUrl, const std::wstring& tempDir)
    : m_strUserName(userName), m_strPassword(password), m_strServerUrl(serverUrl), m_strTempDir(tempDir)
{
}

CCloudAccountInfo::CCloudAccountInfo(const CCloudAccountInfo& other)
{
    *this = other;
}

CCloudAccountInfo& CCloudAccountInfo::operator=(const CCloudAccountInfo& other)
{
    if (this == &other)
        return *this;
    m_nLoginState = other.m_nLoginState;
    m_strUserName = other.m_strUserName;
    m_strPassword = other.m_strPassword;
    m_strSession = other.m_strSession;
    m_nSessionTime = other.m_nSessionTime;
    m_strServerUrl = other.m_strServerUrl;
    m_strTempDir = other.m_strTempDir;
    // The lock word stays this record's own: a copy taken while the source
    // is locked must not be born locked.
    return *this;
}

void AcquireSessionLock(CCloudAccountInfo& account)
{
    while (account.m_nSessionLock.exchange(1, std::memory_order_acquire) != 0)
        sched_yield();
}

void ReleaseSessionLock(CCloudAccountInfo& account)
{
    account.m_nSessionLock.store(0, std::memory_order_release);
}
