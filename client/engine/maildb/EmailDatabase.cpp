/*
 * Keeps a mail client's folders and mails in one SQLite file. Row changes are made on the
 * connection m_db under m_writeLock, some of them by way of a queue that a writer thread empties,
 * while reads borrow connections of their own from a pool. Where both locks are needed,
 * m_queueLock is taken before m_writeLock, and the same order must be kept in new code. The column
 * tables near the top produce the SELECT text and also drive the two row readers, which fetch by
 * position. Folder and mail queries catch database errors, log them and return false or 0. Opening
 * a database also lifts the shared mail ID counter above the largest stored ID.
 */
#include "client/engine/maildb/EmailDatabase.h"

#include "client/engine/maildb/MailDbSchema.h"
#include "client/engine/maildb/MailDbUtil.h"
#include "client/engine/model/HeldMail.h"
#include "common/AttachmentList.h"
#include "common/DataFolder.h"
#include "common/Logger.h"
#include "common/PathHelpers.h"
#include "common/StringConversion.h"
#include "common/StringUtil.h"
#include "common/VolumeLetter.h"
#include "platform/win/Utf8Codec.h"

#include <chrono>
#include <iterator>
#include <map>

using namespace maildb;

// One counter for the whole process, whatever number of database objects exist. The code here only
// ever raises it, so that an ID already stored in an opened file is not given out again.
std::atomic<int32_t> NextEmailId{1};

namespace {

const wchar_t kDbError[] = L"数据库操作错误";
const wchar_t kContentError[] = L"数据库取邮件内容操作错误";

// Lock-free maximum. A failed exchange reloads current, so the loop ends as soon as another thread
// has gone far enough: with current 5 and next 11, a rival that sets 20 ends the loop and 20
// stays.
void RaiseNextEmailId(int32_t next)
{
    int32_t current = NextEmailId.load();
    while (current < next && !NextEmailId.compare_exchange_weak(current, next)) {
    }
}

// Gives 0 both for a file without the table and for an empty table, where MAX(ID) is NULL and the
// second argument of execScalar stands in. Callers add 1, so the first ID is then 1.
int32_t ReadMaxEmailId(CppSQLite3DB& db)
{
    if (!db.tableExists("Email"))
        return 0;
    return db.execScalar("SELECT MAX(ID) FROM Email", 0);
}

// The columns ReadEmailRow and ReadFolderMails read, by kind, with the field
// each fills in either record; a query selects them in this order
// (EnvelopeSelect), so that each is read by its position.
template <typename T, typename Held> struct Column
{
    const char* name;
    T MailEnvelope::*field;
    // For numbers and flags this is a pointer to the record's member; for texts it is an index
    // into the array of views that HeldMail::SetTexts takes.
    Held held;
};
using IntColumn = Column<int32_t, int32_t HeldMail::*>;
using TextColumn = Column<std::wstring, HeldMail::Text>;
using FlagColumn = Column<bool, bool HeldMail::*>;
// The order of the entries is the order in the SELECT. An entry added to one of these three tables
// reaches the SQL and both row readers at once, and later positions shift with it.
const IntColumn kIntColumns[] = {
    {"ID", &MailEnvelope::ID, &HeldMail::ID},
    {"mSequenceNumber", &MailEnvelope::mSequenceNumber, &HeldMail::mSequenceNumber},
    {"mCaseID", &MailEnvelope::mCaseID, &HeldMail::mCaseID},
    {"mReplyMailID", &MailEnvelope::mReplyMailID, &HeldMail::mReplyMailID},
    {"mFwMailID", &MailEnvelope::mFwMailID, &HeldMail::mFwMailID},
    {"mPriority", &MailEnvelope::mPriority, &HeldMail::mPriority},
    {"mSize", &MailEnvelope::mSize, &HeldMail::mSize},
    {"mMailType", &MailEnvelope::mMailType, &HeldMail::mMailType},
};
// The entries need not follow the order of HeldMail::Text, because HeldRowReader files each text
// under its held index and not under its position here.
const TextColumn kTextColumns[] = {
    {"mCharset", &MailEnvelope::mCharset, HeldMail::Charset},
    {"mTrueFromIP", &MailEnvelope::mTrueFromIP, HeldMail::TrueFromIP},
    {"mOtherInfo", &MailEnvelope::mOtherInfo, HeldMail::OtherInfo},
    {"mMailType_Text2", &MailEnvelope::mMailType_Text2, HeldMail::MailType_Text2},
    {"mUidl", &MailEnvelope::mUidl, HeldMail::Uidl},
    {"mFrom", &MailEnvelope::mFrom, HeldMail::From},
    {"mSubject", &MailEnvelope::mSubject, HeldMail::Subject},
    {"mTo", &MailEnvelope::mTo, HeldMail::To},
    {"mCc", &MailEnvelope::mCc, HeldMail::Cc},
    {"mBcc", &MailEnvelope::mBcc, HeldMail::Bcc},
    {"mCreateDate", &MailEnvelope::mCreateDate, HeldMail::CreateDate},
    {"mMessageID", &MailEnvelope::mMessageID, HeldMail::MessageID},
    {"mSourceSaveFile", &MailEnvelope::mSourceSaveFile, HeldMail::SourceSaveFile},
};
const FlagColumn kFlagColumns[] = {
    {"mIsRead", &MailEnvelope::mIsRead, &HeldMail::mIsRead},
    {"mIsFlag", &MailEnvelope::mIsFlag, &HeldMail::mIsFlag},
    {"mIsAskReadReply", &MailEnvelope::mIsAskReadReply, &HeldMail::mIsAskReadReply},
    {"mHasAttach", &MailEnvelope::mHasAttach, &HeldMail::mHasAttach},
    {"mIsSaveCloud", &MailEnvelope::mIsSaveCloud, &HeldMail::mIsSaveCloud},
};
// With 8 numbers, 13 texts and 5 flags the positions are 0 to 7, 8 to 20 and 21 to 25, which puts
// the attachment list at 26.
constexpr int kIntCount = std::size(kIntColumns);
constexpr int kTextCount = std::size(kTextColumns);
constexpr int kFlagCount = std::size(kFlagColumns);
// The attachment list comes last.
constexpr int kAttachmentListColumn = kIntCount + kTextCount + kFlagCount;
// This compares counts only. Two entries with the same held index would still compile, and the
// second would overwrite the first while another text stayed empty.
static_assert(kTextCount == HeldMail::kTextCount, "every text of the record has its column");

// Newest first. ReadFolderMails depends on this order for its first page, which is simply the
// first rows that arrive.
const char kFolderOrder[] = "WHERE mMailBoxID = ? ORDER BY mCreateDate DESC";
// Records a folder's read makes before it moves them into the list.
constexpr size_t kReadBatch = 4096;

// The volume's mount point as the rows' UTF-8 texts spell it; empty when a
// path on it must go the wide way to be compared (no mount point, or one
// that does not read back the same).
std::string VolumeDriveUtf8()
{
    // The round trip is the test: a mount point that UTF-8 cannot carry unchanged comes back
    // different, and a byte comparison against it would then prove nothing.
    std::string drive = WideToUtf8(g_wstrVolumeLetter);
    return Utf8ToWide(drive) == g_wstrVolumeLetter ? drive : std::string();
}

// Whether RebaseToVolumeDrive may change the path: it changes none on the
// current mount point, and none outside a cache store.
bool MayNeedRebase(std::string_view path, const std::string& drive)
{
    // These tests mirror the early returns of RebaseToVolumeDrive and must change with them. An
    // answer of true costs only a conversion, but a wrong false would leave a path on the old
    // mount point.
    if (g_wstrVolumeLetter.empty())
        return false;
    // An empty drive here means that the bytes cannot be compared, not that there is no volume, so
    // the decision falls to the store test and then to the wide comparison.
    if (!drive.empty() && path.compare(0, drive.size(), drive) == 0)
        return false;
    return path.find("/DazeroVevor/") != std::string_view::npos;
}

// Makes the model's record of a row of EnvelopeSelect's columns, as a
// folder's read and a read by id both need it.
struct HeldRowReader
{
    // Worked out once per reader and not per row, so a HeldRowReader should live for one query.
    const std::string drive = VolumeDriveUtf8();
    // Texts that would not read back the same are taken the old way, so
    // both reads give the same values.
    std::string widened[kTextCount];
    // Member storage, because the view of the cache path points into it until SetTexts has run.
    std::string rebased;
    HeldMail::PathHeads heads;

