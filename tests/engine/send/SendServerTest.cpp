// The send pipeline and storing new mail in a folder, through the control
// center, against the real Dovecot and SMTP servers.
#include "ConnectionModes.h"
#include "engine/protocol/SecondClient.h"
#include "engine/send/SendTestHelpers.h"

#include "client/engine/center/ControlCenter.h"
#include "client/engine/protocol/EmailErrors.h"
#include "common/Logger.h"
#include "common/MailCache.h"
#include "common/StringConversion.h"
#include "common/VolumeLetter.h"

#include <gtest/gtest.h>
#include <vmime/vmime.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using sendtest::FindDelivered;
using sendtest::ReadAll;
using sendtest::Results;
using sendtest::WriteAll;

// The folder belongs to this process: its name ends in the process ID, which the kill case below
// uses to find and remove the folder its child left behind.
fs::path Scratch()
{
    static const fs::path path = sendtest::ScratchFolder("send-test-");
    return path;
}

const auto* const g_volume =
    ::testing::AddGlobalTestEnvironment(new sendtest::ScratchVolumeEnvironment(Scratch()));

// Runs each test against a new control center and database while the servers keep their mail.
// Tests with several cases call TearDown and SetUp by hand between them, so both must work
// repeatedly within one test, and subjects have to be unique per run and case.
class SendTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(LoadServers(servers)) << "test mail servers are not running";
        UseTestRoots(servers);
        // This reads the current TLS settings and replaces just the port list, so the other
        // settings stay. They are process-wide and must be in place before the first connection
        // below.
        UpgradeOnPlainPorts(servers);
        // The sender's server has its Sent folder, as real servers do.
        SecondClient imap(servers.Get("MAIL_HOST"), servers.Port("IMAP_PORT"), "aline@example.test",
                          servers.Password("aline@example.test"));
        if (!imap.FolderExists("Sent"))
            imap.CreateFolder("Sent");
        // A SetUp called by hand counts too, so each case of a looping test starts with an empty
        // database. A test that restarts the center on dbPath must not call SetUp in between, or
        // it would open a new file.
        static int n = 0;
        dbPath = (Scratch() / ("mail-" + std::to_string(++n) + ".sqlite")).string();
        center = std::make_unique<CControlCenter>(dbPath);
    }
    void TearDown() override
    {
        if (center)
            center->Quit();
        center.reset();
    }

    // Stores the account and loads it into the engine as at start-up.
    MailAccountInfo AddAccount(MailAccountInfo account)
    {
        EXPECT_TRUE(center->Database().InsertAccount(account, ""));
        center->Init();
        return account;
    }

    std::vector<MailEnvelope> Mails(const std::wstring& account, const std::wstring& folder)
    {
        std::list<MailEnvelope> mails;
        center->GetEmailList(account, folder, mails);
        return {mails.begin(), mails.end()};
    }

    MailEnvelope NewMail(const MailAccountInfo& from, const std::string& to, const std::string& subject)
    {
        // The sender is left unset on purpose. The engine fills it in from the account, and the
        // tests check the stored mail for it.
        MailEnvelope mail;
        mail.mAccountAddress = from.aEmailAddress;
        mail.mTo = Utf8ToWide(to);
        mail.mSubject = Utf8ToWide(subject);
        return mail;
    }

    MailServers servers;
    std::string dbPath;
    std::unique_ptr<CControlCenter> center;
};

