// Base of the database data sources over one ContactsDB.sqlite, with the
// schema upgrade of older files to version 2.
#pragma once

#include "contacts/data/ContactTree.h"
#include "contacts/data/DataSource.h"
#include "contacts/data/SqliteDB.h"

#include <memory>

namespace ZennortContactDll {

constexpr int kContactsSchemaVersion = 2;

class CDBOfAddress : public IDataSourceInterface, public IVisitorOfTree
{
public:
    ~CDBOfAddress() override { Close(); }

    bool Open(const std::wstring& path) override;
    void Close() override;
    bool LoadBranches(const char*, BranchList&, bool, const std::wstring&) override { return false; }
    bool LoadContacts(const char*, ContactList&, bool) override { return false; }
    virtual bool ClearAll() { return true; }
    bool Visit(ITreeNode*, int) override { return false; }

    bool IsOpen() const { return m_bOpen; }
    const std::wstring& Path() const { return m_path; }
    CSqliteDB* Db() { return m_bOpen ? m_db.get() : nullptr; }

    // 1 when closed, -1 when the version cannot be read.
    int GetUserVersion();
    // Brings the file to version 2. False when a step failed (the version
    // is then left as it was, so the next open tries again).
    bool UpgradeSchema();
    bool ScalarQuery(const char* sql, SqlArgs args, long long& value);
    bool Exists(const char* sql, SqlArgs args);

private:
    std::wstring m_path;
    std::unique_ptr<CSqliteDB> m_db;
    bool m_bOpen = false;
};

} // namespace ZennortContactDll
