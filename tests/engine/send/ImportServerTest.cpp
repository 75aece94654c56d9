// Importing message files into a folder, parsing one for display and
// writing one for a record, through the control center; the upload case
// against the real Dovecot.
#include "engine/protocol/MailServers.h"
#include "engine/protocol/SecondClient.h"
#include "SendTestHelpers.h"

#include "client/engine/center/ControlCenter.h"
#include "common/StringConversion.h"

#include <gtest/gtest.h>
#include <vmime/vmime.hpp>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The path is a function-local static, made on the first call and the same for the rest of the
// run. That first call comes from the initializer of g_volume below, before main, so a plain
// global here would depend on the order of initialization.
fs::path Scratch()
{
    static const fs::path path = sendtest::ScratchFolder("import-test-");
    return path;
}

// The pointer itself is not used; initializing it is what registers the environment before the
// tests start. GoogleTest owns the object from then on, so it must not be deleted here.
const auto* const g_volume =
    ::testing::AddGlobalTestEnvironment(new sendtest::ScratchVolumeEnvironment(Scratch()));

using sendtest::ReadAll;
using sendtest::WriteAll;

// A non-blank Subject, From or To line in the header block.
bool HasAddressingHeader(const std::string& raw)
{
    std::istringstream in(raw);
    std::string line;
    while (std::getline(in, line)) {
        // getline splits at the line feed, so a CRLF file leaves the carriage return on each line.
        // Without removing it the blank line after the headers would read as one character, and
        // the scan would run on into the body.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty())
            break;
        std::string lower = line;
        std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
        // rfind with position 0 is a prefix test, and the search for a value starts right after
        // the colon. "To: bodo" becomes "to: bodo", the search starts at index 3 and finds the b
        // at 4, so it counts. "Subject:" followed by blanks finds nothing and the scan goes on. A
        // value folded onto the next line is not seen, since each line is judged alone.
        for (const char* name : {"subject:", "from:", "to:"})
            if (lower.rfind(name, 0) == 0 &&
                lower.find_first_not_of(" \t", strlen(name)) != std::string::npos)
                return true;
    }
    return false;
}

// Gives each test its own control center on its own database file. AddAccount has to come before
// anything that needs an account, and Restart stands for closing and reopening the program on the
// same data.
class ImportTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(LoadServers(servers)) << "test mail servers are not running";
        UseTestRoots(servers);
        // The counter lives as long as the process, so each SetUp gets a new file name and no test
        // sees the records of an earlier one. Restart keeps dbPath and therefore reopens the same
        // data.
        static int n = 0;
        dbPath = (Scratch() / ("mail-" + std::to_string(++n) + ".sqlite")).string();
        center = std::make_unique<CControlCenter>(dbPath);
    }
    void TearDown() override
    {
        // GoogleTest runs TearDown even when an assertion in SetUp failed, and then no center was
        // made.
        if (center)
            center->Quit();
        center.reset();
    }
    MailAccountInfo AddAccount(MailAccountInfo account)
    {
        EXPECT_TRUE(center->Database().InsertAccount(account, ""));
        // Init comes after the insert because it is what loads the stored accounts into the
        // engine.
        center->Init();
        return account;
    }
    void Restart()
    {
        // The assignment below builds the new center before it destroys the old one, so both exist
        // for a moment. Quit first ends the old one's work on the shared database file.
        center->Quit();
        center = std::make_unique<CControlCenter>(dbPath);
        center->Init();
    }
    std::vector<MailEnvelope> Mails(const std::wstring& account, const std::wstring& folder)
    {
        // The list is copied into a vector so that tests can index it. The result of GetEmailList
        // is dropped, so a failed call looks like an empty folder here.
        std::list<MailEnvelope> mails;
        center->GetEmailList(account, folder, mails);
        return {mails.begin(), mails.end()};
    }

    MailServers servers;
    std::string dbPath;
    std::unique_ptr<CControlCenter> center;
};

