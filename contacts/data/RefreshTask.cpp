/*
 * Runs the download of the organisation directories on a worker thread and reports progress to the
 * contacts panel. StartRefreshTask creates a CTaskOfRefresh, whose thread calls
 * RefreshOrganisationDirectory when IsDue says so. That signs the accounts in, builds one tree per
 * account, shows it to the panel and deletes it again. Stopping is cooperative: Stop sets a flag
 * that the refresh looks at between steps, and DeleteRefreshTasks stops the tasks before deleting
 * them.
 */
#include "contacts/data/RefreshTask.h"

#include "contacts/data/AddressBookServices.h"
#include "contacts/data/TmRequestInterface.h"
#include "platform/dui/UIManager.h"
#include "platform/dui/WinUser.h"
#include "platform/win/Debug.h"
#include "platform/win/Kernel.h"
#include "platform/win/Sync.h"
#include "platform/win/Threads.h"

#include <algorithm>
#include <set>

namespace ZennortContactDll {
namespace {

// Guards the three panel pointers below, which the user-interface thread sets and the refresh
// thread uses; g_taskMgr is not covered by it.
std::mutex g_notifyLock;
DuiLib::CPaintManagerUI* g_pPaintManager = nullptr;
DuiLib::INotifyUI* g_pNotifier = nullptr;
DuiLib::CControlUI* g_pTreeControl = nullptr;
std::unique_ptr<CTaskMgr> g_taskMgr;

// Refresh parameters of SetupRefreshTask.
int g_nRefreshKind = 0;
DWORD g_dwRefreshInterval = 0;
HWND g_hRefreshTarget = nullptr;

} // namespace

// The thread works with this object, so the object may not go away before the thread has ended.
CThreadBase::~CThreadBase()
{
    Wait();
}

int CThreadBase::Run()
{
    return m_owner ? m_owner->Run() : 0;
}

// The result of Run is dropped and 0 returned, so a finished thread cannot have the exit code
// STILL_ACTIVE that Start and IsRunning test for.
unsigned __stdcall CThreadBase::ThreadProc(void* self)
{
    static_cast<CThreadBase*>(self)->Run();
    return 0;
}

// Returns false while the previous run is active. The handle of a finished run is closed first, so
// one object can be started again and again.
bool CThreadBase::Start()
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_handle) {
        DWORD code = 0;
        if (GetExitCodeThread(m_handle, &code) && code == STILL_ACTIVE)
            return false;
        CloseHandle(m_handle);
        m_handle = nullptr;
    }
    m_handle =
        reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, ThreadProc, this, CREATE_SUSPENDED, &m_threadId));
    if (!m_handle)
        return false;
    ResumeThread(m_handle);
    return true;
}

bool CThreadBase::IsRunning()
{
    std::lock_guard<std::mutex> lock(m_lock);
    DWORD code = 0;
    return m_handle && GetExitCodeThread(m_handle, &code) && code == STILL_ACTIVE;
}

// Holds m_lock while waiting, so Start and IsRunning on other threads block until the run ends.
// The thread itself must not call this, as it would wait for itself.
void CThreadBase::Wait()
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_handle)
        return;
    WaitForSingleObject(m_handle, INFINITE);
    CloseHandle(m_handle);
    m_handle = nullptr;
}

void CTask::Start()
{
    if (!m_thread)
        m_thread = std::make_unique<CThreadBase>(this);
    m_thread->Start();
}

bool CTaskOfRefresh::Init(int kind, DWORD interval, HWND target)
{
    if (target)
        m_hTarget = target;
    m_dwInterval = interval;
    m_nKind = kind;
    // Zero means "never run", so the first pass of Run refreshes at once.
    m_dwLastRun = 0;
    return true;
}

// An interval of 0 allows just the first run. The unsigned difference survives the wrap of the
// tick count: from 0xFFFFFFF0 to 0x10 it is 32, which exceeds an interval of 10.
bool CTaskOfRefresh::IsDue(DWORD lastRun, DWORD now, DWORD interval)
{
    return lastRun == 0 || (interval != 0 && static_cast<DWORD>(now - lastRun) > interval);
}

