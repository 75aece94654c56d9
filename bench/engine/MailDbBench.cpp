// Envelope rows written through the database's write queue, beside SQLite's
// own rate for the same rows inserted with one prepared statement in one
// transaction, and how long body reads wait while other threads read whole
// folders and the writer writes, as "name: value unit" lines. A folder is
// read as the model reads it, and as envelopes beside it; last a folder with
// its bodies in the rows.
//   maildb_bench [rows]
#include "client/engine/maildb/EmailDatabase.h"
#include "client/engine/maildb/MailDbSchema.h"
#include "client/engine/maildb/MailDbUtil.h"
#include "client/engine/model/HeldMail.h"
#include "common/CppSQLite3.h"
#include "common/Logger.h"
#include "common/StringConversion.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <list>
#include <string>
#include <thread>
#include <vector>
#include <unistd.h>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

MailEnvelope Envelope(int i)
{
    MailEnvelope m;
    m.mSubject = L"bench message " + std::to_wstring(i);
    m.mFrom = L"Sender <s" + std::to_wstring(i) + L"@example.test>";
    m.mTo = L"bench@example.test";
    m.mCreateDate = L"2014-07-01 09:05:03";
    m.mMessageID = L"<bench-" + std::to_wstring(i) + L"@example.test>";
    m.mUidl = std::to_wstring(i + 1);
    m.mSize = 12000;
    return m;
}