    // Fills the record from the current row. The texts are views of SQLite's own column memory,
    // which is valid only until the query moves on, so SetTexts has to run before the next
    // nextRow.
    void Read(CppSQLite3Query& q, HeldMail& mail)
    {
        int column = 0;
        for (const IntColumn& c : kIntColumns)
            mail.*c.held = q.getIntField(column++);
        std::string_view texts[HeldMail::kTextCount];
        for (int i = 0; i < kTextCount; ++i) {
            // NULL reads as empty, as getStringField has it, with one call less.
            const char* text = q.fieldValue(column++);
            if (!text)
                text = "";
            // A reference into the slot chosen by held, so assigning to view, here and after the
            // widening below, fills the array itself.
            std::string_view& view = texts[kTextColumns[i].held];
            view = text;
            // Text that is not well-formed UTF-8 would differ from what ReadEmailRow gives for the
            // same row. The detour through wide characters makes the same replacements; ordinary
            // text skips both conversions.
            if (!winport::Utf8ReadsBackSame(view.data(), view.size())) {
                widened[i] = WideToUtf8(Utf8ToWide(text));
                view = widened[i];
            }
        }
        for (const FlagColumn& c : kFlagColumns)
            mail.*c.held = q.getIntField(column++) != 0;
        std::string_view& saveFile = texts[HeldMail::SourceSaveFile];
        // Stays empty unless the path is rebased, and the attachment step below then converts the
        // path itself. A mail with neither need is read without any wide copy of its path.
        std::wstring cachePath;
        // Must come before SetTexts and before the attachments are parsed, since both take the
        // cache path as it is after rebasing.
        if (MayNeedRebase(saveFile, drive)) {
            cachePath = Utf8ToWide(std::string(saveFile));
            RebaseToVolumeDrive(cachePath);
            rebased = WideToUtf8(cachePath);
            saveFile = rebased;
        }
        mail.SetTexts(texts, &heads);
        const char* list = q.getStringField(kAttachmentListColumn);
        // A row without attachments leaves mAttachmentList untouched, so the caller should pass a
        // record whose list is empty, as ReadFolderMails does with a new one for each row.
        if (*list) {
            if (cachePath.empty())
                cachePath = Utf8ToWide(std::string(saveFile));
            EmailAttachList attachments;
            ParseAttachmentList(attachments, SplitString(list, ";"), cachePath);
            mail.mAttachmentList = attachments;
        }
    }
};

} // namespace

// For example, "WHERE ID = ?" gives SELECT ID, ..., mIsSaveCloud, mAttachmentList FROM Email WHERE
// ID = ?.
std::string EnvelopeSelect(const char* rest)
{
    return EnvelopeSelect("", rest);
}

// Extra columns go behind the attachment list so that the fixed positions do not move; the first
// of them is at kAttachmentListColumn + 1. The text in more must begin with its own comma. Both
// arguments become SQL as they stand, so values belong in bound parameters.
std::string EnvelopeSelect(const char* more, const char* rest)
{
    std::string sql = "SELECT ";
    for (const IntColumn& c : kIntColumns)
        sql.append(c.name).append(", ");
    for (const TextColumn& c : kTextColumns)
        sql.append(c.name).append(", ");
    for (const FlagColumn& c : kFlagColumns)
        sql.append(c.name).append(", ");
    sql.append("mAttachmentList").append(more).append(" FROM Email ").append(rest);
    return sql;
}

