// The mail engine of the process: the model, the database and the download
// workers behind the control-center interface, which hands the receive
// queue, the sends, the folder operations and the signatures to its services.
#pragma once

#include "client/engine/center/DeletePathThread.h"
#include "client/engine/center/DownEmailThread.h"
#include "client/engine/center/DownSingleEmail.h"
#include "client/engine/center/FolderService.h"
#include "client/engine/center/IControlCenter.h"
#include "client/engine/center/ReceiveScheduler.h"
#include "client/engine/center/SafeCenterSession.h"
#include "client/engine/center/SendQueue.h"
#include "client/engine/center/SignatureService.h"
#include "client/engine/maildb/EmailDatabase.h"
#include "client/engine/protocol/EmailAccounts.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <unordered_set>
#include <thread>
#include <vector>

class CEmailMessage;

// The local folder that holds a mail until it has been sent.
inline constexpr const wchar_t* kOutboxFolder = L"6E79710A-CE85-4D94-A7F5-C1BC9F93BC0A";

// Fills the fields a new mail is stored and sent with.
void PrepareSendEnvelope(MailEnvelope& mail, const std::wstring& account);
// Writes a message file whole, replacing it.
bool WriteEmailCache(const std::wstring& path, const std::string& text);
// The folder's mail with this UID, or none (also for an empty UID); under the model's lock.
const HeldMail* HeldUid(EmailAccountList& model, EmailFolder& folder, const std::wstring& uid);

// Returned through the int results of operations that this build does not offer yet.
inline constexpr int32_t kErrorNotAvailable = -1;

// The interface texts that name the mail view's common-folder group (10008)
// and its folders (10009 to 10013) in the loaded language.
void SetGroupFolderTextSource(std::function<std::wstring(int textId)> source);

class CControlCenter : public IControlCenter
{
public:
    // dbPath empty: VorUzur.sqlite in the program folder.
    explicit CControlCenter(const std::string& dbPath = std::string());
    // Virtual: tests and tools delete recording subclasses through this type.
    virtual ~CControlCenter();
    CControlCenter(const CControlCenter&) = delete;
    CControlCenter& operator=(const CControlCenter&) = delete;

