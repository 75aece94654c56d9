// The mail engine's one access object for the mail database VorUzur.sqlite.
// The file is in WAL mode. Changes to mails are queued and written in order
// by the object's own writer thread on its own connection, in batch
// transactions, so the threads that make them never wait for the database;
// other writes take the same connection under the write lock. Reads run on
// the caller's thread on reader connections of their own, lent one per read,
// so a read sees only committed data and never waits for a batch. Reading a
// body first writes and commits that mail's pending change, and deletions
// drop the changes they make pointless. Every value reaches SQLite as a
// bound parameter. Closing checkpoints the log into the file.
#pragma once

#include "records/MailRecords.h"
#include "records/SecurityAccountInfo.h"
#include "client/engine/SignInfo.h"
#include "client/engine/maildb/MailWriteEntry.h"
#include "client/engine/model/HeldMail.h"
#include "common/CppSQLite3.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// The next free mail id, shared by every thread that inserts mails.
extern std::atomic<int32_t> NextEmailId;

// Raises NextEmailId to the highest ID stored in the file plus one, on a
// short-lived connection of its own. Never lowers it, so ids already handed
// out stay unique. False when the file could not be read.
bool InitNextEmailID(const std::string& dbPath);

// "SELECT <the columns ReadEmailRow reads> FROM Email " followed by the rest;
// the account, folder and body columns are not among them.
std::string EnvelopeSelect(const char* rest);
// The same with more columns after those ReadEmailRow reads (", a, b").
std::string EnvelopeSelect(const char* more, const char* rest);

class CEmailDatabase
{
public:
    static constexpr int kBusyTimeoutMs = 60000;
    // How long the destructor waits before it says that the writer is late.
    static constexpr int kStopWaitMs = 5000;

    // VorUzur.sqlite in the program folder.
    static std::string DefaultPath();

    CEmailDatabase();
    // bStartWriter false keeps every queued change in memory until
    // StartWriter (or the destructor, which always writes them).
    explicit CEmailDatabase(const std::string& dbPath, int busyTimeoutMs = kBusyTimeoutMs,
                            bool bStartWriter = true);
    ~CEmailDatabase();
    CEmailDatabase(const CEmailDatabase&) = delete;
    CEmailDatabase& operator=(const CEmailDatabase&) = delete;

    void StartWriter();

    // False when the file could not be opened or brought to this program's
    // version: every call then fails as on a database error, and nothing is
    // written to the file.
    bool IsOpen() const { return m_bOpen; }

    // Folders.
    bool GetAccountFolders(int32_t accountId, std::vector<MailFolderRow>& rows);
    bool InsertFolder(const std::wstring& path, int32_t accountId, int32_t parentId, int32_t& folderId);
    bool RenameFolder(int32_t accountId, const std::wstring& oldPath, const std::wstring& newPath);
    // Deletes the folder's mails and row in one transaction and drops the
    // queued inserts into it.
    bool DeleteFolder(int32_t accountId, int32_t folderId);
    // Deletes the folder's mails (the row stays) and drops the queued inserts into it.
    bool DeleteFolderEmails(int32_t accountId, int32_t folderId);
    // Folder id -> the UIDVALIDITY its stored UIDs belong to, for the account's folders.
    bool GetFolderUidValidities(int32_t accountId, std::map<int32_t, uint32_t>& values);
    bool SetFolderUidValidity(int32_t folderId, uint32_t value);
    // Server deletes that failed, by folder: the UID and the UIDVALIDITY it belonged to.
    bool AddDeleteRetry(int32_t folderId, const std::wstring& uid, uint32_t uidValidity);
    bool GetDeleteRetries(int32_t folderId, std::vector<std::pair<std::wstring, uint32_t>>& rows);
    bool RemoveDeleteRetry(int32_t folderId, const std::wstring& uid);

