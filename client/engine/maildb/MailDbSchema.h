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