// Raises the counter from a file through a short-lived connection, without building a
// CEmailDatabase. On false the counter keeps its former value.
bool InitNextEmailID(const std::string& dbPath)
{
    CppSQLite3DB db;
    if (db.open(dbPath.c_str()) != SQLITE_OK)
        return false;
    try {
        RaiseNextEmailId(ReadMaxEmailId(db) + 1);
        db.close();
        return true;
    } catch (const CppSQLite3Exception& e) {
        LogDatabaseError(e, L"数据库读邮件最大ID出错");
        return false;
    }
}

bool InitNextEmailID()
{
    return InitNextEmailID(CEmailDatabase::DefaultPath());
}

std::string CEmailDatabase::DefaultPath()
{
    return GetDataFolderA() + "VorUzur.sqlite";
}

CEmailDatabase::CEmailDatabase() : CEmailDatabase(DefaultPath()) {}

// A file that cannot be opened does not make the constructor throw: m_bOpen stays false,
// GetMaxEmailID then yields 0 and the counter does not move. m_path and the timeout must be set
// before Open, because OpenReader uses both. Without bStartWriter, queued changes wait until
// StartWriter is called or the object is destroyed.
CEmailDatabase::CEmailDatabase(const std::string& dbPath, int busyTimeoutMs, bool bStartWriter)
    : m_path(dbPath), m_busyTimeoutMs(busyTimeoutMs)
{
    m_db.setBusyTimeout(busyTimeoutMs);
    Open(dbPath);
    RaiseNextEmailId(GetMaxEmailID() + 1);
    if (bStartWriter)
        StartWriter();
}

CEmailDatabase::~CEmailDatabase()
{
    {
        // The flags are set under the lock with which the queue is guarded, so that a writer about
        // to wait on m_queueChanged cannot miss them between its test and its sleep.
        std::lock_guard<std::mutex> q(m_queueLock);
        m_bStop = true;
        m_bStopping = true;
    }
    m_queueChanged.notify_all();
    // Changes accepted by the queue are written before the writer ends, also
    // when it was never started.
    StartWriter();
    {
        std::unique_lock<std::mutex> d(m_doneLock);
        // The time limit only decides when the log entry is made. The join below waits however
        // long the writer takes, because ending earlier would free members it still uses.
        if (!m_doneChanged.wait_for(d, std::chrono::milliseconds(kStopWaitMs), [&] { return m_bWriterDone; }))
            GetLogger(L"c")->Error(L"database writer still busy after %d ms with %d changes; waiting for it",
                                   kStopWaitMs, static_cast<int>(PendingWrites()));
    }
    // The writer uses the queue, the locks and the connection until its end.
    m_writer.join();
    // Comes after the join, since the writer works on the connection that this closes.
    Close();
}

// May be called repeatedly. Testing joinable under the lock keeps two callers from each starting a
// thread; assigning over a running std::thread would end the process.
void CEmailDatabase::StartWriter()
{
    std::lock_guard<std::mutex> q(m_queueLock);
    if (!m_writer.joinable())
        m_writer = std::thread([this] { WriteQueueThread(); });
}

// Opens, migrates, selects the journal mode and proves that a reader works, in that order. Each
// failure that ends it leaves m_bOpen false and the connection closed, after which Reader refuses
// every read.
void CEmailDatabase::Open(const std::string& path)
{
    m_bOpen = false;
    const int rc = m_db.open(path.c_str());
    if (rc != SQLITE_OK) {
        GetLogger(L"c")->Error(L"数据库打开操作异常: %d", rc);
        CloseQuietly();
        return;
    }
    try {
        // False stands for a file of a later version. It is closed and not used, since its layout
        // may be one that the statements here do not fit.
        if (!MigrateMailDb(m_db)) {
            GetLogger(L"c")->Error(L"mail database %s is of version %d, later than this program's %d; not used",
                                   AnsiToWide(path).c_str(), m_db.execScalar("PRAGMA user_version"), kMailDbVersion);
            CloseQuietly();
            return;
        }
        // Kept in the file: readers on their own connections then do not
        // wait for the writer's batch. Without it (a file system without
        // shared memory) they still see only committed data, but a commit
        // makes them wait. The change needs the file to itself: another
        // connection's transaction past the busy timeout leaves it for the
        // next open.
        std::string mode;
        // Has its own handler because the journal mode is not essential: a failure here is logged
        // and opening goes on, where the outer handler would give up the database.
        try {
            CppSQLite3Query q = m_db.execQuery("PRAGMA journal_mode = WAL");
            mode = q.eof() ? "" : q.getStringField(0);
        } catch (const CppSQLite3Exception& e) {
            LogDatabaseError(e, L"mail database journal mode not changed");
        }
        if (mode != "wal")
            GetLogger(L"c")->Info(L"mail database %s stays in journal mode %s", AnsiToWide(path).c_str(),
                                  AnsiToWide(mode).c_str());
        MovePasswordsToSecretStore();
        // A file that the writer opens but a reader cannot read is no database either.
        std::unique_ptr<CppSQLite3DB> reader = OpenReader();
        // Opening a connection in SQLite hardly touches the file; this first query makes it read
        // the schema and brings out a file that is unreadable.
        reader->execScalar("SELECT COUNT(*) FROM sqlite_master");
        m_readers.push_back(std::move(reader));
        // Set last, so that the flag implies a migrated file and at least one reader that worked.
        m_bOpen = true;
    } catch (const CppSQLite3Exception& e) {
        LogDatabaseError(e, L"数据库打开操作异常");
        m_readers.clear();
        CloseQuietly();
    }
}

// Returns a ready connection or throws, never null, so Reader need not test the result. Callers
// have to be inside a handler for CppSQLite3Exception.
std::unique_ptr<CppSQLite3DB> CEmailDatabase::OpenReader()
{
    auto db = std::make_unique<CppSQLite3DB>();
    // A reader waits only while SQLite recovers or resets the log.
    db->setBusyTimeout(m_busyTimeoutMs);
    // Lent to one read at a time (Reader).
    const int rc = db->open(m_path.c_str(), true);
    if (rc != SQLITE_OK)
        throw CppSQLite3Exception(rc, "reader connection not opened");
    // Reads never change the file, also by mistake.
    db->execDML("PRAGMA query_only = 1");
    return db;
}

