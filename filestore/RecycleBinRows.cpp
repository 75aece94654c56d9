#include "filestore/RecycleBinRows.h"

#include "common/PathHelpers.h"
#include "platform/dui/UIRender.h"

#include <sqlite3.h>
#include <unistd.h>

#include <functional>

namespace {

std::string U8(const std::wstring& text)
{
    return DuiLib::DuiToUtf8(text);
}

std::wstring TextOf(sqlite3_stmt* q, int i)
{
    const unsigned char* t = sqlite3_column_text(q, i);
    return t ? DuiLib::DuiFromUtf8(reinterpret_cast<const char*>(t)) : std::wstring();
}

// Opens an existing file only (never creates one), prepares sql, binds the
// texts and hands the statement to step; false on any database error.
bool RunStatement(const std::wstring& dbPath, const char* sql, const std::vector<const std::wstring*>& texts,
                  int busyMs, const std::function<bool(sqlite3_stmt*)>& step)
{
    const std::string path = NativePath(dbPath);
    if (path.empty() || access(path.c_str(), F_OK) != 0)
        return false;
    sqlite3* db = nullptr;
    bool ok = false;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, busyMs);
        sqlite3_stmt* q = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &q, nullptr) == SQLITE_OK) {
            std::vector<std::string> bound;
            bound.reserve(texts.size());
            for (size_t i = 0; i < texts.size(); ++i) {
                bound.push_back(U8(*texts[i]));
                sqlite3_bind_text(q, static_cast<int>(i + 1), bound.back().c_str(), -1, SQLITE_TRANSIENT);
            }
            ok = step(q);
        }
        sqlite3_finalize(q);
    }
    sqlite3_close(db);
    return ok;
}

} // namespace

std::vector<RecycleBinRecord> SelectAllRecycleBinRows(const std::wstring& dbPath)
{
    std::vector<RecycleBinRecord> rows;
    ReadAllRecycleBinRows(dbPath, rows, 60000);
    return rows;
}

bool ReadAllRecycleBinRows(const std::wstring& dbPath, std::vector<RecycleBinRecord>& rows, int busyMs)
{
    return RunStatement(dbPath, "select * from RecycleBin;", {}, busyMs, [&](sqlite3_stmt* q) {
        int rc;
        while ((rc = sqlite3_step(q)) == SQLITE_ROW)
            rows.push_back(
                {TextOf(q, 0), TextOf(q, 1), TextOf(q, 2), TextOf(q, 3), TextOf(q, 4), TextOf(q, 5), TextOf(q, 6)});
        return rc == SQLITE_DONE;
    });
}

bool InsertRecycleBinRow(const std::wstring& dbPath, const RecycleBinRecord& r, int busyMs)
{
    return RunStatement(dbPath, "INSERT INTO RecycleBin VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7);",
                        {&r.guid, &r.oldFolder, &r.name, &r.deleteTime, &r.size, &r.lastWriteTime, &r.type}, busyMs,
                        [](sqlite3_stmt* q) { return sqlite3_step(q) == SQLITE_DONE; });
}

bool SelectRecycleBinRow(const std::wstring& dbPath, const std::wstring& guid, RecycleBinRecord& r, int busyMs)
{
    return RunStatement(dbPath, "SELECT * FROM RecycleBin WHERE GUID = ?1;", {&guid}, busyMs, [&](sqlite3_stmt* q) {
        bool found = false;
        // The last row of that GUID counts.
        while (sqlite3_step(q) == SQLITE_ROW) {
            r = {TextOf(q, 0), TextOf(q, 1), TextOf(q, 2), TextOf(q, 3), TextOf(q, 4), TextOf(q, 5), TextOf(q, 6)};
            found = true;
        }
        return found;
    });
}

bool DeleteRecycleBinRow(const std::wstring& dbPath, const std::wstring& guid, int busyMs)
{
    return RunStatement(dbPath, "DELETE FROM RecycleBin WHERE GUID = ?1;", {&guid}, busyMs,
                        [](sqlite3_stmt* q) { return sqlite3_step(q) == SQLITE_DONE; });
}
