// Server behaviours Dovecot will not show, played by the scripted fake:
// certificate chains, silence, refusals and malformed answers.
#include "MailServers.h"
#include "ScriptedMailServer.h"
#include "ShortNetworkWait.h"

#include "client/engine/protocol/CertVerifier.h"
#include "client/engine/protocol/EmailAccounts.h"
#include "client/engine/protocol/EmailErrors.h"
#include "client/engine/protocol/EmailReceiver.h"
#include "client/engine/protocol/ProtocolSettings.h"
#include "common/StringConversion.h"

#include "WaitUntil.h"

#include <gtest/gtest.h>
#include <vmime/security/cert/X509Certificate.hpp>
#include <vmime/security/cert/certificateChain.hpp>
#include <vmime/security/cert/certificateException.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <map>
#include <thread>
#include <tuple>

namespace {

// A small IMAP server script: defaults for what the library sends on its
// own, overrides per command (upper-case word after the tag, "UID SEARCH"
// style for UID commands).
class ImapScript
{
public:
    using Reply = std::function<std::string(const std::string& tag)>;
    // Looked up before the defaults, so an entry replaces one. Keys must be in upper case: the
    // command from the line is raised before the lookup, the key is not.
    std::map<std::string, Reply> overrides;
    // The count that SELECT and EXAMINE report. Three fits the three UIDs of the default search
    // answer; a test that changes it makes the two disagree.
    int exists = 3;

    // The command is answered with reply and an OK; a reply with a leading
    // blank is the tagged completion itself.
    void Answer(const std::string& cmd, const std::string& reply)
    {
        // The tag is known only when the command arrives, so the text is put together then. With
        // tag a1, " NO no" becomes "a1 NO no", while a data line is followed by "a1 OK done".
        overrides[cmd] = [reply](const std::string& tag) {
            return reply[0] == ' ' ? tag + reply : reply + tag + " OK done\r\n";
        };
    }

