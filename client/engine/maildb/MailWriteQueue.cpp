// The write queue of CEmailDatabase: queuing and merging, the writer thread
// and the statements it runs.
#include "client/engine/maildb/EmailDatabase.h"

#include "client/engine/maildb/MailDbUtil.h"
#include "common/AttachmentList.h"
#include "common/Logger.h"
#include "common/PathHelpers.h"
#include "common/StringConversion.h"

#include <chrono>

using namespace maildb;

namespace {

// A writer that found the file locked pauses this long before it tries again.
constexpr auto kBusyRetryPause = std::chrono::milliseconds(1000);

std::string AttachmentText(const MailEnvelope& mail)
{
    std::string text;
    FormatAttachmentList(mail.mAttachmentList, text);
    return text;
}

// Runs one statement of an entry; a failure is logged and reported as busy
// when another try may succeed.
template <class Fn> bool RunStatement(const wchar_t* errorText, bool& bBusy, Fn fn)
{
    bBusy = false;
    try {
        fn();
        return true;
    } catch (const CppSQLite3Exception& e) {
        LogDatabaseError(e, errorText);
        bBusy = IsBusy(e);
        return false;
    }
}

} // namespace

// ---- Queuing

MailWriteEntry* CEmailDatabase::FindQueuedEmail(int32_t mailId)
{
    for (MailWriteEntry& entry : m_writeQueue)
        if (entry.mail.ID == mailId)
            return &entry;
    return nullptr;
}

void CEmailDatabase::Enqueue(const MailWriteEntry& change)
{
    {
        std::lock_guard<std::mutex> q(m_queueLock);
        if (MailWriteEntry* pending = FindQueuedEmail(change.mail.ID))
            MergeWriteEntry(*pending, change);
        else
            m_writeQueue.push_back(change);
        m_bWork = true;
    }
    m_queueChanged.notify_all();
}

bool CEmailDatabase::QueueInsertEmail(MailEnvelope& mail, const std::string& body, int32_t accountId,
                                      int32_t folderId)
{
    mail.ID = NextEmailId.fetch_add(1);
    MailWriteEntry entry;
    entry.kind = WriteInsert;
    entry.mail = mail;
    entry.accountId = accountId;
    entry.folderId = folderId;
    entry.body = Utf8ToWide(body);
    {
        std::lock_guard<std::mutex> q(m_queueLock);
        m_writeQueue.push_back(std::move(entry));
        m_bWork = true;
    }
    m_queueChanged.notify_all();
    return true;
}

bool CEmailDatabase::QueueContentUpdate(const MailEnvelope& mail, const std::string& body)
{
    MailWriteEntry change;
    change.changeBits = ChangeContent;
    change.mail = mail;
    change.body = Utf8ToWide(body);
    Enqueue(change);
    return true;
}

bool CEmailDatabase::QueueMoveEmail(const MailEnvelope& mail, int32_t accountId, int32_t folderId)
{
    MailWriteEntry change;
    change.changeBits = ChangeMove;
    change.mail = mail;
    change.accountId = accountId;
    change.folderId = folderId;
    Enqueue(change);
    return true;
}

bool CEmailDatabase::QueueTypeUpdate(const MailEnvelope& mail)
{
    MailWriteEntry change;
    change.changeBits = ChangeType;
    change.mail = mail;
    Enqueue(change);
    return true;
}

bool CEmailDatabase::QueueUidlUpdate(int32_t mailId, const std::string& uidl)
{
    MailWriteEntry change;
    change.changeBits = ChangeUidl;
    change.mail.ID = mailId;
    change.mail.mUidl = Utf8ToWide(uidl);
    Enqueue(change);
    return true;
}

bool CEmailDatabase::QueueFlagsUpdate(const MailEnvelope& mail)
{
    MailWriteEntry change;
    change.changeBits = ChangeFlags;
    change.mail = mail;
    Enqueue(change);
    return true;
}

size_t CEmailDatabase::PendingWrites()
{
    std::lock_guard<std::mutex> q(m_queueLock);
    std::lock_guard<std::recursive_mutex> w(m_writeLock);
    return m_writeQueue.size() + (m_retry ? 1 : 0);
}

std::optional<MailWriteEntry> CEmailDatabase::TakePending(int32_t mailId)
{
    std::optional<MailWriteEntry> taken;
    if (m_retry && m_retry->mail.ID == mailId) {
        taken = std::move(m_retry);
        m_retry.reset();
    }
    for (auto it = m_writeQueue.begin(); it != m_writeQueue.end(); ++it) {
        if (it->mail.ID != mailId)
            continue;
        if (taken)
            MergeWriteEntry(*taken, *it);
        else
            taken = std::move(*it);
        m_writeQueue.erase(it);
        break;
    }
    return taken;
}

