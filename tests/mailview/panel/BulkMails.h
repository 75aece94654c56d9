// Many mails written into one folder of a scratch database in one
// transaction of plain inserts: the writer queue would take minutes for a
// hundred thousand.
#pragma once

#include "client/engine/maildb/MailDbUtil.h"
#include "common/CppSQLite3.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace mailview_test {

// Mails with ids firstId.. and subjects "<subject> i"; every third unread,
// dates spread over 2025.
inline void InsertMailsBySql(const std::string& dbPath, int32_t accountId, int32_t folderId, int n,
                             const std::string& subject, const std::string& to, int32_t firstId = 1)
{
    CppSQLite3DB sql;
    sql.open(dbPath.c_str());
    sql.execDML("BEGIN");
    CppSQLite3Statement st = sql.compileStatement(
        "INSERT INTO Email (ID, mAccountID, mMailBoxID, mIsRead, mUidl, mCreateDate, mSubject, mFrom, mTo, "
        "mZipText, mZipHtml, mZipSource) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    const std::string empty = maildb::EncodeBody(std::string());
    for (int i = 0; i < n; ++i) {
        char date[32];
        std::snprintf(date, sizeof date, "2025-%02d-%02d %02d:%02d:00", 1 + i % 12, 1 + i % 28, i % 24, i % 60);
        int k = 0;
        st.bind(++k, firstId + i);
        st.bind(++k, accountId);
        st.bind(++k, folderId);
        st.bind(++k, i % 3 != 0 ? 1 : 0);
        st.bind(++k, std::to_string(i + 1));
        st.bind(++k, std::string(date));
        st.bind(++k, subject + " " + std::to_string(i));
        st.bind(++k, "Sender <s" + std::to_string(i % 977) + "@example.test>");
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

} // namespace mailview_test