double QueueRate(const std::string& path, int rows)
{
    CEmailDatabase db(path);
    const auto start = Clock::now();
    for (int i = 0; i < rows; ++i) {
        MailEnvelope m = Envelope(i);
        db.QueueInsertEmail(m, "", 1, 1);
    }
    while (db.PendingWrites() != 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return rows / std::chrono::duration<double>(Clock::now() - start).count();
}

double PlainRate(const std::string& path, int rows)
{
    CppSQLite3DB db;
    db.open(path.c_str());
    MigrateMailDb(db); // the same tables and indexes as the queue writes into
    const auto start = Clock::now();
    db.execDML("BEGIN");
    // Every column the queue's insert writes, with the same values.
    CppSQLite3Statement st = db.compileStatement(
        "INSERT INTO Email (ID, mAccountID, mMailBoxID, mSequenceNumber, mCaseID, mSize, mPriority, mIsRead, "
        "mReplyMailID, mFwMailID, mIsFlag, mMailType, mMailType_Text2, mIsAskReadReply, mMessageID, mUidl, "
        "mCreateDate, mCharset, mTrueFromIP, mSubject, mFrom, mTo, mCc, mBcc, mAttachmentList, mZipText, "
        "mZipHtml, mZipSource, mOtherInfo, mSourceSaveFile, mHasAttach, mIsSaveCloud) VALUES (?, ?, ?, ?, ?, "
        "?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    const std::string empty = maildb::EncodeBody(std::string());
    for (int i = 0; i < rows; ++i) {
        const MailEnvelope m = Envelope(i);
        int k = 0;
        st.bind(++k, i + 1);
        st.bind(++k, 1);
        st.bind(++k, 1);
        for (int v : {m.mSequenceNumber, m.mCaseID, static_cast<int>(m.mSize), m.mPriority, 0, m.mReplyMailID,
                      m.mFwMailID, 0, m.mMailType})
            st.bind(++k, v);
        st.bind(++k, WideToUtf8(m.mMailType_Text2));
        st.bind(++k, 0);
        for (const std::wstring* text : {&m.mMessageID, &m.mUidl, &m.mCreateDate, &m.mCharset, &m.mTrueFromIP,
                                         &m.mSubject, &m.mFrom, &m.mTo, &m.mCc, &m.mBcc})
            st.bind(++k, WideToUtf8(*text));
        st.bind(++k, std::string());
        for (int j = 0; j < 3; ++j)
            st.bind(++k, empty);
        st.bind(++k, WideToUtf8(m.mOtherInfo));
        st.bind(++k, WideToUtf8(m.mSourceSaveFile));
        st.bind(++k, 0);
        st.bind(++k, 0);
        st.execDML();
    }
    db.execDML("COMMIT");
    const double rate = rows / std::chrono::duration<double>(Clock::now() - start).count();
    st.finalize();
    db.close();
    return rate;
}

struct ReadWaits
{
    double folderMs = 0;    // one folder read of every row into the model's records, alone
    double envelopesMs = 0; // the same rows read as envelopes
    double worstBodyMs = 0; // the longest body read during the folder reads and writes
    double meanBodyMs = 0;
};

// Two threads read the folder of `rows` mails over and over while the writer
// writes another `rows` mails; a third reads single bodies meanwhile.
ReadWaits BodyReadWaits(const std::string& path, int rows)
{
    ReadWaits w;
    CEmailDatabase db(path);
    int count = 0;
    auto start = Clock::now();
    {
        std::list<HeldMail> mails;
        db.ReadFolderMails(1, mails);
        count = static_cast<int>(mails.size());
        w.folderMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    }
    start = Clock::now();
    db.ForEachFolderEmail(1, [&](const MailEnvelope&) {});
    w.envelopesMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    std::atomic<bool> bDone{false};
    std::vector<std::thread> folders;
    for (int t = 0; t < 2; ++t)
        folders.emplace_back([&] {
            while (!bDone) {
                std::list<HeldMail> mails;
                db.ReadFolderMails(1, mails);
            }
        });
    for (int i = 0; i < rows; ++i) {
        MailEnvelope m = Envelope(i);
        db.QueueInsertEmail(m, "body", 1, 2);
    }
    int reads = 0;
    double total = 0;
    while (db.PendingWrites() != 0 || reads < 200) {
        std::wstring html;
        start = Clock::now();
        db.GetEmailHtml(1 + reads % std::max(count, 1), html);
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        w.worstBodyMs = std::max(w.worstBodyMs, ms);
        total += ms;
        ++reads;
    }
    bDone = true;
    for (std::thread& t : folders)
        t.join();
    w.meanBodyMs = total / reads;
    return w;
}

// A folder of `rows` mails whose bodies are stored in their rows, as a
// receive leaves them, read into the model's records.
double BodyFolderReadMs(const std::string& path, int rows)
{
    {
        CppSQLite3DB db;
        db.open(path.c_str());
        MigrateMailDb(db);
        db.execDML("BEGIN");
        CppSQLite3Statement st = db.compileStatement(
            "INSERT INTO Email (ID, mAccountID, mMailBoxID, mUidl, mCreateDate, mSubject, mFrom, mZipText, "
            "mZipHtml, mZipSource, mSourceSaveFile) VALUES (?, 1, 1, ?, ?, ?, ?, '', ?, '', ?)");
        const std::string body = maildb::EncodeBody(std::string(16000, 'b'));
        for (int i = 0; i < rows; ++i) {
            const MailEnvelope m = Envelope(i);
            int k = 0;
            st.bind(++k, i + 1);
            st.bind(++k, WideToUtf8(m.mUidl));
            char date[32];
            snprintf(date, sizeof date, "2014-%02d-%02d %02d:%02d:00", 1 + i % 12, 1 + i % 28, i % 24, i % 60);
            st.bind(++k, date);
            st.bind(++k, WideToUtf8(m.mSubject));
            st.bind(++k, WideToUtf8(m.mFrom));
            st.bind(++k, body);
            st.bind(++k, "/bench/DazeroVevor/bench/201407/1/");
            st.execDML();
        }
        db.execDML("COMMIT");
        st.finalize();
        db.close();
    }
    CEmailDatabase db(path);
    std::list<HeldMail> mails;
    const auto start = Clock::now();
    db.ReadFolderMails(1, mails);
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv)
{
    const int rows = argc > 1 ? atoi(argv[1]) : 50000;
    const fs::path root = fs::temp_directory_path() / ("maildb-bench-" + std::to_string(getpid()));
    fs::create_directories(root);
    CLogger::SetBaseFolder(Utf8ToWide(root.string()));
    const double plain = PlainRate((root / "plain.sqlite").string(), rows);
    const double queued = QueueRate((root / "queue.sqlite").string(), rows);
    printf("envelope_rows_queue_%d: %.0f rows/s\n", rows, queued);
    printf("envelope_rows_sqlite_one_transaction_%d: %.0f rows/s\n", rows, plain);
    printf("envelope_rows_ratio_%d: %.2f\n", rows, queued / plain);
    const ReadWaits waits = BodyReadWaits((root / "queue.sqlite").string(), rows);
    printf("folder_read_%d: %.1f ms\n", rows, waits.folderMs);
    printf("folder_read_as_envelopes_%d: %.1f ms\n", rows, waits.envelopesMs);
    printf("body_read_during_folder_reads_and_writes_worst_%d: %.2f ms\n", rows, waits.worstBodyMs);
    printf("body_read_during_folder_reads_and_writes_mean_%d: %.3f ms\n", rows, waits.meanBodyMs);
    const int withBodies = std::max(rows / 5, 1);
    printf("folder_read_16k_bodies_%d: %.1f ms\n", withBodies,
           BodyFolderReadMs((root / "bodies.sqlite").string(), withBodies));
    fs::remove_all(root);
    return 0;
}