    // Mails.
    bool GetFolderEmails(int32_t folderId, std::wstring account, std::wstring folderPath,
                         std::vector<MailEnvelope>& mails);
    // Hands every mail of the folder, newest first, to `each` as it is read;
    // one record serves every row. No account address or folder path is set.
    bool ForEachFolderEmail(int32_t folderId, const std::function<void(const MailEnvelope&)>& each);
    // Appends every mail of the folder, newest first, as the model holds it:
    // the values ForEachFolderEmail gives, the texts taken from the row's
    // UTF-8 into the record's one block. On a failure the rows read so far
    // stay in `mails`. `newest`, when set, is given the first rows as a page
    // (FolderPageSink) while the rest is read. `stopped`, asked between
    // batches of rows, ends the read as a failure.
    bool ReadFolderMails(int32_t folderId, std::list<HeldMail>& mails, const FolderPageSink& newest = nullptr,
                         const std::function<bool()>& stopped = nullptr);
    // The mail's row as ReadFolderMails gives it, and the id of the folder
    // whose row holds it; 0 when there is no such row (or it could not be read).
    int32_t ReadHeldMail(int32_t mailId, HeldMail& mail);
    // As ReadHeldMail, after the mail's queued change is written: the row as
    // the changes queued so far leave it.
    int32_t ReadCurrentMail(int32_t mailId, HeldMail& mail);
    // The query's columns are those of EnvelopeSelect, in its order.
    bool ReadEmailRow(CppSQLite3Query& query, MailEnvelope& mail);
    // Id and cache folder of every mail of the folder.
    bool GetFolderSaveFiles(int32_t folderId, std::vector<std::pair<int32_t, std::wstring>>& rows);
    // Id, size and cache folder of each mail of the folder to `each` as they
    // are read, until it answers false.
    bool ForEachFolderBody(int32_t folderId,
                           const std::function<bool(int32_t id, int32_t size, std::wstring path)>& each);
    // Id, UID (UTF-8), read and flagged state of each mail of the folder to
    // `each` as they are read, in no order: what a receive compares with the
    // server's list, without the mails' records. `counted` is told the
    // number of rows first, so that the caller makes room once.
    typedef std::function<void(int32_t id, std::string_view uid, bool read, bool flag)> FolderUidSink;
    bool ForEachFolderUid(int32_t folderId, const std::function<void(size_t rows)>& counted,
                          const FolderUidSink& each);
    // The folder whose row holds the mail; 0 when there is no such row.
    int32_t GetEmailFolderId(int32_t mailId);
    // The cache folder of every mail row and queued change, each as the part
    // after the cache root's name ("<account>/<month>/<name>", no trailing separator).
    bool GetCacheFolders(std::unordered_set<std::string>& folders);
    // True with the text unchanged when there is no such row.
    bool GetEmailHtml(int32_t mailId, std::wstring& html);
    // As GetEmailHtml, but a change of the mail still queued is written first
    // and its body is the answer.
    bool GetEmailContent(int32_t mailId, std::wstring& html);
    bool DeleteEmail(const MailEnvelope& mail);
    bool GetHistoryAddresses(std::vector<std::wstring>& addresses);
    int32_t GetMaxEmailID();

    // Runs before a queued change of the mail is written (tests block there).
    std::function<void(int32_t mailId)> beforeEntryWriteForTesting;

    // Write queue. Bodies and UIDs arrive as UTF-8. All return true.
    bool QueueInsertEmail(MailEnvelope& mail, const std::string& body, int32_t accountId, int32_t folderId);
    bool QueueContentUpdate(const MailEnvelope& mail, const std::string& body);
    bool QueueMoveEmail(const MailEnvelope& mail, int32_t accountId, int32_t folderId);
    bool QueueTypeUpdate(const MailEnvelope& mail);
    bool QueueUidlUpdate(int32_t mailId, const std::string& uidl);
    bool QueueFlagsUpdate(const MailEnvelope& mail);
    // Writes and commits the mail's queued change now (waiting for a batch
    // in flight), so that every read after it sees the change.
    void WritePending(int32_t mailId);
    // Number of changes not yet written.
    size_t PendingWrites();

