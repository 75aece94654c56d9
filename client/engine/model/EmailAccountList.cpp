/*
 * Holds mail accounts in memory, each with a tree of folders and each folder with a list of mails,
 * and fills a folder from a reader callback when its mails are first needed. One recursive lock
 * guards this model; a second, narrower lock tracks which folders are being read, and where both
 * are needed the model's is taken first. Each folder carries an index by id and UID and a log of
 * changes, and code that alters the mail list must keep both in step. Callers receive copies,
 * digests or change lists taken under the lock, so they can tell later what to refresh. The UID
 * selection near the end compares a server's list with the held mails to pick what to fetch.
 */
#include "client/engine/model/EmailAccountList.h"

#include <algorithm>
#include <functional>
#include <system_error>
#include <thread>
#include <unordered_set>

#include "common/KeptToEnd.h"
#include "common/StringConversion.h"

// Recursive because methods that hold the lock call others that take it again, as MoveEmail does
// with RemoveEmail and InsertEmail.
typedef std::lock_guard<std::recursive_mutex> ModelLock;

// Reads digits up to the first other character: "12ab" gives 12, while "ab" and an empty text give
// 0. Callers take 0 as having no usable number.
template <class Text> static int64_t LeadingNumber(const Text& text)
{
    int64_t value = 0;
    for (auto c : text) {
        if (c < '0' || c > '9')
            break;
        value = value * 10 + (c - '0');
        // The check comes after each digit, so a value that goes on to the next multiplication is
        // at most 2^40 and cannot overflow. A longer number is cut short here and still compares
        // as very large.
        if (value > (int64_t(1) << 40))
            break;
    }
    return value;
}

int64_t UidNumber(const std::wstring& text)
{
    return LeadingNumber(text);
}

int64_t UidNumber(std::string_view text)
{
    return LeadingNumber(text);
}

namespace {

// The cast through 32 unsigned bits keeps a negative id from being sign-extended: -1 hashes as
// 4294967295.
uint64_t IdHash(int32_t id)
{
    return static_cast<uint32_t>(id);
}

uint64_t UidHash(std::string_view uid)
{
    return std::hash<std::string_view>()(uid);
}

// Both hashes are computed from the mail's present contents, so a mail has to be alive, and still
// carry the id and UID it was indexed under, while its slot is worked on.
auto IdOf = [](MailIdIndex::Position mail) { return IdHash(mail->ID); };
auto UidOf = [](MailIdIndex::Position mail) { return UidHash(mail->View(HeldMail::Uidl)); };

auto SameId(int32_t id)
{
    return [id](MailIdIndex::Position mail) { return mail->ID == id; };
}

// Compares addresses, not ids, so that of two records with equal ids or UIDs exactly the one meant
// is matched. List nodes do not move, which keeps the address good as an identity.
auto SameMail(const HeldMail* mail)
{
    return [mail](MailIdIndex::Position held) { return &*held == mail; };
}

} // namespace

// Rebuilds the index unless it still fits the list: marked valid, of the same size, and with this
// very list's end as its empty mark. Swapping one mail for another leaves the size unchanged and
// would go unnoticed here, so changes to the list must be reported through Add and Remove or
// followed by Clear.
void MailIdIndex::Update(std::list<HeldMail>& mails)
{
    if (m_bValid && m_listSize == mails.size() && m_byId.Empty() == mails.end())
        return;
    m_byId.Clear(mails.end());
    m_byUid.Clear(mails.end());
    // Mails without a UID stay out of the UID table, so its room is counted separately from the
    // list's size.
    size_t uids = 0;
    for (const HeldMail& m : mails)
        uids += m.View(HeldMail::Uidl).empty() ? 0 : 1;
    m_byId.Reserve(mails.size(), IdOf);
    m_byUid.Reserve(uids, UidOf);
    for (auto it = mails.begin(); it != mails.end(); ++it) {
        // The first of equal ids, as a walk finds it.
        m_byId.Insert(it, IdHash(it->ID), SameId(it->ID), IdOf);
        if (const std::string_view uid = it->View(HeldMail::Uidl); !uid.empty())
            m_byUid.InsertAnother(it, UidHash(uid), UidOf);
    }
    m_listSize = mails.size();
    m_bValid = true;
}

// Gives the list's end when no mail has the id, since that end is the table's empty mark. The call
// may walk the whole list first if the index was dropped.
MailIdIndex::Position MailIdIndex::Find(std::list<HeldMail>& mails, int32_t id)
{
    Update(mails);
    return m_byId.Find(IdHash(id), SameId(id));
}

MailIdIndex::Position MailIdIndex::FindUid(std::list<HeldMail>& mails, std::string_view uid)
{
    // Mails with an empty UID are not indexed, and many mails may lack one, so an empty UID
    // matches nothing.
    if (uid.empty())
        return mails.end();
    Update(mails);
    Position found = mails.end();
    size_t matches = 0;
    // Different texts may share a hash, so each candidate's UID is compared in full. The visit
    // ends at the second match, because by then the table alone cannot say which mail comes first
    // in the list.
    m_byUid.VisitRun(UidHash(uid), [&](Position mail) {
        if (mail->View(HeldMail::Uidl) == uid) {
            found = mail;
            ++matches;
        }
        return matches < 2;
    });
    if (matches < 2)
        return found;
    // The same UID twice (a mail moved in from another folder): the first, as a walk finds it.
    return std::find_if(mails.begin(), mails.end(), [&](const HeldMail& m) { return m.View(HeldMail::Uidl) == uid; });
}

// Call it after the mail is in the list, with the size that includes it: an index built over 5
// mails accepts a size of 6. With another size a change was missed, and the index is dropped for
// the next lookup to rebuild.
void MailIdIndex::Add(Position mail, size_t listSize)
{
    // Only an index that was complete before the mail came stays valid.
    if (!m_bValid || m_listSize + 1 != listSize) {
        Clear();
        return;
    }
    if (!m_byId.Insert(mail, IdHash(mail->ID), SameId(mail->ID), IdOf)) {
        Clear(); // a duplicate id: let a rebuild decide which comes first
        return;
    }
    if (const std::string_view uid = mail->View(HeldMail::Uidl); !uid.empty())
        m_byUid.InsertAnother(mail, UidHash(uid), UidOf);
    m_listSize = listSize;
}

// Call it while the mail is still in the list, but with the size the list will have afterwards.
// The mail's id and UID are read here to find its slots, so erasing it first would leave a dead
// position to read from.
void MailIdIndex::Remove(Position mail, size_t listSize)
{
    if (!m_bValid || m_listSize != listSize + 1) {
        Clear();
        return;
    }
    m_byId.Erase(IdHash(mail->ID), SameMail(&*mail), IdOf);
    if (const std::string_view uid = mail->View(HeldMail::Uidl); !uid.empty())
        m_byUid.Erase(UidHash(uid), SameMail(&*mail), UidOf);
    m_listSize = listSize;
}

