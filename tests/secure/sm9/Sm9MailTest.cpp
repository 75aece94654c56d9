// SM9 mail encryption against the key-server peer: in-place encryption,
// decryption by the owner's engine only, the engine cache and failures that
// leave the mail untouched.
#include "client/secure/Sm9Mail.h"
#include "common/CommonFunction.h"
#include "peers/sm9_keyserver/Sm9KeyServerPeer.h"

#include "secure/SecureTestFiles.h"

#include <gtest/gtest.h>
#include <vmime/vmime.hpp>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

using securetest::Read;
using securetest::Write;

std::wstring W(const std::string& s)
{
    return CommonFunction::MbsToWide(s);
}

const char kMail[] = "From: a@example.org\r\nSubject: sm9\r\n\r\nconfidential body\r\n";

class Sm9MailTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        peer_ = new Sm9KeyServerPeer;
        peer_->AddAccount("a@example.org", "pw-a");
        peer_->AddAccount("b@example.org", "pw-b");
        ASSERT_TRUE(peer_->Start());
    }
    static void TearDownTestSuite()
    {
        delete peer_;
        peer_ = nullptr;
    }
    void SetUp() override
    {
        dir_ = fs::temp_directory_path() /
               ("sm9_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "sec");
        std::lock_guard<std::mutex> hold(Sm9EngineLock());
        Sm9EngineCache().clear();
    }
    size_t LoginsOf(const std::string& account) const
    {
        auto l = peer_->Logins();
        return static_cast<size_t>(std::count_if(
            l.begin(), l.end(), [&](const std::string& s) { return s.rfind(account + "/", 0) == 0; }));
    }
    std::wstring Server() const { return W(peer_->Server()); }

    static Sm9KeyServerPeer* peer_;
    fs::path dir_;
};

Sm9KeyServerPeer* Sm9MailTest::peer_ = nullptr;

TEST_F(Sm9MailTest, OwnerDecryptsAndNoOtherIdentityCan)
{
    fs::path mail = dir_ / "m.eml";
    Write(mail, kMail);
    ASSERT_TRUE(Sm9EncodeEmailFile(Server(), L"a@example.org", L"pw-a", W(mail.string()), false));
    std::string encrypted = Read(mail);
    EXPECT_EQ(encrypted.find("confidential"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir_ / "m.eml.eml")) << "only the mail file remains";

    // The same account's cached engine decrypts without a second sign-in.
    ASSERT_TRUE(Sm9DecodeEmailFile(Server(), L"a@example.org", L"pw-a", W(mail.string()), false,
                                   W((dir_ / "sec/Sm9Decode.dat").string())));
    EXPECT_EQ(Read(dir_ / "sec/Sm9Decode.dat"), kMail);
    EXPECT_EQ(Read(mail), encrypted) << "the source stays as it is";
    EXPECT_EQ(LoginsOf("a@example.org"), 1u);

    // A fresh engine signed in for the owner, as on the next start.
    {
        std::lock_guard<std::mutex> hold(Sm9EngineLock());
        Sm9EngineCache().clear();
    }
    fs::remove(dir_ / "sec/Sm9Decode.dat");
    ASSERT_TRUE(Sm9DecodeEmailFile(Server(), L"a@example.org", L"pw-a", W(mail.string()), false,
                                   W((dir_ / "sec/Sm9Decode.dat").string())));
    EXPECT_EQ(Read(dir_ / "sec/Sm9Decode.dat"), kMail);

    // Another identity's engine cannot open it, even with the identity
    // written over in the file.
    EXPECT_FALSE(Sm9DecodeEmailFile(Server(), L"b@example.org", L"pw-b", W(mail.string()), false,
                                    W((dir_ / "sec/other.dat").string())));
    std::string forged = encrypted;
    size_t at = forged.find("a@example.org");
    ASSERT_NE(at, std::string::npos);
    forged[at] = 'b';
    Write(dir_ / "forged.eml", forged);
    EXPECT_FALSE(Sm9DecodeEmailFile(Server(), L"b@example.org", L"pw-b", W((dir_ / "forged.eml").string()),
                                    false, W((dir_ / "sec/other.dat").string())));
    EXPECT_FALSE(fs::exists(dir_ / "sec/other.dat"));
}

