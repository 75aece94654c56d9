// The task framework and the refresh task that downloads the organisation
// directory of every bound account on a thread of its own.
#pragma once

#include "contacts/data/AddressBook.h"
#include "platform/win/WinTypes.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace DuiLib {
class CPaintManagerUI;
class CControlUI;
class INotifyUI;
} // namespace DuiLib

namespace ZennortContactDll {

class CTask;

class IRunnable
{
public:
    virtual ~IRunnable() = default;
    virtual int Run() = 0;
};

class CThreadBase : public IRunnable
{
public:
    explicit CThreadBase(CTask* owner) : m_owner(owner) {}
    // Waits for a thread still running on the owner.
    ~CThreadBase() override;
    int Run() override;

    // Starts the thread unless one runs; created suspended and resumed once
    // its handle is stored.
    bool Start();
    bool IsRunning();
    // Waits without limit for the thread to end.
    void Wait();
    HANDLE Handle() const { return m_handle; }

private:
    static unsigned __stdcall ThreadProc(void* self);

    std::mutex m_lock;
    HANDLE m_handle = nullptr;
    CTask* m_owner;
    unsigned m_threadId = 0;
};

class ITask : public IRunnable
{
public:
    virtual bool Init(int kind, DWORD interval, HWND target) = 0;
    virtual void ReleaseThread() = 0;
    virtual int GetTaskId() = 0;
    virtual void Start() = 0;
    virtual bool Stop() = 0;
};

class CTask : public ITask
{
public:
    ~CTask() override { ReleaseThread(); }
    int Run() override { return 1; }
    void ReleaseThread() override { m_thread.reset(); }
    int GetTaskId() override { return -1; }
    void Start() override;
    virtual bool OnEvent(int, int) { return true; }

    bool IsRunning() { return m_thread && m_thread->IsRunning(); }

protected:
    std::unique_ptr<CThreadBase> m_thread;
};

class CTaskOfRefresh : public CTask
{
public:
    // Waits for its thread before the members go.
    ~CTaskOfRefresh() override { CTask::ReleaseThread(); }
    void Start() override;
    int Run() override;
    bool Init(int kind, DWORD interval, HWND target) override;
    void ReleaseThread() override {}
    // Asks the refresh to end and waits up to about one second; false when
    // it still runs then (it ends at its next check).
    bool Stop() override;
    virtual bool DoRefresh();

    // Whether a refresh is due: never ran, or more than interval ms passed
    // (unsigned difference, so the tick count may wrap).
    static bool IsDue(DWORD lastRun, DWORD now, DWORD interval);

    bool m_bOneShot = true;
    std::wstring m_strDbPath;
    std::atomic<bool> m_bStop{false};
    std::atomic<int> m_nRuns{0};

private:
    HWND m_hTarget = nullptr;
    DWORD m_dwInterval = 0;
    int m_nKind = 0;
    DWORD m_dwLastRun = 0;
};

class ITaskMgr
{
public:
    virtual ~ITaskMgr() = default;
    virtual bool Init() = 0;
    virtual void DeleteAll() = 0;
    virtual void AddTask(ITask* task) = 0;
    virtual void RemoveTask(ITask* task) = 0;
    virtual void StartAll() = 0;
    virtual void StopAll() = 0;
};

class CTaskMgr : public ITaskMgr
{
public:
    ~CTaskMgr() override { DeleteAll(); }
    bool Init() override
    {
        DeleteAll();
        return true;
    }
    void DeleteAll() override;
    void AddTask(ITask* task) override { m_tasks.push_back(task); }
    void RemoveTask(ITask* task) override;
    void StartAll() override;
    void StopAll() override;
    const std::vector<ITask*>& Tasks() const { return m_tasks; }

private:
    std::vector<ITask*> m_tasks;
};

// The refresh step and its parts.
bool RefreshOrganisationDirectory(HWND target, CAddressBook& book, const std::atomic<bool>* stop = nullptr);
bool DownloadAccountDirectory(ITreeNode* root, CAddressBook& book, const std::wstring& account,
                              const std::atomic<bool>* stop = nullptr);
bool NotifyRefreshProgress(CAddressBook& book, ITreeNode* root, int percentage);

// "UpdateTree" carries its case in lParam, always a number, and what goes
// with it in wParam: kRefreshProgressCode a RefreshProgress valid during the
// notice; 3025 a group name; 3029 1 when a directory could not be had; 11
// nothing (rename the current group).
constexpr int kRefreshProgressCode = 3028;
struct RefreshProgress
{
    ITreeNode* root; // the downloaded tree, or null on the last notice
    int percentage;
};
// The percentage of the last notice (no tree) when an account's directory
// could not be had (refused sign-in, unreachable service, a broken answer):
// its cached rows stay, and the user is not told that all is up to date.
constexpr int kRefreshFailedPercentage = -1;

// The panel's paint manager and the notifier that receives "UpdateTree" on
// the refresh thread (it stores the tree and queues the rest).
void SetContactsPaintManager(DuiLib::CPaintManagerUI* pm, DuiLib::INotifyUI* notifier);
// The library's task manager; null before the first refresh.
CTaskMgr* RefreshTaskMgr();
// Stops, waits for and deletes every task and the manager.
void DeleteRefreshTasks();

} // namespace ZennortContactDll