    // Accounts and their holders (security-center UIDs, empty for none).
    bool GetBoundAccounts(std::vector<MailAccountInfo>& accounts, bool bSignedIn, const std::string& uid);
    bool GetAllAccounts(std::vector<MailAccountInfo>& accounts);
    bool GetAccount(MailAccountInfo& account);
    bool InsertAccount(MailAccountInfo& account, std::string uid);
    bool UpdateAccount(const MailAccountInfo& account, std::string uid);
    // Throws CppSQLite3Exception.
    bool EnsureBinding(const std::string& address, const std::string& uid);
    // Removes one holding; the last one takes the account with its folders and
    // mails, in one transaction.
    bool DeleteAccount(bool& bRemoved, const MailAccountInfo& account, std::string uid);
    // Removes one holding and keeps the account: when no holder is left it
    // becomes bound to none, with its folders and mails as they were.
    bool UnbindAccount(const std::string& address, const std::string& uid);

    // Signatures.
    bool GetSigns(std::vector<SignInfo>& signs);
    bool GetAccountSign(int32_t accountId, int32_t& newMailSign, int32_t& replySign);
    bool SetAccountSign(int32_t accountId, int32_t newMailSign, int32_t replySign);
    bool InsertSign(SignInfo& sign);
    bool UpdateSign(const SignInfo& sign);
    bool DeleteSign(int32_t signId);
    bool DeleteAccountSign(int32_t accountId, int32_t& newMailSign, int32_t& replySign);

    // Security-center accounts.
    bool GetAllSafeCenterAccounts(std::vector<SecurityAccountInfo>& accounts);
    bool GetSafeCenterAccount(std::string name, SecurityAccountInfo& account);
    bool InsertSafeCenterAccount(SecurityAccountInfo& account);
    bool UpdateSafeCenterAccount(SecurityAccountInfo account);
    bool DeleteSafeCenterAccount(SecurityAccountInfo account);

private:
    void Open(const std::string& path);
    void CloseQuietly();
    void Close();

    // One reader connection, lent to one read and given back when it ends.
    class ReadConnection
    {
    public:
        ReadConnection(CEmailDatabase& owner, std::unique_ptr<CppSQLite3DB> db)
            : m_owner(owner), m_db(std::move(db))
        {
        }
        ~ReadConnection() { m_owner.ReturnReader(std::move(m_db)); }
        ReadConnection(const ReadConnection&) = delete;
        ReadConnection& operator=(const ReadConnection&) = delete;
        CppSQLite3DB* operator->() const { return m_db.get(); }
        CppSQLite3DB& operator*() const { return *m_db; }

    private:
        CEmailDatabase& m_owner;
        std::unique_ptr<CppSQLite3DB> m_db;
    };
    // An idle reader connection, or a new one. Statements compiled on it must
    // end before it does. Throws CppSQLite3Exception when none opens.
    ReadConnection Reader();
    std::unique_ptr<CppSQLite3DB> OpenReader();
    void ReturnReader(std::unique_ptr<CppSQLite3DB> db);

    void WriteQueueThread();
    // Writes entries taken from the head of the queue in one transaction;
    // what is not written stays in m_held. False when the file was locked.
    bool WriteBatch(std::vector<MailWriteEntry>& batch);
    // Puts the cache files of the entries' bodies on the disk before their
    // rows name them: one sync of the cache's file system for them all.
    static void MakeBodiesDurable(const MailWriteEntry* entries, size_t count);
    // Writes one entry. Changes that failed only because the file was locked
    // are left in `rest` for another try; other failures are logged and lost.
    void ApplyWriteEntry(const MailWriteEntry& entry, std::optional<MailWriteEntry>& rest);
    // Takes every pending change of the mail out of the queue and the retry
    // slot, merged into one entry. Caller holds both locks.
    std::optional<MailWriteEntry> TakePending(int32_t mailId);
    // WritePending's work; the entry written, if there was one.
    std::optional<MailWriteEntry> WritePendingNow(int32_t mailId);
    // Caller holds the queue lock.
    MailWriteEntry* FindQueuedEmail(int32_t mailId);
    void PushQueued(MailWriteEntry&& entry);
    void EraseQueued(std::list<MailWriteEntry>::iterator it);
    // Puts an entry back at the head, merged with a later change of its mail.
    void RequeueFront(MailWriteEntry&& entry);
    void Enqueue(const MailWriteEntry& change);
    // Drops queued inserts that match; caller holds both locks.
    void DropQueuedInserts(const std::function<bool(const MailWriteEntry&)>& pred);

