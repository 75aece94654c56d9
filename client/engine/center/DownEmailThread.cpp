/*
 * Fetches mail bodies in the background, small mails before large ones. Tasks wait in two lists;
 * DoTask takes them while no receive or single fetch is busy, and ProcessTask rereads each
 * envelope and fetches the mail alone or in a batch. FinishFetched stores the body and calls the
 * requester and the waiters. Failed mails go to a third list that is tried again after a quiet
 * spell. StopAccountRecvEmail empties an account's tasks, cancels the connection and waits for the
 * idle event. m_listLock guards the lists, their tables and the account names used by a stop.
 */
#include "client/engine/center/DownEmailThread.h"

#include "client/engine/center/ControlCenter.h"
#include "client/engine/protocol/EmailErrors.h"
#include "common/PathHelpers.h"
#include "common/StringConversion.h"
#include "platform/win/Kernel.h"
#include "platform/win/Sync.h"

#include <algorithm>

// Shared by all instances. DoTask raises it before comparing it with 10, so the first nine wakes
// only pause and the tenth may fetch.
std::atomic<int> CDownEmailThread::s_nWakeCount{0};
std::atomic<DWORD> CDownEmailThread::s_holdPauseMs{1000};
std::atomic<DWORD> CDownEmailThread::s_bodyPauseMs{100};
// The unit of the retry wait, which DoTask multiplies by 1, 2 or 4: 20, 40 or 80 seconds.
std::atomic<DWORD> CDownEmailThread::s_retryPauseMs{20000};

// The callback and context are left out of the comparison, so a task is found whoever asked for
// it.
bool SameFetchTask(const EmailFetchTask& a, const EmailFetchTask& b)
{
    return a.envelope.ID == b.envelope.ID && a.strAccount == b.strAccount && a.strFolder == b.strFolder;
}

CDownEmailThread::CDownEmailThread()
{
    m_hEvent = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    m_hIdleEvent = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    m_hWorkEvent = CreateEvent(nullptr, TRUE, FALSE, nullptr);
}

CDownEmailThread::~CDownEmailThread()
{
    // Cancelled first, so a network call in progress returns and StopThread need not wait it out.
    // The events are closed only after the worker, which waits on them, has been stopped.
    m_accounts.CancelOperation();
    StopThread();
    CloseHandle(m_hIdleEvent);
    CloseHandle(m_hWorkEvent);
}

bool FetchQueue::Add(const QueuedFetch& task)
{
    // The numbers start again once the list is empty; a list never empty
    // for four billion tasks is numbered again from its live tasks.
    if (m_first + m_tasks.size() >= UINT32_MAX - 1) {
        std::deque<QueuedFetch> kept;
        for (const QueuedFetch& t : m_tasks)
            if (t.place != kTakenOut)
                kept.push_back(t);
        // Sets m_first back to 0, so the Add calls below start with low numbers and do not come
        // back into this branch.
        Clear();
        for (const QueuedFetch& t : kept)
            Add(t);
    }
    // A task's number is m_first plus its position plus 1. With m_first 3 and two entries held,
    // the new one gets 6. Dropping an entry from the front raises m_first by one, so the numbers
    // of the others stay right. 0 is never given out and means "not found" in Remove.
    const uint32_t value = static_cast<uint32_t>(m_first + m_tasks.size() + 1);
    if (!m_slots.Insert(value, KeyOf(task.id, task.place), Matcher(task.id, task.place), HashOf()))
        return false;
    m_tasks.push_back(task);
    return true;
}

// Only marks the entry and leaves it in the deque, since erasing from the middle would shift the
// positions the numbers rest on. Front drops marked entries once they reach the head.
bool FetchQueue::Remove(int32_t id, uint32_t place, QueuedFetch* taken)
{
    const uint32_t value = m_slots.Erase(KeyOf(id, place), Matcher(id, place), HashOf());
    if (!value)
        return false;
    if (taken)
        *taken = At(value);
    At(value).place = kTakenOut;
    // With no live task left the marked entries are dropped too, and the numbering starts again.
    if (m_slots.empty())
        Clear();
    return true;
}

