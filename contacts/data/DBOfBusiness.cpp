/*
 * Keeps a directory of departments and persons in one table, where personuid '-1' marks a person
 * and LoadBranches reads the rows with '1' as departments. A new directory arrives through Visit:
 * kVisitBegin empties the collected rows, each visited node adds one, and kVisitEnd replaces the
 * old rows of the accounts involved in one transaction. Departments once read stay in m_branches
 * by account; ClearCache, RemoveOtherDomains and StoreRows drop them before they change the table.
 */
#include "contacts/data/DBOfBusiness.h"

#include "contacts/data/ContactConvert.h"

namespace ZennortContactDll {
// Reads by position, so a query must select id, parentID, text, email and accountemail in that
// order. PersonUid is set to "-1" whatever the row holds.
void ReadPerson(CppSQLite3Query& q, ContactData& c)
{
    c.Clear();
    c.Kind = 2;
    CopyField(c.Id, q.getStringField(0));
    CopyField(c.ParentId, q.getStringField(1));
    CopyField(c.ShowName, Utf8Column(q.fieldValue(2)));
    CopyField(c.Email, Utf8Column(q.fieldValue(3)));
    CopyField(c.AccountEmail, Utf8Column(q.fieldValue(4)));
    CopyField(c.PersonUid, "-1");
}

// Appends the direct children of one department to out; a null parentId means the rows whose
// parentID is empty or NULL. False also when there are no children.
bool CDBOfBusiness::LoadBranches(const char* parentId, BranchList& out, bool, const std::wstring& account)
{
    if (!Db())
        return false;
    // A tree asks for every department's children in turn: one read of the
    // account's departments serves them all (the table has no index, so a
    // query each scanned the whole table) and sees one state of the cache.
    auto cached = m_branches.find(account);
    if (cached == m_branches.end()) {
        BranchesByParent byParent;
        bool ok = Db()->Select("SELECT id, IFNULL(parentID, ''), text, personuid, accountemail FROM "
                               "OrgnazitionAdrBook WHERE personuid = '1' AND accountemail = ?1",
                               {account}, [&](CppSQLite3Query& q) {
                                   BranchData b;
                                   b.Kind = 2;
                                   CopyField(b.Id, q.getStringField(0));
                                   CopyField(b.ParentId, q.getStringField(1));
                                   CopyField(b.Name, Utf8Column(q.fieldValue(2)));
                                   CopyField(b.PersonUid, q.getStringField(3));
                                   CopyField(b.AccountEmail, Utf8Column(q.fieldValue(4)));
                                   byParent[b.ParentId].push_back(b);
                                   return true;
                               });
        // A failed read is not cached, so the next call queries again.
        if (!ok)
            return false;
        cached = m_branches.emplace(account, std::move(byParent)).first;
    }
    auto children = cached->second.find(parentId ? parentId : "");
    if (children == cached->second.end())
        return false;
    for (const BranchData& b : children->second) {
        out.push_back(b);
        if (parentId)
            CopyField(out.back().ParentId, parentId);
    }
    return true;
}

void CDBOfBusiness::Close()
{
    // Otherwise a file opened later would be answered with the departments of this one.
    m_branches.clear();
    CDBOfAddress::Close();
}

bool CDBOfBusiness::ClearCache()
{
    m_branches.clear();
    return Db() && Db()->Exec("DELETE FROM OrgnazitionAdrBook", {});
}

// With a parentId this gives the persons directly in that department. With null it gives each row
// of the account that has an email, without testing personuid; departments stay out because
// StoreRows writes NULL as their email.
bool CDBOfBusiness::LoadAllContacts(const char* parentId, ContactList& out, const std::wstring& account)
{
    if (!Db())
        return false;
    size_t before = out.size();
    bool ok =
        parentId
            ? Db()->SelectRecords("SELECT id, parentID, text, email, accountemail FROM OrgnazitionAdrBook "
                                  "WHERE personuid = '-1' AND accountemail = ?1 AND parentID = ?2",
                                  {account, parentId}, out, ReadPerson)
            : Db()->SelectRecords("SELECT id, parentID, text, email, accountemail FROM OrgnazitionAdrBook "
                                  "WHERE accountemail = ?1 AND email IS NOT NULL",
                                  {account}, out, ReadPerson);
    // Judged by growth, since out may already hold records; an empty department returns false just
    // as a failure does.
    return ok && out.size() > before;
}

// Reads across all accounts and fills in only the Email of each record.
bool CDBOfBusiness::LoadEmails(ContactList& out)
{
    if (!Db())
        return false;
    size_t before = out.size();
    bool ok = Db()->SelectRecords(
        "SELECT email FROM OrgnazitionAdrBook WHERE personuid = '-1'", {}, out,
        [](CppSQLite3Query& q, ContactData& c) { CopyField(c.Email, Utf8Column(q.fieldValue(0))); });
    return ok && out.size() > before;
}

bool CDBOfBusiness::GetDepartmentEmails(const std::wstring& account, const char* parentId,
                                        std::vector<std::wstring>& out)
{
    if (!Db())
        return false;
    // Unlike in LoadAllContacts, a null parentId here matches only persons without a parent, not
    // the whole account.
    Db()->Select("SELECT email FROM OrgnazitionAdrBook WHERE personuid = '-1' AND accountemail = ?1 AND "
                 "IFNULL(parentID, '') = ?2",
                 {account, parentId ? parentId : ""}, [&](CppSQLite3Query& q) {
                     // An address is cut after 274 characters.
                     out.push_back(Utf8Column(q.fieldValue(0)).substr(0, 274));
                     return true;
                 });
    return !out.empty();
}

// Deletes the rows of each account not in keep. A NULL accountemail counts as empty: with accounts
// a, b and NULL and keep holding only a, the rows of b and the NULL rows go.
bool CDBOfBusiness::RemoveOtherDomains(const std::set<std::wstring>& keep)
{
    if (!Db())
        return false;
    m_branches.clear();
    // Names are gathered first and deleted after, so no DELETE runs while the query is still
    // reading the table.
    std::vector<std::wstring> stale;
    Db()->Select("SELECT DISTINCT IFNULL(accountemail, '') FROM OrgnazitionAdrBook", {},
                 [&](CppSQLite3Query& q) {
                     std::wstring d = Utf8Column(q.fieldValue(0));
                     if (!keep.count(d))
                         stale.push_back(d);
                     return true;
                 });
    bool ok = true;
    // Exec stands before ok, so one failed delete does not keep the others from being tried.
    for (const std::wstring& d : stale)
        ok = Db()->Exec("DELETE FROM OrgnazitionAdrBook WHERE IFNULL(accountemail, '') = ?1", {d}) && ok;
    return ok;
}

bool CDBOfBusiness::Visit(ITreeNode* node, int event)
{
    if (event == kVisitBegin) {
        // Drops what an unfinished earlier walk may have left.
        m_rows.clear();
        m_domains.clear();
        // The root names the domain, so an empty directory still replaces it.
        if (node && !node->IsLeaf()) {
            auto* root = static_cast<BranchData*>(node->GetData(nullptr));
            if (root->AccountEmail[0])
                m_domains.insert(root->AccountEmail);
        }
        return true;
    }
    if (event == kVisitEnd) {
        bool ok = StoreRows();
        // Emptied whether or not storing worked, so a new try needs a whole new walk.
        m_rows.clear();
        m_domains.clear();
        return ok;
    }
    if (!node)
        return false;
    Row r;
    if (node->IsLeaf()) {
        auto* c = static_cast<ContactData*>(node->GetData(nullptr));
        r = {c->Id, c->ParentId, "-1", c->Email, c->AccountEmail, c->ShowName, true};
    } else {
        auto* b = static_cast<BranchData*>(node->GetData(nullptr));
        // The empty email only fills the slot: with person false, StoreRows binds NULL instead.
        r = {b->Id, b->ParentId, b->PersonUid, L"", b->AccountEmail, b->Name, false};
    }
    // Every account met in the tree is noted, so its old rows are replaced rather than doubled.
    m_domains.insert(r.domain);
    m_rows.push_back(std::move(r));
    return true;
}

// Replaces what the cache holds for the tree's domains; on any failure the
// whole change is rolled back and the old rows stay.
bool CDBOfBusiness::StoreRows()
{
    if (!Db())
        return false;
    m_branches.clear();
    CSqliteDB& db = *Db();
    if (!db.Exec("BEGIN IMMEDIATE;"))
        return false;
    bool ok = true;
    // After the first failure the remaining deletes are skipped, since everything will be rolled
    // back.
    for (const std::wstring& d : m_domains)
        ok = ok && db.Exec("DELETE FROM OrgnazitionAdrBook WHERE accountemail = ?1", {d});
    try {
        if (ok) {
            // Compiled once and bound afresh for each row. It is destroyed at the end of this
            // block, before COMMIT or ROLLBACK runs.
            CppSQLite3Statement st = db.Db().compileStatement(
                "INSERT INTO OrgnazitionAdrBook (id, parentID, personuid, email, accountemail, text) VALUES "
                "(?1, ?2, ?3, ?4, ?5, ?6)");
            for (const Row& r : m_rows) {
                st.bind(1, r.id);
                st.bind(2, r.parentId);
                st.bind(3, r.personUid);
                // A person without an address gets empty text, not NULL, and so still passes the
                // "email IS NOT NULL" test in LoadAllContacts.
                if (r.person)
                    st.bind(4, ConvertWideToUtf8(r.email));
                else
                    st.bindNull(4);
                st.bind(5, ConvertWideToUtf8(r.domain));
                st.bind(6, ConvertWideToUtf8(r.text));
                st.execDML();
            }
        }
    } catch (const CppSQLite3Exception& e) {
        ReportDbError("store directory failed", e.errorMessage());
        ok = false;
    } catch (const std::exception& e) {
        // ConvertWideToUtf8 throws std::runtime_error; caught here, it still lets the ROLLBACK
        // below run and close the transaction.
        ReportDbError("store directory failed", e.what());
        ok = false;
    }
    if (ok && db.Exec("COMMIT;"))
        return true;
    db.Exec("ROLLBACK;");
    return false;
}

} // namespace ZennortContactDll
