// The attachment centre over what the engine really stored: a mail with two
// attachments received from the test Dovecot into a fresh mail database,
// its attachment files in the mail's folder, listed for the user its
// account is bound to and for no one else.
#include "filestore/AttachmentCentre.h"
#include "filestore/TamsickTexts.h"
#include "filestore/TmList.h"

#include "../engine/protocol/MailServers.h"
#include "../engine/protocol/SecondClient.h"
#include "client/engine/center/ControlCenter.h"
#include "client/engine/maildb/EmailDatabase.h"
#include "common/Logger.h"
#include "common/StringConversion.h"
#include "common/VolumeLetter.h"

#include "FileBoxTexts.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <set>

namespace fs = std::filesystem;

namespace {

const auto* const g_texts = ::testing::AddGlobalTestEnvironment(new filebox_test::EnglishTexts);

struct Results
{
    std::mutex lock;
    std::condition_variable changed;
    std::vector<MailTaskResult> seen;

    static void Callback(MailTaskResult r, void* self)
    {
        auto* me = static_cast<Results*>(self);
        std::lock_guard<std::mutex> hold(me->lock);
        me->seen.push_back(r);
        me->changed.notify_all();
    }
    bool Wait(int32_t code)
    {
        std::unique_lock<std::mutex> hold(lock);
        return changed.wait_for(hold, std::chrono::seconds(240), [&] {
            return std::any_of(seen.begin(), seen.end(), [&](const MailTaskResult& r) { return r.code == code; });
        });
    }
};

std::string MailWithAttachments(const std::string& subject)
{
    return "From: Carol <carol@example.test>\r\n"
           "To: alice@example.test\r\n"
           "Subject: " + subject + "\r\n"
           "Date: Tue, 15 Dec 2026 09:30:00 +0000\r\n"
           "MIME-Version: 1.0\r\n"
           "Content-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n"
           "--b1\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nTwo files attached.\r\n"
           "--b1\r\nContent-Type: application/pdf; name=\"report.pdf\"\r\n"
           "Content-Disposition: attachment; filename=\"report.pdf\"\r\n"
           "Content-Transfer-Encoding: base64\r\n\r\nJVBERi0xLjQKJcTl8uXrCg==\r\n"
           "--b1\r\nContent-Type: text/plain; name=\"notes.txt\"\r\n"
           "Content-Disposition: attachment; filename=\"notes.txt\"\r\n\r\nnotes of the meeting\r\n"
           "--b1--\r\n";
}

TEST(FileBoxReceive, TheAttachmentCentreListsTheAttachmentsOfAReceivedMailForItsBoundUserOnly)
{
    MailServers servers;
    ASSERT_TRUE(LoadServers(servers));
    const fs::path root = fs::temp_directory_path() / ("filebox_receive_" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "vol");
    g_wstrVolumeLetter = Utf8ToWide((root / "vol").string() + "/");
    g_strVolumeLetter = (root / "vol").string() + "/";
    CLogger::SetBaseFolder(Utf8ToWide(root.string()));
    const std::string dbPath = (root / "VorUzur.sqlite").string();

    // alice's inbox is shared: this mail is found by its own subject.
    const std::string user = "alice@example.test";
    const std::string subject = "filebox attachment centre " + std::to_string(::getpid()) + "-" +
                                std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
    SecondClient(servers.Get("MAIL_HOST"), servers.Port("IMAP_PORT"), user, servers.Password(user))
        .Append("INBOX", MailWithAttachments(subject));
    MailAccountInfo account = servers.Account(user, true, false);
    {
        CEmailDatabase db(dbPath);
        ASSERT_TRUE(db.InsertAccount(account, ""));
    }
    {
        auto center = std::make_unique<CControlCenter>(dbPath);
        center->Init();
        Results received;
        ASSERT_TRUE(center->RecvEmail(account.aEmailAddress, &Results::Callback, &received, L"", 0));
        ASSERT_TRUE(received.Wait(kTaskAccountDone));
        std::list<MailEnvelope> inbox;
        center->GetEmailList(account.aEmailAddress, L"INBOX", inbox);
        auto ours = std::find_if(inbox.begin(), inbox.end(),
                                 [&](const MailEnvelope& m) { return WideToUtf8(m.mSubject) == subject; });
        ASSERT_NE(ours, inbox.end()) << "our mail was not received";
        int32_t id = ours->ID;
        Results fetched;
        ASSERT_TRUE(center->RecvEmailByID(account.aEmailAddress, L"INBOX", id, &Results::Callback, &fetched));
        ASSERT_TRUE(fetched.Wait(kTaskMailCached));
    } // the engine's writer has finished

    // The file box never writes the engine's database; the binding is the host's.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(dbPath.c_str(), &db), SQLITE_OK);
    const std::string bind = "insert into BindEmail values ('" + user + "', 'fbuser');";
    ASSERT_EQ(sqlite3_exec(db, bind.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);

    accountName = L"fbuser";
    std::vector<AttachmentRecord> rows;
    for (const AttachmentRecord& r : ReadMailAttachments(Utf8ToWide(dbPath)))
        if (WideToUtf8(r.subject) == subject)
            rows.push_back(r);
    ASSERT_EQ(rows.size(), 2u);
    std::set<std::wstring> names;
    for (const AttachmentRecord& r : rows) {
        names.insert(r.name);
        EXPECT_EQ(r.account, Utf8ToWide(user));
        EXPECT_NE(r.sender.find(L"carol@example.test"), std::wstring::npos) << WideToUtf8(r.sender);
        EXPECT_FALSE(r.date.empty());
        EXPECT_EQ(TranslateFolderName(r.folderName), L"Inbox");
        EXPECT_TRUE(fs::exists(WideToUtf8(r.sourceFolder + r.name))) << "the attachment file is in the mail's folder";
    }
    EXPECT_EQ(names, (std::set<std::wstring>{L"report.pdf", L"notes.txt"}));

    // The mail of an account bound to someone else is not listed.
    accountName = L"someone-else";
    for (const AttachmentRecord& r : ReadMailAttachments(Utf8ToWide(dbPath)))
        EXPECT_NE(WideToUtf8(r.subject), subject);
    accountName.clear();
    g_wstrVolumeLetter.clear();
    g_strVolumeLetter.clear();
    fs::remove_all(root);
}

} // namespace
