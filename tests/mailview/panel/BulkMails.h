// Many mails written into one folder of a scratch database in one
// transaction of plain inserts: the writer queue would take minutes for a
// hundred thousand.
#pragma once

#include "client/engine/maildb/MailDbUtil.h"
#include "common/CppSQLite3.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

namespace mailview_test {

// One generated mail's list fields.
struct BulkMail
{
    std::string subject, from, date; // date as stored: "2025-01-31 23:59:00"
    bool read = false;
};

// Mails with ids firstId.., UIDs "1".., each as mail(i) makes it; no bodies.
inline void InsertMails(const std::string& dbPath, int32_t accountId, int32_t folderId, int n,
                        const std::function<BulkMail(int)>& mail, const std::string& to, int32_t firstId = 1)
{
    CppSQLite3DB sql;
    sql.open(dbPath.c_str());
    sql.execDML("BEGIN");
    CppSQLite3Statement st = sql.compileStatement(
        "INSERT INTO Email (ID, mAccountID, mMailBoxID, mIsRead, mUidl, mCreateDate, mSubject, mFrom, mTo, "
        "mZipText, mZipHtml, mZipSource) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    const std::string empty = maildb::EncodeBody(std::string());
    for (int i = 0; i < n; ++i) {
        const BulkMail m = mail(i);
        int k = 0;
        st.bind(++k, firstId + i);
        st.bind(++k, accountId);
        st.bind(++k, folderId);
        st.bind(++k, m.read ? 1 : 0);
        st.bind(++k, std::to_string(i + 1));
        st.bind(++k, m.date);
        st.bind(++k, m.subject);
        st.bind(++k, m.from);
        st.bind(++k, to);
        for (int j = 0; j < 3; ++j)
            st.bind(++k, empty);
        st.execDML();
        st.reset();
    }
    sql.execDML("COMMIT");
    st.finalize();
    sql.close();
}

// Mails with ids firstId.. and subjects "<subject> i"; every third unread,
// dates spread over 2025.
inline void InsertMailsBySql(const std::string& dbPath, int32_t accountId, int32_t folderId, int n,
                             const std::string& subject, const std::string& to, int32_t firstId = 1)
{
    InsertMails(
        dbPath, accountId, folderId, n,
        [&](int i) {
            char date[32];
            std::snprintf(date, sizeof date, "2025-%02d-%02d %02d:%02d:00", 1 + i % 12, 1 + i % 28, i % 24,
                          i % 60);
            return BulkMail{subject + " " + std::to_string(i), "Sender <s" + std::to_string(i % 977) + "@example.test>",
                            date, i % 3 != 0};
        },
        to, firstId);
}

} // namespace mailview_test