    std::string operator()(const std::string& line)
    {
        if (line == "<literal>")
            return {};
        // An APPEND command ends with a line end after its message, which arrives here as an empty
        // line. The command is completed then, with the tag kept from its first line; exchange
        // clears the tag, so a further empty line gets no answer.
        if (line.empty())
            return m_appendTag.empty() ? std::string()
                                       : std::exchange(m_appendTag, {}) + " OK APPEND done\r\n";
        const size_t sp = line.find(' ');
        const std::string tag = line.substr(0, sp);
        std::string rest = sp == std::string::npos ? "" : line.substr(sp + 1);
        std::string cmd = rest.substr(0, rest.find(' '));
        for (auto& c : cmd)
            c = static_cast<char>(toupper(c));
        // UID commands are keyed by two words. In "UID SEARCH 1:*" the blank after the sub-command
        // is at 10, so 10 - 4 = 6 characters from 4 on give SEARCH; with no arguments the length
        // is huge and substr stops at the end.
        if (cmd == "UID") {
            std::string sub = rest.substr(4, rest.find(' ', 4) - 4);
            for (auto& c : sub)
                c = static_cast<char>(toupper(c));
            cmd += " " + sub;
        }
        if (auto it = overrides.find(cmd); it != overrides.end())
            return it->second(tag);
        // Offers no AUTH mechanism, no STARTTLS and no UIDPLUS, so the client is left with the
        // plain LOGIN command and gets no UID back from APPEND.
        if (cmd == "CAPABILITY")
            return "* CAPABILITY IMAP4rev1\r\n" + tag + " OK done\r\n";
        if (cmd == "LIST")
            return "* LIST (\\Noselect) \"/\" \"\"\r\n" + tag + " OK done\r\n";
        if (cmd == "SELECT" || cmd == "EXAMINE")
            return "* " + std::to_string(exists) +
                   " EXISTS\r\n* OK [UIDVALIDITY 1] ok\r\n* FLAGS (\\Seen)\r\n" + tag +
                   " OK [READ-WRITE] done\r\n";
        if (cmd == "UID SEARCH")
            return "* SEARCH 7 9 12\r\n" + tag + " OK done\r\n";
        // The client holds back the message until it sees the continuation line, and the tagged
        // completion must wait until the message is in, so the tag is put aside here.
        if (cmd == "APPEND") {
            m_appendTag = tag;
            return "+ go ahead\r\n";
        }
        if (cmd == "LOGOUT")
            return "* BYE bye\r\n" + tag + " OK done\r\n";
        return tag + " OK done\r\n";
    }

private:
    std::string m_appendTag;
};

MailAccountInfo FakeAccount(int port, bool bImap = true, bool bTls = false,
                            const std::wstring& host = L"127.0.0.1")
{
    MailAccountInfo a;
    a.aEmailAddress = L"user@example.test";
    // The tests search the received lines for this word to see whether the password went out. If
    // it changes here alone, those checks pass without looking for the real password.
    a.aPassword = L"secret";
    a.aReceiveType = bImap ? 0 : 1;
    a.aPop3IMAP = host;
    a.aPop3IMAPPort = port;
    a.aIsPop3IMAPSSL = bTls;
    return a;
}

// A scripted server and a holder of its account.
struct ScriptedAccount
{
    // The script is passed by reference, so it must outlive this object, and changes made to it
    // after the start count for later commands.
    explicit ScriptedAccount(ImapScript& script) : server("* OK ready\r\n", std::ref(script))
    {
        holder.SetAccount(FakeAccount(server.Port()));
    }
    // Declared before holder: members are destroyed in reverse order, so the client goes while its
    // server is still there, and the port exists before the account is built from it.
    ScriptedMailServer server;
    CEmailAccounts holder;
};

class FakeServerTest : public ::testing::Test
{
protected:
    // The TLS settings outlive a single test, so they are put back to the default before and after
    // it; otherwise a test that accepts invalid certificates would decide the result of the next.
    void SetUp() override { SetMailTlsSettings({}); }
    void TearDown() override { SetMailTlsSettings({}); }
};

TEST_F(FakeServerTest, OnlyAGoodChainIsAccepted)
{
    MailServers servers;
    ASSERT_TRUE(LoadServers(servers)) << "test certificates come with the test mail servers";
    const std::string certs = servers.Get("MAIL_CERTS");
    struct Case
    {
        const char* chain;
        bool bAccepted;
    } cases[] = {
        {"good", true}, {"forged", false}, {"expired", false}, {"wronghost", false}, {"selfsigned", false}};
    // Two rounds over five chains. In the first only good connects; in the second the
    // accept-invalid setting lets all five through.
    for (bool bAcceptInvalid : {false, true}) {
        MailTlsSettings tls;
        tls.rootCertificates = servers.RootBundle();
        tls.acceptInvalidCertificates = bAcceptInvalid;
        SetMailTlsSettings(tls);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.chain) + (bAcceptInvalid ? " accept-invalid" : ""));
            ImapScript script;
            ScriptedMailServer server("* OK ready\r\n", std::ref(script),
                                      certs + "/" + c.chain + "-chain.pem", certs + "/" + c.chain + ".key");
            CEmailAccounts holder;
            const bool bConnected = holder.CheckAccount(FakeAccount(server.Port(), true, true, L"localhost"));
            EXPECT_EQ(bConnected, c.bAccepted || bAcceptInvalid);
            if (!bConnected) {
                EXPECT_EQ(holder.GetLastError(), EmailError::Tls);
                // The login never reached a server whose certificate was refused.
                for (const auto& line : server.Lines())
                    EXPECT_EQ(line.find("secret"), std::string::npos);
            }
        }
    }
}

TEST_F(FakeServerTest, NoUpgradeAndNoClearPasswordWhereTlsWasAskedFor)
{
    // A TLS account that reaches a plain server: the handshake fails before any login.
    ImapScript plainScript;
    ScriptedMailServer plain("* OK ready\r\n", std::ref(plainScript));
    CEmailAccounts tlsHolder;
    EXPECT_FALSE(tlsHolder.CheckAccount(FakeAccount(plain.Port(), true, true)));
    for (const auto& line : plain.Lines())
        EXPECT_EQ(line.find("secret"), std::string::npos) << line;

    // A plain account never asks for an upgrade, even when one is offered.
    ImapScript offering;
    offering.overrides["CAPABILITY"] = [](const std::string& tag) {
        return "* CAPABILITY IMAP4rev1 STARTTLS\r\n" + tag + " OK done\r\n";
    };
    ScriptedMailServer server("* OK ready\r\n", std::ref(offering));
    CEmailAccounts holder;
    EXPECT_TRUE(holder.CheckAccount(FakeAccount(server.Port())));
    for (const auto& line : server.Lines())
        EXPECT_EQ(line.find("STARTTLS"), std::string::npos) << line;
}

