#include "cloud/view/UlverinWnd.h"

#include "cloud/service/AccountMap.h"
#include "cloud/service/NetworkStatusWatcher.h"
#include "cloud/service/UlverinAccountMgr.h"
#include "cloud/service/UlverinWorkers.h"

#include <ctime>
#include <mutex>

std::atomic<CUlverinWnd*> g_pUlverinWnd{nullptr};

namespace {

std::mutex g_clockLock;
std::function<int64_t()> g_clock;

} // namespace

int64_t CUlverinWnd::Now()
{
    std::lock_guard<std::mutex> hold(g_clockLock);
    return g_clock ? g_clock() : static_cast<int64_t>(time(nullptr));
}

void CUlverinWnd::SetClockForTesting(std::function<int64_t()> clock)
{
    std::lock_guard<std::mutex> hold(g_clockLock);
    g_clock = std::move(clock);
}

CUlverinWnd::CUlverinWnd() = default;

CUlverinWnd::~CUlverinWnd()
{
    if (CNetworkStatusWatcher* watcher = CNetworkStatusWatcher::Existing(); watcher && m_hHostWnd)
        watcher->UnregisterWindow(m_hHostWnd);
    m_pActiveCookies.reset();
    StopAccountLogins();
    CUlverinWnd* self = this;
    g_pUlverinWnd.compare_exchange_strong(self, nullptr);
}

bool CUlverinWnd::GetAccountSession(const std::wstring& account, std::wstring& session)
{
    CCloudAccountInfo* info = FindAccount(account);
    if (!info)
        return true;
    SessionLockHold hold(*info);
    if (!info->m_strSession.empty()) {
        int64_t now = Now();
        if (info->m_nSessionTime > now) {
            info->m_nSessionTime = static_cast<int>(now);
        } else if (now - info->m_nSessionTime > kUlverinSessionSeconds) {
            info->m_strSession.clear();
            info->m_nSessionTime = 0;
        }
    }
    session = info->m_strSession;
    return true;
}

bool CUlverinWnd::SetAccountSession(const std::wstring& account, const std::wstring& session)
{
    CCloudAccountInfo* info = FindAccount(account);
    if (!info)
        return true;
    SessionLockHold hold(*info);
    info->m_strSession = session;
    info->m_nSessionTime = static_cast<int>(Now());
    return true;
}

void CUlverinWnd::InitAccounts()
{
    StopAccountLogins();
    m_pAccountMgr = std::make_shared<CUlverinAccountMgr>(this);
    if (!g_vecAccountConfig.empty())
        LoadAccountMap();
    m_pAccountMgr->StartAccountLogins();
}

void CUlverinWnd::StopAccountLogins()
{
    m_pAccountMgr.reset();
}

void CUlverinWnd::StartKeepAlive()
{
    if (m_pActiveCookies)
        return;
    m_pActiveCookies = std::make_unique<CThreadActiveCookies>();
    m_pActiveCookies->BeginThread();
}

void CUlverinWnd::WatchNetwork()
{
    if (m_hHostWnd)
        CNetworkStatusWatcher::GetInstance()->RegisterWindow(m_hHostWnd);
}

bool CUlverinWnd::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == UM_NETWORK_STATE) {
        if (lParam == 1) {
            bool none = g_nLoginStartCount == 0;
            if (m_pAccountMgr)
                m_pAccountMgr->StartAccountLogins();
            if (none && !g_mapAccount.empty())
                StartKeepAlive();
        } else {
            g_nLoginStartCount = 0;
        }
        return true;
    }
    if (msg == UM_INIT_ACCOUNT_FINISH_ULVERIN) {
        if (wParam)
            m_vecFinishedLogins.push_back(*reinterpret_cast<const std::wstring*>(wParam));
        return true;
    }
    return false;
}
