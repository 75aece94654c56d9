// The personal address book: groups, contacts, memberships and the extra
// addresses and phones of tables ABgroup, ABPerson, ABGroupMembers and
// MailAndPhone.
#pragma once

#include "contacts/data/DBOfAddress.h"

#include <vector>

namespace ZennortContactDll {

enum AddContactResult
{
    kContactAdded = 0,
    kContactExists = 1,
    kContactOther = 2
};

class CDBOfPersonal : public CDBOfAddress
{
public:
    bool LoadBranches(const char* parentId, BranchList& out, bool topLevel,
                      const std::wstring& account) override;
    // parentId is the group number as decimal text; "0" (or null) is every contact.
    bool LoadContacts(const char* parentId, ContactList& out, bool skip) override;
    bool ClearAll() override { return ClearBook(); }
    bool ClearBook();
    bool LoadAllContacts(ContactList& out) { return LoadContacts("0", out, false); }
    bool LoadEmails(std::vector<std::wstring>& out) { return GetPersonalGroupEmails(out, 0); }

    bool AddPersonalGroup(BranchData& group);
    bool RenameGroup(const BranchData& group);
    bool DeletePersonalGroup(int group);
    bool ClearGroupMembers(int group);
    int AddPersonalContact(ContactData& contact, int group);
    bool AddContactToGroup(const ContactData& contact);
    bool UpdatePersonalContact(const ContactData& contact);
    bool DeletePersonalContact(int contact);
    bool LoadPersonalContactByEmail(ContactData& contact);
    bool IsPersonalGroupMember(int contact);
    bool GetPersonalGroupEmails(std::vector<std::wstring>& out, int group);
    int GetMailsAndPhones(const std::string& id, MailAndPhoneList& out);
    int InsertMailAndPhoneRows(const MailAndPhoneList& items);
    bool ReplaceMailsAndPhones(const std::string& id, const MailAndPhoneList& items);
};

// The contact columns every contact query selects, in order.
extern const char* const kContactSelectColumns;
// Fills a cleared personal record from a row of kContactSelectColumns.
void ReadPersonalContact(CppSQLite3Query& row, ContactData& contact);

} // namespace ZennortContactDll
