/*
 * Carries out the panel's background jobs: a timed loop that touches signed-in accounts, and
 * wake-driven jobs that change nodes or rebuild the panel. Requests to the service run on the
 * worker's own thread, while work on the panel's controls is passed to RunOnUiThread. Each
 * destructor ends its thread before the members that thread uses go away.
 */
#include "cloud/service/UlverinWorkers.h"

#include "cloud/service/AccountMap.h"
#include "cloud/service/UlverinRequestInterface.h"
#include "cloud/view/UlverinWnd.h"
#include "platform/dui/WinUser.h"
#include "platform/win/Sync.h"

namespace {

// 900,000 ms is 15 minutes. Atomic, since the worker reads it while another thread may be setting
// it.
std::atomic<DWORD> g_keepAliveMs{900000};

} // namespace

void CThreadActiveCookies::SetIntervalForTesting(DWORD ms)
{
    g_keepAliveMs = ms;
}

CThreadActiveCookies::~CThreadActiveCookies()
{
    // The flag ends a request in progress, which the stop event alone would not reach; EndThread
    // would then have to wait for the answer.
    m_cancel = true;
    EndThread();
}

int CThreadActiveCookies::DoTask()
{
    while (WaitForStop(g_keepAliveMs)) {
        // Read afresh each round, so accounts that signed in or out since the last one are taken
        // into account.
        const std::vector<std::wstring> names = AccountsInLoginState(1);
        for (const std::wstring& name : names) {
            CUlverinRequestInterface request(name);
            request.SetCancelFlag(&m_cancel);
            std::vector<CCloudHistoryNode> unused;
            request.GetHistory(unused, L"f-mybox", 0, 1);
        }
    }
    return 0;
}

CThreadDeleteListItem::CThreadDeleteListItem(CUlverinWnd* view) : m_pView(view)
{
    BeginThread();
}

CThreadDeleteListItem::~CThreadDeleteListItem()
{
    StopWorker();
}

void CThreadDeleteListItem::Run()
{
    if (m_pView)
        m_pView->RunOnUiThread([view = m_pView] { view->ShowLoading(true); });
    CUlverinRequestInterface request(m_strAccount);
    bool ok;
    switch (m_nCode) {
    case 0:
        ok = request.DeleteNodes(m_strParam);
        break;
    case 1:
        ok = request.RestoreNodes(m_strParam);
        break;
    case 2:
        ok = request.DeleteNodesForever(m_strParam);
        break;
    default:
        ok = request.RemoveShare(m_strParam);
        break;
    }
    // A failure leaves the animation until the next list load hides it.
    if (!ok || !m_pView)
        return;
    m_pView->RunOnUiThread([view = m_pView] { view->ShowLoading(false); });
    // SendMessage returns only when the host has handled the message, so this run is not over
    // before that.
    if (m_pView->m_hHostWnd)
        SendMessage(m_pView->m_hHostWnd, UM_START_LIST_LOAD, 0, 0);
}

CThreadAccountFinish::CThreadAccountFinish(CUlverinWnd* view) : m_pView(view)
{
    BeginThread();
}

CThreadAccountFinish::~CThreadAccountFinish()
{
    StopWorker();
}

void CThreadAccountFinish::Run()
{
    // The list belongs to the user-interface thread: read it there.
    std::vector<std::wstring> names;
    // The lambda writes a local by reference, so this needs RunOnUiThread to return only after the
    // call has run.
    m_pView->RunOnUiThread([&] { names = m_pView->m_vecFinishedLogins; });
    for (const std::wstring& name : names)
        m_pView->RunOnUiThread([&] { m_pView->BuildAccountRoots(name); });
    for (const std::wstring& name : names)
        m_pView->RunOnUiThread([&] { m_pView->BuildAccountTreeNode(name); });
}

CThreadUpdateCloud::CThreadUpdateCloud(CUlverinWnd* view, bool start) : m_pView(view)
{
    if (start)
        BeginThread();
}

CThreadUpdateCloud::~CThreadUpdateCloud()
{
    StopWorker();
}

void CThreadUpdateCloud::Run()
{
    m_pView->RunOnUiThread([view = m_pView] {
        view->Reinitialize();
        view->EnableButton(L"ulverin_btnNewFolder", !g_vecAccountConfig.empty());
        view->EnableButton(L"ulverin_btnBack", false);
        view->EnableButton(L"ulverin_btnForward", false);
    });
}
