// The background body downloader: one thread that fetches the raw text of
// mails whose envelopes are stored, small mails before large ones, new ones
// before retries, and keeps failed ones for retry cycles 20, 40 and 80 s apart.
#pragma once

#include "records/MailRecords.h"
#include "client/engine/model/HeldMail.h"
#include "client/engine/protocol/EmailAccounts.h"
#include "common/ThreadBases.h"
#include "platform/win/Sync.h"

#include <atomic>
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

// What the queue keeps of a fetch task: the envelope fields fetching and
// storing the body read, as the model holds a mail (a mail queued from the
// model shares its texts), and the account and folder names shared by the
// tasks queued for one folder.
struct QueuedPlace
{
    std::wstring account, folder;
};
struct QueuedFetch
{
    HeldMail mail;
    std::shared_ptr<const QueuedPlace> place;
    MailTaskCallback pfnCallback = nullptr;
    void* pContext = nullptr;

    EmailFetchTask Task() const;
    bool Same(int32_t id, const std::wstring& inAccount, const std::wstring& inFolder) const
    {
        return mail.ID == id && place->account == inAccount && place->folder == inFolder;
    }
};

class CDownEmailThread : public CTmThreadBase
{
public:
    CDownEmailThread();
    ~CDownEmailThread() override;

    void SetController(CControlCenter* controller) { m_pController = controller; }

    bool AddTask(const EmailFetchTask& task);
    // AddTask of a mail as the model holds it, with no one to tell.
    bool AddHeldTask(const HeldMail& mail, const std::wstring& account, const std::wstring& folder);
    bool GetNextTask(EmailFetchTask& task);
    bool TakeFailedTask(EmailFetchTask& task, int32_t retryStartId);
    void AddFailedTask(const EmailFetchTask& task);
    void AddWaiter(const EmailFetchTask& task);
    bool RemoveQueuedTask(const EmailFetchTask& task);
    bool CompleteWaiters(int32_t mailId, int32_t code);
    bool StopAccountRecvEmail(const std::wstring& account);
    // Empties the four lists without telling anyone.
    void ClearFetchList();
    void Wake() { SetEvent(m_hWorkEvent); }
    size_t PendingCount();

    int DoTask() override;

    // What a queued task keeps of its envelope.
    QueuedFetch QueuedCopy(const EmailFetchTask& task);
    // A queued task of the mail, its names shared with the last one queued; under m_listLock.
    QueuedFetch QueuedOf(HeldMail mail, const std::wstring& account, const std::wstring& folder);
    // Queues the copy unless it is queued; under m_listLock.
    bool Queue(QueuedFetch kept);
    // How often DoTask has woken since program start; it holds back for the first nine.
    static std::atomic<int> s_nWakeCount;
    // One pause of that hold, or while a receive runs; a stop ends it.
    static std::atomic<DWORD> s_holdPauseMs;
    // The pause after each stored body; a stop ends it.
    static std::atomic<DWORD> s_bodyPauseMs;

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
    std::list<QueuedFetch> m_smallList;
    std::list<QueuedFetch> m_largeList;
    // The names the last queued task shared; guarded by m_listLock.
    std::shared_ptr<const QueuedPlace> m_lastPlace;
    std::list<EmailFetchTask> m_waitList;
    std::list<EmailFetchTask> m_failList;
    // Mail id -> its entries in the small and large lists, so that queuing a
    // hundred thousand mails, or queuing them again, walks no list; guarded by
    // m_listLock.
    struct QueuedAt
    {
        std::list<QueuedFetch>* list;
        std::list<QueuedFetch>::iterator it;
    };
    std::unordered_multimap<int32_t, QueuedAt> m_queued;
    // The task's entry in that list, or m_queued.end().
    std::unordered_multimap<int32_t, QueuedAt>::iterator
    FindQueued(const std::list<QueuedFetch>& list, int32_t id, const std::wstring& account, const std::wstring& folder);
    // Drops the entry from the list and from m_queued.
    void EraseQueued(std::list<QueuedFetch>& list, std::list<QueuedFetch>::iterator it);
    // The account of the download in progress, for StopAccountRecvEmail.
    std::wstring m_strCurrentAccount;
};
