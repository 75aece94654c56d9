// The cached organisation directory, table OrgnazitionAdrBook, and the
// visitor that stores a downloaded tree in it.
#pragma once

#include "contacts/data/DBOfAddress.h"

#include <map>
#include <set>
#include <vector>

namespace ZennortContactDll {

class CDBOfBusiness : public CDBOfAddress
{
public:
    bool LoadBranches(const char* parentId, BranchList& out, bool topLevel,
                      const std::wstring& account) override;
    void Close() override;
    bool ClearAll() override { return ClearCache(); }
    bool ClearCache();
    // With a department id its persons, else every person of the account.
    bool LoadAllContacts(const char* parentId, ContactList& out, const std::wstring& account);
    bool LoadEmails(ContactList& out);
    bool GetDepartmentEmails(const std::wstring& account, const char* parentId,
                             std::vector<std::wstring>& out);
    // Removes the rows of every domain not in keep.
    bool RemoveOtherDomains(const std::set<std::wstring>& keep);

    // Event 3 starts collecting, event 0 adds a row, event 5 replaces the
    // rows of the tree's domain with the collected ones in one transaction.
    bool Visit(ITreeNode* node, int event) override;

private:
    struct Row
    {
        std::string id, parentId, personUid;
        std::wstring email, domain, text;
        bool person;
    };
    bool StoreRows();

    // The departments read for a tree, by account and then by parent id.
    using BranchesByParent = std::map<std::string, BranchList>;
    std::map<std::wstring, BranchesByParent> m_branches;
    std::vector<Row> m_rows;
    std::set<std::wstring> m_domains;
};

// Fills a person from the columns id, parentID, text, email, accountemail.
void ReadPerson(CppSQLite3Query& row, ContactData& person);

} // namespace ZennortContactDll