TEST_F(FakeServerTest, RootBundleLoading)
{
    MailServers servers;
    ASSERT_TRUE(LoadServers(servers));
    const std::string root = servers.ReadFile(servers.Get("MAIL_ROOT_CA"));
    const std::string inter = servers.ReadFile(servers.Get("MAIL_CERTS") + "/inter.pem");

    vmime::WrapperVmime::cCertVerifier two(false);
    // The bundle opens with a UTF-8 byte order mark and gives a certificate a label line before
    // its PEM block. The mark is a literal of its own because a hex escape swallows hex digits
    // after it; a label starting with A to F would otherwise become part of the escape.
    two.SetRootCertificates("\xEF\xBB\xBF"
                            "Root\n" +
                            root + "Intermediate\n" + inter);
    two.LoadRoots();
    EXPECT_EQ(two.RootCount(), 2u);

    std::string broken = inter;
    // Spoils the start of the certificate's base64 and keeps the BEGIN and END lines, so the entry
    // still looks like a certificate but cannot be decoded. Three characters replace three, so the
    // length stays the same.
    broken.replace(broken.find("MII"), 3, "###");
    vmime::WrapperVmime::cCertVerifier bad(true);
    bad.SetRootCertificates("\xEF\xBB\xBF"
                            "Root\n" +
                            root + "Broken entry\n" + broken);
    try {
        bad.LoadRoots();
        ADD_FAILURE() << "a broken entry was loaded";
    } catch (vmime::exception& e) {
        // The message names the label line above the bad certificate, so LoadRoots has to remember
        // which entry it is on.
        EXPECT_STREQ(e.what(), "Error loading root certificate Broken entry");
    }

    vmime::WrapperVmime::cCertVerifier empty(false);
    empty.SetRootCertificates("");
    empty.LoadRoots();
    EXPECT_EQ(empty.RootCount(), 0u);
}

// A chain file as a server presents it: PEM certificates, leaf first.
vmime::shared_ptr<vmime::security::cert::certificateChain> ChainOf(const std::string& pem)
{
    static const std::string kEnd = "-----END CERTIFICATE-----";
    std::vector<vmime::shared_ptr<vmime::security::cert::certificate>> certs;
    // Finds one END line a round and goes on behind it; text with no further END line ends the
    // loop, so a cut-off last certificate is dropped. With the first marker at 1000 the piece is 0
    // to 1025, the marker being 25 long, and the next one starts at 1025.
    for (size_t pos = 0, end; (end = pem.find(kEnd, pos)) != std::string::npos; pos = end + kEnd.size()) {
        const std::string one = pem.substr(pos, end + kEnd.size() - pos);
        certs.push_back(vmime::security::cert::X509Certificate::import(
            reinterpret_cast<const vmime::byte_t*>(one.data()), one.size()));
    }
    return vmime::make_shared<vmime::security::cert::certificateChain>(certs);
}

// Turns the verifier's throw into a yes or no. Only certificate exceptions count as no: a failure
// of another kind escapes and fails the test, so it cannot pass for a refusal.
bool Trusts(vmime::WrapperVmime::cCertVerifier& verifier,
            const vmime::shared_ptr<vmime::security::cert::certificateChain>& chain, const std::string& host)
{
    try {
        verifier.verify(chain, host);
        return true;
    } catch (vmime::security::cert::certificateException&) {
        return false;
    }
}