    void GetAccountList(std::list<MailAccountInfo>& accounts) override;
    bool GetFolderList(const std::wstring& account, std::list<EmailFolderNode>& folders) override;
    // The group label (text 10008) as account asks for one of the group's
    // five folders over all accounts.
    bool GetGroupEmailList(const std::wstring& folder, std::list<MailEnvelope>& mails);
    bool GetGroupHeldMails(const std::wstring& folder, HeldMailList& mails);
    bool GetEmailList(const std::wstring& account, const std::wstring& folder,
                      std::list<MailEnvelope>& mails) override;
    bool GetEmailListUnlessSame(const std::wstring& account, const std::wstring& folder,
                                std::list<MailEnvelope>& mails, uint64_t& digest, bool& same) override;
    bool IsFolderLoaded(const std::wstring& account, const std::wstring& folder) override;
    void ReadEmailList(const std::wstring& account, const std::wstring& folder,
                       std::function<void(std::list<MailEnvelope>& mails)> done) override;
    bool GetHeldMailChanges(const std::wstring& account, const std::wstring& folder, uint64_t& stamp,
                            HeldMailChanges& changes) override;
    void ReadEmailListWithDigest(
        const std::wstring& account, const std::wstring& folder,
        std::function<void(std::list<MailEnvelope>& mails, uint64_t digest)> done) override;
    bool GetHeldMailsUnlessSame(const std::wstring& account, const std::wstring& folder, HeldMailList& mails,
                                uint64_t& digest, bool& same) override;
    void ReadHeldMailsWithDigest(const std::wstring& account, const std::wstring& folder,
                                 std::function<void(HeldMailList& mails, uint64_t digest)> done) override;
    void ReadHeldMailsInPages(const std::wstring& account, const std::wstring& folder,
                              std::function<void(HeldMailList& newest)> newest,
                              std::function<void(HeldMailList& mails, uint64_t digest)> done) override;
    bool RecvEmail(const std::wstring& account, MailTaskCallback callback, void* context,
                   const std::wstring& folder, int priority) override;
    bool SendEmail(MailEnvelope& mail, const std::string& body, const SafeMailOptions* options,
                   MailTaskCallback callback, void* context) override;
    bool CancelSendEmail(int32_t mailId) override;
    bool SendEmailWithImages(MailEnvelope& mail, const std::string& body, const SafeMailOptions* options,
                             MailTaskCallback callback, void* context, std::vector<std::wstring> images) override;
    bool StopRecvEmail(const std::wstring& account) override;
    bool RecvEmailByID(const std::wstring& account, const std::wstring& folder, int32_t& mailId,
                       MailTaskCallback callback, void* context) override;
    bool GetEmailContent(int32_t mailId, std::wstring& content) override;
    bool GetEmailHtml(int32_t mailId, std::wstring& html) override;
    bool GetEmailInfo(const std::wstring& account, const std::wstring& folder, int32_t mailId,
                      MailEnvelope& mail) override;
    bool ExportEmail(const std::wstring& account, const std::wstring& folder, int32_t mailId,
                     const std::wstring& target) override;
    bool ImportEmail(const std::wstring& account, const std::wstring& folder, const std::wstring& file,
                     bool upload) override;
    bool CheckEmailSetting(MailAccountInfo& account, int32_t& error) override;
    bool CancelCheckEmailSetting() override;
    std::wstring GetCheckFailedHost() override;
    void Init() override;
    void Quit() override;
    void QuitForEnd() override;
    void SetVolumeReady(bool ready) override;
    bool GetRecvProgress(ReceiveProgressInfo& progress) override;
    bool GetSendProgress(uint32_t& current, uint32_t& total, int32_t mailId) override;
    bool SetEmailState(const std::wstring& account, const std::wstring& folder, int32_t mailId, uint32_t mask,
                       bool read, bool flagged, int32_t priority) override;
    bool CreateFolder(const std::wstring& account, const std::wstring& folder) override;
    bool MoveEmail(const std::wstring& account, int32_t mailId, const std::wstring& source,
                   const std::wstring& target) override;
    bool DeleteEmail(const std::wstring& account, int32_t mailId, const std::wstring& folder) override;
    void SetMailGoneListener(std::function<void(MailTaskResult)> listener) override;
    bool DeleteFolder(const std::wstring& account, const std::wstring& folder) override;
    bool RenameFolder(const std::wstring& account, const std::wstring& oldPath,
                      const std::wstring& newPath) override;
    uint32_t GetLastFolderError() override;
    std::wstring GetLastFolderErrorText() override;
    bool SetAccountText(const std::wstring& account, const std::wstring& text) override;
    bool UpdatePassword(const std::wstring& newPassword) override;
    bool ReceivePassword(const std::wstring& typed) override;
    bool DecryptEmail(const std::wstring& account, const std::wstring& folder, int32_t mailId,
                      std::wstring& body, EmailAttachList& attachments, bool& secure,
                      SafeMailOptions* options, int32_t& code) override;
    bool DeleteSecFolder(const std::wstring& account, const std::wstring& folder, int32_t mailId) override;
    bool AddNewEmailToFolder(const std::wstring& account, const std::wstring& folder, MailEnvelope& mail,
                             const std::string& body) override;
    // The pictures are embedded as inline parts.
    bool AddNewEmailToFolderWithImages(const std::wstring& account, const std::wstring& folder, MailEnvelope& mail,
                                       const std::string& body, std::vector<std::wstring> images) override;
    // Runs between a stored or imported mail's upload and its record (tests put a receive there).
    std::function<void(const MailEnvelope&)> afterUploadForTesting;
    // Runs before a sent mail's attachment is copied beside its message (tests block there).
    std::function<void(const std::wstring& file)> beforeAttachmentCopyForTesting;
    // Runs in the sweep of cache folders without a row, once their rows are read (tests block there).
    std::function<void()> sweepRowsReadForTesting;
    bool GetSignList(std::list<SignInfo>*& signs) override;
    bool GetSign(int32_t id, SignInfo*& sign) override;
    bool GetAccountSign(const std::wstring& account, SignInfo*& newMail, SignInfo*& reply) override;
    bool SetAccountSign(const std::wstring& account, int32_t newMailId, int32_t replyId) override;
    bool UpdateSign(SignInfo* sign) override;
    bool AddSign(SignInfo& sign) override;
    bool DeleteSign(const SignInfo& sign) override;
    bool GetHistoryAddress(std::vector<std::wstring>& addresses) override;
    bool GetAccountCookie(const std::wstring& account, std::wstring& cookie) override;
    bool SetAccountCookie(const std::wstring& account, const std::wstring& cookie) override;
    bool GetAddressConfiguration(const std::wstring& address, EmailServerSetting& setting) override;
    bool DeleteAccount(const std::wstring& account) override;
    bool RecvEmailByNum(const std::wstring& account, MailTaskCallback callback, void* context,
                        const std::wstring& folder, int32_t count) override;
    bool GetFolderNumber(const std::wstring& account, const std::wstring& folder, int32_t& number) override;
    bool GetAccountPara(const std::wstring& account, MailAccountInfo& info) override;
    bool GetNewEmailList(const std::wstring& account,
                         std::map<std::wstring, std::list<int32_t>>& mails) override;
    bool GetSafeCenterAccounts(std::vector<SecurityAccountInfo>& accounts) override;
    bool SendPhoneVerificationCode(std::wstring name, std::wstring phone, int32_t& code) override;
    bool RegisterSafeCenterAccount(std::wstring name, std::wstring password, std::wstring phone,
                                   std::wstring verificationCode, int32_t& code, std::wstring& text) override;
    bool LoginSafeCenter(SecurityAccountInfo& account, MailTaskCallback callback, void* context,
                         int32_t& code) override;
    bool LogoutSafeCenter() override;
    bool DeleteSafeCenterAccount(std::wstring name) override;
    bool WithdrawEmail(const std::wstring& account, int32_t mailId, const std::wstring& folder) override;
    bool LoadEmlFile(const std::wstring& account, const std::wstring& file, MailEnvelope& mail,
                     std::string& text) override;
    bool MarkEmail(const std::wstring& account, const std::wstring& folder, int32_t mailId) override;
    bool ExportDecodedEmail(const std::wstring& cacheFolder, const std::wstring& target,
                            int32_t mailType) override;
    bool BuildEmail(MailEnvelope& mail, const std::string& body, const std::wstring& target,
                    int32_t unused) override;

