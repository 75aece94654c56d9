#include "cloud/service/SqliteCloudStorage.h"

#include "cloud/service/UlverinHelpers.h"
#include "cloud/service/UlverinState.h"
#include "common/CppSQLite3.h"
#include "common/JsonBase.h"
#include "common/DataFolder.h"
#include "common/PathHelpers.h"

#include <malloc.h>

#include <atomic>
#include <charconv>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <system_error>

namespace {

const char kCreateCache[] =
    "CREATE TABLE IF NOT EXISTS T_CloudStorageCache (NODE_ID TEXT, NAME TEXT, PARENT_ID TEXT, OWNER_ID TEXT, "
    "CREATE_ID TEXT, CREATE_DATE INTEGER, OPERATOR_ID TEXT, OPERATOR_DATE INTEGER, FILE_VERSION INTEGER, "
    "DEL_DATE INTEGER, LOGIC_SIZE INTEGER, PHYS_SIZE INTEGER, VIEW_SIZE TEXT, PATH TEXT, IS_VALID INTEGER, "
    "BROWSE_NUM INTEGER, DOWNLOAD_NUM INTEGER, SHARE_NUM INTEGER, RID TEXT, LOCAL_OPERATOR_DATE INTEGER, "
    "LOCAL_WRITE_TIME INTEGER, LOCAL_COPY INTEGER, PATH_LOCAL TEXT, PATH_DISPLAY TEXT, PATH_ACCESS TEXT PRIMARY "
    "KEY, PATH_ACCESS_PARENT TEXT, RIGHTS TEXT, BUTTONS INTEGER, ICON_TAG TEXT, REMARK TEXT, PATH_ACCESS_ORIGINAL "
    "TEXT, PATH_DISPLAY_ORIGINAL TEXT);"
    "CREATE INDEX IF NOT EXISTS T_CloudStorageCache_Parent ON T_CloudStorageCache (PATH_ACCESS_PARENT);"
    "CREATE TABLE IF NOT EXISTS T_OperationOffLine (ACCOUNT TEXT, ID TEXT, OPERAT_TYPE INTEGER, NEW_NAME TEXT, "
    "PARENT_ID_SRC TEXT, PARENT_ID_TAR TEXT, LOCAL_PATH TEXT, REMARK TEXT, OPERAT_DATE INTEGER);";

const char kInsertCache[] =
    "INSERT OR REPLACE INTO T_CloudStorageCache VALUES "
    "(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?14,?15,?16,?17,?18,?19,?20,?21,?22,?23,?24,?25,?26,?27,?28,?29,"
    "?30,?31,?32);";

// A listing's rows written again keep what the panel recorded of their
// local copies (columns 20 to 23): a replaced row forgot them, and the next
// open deleted an edited copy to fetch the file again.
const char kUpsertListed[] =
    "INSERT INTO T_CloudStorageCache VALUES "
    "(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?14,?15,?16,?17,?18,?19,?20,?21,?22,?23,?24,?25,?26,?27,?28,?29,"
    "?30,?31,?32) ON CONFLICT(PATH_ACCESS) DO UPDATE SET NODE_ID = ?1, NAME = ?2, PARENT_ID = ?3, OWNER_ID = ?4, "
    "CREATE_ID = ?5, CREATE_DATE = ?6, OPERATOR_ID = ?7, OPERATOR_DATE = ?8, FILE_VERSION = ?9, DEL_DATE = ?10, "
    "LOGIC_SIZE = ?11, PHYS_SIZE = ?12, VIEW_SIZE = ?13, PATH = ?14, IS_VALID = ?15, BROWSE_NUM = ?16, "
    "DOWNLOAD_NUM = ?17, SHARE_NUM = ?18, RID = ?19, PATH_DISPLAY = ?24, PATH_ACCESS_PARENT = ?26, RIGHTS = ?27, "
    "BUTTONS = ?28, ICON_TAG = ?29, REMARK = ?30, PATH_ACCESS_ORIGINAL = ?31, PATH_DISPLAY_ORIGINAL = ?32;";

const char kSelectCache[] = "SELECT * FROM T_CloudStorageCache ";

// The listings being written behind the panel (CListingWrite).
struct ListingWrites
{
    std::mutex lock;
    std::condition_variable ended;
    int pending = 0;
    std::atomic<void (*)()> beforeWrite{nullptr};
    std::atomic<void (*)()> waiting{nullptr};
};

ListingWrites& Writes()
{
    static ListingWrites writes;
    return writes;
}

// The thread that writes a listing does not wait for itself.
thread_local bool t_writesListing = false;

std::unique_ptr<CppSQLite3DB> Open()
{
    if (!t_writesListing)
        CSqliteCloudStorage::WaitForListingWrites();
    auto db = std::make_unique<CppSQLite3DB>();
    if (db->open(CSqliteCloudStorage::DatabasePath().c_str()) != SQLITE_OK)
        return nullptr;
    db->setBusyTimeout(60000);
    try {
        // A change of tens of thousands of rows dirties more pages than the
        // default cache holds; spilling them mid-transaction costs a journal
        // sync and a second write of each page. The cache lives as long as
        // this connection, one operation.
        db->execDML("PRAGMA cache_size = -65536;");
        db->execDML(kCreateCache);
    } catch (const CppSQLite3Exception&) {
        // Another connection may be creating the tables; the statements that
        // follow tell whether they are there.
    }
    return db;
}

// One statement whose failure is not the operation's: false when it failed.
bool Try(const std::function<void()>& step)
{
    try {
        step();
        return true;
    } catch (const CppSQLite3Exception& e) {
        DebugTraceA("cloud cache: %s\n", e.errorMessage());
        return false;
    }
}

// The statements of fn between "begin" and "commit". The write lock is
// taken at once: two connections that both read first and then write would
// otherwise each wait for the other and one would fail at once.
bool InTransaction(CppSQLite3DB& db, bool write, const std::function<void()>& fn)
{
    if (!Try([&] { db.execDML(write ? "begin immediate transaction;" : "begin transaction;"); }))
        return false;
    fn();
    if (!Try([&] { db.execDML("commit transaction;"); })) {
        Try([&] { db.execDML("rollback transaction;"); });
        return false;
    }
    return true;
}

std::string Join(const std::vector<std::string>& names)
{
    std::string out;
    for (const auto& n : names)
        out += n + "|";
    if (!out.empty())
        out.pop_back();
    return out;
}

// The leading decimal number (after blanks), 0 when there is none.
template <class Number> Number Parse(const char* text)
{
    if (!text)
        return 0;
    while (*text == ' ' || *text == '\t')
        ++text;
    Number n = 0;
    std::from_chars(text, text + std::char_traits<char>::length(text), n);
    return n;
}

// The node's fields from n, the row's own (paths, local copy) from row.
void Bind(CppSQLite3Statement& st, const CCloudFileInfo& n, const CloudFileCache& row, int buttons)
{
    int i = 1;
    auto text = [&](const std::string& v) { st.bind(i++, v); };
    // The number columns are INTEGER: a text number was stored as this same
    // integer, after a conversion per value.
    auto number = [&](int64_t v) { st.bind(i++, static_cast<long long>(v)); };
    text(n.id);
    text(n.name);
    text(n.parentid);
    text(n.ownerId);
    text(n.createId);
    number(n.createDate);
    text(n.operatorId);
    number(n.operatorDate);
    number(n.fileVersion);
    number(n.delDate);
    number(n.logicSize);
    number(n.physicalSize);
    text(n.viewSize);
    text(n.path);
    number(n.isValid);
    number(n.browseNum);
    number(n.downloadNum);
    number(n.shareNum);
    text(n.rid);
    number(row.m_nCopyOperatorDate);
    number(row.m_nCopyWriteTime);
    number(row.m_nLocalCopy);
    text(row.m_strLocalPath);
    text(row.m_strDisplayPath);
    text(row.m_strAccessPath);
    text(row.m_strParentAccessPath);
    text(Join(n.rh));
    number(buttons);
    text(n.iconTag);
    text(n.remark);
    text(row.m_strFormerAccessPath);
    text(row.m_strFormerDisplayPath);
}

CloudFileCache ReadRow(CppSQLite3Query& q)
{
    CloudFileCache row;
    CCloudFileInfo& n = row.m_info;
    int i = 0;
    auto text = [&]() { return std::string(q.getStringField(i++)); };
    auto i64 = [&]() { return Parse<int64_t>(q.getStringField(i++)); };
    auto i32 = [&]() { return Parse<int32_t>(q.getStringField(i++)); };
    n.id = text();
    n.name = text();
    n.parentid = text();
    n.ownerId = text();
    n.createId = text();
    n.createDate = i64();
    n.operatorId = text();
    n.operatorDate = i64();
    n.fileVersion = i32();
    n.delDate = i64();
    n.logicSize = i64();
    n.physicalSize = i64();
    n.viewSize = text();
    n.path = text();
    n.isValid = i32();
    n.browseNum = i32();
    n.downloadNum = i32();
    n.shareNum = i32();
    n.rid = text();
    row.m_nCopyOperatorDate = i64();
    row.m_nCopyWriteTime = i64();
    row.m_nLocalCopy = i32();
    row.m_strLocalPath = text();
    row.m_strDisplayPath = text();
    row.m_strAccessPath = text();
    row.m_strParentAccessPath = text();
    n.rh = TokenizeString(text(), '|');
    n.nodeRights = i32();
    n.iconTag = text();
    n.remark = text();
    row.m_strFormerAccessPath = text();
    row.m_strFormerDisplayPath = text();
    return row;
}

// Rows of a select; a statement that cannot run or step ends the read with
// the rows read so far.
void ReadRows(CppSQLite3DB& db, const std::string& sql, const std::vector<std::string>& params,
              const std::function<bool(CppSQLite3Query&)>& each)
{
    Try([&] {
        CppSQLite3Statement st = db.compileStatement(sql.c_str());
        for (size_t i = 0; i < params.size(); ++i)
            st.bind(static_cast<int>(i + 1), params[i]);
        for (CppSQLite3Query q = st.execQuery(); !q.eof(); q.nextRow())
            if (!each(q))
                break;
    });
}

int ButtonsFor(const CCloudFileInfo& node, const std::string& accessPath, int viewKind)
{
    const std::string& id = node.id;
    switch (viewKind) {
    case 16:
        if (!id.empty() && id[0] == 'd')
            return 511;
        if (!id.empty() && id[0] == 'f')
            return 381;
        break;
    case 17: {
        size_t bars = 0;
        for (char c : accessPath)
            bars += c == '|';
        if (bars == 3)
            return 6144;
        break;
    }
    case 18:
        return 1026;
    case 19:
        return 1536;
    case 14:
        return 3;
    default:
        break;
    }
    return node.nodeRights;
}

std::string NarrowText(int id)
{
    return CommonFunction::UnicodeToUtf8(UlverinText(id));
}

// Runs one statement with its parameters; false when it failed.
bool Exec(CppSQLite3DB& db, const char* sql, const std::vector<std::string>& params)
{
    return Try([&] {
        CppSQLite3Statement st = db.compileStatement(sql);
        for (size_t i = 0; i < params.size(); ++i)
            st.bind(static_cast<int>(i + 1), params[i]);
        st.execDML();
    });
}

// A statement compiled once for the many rows of one transaction: for tens of
// thousands of rows, compiling each time cost more than running.
class CReusedStatement
{
public:
    CReusedStatement(CppSQLite3DB& db, const char* sql)
    {
        Try([&] { m_st = std::make_unique<CppSQLite3Statement>(db.compileStatement(sql)); });
    }
    // Binds the values in order and runs the statement: the rows it changed,
    // -1 when it failed.
    template <class... Values> int Run(const Values&... values)
    {
        int changed = -1;
        if (m_st)
            Try([&] {
                BindAll(values...);
                changed = m_st->execDML();
            });
        return changed;
    }

