// Tables of the mail database VorUzur.sqlite. Other deliverables read the
// same file, Email even by column position, so names, order and types here
// are a file format.
#pragma once

#include <vector>

class CppSQLite3DB;

struct MailDbColumn
{
    const char* name;
    const char* type;
};

struct MailDbTable
{
    const char* name;
    std::vector<MailDbColumn> columns;
};

// The seven tables of the engine, in creation order.
const std::vector<MailDbTable>& MailDbTables();

// Creates every table that the file lacks; existing tables are used as they
// are. Throws CppSQLite3Exception.
void CreateMissingTables(CppSQLite3DB& db);

// The file's schema version, kept in PRAGMA user_version. A file written
// before the version was kept reads 0.
inline constexpr int kMailDbVersion = 2;

// One step of the file's history: what brings a file of version to - 1 to
// version to.
struct MailDbMigration
{
    int to;
    void (*apply)(CppSQLite3DB& db);
};

// The steps, oldest first; the last one's version is kMailDbVersion.
const std::vector<MailDbMigration>& MailDbMigrations();

// Brings the file to kMailDbVersion: each step it lacks, with its version,
// in a transaction of its own. False, and the file untouched, when the file
// is of a later version than this program knows (a newer program wrote it).
// Throws CppSQLite3Exception; the failed step leaves nothing behind.
bool MigrateMailDb(CppSQLite3DB& db);