// Expects the mail to hold its new UID already, with the old one passed beside it, because the old
// slot can be found only through the old text's hash.
void MailIdIndex::UidChanged(const HeldMail& mail, std::string_view before)
{
    if (!m_bValid)
        return;
    // The mail's position is the one its id names.
    const Position position = m_byId.Find(IdHash(mail.ID), SameMail(&mail));
    // The id leads to no slot for this very record, for instance because an equal id took the
    // place. Without a position nothing can be put back, so the index is rebuilt later.
    if (position == m_byId.Empty()) {
        Clear();
        return;
    }
    // Its slot lies on the run of the UID it had; the others' keys are as they were.
    if (!before.empty())
        m_byUid.Erase(UidHash(before), SameMail(&mail), UidOf);
    if (!mail.View(HeldMail::Uidl).empty())
        m_byUid.InsertAnother(position, UidHash(mail.View(HeldMail::Uidl)), UidOf);
}

// Both readers change under the model's lock. LoadFolder copies the reader under the same lock, so
// a read already under way finishes with the one it began with.
void EmailAccountList::SetReaders(FolderReader reader, MailReader mailReader)
{
    ModelLock lock(m_lock);
    m_readFolder = std::move(reader);
    m_readMail = std::move(mailReader);
}

// Reads the folder with the model locked for the whole read, so other users of the model wait;
// LoadFolder is the way to read without that. With no reader set, or a folder id of 0, nothing is
// read and the folder counts as loaded. A failure is visible only in bLoaded, which callers must
// check where an empty folder would mislead them.
void EmailAccountList::EnsureLoaded(EmailFolder& folder)
{
    ModelLock lock(m_lock);
    if (folder.bLoaded)
        return;
    std::list<HeldMail> read;
    // A failed read leaves the folder unread: taken as read, its mails would
    // seem gone, and the next receive would store them again.
    if (m_readFolder && folder.ID != 0 && !m_readFolder(folder.ID, read, nullptr))
        return;
    TakeRead(folder, read);
}

// Joins freshly read rows with the mails already held and marks the folder loaded. The model's
// lock must be held, and the list passed in ends up empty.
void EmailAccountList::TakeRead(EmailFolder& folder, std::list<HeldMail>& read)
{
    m_nFoldersRead++;
    // Counted before duplicates are taken out, so the total is of rows read, not of mails added.
    m_nRowsRead += read.size();
    auto& held = folder.listEmail;
    if (!held.empty()) {
        // Mails put in before the read (a move into the folder) are the newer
        // copies; the database may hold them already, or not yet.
        std::unordered_set<int32_t> ids;
        for (const HeldMail& m : held)
            ids.insert(m.ID);
        read.remove_if([&](const HeldMail& m) { return ids.count(m.ID) != 0; });
    }
    // Merging needs both lists ordered newest first by their date text. For equal dates the held
    // mail stays ahead of the read one. Nodes are relinked rather than copied, so positions of
    // held mails remain valid.
    held.merge(read, [](const HeldMail& a, const HeldMail& b) {
        return a.View(HeldMail::CreateDate) > b.View(HeldMail::CreateDate);
    });
    // The merge went past the index's Add, so the index is dropped, and the change log is too:
    // anyone with an older stamp is then sent to copy the whole folder.
    folder.mailIndex.Clear();
    folder.changes.Lose();
    folder.bLoaded = true;
}

// Reads a folder without holding the model's lock during the read. Per folder id one thread reads
// while others wait and then look again. True means the folder is loaded or the read succeeded;
// false means the folder is unknown or the read failed.
bool EmailAccountList::LoadFolder(const std::wstring& address, const std::wstring& path,
                                  const FolderPageSink& newest)
{
    int32_t id = 0;
    FolderReader reader;
    // A read by another thread on its way gives its newest page to `newest`
    // too, at once if it is in, else when it comes; it is given one page.
    auto paged = std::make_shared<std::atomic<bool>>(false);
    FolderPageSink follow;
    if (newest)
        follow = [paged, newest](const std::list<HeldMail>& rows) {
            // The flag is shared by the copies of this sink, and the exchange lets one call
            // through even if two threads reach it together.
            if (!paged->exchange(true))
                newest(rows);
        };
    bool awaited = false;
    // Each turn looks the folder up afresh, because after a wait it may be loaded, gone or still
    // unread. If the other thread's read failed, this one claims the read itself on the next turn.
    for (;;) {
        {
            ModelLock lock(m_lock);
            EmailFolder* folder = nullptr;
            if (!FindAccountFolder(address, path, folder))
                return false;
            if (folder->bLoaded)
                return true;
            id = folder->ID;
            reader = m_readFolder;
        }
        // Nothing can be read, so no read is claimed; the code below then marks the folder loaded
        // with what it holds.
        if (!reader || id == 0)
            break;
        std::shared_ptr<const std::list<HeldMail>> page;
        {
            std::unique_lock<std::mutex> reading(m_readingLock);
            // A successful insert is the claim to the read: from here until the claim is given up,
            // other threads asking for this id wait.
            if (m_reading.insert(id).second)
                break;
            // Counts a call once, however many turns of waiting it needs.
            if (!awaited)
                ++m_nReadsAwaited;
            awaited = true;
            // Looking for the page and queueing for it happen under the lock that also guards
            // storing the page. So the page is either found here or handed to the queued sink,
            // with no gap in between.
            if (follow && !paged->load()) {
                if (auto it = m_pages.find(id); it != m_pages.end())
                    page = it->second;
                else
                    m_pageWaiters.emplace(id, follow);
            }
            // With a page in hand there is no wait yet: the sink gets it first, with no lock held,
            // and the next turn of the loop does the waiting.
            if (!page)
                m_readingDone.wait(reading, [&] { return m_reading.count(id) == 0; });
        }
        if (page)
            follow(*page);
    }
    // However the read ends, the waiting threads go on.
    struct ReadingEnd
    {
        EmailAccountList& list;
        int32_t id;
        ~ReadingEnd()
        {
            // Zero marks a load that claimed no read and so has nothing to release.
            if (id == 0)
                return;
            {
                std::lock_guard<std::mutex> reading(list.m_readingLock);
                // This runs when the function is left, after the rows have gone into the model, so
                // a woken thread finds a successfully read folder loaded. It also runs if the
                // reader throws.
                list.m_reading.erase(id);
                list.m_pages.erase(id);
                list.m_pageWaiters.erase(id);
            }
            list.m_readingDone.notify_all();
        }
    } end{*this, reader ? id : 0};
    std::list<HeldMail> read;
    bool readOk = true;
    if (reader && id != 0)
        readOk = reader(id, read, [&](const std::list<HeldMail>& rows) {
            // The waiting sinks are moved out under the lock and called after it is released, so a
            // slow sink, or one that calls back into this class, does not block the reading lock.
            std::vector<FolderPageSink> waiters;
            {
                std::lock_guard<std::mutex> reading(m_readingLock);
                // A copy is kept until the read ends, for threads that ask after the page came.
                m_pages[id] = std::make_shared<const std::list<HeldMail>>(rows);
                auto [first, last] = m_pageWaiters.equal_range(id);
                for (auto it = first; it != last; ++it)
                    waiters.push_back(std::move(it->second));
                m_pageWaiters.erase(first, last);
            }
            for (const FolderPageSink& waiter : waiters)
                waiter(rows);
            if (follow)
                follow(rows);
        });
    bool found = false;
    {
        ModelLock lock(m_lock);
        EmailFolder* folder = nullptr;
        // The pointer from before the read may be stale, since the model was unlocked meanwhile.
        // The id is compared as well, so that rows are not put into a different folder now found
        // at the same path.
        found = FindAccountFolder(address, path, folder);
        // Another thread may have read it meanwhile, and changed it since: that one stays.
        // A failed read leaves it unread (EnsureLoaded).
        if (found && readOk && !folder->bLoaded && folder->ID == id)
            TakeRead(*folder, read);
    }
    return found && readOk;
}

