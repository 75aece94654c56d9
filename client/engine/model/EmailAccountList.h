// The engine's in-memory model of accounts, their folder trees, the folders'
// mails and the signatures. One re-entrant lock guards everything reachable
// from it: operations that hand out references run under a caller that holds
// Lock(); copies may be used without it.
#pragma once

#include "records/MailRecords.h"
#include "client/engine/SignInfo.h"
#include "client/engine/model/HeldMail.h"
#include "client/engine/model/OpenTable.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// One node of a folder tree as handed to the mailbox tree.
struct EmailFolderNode
{
    std::wstring strName;
    std::list<EmailFolderNode> children;
};

// Mail id and UID -> the mail in a folder's list, kept beside the list so
// that a lookup does not walk it. A copy starts empty; a list changed behind
// the model's back is noticed by its size or by Clear and indexed again.
// Two open tables of positions: a slot costs one position, and the key is
// read from the mail it names; the list's end is the free slot.
class MailIdIndex
{
public:
    MailIdIndex() = default;
    MailIdIndex(const MailIdIndex&) {}
    MailIdIndex& operator=(const MailIdIndex&)
    {
        Clear();
        return *this;
    }
    typedef std::list<HeldMail>::iterator Position;
    // mails.end() when the id is not there.
    Position Find(std::list<HeldMail>& mails, int32_t id);
    // The first mail of the list that holds the UID; mails.end() when none
    // does or the UID is empty.
    Position FindUid(std::list<HeldMail>& mails, std::string_view uid);
    void Add(Position mail, size_t listSize);
    // Before the mail leaves the list; listSize is the size it leaves.
    void Remove(Position mail, size_t listSize);
    // After the mail's UID was changed in place from `before`.
    void UidChanged(const HeldMail& mail, std::string_view before);
    void Clear()
    {
        m_byId.Clear();
        m_byUid.Clear();
        m_bValid = false;
    }

private:
    // Indexes the list again unless the index is complete.
    void Update(std::list<HeldMail>& mails);

    OpenTable<Position, FreeSlot::Given> m_byId;
    // Mails with a UID only.
    OpenTable<Position, FreeSlot::Given> m_byUid;
    size_t m_listSize = 0;
    bool m_bValid = false;
};

// Which mails of a folder changed, in order, so that a refill of the view can
// take just those. Stamps come from one counter of the process: a stamp of
// another folder, or of one removed and made again, is never taken for this
// one's. The log keeps the last kMost changes; before `from` it is lost.
struct FolderChanges
{
    static constexpr size_t kMost = 4096;
    FolderChanges() : stamp(Next()), from(stamp) {}
    void Note(int32_t id);
    // The whole folder changed (read, swapped, cleared): no log before now.
    void Lose();
    // False where the log does not reach back to `since`; else the ids
    // changed after it, each once.
    bool Since(uint64_t since, std::vector<int32_t>& ids) const;
    static uint64_t Next();

    uint64_t stamp;
    uint64_t from;
    std::vector<std::pair<uint64_t, int32_t>> log;
};

struct EmailFolder
{
    int32_t ID = 0;                    // EmailBox row id; 0 until the database gave one
    std::wstring strName;              // own name, one level of the path
    int32_t nParentID = 0;             // id of the folder above, 0 at the top
    std::list<HeldMail> listEmail;     // newest first by mCreateDate; until bLoaded only mails put in since the start
    std::list<EmailFolder> listChild;
    std::wstring strNumber;    // server mails older than those held; empty for none
    uint32_t nUidValidity = 0; // IMAP UIDVALIDITY the held UIDs belong to; 0 unknown
    MailIdIndex mailIndex;     // of listEmail
    // False while the folder's mails are only in the database: they are read
    // on the folder's first use, not at start.
    bool bLoaded = true;
    // Of listEmail; a change of it is noted here.
    FolderChanges changes;
};

struct EmailAccount
{
    MailAccountInfo account;
    std::list<EmailFolder> folders;
    int32_t nNewMailSignId = 0;
    int32_t nReplySignId = 0;
    std::wstring strSm9Password;
    std::wstring strCookie;
    int32_t nCookieTime = 0;
};