void CEmailDatabase::DropQueuedInserts(const std::function<bool(const MailWriteEntry&)>& pred)
{
    m_writeQueue.remove_if([&](const MailWriteEntry& e) { return e.kind == WriteInsert && pred(e); });
    if (m_retry && m_retry->kind == WriteInsert && pred(*m_retry))
        m_retry.reset();
}

// ---- Writer

void CEmailDatabase::WriteQueueThread()
{
    for (;;) {
        std::unique_lock<std::mutex> q(m_queueLock);
        m_queueChanged.wait(q, [&] { return m_bWork || m_bStop; });
        std::unique_lock<std::recursive_mutex> w(m_writeLock);
        std::optional<MailWriteEntry> entry;
        if (m_retry) {
            entry = TakePending(m_retry->mail.ID);
        } else if (!m_writeQueue.empty()) {
            if (m_writeQueue.size() % 10 == 0)
                DebugTraceA("email写入列表长度 %d\n", static_cast<int>(m_writeQueue.size()));
            entry = std::move(m_writeQueue.front());
            m_writeQueue.pop_front();
        } else {
            // Drained. A stop ends the writer only now, so nothing accepted is lost.
            if (m_bStop)
                break;
            m_bWork = false;
            continue;
        }
        // The entry is being written while the write lock is held, so an
        // operation that holds both locks never sees it half-done.
        q.unlock();

        std::optional<MailWriteEntry> rest;
        ApplyWriteEntry(*entry, rest);
        const bool bRetry = rest.has_value();
        if (rest) {
            if (m_bStopping) {
                GetLogger(L"c")->Error(L"mail %d not written before exit: the database stayed locked",
                                       rest->mail.ID);
            } else {
                m_retry = std::move(rest);
            }
        }
        w.unlock();
        if (bRetry) {
            q.lock();
            m_queueChanged.wait_for(q, kBusyRetryPause, [&] { return m_bStop; });
        }
    }
    std::lock_guard<std::mutex> d(m_doneLock);
    m_bWriterDone = true;
    m_doneChanged.notify_all();
}

void CEmailDatabase::ApplyWriteEntry(const MailWriteEntry& entry, std::optional<MailWriteEntry>& rest)
{
    bool bBusy = false;
    if (entry.kind == WriteInsert) {
        InsertEmail(entry.mail, entry.accountId, entry.folderId, U8(entry.body), bBusy);
        if (bBusy)
            rest = entry;
        return;
    }
    // Each statement stands alone: one that fails does not stop the next.
    uint32_t failed = 0;
    const MailEnvelope& mail = entry.mail;
    if ((entry.changeBits & ChangeMove) && !MoveEmail(mail, entry.accountId, entry.folderId, bBusy) && bBusy)
        failed |= ChangeMove;
    if ((entry.changeBits & ChangeContent) && !UpdateEmailContent(mail, U8(entry.body), bBusy) && bBusy)
        failed |= ChangeContent;
    if ((entry.changeBits & ChangeType) && !UpdateEmailType(mail, bBusy) && bBusy)
        failed |= ChangeType;
    if ((entry.changeBits & ChangeUidl) && !UpdateEmailUidl(mail.ID, U8(mail.mUidl), bBusy) && bBusy)
        failed |= ChangeUidl;
    if ((entry.changeBits & ChangeFlags) && !UpdateEmailFlags(mail, bBusy) && bBusy)
        failed |= ChangeFlags;
    if (failed) {
        rest = entry;
        rest->changeBits = failed;
    }
}

// ---- Statements

