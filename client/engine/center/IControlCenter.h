// The one door through which windows, dialogs and background tasks reach
// mail. CControlCenter is its only implementation.
#pragma once

#include "client/settings/EmailServerSetting.h"
#include "records/MailRecords.h"
#include "records/SecurityAccountInfo.h"
#include "client/engine/SignInfo.h"
#include "client/engine/model/EmailAccountList.h"

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <string>
#include <vector>

struct SafeMailOptions;

// What the account-receive thread is working on.
struct ReceiveProgressInfo
{
    std::wstring strAccount;
    int32_t nFolderCount = 0;
    int32_t nFolderIndex = 0;
    std::wstring strFolder;
    int32_t nMailCount = 0;
    int32_t nMailIndex = 0;
    MailEnvelope envelope;
};

// Codes of MailTaskResult::code.
enum MailTaskCode : int32_t
{
    kTaskFolderListReady = 1,
    kTaskFolderDone = 2,
    kTaskAccountDone = 3,
    kTaskMailCached = 5,
    kTaskSendEnded = 8,
    kTaskSendStarted = 9,
    // A mail the engine removed because its server no longer holds it; value is its id.
    kTaskMailGone = 10,
};

// The value of a second kTaskSendEnded after a successful one: the mail went
// out, but the server's sent folder did not take its copy.
inline constexpr uint32_t kErrorSentCopy = 0x80000020;
// The value of kTaskMailCached when the server no longer holds the mail;
// kTaskMailGone follows once the engine removed it.
inline constexpr int32_t kErrorMailGone = static_cast<int32_t>(0x8000000f);

// DecryptEmail's code for a mail whose message has not been downloaded yet.
inline constexpr int32_t kDecryptMessageNotStored = -20;