TEST_F(ImportTest, FolderOfFilesStoresEveryReadableOneAndKeepsWhatWasThere)
{
    const MailAccountInfo account = AddAccount(servers.Account("aino@example.test", false, true));
    const std::wstring folder = L"Imported";
    MailEnvelope existing;
    existing.mTo = L"bodo@example.test";
    existing.mSubject = L"stored before the import";
    ASSERT_TRUE(center->AddNewEmailToFolder(account.aEmailAddress, folder, existing, "<p>kept</p>"));

    // The corpus as .eml files, plus three that cannot be read at all. A
    // message with none of Subject, From and To is no mail either.
    const fs::path source = Scratch() / "eml";
    fs::create_directories(source);
    const fs::path corpus = fs::path(getenv("MAIL_SOURCE_DIR")) / "tests" / "fixtures" / "corpus";
    size_t readable = 0;
    // The names the import has to refuse: three made below, and each corpus file without an
    // addressing header, added while copying.
    std::set<std::string> expectFailed{"empty.eml", "folder.eml", "garbage.eml"};
    for (const auto& entry : fs::recursive_directory_iterator(corpus)) {
        if (!entry.is_regular_file() || entry.path().filename() == "SOURCES.md")
            continue;
        // The parent folder's name goes in front because files in different corpus folders may
        // share a stem: one/a.txt and two/a.txt become one-a.eml and two-a.eml. copy_file throws
        // when the target exists, so a clash would end the test.
        const std::string name =
            entry.path().parent_path().filename().string() + "-" + entry.path().stem().string() + ".eml";
        fs::copy_file(entry.path(), source / name);
        if (HasAddressingHeader(ReadAll(entry.path())))
            ++readable;
        else
            expectFailed.insert(name);
    }
    // Guards the comparisons below, which would prove little if the corpus were nearly empty.
    ASSERT_GT(readable, 80u);
    WriteAll(source / "empty.eml", "");
    // The length is given so that the string's end does not depend on its content: 5 raw bytes, 15
    // characters of text and 4 for the two line ends make 24.
    WriteAll(source / "garbage.eml", std::string("\x01\x02\x03\xff\xfe no header here\r\n\r\n", 24));
    fs::create_directories(source / "folder.eml");

    std::set<std::string> failed;
    size_t stored = 0;
    // The iterator's order is not specified, so the refused names are gathered in a set. Comparing
    // sets also names the file that went wrong, which a count would not.
    for (const auto& entry : fs::directory_iterator(source)) {
        if (center->ImportEmail(account.aEmailAddress, folder, Utf8ToWide(entry.path().string()), true))
            ++stored;
        else
            failed.insert(entry.path().filename().string());
    }
    EXPECT_EQ(failed, expectFailed);
    EXPECT_EQ(stored, readable);
    EXPECT_FALSE(center->IsRecvBusy());

    Restart();
    const auto mails = Mails(account.aEmailAddress, folder);
    // The one extra is the mail stored before the import. It is looked up by the ID that
    // AddNewEmailToFolder filled in, so the import neither replaced nor renumbered it.
    EXPECT_EQ(mails.size(), readable + 1);
    EXPECT_TRUE(std::any_of(mails.begin(), mails.end(), [&](const MailEnvelope& m) {
        return m.ID == existing.ID && m.mSubject == existing.mSubject;
    }));
    // The parts were cached for the local copies (a POP3 account keeps them).
    for (const MailEnvelope& m : mails)
        EXPECT_TRUE(fs::is_directory(WideToUtf8(m.mSourceSaveFile))) << WideToUtf8(m.mSubject);
}

TEST_F(ImportTest, UploadToImapStoresOnTheServer)
{
    const std::string aino = "aino@example.test";
    const MailAccountInfo account = AddAccount(servers.Account(aino, true, true));
    // The server keeps its mail between runs. The process ID in the subject and in the folder name
    // keeps leftovers of other runs out of the checks.
    const std::string subject = "imported-" + std::to_string(getpid());
    const fs::path file = Scratch() / "up.eml";
    WriteAll(file, MakeMessage(subject));
    const std::wstring folder = L"Import" + Utf8ToWide(std::to_string(getpid()));
    SecondClient imap(servers.Get("MAIL_HOST"), servers.Port("IMAP_PORT"), aino, servers.Password(aino));
    imap.CreateFolder(WideToUtf8(folder));

    ASSERT_TRUE(center->ImportEmail(account.aEmailAddress, folder, Utf8ToWide(file.string()), true));
    auto mails = Mails(account.aEmailAddress, folder);
    ASSERT_EQ(mails.size(), 1u);
    // The identifier comes from the upload. It is used below to ask the server for this message's
    // flags, so a wrong one would fail there.
    EXPECT_FALSE(mails[0].mUidl.empty());
    const auto subjects = imap.Subjects(WideToUtf8(folder));
    EXPECT_NE(std::find(subjects.begin(), subjects.end(), subject), subjects.end());
    EXPECT_TRUE(imap.Flags(WideToUtf8(folder), WideToUtf8(mails[0].mUidl)) & vmime::net::message::FLAG_SEEN);
    // The server holds the mail: the local parts are dropped and fetched
    // again from there in this run, not only at the next start. Past the
    // body worker's hold at program start.
    const int wakes = CDownEmailThread::s_nWakeCount.exchange(10);
    center->DownEmailThread().Wake();
    const int32_t uploaded = mails[0].ID;
    EXPECT_TRUE(test_wait::WaitUntil([&] {
        const auto now = Mails(account.aEmailAddress, folder);
        // One mail with the old ID shows that the body was fetched into the existing record and
        // that the server's copy was not added as a second mail.
        return now.size() == 1 && now[0].ID == uploaded &&
               fs::is_directory(WideToUtf8(now[0].mSourceSaveFile));
    })) << "the uploaded mail's body was not fetched again";
    // The counter is static and shared by every center in this process, so it is put back for the
    // tests that follow.
    CDownEmailThread::s_nWakeCount = wakes;

    // Without upload the mail stays local only.
    const std::wstring local = folder + L"-local";
    ASSERT_TRUE(center->ImportEmail(account.aEmailAddress, local, Utf8ToWide(file.string()), false));
    mails = Mails(account.aEmailAddress, local);
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_TRUE(mails[0].mUidl.empty());
    EXPECT_FALSE(imap.FolderExists(WideToUtf8(local)));

    Restart();
    mails = Mails(account.aEmailAddress, folder);
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_FALSE(mails[0].mUidl.empty());
}

