/*
 * Holds the state of the address-book module, namely the signed-in account, the bound mail
 * accounts, the database path and the two open books, and offers the calls that read and write
 * through it. SetCurrentAccount has to come before OpenAddressBooks, which takes the path from it,
 * and SetBoundAccounts before the accounts are registered or synced. The load functions use the
 * open books, while the search and the group names open a connection of their own for each call.
 */
#include "contacts/data/AddressBookServices.h"

#include "contacts/data/ContactConvert.h"
#include "contacts/data/OrgAccounts.h"
#include "contacts/data/RefreshTask.h"
#include "common/VolumeLetter.h"

#include <algorithm>
#include <memory>
#include <mutex>

namespace ZennortContactDll {
namespace {

// Guards the account, the path and the bound list, which are handed out as copies. The two book
// pointers are not under it.
std::mutex g_stateLock;
CurrentAccount g_current;
std::wstring g_contactsDbPath;
std::vector<BoundAccount> g_bound;
std::unique_ptr<CDBOfPersonal> g_personal;
std::unique_ptr<CDBOfBusiness> g_business;

// Bounds the walk up the parents, so that a parentID loop in the data cannot keep it going
// forever.
constexpr int kMaxGroupLookups = 20;

} // namespace

void SetCurrentAccount(const CurrentAccount& account)
{
    std::lock_guard<std::mutex> lock(g_stateLock);
    g_current = account;
}

CurrentAccount GetCurrentAccount()
{
    std::lock_guard<std::mutex> lock(g_stateLock);
    return g_current;
}

void SetBoundAccounts(const std::vector<MailAccountInfo>& accounts)
{
    std::lock_guard<std::mutex> lock(g_stateLock);
    g_bound.clear();
    for (const MailAccountInfo& a : accounts) {
        BoundAccount b;
        b.aDisplayName = a.aDisplayName;
        b.aEmailAddress = a.aEmailAddress;
        b.aPassword = a.aPassword;
        b.aEnterpriseContactsSerAddr = a.aEnterpriseContactsSerAddr;
        // The login text is taken from the current account at this moment; a later
        // SetCurrentAccount does not reach accounts already bound.
        b.strLoginText = g_current.strLoginText;
        g_bound.push_back(b);
    }
}

std::vector<BoundAccount> GetBoundAccounts()
{
    std::lock_guard<std::mutex> lock(g_stateLock);
    return g_bound;
}

std::wstring GetContactsDatabasePath()
{
    std::lock_guard<std::mutex> lock(g_stateLock);
    return g_contactsDbPath;
}

CDBOfPersonal* PersonalBook()
{
    // Null until the book is opened. The pointer ends with the next OpenAddressBooks or
    // CloseAddressBooks, so don't keep it.
    return g_personal.get();
}
CDBOfBusiness* BusinessBook()
{
    return g_business.get();
}

void CloseAddressBooks()
{
    // The refresh ends first, so no progress reaches a closed book.
    DeleteRefreshTasks();
    g_personal.reset();
    g_business.reset();
}

bool OpenAddressBooks()
{
    // The books live on the encrypted volume: its unmount closes them.
    static std::once_flag closer;
    // Opening happens again on each account change or retry, but the list of closers only grows,
    // so the step is added a single time.
    std::call_once(closer, [] { AddVolumeCloser([] { CloseAddressBooks(); }); });
    {
        std::lock_guard<std::mutex> lock(g_stateLock);
        // Cleared before the old books close, so nobody is given the old path meanwhile; it stays
        // empty if the account has none.
        g_contactsDbPath.clear();
    }
    CloseAddressBooks();
    std::wstring path = GetCurrentAccount().strContactsDbPath;
    if (!path.empty()) {
        {
            std::lock_guard<std::mutex> lock(g_stateLock);
            g_contactsDbPath = path;
        }
        // The schema is upgraded over a short-lived connection before either book opens the file.
        // A failure to open here is passed over, and the opens below decide the result.
        CDBOfAddress upgrade;
        if (upgrade.Open(path)) {
            upgrade.UpgradeSchema();
            upgrade.Close();
        }
        OrgAccountMgr().SetOrgDatabase(path, true);
    }
    g_business = std::make_unique<CDBOfBusiness>();
    // If this fails, the personal book is not made, and PersonalBook() stays null after the
    // earlier close.
    if (!g_business->Open(path))
        return false;
    g_personal = std::make_unique<CDBOfPersonal>();
    return g_personal->Open(path);
}

namespace {

AddressBookAccount AccountRow(const BoundAccount& b)
{
    AddressBookAccount row;
    row.strAddress = b.aEmailAddress.substr(0, 99);
    row.strPassword = b.aPassword;
    row.strServer = b.aEnterpriseContactsSerAddr.substr(0, 259);
    // The identifier is made from the shortened address and server, the same texts the row
    // carries, so that row and identifier agree.
    row.strIdentifier = MakeAccountIdentifier(row.strAddress, row.strPassword, row.strServer);
    return row;
}

} // namespace

bool RegisterBoundAccounts()
{
    // Works on a copy of the list, so the state lock is not held while the account manager runs.
    for (const BoundAccount& b : GetBoundAccounts())
        OrgAccountMgr().AddOrgAccount(AccountRow(b));
    return true;
}

// Brings the stored accounts in line with the bound ones. A full match of address, password and
// server is only marked as signed in; a known address with another password or server is updated;
// an unknown address is added. Stored accounts that are no longer bound are left alone.
void SyncBoundAccounts()
{
    // A snapshot: rows added or changed in the loop below are not seen by its later rounds.
    const OrgAccountMap map = OrgAccountMgr().GetOrgAccounts();
    if (map.empty()) {
        RegisterBoundAccounts();
        return;
    }
    for (const BoundAccount& b : GetBoundAccounts()) {
        const AddressBookAccount row = AccountRow(b);
        bool found = false;
        for (const auto& [key, account] : map) {
            if (MakeAccountIdentifier(account.strUserName, account.strPassword, account.strServerUrl) ==
                row.strIdentifier) {
                CCloudAccountInfo updated = account;
                updated.nLoginState = kLoginDone;
                OrgAccountMgr().UpdateOrgAccount(key, updated);
                found = true;
                break;
            }
        }
        if (found)
            continue;
        // No full match, so look by address alone, the key of the map, to tell a changed account
        // from a new one.
        auto same = map.find(row.strAddress);
        if (same == map.end()) {
            OrgAccountMgr().AddOrgAccount(row);
            continue;
        }
        // Else the refresh would sign in with the old password for good.
        CCloudAccountInfo changed = same->second;
        changed.strPassword = row.strPassword;
        changed.strServerUrl = row.strServer;
        // The cookie came from a sign-in with the old data, so it is dropped along with it.
        changed.strCookie.clear();
        changed.nLoginState = kLoginDone;
        OrgAccountMgr().UpdateOrgAccount(row.strAddress, changed);
    }
}

bool InitAddressBooks()
{
    return OpenAddressBooks() && RegisterBoundAccounts();
}

bool LoadPersonalContacts(ContactList& out, int group)
{
    // Without an open book the load functions return false and leave out as it was.
    return g_personal && g_personal->LoadContacts(DecimalText(group).c_str(), out, false);
}

bool LoadAllPersonalContacts(ContactList& out, int)
{
    return g_personal && g_personal->LoadAllContacts(out);
}

bool LoadBusinessContacts(ContactList& out, const char* departmentId, const std::wstring& account)
{
    return g_business && g_business->LoadAllContacts(departmentId, out, account);
}

bool GetBusinessEmails(const std::wstring& account, std::vector<std::wstring>& out, const char* departmentId)
{
    return g_business && g_business->GetDepartmentEmails(account, departmentId, out);
}

int GetContactMailsAndPhones(const std::string& id, MailAndPhoneList& out)
{
    // 2 stands for no open book here and in ReplaceContactMailsAndPhones, where 1 is success and 0
    // failure.
    return g_personal ? g_personal->GetMailsAndPhones(id, out) : 2;
}

int ReplaceContactMailsAndPhones(const MailAndPhoneList& items, const std::string& id)
{
    if (!g_personal)
        return 2;
    return g_personal->ReplaceMailsAndPhones(id, items) ? 1 : 0;
}

bool SearchContacts(const std::wstring& text, ContactList& out)
{
    CDBOfAddress db;
    if (!db.Open(GetContactsDatabasePath()))
        return false;
    // Matches anywhere in a field: "nn" becomes "%nn%" and finds "Anna". The pattern is bound as
    // ?1, so one value serves every comparison in the statement.
    std::wstring pattern = L"%" + text + L"%";
    const std::string personal = std::string("SELECT ") + kContactSelectColumns +
                                 " FROM ABPerson WHERE First LIKE ?1 OR Last LIKE ?1 OR Email LIKE ?1";
    const char* business =
        "SELECT id, parentID, text, email, accountemail FROM OrgnazitionAdrBook WHERE personuid = "
        "'-1' AND (text LIKE ?1 OR email LIKE ?1)";
    // Both books' hits in one allocation: the records are large.
    const long long n = std::max(0LL, db.Db()->CountRows(personal.c_str(), {pattern})) +
                        std::max(0LL, db.Db()->CountRows(business, {pattern}));
    out.reserve(out.size() + static_cast<size_t>(n));
    db.Db()->AppendRecords(personal.c_str(), {pattern}, out, ReadPersonalContact);
    db.Db()->AppendRecords(business, {pattern}, out, ReadPerson);
    // Hits are appended, so records that were in out before the call count here too.
    return !out.empty();
}

// Type 1 lists the groups of a personal contact, as in "Friends;Work"; type 2 gives the
// departments above a person, from the top down. Any other type gets the fixed text.
std::wstring GetContactGroupNames(int type, const std::string& id)
{
    if (type != 1 && type != 2)
        return L"No group";
    CDBOfAddress db;
    if (!db.Open(GetContactsDatabasePath()))
        return std::wstring();
    if (type == 1) {
        // The ids are collected first, so the name queries do not run inside the membership query.
        std::vector<long long> groups;
        db.Db()->Select("SELECT group_id FROM ABGroupMembers WHERE member_id = ?1 ORDER BY rowid", {id},
                        [&](CppSQLite3Query& q) {
                            groups.push_back(q.getInt64Field(0));
                            return true;
                        });
        std::wstring names;
        for (long long g : groups)
            db.Db()->Select("SELECT Name FROM ABgroup WHERE ID = ?1", {g}, [&](CppSQLite3Query& q) {
                names += (names.empty() ? L"" : L";") + Utf8Column(q.fieldValue(0));
                return false;
            });
        return names;
    }
    // Walk up from the person; the person's own name is not part of it.
    std::wstring path;
    std::string current = id;
    bool first = true;
    // For a person in Sales under Head Office, the first lookup reads the person and adds nothing,
    // the second makes the path "Sales" and the third "Head Office->Sales", whose empty parent
    // ends the walk.
    for (int lookups = 0; lookups < kMaxGroupLookups; ++lookups) {
        std::string parent;
        std::wstring text;
        bool found = false;
        // IFNULL makes a missing parent an empty text, the mark of the top that is tested below.
        db.Db()->Select("SELECT IFNULL(parentID, ''), text FROM OrgnazitionAdrBook WHERE id = ?1", {current},
                        [&](CppSQLite3Query& q) {
                            parent = q.getStringField(0);
                            text = Utf8Column(q.fieldValue(1));
                            found = true;
                            return false;
                        });
        // A parent id without a row gives an empty result, not half a path.
        if (!found)
            return std::wstring();
        if (!first)
            path = path.empty() ? text : text + L"->" + path;
        first = false;
        if (parent.empty())
            return path;
        current = parent;
    }
    // Reached after 20 rows without a top: the person and 19 levels at most can be resolved.
    return std::wstring();
}

} // namespace ZennortContactDll