// Lends an idle connection, or opens another when all are in use, so the number of simultaneous
// reads has no limit here. Opening happens after m_readersLock is released, and one slow open does
// not hold up other readers.
CEmailDatabase::ReadConnection CEmailDatabase::Reader()
{
    if (!m_bOpen)
        throw CppSQLite3Exception(SQLITE_CANTOPEN, "mail database not open");
    std::unique_ptr<CppSQLite3DB> db;
    {
        std::lock_guard<std::mutex> r(m_readersLock);
        if (!m_readers.empty()) {
            db = std::move(m_readers.back());
            m_readers.pop_back();
        }
    }
    if (!db)
        db = OpenReader();
    return ReadConnection(*this, std::move(db));
}

// Takes ownership. Up to kMaxIdleReaders connections are kept for later reads and one more than
// that is closed; null is ignored.
void CEmailDatabase::ReturnReader(std::unique_ptr<CppSQLite3DB> db)
{
    if (!db)
        return;
    {
        std::lock_guard<std::mutex> r(m_readersLock);
        if (m_readers.size() < kMaxIdleReaders) {
            m_readers.push_back(std::move(db));
            return;
        }
    }
    // Closed outside the lock.
    db.reset();
}

// For the failure paths of Open, where the cause is already being reported and a second exception
// from closing must not escape.
void CEmailDatabase::CloseQuietly()
{
    try {
        m_db.close();
    } catch (const CppSQLite3Exception& e) {
        LogDatabaseError(e, L"关闭数据库操作错误");
    }
}

void CEmailDatabase::Close()
{
    // Readers first: the writer's connection is then the file's last, and its
    // close copies the log into the file and removes it, so that the file is
    // whole on its own.
    {
        std::lock_guard<std::mutex> r(m_readersLock);
        m_readers.clear();
    }
    // Finalized before the connection closes, since SQLite does not close a connection that still
    // has prepared statements.
    m_insertStatement.reset();
    try {
        // Another process may still read; what it holds stays in the log.
        if (m_bOpen)
            m_db.execQuery("PRAGMA wal_checkpoint(PASSIVE)");
        m_db.close();
    } catch (const CppSQLite3Exception& e) {
        LogDatabaseError(e, L"关闭数据库操作错误");
    }
}

// ---- Folders

bool CEmailDatabase::GetAccountFolders(int32_t accountId, std::vector<MailFolderRow>& rows)
{
    try {
        // Declared before the statement and the query, here and in the other reads. Destruction
        // runs in reverse, so both are finished before the connection can be lent to the next
        // read.
        ReadConnection db = Reader();
        CppSQLite3Statement st =
            db->compileStatement("SELECT * FROM EmailBox WHERE bAccountID = ? ORDER BY ID");
        st.bind(1, accountId);
        // Rows are appended, so the caller's vector keeps what it held; after a failure it may
        // also hold part of the folders.
        for (CppSQLite3Query q = st.execQuery(); !q.eof(); q.nextRow()) {
            MailFolderRow row;
            row.ID = q.getIntField("ID");
            row.bName = W(q.getStringField("bName"));
            row.bParentid = q.getIntField("bParentid");
            rows.push_back(std::move(row));
        }
        return true;
    } catch (const CppSQLite3Exception& e) {
        LogDatabaseError(e, kDbError);
        return false;
    }
}

bool CEmailDatabase::InsertFolder(const std::wstring& path, int32_t accountId, int32_t parentId,
                                  int32_t& folderId)
{
    // All writing methods share the one connection, so the lock covers the whole sequence from
    // preparing to reading the result.
    std::lock_guard<std::recursive_mutex> w(m_writeLock);
    try {
        CppSQLite3Statement st =
            m_db.compileStatement("INSERT INTO EmailBox (bAccountID, bName, bParentid) VALUES (?, ?, ?)");
        st.bind(1, accountId);
        st.bind(2, U8(path));
        st.bind(3, parentId);
        st.execDML();
        // The row ID belongs to the connection, not to the statement. Without the write lock an
        // insert by the writer thread could come between and its ID would be returned.
        folderId = static_cast<int32_t>(m_db.lastRowId());
        return true;
    } catch (const CppSQLite3Exception& e) {
        LogDatabaseError(e, kDbError);
        return false;
    }
}

// Changes rows whose bName equals oldPath exactly, so folders below it need calls of their own. No
// matching row is still a success.
bool CEmailDatabase::RenameFolder(int32_t accountId, const std::wstring& oldPath, const std::wstring& newPath)
{
    std::lock_guard<std::recursive_mutex> w(m_writeLock);
    try {
        CppSQLite3Statement st =
            m_db.compileStatement("UPDATE EmailBox SET bName = ? WHERE bAccountID = ? AND bName = ?");
        st.bind(1, U8(newPath));
        st.bind(2, accountId);
        st.bind(3, U8(oldPath));
        st.execDML();
        return true;
    } catch (const CppSQLite3Exception& e) {
        LogDatabaseError(e, kDbError);
        return false;
    }
}

bool CEmailDatabase::DeleteFolder(int32_t accountId, int32_t folderId)
{
    return DeleteFolderRows(accountId, folderId, true);
}

bool CEmailDatabase::DeleteFolderEmails(int32_t accountId, int32_t folderId)
{
    return DeleteFolderRows(accountId, folderId, false);
}