// Joins a read another thread has under way, without starting one or waiting for its end. True
// means the sink was called at once or is queued for the page; a queued sink is dropped uncalled
// if the read ends without a page. False means there is nothing to follow.
bool EmailAccountList::FollowRead(const std::wstring& address, const std::wstring& path, FolderPageSink newest)
{
    int32_t id = 0;
    {
        ModelLock lock(m_lock);
        EmailFolder* folder = nullptr;
        if (!FindAccountFolder(address, path, folder) || folder->bLoaded || folder->ID == 0)
            return false;
        id = folder->ID;
    }
    std::shared_ptr<const std::list<HeldMail>> page;
    {
        std::lock_guard<std::mutex> reading(m_readingLock);
        if (!m_reading.count(id))
            return false;
        auto it = m_pages.find(id);
        if (it == m_pages.end()) {
            m_pageWaiters.emplace(id, std::move(newest));
            return true;
        }
        page = it->second;
    }
    newest(*page);
    return true;
}

bool EmailAccountList::IsFolderLoaded(const std::wstring& address, const std::wstring& path)
{
    ModelLock lock(m_lock);
    EmailFolder* folder = nullptr;
    // A folder the model does not know (the outbox) has nothing to read.
    return !FindAccountFolder(address, path, folder) || folder->bLoaded;
}

// Puts a mail before the given position of the folder's own list, or updates the record in place
// if the id is already held, in which case the position is ignored. Callers hold the model's lock.
void EmailAccountList::PlaceMail(EmailFolder& folder, std::list<HeldMail>::iterator before, const MailEnvelope& mail)
{
    auto& mails = folder.listEmail;
    // A mail whose row was written before its folder was read came with the folder.
    if (auto held = folder.mailIndex.Find(mails, mail.ID); held != mails.end()) {
        SetHeld(folder, *held, mail);
        return;
    }
    auto added = mails.insert(before, HeldMail(mail));
    // The index is told after the insert, with the new size, as its check of sizes requires.
    folder.mailIndex.Add(added, mails.size());
    folder.changes.Note(mail.ID);
}

// The address is the key of an account, so a second account with the same one is refused and the
// first is left as it was.
bool EmailAccountList::AddAccount(MailAccountInfo account)
{
    ModelLock lock(m_lock);
    for (const EmailAccount& a : m_accounts) {
        if (a.account.aEmailAddress == account.aEmailAddress)
            return false;
    }
    EmailAccount entry;
    entry.account = std::move(account);
    m_accounts.push_back(std::move(entry));
    return true;
}

// The pointer leads into the model itself and is good only while the account stays there. It is
// set to null when no account has the address.
bool EmailAccountList::FindEmailAccount(const std::wstring& address, EmailAccount*& account)
{
    ModelLock lock(m_lock);
    for (EmailAccount& a : m_accounts) {
        if (a.account.aEmailAddress == address) {
            account = &a;
            return true;
        }
    }
    account = nullptr;
    return false;
}

// Adds to the caller's list without emptying it first.
bool EmailAccountList::CopyAllAccounts(std::list<MailAccountInfo>& accounts)
{
    ModelLock lock(m_lock);
    for (const EmailAccount& a : m_accounts)
        accounts.push_back(a.account);
    return true;
}

// The account's folders and held mails go with it. Signs are held apart from accounts and stay.
bool EmailAccountList::RemoveAccount(const std::wstring& address)
{
    ModelLock lock(m_lock);
    for (auto it = m_accounts.begin(); it != m_accounts.end(); ++it) {
        if (it->account.aEmailAddress == address) {
            m_accounts.erase(it);
            return true;
        }
    }
    return false;
}

// Follows a path one name at a time: for "A/B/C" it looks for A here, then for "B/C" among A's
// children. A trailing slash makes no difference, as the rest is then empty. The first folder with
// a matching name decides, and on failure the output pointer is left untouched.
bool EmailAccountList::FindFolder(std::list<EmailFolder>& list, const std::wstring& path,
                                  EmailFolder*& folder)
{
    const size_t slash = path.find(L'/');
    const std::wstring name = slash == std::wstring::npos ? path : path.substr(0, slash);
    const std::wstring rest = slash == std::wstring::npos ? std::wstring() : path.substr(slash + 1);
    for (EmailFolder& f : list) {
        if (f.strName != name)
            continue;
        if (rest.empty()) {
            folder = &f;
            return true;
        }
        return FindFolder(f.listChild, rest, folder);
    }
    return false;
}

bool EmailAccountList::FindFolderOfAccount(EmailAccount& account, const std::wstring& path,
                                           EmailFolder*& folder)
{
    ModelLock lock(m_lock);
    return FindFolder(account.folders, path, folder);
}

bool EmailAccountList::FindAccountFolder(const std::wstring& address, const std::wstring& path,
                                         EmailFolder*& folder)
{
    ModelLock lock(m_lock);
    EmailAccount* account = nullptr;
    if (!FindEmailAccount(address, account))
        return false;
    return FindFolder(account->folders, path, folder);
}

