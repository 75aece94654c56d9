// The contacts library's thin connection: one CppSQLite3DB (so the shared
// busy time-out applies) plus statements with bound values.
#pragma once

#include "common/CppSQLite3.h"
#include "contacts/data/AddrData.h"

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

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
    SqlArg(const FieldText<char>& t) : SqlArg(t.str()) {}
    SqlArg(const FieldText<wchar_t>& t) : SqlArg(t.str()) {}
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
    // Rows the query would answer, or -1 when it fails.
    long long CountRows(const char* sql, SqlArgs args);
    // Appends one record per row. The records are large and fixed-width, so
    // the vector is sized once from a count instead of growing (and copying
    // every record again) row by row.
    template <class Record, class Read>
    bool SelectRecords(const char* sql, SqlArgs args, std::vector<Record>& out, Read read)
    {
        const long long n = CountRows(sql, args);
        if (n > 0)
            out.reserve(out.size() + static_cast<size_t>(n));
        return AppendRecords(sql, args, out, read);
    }
    // The same without the count, for a caller that sized the vector.
    template <class Record, class Read>
    bool AppendRecords(const char* sql, SqlArgs args, std::vector<Record>& out, Read read)
    {
        return Select(sql, args, [&](CppSQLite3Query& q) {
            out.emplace_back();
            read(q, out.back());
            return true;
        });
    }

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
