#include "filestore/RecycleBinRows.h"

#include "common/PathHelpers.h"
#include "platform/dui/UIRender.h"

#include <sqlite3.h>
#include <unistd.h>

std::vector<RecycleBinRecord> SelectAllRecycleBinRows(const std::wstring& dbPath)
{
    std::vector<RecycleBinRecord> rows;
    const std::string path = NativePath(dbPath);
    if (path.empty() || access(path.c_str(), F_OK) != 0)
        return rows;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 60000);
        sqlite3_stmt* q = nullptr;
        sqlite3_exec(db, "begin transaction;", nullptr, nullptr, nullptr);
        if (sqlite3_prepare_v2(db, "select * from RecycleBin;", -1, &q, nullptr) == SQLITE_OK) {
            auto text = [q](int i) {
                const unsigned char* t = sqlite3_column_text(q, i);
                return t ? DuiLib::DuiFromUtf8(reinterpret_cast<const char*>(t)) : std::wstring();
            };
            while (sqlite3_step(q) == SQLITE_ROW)
                rows.push_back({text(0), text(1), text(2), text(3), text(4), text(5), text(6)});
        }
        sqlite3_finalize(q);
        sqlite3_exec(db, "commit transaction;", nullptr, nullptr, nullptr);
    }
    sqlite3_close(db);
    return rows;
}
