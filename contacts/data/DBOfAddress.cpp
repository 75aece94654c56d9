/*
 * Opens and closes one contacts database, answers small queries on it and raises older files to
 * schema version 2. UpgradeSchema creates the mail-and-phone table, adds columns to a version 0
 * file, rebuilds ABPerson when its columns differ and writes the version last. Adding and
 * rebuilding run in separate transactions, so a later failure leaves the earlier step in place;
 * the next run finds that work done and goes on from there.
 */
#include "contacts/data/DBOfAddress.h"

#include "common/StringConversion.h"

#include <set>
#include <vector>

namespace ZennortContactDll {
namespace {

// ABPerson at version 2, in column order.
const char* const kPersonColumns[] = {
    "ID",       "First",    "Last",      "DisplayName", "Email",      "Phone",    "Note",
    "Sex",      "Birthday", "QQ",        "Nickname",    "HomePage",   "Country0", "State0",
    "City0",    "Street0",  "Postcode0", "Company",     "Department", "Position", "Fax",
    "Country1", "State1",   "City1",     "Street1",     "Postcode1",  "ImageURI", "ImageData"};

// The columns version 1 added to the template's ABPerson.
const char* const kAddedColumns[] = {"QQ",        "Nickname", "Country0",   "State0",   "City0", "Street0",
                                     "Postcode0", "Company",  "Department", "Position", "Fax",   "Country1",
                                     "State1",    "City1",    "Street1",    "Postcode1"};

// A table that does not exist gives an empty list, which the upgrade steps treat as failure. The
// name is spliced into the SQL, so pass fixed names only.
std::vector<std::string> TableColumns(CSqliteDB& db, const char* table)
{
    std::vector<std::string> names;
    std::string sql = std::string("PRAGMA table_info('") + table + "')";
    db.Select(sql.c_str(), {}, [&](CppSQLite3Query& q) {
        names.push_back(q.getStringField(1));
        return true;
    });
    return names;
}

// Compares the count, names and order of the columns, not their types.
bool HasVersion2Layout(CSqliteDB& db)
{
    std::vector<std::string> names = TableColumns(db, "ABPerson");
    if (names.size() != std::size(kPersonColumns))
        return false;
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i] != kPersonColumns[i])
            return false;
    return true;
}

// Runs body inside one IMMEDIATE transaction; rolled back when it fails.
template <typename Body> bool InTransaction(CSqliteDB& db, Body body)
{
    // IMMEDIATE takes the write lock at once, so no other connection can change the columns
    // between the body's reading them and its altering them.
    if (!db.Exec("BEGIN IMMEDIATE;"))
        return false;
    // A COMMIT that fails also falls through to the ROLLBACK.
    if (body() && db.Exec("COMMIT;"))
        return true;
    db.Exec("ROLLBACK;");
    return false;
}

bool AddMissingColumns(CSqliteDB& db)
{
    return InTransaction(db, [&] {
        std::vector<std::string> have = TableColumns(db, "ABPerson");
        std::set<std::string> present(have.begin(), have.end());
        if (present.empty())
            return false;
        // SQLite refuses to add a column twice, so those already present are skipped.
        for (const char* c : kAddedColumns)
            if (!present.count(c) &&
                !db.Exec((std::string("ALTER TABLE ABPerson ADD '") + c + "' TEXT;").c_str()))
                return false;
        return true;
    });
}