// A mail from a to its To and Cc addresses (display names and a group
// among them): each recipient's own engine opens it, as does the sender's,
// and nobody else's; the blind copy is neither written for nor named. The
// sender's engine asks only for public keys, never signs in as another.
TEST_F(Sm9MailTest, AMailOpensForItsRecipientsAndNobodyElse)
{
    for (const char* user : {"d@example.org", "e@example.org", "g@example.org", "x@example.org"})
        peer_->AddAccount(user, std::string("pw-") + user[0]);
    const std::string kAddressed = "From: a@example.org\r\n"
                                   "To: \"Bee\" <b@example.org>, team: d@example.org, <g@example.org>;\r\n"
                                   "Cc: e@example.org\r\n"
                                   "Bcc: x@example.org\r\n"
                                   "Subject: sm9\r\n\r\nconfidential body\r\n";
    fs::path mail = dir_ / "m.eml";
    Write(mail, kAddressed);
    const size_t logins = peer_->Logins().size();
    const size_t askedBefore = peer_->PublicKeysAsked().size();
    ASSERT_TRUE(Sm9EncodeEmailFile(Server(), L"a@example.org", L"pw-a", W(mail.string()), false));
    EXPECT_EQ(peer_->Logins().size(), logins + 1) << "the sender alone signed in";
    std::vector<std::string> asked = peer_->PublicKeysAsked();
    asked.erase(asked.begin(), asked.begin() + static_cast<std::ptrdiff_t>(askedBefore));
    std::sort(asked.begin(), asked.end());
    EXPECT_EQ(asked,
              (std::vector<std::string>{"b@example.org", "d@example.org", "e@example.org", "g@example.org"}));
    const std::string encrypted = Read(mail);
    EXPECT_EQ(encrypted.find("confidential"), std::string::npos);

    struct Case
    {
        const wchar_t* account;
        const wchar_t* password;
        bool opens;
    } cases[] = {
        {L"b@example.org", L"pw-b", true},  {L"d@example.org", L"pw-d", true},
        {L"g@example.org", L"pw-g", true},  {L"e@example.org", L"pw-e", true},
        {L"a@example.org", L"pw-a", true},  {L"c@example.org", L"pw-c", false},
        {L"x@example.org", L"pw-x", false},
    };
    peer_->AddAccount("c@example.org", "pw-c");
    for (const Case& c : cases) {
        SCOPED_TRACE(CommonFunction::WideToMbs(c.account));
        const fs::path out = dir_ / "sec/Sm9Decode.dat";
        fs::remove(out);
        EXPECT_EQ(
            Sm9DecodeEmailFile(Server(), c.account, c.password, W(mail.string()), false, W(out.string())),
            c.opens);
        EXPECT_EQ(fs::exists(out), c.opens);
        if (c.opens)
            EXPECT_EQ(Read(out), kAddressed);
    }

    // The recipients' list cannot be changed: a recipient's name written
    // over with an outsider's of the same length opens for neither.
    // The engine's output, taken out of the mail that travels.
    std::string engineFile;
    {
        vmime::message travelling;
        travelling.parse(encrypted);
        vmime::utility::outputStreamStringAdapter out(engineFile);
        travelling.getBody()->getContents()->extract(out);
        out.flush();
    }
    ASSERT_EQ(engineFile.rfind("ASHV2\n", 0), 0u);
    EXPECT_EQ(engineFile.find("x@example.org"), std::string::npos) << "the blind copy is not named";
    const size_t at = engineFile.find("e@example.org");
    ASSERT_NE(at, std::string::npos);
    std::string forged = engineFile;
    forged[at] = 'c';
    Write(dir_ / "forged.dat", forged);
    for (const Case& c : {Case{L"c@example.org", L"pw-c", false}, Case{L"e@example.org", L"pw-e", false},
                          Case{L"b@example.org", L"pw-b", false}}) {
        SCOPED_TRACE(CommonFunction::WideToMbs(c.account));
        EXPECT_FALSE(Sm9DecodeEmailFile(Server(), c.account, c.password, W((dir_ / "forged.dat").string()),
                                        false, W((dir_ / "sec/forged.out").string())));
        EXPECT_FALSE(fs::exists(dir_ / "sec/forged.out"));
    }
}

