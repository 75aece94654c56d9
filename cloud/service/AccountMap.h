// The process-wide cloud accounts: what the host handed over, the account
// map every request starts from, and the session capture into it.
#pragma once

#include "cloud/service/CloudRecords.h"

#include <atomic>
#include <map>
#include <mutex>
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
// Only LoadAccountMap and ReplaceAccountMap add to it, before the login
// threads start. Workers reach it only through the functions below, which
// hold AccountMapLock(); the user-interface thread replaces it with
// ReplaceAccountMap.
extern std::map<std::wstring, CCloudAccountInfo> g_mapAccount;
std::recursive_mutex& AccountMapLock();
extern std::vector<std::wstring> g_vecAccountName;
extern std::atomic<int> g_nLoginStartCount;

// Adds every handed-over account not yet in the map (an entry already there
// stays as it is) and its name to the name vector; the number handed over.
int LoadAccountMap();
// Empties the map, the name vector and the handed-over list.
void ClearAccountMap();
// Empties them, takes configs (may be null) as the handed-over list and puts
// its accounts into the map (not into the name vector), all under the map's
// lock: a worker reading an entry never sees it freed, and never finds a
// handed-over account missing.
void ReplaceAccountMap(const std::vector<AccountConfig>* configs);
// The entry itself: for the user-interface thread, which alone replaces the
// map; other threads take copies.
CCloudAccountInfo* FindAccount(const std::wstring& userName);
// A copy of the entry (its session read under its lock); false when absent.
bool CopyAccount(const std::wstring& userName, CCloudAccountInfo& copy);
bool SetAccountLoginState(const std::wstring& userName, int state);
// The names of the entries in the given login state.
std::vector<std::wstring> AccountsInLoginState(int state);
// Stores sessionText as the account's session under its lock; false for an
// account not in the map.
bool CaptureSessionCookie(const std::wstring& userName, const std::wstring& sessionText);
// The session text of the map entry, read under its lock.
std::wstring AccountSessionText(const std::wstring& userName);