    // Hands the first row to row; false when there is none.
    template <class... Values> bool ReadFirst(const std::function<void(CppSQLite3Query&)>& row, const Values&... values)
    {
        bool found = false;
        if (m_st)
            Try([&] {
                BindAll(values...);
                CppSQLite3Query q = m_st->execQuery();
                if (!q.eof()) {
                    row(q);
                    found = true;
                }
            });
        return found;
    }

private:
    template <class... Values> void BindAll(const Values&... values)
    {
        int i = 1;
        (m_st->bind(i++, values), ...);
    }
    std::unique_ptr<CppSQLite3Statement> m_st;
};

// The node and every row below it: the keys from "path|" up to, not
// including, "path}" ('}' follows '|'), a range of the primary key in its
// binary order. Exact and case-sensitive: LIKE would also take "d-123" for
// "d-12" and read "_" and "%" in names as wildcards; a test of each key's
// prefix read the whole table once per path.
const char kDeletePrefix[] =
    "DELETE FROM T_CloudStorageCache WHERE PATH_ACCESS = ?1 OR (PATH_ACCESS >= ?2 AND PATH_ACCESS < ?3);";

} // namespace

namespace CSqliteCloudStorage {

std::string DatabasePath()
{
    return GetDataFolderA() + "Tamsick.sqlite";
}

bool InsertRow(const CloudFileCache& row)
{
    auto db = Open();
    if (!db)
        return false;
    return Try([&] {
        CppSQLite3Statement st = db->compileStatement(kInsertCache);
        Bind(st, row.m_info, row, row.m_info.nodeRights);
        st.execDML();
    });
}

} // namespace CSqliteCloudStorage