// Walks the path level by level, entering folders that exist and creating those that do not: with
// only A present, "A/B/C" adds B and then C. A base that is not empty must exist in full, or
// nothing is added. An empty path succeeds without a change.
bool EmailAccountList::AddFolderPath(const std::wstring& address, const std::wstring& base,
                                     const std::wstring& path)
{
    ModelLock lock(m_lock);
    EmailAccount* account = nullptr;
    if (!FindEmailAccount(address, account))
        return false;
    std::list<EmailFolder>* level = &account->folders;
    if (!base.empty()) {
        EmailFolder* baseFolder = nullptr;
        if (!FindFolder(account->folders, base, baseFolder))
            return false;
        level = &baseFolder->listChild;
    }
    int32_t parentId = 0;
    std::wstring rest = path;
    while (!rest.empty()) {
        const size_t slash = rest.find(L'/');
        const std::wstring name = slash == std::wstring::npos ? rest : rest.substr(0, slash);
        rest = slash == std::wstring::npos ? std::wstring() : rest.substr(slash + 1);
        auto it = std::find_if(level->begin(), level->end(),
                               [&](const EmailFolder& f) { return f.strName == name; });
        if (it != level->end()) {
            parentId = it->ID;
            level = &it->listChild;
        } else {
            EmailFolder folder;
            folder.strName = name;
            folder.nParentID = parentId;
            level->push_back(std::move(folder));
            level = &level->back().listChild;
        }
    }
    return true;
}

// The record arrives with its full path as its name; the part before the last slash must name an
// existing folder, so parents have to be added before their children. A folder already there under
// that name is overwritten by the record as a whole.
bool EmailAccountList::AddFolder(EmailAccount& account, EmailFolder record)
{
    ModelLock lock(m_lock);
    const size_t slash = record.strName.rfind(L'/');
    std::list<EmailFolder>* level = &account.folders;
    std::wstring name = record.strName;
    if (slash != std::wstring::npos) {
        EmailFolder* parent = nullptr;
        if (!FindFolder(account.folders, record.strName.substr(0, slash), parent))
            return false;
        level = &parent->listChild;
        name = record.strName.substr(slash + 1);
    }
    auto it =
        std::find_if(level->begin(), level->end(), [&](const EmailFolder& f) { return f.strName == name; });
    if (it != level->end())
        *it = std::move(record);
    else
        it = level->insert(level->end(), std::move(record));
    // The moved record still carries the full path, while the tree stores one level per folder:
    // "A/B" is kept as "B" under A. Lookups by path rely on that.
    it->strName = name;
    return true;
}

bool EmailAccountList::CopyFolderTree(const std::list<EmailFolder>& list, std::list<EmailFolderNode>& nodes)
{
    for (const EmailFolder& f : list) {
        EmailFolderNode node;
        node.strName = f.strName;
        CopyFolderTree(f.listChild, node.children);
        nodes.push_back(std::move(node));
    }
    return true;
}

// The node's children are emptied before the account is looked up, so an unknown address leaves no
// old tree behind.
bool EmailAccountList::GetFolderTree(const std::wstring& address, EmailFolderNode& node)
{
    ModelLock lock(m_lock);
    node.children.clear();
    EmailAccount* account = nullptr;
    if (!FindEmailAccount(address, account))
        return false;
    return CopyFolderTree(account->folders, node.children);
}

// Keeps the folder newest first by putting the mail before the first one with an older date. Among
// held dates 5, 3 and 1, a mail dated 3 lands after the held 3 and before the 1. Dates are
// compared as text, so they must be written in a form that sorts by time.
bool EmailAccountList::InsertEmail(const std::wstring& address, const std::wstring& path, const MailEnvelope& mail)
{
    ModelLock lock(m_lock);
    EmailFolder* folder = nullptr;
    if (!FindAccountFolder(address, path, folder))
        return false;
    // A folder not read yet is not read for it: the mail waits there for the read.
    auto& mails = folder->listEmail;
    const std::string date = WideToUtf8(mail.mCreateDate);
    auto it = std::find_if(mails.begin(), mails.end(),
                           [&](const HeldMail& m) { return m.View(HeldMail::CreateDate) < date; });
    PlaceMail(*folder, it, mail);
    return true;
}

// Looks at no date, so the order is the caller's to keep; TakeRead's merge later relies on newest
// first.
bool EmailAccountList::AppendEmail(const std::wstring& address, const std::wstring& path, const MailEnvelope& mail)
{
    ModelLock lock(m_lock);
    EmailFolder* folder = nullptr;
    if (!FindAccountFolder(address, path, folder))
        return false;
    PlaceMail(*folder, folder->listEmail.end(), mail);
    return true;
}

// Overwrites a held record and brings the index and the change log up to date. The id must stay
// the same, because only a changed UID is reported to the index.
void EmailAccountList::SetHeld(EmailFolder& folder, HeldMail& held, const MailEnvelope& mail)
{
    // An owned copy, since the view refers to the record's text, which the next line replaces.
    const std::string before(held.View(HeldMail::Uidl));
    held.Set(mail);
    if (held.View(HeldMail::Uidl) != before)
        folder.mailIndex.UidChanged(held, before);
    folder.changes.Note(held.ID);
}

// May read the whole folder first. Returns null if the mail is not there, which includes a folder
// whose read failed; otherwise the pointer holds until that mail is erased.
HeldMail* EmailAccountList::FindInFolder(EmailFolder& folder, int32_t id)
{
    EnsureLoaded(folder);
    auto it = folder.mailIndex.Find(folder.listEmail, id);
    return it == folder.listEmail.end() ? nullptr : &*it;
}

bool EmailAccountList::FindEmail(const std::wstring& address, const std::wstring& path, int32_t id,
                                 MailEnvelope& mail)
{
    HeldMail held;
    if (!FindHeldMail(address, path, id, held))
        return false;
    // Works on a copy of the record, so the model's lock is already released while the envelope is
    // filled.
    held.Get(mail, address, path);
    return true;
}

bool EmailAccountList::FindHeldMail(const std::wstring& address, const std::wstring& path, int32_t id,
                                    HeldMail& mail)
{
    ModelLock lock(m_lock);
    EmailFolder* folder = nullptr;
    if (!FindAccountFolder(address, path, folder))
        return false;
    const HeldMail* held = FindInFolder(*folder, id);
    if (held)
        mail = *held;
    return held != nullptr;
}

// The callback changes a copy, which is then written back, all under the model's lock. As the lock
// is recursive the callback could call into the model, but it must not remove this mail, whose
// record is still needed afterwards. A changed date does not move the mail within the list.
bool EmailAccountList::EditEmail(const std::wstring& address, const std::wstring& path, int32_t id,
                                 const std::function<void(MailEnvelope&)>& edit)
{
    ModelLock lock(m_lock);
    EmailFolder* folder = nullptr;
    if (!FindAccountFolder(address, path, folder))
        return false;
    HeldMail* held = FindInFolder(*folder, id);
    if (!held)
        return false;
    MailEnvelope mail = held->Envelope(address, path);
    edit(mail);
    mail.ID = id; // the index by id stays right
    SetHeld(*folder, *held, mail);
    return true;
}

