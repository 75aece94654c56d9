#include "client/engine/center/DownEmailThread.h"

#include "client/engine/center/ControlCenter.h"
#include "client/engine/protocol/EmailErrors.h"
#include "common/PathHelpers.h"
#include "common/StringConversion.h"
#include "platform/win/Kernel.h"
#include "platform/win/Sync.h"

std::atomic<int> CDownEmailThread::s_nWakeCount{0};
std::atomic<DWORD> CDownEmailThread::s_holdPauseMs{1000};
std::atomic<DWORD> CDownEmailThread::s_bodyPauseMs{100};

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
    m_accounts.CancelOperation();
    StopThread();
    CloseHandle(m_hIdleEvent);
    CloseHandle(m_hWorkEvent);
}

EmailFetchTask QueuedFetch::Task() const
{
    EmailFetchTask task;
    task.strAccount = place->account;
    task.strFolder = place->folder;
    task.pfnCallback = pfnCallback;
    task.pContext = pContext;
    MailEnvelope& to = task.envelope;
    to.ID = mail.ID;
    to.mSequenceNumber = mail.mSequenceNumber;
    to.mUidl = mail.Wide(HeldMail::Uidl);
    to.mSize = mail.mSize;
    to.mCreateDate = mail.Wide(HeldMail::CreateDate);
    to.mMailType = mail.mMailType;
    to.mHasAttach = mail.mHasAttach;
    to.mSourceSaveFile = mail.Wide(HeldMail::SourceSaveFile);
    to.mMailType_Text2 = mail.Wide(HeldMail::MailType_Text2);
    to.mAttachmentList = mail.mAttachmentList;
    to.mIsRead = mail.mIsRead;
    to.mIsFlag = mail.mIsFlag;
    to.mPriority = mail.mPriority;
    to.mIsSaveCloud = mail.mIsSaveCloud;
    return task;
}

std::unordered_multimap<int32_t, CDownEmailThread::QueuedAt>::iterator
CDownEmailThread::FindQueued(const std::list<QueuedFetch>& list, int32_t id, const std::wstring& account,
                             const std::wstring& folder)
{
    auto [it, end] = m_queued.equal_range(id);
    for (; it != end; ++it) {
        if (it->second.list == &list && it->second.it->Same(id, account, folder))
            return it;
    }
    return m_queued.end();
}

void CDownEmailThread::EraseQueued(std::list<QueuedFetch>& list, std::list<QueuedFetch>::iterator it)
{
    auto [at, end] = m_queued.equal_range(it->mail.ID);
    for (; at != end; ++at) {
        if (at->second.it == it) {
            m_queued.erase(at);
            break;
        }
    }
    list.erase(it);
}

bool CDownEmailThread::AddTask(const EmailFetchTask& task)
{
    std::lock_guard<std::mutex> lock(m_listLock);
    // A mail queued already is found before it is copied.
    const MailEnvelope& mail = task.envelope;
    if (mail.mSize >= kMaxFetchSize || FindQueued(mail.mSize >= kLargeMailSize ? m_largeList : m_smallList, mail.ID,
                                                  task.strAccount, task.strFolder) != m_queued.end())
        return false;
    return Queue(QueuedCopy(task));
}

bool CDownEmailThread::AddHeldTask(const HeldMail& mail, const std::wstring& account, const std::wstring& folder)
{
    std::lock_guard<std::mutex> lock(m_listLock);
    return Queue(QueuedOf(mail, account, folder));
}

bool CDownEmailThread::Queue(QueuedFetch kept)
{
    if (kept.mail.mSize >= kMaxFetchSize)
        return false;
    auto& list = kept.mail.mSize >= kLargeMailSize ? m_largeList : m_smallList;
    if (FindQueued(list, kept.mail.ID, kept.place->account, kept.place->folder) != m_queued.end())
        return false;
    const int32_t id = kept.mail.ID;
    list.push_back(std::move(kept));
    m_queued.emplace(id, QueuedAt{&list, std::prev(list.end())});
    return true;
}

QueuedFetch CDownEmailThread::QueuedOf(HeldMail mail, const std::wstring& account, const std::wstring& folder)
{
    QueuedFetch kept;
    if (!m_lastPlace || m_lastPlace->account != account || m_lastPlace->folder != folder)
        m_lastPlace = std::make_shared<const QueuedPlace>(QueuedPlace{account, folder});
    kept.place = m_lastPlace;
    kept.mail = std::move(mail);
    return kept;
}