// The pointer serves only until the queue changes next: callers copy the task before they call
// PopFront. Null means that no live task is left.
const QueuedFetch* FetchQueue::Front()
{
    while (!m_tasks.empty() && m_tasks.front().place == kTakenOut) {
        m_tasks.pop_front();
        ++m_first;
    }
    return m_tasks.empty() ? nullptr : &m_tasks.front();
}

void FetchQueue::PopFront()
{
    if (const QueuedFetch* task = Front())
        Remove(task->id, task->place);
}

void FetchQueue::RemoveIf(const std::function<bool(const QueuedFetch&)>& test)
{
    // Remove shifts nothing, so the index stays right. When it takes out the last live task it
    // clears the deque, the size becomes 0 and the loop ends.
    for (size_t i = 0; i < m_tasks.size(); ++i) {
        if (m_tasks[i].place != kTakenOut && test(m_tasks[i]))
            Remove(m_tasks[i].id, m_tasks[i].place);
    }
}

void FetchQueue::Clear()
{
    // Swapping with a new deque gives the memory back, which clear need not do.
    std::deque<QueuedFetch>().swap(m_tasks);
    m_slots.Clear();
    m_first = 0;
}

// The caller holds m_listLock. When nothing matches, index is left unchanged.
bool CDownEmailThread::FindPlace(const std::wstring& account, const std::wstring& folder, uint32_t& index) const
{
    // The last place mostly serves again: a folder's mails are queued together.
    for (size_t i = m_places.size(); i-- > 0;) {
        if (m_places[i].folder == folder && m_places[i].account == account) {
            index = static_cast<uint32_t>(i);
            return true;
        }
    }
    return false;
}

// Rebuilds a full task from the small queued record and the two tables. Its envelope carries only
// the ID and the size; ReadEnvelope fills in the rest before the fetch. The caller holds
// m_listLock.
EmailFetchTask CDownEmailThread::TaskOf(const QueuedFetch& queued) const
{
    EmailFetchTask task;
    task.strAccount = m_places[queued.place].account;
    task.strFolder = m_places[queued.place].folder;
    task.pfnCallback = m_notices[queued.notice].first;
    task.pContext = m_notices[queued.notice].second;
    task.envelope.ID = queued.id;
    task.envelope.mSize = queued.size;
    return task;
}

// The caller holds m_listLock. A queued entry stores indexes into the place and notice tables
// instead of strings and pointers, which keeps long queues small. False means that the mail is too
// large or already queued, and then its callback is not recorded.
bool CDownEmailThread::Queue(int32_t id, int32_t size, const std::wstring& account, const std::wstring& folder,
                             MailTaskCallback callback, void* context)
{
    if (size >= kMaxFetchSize)
        return false;
    // The tables serve the queued tasks only: with none queued they start again.
    if (m_smallList.empty() && m_largeList.empty()) {
        m_places.clear();
        // Entry 0 is the empty notice, shared by the tasks from AddHeldTask. Failed tasks hold
        // their own strings and callbacks, so this restart does not touch them.
        m_notices.assign(1, {nullptr, nullptr});
    }
    QueuedFetch queued{id, size, 0, 0};
    if (!FindPlace(account, folder, queued.place)) {
        queued.place = static_cast<uint32_t>(m_places.size());
        m_places.push_back(QueuedPlace{account, folder});
    }
    const std::pair<MailTaskCallback, void*> notice{callback, context};
    auto known = std::find(m_notices.begin(), m_notices.end(), notice);
    // For an unknown notice this is the table's size, which is the index push_back gives it below.
    // With three entries held the new one is number 3.
    queued.notice = static_cast<uint32_t>(known - m_notices.begin());
    // One entry per mail and place, whichever list holds it.
    if (m_smallList.Contains(id, queued.place) || m_largeList.Contains(id, queued.place))
        return false;
    if (known == m_notices.end())
        m_notices.push_back(notice);
    return (size >= kLargeMailSize ? m_largeList : m_smallList).Add(queued);
}