// Verifiers share one store per set of roots: each keeps its own roots'
// answer for the same chain, and a system bundle put in place of the old one
// is read again.
TEST_F(FakeServerTest, SharedStoresKeepEachVerifiersRoots)
{
    MailServers servers;
    ASSERT_TRUE(LoadServers(servers));
    const std::string certs = servers.Get("MAIL_CERTS");
    const std::string root = servers.ReadFile(certs + "/root.pem");
    const auto good = ChainOf(servers.ReadFile(certs + "/good-chain.pem"));
    const auto forged = ChainOf(servers.ReadFile(certs + "/forged-chain.pem"));
    ASSERT_EQ(good->getCount(), 2u);

    const char* was = std::getenv("SSL_CERT_FILE");
    // Copied, because the text behind getenv's pointer may change with the next setenv. Unset is
    // kept apart from set but empty, so the end of the test can restore either.
    const std::optional<std::string> saved = was ? std::optional<std::string>(was) : std::nullopt;
    // An empty system bundle, so the roots installed on the machine have no say in the answers
    // below.
    setenv("SSL_CERT_FILE", "/dev/null", 1);

    vmime::WrapperVmime::cCertVerifier withRoot(false);
    withRoot.SetRootCertificates("\xEF\xBB\xBF" "Root\n" + root);
    vmime::WrapperVmime::cCertVerifier withForged(false);
    // Here the split literal is needed: F is a hex digit, and in one piece the last escape would
    // run on into Forged and no longer fit a char.
    withForged.SetRootCertificates("\xEF\xBB\xBF" "Forged\n" + servers.ReadFile(certs + "/forged-ca.pem"));
    vmime::WrapperVmime::cCertVerifier without(false);
    without.SetRootCertificates("");
    vmime::WrapperVmime::cCertVerifier accepting(true);
    accepting.SetRootCertificates("");
    struct Case
    {
        const char* name;
        vmime::WrapperVmime::cCertVerifier* verifier;
        vmime::shared_ptr<vmime::security::cert::certificateChain> chain;
        std::string host;
        bool trusted;
    };
    // The order is part of the test: the verifier with the test root judges good, others answer
    // differently for the same chain, and then it is asked again. An answer kept without regard to
    // the roots would show up in one of the later rows.
    const Case cases[] = {
        {"test root", &withRoot, good, "localhost", true},
        {"test root, address", &withRoot, good, "127.0.0.1", true},
        {"forged CA only", &withForged, good, "localhost", false},
        {"no extra roots", &without, good, "localhost", false},
        {"test root, forged chain", &withRoot, forged, "localhost", false},
        {"forged CA, forged chain", &withForged, forged, "localhost", true},
        {"test root again", &withRoot, good, "localhost", true},
        {"accepting", &accepting, good, "localhost", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Trusts(*c.verifier, c.chain, c.host), c.trusted) << c.name;

    // The system bundle: a new file renamed over the old, as updates do.
    std::string tmpl = (std::filesystem::temp_directory_path() / "fake_server_bundle_XXXXXX").string();
    // mkdtemp writes the unique name over the X's in place, so folder has to be taken from tmpl
    // after the call.
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    const std::filesystem::path folder = tmpl;
    const std::filesystem::path bundle = folder / "bundle.pem";
    // The verifier without extra roots has already answered under /dev/null; from here on it must
    // follow the variable to the new path.
    setenv("SSL_CERT_FILE", bundle.c_str(), 1);
    // Both directions are covered: a root that appears must be picked up, and one that is gone
    // must no longer be trusted. The verifier is the same throughout.
    for (const bool hasRoot : {false, true, false}) {
        {
            // Written beside the bundle, in the same folder, so that the rename stays within one
            // file system and swaps the whole file at once.
            std::FILE* f = std::fopen((bundle.string() + ".new").c_str(), "w");
            ASSERT_NE(f, nullptr);
            if (hasRoot)
                std::fputs(root.c_str(), f);
            std::fclose(f);
        }
        std::filesystem::rename(bundle.string() + ".new", bundle);
        EXPECT_EQ(Trusts(without, good, "localhost"), hasRoot) << "bundle with root: " << hasRoot;
    }
    std::filesystem::remove_all(folder);
    if (saved)
        setenv("SSL_CERT_FILE", saved->c_str(), 1);
    else
        unsetenv("SSL_CERT_FILE");
}

TEST_F(FakeServerTest, SilentServerTimesOutAndCancelStopsTheWait)
{
    ImapScript script;
    script.overrides["LOGIN"] = [](const std::string&) { return std::string(); };
    ScriptedMailServer server("* OK ready\r\n", std::ref(script));
    {
        // Held for this block only. The second half runs without it, so there a quick return comes
        // from the cancel and not from a shortened wait.
        const ShortNetworkWait shortWait;
        CEmailAccounts holder;
        EXPECT_FALSE(holder.CheckAccount(FakeAccount(server.Port())));
        EXPECT_EQ(holder.GetLastError(), EmailError::Library);
    }
    CEmailAccounts holder;
    holder.SetAccount(FakeAccount(server.Port()));
    ASSERT_TRUE(holder.CreateReceiver());
    auto logins = [&] {
        const std::vector<std::string> lines = server.Lines();
        return std::count_if(lines.begin(), lines.end(),
                             [](const std::string& l) { return l.find("LOGIN") != std::string::npos; });
    };
    // The first half already sent a LOGIN to this server, so the cancelling thread waits for the
    // count to rise above this value instead of for the first LOGIN it finds.
    const auto loginsBefore = logins();
    // Cancelled while the connect waits for the answer to its LOGIN.
    std::thread cancel([&] {
        // Waiting for the line, not for a time, puts the cancel after the client has sent LOGIN
        // and before an answer that will not come.
        test_wait::WaitUntil([&] { return logins() > loginsBefore; });
        holder.CancelOperation();
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(holder.GetReceiver()->Connect());
    cancel.join();
    // The time is printed and not checked, so a slow machine does not fail the test.
    printf("cancelled wait: %lld ms\n",
           static_cast<long long>(
               std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                   .count()));
    EXPECT_EQ(holder.GetReceiver()->GetLastError(), EmailError::Library);

    // While the flag stays set, operations fail without reaching the server.
    const int before = server.Connections();
    std::map<int, std::string> uids;
    EXPECT_FALSE(holder.GetReceiver()->OpenFolder("INBOX", uids, 0));
    // The failure alone could also mean a refused or dropped connection; the unchanged count shows
    // that none was made.
    EXPECT_EQ(server.Connections(), before);
}

TEST_F(FakeServerTest, RefusedSearchAndMalformedAnswersGiveErrorCodes)
{
    struct Case
    {
        const char* name;
        // The two refusals begin with a blank and are the completion itself. The malformed ones
        // are followed by an OK, so there the failure has to come from reading the data.
        std::string reply;
    } cases[] = {
        {"NO to the search", " NO search refused\r\n"},
        {"BAD to the search", " BAD what\r\n"},
        {"malformed search data", "* SEARCH 7 x9 }{\r\n"},
        {"garbage line", "\x01\x02 nonsense (((\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ImapScript script;
        script.Answer("UID SEARCH", c.reply);
        ScriptedAccount fake(script);
        std::map<int, std::string> uids;
        EXPECT_FALSE(fake.holder.OpenServerFolder(L"INBOX", uids));
        EXPECT_NE(fake.holder.GetLastError(), 0u);
    }

    // A greeting that is not IMAP at all: an answer the library cannot accept.
    ImapScript script;
    ScriptedMailServer server("HTTP/1.1 400 Bad Request\r\n\r\n", std::ref(script));
    CEmailAccounts holder;
    EXPECT_FALSE(holder.CheckAccount(FakeAccount(server.Port())));
    EXPECT_EQ(holder.GetLastError(), EmailError::BadResponse);
}

TEST_F(FakeServerTest, EnvelopeAnswersAreReadAsTheyComeOrRefused)
{
    const std::string header = "From: Ann <ann@example.test>\r\nSubject: hello\r\n\r\n";
    // An IMAP literal gives its byte count first. The header is 48 bytes long, so this starts with
    // {48}; a wrong count would make the parser take too much or too little as header.
    const std::string literal = "{" + std::to_string(header.size()) + "}\r\n" + header;
    struct Case
    {
        const char* name;
        std::string answer;  // before the tagged completion; a leading blank: the completion itself
        bool bRead;
        // Rows that must fail leave this and the flags out; they become null and false and are not
        // looked at, as the loop moves on before the comparison.
        const wchar_t* subject;
        // In the first row $MDNSent accounts for the cloud mark. The second row has a \Seen that
        // belongs to message 2, so message 1 must still come out unread.
        bool bSeen, bFlagged, bCloudSaved;
    } cases[] = {
        {"literal header",
         "* 1 FETCH (UID 7 FLAGS (\\Seen $MDNSent) RFC822.SIZE 120 BODY[HEADER.FIELDS (FROM SUBJECT)] " + literal +
             ")\r\n",
         true, L"hello", true, false, true},
        {"quoted header, other order, other data between",
         "* 3 EXISTS\r\n* 2 FETCH (FLAGS (\\Seen))\r\n* OK {3}\r\nabc\r\n"
         "* 1 FETCH (BODY[HEADER.FIELDS (SUBJECT)] \"Subject: quoted \\\"q\\\"\" RFC822.SIZE 9 UID 7 "
         "FLAGS (\\Flagged))\r\n",
         true, L"quoted \"q\"", false, true, false},
        {"no header", "* 1 FETCH (UID 7 FLAGS () RFC822.SIZE 0 BODY[HEADER.FIELDS (SUBJECT)] NIL)\r\n", true, L"",
         false, false, false},
        {"refused", " NO fetch refused\r\n", false},
        {"no closing parenthesis", "* 1 FETCH (UID 7 FLAGS (\\Seen)\r\n", false},
        {"an item not asked for", "* 1 FETCH (UID 7 ENVELOPE (NIL \"s\" NIL NIL NIL NIL NIL NIL NIL NIL))\r\n",
         false},
        {"a UID that is no number", "* 1 FETCH (UID x7 BODY[] " + literal + ")\r\n", false},
        {"a literal of absurd size", "* 1 FETCH (UID 7 BODY[HEADER] {99999999999999})\r\n", false},
        {"an unterminated quoted header", "* 1 FETCH (UID 7 BODY[HEADER] \"Subject: x)\r\n", false},
        {"a continuation request", "+ more\r\n", false},
        {"garbage", "\x01\x02 nonsense (((\r\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ImapScript script;
        // Keyed as FETCH, not UID FETCH: the envelopes are asked for by message number, here
        // number 1.
        script.Answer("FETCH", c.answer);
        ScriptedAccount fake(script);
        std::vector<MailEnvelope> envelopes;
        const bool bRead = fake.holder.FetchEnvelopes(L"INBOX", {1}, envelopes);
        ASSERT_EQ(bRead, c.bRead);
        if (!c.bRead) {
            EXPECT_NE(fake.holder.GetLastError(), 0u);
            continue;
        }
        ASSERT_EQ(envelopes.size(), 1u);
        EXPECT_EQ(envelopes[0].mUidl, L"7");
        EXPECT_EQ(envelopes[0].mSubject, c.subject);
        EXPECT_EQ(envelopes[0].mIsRead, c.bSeen);
        EXPECT_EQ(envelopes[0].mIsFlag, c.bFlagged);
        EXPECT_EQ(envelopes[0].mIsSaveCloud, c.bCloudSaved);
    }
}

TEST_F(FakeServerTest, UidsOfTheFolderAndAppendWithoutUidplus)
{
    ImapScript script;
    ScriptedMailServer server("* OK ready\r\n", std::ref(script));
    CEmailAccounts holder;
    const MailAccountInfo account = FakeAccount(server.Port());
    holder.SetAccount(account);
    ASSERT_TRUE(holder.CreateReceiver());
    std::map<int, std::string> uids;
    // The 2 asks for messages from number 2 on. Of the UIDs 7, 9 and 12 for messages 1 to 3, that
    // leaves 9 and 12.
    ASSERT_TRUE(holder.GetReceiver()->OpenFolder("INBOX", uids, 2));
    EXPECT_EQ(uids, (std::map<int, std::string>{{2, "9"}, {3, "12"}}));

    // Mail arrived after the count was read: every UID is mapped.
    script.exists = 2;
    // SELECT now reports 2 messages and the search still lists three UIDs; the list decides, and
    // 12 becomes message 3.
    ASSERT_TRUE(holder.GetReceiver()->OpenFolder("Other", uids, 0));
    EXPECT_EQ(uids, (std::map<int, std::string>{{1, "7"}, {2, "9"}, {3, "12"}}));

    auto message = vmime::make_shared<vmime::message>();
    message->parse("Subject: up\r\n\r\nbody\r\n");
    std::string uid = "unchanged";
    ASSERT_TRUE(holder.UploadEmail(account, message, "INBOX", uid)) << std::hex << holder.GetLastError();
    // The APPEND completion carries no UID, so the value has to be found by other means: 12 is the
    // last of the three UIDs the script lists for a search.
    EXPECT_EQ(uid, "12");
}

TEST_F(FakeServerTest, RenamingTheInboxIsRefusedBeforeAnyConnection)
{
    ImapScript script;
    ScriptedMailServer server("* OK ready\r\n", std::ref(script));
    const MailAccountInfo account = FakeAccount(server.Port());
    // The inbox is recognised in mixed case and with extra slashes, as the source and as the
    // target of the rename.
    const struct
    {
        const wchar_t* from;
        const wchar_t* to;
    } refused[] = {
        {L"INBOX", L"Old"},  {L"inbox", L"Old"},   {L"//Inbox/", L"Old"},
        {L"Work", L"INBOX"}, {L"Work", L"iNbOx/"},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(WideToUtf8(r.from) + " -> " + WideToUtf8(r.to));
        CEmailAccounts holder;
        EXPECT_FALSE(holder.RenameFolder(account, r.from, r.to));
        EXPECT_EQ(holder.GetLastError(), EmailError::InboxRename);
    }
    EXPECT_EQ(server.Connections(), 0);

    // A folder below the inbox is an ordinary folder.
    CEmailAccounts holder;
    EXPECT_TRUE(holder.RenameFolder(account, L"INBOX/Old", L"INBOX/New"))
        << std::hex << holder.GetLastError();
    bool bSent = false;
    for (const auto& line : server.Lines())
        bSent = bSent || line.find("RENAME") != std::string::npos;
    EXPECT_TRUE(bSent);
}

// A refused password is sent once: servers that lock accounts count every
// try, so neither each SASL mechanism nor the plain login after them gets one.
TEST_F(FakeServerTest, ARefusedPasswordIsTriedOnce)
{
    const struct
    {
        const char* what;
        bool imap;
        const char* capabilities; // IMAP CAPABILITY or POP3 CAPA lines
    } cases[] = {
        {"IMAP with SASL", true, "* CAPABILITY IMAP4rev1 AUTH=PLAIN AUTH=LOGIN\r\n"},
        {"IMAP without SASL", true, "* CAPABILITY IMAP4rev1\r\n"},
        {"POP3 with SASL", false, "+OK\r\nSASL PLAIN LOGIN\r\nUSER\r\n.\r\n"},
        {"POP3 without SASL", false, "+OK\r\nUSER\r\n.\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        int tries = 0;
        const std::string caps = c.capabilities;
        // Both scripts are typed as std::function because the choice between them further down
        // needs operands of one type, which two lambdas are not.
        std::function<std::string(const std::string&)> imap = [&](const std::string& line) -> std::string {
            const std::string tag = line.substr(0, line.find(' '));
            if (line.find(" CAPABILITY") != std::string::npos)
                return caps + tag + " OK done\r\n";
            if (line.find(" AUTHENTICATE") != std::string::npos || line.find(" LOGIN") != std::string::npos) {
                ++tries;
                return tag + " NO [AUTHENTICATIONFAILED] refused\r\n";
            }
            if (line.find(" LOGOUT") != std::string::npos)
                return "* BYE bye\r\n" + tag + " OK done\r\n";
            // A SASL response line: the exchange ends refused above.
            return line.find(' ') == std::string::npos ? "" : tag + " OK done\r\n";
        };
        std::function<std::string(const std::string&)> pop3 = [&](const std::string& line) -> std::string {
            if (line.rfind("CAPA", 0) == 0)
                return caps;
            // USER is not counted: it carries no password and gets the +OK below, which lets the
            // client go on to PASS.
            if (line.rfind("AUTH", 0) == 0 || line.rfind("PASS", 0) == 0 || line.rfind("APOP", 0) == 0) {
                ++tries;
                return "-ERR [AUTH] refused\r\n";
            }
            return "+OK\r\n";
        };
        ScriptedMailServer server(c.imap ? "* OK ready\r\n" : "+OK ready\r\n", c.imap ? imap : pop3);
        CEmailAccounts holder;
        EXPECT_FALSE(holder.CheckAccount(FakeAccount(server.Port(), c.imap)));
        EXPECT_EQ(holder.GetLastError(), EmailError::SmtpAuth);
        EXPECT_EQ(tries, 1);
    }
}

TEST_F(FakeServerTest, Pop3UidlRefusedTwice)
{
    int uidl = 0;
    ScriptedMailServer server("+OK ready\r\n", [&](const std::string& line) -> std::string {
        if (line.rfind("UIDL", 0) == 0) {
            ++uidl;
            return "-ERR not now\r\n";
        }
        if (line.rfind("CAPA", 0) == 0 || line.rfind("AUTH", 0) == 0 || line.rfind("APOP", 0) == 0)
            return "-ERR unknown\r\n";
        if (line.rfind("STAT", 0) == 0)
            return "+OK 0 0\r\n";
        return "+OK\r\n";
    });
    CEmailAccounts holder;
    holder.SetAccount(FakeAccount(server.Port(), false));
    std::map<std::wstring, int> uids;
    EXPECT_FALSE(holder.OpenPop3Mailbox(uids));
    EXPECT_EQ(holder.GetLastError(), EmailError::Library);
    // One repeat after the first refusal, and then the error is passed on.
    EXPECT_EQ(uidl, 2);
}

// A POP3 mail is found by its UIDL with one listing a session: numbers do
// not move within one, and a listing per mail made a big mailbox's body
// download quadratic. A new session lists again.
TEST_F(FakeServerTest, Pop3NumbersByUidlAreListedOncePerSession)
{
    int uidl = 0;
    ScriptedMailServer server("+OK ready\r\n", [&](const std::string& line) -> std::string {
        if (line.rfind("UIDL", 0) == 0) {
            ++uidl;
            return "+OK\r\n1 aa\r\n2 bb\r\n3 cc\r\n.\r\n";
        }
        if (line.rfind("CAPA", 0) == 0 || line.rfind("AUTH", 0) == 0 || line.rfind("APOP", 0) == 0)
            return "-ERR unknown\r\n";
        if (line.rfind("STAT", 0) == 0)
            return "+OK 3 300\r\n";
        return "+OK\r\n";
    });
    const MailAccountInfo account = FakeAccount(server.Port(), false);
    CEmailAccounts holder;
    // A miss is asked again of a new session (a mail may have come since the
    // login): the list counts rise by one there.
    const std::tuple<const wchar_t*, int, int> lookups[] = {
        {L"aa", 1, 1}, {L"cc", 3, 1}, {L"bb", 2, 1}, {L"gone", 0, 2}, {L"aa", 1, 2}};
    for (const auto& [uid, number, lists] : lookups) {
        // Starts at a value no row expects, so the 0 for gone shows that the function wrote it.
        int found = -1;
        EXPECT_TRUE(FindMailNumber(found, account, holder, L"INBOX", uid)) << WideToUtf8(uid);
        EXPECT_EQ(found, number) << WideToUtf8(uid);
        // The running total of UIDL commands: 1 for the first three lookups, 2 after gone was
        // asked again, and still 2 for aa, which the new listing answers.
        EXPECT_EQ(uidl, lists) << WideToUtf8(uid);
    }
    // Ends the session and its listing with it; the next lookup has to log in and list again,
    // which makes the total 3.
    holder.GetReceiver()->Disconnect();
    int found = -1;
    EXPECT_TRUE(FindMailNumber(found, account, holder, L"INBOX", L"bb"));
    EXPECT_EQ(found, 2);
    EXPECT_EQ(uidl, 3);
}

} // namespace