// IMAP: 1-based index in the folder's UID list -> UID. POP3: UIDL -> number.
typedef std::map<int, std::string> ImapUidList;
typedef std::map<std::wstring, int> Pop3UidList;

class EmailAccountList
{
public:
    EmailAccountList() = default;
    EmailAccountList(const EmailAccountList&) = delete;
    EmailAccountList& operator=(const EmailAccountList&) = delete;

    std::recursive_mutex& Mutex() { return m_lock; }

    // Reads a folder's mails from the database, newest first; `newest`, when
    // set, is given the first of them while the rest is read.
    typedef std::function<bool(int32_t folderId, std::list<HeldMail>& mails, const FolderPageSink& newest)>
        FolderReader;
    // Reads one mail's row from the database: the id of the folder that
    // holds it, 0 when none does.
    typedef std::function<int32_t(int32_t mailId, HeldMail& mail)> MailReader;
    void SetReaders(FolderReader reader, MailReader mailReader);
    // Under the caller's lock: a folder not read yet is read now. Every
    // operation on a folder's mails passes here first.
    void EnsureLoaded(EmailFolder& folder);
    // Reads the folder's mails without holding the lock while the database
    // answers (a thread that only shows a folder need not wait for it). A
    // read of the folder by another thread already on its way serves the
    // caller too: it waits for that one, never under the lock, and its
    // `newest` gets that read's page.
    bool LoadFolder(const std::wstring& address, const std::wstring& path, const FolderPageSink& newest = nullptr);
    bool IsFolderLoaded(const std::wstring& address, const std::wstring& path);
    // Where a read of the folder is on its way (LoadFolder's, on any thread):
    // true, and `newest` is given that read's page, now if it is in, else
    // when it comes (never, for a folder no larger than a page).
    bool FollowRead(const std::wstring& address, const std::wstring& path, FolderPageSink newest);
    // Folders and rows read from the database since the model was made.
    size_t FoldersRead() const { return m_nFoldersRead.load(); }
    size_t RowsRead() const { return m_nRowsRead.load(); }
    // Loads that waited for another thread's read of their folder.
    size_t ReadsAwaited() const { return m_nReadsAwaited.load(); }

    // Accounts.
    bool AddAccount(MailAccountInfo account);
    bool FindEmailAccount(const std::wstring& address, EmailAccount*& account);
    bool CopyAllAccounts(std::list<MailAccountInfo>& accounts);
    bool RemoveAccount(const std::wstring& address);

    // Folders. FindFolder runs under the caller's lock.
    static bool FindFolder(std::list<EmailFolder>& list, const std::wstring& path, EmailFolder*& folder);
    bool FindFolderOfAccount(EmailAccount& account, const std::wstring& path, EmailFolder*& folder);
    bool FindAccountFolder(const std::wstring& address, const std::wstring& path, EmailFolder*& folder);
    bool AddFolderPath(const std::wstring& address, const std::wstring& base, const std::wstring& path);
    bool AddFolder(EmailAccount& account, EmailFolder record);
    bool GetFolderTree(const std::wstring& address, EmailFolderNode& node);
    static bool CopyFolderTree(const std::list<EmailFolder>& list, std::list<EmailFolderNode>& nodes);