// Searches the top-level folders of each account, first among held mails and then through the
// single-mail reader. No folder becomes loaded by this. Both pointers are null when nothing is
// found.
bool EmailAccountList::FindEmailByID(int32_t id, EmailAccount*& account, EmailFolder*& folder,
                                     MailEnvelope& mail)
{
    ModelLock lock(m_lock);
    // The mails held so far first (a folder not read yet holds those moved
    // into it); then the mail's row, if a folder not read holds it: one mail
    // shown need not read its whole folder.
    int32_t stored = -1;
    HeldMail row;
    for (int pass = 0; pass < 2; ++pass) {
        for (EmailAccount& a : m_accounts) {
            for (EmailFolder& f : a.folders) {
                HeldMail* m = nullptr;
                if (pass == 0) {
                    auto it = f.mailIndex.Find(f.listEmail, id);
                    m = it == f.listEmail.end() ? nullptr : &*it;
                } else if (!f.bLoaded) {
                    // The reader is asked at most once for a found or absent row: -1 means not
                    // asked yet, 0 that no folder has it, and another value is matched against
                    // folder ids. Asking waits until an unread folder is met, so a fully loaded
                    // model never asks.
                    if (stored < 0)
                        stored = m_readMail ? m_readMail(id, row) : 0;
                    if (stored == f.ID && f.ID != 0)
                        m = &row;
                }
                if (m) {
                    account = &a;
                    folder = &f;
                    m->Get(mail, a.account.aEmailAddress, f.strName);
                    return true;
                }
            }
        }
    }
    account = nullptr;
    folder = nullptr;
    return false;
}

// Answers from memory without reading or waiting. The envelope is filled for Held, and the folder
// id is set for Stored, which says that the folder is unread and its stored rows may still have
// the mail.
EmailAccountList::MailPlace EmailAccountList::FindHeldOnly(const std::wstring& address, const std::wstring& path,
                                                           int32_t id, MailEnvelope& mail, int32_t& folderId)
{
    ModelLock lock(m_lock);
    EmailFolder* folder = nullptr;
    if (!FindAccountFolder(address, path, folder))
        return MailPlace::None;
    if (auto it = folder->mailIndex.Find(folder->listEmail, id); it != folder->listEmail.end()) {
        it->Get(mail, address, path);
        return MailPlace::Held;
    }
    if (folder->bLoaded || folder->ID == 0)
        return MailPlace::None;
    folderId = folder->ID;
    return MailPlace::Stored;
}

// Waits for a read under way but starts none. False covers both a mail that does not exist and one
// whose folder is unread.
bool EmailAccountList::EditIfHeld(const std::wstring& address, const std::wstring& path, int32_t id,
                                  const std::function<void(MailEnvelope&)>& edit)
{
    return ActIfHeld(address, path, id, [&](EmailFolder& folder, std::list<HeldMail>::iterator it) {
               MailEnvelope mail = it->Envelope(address, path);
               edit(mail);
               mail.ID = id; // the index by id stays right
               SetHeld(folder, *it, mail);
           }) == MailPlace::Held;
}

EmailAccountList::MailPlace EmailAccountList::RemoveIfHeld(const std::wstring& address,
                                                           const std::wstring& path, int32_t id)
{
    return ActIfHeld(address, path, id, [&](EmailFolder& folder, std::list<HeldMail>::iterator it) {
        // The index goes first, while the mail is alive, and is given the size the list will have
        // after the erase.
        folder.mailIndex.Remove(it, folder.listEmail.size() - 1);
        folder.listEmail.erase(it);
        folder.changes.Note(id);
    });
}

// Runs the action on a held mail under the model's lock, or reports why it did not. Stored means
// the folder is unread and no read was under way at that moment; None means the folder is unknown,
// or loaded without the mail. If a read is running, the answer has to wait, because its rows may
// hold the mail in its former state.
EmailAccountList::MailPlace
EmailAccountList::ActIfHeld(const std::wstring& address, const std::wstring& path, int32_t id,
                            const std::function<void(EmailFolder&, std::list<HeldMail>::iterator)>& act)
{
    for (;;) {
        int32_t folderId = 0;
        {
            ModelLock lock(m_lock);
            EmailFolder* folder = nullptr;
            if (!FindAccountFolder(address, path, folder))
                return MailPlace::None;
            if (auto it = folder->mailIndex.Find(folder->listEmail, id); it != folder->listEmail.end()) {
                act(*folder, it);
                return MailPlace::Held;
            }
            if (folder->bLoaded)
                return MailPlace::None;
            // Asked under the model's lock: a read that ends takes it to
            // hand its rows over, so none ends unseen between the two.
            folderId = folder->ID;
            std::lock_guard<std::mutex> reading(m_readingLock);
            if (m_reading.count(folderId) == 0)
                return MailPlace::Stored;
        }
        // The model's lock is released by now; the reading thread needs it to hand over its rows,
        // and waiting with it held would block both. After the wait the lookup starts again, since
        // the read may have failed.
        std::unique_lock<std::mutex> reading(m_readingLock);
        m_readingDone.wait(reading, [&] { return m_reading.count(folderId) == 0; });
    }
}

bool EmailAccountList::UpdateEmailEnvelop(EmailAccount& account, const std::wstring& path,
                                          const MailEnvelope& mail)
{
    ModelLock lock(m_lock);
    EmailFolder* folder = nullptr;
    if (!FindFolder(account.folders, path, folder))
        return false;
    HeldMail* held = FindInFolder(*folder, mail.ID);
    if (!held)
        return false;
    SetHeld(*folder, *held, mail);
    return true;
}

void EmailAccountList::CopyMails(EmailFolder& folder, const std::wstring& address, const std::wstring& path,
                                 std::list<MailEnvelope>& mails)
{
    ModelLock lock(m_lock);
    EnsureLoaded(folder);
    for (const HeldMail& m : folder.listEmail)
        m.Get(mails.emplace_back(), address, path);
}

bool EmailAccountList::CopyMailsUnlessSame(EmailFolder& folder, const std::wstring& address,
                                           const std::wstring& path, std::list<MailEnvelope>& mails,
                                           uint64_t& digest)
{
    return CopyUnlessSame(
        folder, digest, [&] { mails.clear(); },
        [&](const HeldMail& m) { m.Get(mails.emplace_back(), address, path); });
}

// Adds each record with one shared index for the address and path instead of repeating those texts
// per mail. The stamp is taken under the same lock as the records, so a later CopyHeldMailChanges
// continues exactly from this copy.
void EmailAccountList::CopyHeldMails(EmailFolder& folder, const std::wstring& address, const std::wstring& path,
                                     HeldMailList& mails)
{
    ModelLock lock(m_lock);
    EnsureLoaded(folder);
    const uint32_t place = mails.PlaceIndex(address, path);
    mails.Reserve(folder.listEmail.size());
    for (const HeldMail& m : folder.listEmail)
        mails.Add(m, place);
    mails.stamp = folder.changes.stamp;
}