namespace {

// One transaction of inserts on one compiled statement; each(statement,
// database) binds and runs the rows.
bool InsertEach(const std::function<void(CppSQLite3Statement&, CppSQLite3DB&)>& each, const char* sql = kInsertCache)
{
    auto db = Open();
    if (!db)
        return false;
    InTransaction(*db, true, [&] {
        std::unique_ptr<CppSQLite3Statement> st;
        Try([&] { st = std::make_unique<CppSQLite3Statement>(db->compileStatement(sql)); });
        if (st)
            each(*st, *db);
    });
    return true;
}

// A row the panel writes for a node the service does not list yet (a
// paste, an upload queued offline): its id is "d" and its name.
struct Placeholder
{
    std::string access;
    // LOCAL_OPERATOR_DATE, LOCAL_WRITE_TIME and PATH_LOCAL of a linked copy.
    std::vector<std::string> copy;
    // The listed node of the same name.
    std::string listed;
};

// The folder's placeholders by name.
std::map<std::string, Placeholder> ReadPlaceholders(CppSQLite3DB& db, const std::string& parentAccessPath)
{
    std::map<std::string, Placeholder> out;
    ReadRows(db,
             "SELECT NAME, PATH_ACCESS, LOCAL_COPY, LOCAL_OPERATOR_DATE, LOCAL_WRITE_TIME, PATH_LOCAL FROM "
             "T_CloudStorageCache WHERE PATH_ACCESS_PARENT = ?1 AND NODE_ID = 'd' || NAME;",
             {parentAccessPath}, [&](CppSQLite3Query& q) {
                 Placeholder& p = out[q.getStringField(0)];
                 p.access = q.getStringField(1);
                 if (Parse<int32_t>(q.getStringField(2)) == 1)
                     p.copy = {q.getStringField(3), q.getStringField(4), q.getStringField(5)};
                 return true;
             });
    return out;
}

// The listed node takes its placeholder's place, and the local copy that
// followed the paste unless it has one of its own: a placeholder left
// beside it showed the node twice, and the copy, linked to no listed node,
// was deleted by the node's next open to fetch it again.
void ReplacePlaceholders(CppSQLite3DB& db, const std::map<std::string, Placeholder>& placeholders)
{
    for (const auto& [name, p] : placeholders) {
        if (p.listed.empty())
            continue;
        if (!p.copy.empty())
            Exec(db,
                 "UPDATE T_CloudStorageCache SET LOCAL_OPERATOR_DATE = ?1, LOCAL_WRITE_TIME = ?2, LOCAL_COPY = 1, "
                 "PATH_LOCAL = ?3 WHERE PATH_ACCESS = ?4 AND IFNULL(LOCAL_COPY, 0) <> 1;",
                 {p.copy[0], p.copy[1], p.copy[2], p.listed});
        Exec(db, kDeletePrefix, {p.access, p.access + "|", p.access + "}"});
    }
}

} // namespace