class IControlCenter
{
public:
    virtual void GetAccountList(std::list<MailAccountInfo>& accounts) = 0;
    virtual bool GetFolderList(const std::wstring& account, std::list<EmailFolderNode>& folders) = 0;
    virtual bool GetEmailList(const std::wstring& account, const std::wstring& folder,
                              std::list<MailEnvelope>& mails) = 0;
    // False while the folder's mails are still only in the database, where
    // GetEmailList would read them on the caller's thread.
    virtual bool IsFolderLoaded(const std::wstring&, const std::wstring&) { return true; }
    // GetEmailList, unless the folder holds what `digest` names (the digest a
    // former call gave; 0 names nothing): then `same` is set and `mails` left
    // alone. `digest` ends as the digest of the folder's mails, or 0; where
    // it is 0 the caller empties `mails` first, as for GetEmailList.
    virtual bool GetEmailListUnlessSame(const std::wstring& account, const std::wstring& folder,
                                        std::list<MailEnvelope>& mails, uint64_t& digest, bool& same)
    {
        same = false;
        digest = 0;
        return GetEmailList(account, folder, mails);
    }
    // GetEmailList on a thread of the engine; done runs there with its answer.
    virtual void ReadEmailList(const std::wstring& account, const std::wstring& folder,
                               std::function<void(std::list<MailEnvelope>& mails)> done)
    {
        std::list<MailEnvelope> mails;
        GetEmailList(account, folder, mails);
        done(mails);
    }
    // ReadEmailList whose answer carries the digest GetEmailListUnlessSame
    // gives for the very mails answered (0: none).
    virtual void
    ReadEmailListWithDigest(const std::wstring& account, const std::wstring& folder,
                            std::function<void(std::list<MailEnvelope>& mails, uint64_t digest)> done)
    {
        ReadEmailList(account, folder,
                      [done = std::move(done)](std::list<MailEnvelope>& mails) { done(mails, 0); });
    }
    // GetEmailListUnlessSame with the mails as the model holds them, and the
    // same digests; `mails` is left alone where `same` is set.
    virtual bool GetHeldMailsUnlessSame(const std::wstring& account, const std::wstring& folder, HeldMailList& mails,
                                        uint64_t& digest, bool& same)
    {
        std::list<MailEnvelope> whole;
        const bool answered = GetEmailListUnlessSame(account, folder, whole, digest, same);
        if (!same) {
            mails.clear();
            for (const MailEnvelope& m : whole)
                mails.Add(m);
        }
        return answered;
    }
    // The folder's mails changed since the copy of stamp `stamp`
    // (HeldMailList::stamp), `stamp` made the folder's now; false where they
    // are not known (the folder copied again is the answer then).
    virtual bool GetHeldMailChanges(const std::wstring& account, const std::wstring& folder, uint64_t& stamp,
                                    HeldMailChanges& changes)
    {
        (void)account;
        (void)folder;
        (void)stamp;
        (void)changes;
        return false;
    }
    // ReadEmailListWithDigest with the mails as the model holds them.
    virtual void ReadHeldMailsWithDigest(const std::wstring& account, const std::wstring& folder,
                                         std::function<void(HeldMailList& mails, uint64_t digest)> done)
    {
        ReadEmailListWithDigest(account, folder,
                                [done = std::move(done)](std::list<MailEnvelope>& whole, uint64_t digest) {
                                    HeldMailList mails;
                                    for (const MailEnvelope& m : whole)
                                        mails.Add(m);
                                    done(mails, digest);
                                });
    }
    // ReadHeldMailsWithDigest that first hands `newest` the folder's newest
    // mails as soon as they are read, when the folder is read now and holds
    // more than them (kFolderFirstPage); `done` follows with all of them.
    virtual void ReadHeldMailsInPages(const std::wstring& account, const std::wstring& folder,
                                      std::function<void(HeldMailList& newest)> newest,
                                      std::function<void(HeldMailList& mails, uint64_t digest)> done)
    {
        (void)newest;
        ReadHeldMailsWithDigest(account, folder, std::move(done));
    }
    virtual bool RecvEmail(const std::wstring& account, MailTaskCallback callback, void* context,
                           const std::wstring& folder, int priority) = 0;
    virtual bool SendEmail(MailEnvelope& mail, const std::string& body, const SafeMailOptions* options,
                           MailTaskCallback callback, void* context) = 0;
    // SendEmail with the local pictures the compose window inserted into the
    // body; an engine that cannot carry them sends the body as it is.
    virtual bool SendEmailWithImages(MailEnvelope& mail, const std::string& body, const SafeMailOptions* options,
                                     MailTaskCallback callback, void* context, std::vector<std::wstring> images)
    {
        (void)images;
        return SendEmail(mail, body, options, callback, context);
    }
    virtual bool CancelSendEmail(int32_t mailId) = 0;
    virtual bool StopRecvEmail(const std::wstring& account) = 0;
    virtual bool RecvEmailByID(const std::wstring& account, const std::wstring& folder, int32_t& mailId,
                               MailTaskCallback callback, void* context) = 0;
    virtual bool GetEmailContent(int32_t mailId, std::wstring& content) = 0;
    virtual bool GetEmailHtml(int32_t mailId, std::wstring& html) = 0;
    virtual bool GetEmailInfo(const std::wstring& account, const std::wstring& folder, int32_t mailId,
                              MailEnvelope& mail) = 0;
    virtual bool ExportEmail(const std::wstring& account, const std::wstring& folder, int32_t mailId,
                             const std::wstring& target) = 0;
    virtual bool ImportEmail(const std::wstring& account, const std::wstring& folder,
                             const std::wstring& file, bool upload) = 0;
    virtual bool CheckEmailSetting(MailAccountInfo& account, int32_t& error) = 0;
    virtual bool CancelCheckEmailSetting() = 0;
    // The server whose step failed in the last account check, for its message.
    virtual std::wstring GetCheckFailedHost() { return std::wstring(); }
    virtual void Init() = 0;
    virtual void Quit() = 0;
    // Quit at the program's end: what the engine holds in memory is left to
    // the process's end.
    virtual void QuitForEnd() { Quit(); }
    // The mail cache lies on the encrypted volume. While it is not ready (its
    // mount runs), Init leaves what reads and writes the cache (the sweep of
    // folders without a row, the queue of missing bodies); true runs what an
    // Init left, before it returns.
    virtual void SetVolumeReady(bool ready) { (void)ready; }
    virtual bool GetRecvProgress(ReceiveProgressInfo& progress) = 0;
    virtual bool GetSendProgress(uint32_t& current, uint32_t& total, int32_t mailId) = 0;
    virtual bool SetEmailState(const std::wstring& account, const std::wstring& folder, int32_t mailId,
                               uint32_t mask, bool read, bool flagged, int32_t priority) = 0;
    virtual bool CreateFolder(const std::wstring& account, const std::wstring& folder) = 0;
    virtual bool MoveEmail(const std::wstring& account, int32_t mailId, const std::wstring& source,
                           const std::wstring& target) = 0;
    virtual bool DeleteEmail(const std::wstring& account, int32_t mailId, const std::wstring& folder) = 0;
    // Hears of every kTaskMailGone on the engine's threads; one listener, the last one set.
    virtual void SetMailGoneListener(std::function<void(MailTaskResult)> listener) { (void)listener; }
    virtual bool DeleteFolder(const std::wstring& account, const std::wstring& folder) = 0;
    virtual bool RenameFolder(const std::wstring& account, const std::wstring& oldPath,
                              const std::wstring& newPath) = 0;
    // Why the calling thread's last CreateFolder, RenameFolder or DeleteFolder
    // failed: an EmailError code, 0 after a success; the text is the server's
    // answer where it gave one.
    virtual uint32_t GetLastFolderError() { return 0; }
    virtual std::wstring GetLastFolderErrorText() { return std::wstring(); }
    virtual bool SetAccountText(const std::wstring& account, const std::wstring& text) = 0;
    virtual bool UpdatePassword(const std::wstring& newPassword) = 0;
    virtual bool ReceivePassword(const std::wstring& typed) = 0;
    // code is set only when the security center is asked for the mail's rule,
    // or to kDecryptMessageNotStored when the mail's message is not in the
    // cache yet (its download is then queued: nothing was decrypted or refused).
    virtual bool DecryptEmail(const std::wstring& account, const std::wstring& folder, int32_t mailId,
                              std::wstring& body, EmailAttachList& attachments, bool& secure,
                              SafeMailOptions* options, int32_t& code) = 0;
    virtual bool DeleteSecFolder(const std::wstring& account, const std::wstring& folder, int32_t mailId) = 0;
    virtual bool AddNewEmailToFolder(const std::wstring& account, const std::wstring& folder,
                                     MailEnvelope& mail, const std::string& body) = 0;
    // AddNewEmailToFolder with the local pictures the body refers to; an
    // engine that cannot embed them stores the body as it is.
    virtual bool AddNewEmailToFolderWithImages(const std::wstring& account, const std::wstring& folder,
                                               MailEnvelope& mail, const std::string& body,
                                               std::vector<std::wstring> images)
    {
        (void)images;
        return AddNewEmailToFolder(account, folder, mail, body);
    }
    virtual bool GetSignList(std::list<SignInfo>*& signs) = 0;
    virtual bool GetSign(int32_t id, SignInfo*& sign) = 0;
    virtual bool GetAccountSign(const std::wstring& account, SignInfo*& newMail, SignInfo*& reply) = 0;
    virtual bool SetAccountSign(const std::wstring& account, int32_t newMailId, int32_t replyId) = 0;
    virtual bool UpdateSign(SignInfo* sign) = 0;
    virtual bool AddSign(SignInfo& sign) = 0;
    virtual bool DeleteSign(const SignInfo& sign) = 0;
    virtual bool GetHistoryAddress(std::vector<std::wstring>& addresses) = 0;
    virtual bool GetAccountCookie(const std::wstring& account, std::wstring& cookie) = 0;
    virtual bool SetAccountCookie(const std::wstring& account, const std::wstring& cookie) = 0;
    virtual bool GetAddressConfiguration(const std::wstring& address, EmailServerSetting& setting) = 0;
    virtual bool DeleteAccount(const std::wstring& account) = 0;
    virtual bool RecvEmailByNum(const std::wstring& account, MailTaskCallback callback, void* context,
                                const std::wstring& folder, int32_t count) = 0;
    virtual bool GetFolderNumber(const std::wstring& account, const std::wstring& folder,
                                 int32_t& number) = 0;
    virtual bool GetAccountPara(const std::wstring& account, MailAccountInfo& info) = 0;
    virtual bool GetNewEmailList(const std::wstring& account,
                                 std::map<std::wstring, std::list<int32_t>>& mails) = 0;
    virtual bool GetSafeCenterAccounts(std::vector<SecurityAccountInfo>& accounts) = 0;
    virtual bool SendPhoneVerificationCode(std::wstring name, std::wstring phone, int32_t& code) = 0;
    virtual bool RegisterSafeCenterAccount(std::wstring name, std::wstring password, std::wstring phone,
                                           std::wstring verificationCode, int32_t& code,
                                           std::wstring& text) = 0;
    // The caller fills Wd_AccountObj, Wd_AccountPwd and Wd_RememberPwd.
    virtual bool LoginSafeCenter(SecurityAccountInfo& account, MailTaskCallback callback, void* context,
                                 int32_t& code) = 0;
    virtual bool LogoutSafeCenter() = 0;
    virtual bool DeleteSafeCenterAccount(std::wstring name) = 0;
    virtual bool WithdrawEmail(const std::wstring& account, int32_t mailId, const std::wstring& folder) = 0;
    virtual bool LoadEmlFile(const std::wstring& account, const std::wstring& file, MailEnvelope& mail,
                             std::string& text) = 0;
    virtual bool MarkEmail(const std::wstring& account, const std::wstring& folder, int32_t mailId) = 0;
    virtual bool ExportDecodedEmail(const std::wstring& cacheFolder, const std::wstring& target,
                                    int32_t mailType) = 0;
    virtual bool BuildEmail(MailEnvelope& mail, const std::string& body, const std::wstring& target,
                            int32_t unused) = 0;

protected:
    ~IControlCenter() = default;
};