bool EmailAccountList::CopyHeldMailsUnlessSame(EmailFolder& folder, const std::wstring& address,
                                               const std::wstring& path, HeldMailList& mails, uint64_t& digest)
{
    // The inner call locks too, but this outer lock also covers the stamp, which would otherwise
    // include changes the copy lacks.
    ModelLock lock(m_lock);
    uint32_t place = 0;
    const bool same = CopyUnlessSame(
        folder, digest,
        [&] {
            mails.clear();
            // The clearing step runs before the first record is taken, so the place is set in time
            // for the Add below.
            place = mails.PlaceIndex(address, path);
            mails.Reserve(folder.listEmail.size());
        },
        [&](const HeldMail& m) { mails.Add(m, place); });
    mails.stamp = folder.changes.stamp;
    return same;
}

// Reports the mails changed since the caller's stamp and moves that stamp forward. False means the
// caller must copy the folder whole, because it is unread or the log no longer reaches back far
// enough.
bool EmailAccountList::CopyHeldMailChanges(EmailFolder& folder, uint64_t& stamp, HeldMailChanges& changes)
{
    ModelLock lock(m_lock);
    changes.mails.clear();
    std::vector<int32_t> ids;
    if (!folder.bLoaded || !folder.changes.Since(stamp, ids))
        return false;
    auto& list = folder.listEmail;
    for (int32_t id : ids) {
        HeldMailChange& change = changes.mails.emplace_back();
        change.id = id;
        auto it = folder.mailIndex.Find(list, id);
        // A changed id no longer in the list was removed; its entry keeps just the id and is not
        // marked held.
        if (it == list.end())
            continue;
        change.held = true;
        change.mail = *it;
        // The following mail's id tells where this one stands, with 0 for the last place. It
        // describes the list as it is now, so the mail named may itself be among the changes.
        auto next = std::next(it);
        change.nextId = next == list.end() ? 0 : next->ID;
    }
    changes.folderSize = list.size();
    stamp = folder.changes.stamp;
    return true;
}

// One counter serves all folders, so no two changes share a stamp. The first value is 1, which
// leaves 0 free to mean that no copy was taken yet.
uint64_t FolderChanges::Next()
{
    static std::atomic<uint64_t> counter{0};
    return ++counter;
}

void FolderChanges::Note(int32_t id)
{
    stamp = Next();
    log.emplace_back(stamp, id);
    if (log.size() <= kMost)
        return;
    // The older half goes at once: one move per kMost / 2 changes.
    const size_t drop = log.size() / 2;
    // The newest dropped stamp becomes the lower limit. With 10 entries the first 5 go and the
    // fifth one's stamp is kept: a copy made at that stamp already has those changes and can still
    // be served.
    from = log[drop - 1].first;
    log.erase(log.begin(), log.begin() + static_cast<std::ptrdiff_t>(drop));
}

// Raising the lower limit to a new stamp puts every earlier stamp out of reach, which forces a
// whole copy after a change that was not logged mail by mail.
void FolderChanges::Lose()
{
    stamp = Next();
    from = stamp;
    log.clear();
}

// Lists each id changed after the given stamp once, in order of its first such change. With stamps
// 4, 7 and 9 logged for ids 12, 30 and 12, asking since 4 gives 30 and 12, and since 9 gives an
// empty list with success. Zero, or a stamp outside the log's reach, is refused.
bool FolderChanges::Since(uint64_t since, std::vector<int32_t>& ids) const
{
    ids.clear();
    if (since == 0 || since < from || since > stamp)
        return false;
    // The binary search works because stamps only grow along the log. The entry equal to the stamp
    // is passed over, as the caller has that change.
    auto first = std::upper_bound(log.begin(), log.end(), since,
                                  [](uint64_t s, const std::pair<uint64_t, int32_t>& e) { return s < e.first; });
    std::unordered_set<int32_t> seen;
    for (auto it = first; it != log.end(); ++it)
        if (seen.insert(it->second).second)
            ids.push_back(it->second);
    return true;
}

namespace {

// Each copy of a record writes the count of its block of texts, a line of
// its own: asked for some records ahead, those misses overlap the walk's.
template <class Take> void CopyEach(const std::list<HeldMail>& mails, Take&& take)
{
    constexpr int kAhead = 8;
    auto ahead = mails.begin();
    // The first eight are requested before the walk begins and one more with each mail taken, so
    // while mail 0 is copied, mail 8 is being fetched.
    for (int i = 0; i < kAhead && ahead != mails.end(); ++i)
        (ahead++)->PrefetchTexts();
    for (const HeldMail& m : mails) {
        if (ahead != mails.end())
            (ahead++)->PrefetchTexts();
        take(m);
    }
}

// Must feed the digest just as CopyAndDigest does, since a value from one is later compared with a
// value from the other.
uint64_t DigestOf(const std::list<HeldMail>& mails)
{
    HeldMailsDigest digest(mails.size());
    for (const HeldMail& m : mails)
        digest.Add(m);
    return digest.Value();
}

// From this many mails a copy leaves the folder's digest to a second thread:
// the digest's steps are a third of a large folder's copy, and the copy
// itself mostly waits on memory. The helper reads the records' numbers,
// flags and block addresses, never a block, under the caller's lock, held
// until it is joined.
constexpr size_t kDigestApart = 65536;

template <class Take> uint64_t CopyAndDigest(const std::list<HeldMail>& mails, Take&& take)
{
    if (mails.size() >= kDigestApart) {
        struct Helper
        {
            std::thread thread;
            // Destroying a thread that was not joined ends the process, so this joins it if the
            // copy throws.
            ~Helper()
            {
                if (thread.joinable())
                    thread.join();
            }
        } helper;
        uint64_t value = 0;
        // Failing to start a thread is not an error: the thread stays unjoinable and the single
        // walk below does both jobs.
        try {
            helper.thread = std::thread([&] { value = DigestOf(mails); });
        } catch (const std::system_error&) {
        }
        if (helper.thread.joinable()) {
            CopyEach(mails, take);
            // The value is written by the helper and may be read only after the join.
            helper.thread.join();
            return value;
        }
    }
    HeldMailsDigest now(mails.size());
    CopyEach(mails, [&](const HeldMail& m) {
        now.Add(m);
        take(m);
    });
    return now.Value();
}

} // namespace

// Returns true, touching nothing of the caller's, if the folder still has the digest passed in.
// Otherwise it clears, copies and stores the new digest. A digest of 0 asks for a copy in any
// case.
bool EmailAccountList::CopyUnlessSame(EmailFolder& folder, uint64_t& digest, const std::function<void()>& clear,
                                      const std::function<void(const HeldMail&)>& take)
{
    ModelLock lock(m_lock);
    EnsureLoaded(folder);
    if (digest == 0) {
        // Nothing to compare with: the folder is copied and digested at once.
        clear();
        digest = CopyAndDigest(folder.listEmail, take);
        return false;
    }
    // Digesting first costs a second walk when something did change, but spares the copy when
    // nothing did.
    const uint64_t now = DigestOf(folder.listEmail);
    if (now == digest)
        return true;
    digest = now;
    clear();
    CopyEach(folder.listEmail, take);
    return false;
}

