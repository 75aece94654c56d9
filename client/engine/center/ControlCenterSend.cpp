// Sending: one thread per mail builds, caches and stores it in the outbox,
// sends it over SMTP, appends it to the server's Sent folder and moves it to
// Sent. Storing a new mail in a folder (drafts) shares the building steps.
#include "client/settings/FolderMap.h"
#include "client/engine/center/ControlCenter.h"
#include "client/engine/protocol/EmailErrors.h"
#include "client/message/EmailMessage.h"
#include "common/Logger.h"
#include "common/MailCache.h"
#include "common/PathHelpers.h"
#include "common/StringConversion.h"
#include "platform/win/Kernel.h"
#include "platform/win/Sync.h"
#include "platform/win/Threads.h"

#include <cstdio>
#include <ctime>
#include <filesystem>

#include <fcntl.h>
#include <unistd.h>

namespace {

// These codes share one int32_t field with mail IDs in MailTaskResult. The ones written out here
// have the top bit set, so the cast in RunSendTask turns them negative: 0x80000011 arrives as
// -2147483631, while a successful send passes the mail's ID.
enum SendError : uint32_t
{
    kErrNoAccount = EmailError::NoAccount,
    kErrBuild = 0x80000011,
    kErrEmlPath = 0x80000013,
    kErrWriteCache = 0x80000014,
    kErrOutbox = 0x80000016,
    kErrSentFolder = 0x80000017,
    kErrGoneFromOutbox = 0x8000000f,
    kErrMoveToSent = 0x80000018,
    kErrQueueUpdate = EmailError::Database,
    kErrSentCopy = kErrorSentCopy,
};

std::wstring LocalTimeText()
{
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    wchar_t text[32];
    // The text takes 19 characters plus the terminator, for example "2024-03-05 09:07:00", so 32
    // leaves room.
    std::wcsftime(text, 32, L"%Y-%m-%d %H:%M:%S", &tm);
    return text;
}

// The mark a mail's cache folder gets the moment the SMTP server accepted
// it, written through to the disk before anything else happens: a program
// ended right then finds it at its next start.
std::wstring AcceptedMarkPath(const MailEnvelope& mail)
{
    return PathJoinW(mail.mSourceSaveFile, L"smtp-accepted");
}

// Only the file's existence counts, not its content, so an empty mark is enough. A mail without a
// cache folder has no place for a mark and counts as not accepted.
bool WasAccepted(const MailEnvelope& mail)
{
    return !mail.mSourceSaveFile.empty() && ::access(WideToUtf8(AcceptedMarkPath(mail)).c_str(), F_OK) == 0;
}

// Creates or empties the mark file, so marking the same mail twice does no harm. True means that
// the file was synced and closed without error; a mail without a cache folder gives false.
bool MarkAccepted(const MailEnvelope& mail)
{
    if (mail.mSourceSaveFile.empty())
        return false;
    const int fd = ::open(WideToUtf8(AcceptedMarkPath(mail)).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    // close stands first in the expression so that the descriptor is released even when fsync
    // failed.
    return ::close(fd) == 0 && synced;
}

// A prefix test, so https locations count as links too. Such attachments have no local file to
// copy.
bool IsLink(const EmailAttachItem& item)
{
    return item.strLocation.rfind(L"http", 0) == 0;
}

} // namespace

// Fills what the caller left open and resets what must not carry over. A sender or creation date
// already given is kept, while the sequence number and the case, reply and forward IDs become 0. A
// priority outside 0 to 10 also becomes 0: 11 turns into 0, 10 stays.
void PrepareSendEnvelope(MailEnvelope& mail, const std::wstring& account)
{
    if (mail.mFrom.empty())
        mail.mFrom = account;
    mail.mCharset = L"UTF-8";
    mail.mIsRead = true;
    mail.mSequenceNumber = mail.mCaseID = mail.mReplyMailID = mail.mFwMailID = 0;
    if (mail.mPriority < 0 || mail.mPriority > 10)
        mail.mPriority = 0;
    if (mail.mCreateDate.empty())
        mail.mCreateDate = LocalTimeText();
}

// Writes the message in binary mode, so its line ends reach the disk unchanged. An empty text
// gives an empty file and true.
bool WriteEmailCache(const std::wstring& path, const std::string& text)
{
    FILE* file = std::fopen(WideToUtf8(path).c_str(), "wb");
    if (!file)
        return false;
    const size_t written = std::fwrite(text.data(), 1, text.size(), file);
    if (written < text.size()) {
        GetLogger(L"AddNewEmailToFolder")->Debug(L"emailMessage.BuildMessage 写邮件至缓存目录出错");
        std::fclose(file);
        DebugTraceW(L"写邮件至缓存目录出错: EmailFile:%s\n", path.c_str());
        return false;
    }
    // fwrite may leave data in the stream's buffer, so a full disk can show up only here. The
    // result of fclose is therefore part of the success.
    return std::fclose(file) == 0;
}

bool CControlCenter::SendEmail(MailEnvelope& mail, const std::string& body, const SafeMailOptions* options,
                               MailTaskCallback callback, void* context)
{
    return SendEmailWithImages(mail, body, options, callback, context, {});
}

// Copies the envelope, body and options into the task, so the caller may change or free its own as
// soon as this returns. The context is kept as a bare pointer and must stay valid until the last
// callback.
bool CControlCenter::SendEmailWithImages(MailEnvelope& mail, const std::string& body,
                                         const SafeMailOptions* options, MailTaskCallback callback,
                                         void* context, std::vector<std::wstring> images)
{
    SendEmailTask task;
    if (options)
        task.options = *options;
    task.insertedImages = std::move(images);
    task.strAccount = mail.mAccountAddress;
    task.envelope = mail;
    task.strBody = body;
    task.pfnCallback = callback;
    task.pContext = context;
    return m_sends.Add(std::move(task));
}

// Reaches the connection that SendEmailPipeline registered under the mail's ID, which exists only
// from just before the SMTP send until the upload to the sent folder is over. The result is true
// in every case and does not tell whether a send was found.
bool CControlCenter::CancelSendEmail(int32_t mailId)
{
    m_sends.WithConnection(mailId, [](CEmailAccounts& connection) { connection.CancelOperation(); });
    return true;
}

// Turns each failure of the pipeline, exceptions included, into one callback with kTaskSendEnded.
// Success is not reported here, because the pipeline does that itself as soon as the SMTP server
// has accepted the mail.
void CControlCenter::RunSendTask(SendEmailTask& task)
{
    uint32_t error = 0;
    std::wstring errorText;
    bool ok = false;
    try {
        ok = SendEmailPipeline(task, error, errorText);
    } catch (const std::exception& e) {
        DebugTraceA("发送邮件异常: %s\n", e.what());
    }
    // A failure that set no code, such as a stop before the send, is passed as -1, since 0 would
    // not read as an error.
    if (!ok && task.pfnCallback)
        task.pfnCallback(MailTaskResult{kTaskSendEnded, error ? static_cast<int32_t>(error) : -1, errorText},
                         task.pContext);
}

// The caller holds the model's lock, because account and the folder pointer point into the model.
// The database insert comes before the model insert, so a mail the database refused does not show
// up in the outbox.
bool CControlCenter::SaveSentEmail(EmailAccount& account, MailEnvelope& mail, const std::string& body)
{
    EmailFolder* outbox = nullptr;
    if (!AddFolderEverywhere(kOutboxFolder, account, outbox))
        return false;
    if (!m_emailDatabase.QueueInsertEmail(mail, body, account.account.Id, outbox->ID)) {
        DebugTraceW(L"发送邮件时在数据库保存邮件出错: EmailMessageID:%s Folder:%s\n", mail.mMessageID.c_str(),
                    kOutboxFolder);
        return false;
    }
    mail.mAccountAddress = account.account.aEmailAddress;
    mail.mFolderPath = kOutboxFolder;
    if (!m_accountList.InsertEmail(account.account.aEmailAddress, kOutboxFolder, mail)) {
        DebugTraceW(L"发送邮件时在内存中保存邮件出错: EmailMessageID:%s Folder:%s\n", mail.mMessageID.c_str(),
                    kOutboxFolder);
        return false;
    }
    return true;
}

// Translates the step at which MoveHeldEmail ended into a send error, with 0 for a completed move.
// The id is passed by value, so the pipeline can hand in mail.ID and let the same envelope receive
// the result.
uint32_t CControlCenter::MoveOutboxMailToSent(const std::wstring& address, int32_t id,
                                              const std::wstring& sentPath, MailEnvelope& moved)
{
    switch (MoveHeldEmail(address, id, kOutboxFolder, sentPath, nullptr, moved)) {
    case MoveStep::Done:
        return 0;
    case MoveStep::Folder:
        return kErrSentFolder;
    case MoveStep::Model:
        return kErrMoveToSent;
    case MoveStep::Stored:
        break;
    }
    DebugTraceW(L"发送邮件在数据库中更新邮件目录失败: Account:%s Folder:%s\n", address.c_str(),
                sentPath.c_str());
    return kErrQueueUpdate;
}

// Moves mails that carry the accepted mark but still lie in the outbox, as happens when the
// program ended between the SMTP send and the move to Sent. The mark is left in place, so a mail
// whose move fails is tried again at the next call.
void CControlCenter::SettleAcceptedSends()
{
    // A running send moves its own mail.
    if (m_sends.Running() > 0)
        return;
    std::list<MailAccountInfo> accounts;
    GetAccountList(accounts);
    for (const MailAccountInfo& a : accounts) {
        std::list<MailEnvelope> outbox;
        // The loop runs over a copy of the outbox, so moving mails out of the real folder does not
        // disturb it.
        GetEmailList(a.aEmailAddress, kOutboxFolder, outbox);
        for (const MailEnvelope& mail : outbox) {
            if (!WasAccepted(mail))
                continue;
            // The server has it: sending it again would deliver it twice.
            MailEnvelope moved;
            const std::wstring sentPath = Utf8ToWide(GetSentFolderName(WideToUtf8(a.aEmailAddress)));
            if (MoveOutboxMailToSent(a.aEmailAddress, mail.ID, sentPath, moved))
                DebugTraceW(L"已发出的邮件移至已发送失败: EmailID:%d\n", mail.ID);
        }
    }
}

// Copies each local attachment into the mail's cache folder and points its location there. Links
// and attachments already located there are left alone. With location "/home/a/docs" and file
// "x.pdf" the source becomes "/home/a/docs/x.pdf"; the separator is added only where it is
// missing.
void CControlCenter::CopyAttachmentsBeside(MailEnvelope& mail)
{
    for (EmailAttachItem& item : mail.mAttachmentList) {
        if (IsLink(item) || item.strLocation == mail.mSourceSaveFile)
            continue;
        std::wstring source = item.strLocation;
        if (!source.empty() && source.back() != L'/')
            source += L'/';
        std::wstring target = mail.mSourceSaveFile;
        if (!target.empty() && target.back() != L'/')
            target += L'/';
        if (beforeAttachmentCopyForTesting)
            beforeAttachmentCopyForTesting(source + item.strFileName);
        std::error_code ec;
        std::filesystem::copy_file(WideToUtf8(source + item.strFileName), WideToUtf8(target + item.strFileName),
                                   std::filesystem::copy_options::skip_existing, ec);
        item.strLocation = mail.mSourceSaveFile;
    }
}

// Runs on the send's own thread and returns true only when every step succeeded. Up to the SMTP
// send a false result means that the mail has not gone out; after it, the mail is delivered and
// false concerns only the copy on the server or the local records.
bool CControlCenter::SendEmailPipeline(SendEmailTask& task, uint32_t& error, std::wstring& errorText)
{
    DebugTraceA("发送邮件过程开始\n");
    error = 0;
    MailEnvelope& mail = task.envelope;
    MailAccountInfo info;
    {
        std::lock_guard<std::recursive_mutex> lock(m_accountList.Mutex());
        EmailAccount* account = nullptr;
        if (!m_accountList.FindEmailAccount(task.strAccount, account)) {
            DebugTraceA("发送邮件时取EmailAccount出错\n");
            error = kErrNoAccount;
            return false;
        }
        // The account is copied so that the slow network steps run without the model's lock. The
        // pointer from FindEmailAccount must not be used after the lock is let go, which is why
        // later steps look the account up again.
        info = account->account;
    }
    const std::wstring& address = info.aEmailAddress;

    CEmailMessage builder;
    builder.SetInsertedImages(task.insertedImages);
    bool bResend = false;
    // A mail counts as a resend only if it has an ID and a cache folder and still lies in the
    // outbox. Its stored message file is then loaded instead of built anew, and no second outbox
    // row is made. A mail with an ID from another folder is built and stored as a new one.
    if (mail.ID != 0 && !mail.mSourceSaveFile.empty()) {
        MailEnvelope stored;
        bResend = m_accountList.FindEmail(address, kOutboxFolder, mail.ID, stored);
    }
    std::wstring emlPath;
    if (!bResend) {
        // The last decimal digit of mMailType decides: 0 is an ordinary mail, any other digit is
        // packed by PackSecureMail, and from 2 on the attachments are set aside first. Type 10 is
        // thus ordinary, 11 is packed without setting aside, and 12 gets both.
        const bool bSecure = mail.mMailType % 10 != 0;
        EmailAttachList aside;
        if (mail.mMailType % 10 >= 2)
            SetAsideSecureAttachments(mail, aside);
        PrepareSendEnvelope(mail, address);
        DebugTraceA("附件处理\n");
        std::string html = task.strBody;
        std::string raw;
        if (!builder.SetData(mail, html, address) || !builder.BuildMessage(builder.m_message, html, raw)) {
            // An unreadable attachment keeps its own code, so the receiver of the callback can
            // tell it from other build errors.
            if (builder.m_lastError == kErrorAttachmentUnreadable) {
                DebugTraceA("发送邮件时附件访问出错，其它程序正在编辑过程中\n");
                error = kErrorAttachmentUnreadable;
            } else {
                DebugTraceA("发送邮件时生成邮件出错\n");
                error = kErrBuild;
            }
            return false;
        }
        builder.m_html = html;
        builder.m_raw = raw;
        if (!MakeEmlPath(mail.mSourceSaveFile, emlPath)) {
            error = kErrEmlPath;
            return false;
        }
        if (!WriteEmailCache(emlPath, raw)) {
            error = kErrWriteCache;
            return false;
        }
        DebugTraceA("生成普通邮件\n");
        // Comes after the message file is written, since it gets that file's path, and before the
        // outbox row is stored. It sets the error itself.
        if (bSecure && !PackSecureMail(task, emlPath, aside, builder, html, error))
            return false;
        bool saved = false;
        {
            // The account may have been removed while the message was built, so it is looked up
            // afresh under the same lock that covers the insert.
            std::lock_guard<std::recursive_mutex> lock(m_accountList.Mutex());
            EmailAccount* account = nullptr;
            saved = m_accountList.FindEmailAccount(address, account) && SaveSentEmail(*account, mail, html);
        }
        if (!saved) {
            DebugTraceW(L"发送邮件时保存邮件出错: EmailMessageID:%s Folder:%s\n", mail.mMessageID.c_str(),
                        kOutboxFolder);
            error = kErrOutbox;
            return false;
        }
    } else {
        if (!MakeEmlPath(mail.mSourceSaveFile, emlPath)) {
            error = kErrEmlPath;
            return false;
        }
        if (!builder.LoadEmlFile(emlPath, false, address) || !builder.m_message) {
            DebugTraceA("发送邮件时生成邮件出错\n");
            error = kErrBuild;
            return false;
        }
    }

    // The last point at which a stop leaves the mail unsent without touching the network. The mail
    // is already in the outbox by now and can be sent from there later. No code is set, so the
    // callback gets -1.
    if (IsStopping(task.strAccount)) {
        DebugTraceA("发送过程取消1\n");
        return false;
    }

    CEmailAccounts holder;
    holder.SetAccount(info);
    // Makes the connection reachable for CancelSendEmail. It is declared after holder and so
    // destroyed before it on each early return, which keeps the queue from holding a pointer to a
    // dead connection.
    CSendQueue::Registration registration(m_sends, mail.ID, &holder);
    if (task.pfnCallback)
        task.pfnCallback(MailTaskResult{kTaskSendStarted, mail.ID, mail.mTo}, task.pContext);
    // On failure the mail stays in the outbox without the accepted mark, so SettleAcceptedSends
    // leaves it there and it can be sent again.
    if (!holder.SendEmail(info, builder.m_message)) {
        error = holder.GetLastError();
        errorText = holder.GetLastErrorText();
        DebugTraceW(L"发送邮件出错: EmailMessageID:%s\n", mail.mMessageID.c_str());
        return false;
    }
    // Stands before the callback and the upload, so that even a crash in either finds the mark on
    // disk. A mark that cannot be written is only logged, since the mail is already out.
    if (!MarkAccepted(mail))
        DebugTraceW(L"记录邮件已发出失败: EmailMessageID:%s\n", mail.mMessageID.c_str());
    // Reports success before the server copy and the local move are done. If one of these fails,
    // RunSendTask calls back a second time with kTaskSendEnded and an error code, so receivers
    // must cope with two.
    if (task.pfnCallback)
        task.pfnCallback(MailTaskResult{kTaskSendEnded, mail.ID, mail.mTo}, task.pContext);

    // The server's copy goes to the folder the server calls its sent folder;
    // a server without one gets it made. A copy that fails is reported as
    // such: the mail itself has gone out.
    std::string sentName = GetSentFolderName(WideToUtf8(address));
    std::string uid;
    uint32_t uploadError = 0;
    std::wstring uploadErrorText;
    // Other accounts skip the upload: uid stays empty and sentName only names the local folder the
    // mail is moved to.
    if (info.aReceiveType == 0) {
        std::string used;
        if (holder.UploadSentEmail(info, builder.m_message, sentName, used, uid))
            sentName = used;
        else {
            // Kept apart from error, because the move to Sent must still run and would overwrite
            // it. The code is handed out at the very end.
            uploadError = kErrSentCopy;
            uploadErrorText = holder.GetLastErrorText();
            DebugTraceW(L"上传邮件至已发送目录出错: EmailMessageID:%s\n", mail.mMessageID.c_str());
            // An empty uid makes the later steps record no server copy.
            uid.clear();
        }
    }
    const std::wstring sentPath = Utf8ToWide(sentName);
    // The network work is over, so a cancel must no longer reach this connection while the local
    // steps run.
    registration.Release();

    // The attachments are copied beside the message with the model's lock let
    // go: a slow disk must not hold up the windows' and the receive's reads.
    MailEnvelope stored;
    if (!m_accountList.FindEmail(address, kOutboxFolder, mail.ID, stored)) {
        DebugTraceW(L"发送邮件将邮件上传到已发送后,内存中发送目录下寻找邮件失败: EmailMessageID:%s "
                    L"emailUID:%s\n",
                    mail.mMessageID.c_str(), Utf8ToWide(uid).c_str());
        error = kErrGoneFromOutbox;
        return false;
    }
    CopyAttachmentsBeside(stored);
    {
        std::lock_guard<std::recursive_mutex> lock(m_accountList.Mutex());
        EmailAccount* account = nullptr;
        // The mail is read again because it may have changed or left the outbox during the
        // copying. Only the UID and the attachment list are set on the fresh envelope, so other
        // changes made meanwhile survive.
        MailEnvelope now;
        if (!m_accountList.FindEmailAccount(address, account) ||
            !m_accountList.FindEmail(address, kOutboxFolder, mail.ID, now)) {
            DebugTraceW(L"发送邮件将邮件上传到已发送后,内存中发送目录下寻找邮件失败: EmailMessageID:%s "
                        L"emailUID:%s\n",
                        mail.mMessageID.c_str(), Utf8ToWide(uid).c_str());
            error = kErrGoneFromOutbox;
            return false;
        }
        now.mUidl = Utf8ToWide(uid);
        now.mAttachmentList = stored.mAttachmentList;
        m_accountList.UpdateEmailEnvelop(*account, kOutboxFolder, now);
    }
    error = MoveOutboxMailToSent(address, mail.ID, sentPath, mail);
    if (error)
        return false;
    // The model got the UID above; this brings the database row in line. Without a server copy
    // there is nothing to record.
    if (!uid.empty() && !m_emailDatabase.QueueUidlUpdate(mail.ID, uid)) {
        DebugTraceA("发送邮件在数据库中更新邮件UDI失败: emailID:%d emailUID:%s\n", mail.ID, uid.c_str());
        error = kErrQueueUpdate;
        return false;
    }
    // Returns false although the mail was delivered and already lies in Sent; the code tells the
    // receiver that just the server's copy is lacking.
    if (uploadError) {
        error = uploadError;
        errorText = uploadErrorText;
        return false;
    }
    DebugTraceA("发送邮件成功: emailID:%d emailUID:%s\n", mail.ID, uid.c_str());
    return true;
}

bool CControlCenter::StopSendEmail(const std::wstring& account)
{
    m_sends.Stop(account);
    return true;
}

void CControlCenter::WaitForSends()
{
    m_sends.WaitAll();
}

bool CControlCenter::AddNewEmailToFolder(const std::wstring& address, const std::wstring& folderPath,
                                         MailEnvelope& mail, const std::string& body)
{
    return AddNewEmailToFolderWithImages(address, folderPath, mail, body, {});
}

// Builds and uploads without the model's lock and takes it only at the start, to find or make the
// folder, and at the end, to record the mail. False can therefore also come after the message file
// was written or the upload succeeded.
bool CControlCenter::AddNewEmailToFolderWithImages(const std::wstring& address, const std::wstring& folderPath,
                                                   MailEnvelope& mail, const std::string& body,
                                                   std::vector<std::wstring> images)
{
    CLogger* log = GetLogger(L"AddNewEmailToFolder");
    log->Debug(L"AddNewEmailToFolder");
    MailAccountInfo info;
    int32_t folderId = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(m_accountList.Mutex());
        EmailAccount* account = nullptr;
        if (!m_accountList.FindEmailAccount(address, account))
            return false;
        info = account->account;
        log->Debug(L"FindEmailFolder");
        EmailFolder* folder = nullptr;
        if (!AddFolderEverywhere(folderPath, *account, folder))
            return false;
        // Only the ID is kept, because the folder pointer may not be used once the lock is
        // released.
        folderId = folder->ID;
    }
    PrepareSendEnvelope(mail, address);
    log->Debug(L"emailMessage.SetData");
    CEmailMessage builder;
    builder.SetInsertedImages(std::move(images));
    std::string html = body;
    std::string raw;
    if (!builder.SetData(mail, html, address) || !builder.BuildMessage(builder.m_message, html, raw)) {
        log->Debug(L"!emailMessage.SetData");
        DebugTraceA("保存邮件时生成邮件出错\n");
        return false;
    }
    log->Debug(L"emailMessage.BuildMessage");
    log->Debug(L"emailMessage.BuildMessage strSourceSaveFilepath:%s", mail.mSourceSaveFile.c_str());
    std::wstring emlPath;
    if (!MakeEmlPath(mail.mSourceSaveFile, emlPath))
        return false;
    log->Debug(L"emailMessage.BuildMessage strEmlFileName:%s", emlPath.c_str());
    if (!WriteEmailCache(emlPath, raw))
        return false;
    log->Debug(L"emailMessage.BuildMessage emailAccountPara");
    if (info.aReceiveType == 0) {
        CEmailAccounts holder;
        holder.SetAccount(info);
        std::string uid;
        // The upload comes before any local record, so a refused upload leaves no row that lacks
        // its server copy.
        if (!holder.UploadEmail(info, builder.m_message, WideToUtf8(folderPath), uid)) {
            log->Debug(L"上传邮件至目录出错 mstrFolder:%s", folderPath.c_str());
            DebugTraceW(L"上传邮件至目录出错: EmailMessageID:%s emailUID:%s\n", mail.mMessageID.c_str(),
                        Utf8ToWide(uid).c_str());
            return false;
        }
        // Set before the inserts below, so the row and the model's entry carry the UID from the
        // start, and needed for the check against mails already received.
        mail.mUidl = Utf8ToWide(uid);
    }
    // Lets a test act in the gap between the upload and the lock, where a receive could fetch the
    // same mail.
    if (afterUploadForTesting)
        afterUploadForTesting(mail);
    // A receive of the folder may have brought the uploaded copy down since
    // the upload: that row is the mail. The check and the record share the
    // model's lock with the receive's, so one of the two records it.
    std::lock_guard<std::recursive_mutex> lock(m_accountList.Mutex());
    EmailFolder* folder = nullptr;
    // The folder may have been removed during the upload, so it is looked up again and its absence
    // ends the call.
    if (!m_accountList.FindAccountFolder(address, folderPath, folder))
        return false;
    // Only uploaded mails have a server UID to compare. When the receive was first, the mail takes
    // over the ID of that row and nothing is inserted; a second insert would show the mail twice.
    if (const HeldMail* held = info.aReceiveType == 0 ? HeldUid(m_accountList, *folder, mail.mUidl) : nullptr) {
        mail.ID = held->ID;
        mail.mAccountAddress = address;
        mail.mFolderPath = folderPath;
        log->Debug(L"保存邮件已由接收取回: emailID:%d emailUID:%s", mail.ID, mail.mUidl.c_str());
        return true;
    }
    if (!m_emailDatabase.QueueInsertEmail(mail, html, info.Id, folderId)) {
        log->Debug(L"保存邮件时保存数据库失败: Account:%s Folder:%s\n", address.c_str(), folderPath.c_str());
        DebugTraceW(L"保存邮件时保存数据库失败: Account:%s Folder:%s\n", address.c_str(), folderPath.c_str());
        return false;
    }
    mail.mAccountAddress = address;
    mail.mFolderPath = folderPath;
    if (!m_accountList.InsertEmail(address, folderPath, mail)) {
        log->Debug(L"保存邮件时保存到内存失败: EmailMessageID:%s emailUID:%s", mail.mMessageID.c_str(),
                   mail.mUidl.c_str());
        DebugTraceW(L"保存邮件时保存到内存失败: EmailMessageID:%s emailUID:%s\n", mail.mMessageID.c_str(),
                    mail.mUidl.c_str());
        return false;
    }
    log->Debug(L"保存邮件成功: emailID:%d emailUID:%s", mail.ID, mail.mUidl.c_str());
    DebugTraceW(L"保存邮件成功: emailID:%d emailUID:%s\n", mail.ID, mail.mUidl.c_str());
    return true;
}
