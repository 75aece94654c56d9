/*
 * Keeps deleted items as rows of seven text columns in a SQLite file. InitRecycleBinDatabase has
 * to run first: it publishes the path that the other operations read, and while that path is empty
 * they do nothing. Each insert, select or delete hands a lambda to WithDatabase, which opens a
 * connection just for that call, so calls share only the mutex-guarded path. Columns are matched
 * by position, so the table, the INSERT and ReadRecord must keep the same order.
 */
#include "cloud/service/RecycleBinDb.h"

#include "cloud/service/UlverinFileOps.h"
#include "cloud/service/UlverinState.h"
#include "common/CommonFunction.h"
#include "common/CppSQLite3.h"
#include "common/PathHelpers.h"
#include "common/ProgramFolder.h"
#include "common/StringConversion.h"
#include "platform/win/Files.h"

#include <sys/stat.h>

#include <functional>
#include <mutex>

namespace {

std::mutex g_pathLock;
std::wstring g_path;

std::wstring W(const char* text)
{
    return CommonFunction::Utf8ToUnicode(text ? text : "");
}

bool FileExists(const std::string& path)
{
    struct stat st;
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Runs fn on the open database; nothing when the file is missing. Errors
// end the operation: a read keeps what it read. False after an error.
bool WithDatabase(const std::function<void(CppSQLite3DB&)>& fn)
{
    std::string path = WideToUtf8(GetRecycleBinDatabasePath());
    // Tested before open, because SQLite by default creates an empty file for a missing one.
    // Returning true means a missing bin counts as an empty one, not as an error.
    if (!FileExists(path))
        return true;
    CppSQLite3DB db;
    if (db.open(path.c_str()) != SQLITE_OK)
        return false;
    // Set before fn runs, so a lock held by another connection is waited out for up to 60000 ms
    // before a statement fails.
    db.setBusyTimeout(60000);
    try {
        fn(db);
    } catch (const CppSQLite3Exception& e) {
        DebugTraceA("recycle bin: %s\n", e.errorMessage());
        return false;
    }
    return true;
}

RecycleBinRecord ReadRecord(CppSQLite3Query& q)
{
    RecycleBinRecord r;
    r.m_strGuid = W(q.getStringField(0));
    r.m_strOldPath = W(q.getStringField(1));
    r.m_strName = W(q.getStringField(2));
    r.m_strDeleteTime = W(q.getStringField(3));
    r.m_strSize = W(q.getStringField(4));
    r.m_strLastWriteTime = W(q.getStringField(5));
    r.m_strType = W(q.getStringField(6));
    return r;
}

} // namespace

std::wstring GetRecycleBinDatabasePath()
{
    std::lock_guard<std::mutex> hold(g_pathLock);
    return g_path;
}

std::wstring InitRecycleBinDatabase()
{
    std::wstring path;
    // The account name becomes a folder name, so one that is not a single component, or an empty
    // drive, leaves the path empty.
    if (IsSafePathComponent(g_strCurrentAccountName) && !g_strDataDriveLetter.empty())
        path = PathJoinW(PathJoinW(g_strDataDriveLetter, g_strCurrentAccountName), L"RecycleBin.sqlite");
    {
        // The empty path is stored too, so an earlier account's file is no longer used. The lock
        // covers only the assignment, not the file work below.
        std::lock_guard<std::mutex> hold(g_pathLock);
        g_path = path;
    }
    std::string file = WideToUtf8(path);
    if (path.empty() || FileExists(file))
        return path;
    // "/data/ann/RecycleBin.sqlite" gives "/data/ann". That folder is not created here; without it
    // the path is returned with no file behind it.
    std::string folder = file.substr(0, file.rfind('/'));
    struct stat st;
    if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return path;
    std::wstring from = CommonFunction::Utf8ToUnicode(GetProgramFolderA() + "Module/RecycleBin.sqlite");
    // Copied under a second name and then renamed, so a half-written copy never stands at the real
    // path, where FileExists would accept it.
    std::wstring part = path + L".new";
    if (FileExists(WideToUtf8(from)) && CopyFileW(from.c_str(), part.c_str(), FALSE) &&
        MoveFileExW(part.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING))
        return path;
    DeleteFileW(part.c_str());
    CppSQLite3DB db;
    if (db.open(file.c_str()) == SQLITE_OK) {
        try {
            db.execDML("CREATE TABLE IF NOT EXISTS RecycleBin (GUID TEXT, OldPath TEXT, Name TEXT, DeleteTime TEXT, "
                       "Size TEXT, LastWriteTime TEXT, Type TEXT);");
        } catch (const CppSQLite3Exception& e) {
            DebugTraceA("recycle bin: %s\n", e.errorMessage());
        }
    }
    return path;
}

void InsertRecycleBinRow(const RecycleBinRecord& r)
{
    WithDatabase([&](CppSQLite3DB& db) {
        CppSQLite3Statement st = db.compileStatement("INSERT INTO RecycleBin VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7);");
        int i = 1;
        for (const std::wstring* text : {&r.m_strGuid, &r.m_strOldPath, &r.m_strName, &r.m_strDeleteTime, &r.m_strSize,
                                         &r.m_strLastWriteTime, &r.m_strType})
            st.bind(i++, WideToUtf8(*text));
        st.execDML();
    });
}

std::vector<RecycleBinRecord> SelectAllRecycleBinRows(bool* failed)
{
    std::vector<RecycleBinRecord> rows;
    bool read = WithDatabase([&](CppSQLite3DB& db) {
        CppSQLite3Transaction transaction(db);
        for (CppSQLite3Query q = db.execQuery("select * from RecycleBin;"); !q.eof(); q.nextRow())
            rows.push_back(ReadRecord(q));
        transaction.commit();
    });
    // Written only on an error, so the caller sets it to false beforehand.
    if (failed && !read)
        *failed = true;
    return rows;
}

RecycleBinRecord SelectRecycleBinRow(const std::wstring& guid)
{
    RecycleBinRecord last;
    WithDatabase([&](CppSQLite3DB& db) {
        CppSQLite3Statement st = db.compileStatement("SELECT * FROM RecycleBin WHERE GUID = ?1;");
        st.bind(1, WideToUtf8(guid));
        for (CppSQLite3Query q = st.execQuery(); !q.eof(); q.nextRow())
            last = ReadRecord(q);
    });
    return last;
}

void DeleteRecycleBinRow(const std::wstring& guid)
{
    WithDatabase([&](CppSQLite3DB& db) {
        // Removes every row with this GUID, though SelectRecycleBinRow returns just one.
        CppSQLite3Statement st = db.compileStatement("DELETE FROM RecycleBin WHERE GUID = ?1;");
        st.bind(1, WideToUtf8(guid));
        st.execDML();
    });
}

void DeleteAllRecycleBinRows()
{
    WithDatabase([](CppSQLite3DB& db) { db.execDML("delete from RecycleBin;"); });
}