    // Mails. The model holds them compactly: finding one gives a copy, and a
    // change is made through Edit*, which stores the edited copy back.
    bool InsertEmail(const std::wstring& address, const std::wstring& path, const MailEnvelope& mail);
    bool FindEmail(const std::wstring& address, const std::wstring& path, int32_t id, MailEnvelope& mail);
    // FindEmail's mail as the model holds it: its texts shared, not copied.
    bool FindHeldMail(const std::wstring& address, const std::wstring& path, int32_t id, HeldMail& mail);
    bool EditEmail(const std::wstring& address, const std::wstring& path, int32_t id,
                   const std::function<void(MailEnvelope&)>& edit);
    // Over the top-level folders of every account. A mail of a folder not
    // read yet is read from the database alone; the folder stays unread.
    bool FindEmailByID(int32_t id, EmailAccount*& account, EmailFolder*& folder, MailEnvelope& mail);
    // Where one mail is, its folder not read for it: the model's copy
    // (Held: its folder read, or the mail put into a folder not read yet),
    // or only the folder's stored rows (Stored: `folderId` names the folder).
    enum class MailPlace
    {
        None,
        Held,
        Stored
    };
    MailPlace FindHeldOnly(const std::wstring& address, const std::wstring& path, int32_t id, MailEnvelope& mail,
                           int32_t& folderId);
    // Edits the model's copy of the mail when it holds one; false when it
    // does not, and the folder is not read for it. A read of the folder on
    // its way is waited for first, as its rows may be older than a write
    // just made. Not under the caller's lock.
    bool EditIfHeld(const std::wstring& address, const std::wstring& path, int32_t id,
                    const std::function<void(MailEnvelope&)>& edit);
    bool UpdateEmailEnvelop(EmailAccount& account, const std::wstring& path, const MailEnvelope& mail);
    // The folder's mails as envelopes of the account and path given.
    void CopyMails(EmailFolder& folder, const std::wstring& address, const std::wstring& path,
                          std::list<MailEnvelope>& mails);
    // Unless the folder's digest equals `digest` (then true, and `mails` left
    // alone): `mails` emptied and given the folder's mails as CopyMails does.
    // `digest` ends as the folder's digest. It names each record's numbers,
    // flags and block of texts (HeldMail::AddStateToDigest), so it tells the
    // same texts while the blocks of the former copy are held: the caller of
    // the held kind keeps that copy as its rows.
    bool CopyMailsUnlessSame(EmailFolder& folder, const std::wstring& address, const std::wstring& path,
                             std::list<MailEnvelope>& mails, uint64_t& digest);
    // As CopyMails and CopyMailsUnlessSame, the mails as the model holds them.
    void CopyHeldMails(EmailFolder& folder, const std::wstring& address, const std::wstring& path,
                       HeldMailList& mails);
    bool CopyHeldMailsUnlessSame(EmailFolder& folder, const std::wstring& address, const std::wstring& path,
                                 HeldMailList& mails, uint64_t& digest);
    // The mails changed since the copy of stamp `stamp` (HeldMailList::stamp),
    // and `stamp` made the folder's now; false where the folder's log does
    // not reach back to it (a copy is needed then).
    bool CopyHeldMailChanges(EmailFolder& folder, uint64_t& stamp, HeldMailChanges& changes);
    bool RemoveEmail(EmailAccount& account, const std::wstring& path, int32_t id);
    // The target is not read for it. A uid given is the mail's new UID there;
    // moved, when given, is the mail as the target holds it.
    bool MoveEmail(EmailAccount& account, int32_t id, const std::wstring& source, const std::wstring& target,
                   const std::wstring* uid = nullptr, MailEnvelope* moved = nullptr);
    // Appends at the end of the folder's list, as the receive loop stores new mail.
    bool AppendEmail(const std::wstring& address, const std::wstring& path, const MailEnvelope& mail);

    // Signatures. FindSign runs under the caller's lock.
    bool FindSign(int32_t id, SignInfo*& sign);
    bool GetAccountSigns(const std::wstring& address, SignInfo*& newMail, SignInfo*& reply);
    bool SetAccountSigns(const std::wstring& address, int32_t newMailId, int32_t replyId);
    bool AddSign(const SignInfo& sign);
    bool DeleteSign(int32_t id);
    std::list<SignInfo>& GetSignList() { return m_signs; }