TEST_F(Sm9MailTest, FailedSignInLeavesTheMailAndTheCacheAlone)
{
    fs::path mail = dir_ / "m.eml";
    Write(mail, kMail);
    std::shared_ptr<CAshveld> engine;
    ASSERT_TRUE(Sm9PrepareEngine(Server(), L"b@example.org", L"pw-b", false, engine));

    EXPECT_FALSE(Sm9EncodeEmailFile(Server(), L"a@example.org", L"wrong", W(mail.string()), true));
    EXPECT_EQ(Read(mail), kMail);
    EXPECT_FALSE(fs::exists(dir_ / "m.eml.eml"));
    EXPECT_EQ(Sm9EngineCache().count(L"a@example.org"), 0u);
    EXPECT_EQ(Sm9EngineCache().count(L"b@example.org"), 1u) << "another account's engine stays";
    // The next call signs in again.
    size_t before = LoginsOf("a@example.org");
    EXPECT_TRUE(Sm9EncodeEmailFile(Server(), L"a@example.org", L"pw-a", W(mail.string()), true));
    EXPECT_EQ(LoginsOf("a@example.org"), before + 1);
    EXPECT_EQ(peer_->Logins().back(), "a@example.org/1");

    struct Case
    {
        const wchar_t *server, *account, *password;
    };
    const Case empties[] = {
        {L"", L"a@example.org", L"pw-a"}, {nullptr, L"", L"pw-a"}, {nullptr, L"a@example.org", L""}};
    size_t logins = peer_->Logins().size();
    for (const Case& c : empties) {
        std::wstring server = c.server ? c.server : Server();
        EXPECT_FALSE(Sm9EncodeEmailFile(server, c.account, c.password, W(mail.string()), false));
    }
    EXPECT_EQ(peer_->Logins().size(), logins) << "empty inputs fail before the engine is touched";

    // A key server that cannot be reached fails the set-up or the sign-in.
    EXPECT_FALSE(Sm9EncodeEmailFile(L"not a url", L"c@example.org", L"pw", W(mail.string()), false));
    EXPECT_FALSE(Sm9EncodeEmailFile(L"http://127.0.0.1:9", L"c@example.org", L"pw", W(mail.string()), false));
}

// The cached engine serves only the password it was signed in with: a wrong
// one typed later fails, a changed one takes effect.
TEST_F(Sm9MailTest, ALaterPasswordIsCheckedAgain)
{
    peer_->AddAccount("c@example.org", "pw-c");
    fs::path mail = dir_ / "m.eml";
    std::shared_ptr<CAshveld> engine;
    ASSERT_TRUE(Sm9PrepareEngine(Server(), L"c@example.org", L"pw-c", false, engine));
    struct Case
    {
        const char* what;
        const char* serverPassword;
        const wchar_t* typed;
        bool encrypts;
    } cases[] = {
        {"the same password", "pw-c", L"pw-c", true},
        {"a wrong password", "pw-c", L"wrong", false},
        {"the password changed on the server, the new one", "pw-c2", L"pw-c2", true},
        {"the password changed on the server, the old one", "pw-c2", L"pw-c", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        peer_->AddAccount("c@example.org", c.serverPassword);
        Write(mail, kMail);
        EXPECT_EQ(Sm9EncodeEmailFile(Server(), L"c@example.org", c.typed, W(mail.string()), false),
                  c.encrypts);
        EXPECT_EQ(Read(mail) == kMail, !c.encrypts);
    }
}

// The key server is reached through the same HTTP(S) layer as every web
// request: an HTTPS server is trusted only through the system's trust store
// (here pointed at the peer's certificate), never blindly.
TEST_F(Sm9MailTest, HttpsKeyServerIsCheckedLikeEveryWebRequest)
{
    Sm9KeyServerPeer tls(true);
    tls.AddAccount("t@example.org", "pw-t");
    ASSERT_TRUE(tls.Start());
    fs::path mail = dir_ / "m.eml";
    Write(mail, kMail);
    std::shared_ptr<CAshveld> engine;

    EXPECT_FALSE(Sm9PrepareEngine(W(tls.Server()), L"t@example.org", L"pw-t", false, engine));
    EXPECT_TRUE(tls.Logins().empty()) << "nothing is sent to an untrusted server";

    const char* saved = std::getenv("SSL_CERT_FILE");
    std::string before = saved ? saved : "";
    ::setenv("SSL_CERT_FILE", tls.CertificateFile().c_str(), 1);
    bool prepared = Sm9PrepareEngine(W(tls.Server()), L"t@example.org", L"pw-t", false, engine);
    if (saved)
        ::setenv("SSL_CERT_FILE", before.c_str(), 1);
    else
        ::unsetenv("SSL_CERT_FILE");
    ASSERT_TRUE(prepared);
    EXPECT_EQ(tls.Logins(), std::vector<std::string>{"t@example.org/0"});
    EXPECT_TRUE(Sm9EncodeEmailFile(W(tls.Server()), L"t@example.org", L"pw-t", W(mail.string()), false));
    EXPECT_EQ(Read(mail).find("confidential"), std::string::npos);
}

} // namespace