// Copies ABPerson into the version-2 column order; columns the old table
// lacks are carried as NULL.
bool RebuildPersons(CSqliteDB& db)
{
    return InTransaction(db, [&] {
        std::vector<std::string> have = TableColumns(db, "ABPerson");
        std::set<std::string> present(have.begin(), have.end());
        if (present.empty())
            return false;
        std::string create = "CREATE TABLE 'TempTable'( ";
        std::string columns, values;
        for (const char* c : kPersonColumns) {
            std::string name = c;
            bool integer = name == "ID" || name == "Sex";
            create += "'" + name + "' " + (integer ? "INTEGER" : "TEXT") + ",";
            columns += "'" + name + "',";
            // Double quotes make this a column reference; in single quotes SQLite would copy the
            // name itself as text into each row. A table without Fax gets NULL in that place.
            values += present.count(name) ? "\"" + name + "\"," : std::string("NULL,");
        }
        // Turns the last comma into the closing bracket; the two lists below just drop theirs.
        create.back() = ')';
        columns.pop_back();
        values.pop_back();
        // The rows are copied before the old table goes, and the rename needs the name ABPerson to
        // be free. The first DROP clears a leftover TempTable, which would make CREATE fail.
        return db.Exec("DROP TABLE IF EXISTS TempTable;") && db.Exec((create + ";").c_str()) &&
               db.Exec(("INSERT INTO 'TempTable' (" + columns + ") SELECT " + values + " FROM ABPerson;")
                           .c_str()) &&
               db.Exec("DROP TABLE ABPerson;") && db.Exec("ALTER TABLE 'TempTable' RENAME TO 'ABPerson';");
    });
}

} // namespace

bool CDBOfAddress::Open(const std::wstring& path)
{
    if (path.empty())
        return false;
    m_path = path;
    if (!m_db)
        m_db = std::make_unique<CSqliteDB>();
    // Reopening reuses the same CSqliteDB object, and m_path keeps the new path even when opening
    // fails.
    m_bOpen = m_db->Open(WideToAnsi(path));
    return m_bOpen;
}

// The destructor calls this too, so it must bear a source that was never opened or is already
// closed.
void CDBOfAddress::Close()
{
    if (!m_db)
        return;
    if (m_bOpen)
        m_db->Close();
    m_bOpen = false;
    m_db.reset();
}

int CDBOfAddress::GetUserVersion()
{
    if (!m_bOpen)
        return 1;
    long long v = 0;
    return ScalarQuery("PRAGMA user_version", {}, v) ? static_cast<int>(v) : -1;
}

bool CDBOfAddress::UpgradeSchema()
{
    if (!m_bOpen)
        return false;
    CSqliteDB& db = *m_db;
    int version = GetUserVersion();
    // Version 2 returns true with nothing done; -1 or 3 is reported and returns false with the
    // file untouched.
    if (version < 0 || version >= kContactsSchemaVersion) {
        if (version != kContactsSchemaVersion)
            ReportDbError("ContactsDB.sqlite left as it is",
                          version < 0 ? "not a readable database" : "made by a newer version");
        return version == kContactsSchemaVersion;
    }
    if (!db.Exec("CREATE TABLE IF NOT EXISTS MailAndPhone( BelongToMember TEXT, Mail TEXT, Phone TEXT )"))
        return false;
    // A version 1 file skips this step and goes straight to the layout check.
    if (version == 0 && !AddMissingColumns(db))
        return false;
    if (!HasVersion2Layout(db) && !RebuildPersons(db))
        return false;
    // Checked again after a rebuild, so the version is written only over the expected columns.
    if (!HasVersion2Layout(db))
        return false;
    // Must stay last: once the file says 2, later runs skip all the steps above.
    return db.Exec("PRAGMA user_version = 2");
}

bool CDBOfAddress::ScalarQuery(const char* sql, SqlArgs args, long long& value)
{
    if (!m_bOpen)
        return false;
    bool found = false;
    // One row is enough, so the callback returns false. Without a row, value keeps what the caller
    // put in it.
    bool ok = m_db->Select(sql, args, [&](CppSQLite3Query& q) {
        value = q.getInt64Field(0, 0);
        found = true;
        return false;
    });
    return ok && found;
}

bool CDBOfAddress::Exists(const char* sql, SqlArgs args)
{
    int rows = 0;
    // Stops at the first row and relies on Select counting that row in rows.
    return m_bOpen &&
           m_db->Select(
               sql, args, [](CppSQLite3Query&) { return false; }, &rows) &&
           rows > 0;
}

} // namespace ZennortContactDll