// Empties a folder and, with bBox, removes it together with its sync state and its delete retries
// in one transaction. Both locks are held throughout, so nothing can be queued or written for the
// folder between the delete and the clearing of the queue.
bool CEmailDatabase::DeleteFolderRows(int32_t accountId, int32_t folderId, bool bBox)
{
    std::lock_guard<std::mutex> q(m_queueLock);
    std::lock_guard<std::recursive_mutex> w(m_writeLock);
    try {
        Transaction tx(m_db);
        CppSQLite3Statement mails =
            m_db.compileStatement("DELETE FROM Email WHERE mAccountID = ? AND mMailBoxID = ?");
        mails.bind(1, accountId);
        mails.bind(2, folderId);
        mails.execDML();
        if (bBox) {
            // This table and the retry table are matched by folder ID alone; accountId limits just
            // the mails and the folder row.
            CppSQLite3Statement state = m_db.compileStatement("DELETE FROM EmailBoxState WHERE bBoxID = ?");
            state.bind(1, folderId);
            state.execDML();
            CppSQLite3Statement retry =
                m_db.compileStatement("DELETE FROM EmailDeleteRetry WHERE bBoxID = ?");
            retry.bind(1, folderId);
            retry.execDML();
            CppSQLite3Statement box =
                m_db.compileStatement("DELETE FROM EmailBox WHERE ID = ? AND bAccountID = ?");
            box.bind(1, folderId);
            box.bind(2, accountId);
            box.execDML();
        }
        // Committed before the queue is cleared: if a delete fails, the method returns early and
        // the queued mails are still there to be written.
        tx.Commit();
    } catch (const CppSQLite3Exception& e) {
        LogDatabaseError(e, kDbError);
        return false;
    }
    // No mail may reappear in the emptied folder.
    DropQueuedInserts([folderId](const MailWriteEntry& entry) { return entry.folderId == folderId; });
    return true;
}

bool CEmailDatabase::GetFolderUidValidities(int32_t accountId, std::map<int32_t, uint32_t>& values)
{
    try {
        ReadConnection db = Reader();
        // EmailBoxState is joined to EmailBox because the account is looked up there. A folder
        // with no state row is simply absent from the map.
        CppSQLite3Statement st = db->compileStatement(
            "SELECT s.bBoxID, s.bUidValidity FROM EmailBoxState s JOIN EmailBox b ON b.ID = s.bBoxID "
            "WHERE b.bAccountID = ?");
        st.bind(1, accountId);
        // Read as 64 bits, matching how SetFolderUidValidity binds it.
        for (CppSQLite3Query q = st.execQuery(); !q.eof(); q.nextRow())
            values[q.getIntField(0)] = static_cast<uint32_t>(q.getInt64Field(1));
        return true;
    } catch (const CppSQLite3Exception& e) {
        LogDatabaseError(e, kDbError);
        return false;
    }
}

bool CEmailDatabase::SetFolderUidValidity(int32_t folderId, uint32_t value)
{
    std::lock_guard<std::recursive_mutex> w(m_writeLock);
    try {
        CppSQLite3Statement st = m_db.compileStatement(
            "INSERT OR REPLACE INTO EmailBoxState (bBoxID, bUidValidity) VALUES (?, ?)");
        st.bind(1, folderId);
        // Widened so that the upper half of the unsigned range stays positive: 4294967295 is
        // stored as that number and not as -1.
        st.bind(2, static_cast<int64_t>(value));
        st.execDML();
        return true;
    } catch (const CppSQLite3Exception& e) {
        LogDatabaseError(e, kDbError);
        return false;
    }
}

bool CEmailDatabase::AddDeleteRetry(int32_t folderId, const std::wstring& uid, uint32_t uidValidity)
{
    std::lock_guard<std::recursive_mutex> w(m_writeLock);
    try {
        CppSQLite3Statement st = m_db.compileStatement(
            "INSERT INTO EmailDeleteRetry (bBoxID, bUidl, bUidValidity) VALUES (?, ?, ?)");
        st.bind(1, folderId);
        st.bind(2, U8(uid));
        st.bind(3, static_cast<int64_t>(uidValidity));
        st.execDML();
        return true;
    } catch (const CppSQLite3Exception& e) {
        LogDatabaseError(e, kDbError);
        return false;
    }
}

bool CEmailDatabase::GetDeleteRetries(int32_t folderId, std::vector<std::pair<std::wstring, uint32_t>>& rows)
{
    // Cleared before anything can fail, so on false the caller never sees retries left from an
    // earlier call.
    rows.clear();
    try {
        ReadConnection db = Reader();
        CppSQLite3Statement st =
            db->compileStatement("SELECT bUidl, bUidValidity FROM EmailDeleteRetry WHERE bBoxID = ?");
        st.bind(1, folderId);
        for (CppSQLite3Query q = st.execQuery(); !q.eof(); q.nextRow())
            rows.emplace_back(Utf8ToWide(q.getStringField(0)), static_cast<uint32_t>(q.getInt64Field(1)));
        return true;
    } catch (const CppSQLite3Exception& e) {
        LogDatabaseError(e, kDbError);
        return false;
    }
}

// Removes every retry of this UID in the folder, whatever UID validity it was recorded with.
// Finding none counts as success.
bool CEmailDatabase::RemoveDeleteRetry(int32_t folderId, const std::wstring& uid)
{
    std::lock_guard<std::recursive_mutex> w(m_writeLock);
    try {
        CppSQLite3Statement st =
            m_db.compileStatement("DELETE FROM EmailDeleteRetry WHERE bBoxID = ? AND bUidl = ?");
        st.bind(1, folderId);
        st.bind(2, U8(uid));
        st.execDML();
        return true;
    } catch (const CppSQLite3Exception& e) {
        LogDatabaseError(e, kDbError);
        return false;
    }
}

// ---- Mails

bool CEmailDatabase::GetFolderEmails(int32_t folderId, std::wstring account, std::wstring folderPath,
                                     std::vector<MailEnvelope>& mails)
{
    // Each mail is copied, since the callback is handed one object that is overwritten by the next
    // row. The address and folder path are not columns of the query and are added here.
    return ForEachFolderEmail(folderId, [&](const MailEnvelope& read) {
        MailEnvelope& mail = mails.emplace_back(read);
        mail.mAccountAddress = account;
        mail.mFolderPath = folderPath;
    });
}