    bool InsertEmail(const MailEnvelope& mail, int32_t accountId, int32_t folderId, const std::string& body,
                     bool& bBusy);
    bool UpdateEmailContent(const MailEnvelope& mail, const std::string& body, bool& bBusy);
    bool MoveEmail(const MailEnvelope& mail, int32_t accountId, int32_t folderId, bool& bBusy);
    bool UpdateEmailType(const MailEnvelope& mail, bool& bBusy);
    bool UpdateEmailUidl(int32_t mailId, const std::string& uidl, bool& bBusy);
    bool UpdateEmailFlags(const MailEnvelope& mail, bool& bBusy);

    void ReadAccountRow(CppSQLite3Query& query, MailAccountInfo& account);
    void ReadSafeCenterRow(CppSQLite3Query& query, SecurityAccountInfo& account);
    void DeleteAccountRows(int32_t accountId);
    // Rows of a time without a Secret Service hand their passwords to it.
    void MovePasswordsToSecretStore();
    bool DeleteFolderRows(int32_t accountId, int32_t folderId, bool bBox);

    static constexpr size_t kBatchMaxEntries = 10000;
    // Idle reader connections kept for the next reads; more are closed.
    static constexpr size_t kMaxIdleReaders = 4;
    static constexpr std::chrono::milliseconds kBatchMaxTime{250};

    std::list<MailWriteEntry> m_writeQueue; // oldest first
    // Mail id -> its one entry in the queue.
    std::unordered_map<int32_t, std::list<MailWriteEntry>::iterator> m_queueIndex;
    std::mutex m_queueLock;           // guards the queue, m_bWork and m_bStop
    std::recursive_mutex m_writeLock; // held while an entry or any other write runs
    std::condition_variable m_queueChanged;
    bool m_bWork = false;
    bool m_bStop = false;
    std::atomic<bool> m_bStopping{false}; // m_bStop, readable without the queue lock
    // Entries of the last batch not yet written, ahead of the queue. Guarded
    // by the write lock.
    std::vector<MailWriteEntry> m_held;
    // The writer's compiled insert; guarded by the write lock.
    std::unique_ptr<CppSQLite3Statement> m_insertStatement;
    std::thread m_writer;
    std::mutex m_doneLock;
    std::condition_variable m_doneChanged;
    bool m_bWriterDone = false;
    // The writer's connection: used only under the write lock (and by the
    // constructor and destructor, with no other thread about).
    CppSQLite3DB m_db;
    std::string m_path;
    int m_busyTimeoutMs;
    // Guards m_readers only; taken last, after any other lock, and held for
    // pointer work.
    std::mutex m_readersLock;
    std::vector<std::unique_ptr<CppSQLite3DB>> m_readers; // idle
    bool m_bOpen = false;
};

// InitNextEmailID on the program's own database file.
bool InitNextEmailID();

// A stored cache path from a volume mounted elsewhere, moved onto the
// current mount point (g_wstrVolumeLetter). Changes the text only.
void RebaseToVolumeDrive(std::wstring& path);
// A cache path (UTF-8) as the part after the cache root's name, without a
// trailing separator; empty for a path outside any cache root.
std::string_view CacheFolderKey(std::string_view path);
// The address inside "<...>", or the text itself.
std::wstring ExtractAngleAddress(const std::wstring& text);
// One ERROR line "<text>: <SQLite error>" on the engine log "c".
void LogDatabaseError(const CppSQLite3Exception& e, const wchar_t* text);