bool CDownEmailThread::AddTask(const EmailFetchTask& task)
{
    std::lock_guard<std::mutex> lock(m_listLock);
    return Queue(task.envelope.ID, task.envelope.mSize, task.strAccount, task.strFolder, task.pfnCallback,
                 task.pContext);
}

bool CDownEmailThread::AddHeldTask(int32_t id, int32_t size, const std::wstring& account,
                                   const std::wstring& folder)
{
    std::lock_guard<std::mutex> lock(m_listLock);
    return Queue(id, size, account, folder, nullptr, nullptr);
}

bool CDownEmailThread::ReadEnvelope(EmailFetchTask& task)
{
    if (!m_pController)
        return false;
    // A folder not read yet is not read for one mail: its row serves.
    return m_pController->GetOneEmailInfo(task.strAccount, task.strFolder, task.envelope.ID, task.envelope);
}

bool CDownEmailThread::GetNextTask(EmailFetchTask& task)
{
    std::lock_guard<std::mutex> lock(m_listLock);
    for (auto* list : {&m_smallList, &m_largeList}) {
        if (const QueuedFetch* next = list->Front()) {
            task = TaskOf(*next);
            list->PopFront();
            return true;
        }
    }
    return false;
}

// Takes the next mail of a retry round; the round ends when its first failure comes to the front
// again. With 5, 7 and 9 listed, 5 fails and goes to the back, 7 succeeds and 9 fails, which
// leaves 5, 9 and ends the round at 5. A start ID of 0 means that nothing has failed yet in this
// round.
bool CDownEmailThread::TakeFailedTask(EmailFetchTask& task, int32_t retryStartId)
{
    std::lock_guard<std::mutex> lock(m_listLock);
    if (m_failList.empty() || m_failList.front().envelope.ID == retryStartId)
        return false;
    if (retryStartId > 0) {
        bool bPresent = false;
        for (const EmailFetchTask& t : m_failList)
            bPresent = bPresent || t.envelope.ID == retryStartId;
        // The marker mail may have been removed or dropped by a stop; without this check the round
        // would never see its end.
        if (!bPresent)
            return false;
    }
    task = m_failList.front();
    m_failList.pop_front();
    return true;
}

void CDownEmailThread::AddFailedTask(const EmailFetchTask& task)
{
    std::lock_guard<std::mutex> lock(m_listLock);
    m_failList.push_back(task);
}

void CDownEmailThread::AddWaiter(const EmailFetchTask& task)
{
    std::lock_guard<std::mutex> lock(m_listLock);
    m_waitList.push_back(task);
}

// Looks in both queues and then among the failed tasks. A mail the worker has already taken is in
// none of them and gives false; waiters are not touched.
bool CDownEmailThread::RemoveQueuedTask(const EmailFetchTask& task)
{
    std::lock_guard<std::mutex> lock(m_listLock);
    uint32_t place = 0;
    if (FindPlace(task.strAccount, task.strFolder, place)) {
        for (auto* list : {&m_smallList, &m_largeList}) {
            if (list->Remove(task.envelope.ID, place))
                return true;
        }
    }
    for (auto it = m_failList.begin(); it != m_failList.end(); ++it) {
        if (SameFetchTask(*it, task)) {
            m_failList.erase(it);
            return true;
        }
    }
    return false;
}

// Keeps a pending fetch alive when its mail changes folder. The size and the callback go along, so
// the mail returns to the list it came from, at its end. False can also mean that the mail was
// already queued under the new folder. A failed task is renamed in place and keeps its turn.
bool CDownEmailThread::MoveQueuedTask(int32_t id, const std::wstring& account, const std::wstring& from,
                                      const std::wstring& to)
{
    std::lock_guard<std::mutex> lock(m_listLock);
    uint32_t place = 0;
    if (FindPlace(account, from, place)) {
        for (auto* list : {&m_smallList, &m_largeList}) {
            QueuedFetch taken;
            if (list->Remove(id, place, &taken)) {
                // Read before Queue: with the lists empty it starts its tables again.
                const auto notice = m_notices[taken.notice];
                return Queue(id, taken.size, account, to, notice.first, notice.second);
            }
        }
    }
    for (EmailFetchTask& failed : m_failList) {
        if (failed.envelope.ID == id && failed.strAccount == account && failed.strFolder == from) {
            failed.strFolder = to;
            return true;
        }
    }
    return false;
}