bool CEmailDatabase::ForEachFolderEmail(int32_t folderId, const std::function<void(const MailEnvelope&)>& each)
{
    try {
        ReadConnection db = Reader();
        CppSQLite3Statement st = db->compileStatement(EnvelopeSelect(kFolderOrder).c_str());
        st.bind(1, folderId);
        // One object serves all rows, which spares its allocations. A callback must copy what it
        // wants to keep.
        MailEnvelope mail;
        for (CppSQLite3Query q = st.execQuery(); !q.eof(); q.nextRow()) {
            // A row that cannot be read is logged and passed over, and the call can still return
            // true, so the number of callbacks may be below the number of rows.
            if (ReadEmailRow(q, mail))
                each(mail);
        }
        return true;
    } catch (const CppSQLite3Exception& e) {
        LogDatabaseError(e, kDbError);
        return false;
    }
}

// Appends the folder's mails, newest first. If newest is set, it is called at most once, when a
// row beyond the first page shows that more will follow; a folder that just fills the page never
// triggers it. A stop or an error returns false and keeps the mails read up to then.
bool CEmailDatabase::ReadFolderMails(int32_t folderId, std::list<HeldMail>& mails, const FolderPageSink& newest,
                                     const std::function<bool()>& stopped)
{
    // Counted from what the list already holds: with 10 mails in it and a page of, say, 200, the
    // mark is 210. Zero means no page is wanted.
    const size_t pageEnd = newest ? mails.size() + kFolderFirstPage : 0;
    // The records are made a batch at a time and then moved into the list:
    // its nodes lie one after another, not each between its mail's texts, so
    // a walk of a large folder reads memory in order.
    std::vector<HeldMail> batch;
    batch.reserve(kReadBatch);
    auto flush = [&] {
        for (HeldMail& m : batch)
            mails.push_back(std::move(m));
        batch.clear();
    };
    try {
        ReadConnection db = Reader();
        CppSQLite3Statement st = db->compileStatement(EnvelopeSelect(kFolderOrder).c_str());
        st.bind(1, folderId);
        HeldRowReader row;
        for (CppSQLite3Query q = st.execQuery(); !q.eof(); q.nextRow()) {
            // A row beyond the page: the folder is larger than it.
            if (mails.size() + batch.size() == pageEnd && pageEnd != 0) {
                // The page may still be in the batch, so it is moved into the list before the
                // callback looks at it. Flushing leaves the total unchanged, and the row read next
                // takes it past the mark, so this cannot run twice.
                flush();
                newest(mails);
            }
            HeldMail mail;
            row.Read(q, mail);
            batch.push_back(std::move(mail));
            if (batch.size() == kReadBatch) {
                // stopped is asked only here, after each full batch of 4096 rows, so a shorter
                // folder is read to its end without asking.
                flush();
                if (stopped && stopped())
                    return false;
            }
        }
        flush();
        return true;
    } catch (const CppSQLite3Exception& e) {
        // The rows read before the failure stay, as they did one by one.
        flush();
        LogDatabaseError(e, kDbError);
        return false;
    }
}

// Returns the mail's folder ID, or 0 when the row is missing or the read failed; the two are told
// apart only by the log. It sees the table alone, and ReadCurrentMail is the way to include queued
// changes.
int32_t CEmailDatabase::ReadHeldMail(int32_t mailId, HeldMail& mail)
{
    try {
        ReadConnection db = Reader();
        CppSQLite3Statement st = db->compileStatement(EnvelopeSelect(", mMailBoxID", "WHERE ID = ?").c_str());
        st.bind(1, mailId);
        CppSQLite3Query q = st.execQuery();
        if (q.eof())
            return 0;
        HeldRowReader row;
        row.Read(q, mail);
        return q.getIntField(kAttachmentListColumn + 1);
    } catch (const CppSQLite3Exception& e) {
        LogDatabaseError(e, kDbError);
        return 0;
    }
}

bool CEmailDatabase::GetFolderSaveFiles(int32_t folderId, std::vector<std::pair<int32_t, std::wstring>>& rows)
{
    // The paths are as stored, without the rebasing that ReadEmailRow and HeldRowReader do.
    return ForEachFolderBody(folderId, [&](int32_t id, int32_t, std::wstring path) {
        rows.emplace_back(id, std::move(path));
        return true;
    });
}

bool CEmailDatabase::ForEachFolderBody(int32_t folderId,
                                       const std::function<bool(int32_t, int32_t, std::wstring)>& each)
{
    try {
        ReadConnection db = Reader();
        CppSQLite3Statement st =
            db->compileStatement("SELECT ID, mSize, mSourceSaveFile FROM Email WHERE mMailBoxID = ?");
        st.bind(1, folderId);
        // A callback that returns false ends the walk early, and that is still reported as
        // success.
        for (CppSQLite3Query q = st.execQuery(); !q.eof(); q.nextRow())
            if (!each(q.getIntField(0), q.getIntField(1), W(q.getStringField(2))))
                break;
        return true;
    } catch (const CppSQLite3Exception& e) {
        LogDatabaseError(e, kDbError);
        return false;
    }
}

bool CEmailDatabase::ForEachFolderUid(int32_t folderId, const std::function<void(size_t)>& counted,
                                      const FolderUidSink& each)
{
    try {
        ReadConnection db = Reader();
        // One read transaction: the count is that of the rows read after it.
        db->execDML("BEGIN");
        // Ends the transaction on every way out, exceptions included. A connection returned with
        // it open would keep showing its next user the old snapshot, and a later BEGIN on it would
        // fail. It is declared before the statements, which are therefore finished when COMMIT
        // runs.
        struct End
        {
            CppSQLite3DB& db;
            ~End()
            {
                // An exception leaving a destructor would end the process, and a transaction that
                // only read has nothing to lose.
                try {
                    db.execDML("COMMIT");
                } catch (const CppSQLite3Exception&) {
                }
            }
        } end{*db};
        CppSQLite3Statement count = db->compileStatement("SELECT COUNT(*) FROM Email WHERE mMailBoxID = ?");
        count.bind(1, folderId);
        // Called even for an empty folder, with 0, and before the first row is delivered.
        counted(static_cast<size_t>(count.execQuery().getIntField(0)));
        count.finalize();
        CppSQLite3Statement st =
            db->compileStatement("SELECT ID, mUidl, mIsRead, mIsFlag FROM Email WHERE mMailBoxID = ?");
        st.bind(1, folderId);
        for (CppSQLite3Query q = st.execQuery(); !q.eof(); q.nextRow())
            each(q.getIntField(0), q.getStringField(1), q.getIntField(2) != 0, q.getIntField(3) != 0);
        return true;
    } catch (const CppSQLite3Exception& e) {
        LogDatabaseError(e, kDbError);
        return false;
    }
}