    // Engine-internal services of the workers.
    bool AddFolderEverywhere(const std::wstring& path, EmailAccount& account, EmailFolder*& folder);
    bool SaveFetchedEmail(const std::string& raw, EmailFetchTask& task);
    // One mail: the model's copy, else its stored row as the queued changes
    // leave it; a folder not read yet is not read for it.
    bool GetOneEmailInfo(const std::wstring& account, const std::wstring& folder, int32_t mailId,
                         MailEnvelope& mail);
    // Changes one mail found by id: the model's copy, else the stored row
    // (its folder not read), where what the edit queues is written. The edit
    // may run twice (on the row, then on a copy a read took meanwhile), so it
    // sets values rather than adds to them.
    bool EditEmailByID(int32_t mailId, const std::function<void(MailEnvelope&)>& edit);
    // EditEmailByID's change, the mail's folder known.
    bool EditOneEmail(const std::wstring& account, const std::wstring& folder, int32_t mailId,
                      const std::function<void(MailEnvelope&)>& edit);
    // The receive's view of a folder's UIDs: none when the model holds the
    // folder's mails (fromRows false; they answer), else one read of the
    // stored rows beside the mails put in since the start (fromRows true),
    // no record made. False when the rows could not be read: every UID
    // would look new.
    bool ReadHeldUids(const std::wstring& account, const std::wstring& folder, StoredUids& uids,
                      bool& fromRows);
    // States another client changed that a receive writes row by row into a
    // folder not read; more read the folder (a row alone costs a commit).
    static constexpr size_t kMostRowStateEdits = 256;
    // Reduces the server's list to the new mails, as the receive does, the
    // folder not read for it.
    bool SelectNewFolderUids(const std::wstring& account, const std::wstring& folder, ImapUidList& uids);
    // Deletes a mail the server no longer holds and tells the listener; false when it was not held.
    bool DropGoneEmail(const std::wstring& account, const std::wstring& folder, int32_t mailId);
    bool IsStopping(const std::wstring& account);
    std::wstring GetStopAccount();
    void SetStopAccount(const std::wstring& text);
    // Busy while a receive runs or waits its turn, or an import runs: a
    // waiter that finds it idle has every result.
    bool IsRecvBusy() const;
    size_t SingleTaskCount() { return m_downSingleEmail.TaskCount(); }
    bool IsSingleFetching(int32_t mailId) { return m_downSingleEmail.IsFetching(mailId); }
    EmailAccountList& Model() { return m_accountList; }
    // From the start of a Quit to its end: folder reads give up meanwhile.
    bool Quitting() const { return m_bQuitting.load(); }
    // Sends queued or running; 0 once every accepted mail is sent or in the outbox.
    int32_t PendingSendCount() const { return m_sends.Pending(); }
    int32_t RunningSendCount() const { return m_sends.Running(); }
    // Cancels the running sends of the account ("ALL": every one) and waits until they have ended.
    bool StopSendEmail(const std::wstring& account);
    CEmailDatabase& Database() { return m_emailDatabase; }
    CDownEmailThread& DownEmailThread() { return m_downEmailThread; }
    CSafeCenterClient& SafeCenterClient() { return m_safeCenter.Client(); }

