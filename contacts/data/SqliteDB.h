// The contacts library's thin connection: one CppSQLite3DB (so the shared
// busy time-out applies) plus statements with bound values.
#pragma once

#include "common/CppSQLite3.h"

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>

namespace ZennortContactDll {

// One bound value: NULL, text (UTF-8) or integer.
struct SqlArg
{
    enum Type
    {
        Null,
        Text,
        Int
    } type = Null;
    std::string text;
    long long number = 0;

    SqlArg() = default;
    SqlArg(const std::string& t) : type(Text), text(t) {}
    SqlArg(const char* t) : type(t ? Text : Null), text(t ? t : "") {}
    SqlArg(const std::wstring& t);
    SqlArg(const wchar_t* t);
    SqlArg(int n) : type(Int), number(n) {}
    SqlArg(long long n) : type(Int), number(n) {}
};

using SqlArgs = std::initializer_list<SqlArg>;
// Called per row; answering false stops the walk.
using RowFunction = std::function<bool(CppSQLite3Query& row)>;

// Busy time-out of every new connection, in milliseconds (tests shorten it).
void SetContactsBusyTimeout(int milliseconds);
int ContactsBusyTimeout();

class CSqliteDB
{
public:
    CSqliteDB() = default;
    virtual ~CSqliteDB() { Close(); }
    CSqliteDB(const CSqliteDB&) = delete;
    CSqliteDB& operator=(const CSqliteDB&) = delete;

    // The narrow path is in the ANSI code page.
    bool Open(const std::string& path);
    void Close();
    bool IsOpen() const { return m_db.isOpen(); }

    // One or more statements without values.
    bool Exec(const char* sql);
    // One statement with bound values; changed rows in *changed.
    bool Exec(const char* sql, SqlArgs args, int* changed = nullptr);
    // Runs a query; false when it failed. *rows counts the rows seen.
    bool Select(const char* sql, SqlArgs args, const RowFunction& row, int* rows = nullptr);

    CppSQLite3DB& Db() { return m_db; }
    const std::string& Path() const { return m_path; }

private:
    CppSQLite3Statement Prepare(const char* sql, SqlArgs args);

    CppSQLite3DB m_db;
    std::string m_path;
};

// Writes "<what>: <message>" to the debugger output.
void ReportDbError(const char* what, const char* message);

} // namespace ZennortContactDll