bool EmailAccountList::RemoveEmail(EmailAccount& account, const std::wstring& path, int32_t id)
{
    ModelLock lock(m_lock);
    EmailFolder* folder = nullptr;
    if (!FindFolder(account.folders, path, folder))
        return false;
    EnsureLoaded(*folder);
    auto it = folder->mailIndex.Find(folder->listEmail, id);
    if (it == folder->listEmail.end())
        return false;
    folder->mailIndex.Remove(it, folder->listEmail.size() - 1);
    folder->listEmail.erase(it);
    folder->changes.Note(id);
    return true;
}

// Moves a mail within one account, keeping its id. A null uid keeps its UID, and another one
// replaces it. The target folder need not be read yet: the mail then waits there and wins over the
// stored row when the read comes.
bool EmailAccountList::MoveEmail(EmailAccount& account, int32_t id, const std::wstring& source,
                                 const std::wstring& target, const std::wstring* uid, MailEnvelope* moved)
{
    ModelLock lock(m_lock);
    EmailFolder* folder = nullptr;
    if (!FindFolder(account.folders, source, folder))
        return false;
    HeldMail* mail = FindInFolder(*folder, id);
    if (!mail)
        return false;
    // Taken before the removal, which frees the record the pointer refers to.
    MailEnvelope copy = mail->Envelope(account.account.aEmailAddress, target);
    if (uid)
        copy.mUidl = *uid;
    RemoveEmail(account, source, id);
    if (!InsertEmail(account.account.aEmailAddress, target, copy))
        return false;
    if (moved)
        *moved = std::move(copy);
    return true;
}

// Takes no lock itself; the callers here already hold the model's.
bool EmailAccountList::FindSign(int32_t id, SignInfo*& sign)
{
    for (SignInfo& s : m_signs) {
        if (s.Id == id) {
            sign = &s;
            return true;
        }
    }
    sign = nullptr;
    return false;
}

// A sign id of 0 means none is chosen and gives a null pointer with success. An id that matches no
// held sign makes the call fail.
bool EmailAccountList::GetAccountSigns(const std::wstring& address, SignInfo*& newMail, SignInfo*& reply)
{
    ModelLock lock(m_lock);
    EmailAccount* account = nullptr;
    if (!FindEmailAccount(address, account))
        return false;
    newMail = nullptr;
    reply = nullptr;
    if (account->nNewMailSignId != 0 && !FindSign(account->nNewMailSignId, newMail))
        return false;
    if (account->nReplySignId != 0 && !FindSign(account->nReplySignId, reply))
        return false;
    return true;
}

// Both ids are checked before either is stored, so a failed call leaves the account's choice as it
// was.
bool EmailAccountList::SetAccountSigns(const std::wstring& address, int32_t newMailId, int32_t replyId)
{
    ModelLock lock(m_lock);
    EmailAccount* account = nullptr;
    SignInfo* sign = nullptr;
    if (!FindEmailAccount(address, account) || !FindSign(newMailId, sign) || !FindSign(replyId, sign))
        return false;
    account->nNewMailSignId = newMailId;
    account->nReplySignId = replyId;
    return true;
}

bool EmailAccountList::AddSign(const SignInfo& sign)
{
    ModelLock lock(m_lock);
    SignInfo* held = nullptr;
    if (FindSign(sign.Id, held))
        return false;
    m_signs.push_back(sign);
    return true;
}

bool EmailAccountList::DeleteSign(int32_t id)
{
    ModelLock lock(m_lock);
    auto it = std::find_if(m_signs.begin(), m_signs.end(), [&](const SignInfo& s) { return s.Id == id; });
    if (it == m_signs.end())
        return false;
    m_signs.erase(it);
    // Accounts that used the sign go back to none; a leftover id would make GetAccountSigns fail
    // for them.
    for (EmailAccount& a : m_accounts) {
        if (a.nNewMailSignId == id)
            a.nNewMailSignId = 0;
        if (a.nReplySignId == id)
            a.nReplySignId = 0;
    }
    return true;
}

// Newest and oldest positive local UID of one folder; an oldest of 0 is unset.
static void LocalUidRange(const EmailFolder& folder, int64_t& newest, int64_t& oldest)
{
    newest = 0;
    oldest = 0;
    for (const HeldMail& m : folder.listEmail) {
        const int64_t u = UidNumber(m.View(HeldMail::Uidl));
        newest = std::max(newest, u);
        // A mail without a UID (an import that never reached the server) has no place in the range.
        if (u > 0 && (oldest == 0 || u < oldest))
            oldest = u;
    }
}

// Entries leave from the front: with 250 in the list and 100 to keep, the first 150 go.
static void KeepLast(ImapUidList& list, size_t keep)
{
    while (list.size() > keep)
        list.erase(list.begin());
}

// Gathers the held UIDs and sorts them before handing over, as the selection reads the oldest and
// newest from the ends and searches in between.
bool EmailAccountList::SelectNewImapUids(EmailFolder& folder, ImapUidList& list)
{
    ModelLock lock(m_lock);
    EnsureLoaded(folder);
    // Without the folder's mails every UID would look new.
    if (!folder.bLoaded) {
        list.clear();
        return false;
    }
    StoredUids held;
    AddHeldUids(folder, held);
    SortUids(held);
    SelectNewImapUids(folder, list, held);
    return true;
}

// Larger numbers are capped rather than wrapped: 4294967296 becomes 4294967295, where a plain cast
// would give 0 and read as no UID.
uint32_t EmailAccountList::StoredUidNumber(std::string_view uid)
{
    return static_cast<uint32_t>(std::min<int64_t>(UidNumber(uid), UINT32_MAX));
}

// Finds the run of entries with this number in a list that must already be sorted. For 3, 7, 7, 9
// and "7" it spans the two sevens. A UID without a number gets an empty range, matching
// AddStoredUid, which stores no zeros.
std::pair<StoredUids::const_iterator, StoredUids::const_iterator>
EmailAccountList::UidEntries(const StoredUids& uids, std::string_view uid)
{
    const uint32_t number = StoredUidNumber(uid);
    if (number == 0)
        return {uids.end(), uids.end()};
    auto first = std::lower_bound(uids.begin(), uids.end(), number,
                                  [](const StoredUid& a, uint32_t n) { return a.uid < n; });
    auto last = first;
    while (last != uids.end() && last->uid == number)
        ++last;
    return {first, last};
}

