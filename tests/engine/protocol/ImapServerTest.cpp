// The IMAP receiver, folder operations and holder against the real Dovecot.
#include "MailServers.h"
#include "SecondClient.h"

#include "client/engine/protocol/EmailAccounts.h"
#include "client/engine/protocol/EmailErrors.h"
#include "client/engine/protocol/EmailReceiver.h"
#include "client/engine/protocol/ProtocolSettings.h"
#include "client/message/EmailMessage.h"
#include "common/DeploymentSettings.h"
#include "common/StringConversion.h"
#include "common/VolumeLetter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>

#include <unistd.h>

namespace {

const std::string kUser = "bea@example.test";

// Gives each test its own new folder on the server and two independent ways to look at it. The
// code under test acts through a CEmailAccounts holder that the test makes itself. The second
// client then reads the server's state over its own connection, so a change that exists only in
// the holder's memory does not pass.
class ImapServerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure here ends SetUp and GoogleTest then skips the test body, so the bodies
        // may use second without a null check.
        ASSERT_TRUE(LoadServers(servers)) << "test mail servers are not running";
        // Set again before each test, because TlsNeedsATrustedChainUnlessInvalidIsAccepted
        // replaces the TLS settings and does not put them back.
        UseTestRoots(servers);
        second = std::make_unique<SecondClient>(servers.Get("MAIL_HOST"), servers.Port("IMAP_PORT"), kUser,
                                                servers.Password(kUser));
        // The process id and the test name keep folders apart when several runs share the mailbox:
        // process 4242 running FolderOperations uses T4242_FolderOperations.
        folder = "T" + std::to_string(getpid()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name();
        second->CreateFolder(folder);
        // The second argument picks the protocol: true gives the IMAP account, false the POP one
        // used in PopAccountHasNoFolderOperations.
        account = servers.Account(kUser, true, true);
    }

    MailServers servers;
    std::unique_ptr<SecondClient> second;
    std::string folder;
    MailAccountInfo account;
};