    // Security center.
    void SetSafeCenterAddress(const std::wstring& address);
    bool IsSafeCenterSignedIn() const { return m_safeCenter.IsSignedIn(); }
    SecurityAccountInfo SignedInSafeCenterAccount() const { return m_safeCenter.SignedInAccount(); }
    // Decides between online and offline sign-in; the system's connection state by default.
    void SetConnectionProbe(bool (*probe)()) { m_safeCenter.SetConnectionProbe(probe); }

private:
    // After a change of the mail's row was queued: the model's copy takes
    // the edit too, or, where the model holds none, the row is written now.
    bool EditHeldOrWrittenRow(const std::wstring& account, const std::wstring& folder, int32_t mailId,
                              const std::function<void(MailEnvelope&)>& edit);
    void RunSendTask(SendEmailTask& task);
    bool SendEmailPipeline(SendEmailTask& task, uint32_t& error, std::wstring& errorText);
    bool SaveSentEmail(EmailAccount& account, MailEnvelope& mail, const std::string& body);
    // Copies the attachments kept elsewhere into the mail's cache folder; under no lock.
    void CopyAttachmentsBeside(MailEnvelope& mail);
    enum class MoveStep
    {
        Done,
        Folder,
        Model,
        Stored
    };
    // Every local move of a mail between folders: the model's row, the
    // stored row and a queued body fetch go to the target together; the step
    // that failed. A uid given is the mail's new UID there.
    MoveStep MoveHeldEmail(const std::wstring& address, int32_t id, const std::wstring& source,
                           const std::wstring& target, const std::wstring* uid, MailEnvelope& moved);
    // MoveHeldEmail's move of a mail whose source was never read, from its row.
    MoveStep MoveStoredEmail(const std::wstring& address, int32_t id, int32_t sourceId,
                             const std::wstring& source, const std::wstring& target, const std::wstring* uid,
                             MailEnvelope& moved);
    // The outbox mail to the sent folder, in memory and queued for the
    // database; 0, or the send error code of the step that failed.
    uint32_t MoveOutboxMailToSent(const std::wstring& address, int32_t id, const std::wstring& sentPath,
                                  MailEnvelope& moved);
    // At start: outbox mails the SMTP server had accepted go to Sent.
    void SettleAcceptedSends();
    void WaitForSends();
    // Secure modes: the local attachments travel in the secure package, not in the built message.
    static void SetAsideSecureAttachments(MailEnvelope& mail, EmailAttachList& aside);
    // Turns the cached plain message into the secure envelope mail and/or the
    // SM9 mail its security mode asks for, and reloads the builder from it.
    // html becomes the body text the mail is stored with.
    bool PackSecureMail(SendEmailTask& task, const std::wstring& emlPath, EmailAttachList& aside,
                        CEmailMessage& builder, std::string& html, uint32_t& error);
    bool SendMailEncryptionRules(const std::wstring& emlPath, SendEmailTask task);
    bool DecryptSm9Email(const std::wstring& address, const std::wstring& emlPath, MailEnvelope& parsed,
                         std::wstring& copyPath, std::wstring& body);
    bool DecryptSecureEnvelope(const std::wstring& address, MailEnvelope& mail, const std::wstring& emlPath,
                               std::wstring& body, EmailAttachList& attachments, SafeMailOptions& options,
                               int32_t& code);
    // Fetches the envelope's content key: the saved one where allowed, else the mail's rule.
    bool GetEnvelopeKey(const std::wstring& address, MailEnvelope& mail, const SafeMailOptions& options,
                        bool bUseSavedKey, EncryptionRule& rule, int32_t& code);
    bool ReloadEngine();
    // When the center removes the signed-in account: every loaded account and its mail.
    bool DeleteLoadedAccounts();
    static unsigned __stdcall MissingBodiesThreadProc(void* param);
    // The pass works on this object: waited for before a new load and before the end.
    void WaitMissingBodies();
    void WaitMissingBodiesLocked();
    // The sweep and the missing-bodies pass, when an Init asked for them and
    // the volume is ready; m_volumeLock held.
    void RunVolumeStepsLocked();
    static void DownSingleEmailResultProc(EmailFetchTask task, void* context, const std::string& raw,
                                          int32_t code);
    // One task of the receive scheduler, on its thread, and its steps.
    void RunReceiveTask(const DownAccountTask& task);
    bool IsQuitting() const { return m_receives.IsQuitting(); }
    static constexpr DWORD kQuitReceiveBoundMs = 5000;
    static constexpr DWORD kReceiveStopBoundMs = 10000;
    void ReceiveAccount(const DownAccountTask& task);
    // The server's folders, the asked one first, entered into the model; false
    // (and the requester told) when they could not be listed or entered.
    bool ListServerFolders(const DownAccountTask& task, std::vector<std::wstring>& folders);
    void ReceiveImapFolders(const DownAccountTask& task, const MailAccountInfo& account,
                            const std::vector<std::wstring>& folders, bool& bQueuedAny);
    bool ReceiveImapFolder(const DownAccountTask& task, const MailAccountInfo& account,
                           const std::vector<std::wstring>& folders, size_t index, bool& bQueuedAny);
    void Tell(const DownAccountTask& task, int32_t code, int32_t value);
    bool EnterServerFolders(const DownAccountTask& task, const std::vector<std::wstring>& folders);
    // `stored`, for a folder not read, is what ReadHeldUids gave.
    bool RecvEnvelopList(const std::wstring& account, const std::wstring& folder, const ImapUidList& uids,
                         const DownAccountTask& task, bool& bQueuedAny, const StoredUids* stored = nullptr);
    // Records the folder's UIDVALIDITY; when it changed, the folder's local mails are dropped first.
    bool CheckUidValidity(const std::wstring& account, const std::wstring& path, uint32_t value);
    // The selection of ReceiveImapFolder, from `stored` unless the model holds the folder's mails.
    bool SelectNewUidsOf(const std::wstring& account, const std::wstring& path, ImapUidList& uids,
                         const StoredUids* stored);
    void RefreshHeldStates(const std::wstring& account, const std::wstring& path);
    // The server's states into the model's mails.
    void ApplyHeldStates(const std::wstring& account, const std::wstring& path,
                         const std::map<std::string, int>& states);
    // The same for a folder not read, its UIDs and states from its rows: a
    // changed mail's row changes; more than kMostRowStateEdits read the
    // folder. False when that read failed.
    bool RefreshStoredStates(const std::wstring& account, const std::wstring& path, const StoredUids& stored);
    // A server delete that failed is kept in the database; the next receive of
    // the folder deletes the mail on the server again instead of receiving it.
    void KeepServerDelete(const std::wstring& account, const std::wstring& path, const std::wstring& uid);
    void RetryServerDeletes(const MailAccountInfo& account, const std::wstring& path, ImapUidList& uids);
    // POP3 cannot delete here: a mail deleted here stays out of the receive while the server holds it.
    void SkipDeletedPop3Uids(const MailAccountInfo& account, Pop3UidList& uids);
    bool StoreNewEnvelope(EmailAccount& account, EmailFolder& folder, const std::wstring& path,
                          MailEnvelope& mail, const StoredUids* stored = nullptr);
    void RunCountTask(const DownAccountTask& task);
    // False when the mailbox could not be listed; the requester then got {1, error}.
    bool Pop3Receive(const DownAccountTask& task, const MailAccountInfo& account, bool& bQueuedAny);
    void SetProgress(const std::wstring& account, int folderCount, int folderIndex,
                     const std::wstring& folder);
    void SetMailProgress(int mailCount, int mailIndex, const MailEnvelope& mail);
    void AddNewEmail(const std::wstring& account, const std::wstring& folder, int32_t mailId);
    void ClearNewEmails(const std::wstring& account);
    void LoadAccounts();
    void LoadAccountFolders(const MailAccountInfo& account);
    // Mail folders a killed run left without their row: swept on a thread of
    // its own, no mail folder made meanwhile. m_volumeLock held.
    void RemoveOrphanCacheFolders();
    void SweepCacheRoot(const std::wstring& root);
    void WaitCacheSweepLocked();
    void QueueMissingBodies(const std::wstring& account);
    void StopAccountRecv(const std::wstring& account);
    void SetRecvAccount(const MailAccountInfo& account);
    // The account's settings, and the receive holder disconnected and set to it.
    bool HoldReceiveAccount(const std::wstring& address, MailAccountInfo& account);
    // Writes the account to table Account: updated when its address is stored, inserted otherwise.
    bool SaveAccount(MailAccountInfo& account);
    // One mail's state: the server step (skipped for a mail not on the server),
    // then the model's record and the queued row update.
    bool ChangeEmailState(
        const std::wstring& account, const std::wstring& folder, int32_t mailId,
        const std::function<bool(CEmailAccounts&, const MailAccountInfo&, MailEnvelope&)>& serverStep,
        const std::function<void(MailEnvelope&)>& localChange);