// Appends in the order of the mails, so SortUids has to follow before anything is looked up.
void EmailAccountList::AddHeldUids(const EmailFolder& folder, StoredUids& uids)
{
    for (const HeldMail& m : folder.listEmail)
        AddStoredUid(uids, m.ID, m.View(HeldMail::Uidl), m.mIsRead, m.mIsFlag);
}

void EmailAccountList::AddStoredUid(StoredUids& uids, int32_t id, std::string_view uid, bool read, bool flag)
{
    if (const uint32_t number = StoredUidNumber(uid))
        uids.push_back(StoredUid{number, id, read, flag});
}

void EmailAccountList::SortUids(StoredUids& uids)
{
    std::sort(uids.begin(), uids.end(), [](const StoredUid& a, const StoredUid& b) { return a.uid < b.uid; });
}

bool EmailAccountList::HoldsUid(const StoredUids& uids, std::string_view uid)
{
    auto [first, last] = UidEntries(uids, uid);
    return first != last;
}

// Leaves in the list what should be fetched and notes in the folder how many older entries were
// passed over. With 10, 12 and 15 held and 8, 10, 11, 12, 15, 16 on the list, 11 and 16 remain and
// 8 counts as older. The held UIDs must be sorted.
void EmailAccountList::SelectNewImapUids(EmailFolder& folder, ImapUidList& list, const StoredUids& held)
{
    const size_t keep = std::min<size_t>(100, list.size());
    size_t older = 0;
    if (held.empty()) {
        // Nothing is held, so just the last 100 entries are taken: of 250, 150 count as older. The
        // count has to come before the trim changes the size.
        older = list.size() - keep;
        KeepLast(list, keep);
    } else {
        // Mail this client put on the server itself (an import, a move) holds
        // a UID above mail that arrived before it and was not received yet:
        // a UID above the oldest held that no mail holds is new as well.
        const int64_t oldest = held.front().uid, newest = held.back().uid;
        for (auto it = list.begin(); it != list.end();) {
            const int64_t u = UidNumber(it->second);
            if (u < oldest)
                ++older;
            if (u > newest || (u > oldest && !HoldsUid(held, it->second)))
                ++it;
            else
                it = list.erase(it);
        }
    }
    // An empty text, not "0", stands for nothing older.
    folder.strNumber = older > 0 ? std::to_wstring(older) : std::wstring();
}

// Keeps entries below the oldest held UID, at most the wanted number of them from the list's end,
// and notes how many were left out. With 50 the oldest, a list of 10, 20, 30, 60 and 2 wanted, 20
// and 30 stay and the note is "1". A wanted of 0 or less sets no limit.
bool EmailAccountList::SelectOlderImapUids(EmailFolder& folder, ImapUidList& list, int wanted)
{
    ModelLock lock(m_lock);
    EnsureLoaded(folder);
    if (!folder.bLoaded) {
        list.clear();
        return false;
    }
    int64_t newest, oldest;
    LocalUidRange(folder, newest, oldest);
    for (auto it = list.begin(); it != list.end();) {
        // If no held mail has a UID, the oldest is 0 and every entry is dropped, since nothing can
        // be called older.
        if (UidNumber(it->second) >= oldest)
            it = list.erase(it);
        else
            ++it;
    }
    if (wanted > 0 && list.size() > static_cast<size_t>(wanted)) {
        const size_t rest = list.size() - wanted;
        KeepLast(list, wanted);
        folder.strNumber = std::to_wstring(rest);
    } else {
        folder.strNumber.clear();
    }
    return true;
}

// Removes from the list every UIDL that a mail of a top-level folder holds,
// handing each removed entry's message number to seen.
bool EmailAccountList::RemoveHeldUidls(EmailAccount& account, Pop3UidList& list,
                                       const std::function<void(int)>& seen)
{
    for (EmailFolder& f : account.folders) {
        EnsureLoaded(f);
        // Without a folder's mails every UIDL would look new.
        if (!f.bLoaded) {
            list.clear();
            return false;
        }
        for (const HeldMail& m : f.listEmail) {
            if (m.View(HeldMail::Uidl).empty())
                continue;
            auto it = list.find(m.Wide(HeldMail::Uidl));
            // Once an entry is erased, a second mail with the same UIDL finds nothing, so each
            // entry is reported once.
            if (it != list.end()) {
                seen(it->second);
                list.erase(it);
            }
        }
    }
    return true;
}

// Removes what is held already, noting the highest message number among it. If more than 100
// entries remain, they leave from the front until 100 are left, and then for as long as the front
// one's number is not above that highest. With 130 left and three such entries next, 33 are
// trimmed.
bool EmailAccountList::SelectNewPop3Uids(EmailAccount& account, Pop3UidList& list, int& trimmed)
{
    ModelLock lock(m_lock);
    trimmed = 0;
    if (list.empty())
        return true;
    int newest = 0;
    if (!RemoveHeldUidls(account, list, [&](int number) { newest = std::max(newest, number); }))
        return false;
    if (list.size() > 100) {
        const size_t n = list.size();
        auto it = list.begin();
        while (list.size() > 100)
            it = list.erase(it);
        while (it != list.end() && it->second <= newest)
            it = list.erase(it);
        trimmed = static_cast<int>(n - list.size());
    }
    return true;
}

bool EmailAccountList::SelectOlderPop3Uids(EmailAccount& account, Pop3UidList& list, int& dropped, int wanted)
{
    ModelLock lock(m_lock);
    dropped = 0;
    if (list.empty())
        return true;
    // Zero stands for no held entry seen yet, so the first number reported is taken as it is.
    int oldest = 0;
    if (!RemoveHeldUidls(account, list, [&](int number) {
            if (oldest == 0 || number < oldest)
                oldest = number;
        }))
        return false;
    const size_t n = list.size();
    if (wanted > 0 && static_cast<size_t>(wanted) < n) {
        Pop3UidList kept;
        // Takes entries numbered below the oldest held until enough are found. With numbers 1, 2,
        // 3, 8, 9 in that order, 5 the oldest and 2 wanted, 1 and 2 are kept and 3 count as
        // dropped.
        for (const auto& [uid, number] : list) {
            if (kept.size() == static_cast<size_t>(wanted))
                break;
            if (number < oldest)
                kept.emplace(uid, number);
        }
        list.swap(kept);
        dropped = static_cast<int>(n - list.size());
    }
    return true;
}

void EmailAccountList::Clear()
{
    ModelLock lock(m_lock);
    m_signs.clear();
    m_accounts.clear();
}

// Hands the accounts over instead of destroying them here, unlike Clear.
void EmailAccountList::ClearForEnd()
{
    ModelLock lock(m_lock);
    m_signs.clear();
    KeepToProcessEnd(std::move(m_accounts));
    // What a moved-from container holds is unspecified, so it is emptied explicitly to leave a
    // usable model.
    m_accounts.clear();
}