// The decoded bytes of every attachment and embedded object of a message.
std::map<std::string, std::string> PartsOf(const std::string& raw)
{
    auto message = vmime::make_shared<vmime::message>();
    message->parse(raw);
    vmime::messageParser parser(message);
    std::map<std::string, std::string> parts;
    // The name is the key, so of two attachments with the same name the later one remains in the
    // map.
    for (const auto& a : parser.getAttachmentList()) {
        std::ostringstream out;
        vmime::utility::outputStreamAdapter os(out);
        a->getData()->extract(os);
        parts[a->getName().getBuffer()] = out.str();
    }
    // Embedded objects belong to the HTML part and do not come with the attachments, so they are
    // gathered separately. The cast gives null for a plain text part, which is skipped. They are
    // keyed by position, as inline:0, inline:1 and so on.
    for (const auto& t : parser.getTextPartList()) {
        auto html = vmime::dynamicCast<const vmime::htmlTextPart>(t);
        if (!html)
            continue;
        for (size_t i = 0; i < html->getObjectCount(); ++i) {
            std::ostringstream out;
            vmime::utility::outputStreamAdapter os(out);
            html->getObjectAt(i)->getData()->extract(os);
            parts["inline:" + std::to_string(i)] = out.str();
        }
    }
    return parts;
}

TEST_F(SendTest, SendsOverEachConnectionAndFilesInSent)
{
    const std::string aline = "aline@example.test", bert = "bert@example.test";
    std::string binary(3000, '\0');
    // 7 is odd, so each stretch of 256 bytes holds every byte value once. This makes the
    // comparison after delivery sensitive to any change made by the transfer encoding.
    for (size_t i = 0; i < binary.size(); ++i)
        binary[i] = static_cast<char>(i * 7 + 3);
    const fs::path attachDir = Scratch() / "attach";
    fs::create_directories(attachDir);
    WriteAll(attachDir / "data.bin", binary);
    const std::string picture = ReadAll(fs::path(getenv("MAIL_SOURCE_DIR")) / "skin" / "settings" /
                                        "LargeFileTemplate" / "Attachment.gif");
    ASSERT_FALSE(picture.empty());
    WriteAll(attachDir / "pic.gif", picture);

    struct Case
    {
        const char* name;
        bool bImap;
        Mode mode;
    } cases[] = {
        {"IMAP, implicit TLS", true, Mode::Implicit},
        {"POP3, implicit TLS", false, Mode::Implicit},
        {"IMAP, plain", true, Mode::Plain},
        {"IMAP, STARTTLS", true, Mode::StartTls},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // GoogleTest has run SetUp for the first case already. Later ones need a new center and
        // database, or the counts of mails in Sent would include the case before.
        if (index++ > 0) {
            TearDown();
            SetUp();
        }
        const MailAccountInfo account = AddAccount(AccountIn(servers, aline, c.bImap, c.mode));
        const std::string subject = "send-" + std::to_string(getpid()) + "-" + std::to_string(index);
        MailEnvelope mail = NewMail(account, bert, subject);
        // A value other than 0, so that the check for 0 on the sent record below shows that
        // sending reset it.
        mail.mPriority = 11;
        mail.mAttachmentList.push_back({L"data.bin", L"3000", Utf8ToWide(attachDir.string()), false});
        const std::wstring pic = Utf8ToWide((attachDir / "pic.gif").string());
        const std::string body = "<html><body><p>Hello " + subject + "</p><img src=\"file://" +
                                 WideToUtf8(pic) + "\" /></body></html>";
        Results results;
        // The callback writes into results through the raw pointer, so results has to live until
        // the sends are over. WaitForSends comes before the first look at it for the same reason.
        ASSERT_TRUE(center->SendEmailWithImages(mail, body, nullptr, &Results::Proc, &results, {pic}));
        EXPECT_TRUE(sendtest::WaitForSends(*center));

        const auto told = results.Get();
        // A good send reports twice, its start and its end. Both carry the mail's ID as a value
        // above 0, and the end has the recipient as its text. On a failure the value of the end is
        // an error code instead.
        ASSERT_EQ(told.size(), 2u);
        EXPECT_EQ(told[0].code, kTaskSendStarted);
        EXPECT_EQ(told[1].code, kTaskSendEnded);
        EXPECT_GT(told[1].value, 0);
        EXPECT_EQ(told[0].value, told[1].value);
        EXPECT_EQ(told[1].text, Utf8ToWide(bert));

        const std::string delivered =
            FindDelivered(servers.Get("MAIL_HOME") + "/" + bert + "/Maildir", subject);
        ASSERT_FALSE(delivered.empty());
        const auto parts = PartsOf(delivered);
        ASSERT_TRUE(parts.count("data.bin"));
        EXPECT_EQ(parts.at("data.bin"), binary);
        // The inline picture arrives as an embedded part of the same bytes.
        EXPECT_TRUE(
            std::any_of(parts.begin(), parts.end(), [&](const auto& p) { return p.second == picture; }))
            << parts.size() << " parts";
        EXPECT_NE(delivered.find("cid:"), std::string::npos);

        EXPECT_TRUE(Mails(account.aEmailAddress, kOutboxFolder).empty());
        const auto sent = Mails(account.aEmailAddress, L"Sent");
        ASSERT_EQ(sent.size(), 1u);
        // The record keeps its ID on the way from the outbox to Sent, so the ID told to the
        // callback still finds the mail after the send.
        EXPECT_EQ(sent[0].ID, told[1].value);
        EXPECT_EQ(sent[0].mFrom, account.aEmailAddress);
        EXPECT_EQ(sent[0].mPriority, 0);
        EXPECT_FALSE(sent[0].mCreateDate.empty());
        // The identifier comes from storing the copy on the server. IMAP does that, so it must be
        // set; with POP3 the sent mail is local and it must be empty.
        EXPECT_EQ(sent[0].mUidl.empty(), !c.bImap);
        if (c.bImap) {
            SecondClient imap(servers.Get("MAIL_HOST"), servers.Port("IMAP_PORT"), aline,
                              servers.Password(aline));
            const auto subjects = imap.Subjects("Sent");
            EXPECT_NE(std::find(subjects.begin(), subjects.end(), subject), subjects.end());
        }
    }
}

