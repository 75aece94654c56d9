#include "cloud/service/AccountMap.h"

std::vector<AccountConfig> g_vecAccountConfig;
std::map<std::wstring, CCloudAccountInfo> g_mapAccount;
std::vector<std::wstring> g_vecAccountName;
std::atomic<int> g_nLoginStartCount{0};

int LoadAccountMap()
{
    for (const AccountConfig& c : g_vecAccountConfig) {
        g_mapAccount.try_emplace(c.userName, c.userName, c.password, c.serverUrl, c.tempDir);
        g_vecAccountName.push_back(c.userName);
    }
    return static_cast<int>(g_vecAccountConfig.size());
}

void ClearAccountMap()
{
    g_mapAccount.clear();
    g_vecAccountName.clear();
    g_vecAccountConfig.clear();
}

CCloudAccountInfo* FindAccount(const std::wstring& userName)
{
    auto it = g_mapAccount.find(userName);
    return it == g_mapAccount.end() ? nullptr : &it->second;
}

bool CaptureSessionCookie(const std::wstring& userName, const std::wstring& sessionText)
{
    CCloudAccountInfo* account = FindAccount(userName);
    if (!account)
        return false;
    SessionLockHold hold(*account);
    account->m_strSession = sessionText;
    return true;
}

std::wstring AccountSessionText(const std::wstring& userName)
{
    CCloudAccountInfo* account = FindAccount(userName);
    if (!account)
        return std::wstring();
    SessionLockHold hold(*account);
    return account->m_strSession;
}
