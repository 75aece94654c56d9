#include "client/engine/maildb/MailDbSchema.h"

#include "common/CppSQLite3.h"

#include <string>

const std::vector<MailDbTable>& MailDbTables()
{
    static const std::vector<MailDbTable> tables = {
        {"Account",
         {{"Id", "INTEGER PRIMARY KEY"}, {"aDisplayName", "TEXT"},    {"aEmailAddress", "TEXT"},
          {"aReceiveType", "INTEGER"},   {"aPop3IMAP", "TEXT"},       {"aPop3IMAPPort", "INTEGER"},
          {"aIsPop3IMAPSSL", "INTEGER"}, {"aSmtp", "TEXT"},           {"aSmtpPort", "INTEGER"},
          {"aIsSmtpSSL", "INTEGER"},     {"aPassword", "TEXT"},       {"aVerifyPassword", "TEXT"},
          {"aAccountType", "INTEGER"},   {"aIsSync", "INTEGER"},      {"aIsAutoRecv", "INTEGER"},
          {"aRecvTimeSpan", "INTEGER"},  {"aEncryptSerAddr", "TEXT"}, {"aEnterpriseContactsSerAddr", "TEXT"},
          {"aUlverinSerAddr", "TEXT"},   {"aIsSM9Salt", "INTEGER"}}},
        {"BindEmail", {{"aEmailAddress", "TEXT"}, {"aWdActUID", "TEXT"}}},
        {"EmailBox",
         {{"ID", "INTEGER PRIMARY KEY"},
          {"bAccountID", "INTEGER"},
          {"bName", "TEXT"},
          {"bParentid", "INTEGER"}}},
        {"Email",
         {{"ID", "INTEGER PRIMARY KEY"},
          {"mAccountID", "INTEGER"},
          {"mMailBoxID", "INTEGER"},
          {"mSequenceNumber", "INTEGER"},
          {"mCaseID", "INTEGER"},
          {"mSize", "INTEGER"},
          {"mPriority", "INTEGER"},
          {"mIsRead", "INTEGER"},
          {"mReplyMailID", "INTEGER"},
          {"mFwMailID", "INTEGER"},
          {"mIsFlag", "INTEGER"},
          {"mMailType", "INTEGER"},
          {"mMailType_Text2", "TEXT"},
          {"mIsAskReadReply", "INTEGER"},
          {"mMessageID", "TEXT"},
          {"mUidl", "TEXT"},
          {"mCreateDate", "TEXT"},
          {"mCharset", "TEXT"},
          {"mTrueFromIP", "TEXT"},
          {"mSubject", "TEXT"},
          {"mFrom", "TEXT"},
          {"mTo", "TEXT"},
          {"mCc", "TEXT"},
          {"mBcc", "TEXT"},
          {"mAttachmentList", "TEXT"},
          {"mZipText", "TEXT"},
          {"mZipHtml", "TEXT"},
          {"mZipSource", "TEXT"},
          {"mOtherInfo", "TEXT"},
          {"mSourceSaveFile", "TEXT"},
          {"mHasAttach", "INTEGER"},
          {"mIsSaveCloud", "INTEGER"}}},
        // The IMAP UIDVALIDITY that a folder's stored UIDs belong to.
        {"EmailBoxState", {{"bBoxID", "INTEGER PRIMARY KEY"}, {"bUidValidity", "INTEGER"}}},
        // Mails deleted here whose server delete failed: deleted again at the
        // next receive instead of being received again.
        {"EmailDeleteRetry", {{"bBoxID", "INTEGER"}, {"bUidl", "TEXT"}, {"bUidValidity", "INTEGER"}}},
        {"Sign", {{"Id", "INTEGER PRIMARY KEY"}, {"bSignName", "TEXT"}, {"bSignBody", "TEXT"}}},
        {"EmailSign", {{"bAccountID", "INTEGER"}, {"bNewMailSign", "INTEGER"}, {"bReplySign", "INTEGER"}}},
        {"SecurityAccount",
         {{"Id", "INTEGER PRIMARY KEY"},
          {"Wd_AccountID", "TEXT"},
          {"Wd_AccountName", "TEXT"},
          {"Wd_AccountUID", "TEXT"},
          {"Wd_AccountPwd", "TEXT"},
          {"Wd_ClientID", "TEXT"},
          {"Wd_ClientUID", "TEXT"},
          {"ClientUID", "TEXT"},
          {"Wd_AccountObj", "TEXT"},
          {"Wd_Token", "TEXT"},
          {"Wd_RememberPwd", "INTEGER"},
          {"Wd_WardhollowAddress", "TEXT"}}},
    };
    return tables;
}

void CreateMissingTables(CppSQLite3DB& db)
{
    for (const MailDbTable& table : MailDbTables()) {
        std::string sql = "CREATE TABLE IF NOT EXISTS ";
        sql += table.name;
        sql += " (";
        for (size_t i = 0; i < table.columns.size(); ++i) {
            if (i)
                sql += ", ";
            sql += table.columns[i].name;
            sql += ' ';
            sql += table.columns[i].type;
        }
        sql += ")";
        db.execDML(sql.c_str());
    }
    // The columns the engine filters on most; other readers are not affected.
    db.execDML("CREATE INDEX IF NOT EXISTS IX_Email_MailBox ON Email (mMailBoxID)");
    db.execDML("CREATE INDEX IF NOT EXISTS IX_Email_Account ON Email (mAccountID)");
    db.execDML("CREATE INDEX IF NOT EXISTS IX_EmailBox_Account ON EmailBox (bAccountID)");
}

namespace {

void AddFolderDateIndex(CppSQLite3DB& db)
{
    // A folder's mails are read newest first: the index hands them over in
    // that order, so SQLite never sorts a whole folder. Walked forward, it
    // gives the mails of one date by their ids, as the sort did. The columns
    // stored after the bodies are read from it: a row's own would make SQLite
    // walk the body's overflow pages for them.
    db.execDML("CREATE INDEX IF NOT EXISTS IX_Email_MailBoxDate ON Email (mMailBoxID, mCreateDate DESC, ID, "
               "mOtherInfo, mSourceSaveFile, mHasAttach, mIsSaveCloud)");
}

} // namespace

const std::vector<MailDbMigration>& MailDbMigrations()
{
    static const std::vector<MailDbMigration> steps = {
        // The seven tables and their indexes; a file without a version may
        // lack some of them.
        {1, &CreateMissingTables},
        {2, &AddFolderDateIndex},
    };
    return steps;
}

bool MigrateMailDb(CppSQLite3DB& db)
{
    const int version = db.execScalar("PRAGMA user_version");
    if (version > kMailDbVersion)
        return false;
    for (const MailDbMigration& step : MailDbMigrations()) {
        if (step.to <= version)
            continue;
        db.execDML("BEGIN IMMEDIATE");
        try {
            step.apply(db);
            db.execDML(("PRAGMA user_version = " + std::to_string(step.to)).c_str());
            db.execDML("COMMIT");
        } catch (...) {
            try {
                db.execDML("ROLLBACK");
            } catch (...) {
            }
            throw;
        }
    }
    return true;
}
