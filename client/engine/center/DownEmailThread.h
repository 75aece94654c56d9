// The background body downloader: one thread that fetches the raw text of
// mails whose envelopes are stored, small mails before large ones, new ones
// before retries, and keeps failed ones for retry cycles 20, 40 and 80 s apart.
#pragma once

#include "records/MailRecords.h"
#include "client/engine/model/OpenTable.h"
#include "client/engine/protocol/EmailAccounts.h"
#include "common/ThreadBases.h"
#include "platform/win/Sync.h"

#include <atomic>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

class CControlCenter;

inline constexpr int32_t kLargeMailSize = 0xa00000; // 10 MiB
inline constexpr int32_t kMaxFetchSize = 0x6400000; // 100 MiB
// Small IMAP mails of one folder go in one fetch of at most so many mails and bytes.
inline constexpr size_t kBodyBatchCount = 64;
inline constexpr int64_t kBodyBatchBytes = 4 << 20;

bool SameFetchTask(const EmailFetchTask& a, const EmailFetchTask& b);

// What the queue keeps of a fetch task: the mail's id and size, and where
// the mail is held and whom to tell, as indexes into the worker's tables.
// The rest of the envelope is read from the model when the task's turn
// comes, so a folder's whole download costs a few bytes a mail.
struct QueuedFetch
{
    int32_t id = 0;
    int32_t size = 0;
    uint32_t place = 0;
    uint32_t notice = 0;
};
struct QueuedPlace
{
    std::wstring account, folder;
};

// Fetch tasks in the order queued, one per mail id and place, with an open
// table from those two to each task's entry: queuing a hundred thousand
// mails, or queuing them again, walks no list.
class FetchQueue
{
public:
    // False when the mail is queued for that place already.
    bool Add(const QueuedFetch& task);
    bool Remove(int32_t id, uint32_t place, QueuedFetch* taken = nullptr);
    bool Contains(int32_t id, uint32_t place) const;
    // The first task, or null when none is left.
    const QueuedFetch* Front();
    void PopFront();
    // Takes out every task the test holds for.
    void RemoveIf(const std::function<bool(const QueuedFetch&)>& test);
    void Clear();
    size_t size() const { return m_slots.size(); }
    bool empty() const { return m_slots.empty(); }

private:
    // A task taken out before its turn stays in the list until the front
    // passes it, marked so.
    static constexpr uint32_t kTakenOut = UINT32_MAX;
    static uint64_t KeyOf(int32_t id, uint32_t place)
    {
        return static_cast<uint64_t>(static_cast<uint32_t>(id)) << 32 | place;
    }
    QueuedFetch& At(uint32_t slotValue) { return m_tasks[slotValue - 1 - m_first]; }
    const QueuedFetch& At(uint32_t slotValue) const { return m_tasks[slotValue - 1 - m_first]; }
    auto Matcher(int32_t id, uint32_t place) const
    {
        return [this, id, place](uint32_t value) {
            const QueuedFetch& task = At(value);
            return task.id == id && task.place == place;
        };
    }
    auto HashOf() const
    {
        return [this](uint32_t value) {
            const QueuedFetch& task = At(value);
            return KeyOf(task.id, task.place);
        };
    }

    std::deque<QueuedFetch> m_tasks;
    // The number of m_tasks.front() since the list was last empty.
    uint32_t m_first = 0;
    // Each queued task's number + 1; 0 is a free slot.
    OpenTable<uint32_t> m_slots;
};

inline bool FetchQueue::Contains(int32_t id, uint32_t place) const
{
    return m_slots.Find(KeyOf(id, place), Matcher(id, place)) != 0;
}

class CDownEmailThread : public CTmThreadBase
{
public:
    CDownEmailThread();
    ~CDownEmailThread() override;

    void SetController(CControlCenter* controller) { m_pController = controller; }

    bool AddTask(const EmailFetchTask& task);
    // AddTask of a mail the model holds, with no one to tell.
    bool AddHeldTask(int32_t id, int32_t size, const std::wstring& account, const std::wstring& folder);
    // The next task with the mail's id and size; its envelope is read from
    // the model when it is worked on.
    bool GetNextTask(EmailFetchTask& task);
    bool TakeFailedTask(EmailFetchTask& task, int32_t retryStartId);
    void AddFailedTask(const EmailFetchTask& task);
    void AddWaiter(const EmailFetchTask& task);
    bool RemoveQueuedTask(const EmailFetchTask& task);
    // A mail moved to another folder: its queued fetch goes to the end of
    // the queue under the new folder, and a failed one keeps its turn there.
    bool MoveQueuedTask(int32_t id, const std::wstring& account, const std::wstring& from,
                        const std::wstring& to);
    bool CompleteWaiters(int32_t mailId, int32_t code);
    bool StopAccountRecvEmail(const std::wstring& account);
    // Empties the four lists without telling anyone.
    void ClearFetchList();
    void Wake() { SetEvent(m_hWorkEvent); }
    size_t PendingCount();

    int DoTask() override;

    // How often DoTask has woken since program start; it holds back for the first nine.
    static std::atomic<int> s_nWakeCount;
    // One pause of that hold, or while a receive runs; a stop ends it.
    static std::atomic<DWORD> s_holdPauseMs;
    // The pause after each stored body; a stop ends it.
    static std::atomic<DWORD> s_bodyPauseMs;
    // The first wait before failed fetches are tried again (20 s; the next
    // cycles wait twice and four times as long).
    static std::atomic<DWORD> s_retryPauseMs;

private:
    void ProcessTask(EmailFetchTask& task, bool& bFinish, int32_t& retryStartId);
    void ProcessOne(const MailAccountInfo& account, EmailFetchTask& task, bool& bFinish,
                    int32_t& retryStartId);
    void ProcessBatch(const MailAccountInfo& account, std::vector<EmailFetchTask>& batch, bool& bFinish,
                      int32_t& retryStartId);
    // Stores a fetched body and tells the requester and the waiters; false when a stop came.
    bool FinishFetched(EmailFetchTask& task, const std::string& raw);
    // The task and the small tasks of its account and folder queued right behind it.
    std::vector<EmailFetchTask> TakeBatch(const EmailFetchTask& first);
    bool StopMatches();
    void Notify(const EmailFetchTask& task, int32_t value);

    CControlCenter* m_pController = nullptr;
    std::wstring m_strStopAccount;
    HANDLE m_hIdleEvent;
    HANDLE m_hWorkEvent;
    CEmailAccounts m_accounts;
    std::mutex m_listLock;
    FetchQueue m_smallList;
    FetchQueue m_largeList;
    // Where the queued mails are held and whom to tell; emptied with the
    // lists. Guarded by m_listLock.
    std::vector<QueuedPlace> m_places;
    std::vector<std::pair<MailTaskCallback, void*>> m_notices;
    std::list<EmailFetchTask> m_waitList;
    std::list<EmailFetchTask> m_failList;
    // Under m_listLock: queues the task unless it is queued.
    bool Queue(int32_t id, int32_t size, const std::wstring& account, const std::wstring& folder,
               MailTaskCallback callback, void* context);
    // The place's index; false when no task was queued for it.
    bool FindPlace(const std::wstring& account, const std::wstring& folder, uint32_t& index) const;
    EmailFetchTask TaskOf(const QueuedFetch& queued) const;
    // The queued mail's envelope as the model holds it now; false when it is gone.
    bool ReadEnvelope(EmailFetchTask& task);
    // The account of the download in progress, for StopAccountRecvEmail.
    std::wstring m_strCurrentAccount;
};
