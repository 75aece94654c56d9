// The large-attachment list (view kind 1) read from a mail database that the
// mail-database code wrote.
#include "client/engine/maildb/EmailDatabase.h"
#include "cloud/service/RecycleBinDb.h"
#include "cloud/service/UlverinListWorkers.h"
#include "common/CommonFunction.h"
#include "common/CppSQLite3.h"
#include "common/ProgramFolder.h"
#include "cloud/view/UlverinWnd.h"
#include "platform/dui/WinUser.h"
#include "platform/win/Kernel.h"
#include "WaitUntil.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

// Fills a temporary mail database through the engine's own insert calls, overwrites the attachment
// column by hand, and checks how the list comes back. One test calls ReadMailAttachments directly.
// The other posts a packet to the list worker and collects the rows that reach a host window. Both
// rely on the same fixture and must call SetLists first, because SetUp stores mails without the
// lists under test.
struct Mail
{
    const char* account;
    const wchar_t* subject;
    const wchar_t* date;
    std::string attachments;
};

class MailAttachments : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/cloudmail-XXXXXX";
        dir = mkdtemp(tmpl);
        // The second test hands the worker a program folder and no database path, so the file has
        // to carry the name looked up there.
        db = (dir / "VorUzur.sqlite").string();
        CEmailDatabase mails(db);
        // Two accounts without a security-center holder, one held by "uid-7".
        for (const auto& [address, uid] : {std::pair{"free@org.example", ""}, {"other@org.example", ""},
                                           {"held@org.example", "uid-7"}}) {
            MailAccountInfo account;
            account.aEmailAddress = CommonFunction::Utf8ToUnicode(address);
            account.aDisplayName = account.aEmailAddress;
            ASSERT_TRUE(mails.InsertAccount(account, uid));
            int32_t folder = 0;
            ASSERT_TRUE(mails.InsertFolder(L"INBOX", account.Id, 0, folder));
            // InsertAccount and InsertFolder fill in the numbers that the mails below need, so the
            // accounts have to exist before the mail loop runs.
            ids[address] = {account.Id, folder};
        }
        const Mail list[] = {
            {"free@org.example", L"older", L"2026-01-01 08:00:00", "1|a.doc|2048;2|b.pdf|10"},
            {"free@org.example", L"newer 'ü'", L"2026-02-01 08:00:00", "x.txt|5;a.doc|2048;1|2|3|4;7|c.bin|abc;"},
            {"other@org.example", L"none", L"2026-01-15 08:00:00", ""},
            {"held@org.example", L"held", L"2026-03-01 08:00:00", "1|h.doc|1"},
        };
        for (const Mail& m : list) {
            MailEnvelope mail;
            mail.mSubject = m.subject;
            mail.mFrom = CommonFunction::Utf8ToUnicode(m.account);
            mail.mCreateDate = m.date;
            ASSERT_TRUE(mails.QueueInsertEmail(mail, "<p>body</p>", ids[m.account].first, ids[m.account].second));
            // mailIds and lists grow together: index i in both means the same mail, which SetLists
            // and the tests depend on. Index 0 is "older" and index 1 is "newer".
            mailIds.push_back(mail.ID);
            lists.push_back(m.attachments);
        }
    }
    void TearDown() override
    {
        // The error_code overload keeps a failed removal from throwing out of TearDown.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    // The engine writes its own attachment lists; the entries under test are
    // the shapes other writers left in the column.
    void SetLists()
    {
        CppSQLite3DB d;
        d.open(db.c_str());
        for (size_t i = 0; i < mailIds.size(); ++i) {
            CppSQLite3Statement st = d.compileStatement("UPDATE Email SET mAttachmentList = ?1 WHERE ID = ?2;");
            st.bind(1, lists[i]);
            st.bind(2, mailIds[i]);
            // Exactly one changed row shows that the stored ID matched a mail. With zero, the
            // later checks would run against lists that were never written.
            EXPECT_EQ(st.execDML(), 1);
        }
    }
    fs::path dir;
    std::string db;
    std::map<std::string, std::pair<int32_t, int32_t>> ids;
    std::vector<int32_t> mailIds;
    std::vector<std::string> lists;
};

// Joins the fields in a fixed order: attachment name, mail subject, account address, size text,
// mail ID and the entry's number.
std::vector<std::wstring> Lines(const std::vector<RecycleBinRecord>& records)
{
    std::vector<std::wstring> out;
    for (const RecycleBinRecord& r : records)
        out.push_back(r.m_strGuid + L"," + r.m_strOldPath + L"," + r.m_strName + L"," + r.m_strSize + L"," +
                      r.m_strLastWriteTime + L"," + r.m_strType);
    return out;
}

} // namespace