TEST_F(SendTest, FailuresKeepTheMailAndReportOnce)
{
    const std::string aline = "aline@example.test", bert = "bert@example.test";
    const std::string tag = std::to_string(getpid());

    // A refused recipient: the mail stays in the outbox with the holder's error.
    {
        const MailAccountInfo account = AddAccount(servers.Account(aline, true, true));
        // The address comes from the test servers' settings as one the SMTP server refuses. The
        // connection itself works, so the failure arises at the recipient step and its code can be
        // checked exactly.
        MailEnvelope mail = NewMail(account, servers.Get("MAIL_REFUSED_RECIPIENT"), "refused-" + tag);
        Results results;
        center->SendEmail(mail, "<p>x</p>", nullptr, &Results::Proc, &results);
        EXPECT_TRUE(sendtest::WaitForSends(*center));
        const auto told = results.Get();
        ASSERT_EQ(told.size(), 2u);
        EXPECT_EQ(told[0].code, kTaskSendStarted);
        EXPECT_EQ(told[1].code, kTaskSendEnded);
        // The field that holds the ID after a good send holds the error code here. It is cast
        // because the codes are compared as unsigned numbers.
        EXPECT_EQ(static_cast<uint32_t>(told[1].value), EmailError::SmtpRecipient);
        EXPECT_FALSE(told[1].text.empty());
        const auto outbox = Mails(account.aEmailAddress, kOutboxFolder);
        ASSERT_EQ(outbox.size(), 1u);
        // The start report gave the ID of the outbox record, so a listener can find the mail that
        // failed.
        EXPECT_EQ(outbox[0].ID, told[0].value);
        EXPECT_TRUE(Mails(account.aEmailAddress, L"Sent").empty());
    }

    // The append to Sent fails (no IMAP server on that port): the mail went
    // out and is kept in the local Sent folder without a server identifier.
    {
        TearDown();
        SetUp();
        MailAccountInfo account = servers.Account(aline, true, true);
        account.aPop3IMAPPort = 1;
        account = AddAccount(account);
        const std::string subject = "noappend-" + tag;
        MailEnvelope mail = NewMail(account, bert, subject);
        Results results;
        center->SendEmail(mail, "<p>x</p>", nullptr, &Results::Proc, &results);
        EXPECT_TRUE(sendtest::WaitForSends(*center));
        const auto told = results.Get();
        // Three reports: the start, the end of a successful send with the ID, and a second end
        // that carries the error of the copy. Reading that last one as a failed send would invite
        // sending a delivered mail again.
        ASSERT_EQ(told.size(), 3u);
        EXPECT_EQ(told[1].code, kTaskSendEnded);
        EXPECT_GT(told[1].value, 0);
        EXPECT_EQ(told[2].code, kTaskSendEnded);
        EXPECT_EQ(static_cast<uint32_t>(told[2].value), kErrorSentCopy) << "the copy failed, not the send";
        EXPECT_FALSE(FindDelivered(servers.Get("MAIL_HOME") + "/" + bert + "/Maildir", subject).empty());
        EXPECT_TRUE(Mails(account.aEmailAddress, kOutboxFolder).empty());
        const auto sent = Mails(account.aEmailAddress, L"Sent");
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_TRUE(sent[0].mUidl.empty());
        // Kept in the database too.
        center->Quit();
        // The new center has to read the mail from the file, so this shows that the move to Sent
        // was written and not just made in memory.
        center = std::make_unique<CControlCenter>(dbPath);
        center->Init();
        EXPECT_EQ(Mails(account.aEmailAddress, L"Sent").size(), 1u);
    }
}