namespace CSqliteCloudStorage {

bool InsertRows(const std::vector<CloudFileCache>& rows, int viewKind)
{
    return InsertEach([&](CppSQLite3Statement& st, CppSQLite3DB&) {
        for (const CloudFileCache& row : rows) {
            if (!row.m_nChanged)
                continue;
            Try([&] {
                Bind(st, row.m_info, row, ButtonsFor(row.m_info, row.m_strAccessPath, viewKind));
                st.execDML();
            });
        }
    });
}

namespace {

// each(insert) calls insert(node) for every node of the listing.
bool InsertListed(const std::function<void(const std::function<void(const CCloudFileInfo&)>&)>& each,
                  const std::string& parentAccessPath, const std::string& parentDisplayPath, int viewKind)
{
    return InsertEach([&](CppSQLite3Statement& st, CppSQLite3DB& db) {
        std::map<std::string, Placeholder> placeholders = ReadPlaceholders(db, parentAccessPath);
        // Only the paths differ from row to row; the node's fields bind from
        // the node itself.
        CloudFileCache place;
        place.m_strParentAccessPath = parentAccessPath;
        each([&](const CCloudFileInfo& node) {
            place.m_strAccessPath.assign(parentAccessPath).append(1, '|').append(node.id);
            place.m_strDisplayPath.assign(parentDisplayPath).append(1, '\\').append(node.name);
            Try([&] {
                Bind(st, node, place, ButtonsFor(node, place.m_strAccessPath, viewKind));
                st.execDML();
            });
            if (placeholders.empty())
                return;
            // A node whose own id has the form is the placeholder's row itself.
            const auto it = placeholders.find(node.name);
            if (it != placeholders.end() && it->second.listed.empty() && it->second.access != place.m_strAccessPath)
                it->second.listed = place.m_strAccessPath;
        });
        ReplacePlaceholders(db, placeholders);
    }, kUpsertListed);
}

} // namespace

bool InsertChildren(const std::vector<CCloudFileInfo>& nodes, const std::string& parentAccessPath,
                    const std::string& parentDisplayPath, int viewKind)
{
    return InsertListed(
        [&](const std::function<void(const CCloudFileInfo&)>& insert) {
            for (const CCloudFileInfo& node : nodes)
                insert(node);
        },
        parentAccessPath, parentDisplayPath, viewKind);
}

bool InsertListingAnswer(const std::string& answer, const std::string& parentAccessPath,
                         const std::string& parentDisplayPath, int viewKind)
{
    // A reading the library takes over begins again from the first node:
    // the nodes written before are written again, the same.
    return InsertListed(
        [&](const std::function<void(const CCloudFileInfo&)>& insert) {
            RequestResult envelope;
            VisitListingAnswer(answer, envelope, insert, [] {});
        },
        parentAccessPath, parentDisplayPath, viewKind);
}

CListingWrite::CListingWrite(std::string answer, std::string parentAccessPath, std::string parentDisplayPath,
                             int viewKind)
{
    ListingWrites& w = Writes();
    {
        std::lock_guard<std::mutex> hold(w.lock);
        ++w.pending;
    }
    struct Job
    {
        std::string answer;
        std::string access, display;
        int viewKind;
    };
    auto job = std::make_shared<Job>(Job{std::move(answer), std::move(parentAccessPath), std::move(parentDisplayPath),
                                         viewKind});
    auto write = [job] {
        t_writesListing = true;
        if (auto hook = Writes().beforeWrite.load())
            hook();
        InsertListingAnswer(job->answer, job->access, job->display, job->viewKind);
        const bool large = job->answer.size() >= (size_t(1) << 20);
        job->answer = {};
        // A large listing's text, its reading and its statement's work leave
        // tens of MB free in the threads' heaps, which the allocator keeps:
        // given back before the write ends (a few ms), so that what waits for
        // the write, the list's next fill among it, does not stand on them.
        if (large)
            malloc_trim(0);
        t_writesListing = false;
        ListingWrites& w = Writes();
        {
            std::lock_guard<std::mutex> hold(w.lock);
            --w.pending;
        }
        w.ended.notify_all();
    };
    try {
        m_thread = std::thread(write);
    } catch (const std::system_error&) {
        // No thread to spare: written here, before the panel hears.
        write();
    }
}

CListingWrite::~CListingWrite()
{
    if (m_thread.joinable())
        m_thread.join();
}

void WaitForListingWrites()
{
    ListingWrites& w = Writes();
    std::unique_lock<std::mutex> hold(w.lock);
    if (w.pending == 0)
        return;
    if (auto hook = w.waiting.load()) {
        hold.unlock();
        hook();
        hold.lock();
    }
    w.ended.wait(hold, [&] { return w.pending == 0; });
}

void SetListingWriteHooksForTesting(void (*beforeWrite)(), void (*waiting)())
{
    Writes().beforeWrite = beforeWrite;
    Writes().waiting = waiting;
}

bool MoveRowsToRecycle(const std::string& userName, const std::vector<std::string>& accessPaths,
                       const std::vector<std::string>& displayPaths)
{
    auto db = Open();
    if (!db)
        return false;
    InTransaction(*db, true, [&] {
        // A node already in the bin keeps its row where it is: the key
        // clash skips the row, as a failed update would, without an error
        // to raise and trace for each of thousands of rows.
        CReusedStatement update(*db,
                                "UPDATE OR IGNORE T_CloudStorageCache SET PATH_DISPLAY = ?1, PATH_ACCESS = ?2, "
                                "PATH_ACCESS_PARENT = ?3, PATH_ACCESS_ORIGINAL = ?4, PATH_DISPLAY_ORIGINAL = ?5, "
                                "BUTTONS = 1536 WHERE PATH_ACCESS = ?4;");
        const std::string binDisplay =
            NarrowText(101) + "\\" + userName + "\\" + NarrowText(102) + "\\" + NarrowText(106) + "\\";
        const std::string binAccess = userName + "|p|f-recycle";
        for (size_t i = 0; i < accessPaths.size() && i < displayPaths.size(); ++i) {
            const std::string& access = accessPaths[i];
            const std::string& display = displayPaths[i];
            const size_t bar = access.rfind('|');
            const size_t sep = display.rfind('\\');
            update.Run(binDisplay + display.substr(sep == std::string::npos ? 0 : sep + 1),
                       binAccess + "|" + access.substr(bar == std::string::npos ? 0 : bar + 1), binAccess, access,
                       display);
        }
    });
    return true;
}

bool RestoreRowFromRecycle(const std::vector<std::string>& accessPaths)
{
    auto db = Open();
    if (!db)
        return false;
    InTransaction(*db, true, [&] {
        CReusedStatement select(*db, "SELECT PATH_ACCESS_ORIGINAL, PATH_DISPLAY_ORIGINAL FROM T_CloudStorageCache "
                                     "WHERE PATH_ACCESS = ?1;");
        CReusedStatement remove(*db, "DELETE FROM T_CloudStorageCache WHERE PATH_ACCESS = ?1;");
        // A former path taken by another row is a key clash that leaves the
        // recycle row as it was.
        CReusedStatement update(*db,
                                "UPDATE OR IGNORE T_CloudStorageCache SET PATH_DISPLAY = ?1, PATH_ACCESS = ?2, "
                                "PATH_ACCESS_PARENT = ?3, PATH_ACCESS_ORIGINAL = '', PATH_DISPLAY_ORIGINAL = '', "
                                "BUTTONS = 511 WHERE PATH_ACCESS = ?4;");
        for (const std::string& path : accessPaths) {
            std::string former, formerDisplay;
            if (!select.ReadFirst([&](CppSQLite3Query& q) {
                    former = q.getStringField(0);
                    formerDisplay = q.getStringField(1);
                }, path))
                continue;
            if (former.empty()) {
                remove.Run(path);
                continue;
            }
            size_t bar = former.rfind('|');
            std::string parent = bar == std::string::npos ? former : former.substr(0, bar);
            update.Run(formerDisplay, former, parent, path);
        }
    });
    return true;
}

bool DeleteAllRows()
{
    auto db = Open();
    if (!db)
        return false;
    InTransaction(*db, true, [&] { Exec(*db, "DELETE FROM T_CloudStorageCache;", {}); });
    return true;
}

bool DeleteRowsByAccessPrefix(const std::string& accessPath)
{
    return DeleteRowsByAccessPrefixes({accessPath});
}

bool DeleteRowsByAccessPrefixes(const std::vector<std::string>& accessPaths)
{
    auto db = Open();
    if (!db)
        return false;
    InTransaction(*db, true, [&] {
        CReusedStatement remove(*db, kDeletePrefix);
        for (const std::string& path : accessPaths)
            remove.Run(path, path + "|", path + "}");
    });
    return true;
}

bool MoveRowsBelow(const std::string& from, const std::string& to, const std::string& fromDisplay,
                   const std::string& toDisplay, const std::string& fromLocal, const std::string& toLocal)
{
    auto db = Open();
    if (!db)
        return false;
    bool moved = false;
    InTransaction(*db, true, [&] {
        // The key range of DeleteRowsByAccessPrefixes; lengths and substr
        // count characters alike.
        moved = Exec(*db,
                     "UPDATE OR REPLACE T_CloudStorageCache "
                     "SET PATH_ACCESS = ?2 || substr(PATH_ACCESS, length(?1) + 1), "
                     "PATH_ACCESS_PARENT = ?2 || substr(PATH_ACCESS_PARENT, length(?1) + 1), "
                     "PATH_DISPLAY = ?4 || substr(PATH_DISPLAY, length(?3) + 1), "
                     "PATH_LOCAL = CASE WHEN substr(PATH_LOCAL, 1, length(?5) + 1) = ?5 || '/' "
                     "THEN ?6 || substr(PATH_LOCAL, length(?5) + 1) ELSE PATH_LOCAL END "
                     "WHERE PATH_ACCESS >= ?1 || '|' AND PATH_ACCESS < ?1 || '}';",
                     {from, to, fromDisplay, toDisplay, fromLocal, toLocal});
    });
    return moved;
}

} // namespace CSqliteCloudStorage