TEST_F(ImapServerTest, ListsFoldersUidsEnvelopesAndBodies)
{
    // This child exists so that the listing below can show it returns top-level folders only.
    second->CreateFolder(folder + "/Child");
    // The three mails differ in state on purpose: the first is read, the second read and flagged,
    // the third unread with priority and attachment headers. An envelope that picks up a
    // neighbour's values therefore fails.
    const std::string uid1 = second->Append(folder, MakeMessage("first"), vmime::net::message::FLAG_SEEN);
    const std::string uid2 = second->Append(
        folder,
        MakeMessage("second", "=?UTF-8?B?5byg5LiJ?= <zhang@example.test>", "a@example.test, b@example.test"),
        vmime::net::message::FLAG_SEEN | vmime::net::message::FLAG_MARKED);
    const std::string uid3 =
        second->Append(folder, MakeMessage("third", "carol@example.test", "bea@example.test",
                                           "X-Priority: 1 (Highest)\r\nX-Has-Attach: yes\r\n"));

    CEmailAccounts holder;
    holder.SetAccount(account);

    std::vector<std::wstring> top;
    ASSERT_TRUE(holder.GetServerFolderList(top)) << std::hex << holder.GetLastError();
    EXPECT_NE(std::find(top.begin(), top.end(), Utf8ToWide(folder)), top.end());
    EXPECT_NE(std::find(top.begin(), top.end(), L"INBOX"), top.end());
    EXPECT_EQ(std::find(top.begin(), top.end(), Utf8ToWide(folder + "/Child")), top.end());

    std::map<int, std::string> uids;
    ASSERT_TRUE(holder.OpenServerFolder(Utf8ToWide(folder), uids));
    // The key is the mail's position in the folder, counted from 1, and the value is its UID as
    // text.
    EXPECT_EQ(uids, (std::map<int, std::string>{{1, uid1}, {2, uid2}, {3, uid3}}));

    // The newest two only.
    CEmailReceiver* receiver = holder.GetReceiver();
    // The map still holds all three entries from the call above, so the limit of 2 must replace
    // its content and not add to it. The positions stay the server's: the newest two keep keys 2
    // and 3 and are not renumbered from 1.
    ASSERT_TRUE(receiver->OpenFolder(folder, uids, 2));
    EXPECT_EQ(uids, (std::map<int, std::string>{{2, uid2}, {3, uid3}}));

    std::vector<MailEnvelope> envelopes;
    // Position 1 must still be found although the last open of this folder listed only positions 2
    // and 3.
    ASSERT_TRUE(holder.FetchEnvelopes(Utf8ToWide(folder), {1, 2, 3}, envelopes))
        << std::hex << holder.GetLastError();
    ASSERT_EQ(envelopes.size(), 3u);
    EXPECT_EQ(envelopes[0].mSubject, L"first");
    EXPECT_EQ(envelopes[0].mUidl, Utf8ToWide(uid1));
    EXPECT_TRUE(envelopes[0].mIsRead);
    EXPECT_FALSE(envelopes[0].mIsFlag);
    EXPECT_EQ(envelopes[0].mFrom, L"Ann<ann@example.test>");
    EXPECT_EQ(envelopes[0].mCreateDate, L"2014-07-01 09:05:03");
    EXPECT_EQ(envelopes[0].mMessageID, L"first@example.test");
    EXPECT_GT(envelopes[0].mSize, 0);
    EXPECT_TRUE(envelopes[1].mIsRead && envelopes[1].mIsFlag);
    EXPECT_EQ(envelopes[1].mFrom, L"张三<zhang@example.test>");
    // The comma between recipients in the header becomes a semicolon without a space.
    EXPECT_EQ(envelopes[1].mTo, L"a@example.test;b@example.test");
    EXPECT_FALSE(envelopes[2].mIsRead);
    // The header value is "1 (Highest)"; only its number is kept.
    EXPECT_EQ(envelopes[2].mPriority, 1);
    EXPECT_TRUE(envelopes[2].mHasAttach);

    // A body fetch leaves the unread mail unread on the server.
    std::string raw;
    ASSERT_TRUE(holder.FetchEmailBody(account, Utf8ToWide(folder), Utf8ToWide(uid3), raw));
    EXPECT_NE(raw.find("Body of third"), std::string::npos);
    EXPECT_EQ(second->Flags(folder, uid3) & vmime::net::message::FLAG_SEEN, 0);

    // A single fetch treats an unknown UID as a failure, unlike the batch below, which leaves it
    // out and still succeeds. The folder is new and holds three mails, so 999999 is not in use.
    EXPECT_FALSE(holder.FetchEmailBody(account, Utf8ToWide(folder), L"999999", raw));
    EXPECT_EQ(holder.GetLastError(), EmailError::UidNotInFolder);

    // Many in one command: each the same text as alone, a missing UID left
    // out, the unread mail still unread.
    std::map<std::string, std::string> batch;
    // The UIDs are given out of folder order with the unknown one in the middle, so results have
    // to be matched by UID and not by place in the request. The callback gets the body as a
    // mutable reference and may move it out.
    ASSERT_TRUE(holder.FetchEmailBodies(account, Utf8ToWide(folder), {uid1, "999999", uid3, uid2},
                                        [&](const std::string& uid, std::string& body) {
                                            // Catches a body that is delivered twice, which the
                                            // map alone would hide by overwriting the first.
                                            EXPECT_FALSE(batch.count(uid)) << uid;
                                            batch[uid] = std::move(body);
                                        }))
        << std::hex << holder.GetLastError();
    ASSERT_EQ(batch.size(), 3u);
    for (const std::string& uid : {uid1, uid2, uid3}) {
        ASSERT_TRUE(holder.FetchEmailBody(account, Utf8ToWide(folder), Utf8ToWide(uid), raw));
        EXPECT_EQ(batch[uid], raw) << uid;
    }
    EXPECT_EQ(second->Flags(folder, uid3) & vmime::net::message::FLAG_SEEN, 0);

    // The next batch on the same connection sees a mail another client added
    // meanwhile, and the folder's full list stays the server's.
    const std::string uid4 = second->Append(folder, MakeMessage("fourth"));
    // The map still holds three bodies from the first batch; without the clear, the size check
    // below would count them too.
    batch.clear();
    ASSERT_TRUE(holder.FetchEmailBodies(account, Utf8ToWide(folder), {uid4, uid1},
                                        [&](const std::string& uid, std::string& body) {
                                            batch[uid] = std::move(body);
                                        }));
    EXPECT_EQ(batch.size(), 2u);
    EXPECT_NE(batch[uid4].find("fourth"), std::string::npos);

    bool bExists = false;
    // The return value says whether the question could be asked, and bExists holds the answer. A
    // missing UID is a successful query with the answer false; a missing folder is a failed query
    // that sets the last error.
    ASSERT_TRUE(QueryMailByReceiver(bExists, account, holder, Utf8ToWide(folder), Utf8ToWide(uid2)));
    EXPECT_TRUE(bExists);
    ASSERT_TRUE(QueryMailByReceiver(bExists, account, holder, Utf8ToWide(folder), L"999999"));
    EXPECT_FALSE(bExists);
    EXPECT_FALSE(QueryMailByReceiver(bExists, account, holder, L"NoSuchFolder", Utf8ToWide(uid2)));
    EXPECT_NE(holder.GetLastError(), 0u);
}