TEST_F(MailAttachments, BoundUsersMailNewestFirst)
{
    SetLists();
    std::wstring path = CommonFunction::Utf8ToUnicode(db);
    std::wstring newer = std::to_wstring(mailIds[1]), older = std::to_wstring(mailIds[0]);
    // Entries with two fields are numbered by position, so "x.txt|5" gets 1 and "a.doc|2048" gets
    // 2. "1|2|3|4" has four fields and yields no row, and "7|c.bin|abc" keeps its own number and
    // its size text. The held mail is the newest of the four, yet it is absent here because its
    // account belongs to "uid-7".
    EXPECT_EQ(Lines(ReadMailAttachments(path, L"BindUser")),
              (std::vector<std::wstring>{
                  L"x.txt,newer 'ü',free@org.example,5," + newer + L",1",
                  L"a.doc,newer 'ü',free@org.example,2048," + newer + L",2",
                  L"c.bin,newer 'ü',free@org.example,abc," + newer + L",7",
                  L"a.doc,older,free@org.example,2048," + older + L",1",
                  L"b.pdf,older,free@org.example,10," + older + L",2",
              }));
    std::vector<RecycleBinRecord> held = ReadMailAttachments(path, L"uid-7");
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held[0].m_strGuid, L"h.doc");
    EXPECT_TRUE(ReadMailAttachments(CommonFunction::Utf8ToUnicode((dir / "none.sqlite").string()), L"BindUser").empty());
    // The user name must be treated as a value. It matches no account, and the five rows read
    // afterwards show that the table is still there.
    EXPECT_TRUE(ReadMailAttachments(path, L"'; DROP TABLE Email; --").empty());
    EXPECT_EQ(ReadMailAttachments(path, L"BindUser").size(), 5u);
}

TEST_F(MailAttachments, ListedByTheListWorkerInBatches)
{
    SetLists();
    OverrideProgramFolder(dir.string());
    std::vector<ListRowData> lines;
    std::vector<UINT> messages;
    HWND host = DuiCreateWindow(
        [&](HWND h, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
            if (msg >= UM_LIST_COLUMNS && msg <= UM_LIST_FROM_CACHE)
                messages.push_back(msg);
            // The message carries pointers, so the rows are copied during handling and the later
            // checks don't depend on how long the sender keeps its own.
            if (msg == UM_LIST_ROWS)
                for (ListRowData* line : *reinterpret_cast<std::vector<ListRowData*>*>(l))
                    lines.push_back(*line);
            return DefWindowProc(h, msg, w, l);
        },
        L"CloudMailHost", L"host", 0, 0, nullptr, 0, 0, 10, 10, nullptr);
    CUlverinWnd view;
    view.m_hHostWnd = host;
    {
        CThreadListUpdate worker(&view);
        auto packet = std::make_shared<CListUpdatePacket>();
        packet->m_nViewKind = 1;
        packet->m_strAccessPath = L"mail";
        packet->m_strAccountFolder = L"BindUser";
        worker.PostPacket(packet);
        // The host window belongs to this thread, so the wait has to pump messages for the
        // worker's rows to arrive. The last pump after it takes what was still queued.
        EXPECT_TRUE(test_wait::WaitUntil([&] { return PacketState(*packet) == 0; }, std::chrono::minutes(1),
                                         [] { DuiPumpPending(); }));
        DuiPumpPending();
    }
    ASSERT_EQ(lines.size(), 5u);
    std::wstring newer = std::to_wstring(mailIds[1]);
    // The path joins mail ID, entry number and attachment name.
    EXPECT_EQ(lines[1].m_strFirstPath, newer + L"|2|a.doc");
    EXPECT_EQ(lines[1].m_strName, L"a.doc");
    EXPECT_EQ(lines[1].m_strColumn1, L"newer 'ü'");
    EXPECT_EQ(lines[1].m_strColumn2, L"free@org.example");
    EXPECT_EQ(lines[1].m_strColumn4, L"2KB");
    EXPECT_EQ(lines[2].m_strColumn4, L"0KB") << "a size that is no number";
    // Sizes round up to whole kilobytes: 2048 bytes give 2KB, while the 10 bytes of b.pdf give
    // 1KB.
    EXPECT_EQ(lines[4].m_strColumn4, L"1KB");
    EXPECT_EQ(messages.front(), UM_LIST_COLUMNS);
    DestroyWindow(host);
    // The override outlives the fixture, so it is taken back before the directory is removed.
    OverrideProgramFolder("");
}