int32_t CEmailDatabase::GetEmailFolderId(int32_t mailId)
{
    try {
        ReadConnection db = Reader();
        CppSQLite3Statement st = db->compileStatement("SELECT mMailBoxID FROM Email WHERE ID = ?");
        st.bind(1, mailId);
        CppSQLite3Query q = st.execQuery();
        return q.eof() ? 0 : q.getIntField(0);
    } catch (const CppSQLite3Exception& e) {
        LogDatabaseError(e, kDbError);
        return 0;
    }
}

bool CEmailDatabase::GetCacheFolders(std::unordered_set<std::string>& folders)
{
    // The key leaves out the mount point, so paths stored under different drive letters count as
    // the same folder.
    auto add = [&](std::string_view path) {
        const std::string_view key = CacheFolderKey(path);
        if (!key.empty())
            folders.emplace(key);
    };
    // The rows still to be written first, then the table on a reader of its
    // own: a row leaves the queue only once it is in the table, and the
    // writes (and the start's reads) do not wait for a table of a million rows.
    {
        // m_writeQueue is guarded by this lock and m_held by the write lock, so both are taken
        // while the two are walked.
        std::lock_guard<std::mutex> q(m_queueLock);
        std::lock_guard<std::recursive_mutex> w(m_writeLock);
        for (const MailWriteEntry& e : m_writeQueue)
            add(WideToUtf8(e.mail.mSourceSaveFile));
        for (const MailWriteEntry& e : m_held)
            add(WideToUtf8(e.mail.mSourceSaveFile));
    }
    try {
        ReadConnection db = Reader();
        CppSQLite3Query rows = db->execQuery("SELECT mSourceSaveFile FROM Email WHERE mSourceSaveFile <> ''");
        // The stored UTF-8 as it is: a million rows, each once.
        for (; !rows.eof(); rows.nextRow())
            add(rows.getStringField(0));
        return true;
    } catch (const CppSQLite3Exception& e) {
        LogDatabaseError(e, kDbError);
        return false;
    }
}

// Needs a query built by EnvelopeSelect. It handles its own errors, so one bad row does not end
// the caller's loop.
bool CEmailDatabase::ReadEmailRow(CppSQLite3Query& q, MailEnvelope& mail)
{
    // By position: a lookup by name walks the columns for every field of every row.
    try {
        int column = 0;
        for (const IntColumn& c : kIntColumns)
            mail.*c.field = q.getIntField(column++);
        for (const TextColumn& c : kTextColumns)
            mail.*c.field = W(q.getStringField(column++));
        for (const FlagColumn& c : kFlagColumns)
            mail.*c.field = q.getIntField(column++) != 0;
        // Done before the attachments, which are parsed against the rebased path.
        RebaseToVolumeDrive(mail.mSourceSaveFile);
        // The caller reuses the object, and without this a mail with no attachments would show
        // those of the row before.
        mail.mAttachmentList.clear();
        const std::string list = q.getStringField(kAttachmentListColumn);
        if (!list.empty())
            ParseAttachmentList(mail.mAttachmentList, SplitString(list, ";"), mail.mSourceSaveFile);
        return true;
    } catch (const CppSQLite3Exception& e) {
        LogDatabaseError(e, kDbError);
        return false;
    }
}

// Reads the stored body only. A mail that does not exist also returns true and leaves html as it
// was.
bool CEmailDatabase::GetEmailHtml(int32_t mailId, std::wstring& html)
{
    try {
        ReadConnection db = Reader();
        CppSQLite3Statement st = db->compileStatement("SELECT mZipHtml FROM Email WHERE ID = ?");
        st.bind(1, mailId);
        CppSQLite3Query q = st.execQuery();
        if (!q.eof())
            html = DecodeBody(q.getStringField("mZipHtml"));
        return true;
    } catch (const CppSQLite3Exception& e) {
        LogDatabaseError(e, kContentError);
        return false;
    }
}

// Takes a mail's queued change, writes it at once and returns it, or returns nothing if none was
// waiting. Readers call this first so that the table is up to date for that mail.
std::optional<MailWriteEntry> CEmailDatabase::WritePendingNow(int32_t mailId)
{
    std::optional<MailWriteEntry> pending;
    bool bHeld = false;
    {
        // Both locks are needed to take the entry. The write lock is held before the queue lock is
        // let go, so the mail cannot be seen as neither queued nor written.
        std::unique_lock<std::mutex> q(m_queueLock);
        std::lock_guard<std::recursive_mutex> w(m_writeLock);
        pending = TakePending(mailId);
        // Written under the write lock alone, as the writer does: producers
        // queue on meanwhile, and a later change of the mail, or a reader of
        // it, waits behind this write.
        q.unlock();
        if (pending) {
            // Receives what could not be written yet; it goes to m_held and the writer is told
            // below.
            std::optional<MailWriteEntry> rest;
            MakeBodiesDurable(&*pending, 1);
            ApplyWriteEntry(*pending, rest);
            if (rest) {
                // Still locked elsewhere: ahead of the queue for the writer to try again.
                m_held.push_back(std::move(*rest));
                bHeld = true;
            }
        }
    }
    // The queue lock is taken again only after the write lock is released, as taking it inside
    // would reverse the order used elsewhere and could deadlock. m_bWork is set under it so that
    // the writer does not miss the signal.
    if (bHeld) {
        {
            std::lock_guard<std::mutex> q(m_queueLock);
            m_bWork = true;
        }
        m_queueChanged.notify_all();
    }
    return pending;
}