// Sockets this process holds open: a holder that logs in itself holds some.
size_t OpenSockets()
{
    size_t n = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        // A descriptor can be closed between listing and reading it. With the error code,
        // read_symlink reports that instead of throwing, and the entry is not counted.
        std::error_code error;
        const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
        // Linux shows a socket as a link target such as "socket:[12345]". Searching backwards from
        // position 0 can match only at the start, so this is a prefix test, and the bool adds 0 or
        // 1.
        n += !error && target.rfind("socket:", 0) == 0;
    }
    return n;
}

// A mail the user opens while a body download of its folder stores a batch
// is fetched over the download's connection, before the batch is stored: no
// login of its own. Only the same login and folder borrow it.
TEST_F(ImapServerTest, OpenedMailGoesOverTheRunningDownloadsConnection)
{
    std::vector<std::string> uids;
    for (int i = 0; i < 4; ++i)
        uids.push_back(second->Append(folder, MakeMessage("mail " + std::to_string(i))));
    // The fourth mail is not part of the batch of the first three, so its body cannot come from
    // what the download has already fetched.
    const std::string opened = uids[3];
    std::string alone;
    {
        // The inner scope destroys this holder before any download starts, so the reference text
        // comes from a separate fetch and the holder is not around during the cases.
        CEmailAccounts own;
        ASSERT_TRUE(own.FetchEmailBody(account, Utf8ToWide(folder), Utf8ToWide(opened), alone));
    }
    const std::string other = folder + "_other";
    second->CreateFolder(other);
    const std::string otherUid = second->Append(other, MakeMessage("other folder"));
    // bLent says whether the running download's connection should serve the fetch. The second and
    // third rows each change one thing, the folder or the login.
    const struct
    {
        const char* what;
        MailAccountInfo login;
        std::string folder, uid;
        bool bLent;
    } cases[] = {
        {"same login and folder", account, folder, opened, true},
        {"another folder", account, other, otherUid, false},
        // Alice has no such folder: her fetch fails on her own connection.
        {"another user", servers.Account("abel@example.test", true, true), folder, opened, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CEmailAccounts download;
        std::vector<std::string> events;
        bool bUserGot = false, bOwnSockets = false;
        std::string userRaw;
        const bool bBatch = download.FetchEmailBodies(
            account, Utf8ToWide(folder), {uids[0], uids[1], uids[2]}, [&](const std::string& uid, std::string&) {
                // True only for the first body of the batch, so the user's fetch runs once and is
                // recorded before the first "stored" entry.
                if (events.empty()) {
                    // The user opens a mail while this batch is being stored.
                    std::async(std::launch::async, [&] {
                        // Runs on another thread while get() holds the callback, as a user's click
                        // would during a download. The wait keeps the captured references valid
                        // and lets both threads write to events without a lock. A fetch that
                        // waited for the batch to finish would hang here, since the batch is
                        // waiting for this callback.
                        CEmailAccounts user;
                        const size_t before = OpenSockets();
                        bUserGot = user.FetchEmailBody(c.login, Utf8ToWide(c.folder), Utf8ToWide(c.uid), userRaw);
                        // Counted while the user holder is still alive, so a connection it opened
                        // for itself is still there and raises the count. The download's thread is
                        // blocked meanwhile and opens nothing.
                        bOwnSockets = OpenSockets() > before;
                        events.push_back("user fetch");
                    }).get();
                }
                events.push_back("stored " + uid);
            });
        ASSERT_TRUE(bBatch) << std::hex << download.GetLastError();
        EXPECT_EQ(events, (std::vector<std::string>{"user fetch", "stored " + uids[0], "stored " + uids[1],
                                                    "stored " + uids[2]}));
        // By row: the same login and folder succeeds because bLent is true, the other folder
        // succeeds because it equals other, and the other user fails because neither holds.
        EXPECT_EQ(bUserGot, c.folder == other || c.bLent);
        if (c.bLent) {
            EXPECT_FALSE(bOwnSockets);
            // The borrowed connection must return the same text as a fetch by a holder of its own.
            EXPECT_EQ(userRaw, alone);
        } else if (bUserGot) {
            // Checked only after a successful fetch; the other user's failed one says nothing
            // about sockets.
            EXPECT_TRUE(bOwnSockets);
            EXPECT_NE(userRaw.find("other folder"), std::string::npos);
        }
        // The download goes on over its connection afterwards.
        std::string next;
        ASSERT_TRUE(download.FetchEmailBodies(account, Utf8ToWide(folder), {opened},
                                              [&](const std::string&, std::string& body) { next = body; }));
        EXPECT_EQ(next, alone);
    }
}

// One raw mail is read in two ways, through the server's envelope and by parsing the text locally,
// and both must give the same cleaned fields. Decoded line breaks must not survive in a field,
// where they could pass for further headers.
TEST_F(ImapServerTest, HostileHeaderReadsTheSameOnTheEnvelopeAndTheParseRoad)
{
    // Encoded CR LF, tab, escape and line separator in subject and addresses.
    const std::string raw = "From: =?utf-8?Q?Eve=0D=0AX-Evil:_1?= <eve@example.test>\r\n"
                            "To: =?utf-8?B?Qm9iDQpYLUluamVjdGVkOiB5ZXM=?= <bea@example.test>\r\n"
                            "Cc: =?utf-8?Q?Carol=E2=80=A8Line?= <carol@example.test>\r\n"
                            "Subject: =?utf-8?Q?Hello=0D=0ABcc:_victim@example.test=09tab=1Besc?=\r\n"
                            "Date: Tue, 1 Jul 2014 09:05:03 +0800\r\n"
                            "Message-ID: <hostile@example.test>\r\n\r\nbody\r\n";
    second->Append(folder, raw);
    CEmailAccounts holder;
    holder.SetAccount(account);
    std::map<int, std::string> uids;
    ASSERT_TRUE(holder.OpenServerFolder(Utf8ToWide(folder), uids));
    std::vector<MailEnvelope> envelopes;
    ASSERT_TRUE(holder.FetchEnvelopes(Utf8ToWide(folder), {1}, envelopes))
        << std::hex << holder.GetLastError();
    ASSERT_EQ(envelopes.size(), 1u);

    // Parsing runs with the global volume path pointing at a temporary folder of this process. The
    // narrow and the wide global are set to the same path.
    const std::filesystem::path volume =
        std::filesystem::temp_directory_path() / ("hostile-header-" + std::to_string(getpid()));
    std::filesystem::create_directories(volume);
    g_strVolumeLetter = volume.string() + "/";
    g_wstrVolumeLetter = Utf8ToWide(g_strVolumeLetter);
    CEmailMessage parsed;
    ASSERT_TRUE(parsed.ParseRawMessage(L"", L"", raw, true, Utf8ToWide(kUser), true, L""));
    std::filesystem::remove_all(volume);

    // Walks over pointers so that the address comparison below can tell which of the two envelopes
    // a failure belongs to.
    for (const MailEnvelope* e : {&envelopes[0], &parsed.m_envelope}) {
        SCOPED_TRACE(e == &parsed.m_envelope ? "parse road" : "envelope road");
        // Each control character becomes one space: CR and LF after "Hello" give two, the tab and
        // the escape one each. The underscore is how this encoding writes a plain space.
        EXPECT_EQ(e->mSubject, L"Hello  Bcc: victim@example.test tab esc");
        EXPECT_EQ(e->mFrom, L"Eve  X-Evil: 1<eve@example.test>");
        EXPECT_EQ(e->mTo, L"Bob  X-Injected: yes<bea@example.test>");
        // The line separator takes three encoded bytes but is a single character, so it leaves one
        // space.
        EXPECT_EQ(e->mCc, L"Carol Line<carol@example.test>");
        EXPECT_EQ(e->mMessageID, L"hostile@example.test");
    }
}

TEST_F(ImapServerTest, EmptyFolderOpensWithNoUids)
{
    CEmailAccounts holder;
    holder.SetAccount(account);
    // The old entry shows that opening an empty folder clears the caller's map instead of leaving
    // it as it was.
    std::map<int, std::string> uids{{1, "stale"}};
    ASSERT_TRUE(holder.OpenServerFolder(Utf8ToWide(folder), uids));
    EXPECT_TRUE(uids.empty());
}

TEST_F(ImapServerTest, FlagsAndKeywordAreReadBackByASecondClient)
{
    const std::string uid = second->Append(folder, MakeMessage("flags"));
    // Only the UID is filled in; the state calls below get the login and the folder as separate
    // arguments.
    MailEnvelope mail;
    mail.mUidl = Utf8ToWide(uid);
    const int seen = vmime::net::message::FLAG_SEEN, flagged = vmime::net::message::FLAG_MARKED;
    // The rows run one after another on the same mail, so each starts from the state the previous
    // one left. The second must clear the flagged mark, the third must clear seen and set flagged
    // again, and the last must clear what remains. Code that only adds flags fails at the second
    // row.
    struct Case
    {
        bool bRead, bFlagged;
        int expected;
    } cases[] = {
        {true, true, seen | flagged}, {true, false, seen}, {false, true, flagged}, {false, false, 0}};
    CEmailAccounts holder;
    for (const auto& c : cases) {
        ASSERT_TRUE(holder.SetEmailState(account, Utf8ToWide(folder), mail, c.bRead, c.bFlagged))
            << std::hex << holder.GetLastError();
        // The mask drops other flags the server may report, so that only the two under test are
        // compared.
        EXPECT_EQ(second->Flags(folder, uid) & (seen | flagged), c.expected) << c.bRead << c.bFlagged;
    }

    ASSERT_TRUE(holder.MarkEmail(account, Utf8ToWide(folder), mail));
    // MarkEmail is stored as a keyword on the server, and the envelope below reads the same mark
    // back as mIsSaveCloud.
    EXPECT_TRUE(second->HasKeyword(folder, uid, "$MDNSent"));
    std::vector<MailEnvelope> envelopes;
    ASSERT_TRUE(holder.FetchEnvelopes(Utf8ToWide(folder), {1}, envelopes));
    ASSERT_EQ(envelopes.size(), 1u);
    EXPECT_TRUE(envelopes[0].mIsSaveCloud);
}

TEST_F(ImapServerTest, FlagChangeKeepsMailsOthersMarkedDeleted)
{
    const std::string keep = second->Append(folder, MakeMessage("keep"));
    // In IMAP, an expunge, or a close of a folder opened for writing, removes every mail marked
    // deleted, whoever marked it. Changing flags on the other mail must not trigger that, so both
    // UIDs have to remain.
    const std::string marked =
        second->Append(folder, MakeMessage("marked"), vmime::net::message::FLAG_DELETED);
    MailEnvelope mail;
    mail.mUidl = Utf8ToWide(keep);
    CEmailAccounts holder;
    ASSERT_TRUE(holder.SetEmailState(account, Utf8ToWide(folder), mail, true, false));
    ASSERT_TRUE(holder.MarkEmail(account, Utf8ToWide(folder), mail));
    EXPECT_EQ(second->Uids(folder), (std::vector<std::string>{keep, marked}));
}

TEST_F(ImapServerTest, FolderOperations)
{
    // No SetAccount here: these operations take the account with each call.
    CEmailAccounts holder;
    const std::wstring base = Utf8ToWide(folder);
    ASSERT_TRUE(holder.CreateFolder(account, base + L"/New")) << std::hex << holder.GetLastError();
    EXPECT_TRUE(second->FolderExists(folder + "/New"));
    // The folder exists by now, so the second creation is refused and reported as a library error.
    EXPECT_FALSE(holder.CreateFolder(account, base + L"/New"));
    EXPECT_EQ(holder.GetLastError(), EmailError::Library);

    // The doubled and the trailing separator are ignored, so this source means the New folder
    // created above.
    ASSERT_TRUE(holder.RenameFolder(account, base + L"//New/", base + L"/Renamed"));
    EXPECT_FALSE(second->FolderExists(folder + "/New"));
    EXPECT_TRUE(second->FolderExists(folder + "/Renamed"));
    EXPECT_FALSE(holder.RenameFolder(account, L"INBOX/", L"/"));

    ASSERT_TRUE(holder.DeleteFolder(account, base + L"/Renamed"));
    EXPECT_FALSE(second->FolderExists(folder + "/Renamed"));

    // An empty name and a name starting with either kind of slash are refused as bad names.
    struct Bad
    {
        std::wstring name;
    } bad[] = {{L""}, {L"/Top"}, {L"\\Top"}};
    for (const auto& b : bad) {
        EXPECT_FALSE(holder.CreateFolder(account, b.name));
        EXPECT_EQ(holder.GetLastError(), EmailError::BadName);
    }
}

TEST_F(ImapServerTest, AppendMoveAndDeleteReportUids)
{
    CEmailAccounts holder;
    auto message = vmime::make_shared<vmime::message>();
    message->parse(MakeMessage("appended"));
    std::string uid;
    // The uid argument is filled with the UID the server gave the new mail; the next check
    // compares it with the second client's list.
    ASSERT_TRUE(holder.UploadEmail(account, message, folder, uid)) << std::hex << holder.GetLastError();
    EXPECT_EQ(second->Uids(folder), std::vector<std::string>{uid});
    EXPECT_EQ(second->Subjects(folder), std::vector<std::string>{"appended"});

    second->CreateFolder(folder + "/Target");
    std::wstring moved = Utf8ToWide(uid);
    // The UID argument is read and written: it goes in as the UID in the source folder and comes
    // back as the one in the target. IMAP UIDs belong to one folder, so the old value must not be
    // used for the delete below.
    ASSERT_TRUE(holder.MoveEmail(account, moved, Utf8ToWide(folder), Utf8ToWide(folder + "/Target")));
    EXPECT_TRUE(second->Uids(folder).empty());
    EXPECT_EQ(second->Uids(folder + "/Target"), std::vector<std::string>{WideToUtf8(moved)});

    ASSERT_TRUE(holder.DeleteEmail(account, Utf8ToWide(folder + "/Target"), moved));
    EXPECT_TRUE(second->Uids(folder + "/Target").empty());

    std::wstring empty;
    // The folder names do not exist in this test; the error must be about the empty UID.
    EXPECT_FALSE(holder.MoveEmail(account, empty, L"a", L"b"));
    EXPECT_EQ(holder.GetLastError(), EmailError::EmptyUid);
}

TEST_F(ImapServerTest, TlsNeedsATrustedChainUnlessInvalidIsAccepted)
{
    MailTlsSettings tls;
    SetMailTlsSettings(tls); // no extra roots: the test CA is unknown
    CEmailAccounts holder;
    EXPECT_FALSE(holder.CheckAccount(account));
    EXPECT_EQ(holder.GetLastError(), EmailError::Tls);

    tls.acceptInvalidCertificates = true;
    SetMailTlsSettings(tls);
    // A new holder makes this check independent of the one whose connection attempt failed.
    CEmailAccounts accepting;
    EXPECT_TRUE(accepting.CheckAccount(account));

    // Accepting any certificate does not loosen the login: a wrong password still fails.
    MailAccountInfo wrongPassword = account;
    wrongPassword.aPassword = L"wrong";
    EXPECT_FALSE(accepting.CheckAccount(wrongPassword));
}

TEST_F(ImapServerTest, TlsSettingsComeFromTheDeploymentFile)
{
    namespace fs = std::filesystem;
    const fs::path program = fs::temp_directory_path() / ("deploy-tls-" + std::to_string(getpid()));
    fs::create_directories(program / "config");
    fs::create_directories(program / "roots");
    // The base folder gets a copy of the test root, so that one row can name it by a relative path
    // and another by its absolute path.
    fs::copy_file(servers.Get("MAIL_ROOT_CA"), program / "roots" / "test-root.pem",
                  fs::copy_options::overwrite_existing);
    // The file that ships with the program is a case of its own: it must neither accept invalid
    // certificates nor add roots.
    const std::string shipped =
        servers.ReadFile(std::string(getenv("MAIL_SOURCE_DIR")) + "/skin/settings/config/Deployment.xml");
    auto keys = [](const std::string& inner) { return "<Deployment>" + inner + "</Deployment>"; };
    // bAccepting and bRoots are the settings expected after reading the file. With either one the
    // account check should succeed, with neither it should fail.
    const struct
    {
        const char* name;
        std::string file; // empty: no file at all
        bool bAccepting;
        bool bRoots;
    } cases[] = {
        {"no file", "", false, false},
        {"shipped file", shipped, false, false},
        {"relative root file",
         keys("<MailRootCertificatesFile>roots/test-root.pem</MailRootCertificatesFile>"), false, true},
        {"absolute root file",
         keys("<MailRootCertificatesFile>" + (program / "roots" / "test-root.pem").string() +
              "</MailRootCertificatesFile>"),
         false, true},
        {"missing root file", keys("<MailRootCertificatesFile>roots/none.pem</MailRootCertificatesFile>"),
         false, false},
        {"accept invalid", keys("<MailAcceptInvalidCertificates>true</MailAcceptInvalidCertificates>"), true,
         false},
    };
    DeploymentSettings::SetBaseFolderForTesting(program.string());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the previous row's file, so that a row with empty text really runs without one.
        // Removing a file that is not there is no error.
        fs::remove(program / "config" / "Deployment.xml");
        // The stream is a temporary that closes at the end of the statement, so the text is on
        // disk before the settings are read.
        if (!c.file.empty())
            std::ofstream(program / "config" / "Deployment.xml", std::ios::binary) << c.file;
        // The settings are remembered once read. Without this call a row could be judged by the
        // settings of the row before it.
        ForgetMailTlsSettings();
        const MailTlsSettings read = GetMailTlsSettings();
        EXPECT_EQ(read.acceptInvalidCertificates, c.bAccepting);
        // A configured root file that does not exist leaves the roots empty, the same as no
        // setting at all.
        EXPECT_EQ(read.rootCertificates.empty(), !c.bRoots);
        // The test servers' chain is trusted only through the file's roots or its acceptance.
        CEmailAccounts holder;
        EXPECT_EQ(holder.CheckAccount(account), c.bAccepting || c.bRoots)
            << std::hex << holder.GetLastError();
    }
    // Points the settings away from the temporary folder before it is deleted; the test roots are
    // then put back, since the last row left invalid certificates accepted.
    DeploymentSettings::SetBaseFolderForTesting("");
    fs::remove_all(program);
    UseTestRoots(servers);
}

TEST_F(ImapServerTest, PopAccountHasNoFolderOperations)
{
    CEmailAccounts holder;
    holder.SetAccount(account);
    std::vector<std::wstring> folders;
    // Listing over IMAP first shows that the holder works and fills the list, so the empty result
    // after the switch comes from the POP account.
    ASSERT_TRUE(holder.GetServerFolderList(folders));
    MailAccountInfo pop = servers.Account(kUser, false, true);
    holder.SetAccount(pop);
    // The assignment empties the vector and passes that same vector on, so names from the IMAP
    // listing cannot remain. For POP the listing succeeds with no folders, while creating one
    // fails as the wrong kind of account.
    ASSERT_TRUE(holder.GetServerFolderList(folders = {}));
    EXPECT_TRUE(folders.empty());
    EXPECT_FALSE(holder.CreateFolder(pop, L"X"));
    EXPECT_EQ(holder.GetLastError(), EmailError::WrongKind);
}

} // namespace