// A new account's server may have no sent folder, or one by another name
// that only its \Sent mark tells: the send is a success either way and the
// server keeps its copy there.
TEST_F(SendTest, SentCopyGoesToTheMarkedFolderOrOneMadeAnew)
{
    const std::string aline = "aline@example.test", bert = "bert@example.test";
    struct Case
    {
        const char* name;
        const char* present; // the server's sent folder before the send, "" none
        const char* expected;
    } cases[] = {
        {"no sent folder", "", "Sent"},
        {"marked folder by another name", "Sent Messages", "Sent Messages"},
    };
    SecondClient imap(servers.Get("MAIL_HOST"), servers.Port("IMAP_PORT"), aline, servers.Password(aline));
    // Both names are removed, whichever case ran before, so a folder left over cannot decide where
    // the copy goes.
    auto clear = [&] {
        for (const char* name : {"Sent", "Sent Messages"})
            if (imap.FolderExists(name))
                imap.DeleteFolder(name);
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (index++ > 0) {
            TearDown();
            SetUp();
        }
        // This has to follow SetUp, which makes the folder Sent when it is missing and would
        // otherwise spoil both cases.
        clear();
        if (*c.present)
            imap.CreateFolder(c.present);
        const MailAccountInfo account = AddAccount(servers.Account(aline, true, true));
        const std::string subject = "sentcopy-" + std::to_string(getpid()) + "-" + std::to_string(index);
        MailEnvelope mail = NewMail(account, bert, subject);
        Results results;
        center->SendEmail(mail, "<p>copy</p>", nullptr, &Results::Proc, &results);
        EXPECT_TRUE(sendtest::WaitForSends(*center));
        const auto told = results.Get();
        ASSERT_EQ(told.size(), 2u) << "one end, a success";
        EXPECT_EQ(told[1].code, kTaskSendEnded);
        EXPECT_GT(told[1].value, 0);
        const auto subjects = imap.Subjects(c.expected);
        EXPECT_NE(std::find(subjects.begin(), subjects.end(), subject), subjects.end());
        // In the first case both sides are true, as the folder was made anew. In the second both
        // are false: the copy went to the marked folder and no extra Sent appeared beside it.
        EXPECT_EQ(imap.FolderExists("Sent"), std::string(c.expected) == "Sent");
        const auto sent = Mails(account.aEmailAddress, Utf8ToWide(c.expected));
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_FALSE(sent[0].mUidl.empty());
        EXPECT_TRUE(Mails(account.aEmailAddress, kOutboxFolder).empty());
    }
    // The other cases find the usual folder.
    clear();
    imap.CreateFolder("Sent");
}