// Matches by mail ID alone. Waiters get a negative code as it is, and the mail's ID for any other
// code, which is how success is told.
bool CDownEmailThread::CompleteWaiters(int32_t mailId, int32_t code)
{
    std::list<EmailFetchTask> moved;
    {
        std::lock_guard<std::mutex> lock(m_listLock);
        for (auto it = m_waitList.begin(); it != m_waitList.end();) {
            if (it->envelope.ID == mailId) {
                moved.push_back(*it);
                it = m_waitList.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Called with the lock released, since a callback may queue another mail and the mutex is not
    // recursive.
    for (const EmailFetchTask& t : moved) {
        if (t.pfnCallback)
            t.pfnCallback(MailTaskResult{kTaskMailCached, code < 0 ? code : t.envelope.ID, L""}, t.pContext);
    }
    return true;
}

void CDownEmailThread::ClearFetchList()
{
    std::lock_guard<std::mutex> lock(m_listLock);
    m_smallList.Clear();
    m_largeList.Clear();
    m_failList.clear();
    m_waitList.clear();
}

// Counts queued and failed mails; waiters and the mail being fetched are left out.
size_t CDownEmailThread::PendingCount()
{
    std::lock_guard<std::mutex> lock(m_listLock);
    return m_smallList.size() + m_largeList.size() + m_failList.size();
}

// Drops the account's tasks and waiters, or those of all accounts for "ALL", and then waits up to
// 100 seconds for the worker if it is on that account. It must not be called from one of the
// worker's own callbacks for the current account: the idle event cannot be set before the callback
// returns.
bool CDownEmailThread::StopAccountRecvEmail(const std::wstring& account)
{
    const bool bAll = account == L"ALL";
    bool bCurrent;
    {
        std::lock_guard<std::mutex> lock(m_listLock);
        // Set under the same lock that empties the lists. The worker sees it through StopMatches
        // and gives up between its steps.
        m_strStopAccount = account;
        for (auto* list : {&m_smallList, &m_largeList})
            list->RemoveIf([&](const QueuedFetch& t) { return bAll || m_places[t.place].account == account; });
        for (auto* list : {&m_failList, &m_waitList}) {
            list->remove_if([&](const EmailFetchTask& t) { return bAll || t.strAccount == account; });
        }
        // The current name is not cleared after a fetch, so it can name an account that is done.
        // The idle event is then set already and the wait ends at once.
        bCurrent = bAll || (!m_strCurrentAccount.empty() && m_strCurrentAccount == account);
    }
    if (bCurrent) {
        m_accounts.CancelOperation();
        // A worker that is not running would never set the idle event, so there is no wait for it.
        // m_listLock is free here, because the worker needs it for StopMatches on its way to the
        // idle state.
        const DWORD result = IsRunning() ? WaitForSingleObject(m_hIdleEvent, 100000) : WAIT_OBJECT_0;
        if (result == WAIT_OBJECT_0)
            DebugTraceA("停止收邮件过程成功\n");
        else if (result == WAIT_TIMEOUT)
            // The worker is not killed: it finishes its operation with the cancel flag set.
            DebugTraceA("停止收邮件过程失败，重新启动收邮件线程\n");
        else
            DebugTraceA("停止收邮件过程未知错误:%u\n", result);
        // Without this the next account's fetches would start with the cancel still in force.
        m_accounts.ClearCancel();
    } else {
        DebugTraceA("当前收邮件过程不是给定邮箱帐号，没有动作\n");
    }
    std::lock_guard<std::mutex> lock(m_listLock);
    m_strStopAccount.clear();
    return true;
}

bool CDownEmailThread::StopMatches()
{
    std::lock_guard<std::mutex> lock(m_listLock);
    return !m_strStopAccount.empty() &&
           (m_strStopAccount == L"ALL" || m_strStopAccount == m_strCurrentAccount);
}

void CDownEmailThread::Notify(const EmailFetchTask& task, int32_t value)
{
    if (task.pfnCallback)
        task.pfnCallback(MailTaskResult{kTaskMailCached, value, L""}, task.pContext);
}

int CDownEmailThread::DoTask()
{
    if (!m_pController)
        return -1;
    // Multiplier of the retry wait. It grows only after a retry round and falls back to 1 once
    // there is nothing to retry.
    DWORD n = 1;
    bool bRetrying = false;
    int32_t retryStartId = 0;
    bool bFinish = false;
    while (!bFinish) {
        if (!SetEvent(m_hIdleEvent))
            break;
        HANDLE handles[2] = {m_hEvent, m_hWorkEvent};
        // A timeout means that no work came for that long, which is the signal to try failed mails
        // again. If both events are set, the stop event wins because it has the lower index.
        const DWORD result = WaitForMultipleObjects(2, handles, FALSE, n * s_retryPauseMs);
        if (result == WAIT_OBJECT_0)
            break;
        ++s_nWakeCount;
        if (result != WAIT_TIMEOUT && result != WAIT_OBJECT_0 + 1)
            break;
        // Waiting out the receive is idle time: the idle event stays set, or a
        // stop would meet it only in the instant between two of these pauses.
        // The stop ends a pause: the program's end waits for this thread.
        if (s_nWakeCount < 10 || m_pController->SingleTaskCount() > 0 || m_pController->IsRecvBusy()) {
            if (!WaitForStop(s_holdPauseMs))
                break;
            continue;
        }
        // Cleared before a task is taken, so a stop cannot see the worker as idle while it holds
        // one.
        ResetEvent(m_hIdleEvent);
        EmailFetchTask task;
        if (result == WAIT_TIMEOUT) {
            retryStartId = 0;
            if (!TakeFailedTask(task, 0)) {
                bRetrying = false;
                n = 1;
                continue;
            }
            // Sends the next rounds down the work branch, where the remaining failed mails follow
            // directly. Otherwise each of them would need a timeout of its own.
            SetEvent(m_hWorkEvent);
            bRetrying = true;
            DebugTraceA("开始重试 EnvelopID = %d retryStartID = %d\t", task.envelope.ID, 0);
            // A retry round starts on a fresh connection, as the old one may be the cause of the
            // failures.
            m_accounts.Disconnect();
            ProcessTask(task, bFinish, retryStartId);
            continue;
        }
        // New tasks go before the rest of a retry round, so failing mails do not hold up fresh
        // ones.
        if (GetNextTask(task)) {
            ProcessTask(task, bFinish, retryStartId);
            continue;
        }
        if (bRetrying && TakeFailedTask(task, retryStartId)) {
            DebugTraceA("继续重试任务 EnvelopID = %d retryStartID = %d\t", task.envelope.ID, retryStartId);
            ProcessTask(task, bFinish, retryStartId);
            continue;
        }
        {
            // Reset only while the lists are seen empty, so a task queued meanwhile keeps the event set.
            std::lock_guard<std::mutex> lock(m_listLock);
            if (!m_smallList.empty() || !m_largeList.empty())
                continue;
            ResetEvent(m_hWorkEvent);
        }
        if (bRetrying) {
            // The factor runs 1, 2, 4 and then 1 again, since 8 would exceed 4.
            n = n * 2 > 4 ? 1 : n * 2;
            bRetrying = false;
            retryStartId = 0;
        } else {
            n = 1;
        }
    }
    m_accounts.Disconnect();
    return 0;
}

// The first mail has already left the queue and is in the batch whatever its size; its bytes count
// towards the limit. The 64-bit sum cannot overflow with 32-bit sizes at these counts. The added
// tasks hold only ID and size, so ProcessTask still has to read their envelopes.
std::vector<EmailFetchTask> CDownEmailThread::TakeBatch(const EmailFetchTask& first)
{
    std::vector<EmailFetchTask> batch{first};
    int64_t bytes = first.envelope.mSize;
    std::lock_guard<std::mutex> lock(m_listLock);
    // Only from the front of the small list, so the small-before-large order holds.
    while (batch.size() < kBodyBatchCount) {
        const QueuedFetch* next = m_smallList.Front();
        if (!next || m_places[next->place].account != first.strAccount ||
            m_places[next->place].folder != first.strFolder || bytes + next->size > kBodyBatchBytes)
            break;
        bytes += next->size;
        batch.push_back(TaskOf(*next));
        m_smallList.PopFront();
    }
    return batch;
}

void CDownEmailThread::ProcessTask(EmailFetchTask& task, bool& bFinish, int32_t& retryStartId)
{
    // A single fetch is already bringing this mail, so the task is dropped and not queued again.
    if (m_pController->IsSingleFetching(task.envelope.ID))
        return;
    MailAccountInfo account;
    if (!m_pController->GetAccountPara(task.strAccount, account))
        return;
    // No server name, nowhere to fetch from: the requester hears so at once,
    // and nothing is kept for retries (every try would only ask the resolver).
    if (account.aPop3IMAP.empty()) {
        const int32_t code = static_cast<int32_t>(EmailError::OpenFailed);
        Notify(task, code);
        CompleteWaiters(task.envelope.ID, code);
        return;
    }
    // A mail deleted since it was queued is not fetched.
    if (!ReadEnvelope(task))
        return;
    {
        std::lock_guard<std::mutex> lock(m_listLock);
        // Set before the connection is used, so that a stop for this account finds it and cancels
        // the fetch.
        m_strCurrentAccount = task.strAccount;
    }
    m_accounts.SetAccount(account);
    if (account.aReceiveType == 0 && task.envelope.mSize < kLargeMailSize) {
        std::vector<EmailFetchTask> batch = TakeBatch(task);
        // The first envelope was read above, so the check starts at the second. Mails deleted
        // since they were queued fall out; if only the first is left it goes to ProcessOne.
        batch.erase(std::remove_if(batch.begin() + 1, batch.end(),
                                   [&](EmailFetchTask& queued) { return !ReadEnvelope(queued); }),
                    batch.end());
        if (batch.size() > 1) {
            ProcessBatch(account, batch, bFinish, retryStartId);
            return;
        }
    }
    ProcessOne(account, task, bFinish, retryStartId);
}

// Fetches the bodies in one request and then finishes the mails in queue order. The bodies may
// arrive in a different order, so the UID leads each one to its slot. What the request failed to
// bring shows up as an unset flag in got.
void CDownEmailThread::ProcessBatch(const MailAccountInfo& account, std::vector<EmailFetchTask>& batch,
                                    bool& bFinish, int32_t& retryStartId)
{
    std::unordered_map<std::string, size_t> slots;
    std::vector<std::string> uids;
    for (size_t i = 0; i < batch.size(); ++i) {
        uids.push_back(WideToUtf8(batch[i].envelope.mUidl));
        // emplace keeps the first index for a repeated UID. The second mail then has no body of
        // its own and is fetched singly.
        slots.emplace(uids.back(), i);
    }
    std::vector<std::string> bodies(batch.size());
    std::vector<bool> got(batch.size(), false);
    m_accounts.FetchEmailBodies(account, batch.front().strFolder, uids,
                                [&](const std::string& uid, std::string& raw) {
                                    auto it = slots.find(uid);
                                    if (it == slots.end())
                                        return;
                                    bodies[it->second] = std::move(raw);
                                    got[it->second] = true;
                                });
    for (size_t i = 0; i < batch.size(); ++i) {
        if (WaitForSingleObject(m_hEvent, 0) == WAIT_OBJECT_0) {
            bFinish = true;
            return;
        }
        // The whole batch belongs to one account, so a stop drops the rest of it, just as it
        // emptied the account's queued tasks.
        if (StopMatches())
            return;
        if (m_pController->IsSingleFetching(batch[i].envelope.ID))
            continue;
        // A mail the batch did not bring takes the single road with its retries and errors.
        if (!got[i]) {
            ProcessOne(account, batch[i], bFinish, retryStartId);
            if (bFinish)
                return;
            continue;
        }
        if (!FinishFetched(batch[i], bodies[i]))
            return;
        // Frees the stored body now and not at the end of the batch, since the loop pauses after
        // each mail.
        std::string().swap(bodies[i]);
    }
}

// Makes up to 11 attempts, ending early on success, on a stop, or when the server says the mail no
// longer exists.
void CDownEmailThread::ProcessOne(const MailAccountInfo& account, EmailFetchTask& task, bool& bFinish,
                                  int32_t& retryStartId)
{
    const int32_t id = task.envelope.ID;
    std::string raw;
    bool bOk = false;
    bool bGone = false;
    for (int attempt = 0; attempt < 11 && !bOk && !bGone; ++attempt) {
        raw.clear();
        if (account.aReceiveType == 0) {
            bOk = m_accounts.FetchEmailBody(account, task.strFolder, task.envelope.mUidl, raw);
        } else {
            // The number stored at the receive points at another mail once mails
            // before it were deleted on the server: it is asked for by its UIDL.
            int number = task.envelope.mSequenceNumber;
            const bool bAsked = !task.envelope.mUidl.empty();
            // A mail kept only here (no UIDL, no number) has no copy to fetch,
            // and that says nothing of the server: it is not gone.
            if (!bAsked && number <= 0)
                break;
            // If two earlier mails were deleted, a stored number 7 is now 5, and the UIDL lookup
            // puts that into number. A lookup that succeeds with number 0 means that the mail is
            // gone. Without a UIDL the stored number is used as it is.
            bOk = !bAsked || FindMailNumber(number, account, m_accounts,
                                            task.strFolder.empty() ? L"INBOX" : task.strFolder,
                                            task.envelope.mUidl);
            bGone = bAsked && bOk && number == 0;
            bOk = bOk && !bGone && m_accounts.FetchPop3Body(account, number, raw);
        }
        if (!bOk && (WaitForSingleObject(m_hEvent, 0) == WAIT_OBJECT_0 || StopMatches()))
            break;
    }
    if (!bOk) {
        // A stop is not a failure of the mail, so neither this case nor the next adds it to the
        // retry list or calls back.
        if (WaitForSingleObject(m_hEvent, 0) == WAIT_OBJECT_0) {
            bFinish = true;
            return;
        }
        if (StopMatches())
            return;
        if (bGone || ServerLacksMail(account, m_accounts, task.strFolder, task.envelope.mUidl)) {
            // The row is dropped before the callbacks, so a requester that looks the mail up in
            // response no longer finds it.
            m_pController->DropGoneEmail(task.strAccount, task.strFolder, id);
            Notify(task, kErrorMailGone);
            CompleteWaiters(id, kErrorMailGone);
            return;
        }
        // The task keeps its callback while it waits for a retry, so a requester told of the
        // failure now is called again when a later try succeeds.
        AddFailedTask(task);
        // The first failure becomes the marker at which TakeFailedTask ends the round.
        if (retryStartId == 0)
            retryStartId = id;
        // When the connection kept no error, -1 stands in, because CompleteWaiters would pass 0 on
        // as success.
        const int32_t code = m_accounts.GetLastError() ? static_cast<int32_t>(m_accounts.GetLastError()) : -1;
        Notify(task, code);
        CompleteWaiters(id, code);
        return;
    }
    FinishFetched(task, raw);
}

// Looks for a stop before the save and before each callback, so a stopped account gets no further
// notices. False tells ProcessBatch to leave the remaining mails.
bool CDownEmailThread::FinishFetched(EmailFetchTask& task, const std::string& raw)
{
    if (StopMatches())
        return false;
    m_pController->SaveFetchedEmail(raw, task);
    if (StopMatches())
        return false;
    // The mail's own ID as value means success; errors travel in the same field.
    Notify(task, task.envelope.ID);
    if (StopMatches())
        return false;
    CompleteWaiters(task.envelope.ID, 0);
    // A stop ends the pause; the caller sees it next.
    WaitForStop(s_bodyPauseMs);
    return true;
}