namespace {

// The rows of a parent by their icon tags (see SelectChildrenByIconTag), in
// table order, as they were first written.
void ReadChildren(const char* columns, const std::string& parentAccessPath, int filter,
                  const std::function<void(CppSQLite3Query&)>& each)
{
    auto db = Open();
    if (!db)
        return;
    std::string sql = std::string("SELECT ") + columns + " FROM T_CloudStorageCache WHERE PATH_ACCESS_PARENT = ?1";
    if (filter == 2)
        sql += " AND ICON_TAG = 'in_img'";
    else if (filter != 0)
        sql += " AND (ICON_TAG = '' OR ICON_TAG IS NULL)";
    sql += " ORDER BY rowid;";
    InTransaction(*db, false, [&] {
        ReadRows(*db, sql, {parentAccessPath}, [&](CppSQLite3Query& q) {
            each(q);
            return true;
        });
    });
}

} // namespace

namespace CSqliteCloudStorage {

void SelectChildrenByIconTag(const std::string& parentAccessPath, int filter, std::vector<CloudFileCache>& out)
{
    ReadChildren("*", parentAccessPath, filter, [&](CppSQLite3Query& q) { out.push_back(ReadRow(q)); });
}

void SelectListedChildren(const std::string& parentAccessPath, int filter, std::vector<CloudListedNode>& out)
{
    std::shared_ptr<const CloudListedNode::Folder> folder;
    ReadChildren("NODE_ID, NAME, OPERATOR_DATE, LOGIC_SIZE, PHYS_SIZE, VIEW_SIZE, IS_VALID, BROWSE_NUM, "
                 "DOWNLOAD_NUM, PATH_ACCESS, PATH_DISPLAY",
                 parentAccessPath, filter, [&](CppSQLite3Query& q) {
                     auto text = [&](int i) { return std::string_view(q.getStringField(i)); };
                     const std::string_view name = text(1), display = text(10);
                     // The folder's display path is the first row's without
                     // its name; a row that differs keeps its own.
                     if (!folder)
                         folder = CloudListedNode::FolderOf(parentAccessPath, display, name);
                     CloudListedNode& node = out.emplace_back(text(0), name, text(5), text(9), display, folder);
                     node.operatorDate = Parse<int64_t>(q.getStringField(2));
                     node.logicSize = Parse<int64_t>(q.getStringField(3));
                     node.physicalSize = Parse<int64_t>(q.getStringField(4));
                     node.isValid = Parse<int32_t>(q.getStringField(6));
                     node.browseNum = Parse<int32_t>(q.getStringField(7));
                     node.downloadNum = Parse<int32_t>(q.getStringField(8));
                 });
}

void SelectChildren(const std::string& parentAccessPath, std::vector<CloudFileCache>& out)
{
    SelectChildrenByIconTag(parentAccessPath, 0, out);
}

void SelectRowByAccessPath(CloudFileCache& row, const std::string& accessPath)
{
    auto db = Open();
    if (!db)
        return;
    InTransaction(*db, false, [&] {
        ReadRows(*db, std::string(kSelectCache) + "WHERE PATH_ACCESS = ?1;", {accessPath},
                 [&](CppSQLite3Query& q) {
                     CloudFileCache read = ReadRow(q);
                     // Fields the table does not hold keep their values.
                     CCloudFileInfo info = row.m_info;
                     const CCloudFileInfo& r = read.m_info;
                     info.id = r.id;
                     info.name = r.name;
                     info.parentid = r.parentid;
                     info.ownerId = r.ownerId;
                     info.createId = r.createId;
                     info.createDate = r.createDate;
                     info.operatorId = r.operatorId;
                     info.operatorDate = r.operatorDate;
                     info.fileVersion = r.fileVersion;
                     info.delDate = r.delDate;
                     info.logicSize = r.logicSize;
                     info.physicalSize = r.physicalSize;
                     info.viewSize = r.viewSize;
                     info.path = r.path;
                     info.isValid = r.isValid;
                     info.browseNum = r.browseNum;
                     info.downloadNum = r.downloadNum;
                     info.shareNum = r.shareNum;
                     info.rid = r.rid;
                     info.rh = r.rh;
                     info.nodeRights = r.nodeRights;
                     info.iconTag = r.iconTag;
                     info.remark = r.remark;
                     int32_t changed = row.m_nChanged;
                     row = read;
                     row.m_info = info;
                     row.m_nChanged = changed;
                     return false;
                 });
    });
}

bool SelectRowByDisplayPath(const std::string& displayPath)
{
    auto db = Open();
    if (!db)
        return false;
    bool found = false;
    InTransaction(*db, false, [&] {
        ReadRows(*db, "SELECT 1 FROM T_CloudStorageCache WHERE PATH_DISPLAY = ?1 LIMIT 1;", {displayPath},
                 [&](CppSQLite3Query&) {
                     found = true;
                     return false;
                 });
    });
    return found;
}

void SelectChildrenByDisplayPath(const std::string& parentAccessPath, const std::string& displayPath,
                                 std::vector<CloudFileCache>& out)
{
    auto db = Open();
    if (!db)
        return;
    InTransaction(*db, false, [&] {
        ReadRows(*db, std::string(kSelectCache) + "WHERE PATH_ACCESS_PARENT = ?1 AND PATH_DISPLAY = ?2;",
                 {parentAccessPath, displayPath}, [&](CppSQLite3Query& q) {
                     out.push_back(ReadRow(q));
                     return true;
                 });
    });
}

bool RenameRow(const std::string& displayPath, const std::string& accessPath, const std::string& name,
               const std::string& localPath)
{
    auto db = Open();
    if (!db)
        return false;
    Exec(*db,
         "UPDATE T_CloudStorageCache SET NAME = ?1, PATH_LOCAL = ?2, PATH_DISPLAY = ?3, "
         "LOCAL_COPY = CASE WHEN ?2 = '' THEN 0 ELSE LOCAL_COPY END WHERE PATH_ACCESS = ?4;",
         {name, localPath, displayPath, accessPath});
    return true;
}

bool SetRowRemark(const std::string& accessPath, const std::string& remark)
{
    auto db = Open();
    if (!db)
        return false;
    Exec(*db, "UPDATE T_CloudStorageCache SET REMARK = ?1 WHERE PATH_ACCESS = ?2;", {remark, accessPath});
    return true;
}

namespace {

const char kInsertOffline[] =
    "INSERT INTO T_OperationOffLine (ACCOUNT, ID, OPERAT_TYPE, NEW_NAME, PARENT_ID_SRC, PARENT_ID_TAR, LOCAL_PATH, "
    "REMARK, OPERAT_DATE) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9);";

std::vector<std::string> QueueValues(const OfflineOperationRecord& r)
{
    return {r.m_strAccount,      r.m_strId,        Int64ToString(r.m_nType), r.m_strNewName, r.m_strSourceParent,
            r.m_strTargetParent, r.m_strLocalPath, r.m_strRemark,           Int64ToString(r.m_nDate)};
}

bool Merges(int type)
{
    return type == kOfflineUpload || type == kOfflineRename || type == kOfflineMove || type == kOfflineMoveOverwrite;
}

} // namespace

bool SaveOfflineOperation(const OfflineOperationRecord& recordIn)
{
    auto db = Open();
    if (!db) {
        DebugTraceA(" open the Tamsick.sqlite error!\n");
        return false;
    }
    OfflineOperationRecord record = recordIn;
    bool merge = false;
    if (Merges(record.m_nType)) {
        // The account counts too: one local file queued by two accounts is
        // two uploads.
        bool ran = Try([&] {
            CppSQLite3Statement st = db->compileStatement(
                "SELECT PARENT_ID_SRC FROM T_OperationOffLine WHERE ACCOUNT = ?1 AND ID = ?2 AND OPERAT_TYPE = ?3 "
                "ORDER BY rowid;");
            st.bind(1, record.m_strAccount);
            st.bind(2, record.m_strId);
            st.bind(3, Int64ToString(record.m_nType));
            CppSQLite3Query q = st.execQuery();
            if (!q.eof()) {
                merge = true;
                if (record.m_nType == kOfflineMove)
                    record.m_strSourceParent = q.getStringField(0);
            }
        });
        if (!ran)
            DebugTraceA("An internal exception occured when execute <query is need merge> sql!\n");
    }
    std::vector<std::string> values = QueueValues(record);
    if (merge) {
        values.push_back(record.m_strAccount);
        values.push_back(record.m_strId);
        values.push_back(Int64ToString(record.m_nType));
        Exec(*db,
             "UPDATE T_OperationOffLine SET ACCOUNT = ?1, ID = ?2, OPERAT_TYPE = ?3, NEW_NAME = ?4, PARENT_ID_SRC = ?5, "
             "PARENT_ID_TAR = ?6, LOCAL_PATH = ?7, REMARK = ?8, OPERAT_DATE = ?9 WHERE ACCOUNT = ?10 AND ID = ?11 AND "
             "OPERAT_TYPE = ?12;",
             values);
    } else {
        Exec(*db,
             kInsertOffline,
             values);
    }
    db->close();
    return true;
}

bool SaveOfflineOperations(const std::vector<OfflineOperationRecord>& records)
{
    for (const OfflineOperationRecord& r : records)
        if (Merges(r.m_nType)) {
            bool all = true;
            for (const OfflineOperationRecord& each : records)
                all = SaveOfflineOperation(each) && all;
            return all;
        }
    auto db = Open();
    if (!db) {
        DebugTraceA(" open the Tamsick.sqlite error!\n");
        return false;
    }
    const bool ok = InTransaction(*db, true, [&] {
        CReusedStatement insert(*db, kInsertOffline);
        // Type and date as numbers: the columns' affinity stores the texts
        // the single insert binds as the same integers.
        for (const OfflineOperationRecord& r : records)
            insert.Run(r.m_strAccount, r.m_strId, static_cast<long long>(r.m_nType), r.m_strNewName,
                       r.m_strSourceParent, r.m_strTargetParent, r.m_strLocalPath, r.m_strRemark,
                       static_cast<long long>(r.m_nDate));
    });
    db->close();
    return ok;
}

bool DeleteOfflineOperation(const OfflineOperationRecord& record)
{
    auto db = Open();
    if (!db) {
        DebugTraceA(" open the Tamsick.sqlite error!\n");
        return false;
    }
    if (record.m_nRowId > 0)
        Exec(*db, "DELETE FROM T_OperationOffLine WHERE rowid = ?1;", {Int64ToString(record.m_nRowId)});
    else
        Exec(*db, "DELETE FROM T_OperationOffLine WHERE ACCOUNT = ?1 AND ID = ?2 AND OPERAT_TYPE = ?3;",
             {record.m_strAccount, record.m_strId, Int64ToString(record.m_nType)});
    db->close();
    return true;
}

bool SelectOfflineOperations(std::vector<OfflineOperationRecord>& out)
{
    auto db = Open();
    if (!db) {
        DebugTraceA(" open the Tamsick.sqlite error!\n");
        return false;
    }
    bool ok = true;
    InTransaction(*db, false, [&] {
        ok = Try([&] {
            CppSQLite3Statement st = db->compileStatement(
                "SELECT ACCOUNT, ID, OPERAT_TYPE, NEW_NAME, PARENT_ID_SRC, PARENT_ID_TAR, LOCAL_PATH, REMARK, "
                "OPERAT_DATE, rowid FROM T_OperationOffLine ORDER BY rowid;");
            for (CppSQLite3Query q = st.execQuery(); !q.eof(); q.nextRow()) {
                OfflineOperationRecord r;
                r.m_strAccount = q.getStringField(0);
                r.m_strId = q.getStringField(1);
                r.m_nType = Parse<int32_t>(q.getStringField(2));
                r.m_strNewName = q.getStringField(3);
                r.m_strSourceParent = q.getStringField(4);
                r.m_strTargetParent = q.getStringField(5);
                r.m_strLocalPath = q.getStringField(6);
                r.m_strRemark = q.getStringField(7);
                r.m_nDate = Parse<int64_t>(q.getStringField(8));
                r.m_nRowId = Parse<int64_t>(q.getStringField(9));
                out.push_back(r);
            }
        });
    });
    if (!ok)
        DebugTraceA("An internal exception occured when execute <select off line operation> sql!\n");
    return ok;
}

} // namespace CSqliteCloudStorage