QueuedFetch CDownEmailThread::QueuedCopy(const EmailFetchTask& task)
{
    // A folder's whole download waits here: the fields Task() gives back, no more.
    const MailEnvelope& from = task.envelope;
    HeldMail mail;
    mail.ID = from.ID;
    mail.mSequenceNumber = from.mSequenceNumber;
    mail.mSize = from.mSize;
    mail.mMailType = from.mMailType;
    mail.mHasAttach = from.mHasAttach;
    mail.mAttachmentList = from.mAttachmentList;
    mail.mIsRead = from.mIsRead;
    mail.mIsFlag = from.mIsFlag;
    mail.mPriority = from.mPriority;
    mail.mIsSaveCloud = from.mIsSaveCloud;
    const std::string uid = WideToUtf8(from.mUidl), date = WideToUtf8(from.mCreateDate),
                      saveFile = WideToUtf8(from.mSourceSaveFile), typeText = WideToUtf8(from.mMailType_Text2);
    std::string_view texts[HeldMail::kTextCount] = {};
    texts[HeldMail::Uidl] = uid;
    texts[HeldMail::CreateDate] = date;
    texts[HeldMail::SourceSaveFile] = saveFile;
    texts[HeldMail::MailType_Text2] = typeText;
    mail.SetTexts(texts);
    QueuedFetch kept = QueuedOf(std::move(mail), task.strAccount, task.strFolder);
    kept.pfnCallback = task.pfnCallback;
    kept.pContext = task.pContext;
    return kept;
}

bool CDownEmailThread::GetNextTask(EmailFetchTask& task)
{
    std::lock_guard<std::mutex> lock(m_listLock);
    for (auto* list : {&m_smallList, &m_largeList}) {
        if (!list->empty()) {
            task = list->front().Task();
            EraseQueued(*list, list->begin());
            return true;
        }
    }
    return false;
}

