// The data-side front of the contacts library: the current account, the
// bound accounts, the two open data sources and the plain functions the
// panel and the editors call.
#pragma once

#include "records/MailRecords.h"
#include "contacts/data/DBOfBusiness.h"
#include "contacts/data/DBOfPersonal.h"

#include <string>
#include <vector>

typedef struct HWND__* HWND;

namespace ZennortContactDll {

// What the library keeps of the host's current-account record.
struct CurrentAccount
{
    std::wstring strLoginText; // the record's second text
    std::wstring strThirdText;
    std::wstring strContactsDbPath;
};

struct BoundAccount
{
    int nNumber = 0;
    std::wstring aDisplayName;
    std::wstring aEmailAddress;
    std::wstring aPassword;
    std::wstring aEnterpriseContactsSerAddr;
    bool bInUse = true;
    std::wstring strLoginText;
};

void SetCurrentAccount(const CurrentAccount& account);
// Any host record with the current-account layout (its second and third
// texts, the contacts-database path).
template <typename Record> void SetCurrentAccountRecord(const Record& r)
{
    SetCurrentAccount(CurrentAccount{r.Wd_AccountName, r.Wd_AccountUID, r.strContactsDbPath});
}
CurrentAccount GetCurrentAccount();
void SetBoundAccounts(const std::vector<MailAccountInfo>& accounts);
std::vector<BoundAccount> GetBoundAccounts();
std::wstring GetContactsDatabasePath();

bool OpenAddressBooks();
bool RegisterBoundAccounts();
// Brings the directory accounts in line with the bound accounts, comparing
// their identifiers: an equal one is marked signed in; a bound account whose
// password or server changed takes the new ones (and loses its session);
// a new one is registered.
void SyncBoundAccounts();
bool InitAddressBooks();
void CloseAddressBooks();

// The library-wide personal data source, null while the books are closed.
CDBOfPersonal* PersonalBook();
CDBOfBusiness* BusinessBook();

bool LoadPersonalContacts(ContactList& out, int group);
bool LoadAllPersonalContacts(ContactList& out, int unused);
bool LoadBusinessContacts(ContactList& out, const char* departmentId, const std::wstring& account);
bool GetBusinessEmails(const std::wstring& account, std::vector<std::wstring>& out, const char* departmentId);
int GetContactMailsAndPhones(const std::string& id, MailAndPhoneList& out);
int ReplaceContactMailsAndPhones(const MailAndPhoneList& items, const std::string& id);
bool SearchContacts(const std::wstring& text, ContactList& out);
std::wstring GetContactGroupNames(int type, const std::string& id);

// Refresh parameters and entry (kind 0, interval 10 ms, the target window).
bool SetupRefreshTask(HWND target);
bool StartRefreshTask();

} // namespace ZennortContactDll