    // New-mail selection: what remains in the list is what the receive fetches next.
    bool SelectNewImapUids(EmailFolder& folder, ImapUidList& list);
    // The same against the folder's UIDs given (StoredUids), not its mails:
    // the folder is not read for it.
    static void SelectNewImapUids(EmailFolder& folder, ImapUidList& list, const StoredUids& held);
    // The UIDs of the mails the folder holds now (for a folder not read, those
    // put in since the start), appended to `uids` unsorted.
    static void AddHeldUids(const EmailFolder& folder, StoredUids& uids);
    // One mail's entry, unless its UID text names no number.
    static void AddStoredUid(StoredUids& uids, int32_t id, std::string_view uid, bool read, bool flag);
    // A UID text as StoredUid keeps it; 0 for none.
    static uint32_t StoredUidNumber(std::string_view uid);
    // The entries of the UID's number.
    static std::pair<StoredUids::const_iterator, StoredUids::const_iterator>
    UidEntries(const StoredUids& uids, std::string_view uid);
    static void SortUids(StoredUids& uids);
    // Whether a mail of `uids` has the UID.
    static bool HoldsUid(const StoredUids& uids, std::string_view uid);
    // Removes the model's copy of the mail when it holds one, as EditIfHeld
    // edits it: None when the folder is not there, Held when the copy went,
    // Stored when the folder was never read and holds no copy. Not under the
    // caller's lock.
    MailPlace RemoveIfHeld(const std::wstring& address, const std::wstring& path, int32_t id);
    bool SelectOlderImapUids(EmailFolder& folder, ImapUidList& list, int wanted);
    bool SelectNewPop3Uids(EmailAccount& account, Pop3UidList& list, int& trimmed);
    bool SelectOlderPop3Uids(EmailAccount& account, Pop3UidList& list, int& dropped, int wanted);

    // Empties signatures, then accounts.
    void Clear();
    // As Clear, for the program's end: the accounts' folders and mails are
    // left to the process's end instead of being freed one by one.
    void ClearForEnd();

private:
    // False, and the list emptied, when a folder of the account could not be read.
    bool RemoveHeldUidls(EmailAccount& account, Pop3UidList& list, const std::function<void(int)>& seen);
    HeldMail* FindInFolder(EmailFolder& folder, int32_t id);
    // EditIfHeld's and RemoveIfHeld's walk: `act` on the held copy, under the lock.
    MailPlace ActIfHeld(const std::wstring& address, const std::wstring& path, int32_t id,
                        const std::function<void(EmailFolder&, std::list<HeldMail>::iterator)>& act);
    // The digest walk of the CopyMailsUnlessSame kinds: clear then take each
    // mail, unless the folder's digest is `digest`.
    bool CopyUnlessSame(EmailFolder& folder, uint64_t& digest, const std::function<void()>& clear,
                        const std::function<void(const HeldMail&)>& take);
    // Stores the edited copy into the held mail, keeping the index right.
    static void SetHeld(EmailFolder& folder, HeldMail& held, const MailEnvelope& mail);
    // Takes the mails read from the database into the folder, which is read then.
    void TakeRead(EmailFolder& folder, std::list<HeldMail>& read);
    // Adds the mail before `before`, or replaces the one of its id that the
    // database already gave the folder when it was read.
    void PlaceMail(EmailFolder& folder, std::list<HeldMail>::iterator before, const MailEnvelope& mail);

    std::list<EmailAccount> m_accounts;
    FolderReader m_readFolder;
    MailReader m_readMail;
    std::atomic<size_t> m_nFoldersRead{0};
    std::atomic<size_t> m_nRowsRead{0};
    std::atomic<size_t> m_nReadsAwaited{0};
    // Ids of the folders LoadFolder reads now.
    std::mutex m_readingLock;
    std::condition_variable m_readingDone;
    std::set<int32_t> m_reading;
    // Of the reads on their way: the pages read, and who waits for one.
    std::map<int32_t, std::shared_ptr<const std::list<HeldMail>>> m_pages;
    std::multimap<int32_t, FolderPageSink> m_pageWaiters;
    std::recursive_mutex m_lock;
    std::list<SignInfo> m_signs;
};

// Leading decimal digits of a UID text; 0 when it does not start with one.
int64_t UidNumber(const std::wstring& text);
int64_t UidNumber(std::string_view text);