bool CDownEmailThread::TakeFailedTask(EmailFetchTask& task, int32_t retryStartId)
{
    std::lock_guard<std::mutex> lock(m_listLock);
    if (m_failList.empty() || m_failList.front().envelope.ID == retryStartId)
        return false;
    if (retryStartId > 0) {
        bool bPresent = false;
        for (const EmailFetchTask& t : m_failList)
            bPresent = bPresent || t.envelope.ID == retryStartId;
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

bool CDownEmailThread::RemoveQueuedTask(const EmailFetchTask& task)
{
    std::lock_guard<std::mutex> lock(m_listLock);
    for (auto* list : {&m_smallList, &m_largeList}) {
        auto at = FindQueued(*list, task.envelope.ID, task.strAccount, task.strFolder);
        if (at != m_queued.end()) {
            EraseQueued(*list, at->second.it);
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
    for (const EmailFetchTask& t : moved) {
        if (t.pfnCallback)
            t.pfnCallback(MailTaskResult{kTaskMailCached, code < 0 ? code : t.envelope.ID, L""}, t.pContext);
    }
    return true;
}

void CDownEmailThread::ClearFetchList()
{
    std::lock_guard<std::mutex> lock(m_listLock);
    m_smallList.clear();
    m_largeList.clear();
    m_queued.clear();
    m_failList.clear();
    m_waitList.clear();
}

size_t CDownEmailThread::PendingCount()
{
    std::lock_guard<std::mutex> lock(m_listLock);
    return m_smallList.size() + m_largeList.size() + m_failList.size();
}

bool CDownEmailThread::StopAccountRecvEmail(const std::wstring& account)
{
    const bool bAll = account == L"ALL";
    bool bCurrent;
    {
        std::lock_guard<std::mutex> lock(m_listLock);
        m_strStopAccount = account;
        for (auto* list : {&m_smallList, &m_largeList}) {
            for (auto it = list->begin(); it != list->end();) {
                auto next = std::next(it);
                if (bAll || it->place->account == account)
                    EraseQueued(*list, it);
                it = next;
            }
        }
        for (auto* list : {&m_failList, &m_waitList}) {
            list->remove_if([&](const EmailFetchTask& t) { return bAll || t.strAccount == account; });
        }
        bCurrent = bAll || (!m_strCurrentAccount.empty() && m_strCurrentAccount == account);
    }
    if (bCurrent) {
        m_accounts.CancelOperation();
        const DWORD result = IsRunning() ? WaitForSingleObject(m_hIdleEvent, 100000) : WAIT_OBJECT_0;
        if (result == WAIT_OBJECT_0)
            DebugTraceA("停止收邮件过程成功\n");
        else if (result == WAIT_TIMEOUT)
            // The worker is not killed: it finishes its operation with the cancel flag set.
            DebugTraceA("停止收邮件过程失败，重新启动收邮件线程\n");
        else
            DebugTraceA("停止收邮件过程未知错误:%u\n", result);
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
    DWORD n = 1;
    bool bRetrying = false;
    int32_t retryStartId = 0;
    bool bFinish = false;
    while (!bFinish) {
        if (!SetEvent(m_hIdleEvent))
            break;
        HANDLE handles[2] = {m_hEvent, m_hWorkEvent};
        const DWORD result = WaitForMultipleObjects(2, handles, FALSE, n * 20000);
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
        ResetEvent(m_hIdleEvent);
        EmailFetchTask task;
        if (result == WAIT_TIMEOUT) {
            retryStartId = 0;
            if (!TakeFailedTask(task, 0)) {
                bRetrying = false;
                n = 1;
                continue;
            }
            SetEvent(m_hWorkEvent);
            bRetrying = true;
            DebugTraceA("开始重试 EnvelopID = %d retryStartID = %d\t", task.envelope.ID, 0);
            m_accounts.Disconnect();
            ProcessTask(task, bFinish, retryStartId);
            continue;
        }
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

std::vector<EmailFetchTask> CDownEmailThread::TakeBatch(const EmailFetchTask& first)
{
    std::vector<EmailFetchTask> batch{first};
    int64_t bytes = first.envelope.mSize;
    std::lock_guard<std::mutex> lock(m_listLock);
    // Only from the front of the small list, so the small-before-large order holds.
    while (batch.size() < kBodyBatchCount && !m_smallList.empty()) {
        const QueuedFetch& next = m_smallList.front();
        if (next.place->account != first.strAccount || next.place->folder != first.strFolder ||
            bytes + next.mail.mSize > kBodyBatchBytes)
            break;
        bytes += next.mail.mSize;
        batch.push_back(next.Task());
        EraseQueued(m_smallList, m_smallList.begin());
    }
    return batch;
}

void CDownEmailThread::ProcessTask(EmailFetchTask& task, bool& bFinish, int32_t& retryStartId)
{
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
    {
        std::lock_guard<std::mutex> lock(m_listLock);
        m_strCurrentAccount = task.strAccount;
    }
    m_accounts.SetAccount(account);
    if (account.aReceiveType == 0 && task.envelope.mSize < kLargeMailSize) {
        std::vector<EmailFetchTask> batch = TakeBatch(task);
        if (batch.size() > 1) {
            ProcessBatch(account, batch, bFinish, retryStartId);
            return;
        }
    }
    ProcessOne(account, task, bFinish, retryStartId);
}

void CDownEmailThread::ProcessBatch(const MailAccountInfo& account, std::vector<EmailFetchTask>& batch,
                                    bool& bFinish, int32_t& retryStartId)
{
    std::unordered_map<std::string, size_t> slots;
    std::vector<std::string> uids;
    for (size_t i = 0; i < batch.size(); ++i) {
        uids.push_back(WideToUtf8(batch[i].envelope.mUidl));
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
        std::string().swap(bodies[i]);
    }
}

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
        if (WaitForSingleObject(m_hEvent, 0) == WAIT_OBJECT_0) {
            bFinish = true;
            return;
        }
        if (StopMatches())
            return;
        if (bGone || ServerLacksMail(account, m_accounts, task.strFolder, task.envelope.mUidl)) {
            m_pController->DropGoneEmail(task.strAccount, task.strFolder, id);
            Notify(task, kErrorMailGone);
            CompleteWaiters(id, kErrorMailGone);
            return;
        }
        AddFailedTask(task);
        if (retryStartId == 0)
            retryStartId = id;
        const int32_t code = m_accounts.GetLastError() ? static_cast<int32_t>(m_accounts.GetLastError()) : -1;
        Notify(task, code);
        CompleteWaiters(id, code);
        return;
    }
    FinishFetched(task, raw);
}

bool CDownEmailThread::FinishFetched(EmailFetchTask& task, const std::string& raw)
{
    if (StopMatches())
        return false;
    m_pController->SaveFetchedEmail(raw, task);
    if (StopMatches())
        return false;
    Notify(task, task.envelope.ID);
    if (StopMatches())
        return false;
    CompleteWaiters(task.envelope.ID, 0);
    // A stop ends the pause; the caller sees it next.
    WaitForStop(s_bodyPauseMs);
    return true;
}