bool CEmailDatabase::InsertEmail(const MailEnvelope& m, int32_t accountId, int32_t folderId,
                                 const std::string& body, bool& bBusy)
{
    return RunStatement(L"数据库操作错误", bBusy, [&] {
        CppSQLite3Statement st = m_db.compileStatement(
            "INSERT INTO Email (ID, mAccountID, mMailBoxID, mSequenceNumber, mCaseID, mSize, mPriority, "
            "mIsRead, "
            "mReplyMailID, mFwMailID, mIsFlag, mMailType, mMailType_Text2, mIsAskReadReply, mMessageID, "
            "mUidl, "
            "mCreateDate, mCharset, mTrueFromIP, mSubject, mFrom, mTo, mCc, mBcc, mAttachmentList, mZipText, "
            "mZipHtml, mZipSource, mOtherInfo, mSourceSaveFile, mHasAttach, mIsSaveCloud) VALUES (?, ?, ?, "
            "?, ?, "
            "?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
        const std::string empty = EncodeBody(std::string());
        int i = 0;
        st.bind(++i, m.ID);
        st.bind(++i, accountId);
        st.bind(++i, folderId);
        st.bind(++i, m.mSequenceNumber);
        st.bind(++i, m.mCaseID);
        st.bind(++i, m.mSize);
        st.bind(++i, m.mPriority);
        st.bind(++i, m.mIsRead ? 1 : 0);
        st.bind(++i, m.mReplyMailID);
        st.bind(++i, m.mFwMailID);
        st.bind(++i, m.mIsFlag ? 1 : 0);
        st.bind(++i, m.mMailType);
        st.bind(++i, U8(m.mMailType_Text2));
        st.bind(++i, m.mIsAskReadReply ? 1 : 0);
        st.bind(++i, U8(m.mMessageID));
        st.bind(++i, U8(m.mUidl));
        st.bind(++i, U8(m.mCreateDate));
        st.bind(++i, U8(m.mCharset));
        st.bind(++i, U8(m.mTrueFromIP));
        st.bind(++i, U8(m.mSubject));
        st.bind(++i, U8(m.mFrom));
        st.bind(++i, U8(m.mTo));
        st.bind(++i, U8(m.mCc));
        st.bind(++i, U8(m.mBcc));
        st.bind(++i, AttachmentText(m));
        st.bind(++i, empty);
        st.bind(++i, EncodeBody(body));
        st.bind(++i, empty);
        st.bind(++i, U8(m.mOtherInfo));
        st.bind(++i, U8(m.mSourceSaveFile));
        st.bind(++i, m.mHasAttach ? 1 : 0);
        st.bind(++i, m.mIsSaveCloud ? 1 : 0);
        st.execDML();
    });
}

bool CEmailDatabase::UpdateEmailContent(const MailEnvelope& m, const std::string& body, bool& bBusy)
{
    return RunStatement(L"数据库操作错误", bBusy, [&] {
        CppSQLite3Statement st = m_db.compileStatement("UPDATE Email SET mZipText = ?, mZipHtml = ?, "
                                                       "mZipSource = ?, mSourceSaveFile = ?, mHasAttach = ?, "
                                                       "mAttachmentList = ? WHERE ID = ?");
        const std::string empty = EncodeBody(std::string());
        st.bind(1, empty);
        st.bind(2, EncodeBody(body));
        st.bind(3, empty);
        st.bind(4, U8(m.mSourceSaveFile));
        st.bind(5, m.mHasAttach ? 1 : 0);
        st.bind(6, AttachmentText(m));
        st.bind(7, m.ID);
        st.execDML();
    });
}

bool CEmailDatabase::MoveEmail(const MailEnvelope& m, int32_t accountId, int32_t folderId, bool& bBusy)
{
    return RunStatement(L"更新Email所属ID操作错误", bBusy, [&] {
        CppSQLite3Statement st =
            m_db.compileStatement("UPDATE Email SET mAccountID = ?, mMailBoxID = ?, mUidl = ? WHERE ID = ?");
        st.bind(1, accountId);
        st.bind(2, folderId);
        st.bind(3, U8(m.mUidl));
        st.bind(4, m.ID);
        st.execDML();
    });
}

bool CEmailDatabase::UpdateEmailType(const MailEnvelope& m, bool& bBusy)
{
    return RunStatement(L"数据库操作错误", bBusy, [&] {
        CppSQLite3Statement st = m_db.compileStatement(
            "UPDATE Email SET mMailType = ?, mSize = ?, mMailType_Text2 = ?, mHasAttach = ? WHERE ID = ?");
        st.bind(1, m.mMailType);
        st.bind(2, m.mSize);
        st.bind(3, U8(m.mMailType_Text2));
        st.bind(4, m.mHasAttach ? 1 : 0);
        st.bind(5, m.ID);
        st.execDML();
    });
}

bool CEmailDatabase::UpdateEmailUidl(int32_t mailId, const std::string& uidl, bool& bBusy)
{
    return RunStatement(L"更新Email的UID操作错误", bBusy, [&] {
        CppSQLite3Statement st = m_db.compileStatement("UPDATE Email SET mUidl = ? WHERE ID = ?");
        st.bind(1, uidl);
        st.bind(2, mailId);
        st.execDML();
    });
}

bool CEmailDatabase::UpdateEmailFlags(const MailEnvelope& m, bool& bBusy)
{
    return RunStatement(L"数据库更新邮件的状态参数操作错误", bBusy, [&] {
        CppSQLite3Statement st = m_db.compileStatement(
            "UPDATE Email SET mIsRead = ?, mIsFlag = ?, mPriority = ?, mIsSaveCloud = ? WHERE ID = ?");
        st.bind(1, m.mIsRead ? 1 : 0);
        st.bind(2, m.mIsFlag ? 1 : 0);
        st.bind(3, m.mPriority);
        st.bind(4, m.mIsSaveCloud ? 1 : 0);
        st.bind(5, m.ID);
        st.execDML();
    });
}