TEST_F(ImportTest, UnreadableFileLeavesTheNewFolderAndNoMail)
{
    const MailAccountInfo account = AddAccount(servers.Account("aino@example.test", false, true));
    // The import fails on the file, yet the folder has been made by then: the list call below
    // succeeds for it and gives no mail. With an unknown account the import fails as well.
    EXPECT_FALSE(center->ImportEmail(account.aEmailAddress, L"Fresh", L"/nonexistent/x.eml", false));
    std::list<MailEnvelope> mails;
    EXPECT_TRUE(center->GetEmailList(account.aEmailAddress, L"Fresh", mails));
    EXPECT_TRUE(mails.empty());
    EXPECT_FALSE(center->ImportEmail(L"nobody@example.test", L"Fresh", L"/nonexistent/x.eml", false));
}

TEST_F(ImportTest, BuildThenLoadGivesTheRecordBack)
{
    const MailAccountInfo account = AddAccount(servers.Account("aino@example.test", false, true));
    std::string binary(2000, '\0');
    // 13 is odd, so the low byte runs through all 256 values in each stretch of 256 bytes, line
    // ends and zero included: i = 59 gives 768, stored as 0. An encoding that harms some byte
    // value would show.
    for (size_t i = 0; i < binary.size(); ++i)
        binary[i] = static_cast<char>(i * 13 + 1);
    const fs::path attachDir = Scratch() / "build-attach";
    fs::create_directories(attachDir);
    WriteAll(attachDir / "blob.bin", binary);

    MailEnvelope mail;
    mail.mAccountAddress = account.aEmailAddress;
    mail.mFrom = account.aEmailAddress;
    mail.mTo = L"bodo@example.test";
    mail.mSubject = L"built \u4E2D\u6587";
    mail.mAttachmentList.push_back({L"blob.bin", L"2000", Utf8ToWide(attachDir.string()), false});
    const fs::path target = Scratch() / "built.eml";
    ASSERT_TRUE(center->BuildEmail(mail, "<p>built body</p>", Utf8ToWide(target.string()), 0));
    // The file must outgrow the 2000 bytes of the attachment, which shows that the content itself
    // was written and not just a reference to it.
    ASSERT_TRUE(fs::file_size(target) > binary.size());

    MailEnvelope loaded;
    std::string body;
    ASSERT_TRUE(center->LoadEmlFile(account.aEmailAddress, Utf8ToWide(target.string()), loaded, body));
    EXPECT_EQ(loaded.mSubject, mail.mSubject);
    EXPECT_NE(body.find("built body"), std::string::npos);
    ASSERT_EQ(loaded.mAttachmentList.size(), 1u);
    EXPECT_EQ(loaded.mAttachmentList[0].strFileName, L"blob.bin");
    // strLocation is a folder, so the file name is appended to reach the unpacked bytes.
    EXPECT_EQ(ReadAll(fs::path(WideToUtf8(loaded.mAttachmentList[0].strLocation)) / "blob.bin"), binary);
    // Loading stores nothing.
    std::list<MailEnvelope> inbox;
    center->GetEmailList(account.aEmailAddress, L"INBOX", inbox);
    EXPECT_TRUE(inbox.empty());

    EXPECT_FALSE(center->LoadEmlFile(account.aEmailAddress, Utf8ToWide((Scratch() / "none.eml").string()),
                                     loaded, body));
    // A target that cannot be written.
    EXPECT_FALSE(center->BuildEmail(mail, "<p>x</p>", L"/nonexistent/dir/built.eml", 0));
}

TEST_F(ImportTest, CenterDroppedRightAfterInitOutlivesNoThread)
{
    // Mails without bodies give the missing-bodies pass of Init work to do.
    const MailAccountInfo account = AddAccount(servers.Account("aino@example.test", false, true));
    for (int i = 0; i < 30; ++i) {
        MailEnvelope mail;
        mail.mTo = L"bodo@example.test";
        mail.mSubject = L"no body " + std::to_wstring(i);
        ASSERT_TRUE(center->AddNewEmailToFolder(account.aEmailAddress, L"Kept", mail, "<p>x</p>"));
        // Removing the cached parts leaves the record in the database without its body, the state
        // that gives Init something to fetch.
        fs::remove_all(WideToUtf8(mail.mSourceSaveFile));
    }
    center->Quit();
    center.reset();
    // There is no Quit in this loop, unlike in TearDown: the destructor alone has to end the
    // threads Init started. The timing differs from round to round, hence the 20 repetitions.
    for (int i = 0; i < 20; ++i) {
        center = std::make_unique<CControlCenter>(dbPath);
        center->Init();
        center.reset();
    }
    center = std::make_unique<CControlCenter>(dbPath);
    center->Init();
    EXPECT_EQ(Mails(account.aEmailAddress, L"Kept").size(), 30u);
}

} // namespace