void CTaskOfRefresh::Start()
{
    // Cleared here, not when the thread begins, so a Stop right after
    // Start is never lost.
    if (!IsRunning())
        m_bStop = false;
    CTask::Start();
}

int CTaskOfRefresh::Run()
{
    while (!m_bStop) {
        DWORD now = GetTickCount();
        if (IsDue(m_dwLastRun, now, m_dwInterval)) {
            // A tick count of exactly 0 is stored as 1, because 0 would read as "never run". The
            // interval counts from the start of a refresh, not its end.
            m_dwLastRun = now ? now : 1;
            DoRefresh();
            if (m_bOneShot)
                break;
        } else {
            Sleep(1);
        }
    }
    return 1;
}

bool CTaskOfRefresh::DoRefresh()
{
    ++m_nRuns;
    CBusinessAddress book;
    // The path must be set before the refresh, which opens the database through
    // GetAddressBookPath.
    SetAddressBookPath(m_strDbPath);
    return RefreshOrganisationDirectory(m_hTarget, book, &m_bStop);
}

bool CTaskOfRefresh::Stop()
{
    m_bStop = true;
    if (!m_thread)
        return true;
    // Waits for about one second at most, 50 times 20 ms. False means the thread still runs, so
    // the task must stay alive.
    for (int i = 0; i < 50; ++i) {
        if (!m_thread->IsRunning())
            return true;
        Sleep(20);
    }
    // No forced end here: the refresh ends at its next check, and whoever
    // deletes the task waits for it.
    OutputDebugStringA("CTaskOfRefresh::Stop: the refresh still runs; it ends at its next check\n");
    return false;
}

void CTaskMgr::DeleteAll()
{
    for (ITask* t : m_tasks)
        delete t;
    m_tasks.clear();
}

// Takes the task off the list without deleting it; from then on DeleteAll no longer frees it.
void CTaskMgr::RemoveTask(ITask* task)
{
    auto it = std::find(m_tasks.begin(), m_tasks.end(), task);
    if (task && it != m_tasks.end())
        m_tasks.erase(it);
}

void CTaskMgr::StartAll()
{
    for (ITask* t : m_tasks)
        t->Start();
}

void CTaskMgr::StopAll()
{
    for (ITask* t : m_tasks)
        t->Stop();
}

bool DownloadAccountDirectory(ITreeNode* root, CAddressBook& book, const std::wstring& account,
                              const std::atomic<bool>* stop)
{
    if (!root || root->IsLeaf())
        return false;
    CTmRequestInterface source(account);
    source.SetStopFlag(stop);
    if (!source.Open(L""))
        return false;
    bool ok = book.FillTree(&source, nullptr, true, static_cast<ITreeBranch*>(root), true, L"");
    // A filled tree is not enough: a failed request or a stop may have left it incomplete, so
    // either makes the result false.
    return ok && !source.HadFailure() && !(stop && *stop);
}

bool NotifyRefreshProgress(CAddressBook& book, ITreeNode* root, int percentage)
{
    if (!book.m_hTarget || !::IsWindow(book.m_hTarget))
        return false;
    std::lock_guard<std::mutex> lock(g_notifyLock);
    if (g_pNotifier) {
        // The progress record lives on this stack and the tree is deleted soon after, so the
        // handler must copy what it needs before it returns. The lock stays held during the call,
        // so the handler must not call SetContactsPaintManager.
        RefreshProgress progress{root, percentage};
        DuiLib::TNotifyUI msg;
        msg.sType = L"UpdateTree";
        msg.pSender = g_pTreeControl;
        msg.wParam = reinterpret_cast<WPARAM>(&progress);
        msg.lParam = kRefreshProgressCode;
        // Run here, while the tree still exists: a queued notice would
        // reach the panel after the tree is deleted.
        g_pNotifier->Notify(msg);
    }
    return true;
}