void CEmailDatabase::WritePending(int32_t mailId)
{
    WritePendingNow(mailId);
}

int32_t CEmailDatabase::ReadCurrentMail(int32_t mailId, HeldMail& mail)
{
    WritePendingNow(mailId);
    return ReadHeldMail(mailId, mail);
}

bool CEmailDatabase::GetEmailContent(int32_t mailId, std::wstring& html)
{
    std::optional<MailWriteEntry> pending = WritePendingNow(mailId);
    // The body just taken is returned directly. This spares decoding it again and also gives the
    // right text when the write had to be held back; a change without a body falls through to the
    // table.
    if (pending && pending->HasBody()) {
        html = Utf8ToWide(pending->body);
        return true;
    }
    return GetEmailHtml(mailId, html);
}

bool CEmailDatabase::DeleteEmail(const MailEnvelope& mail)
{
    // With both locks held, no queued change of this mail can reach the table between the delete
    // and the removal of its entry below.
    std::lock_guard<std::mutex> q(m_queueLock);
    std::lock_guard<std::recursive_mutex> w(m_writeLock);
    try {
        CppSQLite3Statement st = m_db.compileStatement("DELETE FROM Email WHERE ID = ?");
        st.bind(1, mail.ID);
        st.execDML();
    } catch (const CppSQLite3Exception& e) {
        LogDatabaseError(e, kDbError);
        return false;
    }
    // Done only after the delete succeeded, so a failed call leaves the mail's pending change in
    // place.
    TakePending(mail.ID);
    return true;
}

bool CEmailDatabase::GetHistoryAddresses(std::vector<std::wstring>& addresses)
{
    try {
        ReadConnection db = Reader();
        std::vector<std::wstring> texts;
        CppSQLite3Query q =
            db->execQuery("SELECT mFrom, mTo, mCc, mBcc FROM Email ORDER BY mCreateDate DESC LIMIT 100");
        for (; !q.eof(); q.nextRow()) {
            for (const char* column : {"mFrom", "mTo", "mCc", "mBcc"}) {
                std::wstring text = W(q.getStringField(column));
                if (!text.empty())
                    texts.push_back(std::move(text));
            }
        }
        std::map<std::wstring, std::wstring> byAddress;
        auto add = [&](const std::wstring& item) {
            // Items of 198 characters or more are left out. emplace keeps the first entry for an
            // address, and texts run from the newest mail on, so the most recent spelling of the
            // name wins.
            if (item.size() < 198)
                byAddress.emplace(ExtractAngleAddress(item), item);
        };
        for (const std::wstring& text : texts) {
            // A text without a semicolon is one item as it stands; otherwise each non-empty piece
            // is added separately.
            if (text.find(L';') == std::wstring::npos) {
                add(text);
                continue;
            }
            for (const std::wstring& piece : SplitStringW(text, L";"))
                if (!piece.empty())
                    add(piece);
        }
        // The map yields the items sorted by address, not by date, and they are appended to the
        // caller's list.
        for (const auto& entry : byAddress)
            addresses.push_back(entry.second);
        return true;
    } catch (const CppSQLite3Exception& e) {
        LogDatabaseError(e, L"数据库读取所有的邮件地址操作错误");
        return false;
    }
}

int32_t CEmailDatabase::GetMaxEmailID()
{
    try {
        ReadConnection db = Reader();
        return ReadMaxEmailId(*db);
    } catch (const CppSQLite3Exception& e) {
        LogDatabaseError(e, L"数据库读邮件最大ID出错");
        return 0;
    }
}

// ---- Helpers

void RebaseToVolumeDrive(std::wstring& path)
{
    const std::wstring& drive = g_wstrVolumeLetter;
    if (drive.empty() || path.compare(0, drive.size(), drive) == 0)
        return;
    // Every cache path is <mount point>/DazeroVevor/...; only the mount point moves.
    static const std::wstring kStore = L"/DazeroVevor/";
    const size_t pos = path.find(kStore);
    if (pos == std::wstring::npos)
        return;
    // Position pos is the slash before the store's name. It goes with the old drive, because
    // WithTrailingSepW supplies the separator for the new one.
    const std::wstring oldDrive = path.substr(0, pos + 1);
    DebugTraceW(L"加密卷盘符由%s变成%s\n", oldDrive.c_str(), drive.c_str());
    path = WithTrailingSepW(drive) + path.substr(pos + 1);
}

// Returns the part below the store without trailing slashes: Z:/DazeroVevor/a/b/ gives a/b. Paths
// outside the store, and the store itself, give an empty key. The result is a view into path and
// must be copied before that text goes away.
std::string_view CacheFolderKey(std::string_view path)
{
    static constexpr std::string_view kStore = "/DazeroVevor/";
    const size_t pos = path.find(kStore);
    if (pos == std::string_view::npos)
        return {};
    std::string_view key = path.substr(pos + kStore.size());
    while (!key.empty() && key.back() == '/')
        key.remove_suffix(1);
    return key;
}

// In "Ann <ann>" the bracket is at 4, so start is 5, and with the closing one at 8 the three
// characters "ann" are returned. Without an opening bracket the text is taken from its beginning,
// and without a closing one up to its end.
std::wstring ExtractAngleAddress(const std::wstring& text)
{
    const size_t lt = text.find(L'<');
    const size_t start = lt == std::wstring::npos ? 0 : lt + 1;
    const size_t gt = text.find(L'>', start);
    return text.substr(start, gt == std::wstring::npos ? std::wstring::npos : gt - start);
}

// Only records the error under the caller's description. The caller still has to return its own
// failure value.
void LogDatabaseError(const CppSQLite3Exception& e, const wchar_t* text)
{
    // The wrapper's message starts with the result code's name.
    GetLogger(L"c")->Error(L"%s: %s", text, AnsiToWide(e.errorMessage()).c_str());
}