TEST_F(SendTest, StoppedSendStaysInOutboxAndIsSentAgainFromIt)
{
    const std::string aline = "aline@example.test", bert = "bert@example.test";
    const MailAccountInfo account = AddAccount(servers.Account(aline, true, true));
    const std::string subject = "stopped-" + std::to_string(getpid());
    MailEnvelope mail = NewMail(account, bert, subject);
    Results results;
    // The stop is set before the mail is queued and lifted after the wait, so the send is certain
    // to meet it. Lifting it earlier would let the mail go out.
    center->SetStopAccount(L"ALL");
    center->SendEmail(mail, "<p>kept</p>", nullptr, &Results::Proc, &results);
    EXPECT_TRUE(sendtest::WaitForSends(*center));
    center->SetStopAccount(L"");
    auto told = results.Get();
    // A single end with the value -1 and no start: the send was stopped before it began, which
    // sets it apart from a failure with an error code.
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].code, kTaskSendEnded);
    EXPECT_EQ(told[0].value, -1);

    // After a restart the mail is still in the outbox, cached, and a second
    // send of the same record sends the cached file unchanged.
    center->Quit();
    center = std::make_unique<CControlCenter>(dbPath);
    center->Init();
    auto outbox = Mails(account.aEmailAddress, kOutboxFolder);
    ASSERT_EQ(outbox.size(), 1u);
    std::wstring eml;
    ASSERT_TRUE(MakeEmlPath(outbox[0].mSourceSaveFile, eml));
    // Read before the second send so that the file can be compared afterwards. The path is kept
    // too, and the last check reads it again after the mail has left the outbox.
    const std::string cached = ReadAll(WideToUtf8(eml));
    ASSERT_FALSE(cached.empty());

    Results again;
    // The record comes from the outbox and already has its cached message, so the body given here
    // must not be used. The odd text makes it easy to spot in the delivered mail if it were.
    center->SendEmail(outbox[0], "ignored on a re-send", nullptr, &Results::Proc, &again);
    EXPECT_TRUE(sendtest::WaitForSends(*center));
    told = again.Get();
    ASSERT_EQ(told.size(), 2u);
    EXPECT_EQ(told[1].value, outbox[0].ID);
    const std::string delivered = FindDelivered(servers.Get("MAIL_HOME") + "/" + bert + "/Maildir", subject);
    EXPECT_NE(delivered.find("kept"), std::string::npos);
    EXPECT_EQ(delivered.find("ignored on a re-send"), std::string::npos);
    EXPECT_EQ(ReadAll(WideToUtf8(eml)), cached);
    EXPECT_TRUE(Mails(account.aEmailAddress, kOutboxFolder).empty());
}

