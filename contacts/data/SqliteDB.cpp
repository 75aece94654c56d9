/*
 * Runs the contacts library's SQL on one connection and turns database exceptions into return
 * values plus a line of debugger output. Prepare compiles a statement and binds its values; the
 * Exec overload with values and Select build on it, and CountRows builds on Select. Open has to
 * succeed before statements can run.
 */
#include "contacts/data/SqliteDB.h"

#include "contacts/data/ContactConvert.h"
#include "platform/win/Debug.h"

#include <atomic>
#include <stdexcept>

namespace ZennortContactDll {
namespace {
// Atomic, so one thread may set it while another opens a connection. Open reads it once, so a
// change reaches only connections opened afterwards.
std::atomic<int> g_busyTimeoutMs{60000};
}

void SetContactsBusyTimeout(int milliseconds)
{
    g_busyTimeoutMs = milliseconds;
}
int ContactsBusyTimeout()
{
    return g_busyTimeoutMs;
}

SqlArg::SqlArg(const std::wstring& t) : type(Text), text(ConvertWideToUtf8(t)) {}
SqlArg::SqlArg(const wchar_t* t) : type(t ? Text : Null), text(t ? ConvertWideToUtf8(t) : std::string()) {}

void ReportDbError(const char* what, const char* message)
{
    std::string line = std::string(what) + ": " + (message ? message : "") + "\n";
    OutputDebugStringA(line.c_str());
}

bool CSqliteDB::Open(const std::string& path)
{
    // A reused object drops its former connection first. The new path is stored before the
    // attempt, so Path() names it even when opening fails.
    Close();
    m_path = path;
    try {
        if (m_db.open(ConvertAnsiToUtf8(path).c_str()) == 0) {
            m_db.setBusyTimeout(g_busyTimeoutMs);
            return true;
        }
    } catch (const std::exception&) {
    }
    m_db.close();
    OutputDebugStringA("Open DB failed!\n");
    return false;
}

void CSqliteDB::Close()
{
    m_db.close();
}

bool CSqliteDB::Exec(const char* sql)
{
    try {
        m_db.execDML(sql);
        return true;
    } catch (const CppSQLite3Exception& e) {
        ReportDbError("exec failed", e.errorMessage());
        return false;
    }
}

// Lets exceptions through; both callers call it inside their try block.
CppSQLite3Statement CSqliteDB::Prepare(const char* sql, SqlArgs args)
{
    CppSQLite3Statement st = m_db.compileStatement(sql);
    // SQLite numbers statement parameters from 1, not 0.
    int i = 1;
    for (const SqlArg& a : args) {
        if (a.type == SqlArg::Text)
            st.bind(i, a.text);
        else if (a.type == SqlArg::Int)
            st.bind(i, a.number);
        else
            st.bindNull(i);
        ++i;
    }
    return st;
}

bool CSqliteDB::Exec(const char* sql, SqlArgs args, int* changed)
{
    try {
        CppSQLite3Statement st = Prepare(sql, args);
        int n = st.execDML();
        if (changed)
            *changed = n;
        return true;
    } catch (const CppSQLite3Exception& e) {
        ReportDbError("exec failed", e.errorMessage());
        return false;
    } catch (const std::exception& e) {
        ReportDbError("exec failed", e.what());
        return false;
    }
}

bool CSqliteDB::Select(const char* sql, SqlArgs args, const RowFunction& row, int* rows)
{
    int seen = 0;
    try {
        CppSQLite3Statement st = Prepare(sql, args);
        CppSQLite3Query q = st.execQuery();
        while (!q.eof()) {
            // Counted before the callback, so the row that stops the walk is included.
            ++seen;
            if (!row(q))
                break;
            q.nextRow();
        }
    } catch (const CppSQLite3Exception& e) {
        ReportDbError("select record failed.", e.errorMessage());
        return false;
    } catch (const std::exception& e) {
        ReportDbError("select record failed.", e.what());
        return false;
    }
    // Reached only on success; after a failure *rows keeps the caller's value.
    if (rows)
        *rows = seen;
    return true;
}

long long CSqliteDB::CountRows(const char* sql, SqlArgs args)
{
    long long n = -1;
    // The query becomes a subquery, so it must be a single SELECT without a closing semicolon.
    const std::string counted = std::string("SELECT COUNT(*) FROM (") + sql + ")";
    if (!Select(counted.c_str(), args, [&](CppSQLite3Query& q) {
            n = q.getInt64Field(0);
            return false;
        }))
        return -1;
    return n;
}

} // namespace ZennortContactDll