    CDeletePathThread m_deletePathThread;
    // Mails whose fetched body is being stored, so that two fetches of one
    // mail store one after the other, into one cache folder.
    std::mutex m_csSaving;
    std::condition_variable m_savingDone;
    std::set<int32_t> m_saving;
    // Mails whose state is being changed: the server gets both states from
    // the record, so two changes of one mail run one after the other.
    std::mutex m_csChangingState;
    std::condition_variable m_stateChanged;
    std::set<int32_t> m_changingState;
    std::mutex m_csNewEmail;
    std::map<std::wstring, std::map<std::wstring, std::list<int32_t>>> m_listNewEmail;
    // Guards the pass's handle and the volume steps, which the volume's
    // mount may run on its own thread.
    std::mutex m_volumeLock;
    bool m_volumeReady = true;
    bool m_volumeStepsDue = false;
    HANDLE m_hMissingBodiesThread = nullptr;
    // Cache roots swept of crash leftovers: once each, at their first load. A
    // reload (sign-in, sign-out) may run while a draft save or an import has
    // made its folder and not yet queued its row.
    std::set<std::wstring> m_sweptCacheRoots;
    // A reload does not wait for it: it reads no model.
    std::thread m_cacheSweep;
    std::mutex m_csRecvProgress;
    ReceiveProgressInfo m_recvProgress;
    std::mutex m_csCheckAccounts;
    CEmailAccounts* m_pCheckAccounts = nullptr;
    std::wstring m_strCheckFailedHost; // under m_csCheckAccounts
    CEmailAccounts m_recvAccounts;
    std::mutex m_csRecvAccount;
    std::wstring m_strRecvAccount; // the account m_recvAccounts was last set to
    CDownSingleEmail m_downSingleEmail;
    CEmailDatabase m_emailDatabase;
    CDownEmailThread m_downEmailThread;
    EmailAccountList m_accountList;
    CSignatureService m_signatures{m_emailDatabase, m_accountList};
    CFolderService m_folders{
        m_accountList, m_emailDatabase, m_downEmailThread,
        [this](const std::wstring& address, MailAccountInfo& info) { return GetAccountPara(address, info); }};
    // After the database and the model it changes, before the sends that ask it for keys.
    CSafeCenterSession m_safeCenter{m_emailDatabase,
                                    {[this] { ReloadEngine(); }, [this] { return DeleteLoadedAccounts(); }}};
    // Folders read for the windows, one at a time, on m_folderReader.
    struct FolderRead
    {
        std::wstring strAccount;
        std::wstring strFolder;
        std::function<void(HeldMailList&, uint64_t digest)> done;
        // A folder not read at start, looked at for bodiless mails after the windows' reads.
        bool bBodies = false;
        // A window's read that shows the newest mails before the rest.
        std::function<void(HeldMailList& newest)> newest;
    };
    void QueueFolderBodies(const std::wstring& address, const std::wstring& path);
    // The group's list, or the folder's copied unless the same (copy's answer).
    bool ListUnlessSame(const std::wstring& account, const std::wstring& folder, uint64_t& digest, bool& same,
                        const std::function<bool()>& group, const std::function<bool(EmailFolder&)>& copy);
    void FolderReaderRun();
    void StopFolderReader();
    std::mutex m_csFolderReads;
    std::mutex m_csMailGone;
    std::function<void(MailTaskResult)> m_mailGone;
    std::condition_variable m_folderReadsChanged;
    std::list<FolderRead> m_listFolderReads;
    // The windows' reads in m_listFolderReads: a body turn's scan gives way to them.
    std::atomic<int> m_nWindowReadsQueued{0};
    bool m_bStopFolderReads = false;
    std::atomic<bool> m_bQuitting{false};
    // Set once for the program's end: nothing reads the model afterwards.
    std::atomic<bool> m_bEnding{false};
    std::thread m_folderReader;
    std::atomic<int32_t> m_bImportBusy{0};
    // After everything its work uses, so that it goes before them; the sends
    // below ask it for the stop request.
    CReceiveScheduler m_receives{[this](const DownAccountTask& task) { RunReceiveTask(task); },
                                 [this] { m_recvAccounts.CancelOperation(); }};
    // Last, so that it goes first: its sends use everything above.
    CSendQueue m_sends{[this](SendEmailTask& task) { RunSendTask(task); }};
};