// The program killed right after the SMTP server took a mail, while it
// stores the server's copy: at the next start the mail is in Sent, not
// offered again from the outbox. The child process is this program again,
// running the case below; its IMAP port answers nothing, so it stays in the
// step after the SMTP send until it is killed.
TEST_F(SendTest, KilledRightAfterTheServerTookTheMailItIsInSentAtTheNextStart)
{
    const std::string aline = "aline@example.test", bert = "bert@example.test";
    // A listening socket that no one accepts from. The kernel completes the connection, so the
    // client gets through and then waits for a greeting that does not come. A closed port would
    // fail at once and leave no time for the kill.
    const int silent = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(silent, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof at;
    ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    ASSERT_EQ(::listen(silent, 4), 0);
    // The port was left at 0 in the bind, which lets the kernel pick a free one; getsockname tells
    // which. It comes in network byte order, hence ntohs below.
    ASSERT_EQ(::getsockname(silent, reinterpret_cast<sockaddr*>(&at), &length), 0);
    MailAccountInfo account = servers.Account(aline, true, true);
    account.aPop3IMAPPort = ntohs(at.sin_port);
    account = AddAccount(account);
    // The account is stored, and this process lets go of the database before the child opens the
    // same file.
    center->Quit();
    center.reset();

    const std::string subject = "killed-" + std::to_string(getpid());
    const std::string filter = "--gtest_filter=SendTest.ChildSendsUntilKilled";
    // Set before the fork, since the child inherits the environment and finds the database, volume
    // and subject there.
    setenv("MAIL_KILL_CHILD_DB", dbPath.c_str(), 1);
    setenv("MAIL_KILL_CHILD_VOLUME", g_strVolumeLetter.c_str(), 1);
    setenv("MAIL_KILL_CHILD_SUBJECT", subject.c_str(), 1);
    const pid_t child = fork();
    if (child == 0) {
        execl("/proc/self/exe", "send-child", filter.c_str(), static_cast<char*>(nullptr));
        // Reached when execl failed. _exit skips the exit handlers and destructors of the forked
        // copy, which would otherwise clean up things the parent still uses.
        _exit(127);
    }
    // The child case skips itself when this variable is missing, so clearing it keeps that case
    // from sending when it runs in this process later. The child has its own copy of the
    // environment by now.
    unsetenv("MAIL_KILL_CHILD_DB");
    ASSERT_GT(child, 0);
    const std::string maildir = servers.Get("MAIL_HOME") + "/" + bert + "/Maildir";
    // Killed once the program has heard the server take it: the mail in the
    // recipient's Maildir alone comes before the server's answer reaches the
    // program, and a kill in between leaves a mail nobody can know was sent.
    auto heard = [&] {
        // The child changes the tree while it is walked, so the error code overloads are used: a
        // folder that vanishes ends this walk with false instead of an exception, and the next
        // poll tries again.
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(g_strVolumeLetter, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
            if (it->path().filename() == "smtp-accepted")
                return true;
        return false;
    };
    // The result is kept and asserted further down, after the kill and the cleanup, so that a
    // timeout does not leave the child running. Polling every 20 milliseconds keeps the kill close
    // to the moment of acceptance.
    const bool delivered =
        test_wait::WaitUntil([&] { return !FindDelivered(maildir, subject).empty() && heard(); },
                             std::chrono::seconds(60), {}, std::chrono::milliseconds(20));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::close(silent);
    std::error_code ec;
    // A killed process does not run its own cleanup, so its scratch folder is removed here. The
    // error code takes a failure without ending the test.
    fs::remove_all(
        sendtest::ScratchFolder("send-test-").parent_path() / ("send-test-" + std::to_string(child)), ec);
    ASSERT_TRUE(delivered);

    center = std::make_unique<CControlCenter>(dbPath);
    center->Init();
    // The child had no chance to move the record itself, so the new center has to settle it from
    // what was left on disk.
    EXPECT_TRUE(Mails(account.aEmailAddress, kOutboxFolder).empty()) << "it would be sent again";
    const auto sent = Mails(account.aEmailAddress, L"Sent");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(WideToUtf8(sent[0].mSubject), subject);
    // Kept so in the database.
    center->Quit();
    center = std::make_unique<CControlCenter>(dbPath);
    center->Init();
    EXPECT_EQ(Mails(account.aEmailAddress, L"Sent").size(), 1u);
}

// The child of the case above; it does nothing in a run of its own.
TEST_F(SendTest, ChildSendsUntilKilled)
{
    const char* db = std::getenv("MAIL_KILL_CHILD_DB");
    if (!db)
        GTEST_SKIP() << "the child of the kill case only";
    // SetUp gave this process a scratch volume of its own. The parent's volume replaces it in both
    // the narrow and the wide variable, as the parent looks for the acceptance mark there and
    // opens the same cached files later.
    g_strVolumeLetter = std::getenv("MAIL_KILL_CHILD_VOLUME");
    g_wstrVolumeLetter = Utf8ToWide(g_strVolumeLetter);
    center = std::make_unique<CControlCenter>(db);
    center->Init();
    std::list<MailAccountInfo> accounts;
    center->GetAccountList(accounts);
    ASSERT_EQ(accounts.size(), 1u);
    // Stored in the outbox first (and written), then sent from there.
    center->SetStopAccount(L"ALL");
    MailEnvelope mail =
        NewMail(accounts.front(), "bert@example.test", std::getenv("MAIL_KILL_CHILD_SUBJECT"));
    // With the stop set, this send just leaves the mail in the outbox, as in the stopped case
    // above.
    center->SendEmail(mail, "<p>once</p>", nullptr, nullptr, nullptr);
    ASSERT_TRUE(sendtest::WaitForSends(*center));
    center->SetStopAccount(L"");
    // Database writes are queued. The outbox record has to be in the file before the real send
    // starts, because SIGKILL drops whatever is still waiting in memory.
    ASSERT_TRUE(test_wait::WaitUntil([&] { return center->Database().PendingWrites() == 0; },
                                     std::chrono::seconds(30), {}, std::chrono::milliseconds(10)));
    auto outbox = Mails(accounts.front().aEmailAddress, kOutboxFolder);
    ASSERT_EQ(outbox.size(), 1u);
    center->SendEmail(outbox[0], "", nullptr, nullptr, nullptr);
    // This is expected to be cut short by the kill. Five minutes is well beyond the 60 seconds the
    // parent waits, so the child does not leave early by itself.
    sendtest::WaitForSends(*center, std::chrono::minutes(5));
}

TEST_F(SendTest, QuitWaitsForQueuedSends)
{
    const std::string aline = "aline@example.test", bert = "bert@example.test";
    const MailAccountInfo account = AddAccount(servers.Account(aline, true, true));
    const int count = 4;
    for (int i = 0; i < count; ++i) {
        MailEnvelope mail =
            NewMail(account, bert, "quit-" + std::to_string(getpid()) + "-" + std::to_string(i));
        // No callback and no user data are given, so nothing is reported; the test looks at the
        // stored result alone.
        center->SendEmail(mail, "<p>q</p>", nullptr, nullptr, nullptr);
    }
    center->Quit();
    EXPECT_EQ(center->PendingSendCount(), 0);
    center.reset();
    center = std::make_unique<CControlCenter>(dbPath);
    center->Init();
    // Both folders are added up, so the test does not demand that each mail went out before the
    // end. Three in Sent and one in the outbox make 4 and pass; a lost or doubled mail does not.
    EXPECT_EQ(Mails(account.aEmailAddress, kOutboxFolder).size() +
                  Mails(account.aEmailAddress, L"Sent").size(),
              static_cast<size_t>(count));
}

// Copying a sent mail's attachments beside it holds no lock the windows'
// reads need: while a copy is held up, another thread reads the model.
TEST_F(SendTest, ModelReadsGoOnWhileAttachmentsAreCopied)
{
    const std::string aline = "aline@example.test", bert = "bert@example.test";
    const fs::path attachDir = Scratch() / "slow-attach";
    fs::create_directories(attachDir);
    WriteAll(attachDir / "notes.txt", "notes kept elsewhere");
    const MailAccountInfo account = AddAccount(servers.Account(aline, true, true));
    std::atomic<int> copies{0};
    std::atomic<bool> readWhileCopying{false};
    // The hook runs in the middle of the send, just before an attachment is copied, and holds the
    // copy up until it returns. The read inside it therefore falls into the time when a lock on
    // the model would be noticed.
    center->beforeAttachmentCopyForTesting = [&](const std::wstring&) {
        ++copies;
        std::atomic<bool> read{false};
        std::thread reader([&] {
            Mails(account.aEmailAddress, kOutboxFolder);
            read = true;
        });
        readWhileCopying = test_wait::WaitUntil([&] { return read.load(); }, std::chrono::seconds(10));
        reader.join();
    };
    MailEnvelope mail = NewMail(account, bert, "slow-copy-" + std::to_string(getpid()));
    mail.mAttachmentList.push_back({L"notes.txt", L"20", Utf8ToWide(attachDir.string()), false});
    Results results;
    ASSERT_TRUE(center->SendEmail(mail, "<p>attached</p>", nullptr, &Results::Proc, &results));
    ASSERT_TRUE(sendtest::WaitForSends(*center));
    // The hook refers to local variables of this test, so it is removed before they go out of
    // scope and while no send is running.
    center->beforeAttachmentCopyForTesting = nullptr;
    ASSERT_EQ(copies.load(), 1);
    EXPECT_TRUE(readWhileCopying.load()) << "the model was locked while the attachment was copied";
    const auto sent = Mails(account.aEmailAddress, L"Sent");
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_EQ(sent[0].mAttachmentList.size(), 1u);
    // The record pointed to the user's folder when it was sent. Now it names the mail's own
    // folder, so the attachment stays available if the original is moved or deleted.
    EXPECT_EQ(sent[0].mAttachmentList[0].strLocation, sent[0].mSourceSaveFile);
    std::wstring copied = sent[0].mSourceSaveFile;
    // The stored path may come with or without a closing slash, and the file name is appended
    // directly.
    if (!copied.empty() && copied.back() != L'/')
        copied += L'/';
    EXPECT_EQ(ReadAll(WideToUtf8(copied + L"notes.txt")), "notes kept elsewhere");
}

TEST_F(SendTest, AddNewEmailToFolderStoresDrafts)
{
    const std::string aline = "aline@example.test";
    struct Case
    {
        const char* name;
        bool bImap;
    } cases[] = {{"IMAP", true}, {"POP3", false}};
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (index > 0) {
            TearDown();
            SetUp();
        }
        const MailAccountInfo account = AddAccount(servers.Account(aline, c.bImap, true));
        // The index is raised here and used again in the subject, so the first case gets a folder
        // ending in x1 and a subject ending in -1. The process ID keeps them apart from other runs
        // on the same server.
        const std::wstring folder =
            L"Drafts" + Utf8ToWide(std::to_string(getpid())) + L"x" + std::to_wstring(++index);
        const std::string subject = "draft-" + std::to_string(getpid()) + "-" + std::to_string(index);
        if (c.bImap)
            SecondClient(servers.Get("MAIL_HOST"), servers.Port("IMAP_PORT"), aline, servers.Password(aline))
                .CreateFolder(WideToUtf8(folder));
        MailEnvelope mail = NewMail(account, "bert@example.test", subject);
        // A marker to see who writes the identifier: with IMAP the server's one must replace it,
        // with POP3 it has to stay as it is.
        mail.mUidl = L"kept";
        ASSERT_TRUE(center->AddNewEmailToFolder(account.aEmailAddress, folder, mail, "<p>draft</p>"));
        // The mail is passed in and filled by the call: ID, creation date and sender are set on
        // the caller's object, so it can go on using the stored record.
        EXPECT_GT(mail.ID, 0);
        EXPECT_FALSE(mail.mCreateDate.empty());
        EXPECT_EQ(mail.mFrom, account.aEmailAddress);
        const auto stored = Mails(account.aEmailAddress, folder);
        ASSERT_EQ(stored.size(), 1u);
        EXPECT_EQ(stored[0].ID, mail.ID);
        if (c.bImap) {
            EXPECT_NE(mail.mUidl, L"kept");
            EXPECT_FALSE(mail.mUidl.empty());
            SecondClient imap(servers.Get("MAIL_HOST"), servers.Port("IMAP_PORT"), aline,
                              servers.Password(aline));
            const auto subjects = imap.Subjects(WideToUtf8(folder));
            EXPECT_NE(std::find(subjects.begin(), subjects.end(), subject), subjects.end());
        } else {
            EXPECT_EQ(mail.mUidl, L"kept");
        }
        // The folder and the mail are in the database.
        center->Quit();
        // Reading through a new center shows that the draft reached the file, for both account
        // types.
        center = std::make_unique<CControlCenter>(dbPath);
        center->Init();
        EXPECT_EQ(Mails(account.aEmailAddress, folder).size(), 1u);
    }
}

} // namespace
