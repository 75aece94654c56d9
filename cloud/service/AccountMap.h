// The process-wide cloud accounts: what the host handed over, the account
// map every request starts from, and the session capture into it.
#pragma once

#include "cloud/service/CloudRecords.h"

#include <atomic>
#include <map>
#include <string>
#include <vector>

struct AccountConfig
{
    std::wstring userName;
    std::wstring password;
    std::wstring serverUrl;
    std::wstring tempDir;
};

extern std::vector<AccountConfig> g_vecAccountConfig;
// Only LoadAccountMap adds to it, before the login threads start.
extern std::map<std::wstring, CCloudAccountInfo> g_mapAccount;
extern std::vector<std::wstring> g_vecAccountName;
extern std::atomic<int> g_nLoginStartCount;

// Adds every handed-over account not yet in the map (an entry already there
// stays as it is) and its name to the name vector; the number handed over.
int LoadAccountMap();
// Empties the map, the name vector and the handed-over list.
void ClearAccountMap();
CCloudAccountInfo* FindAccount(const std::wstring& userName);
// Stores sessionText as the account's session under its lock; false for an
// account not in the map.
bool CaptureSessionCookie(const std::wstring& userName, const std::wstring& sessionText);
// The session text of the map entry, read under its lock.
std::wstring AccountSessionText(const std::wstring& userName);