bool RefreshOrganisationDirectory(HWND target, CAddressBook& book, const std::atomic<bool>* stop)
{
    if (target)
        book.m_hTarget = target;
    CTmAccountMgr& mgr = OrgAccountMgr();
    mgr.LoginOrgAccounts(stop);
    OrgAccountMap accounts = mgr.GetOrgAccounts();
    const size_t total = accounts.size();
    size_t counter = 0;
    bool failed = false;
    std::set<std::wstring> domains;
    for (const auto& [address, info] : accounts) {
        ++counter;
        // Noted before the state is tested, so a domain whose sign-in or download fails is still
        // kept by the clean-up below.
        domains.insert(info.GetDomain());
        if (stop && *stop)
            break;
        if (info.nLoginState != kLoginDone) {
            failed = true;
            continue;
        }
        CTreeBranch* root = book.NewRootBranch(nullptr, kRootText);
        auto* rootData = static_cast<BranchData*>(root->GetData(nullptr));
        CopyField(rootData->AccountEmail, info.GetDomain());
        if (DownloadAccountDirectory(root, book, address, stop)) {
            // With three accounts the steps are 33, 66 and 100.
            int percentage =
                counter == total ? 100 : static_cast<int>(double(counter) / double(total) * 100.0);
            NotifyRefreshProgress(book, root, percentage);
        } else {
            failed = true;
        }
        DeleteTree(root);
    }
    // Directories of accounts no longer bound go; those that failed keep
    // what they had.
    if (!(stop && *stop)) {
        // After a stop the set of domains may be incomplete, and rows of accounts still bound
        // would be removed, so the clean-up is skipped. With no accounts the set is empty and no
        // domain is kept.
        CDBOfBusiness db;
        if (db.Open(GetAddressBookPath()))
            db.RemoveOtherDomains(domains);
    }
    // The closing notice carries no tree; its percentage tells the panel whether some account
    // failed.
    if (book.m_hTarget && ::IsWindow(book.m_hTarget))
        NotifyRefreshProgress(book, nullptr, failed ? kRefreshFailedPercentage : 100);
    return true;
}

void SetContactsPaintManager(DuiLib::CPaintManagerUI* pm, DuiLib::INotifyUI* notifier)
{
    std::lock_guard<std::mutex> lock(g_notifyLock);
    g_pPaintManager = pm;
    g_pNotifier = notifier;
    // The old control belonged to the previous panel; StartRefreshTask looks up the new one.
    g_pTreeControl = nullptr;
}

CTaskMgr* RefreshTaskMgr()
{
    return g_taskMgr.get();
}

void DeleteRefreshTasks()
{
    if (!g_taskMgr)
        return;
    g_taskMgr->StopAll();
    g_taskMgr->DeleteAll();
    g_taskMgr.reset();
}

bool SetupRefreshTask(HWND target)
{
    g_nRefreshKind = 0;
    g_dwRefreshInterval = 10;
    g_hRefreshTarget = target;
    return StartRefreshTask();
}

bool StartRefreshTask()
{
    if (!g_taskMgr) {
        g_taskMgr = std::make_unique<CTaskMgr>();
        if (!g_taskMgr->Init())
            return false;
    }
    {
        // Looked up here, on the user-interface thread.
        std::lock_guard<std::mutex> lock(g_notifyLock);
        g_pTreeControl = g_pPaintManager ? g_pPaintManager->FindControl(L"ContactGroupTree") : nullptr;
    }
    auto* task = new CTaskOfRefresh;
    task->m_strDbPath = GetContactsDatabasePath();
    if (!task->Init(g_nRefreshKind, g_dwRefreshInterval, g_hRefreshTarget)) {
        delete task;
        return false;
    }
    // From here the manager owns the task, and DeleteAll frees it. Each call adds another task.
    g_taskMgr->AddTask(task);
    task->Start();
    return true;
}

} // namespace ZennortContactDll
