// Account deletion, signatures and the per-account texts on a real database file.
#include "client/engine/center/ControlCenter.h"
#include "client/engine/maildb/EmailDatabase.h"
#include "client/engine/ops/AccountTexts.h"
#include "common/StringConversion.h"
#include "common/VolumeLetter.h"
#include "security/client/PeerFixture.h"
#include "WaitUntil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Port 1 on the loopback address keeps a started engine from reaching any mail server. The Id is
// left for the database to assign.
MailAccountInfo MakeAccount(const std::wstring& address)
{
    MailAccountInfo a;
    a.aEmailAddress = address;
    a.aPassword = L"secret";
    a.aPop3IMAP = L"127.0.0.1";
    a.aPop3IMAPPort = 1;
    return a;
}

// Works without a security center: nobody is signed in, so deletions and signatures concern just
// the model, the database file and the cache folders.
class AccountOpsTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_dir = fs::temp_directory_path() / ("ops_account_" + std::to_string(getpid()));
        // The cache root that the engine derives from the volume prefix; each account has a folder
        // named by its address below it.
        m_cache = m_dir / "vol" / "DazeroVevor";
        fs::create_directories(m_cache);
        g_wstrVolumeLetter = Utf8ToWide((m_dir / "vol").string()) + L"/";
        dbPath = (m_dir / "VorUzur.sqlite").string();
    }
    void TearDown() override { fs::remove_all(m_dir); }

    // Call it before Init, which loads the accounts into the model. A failed ASSERT leaves this
    // function but not the calling test, which then fails at its own checks.
    void Store(std::initializer_list<const wchar_t*> addresses)
    {
        CEmailDatabase db(dbPath);
        for (const wchar_t* address : addresses) {
            MailAccountInfo a = MakeAccount(address);
            ASSERT_TRUE(db.InsertAccount(a, ""));
        }
    }
    // Makes the missing parent folders first, because ofstream does not create them.
    static void Touch(const fs::path& file)
    {
        fs::create_directories(file.parent_path());
        std::ofstream(file) << "x";
    }

    fs::path m_dir, m_cache;
    std::string dbPath;
};

TEST_F(AccountOpsTest, DeleteRemovesRowsModelAndOnlyTheAccountsCacheFolder)
{
    // The address ".." goes straight into the database, past any check of a new account, so that
    // the deletion has to cope with it.
    Store({L"gone@example.test", L"stays@example.test", L".."});
    Touch(m_cache / "gone@example.test" / "202601" / "m" / "m.eml");
    Touch(m_cache / "stays@example.test" / "keep.eml");
    Touch(m_dir / "vol" / "outside.txt");
    CControlCenter center(dbPath);
    center.Init();

    // ".." would name the cache root's parent: refused, nothing removed.
    EXPECT_FALSE(center.DeleteAccount(L".."));
    MailAccountInfo info;
    // The refusal comes before the first removal, so the account is still in the model as well.
    EXPECT_TRUE(center.GetAccountPara(L"..", info));
    EXPECT_TRUE(fs::exists(m_dir / "vol" / "outside.txt"));

    ASSERT_TRUE(center.DeleteAccount(L"gone@example.test"));
    EXPECT_FALSE(center.GetAccountPara(L"gone@example.test", info));
    // A second deletion finds no such account in the model and reports failure.
    EXPECT_FALSE(center.DeleteAccount(L"gone@example.test"));
    {
        // Looks at the file through a separate database object: the row has to be gone from the
        // disk and not just from the model.
        CEmailDatabase db(dbPath);
        MailAccountInfo row;
        row.aEmailAddress = L"gone@example.test";
        EXPECT_FALSE(db.GetAccount(row));
        row.aEmailAddress = L"stays@example.test";
        EXPECT_TRUE(db.GetAccount(row));
    }
    // The folder worker deletes in the background.
    EXPECT_TRUE(test_wait::WaitUntil([&] { return !fs::exists(m_cache / "gone@example.test"); },
                                     std::chrono::seconds(10)));
    // Checked after the wait, when the folder worker has done its deletion, so a removal that went
    // too far would show here.
    EXPECT_TRUE(fs::exists(m_cache / "stays@example.test" / "keep.eml"));
    EXPECT_TRUE(fs::exists(m_dir / "vol" / "outside.txt"));
    EXPECT_TRUE(center.GetAccountPara(L"stays@example.test", info));
    center.Quit();
}

TEST_F(AccountOpsTest, SignaturesFollowTheirAccounts)
{
    Store({L"a@example.test", L"b@example.test"});
    CControlCenter center(dbPath);
    center.Init();
    // The identifier 0 is a placeholder; AddSign writes the assigned one into the struct, and the
    // calls below use it.
    SignInfo first{0, L"work", L"<p>Regards</p>"}, second{0, L"home", L"<p>Bye</p>"};
    ASSERT_TRUE(center.AddSign(first));
    ASSERT_TRUE(center.AddSign(second));
    EXPECT_GT(second.Id, first.Id);

    // An identifier that names no signature, 0 included, changes nothing.
    ASSERT_TRUE(center.SetAccountSign(L"a@example.test", first.Id, second.Id));
    EXPECT_FALSE(center.SetAccountSign(L"a@example.test", 0, second.Id));
    EXPECT_FALSE(center.SetAccountSign(L"a@example.test", first.Id, 999));
    EXPECT_FALSE(center.SetAccountSign(L"nobody@example.test", first.Id, first.Id));
    // This account uses one signature for both purposes, so deleting it later has to clear two
    // references at once.
    ASSERT_TRUE(center.SetAccountSign(L"b@example.test", first.Id, first.Id));
    // GetAccountSign hands back pointers, so they are asked for again after the deletion and the
    // old ones are not used.
    SignInfo *newMail = nullptr, *reply = nullptr;
    ASSERT_TRUE(center.GetAccountSign(L"a@example.test", newMail, reply));
    ASSERT_TRUE(newMail && reply);
    EXPECT_EQ(newMail->Id, first.Id);
    EXPECT_EQ(reply->Id, second.Id);

    // Deleting a signature takes it out of every account that refers to it. Account a loses its
    // new-mail signature and keeps the reply one; account b loses both.
    ASSERT_TRUE(center.DeleteSign(first));
    EXPECT_FALSE(center.DeleteSign(first));
    ASSERT_TRUE(center.GetAccountSign(L"a@example.test", newMail, reply));
    // The call still returned true: a null pointer means that no signature is set, which is not a
    // failure.
    EXPECT_EQ(newMail, nullptr);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->Id, second.Id);
    ASSERT_TRUE(center.GetAccountSign(L"b@example.test", newMail, reply));
    EXPECT_EQ(newMail, nullptr);
    EXPECT_EQ(reply, nullptr);

    CEmailDatabase db(dbPath);
    MailAccountInfo a = MakeAccount(L"a@example.test"), b = MakeAccount(L"b@example.test");
    ASSERT_TRUE(db.GetAccount(a));
    ASSERT_TRUE(db.GetAccount(b));
    // Starting at -1 shows that the database really delivers 0 for a cleared reference.
    int32_t n = -1, r = -1;
    ASSERT_TRUE(db.GetAccountSign(a.Id, n, r));
    EXPECT_EQ(n, 0);
    EXPECT_EQ(r, second.Id);
    ASSERT_TRUE(db.GetAccountSign(b.Id, n, r));
    EXPECT_EQ(n, 0);
    EXPECT_EQ(r, 0);
    center.Quit();
}

// The same files as above, with the security-center peer added, so that a deletion has a binding
// to remove.
class SignedInAccountOpsTest : public PeerTest
{
protected:
    void SetUp() override
    {
        PeerTest::SetUp();
        m_dir = fs::temp_directory_path() / ("ops_signed_" + std::to_string(getpid()));
        fs::create_directories(m_dir / "vol" / "DazeroVevor");
        g_wstrVolumeLetter = Utf8ToWide((m_dir / "vol").string()) + L"/";
        dbPath = (m_dir / "VorUzur.sqlite").string();
    }
    void TearDown() override
    {
        fs::remove_all(m_dir);
        PeerTest::TearDown();
    }
    fs::path m_dir;
    std::string dbPath;
};

TEST_F(SignedInAccountOpsTest, DeleteRemovesTheBindingFirst)
{
    {
        CEmailDatabase db(dbPath);
        // Both accounts have rows, but just one of them gets a binding at the peer below. Both are
        // stored before Init loads the model.
        for (const wchar_t* address : {L"bound@example.test", L"unbound@example.test"}) {
            MailAccountInfo a = MakeAccount(address);
            ASSERT_TRUE(db.InsertAccount(a, ""));
        }
    }
    PeerAccount& owner = peer_->AddAccount("deleter", "pw", "13900000008");
    PeerMailAccount bound;
    bound.address = "bound@example.test";
    // The binding is put into the peer's account directly, in place of an account check that would
    // have created it.
    owner.bindings.push_back(bound);
    CControlCenter center(dbPath);
    center.SetSafeCenterAddress(Utf8ToWide(server_));
    center.Init();
    ASSERT_EQ(center.SafeCenterClient().LoginSafeCenter(L"deleter", L"pw", nullptr, nullptr), 0);

    // Once signed in, the deletion needs the security center's consent. It removes the binding
    // there, then the account here.
    ASSERT_TRUE(center.DeleteAccount(L"bound@example.test"));
    EXPECT_TRUE(owner.bindings.empty());
    MailAccountInfo info;
    EXPECT_FALSE(center.GetAccountPara(L"bound@example.test", info));

    // The security center refuses: the account stays everywhere.
    EXPECT_FALSE(center.DeleteAccount(L"unbound@example.test"));
    EXPECT_TRUE(center.GetAccountPara(L"unbound@example.test", info));
    // The model was checked above; this makes sure that the refused deletion left the row on disk
    // too.
    CEmailDatabase db(dbPath);
    MailAccountInfo row;
    row.aEmailAddress = L"unbound@example.test";
    EXPECT_TRUE(db.GetAccount(row));
    center.Quit();
}

TEST(AccountTexts, CookieExpiresAfterItsLifetime)
{
    // The limit itself still counts as valid: an age of 1500 keeps the cookie, 1501 empties it and
    // sets the time to 0. When now lies before the stored time, as with 4000 against 5000, the
    // time is moved to now and the lifetime starts over.
    const struct
    {
        int32_t storedAt, now;
        bool kept;
        int32_t storedAfter;
    } cases[] = {
        {1000, 1000 + 1500, true, 1000},
        {1000, 1000 + 1501, false, 0},
        {5000, 4000, true, 4000}, // the clock went back
    };
    for (const auto& c : cases) {
        std::wstring cookie = L"Cookie:curdname=abc";
        int32_t storedAt = c.storedAt;
        ExpireAccountCookie(cookie, storedAt, c.now);
        EXPECT_EQ(!cookie.empty(), c.kept) << c.now;
        EXPECT_EQ(storedAt, c.storedAfter) << c.now;
    }
    std::wstring empty;
    int32_t storedAt = 1;
    // Without a cookie there is nothing to expire, so the time stays at 1 even though far more
    // than 1500 has passed.
    ExpireAccountCookie(empty, storedAt, 99999);
    EXPECT_EQ(storedAt, 1);
}

TEST(AccountTexts, HistoryAddressLosesQuotesAndWhatFollowsANul)
{
    // Each quote becomes one blank and nothing is trimmed: the opening quote leaves a leading
    // blank, and the closing one adds to the blank before "<", which makes two. The NUL case needs
    // the explicit length 7, as the literal would otherwise end at the NUL.
    const std::pair<std::wstring, std::wstring> cases[] = {
        {L"\"Zhang San\" <zhang@example.test>", L" Zhang San  <zhang@example.test>"},
        {L"O'Brien <ob@example.test>", L"O Brien <ob@example.test>"},
        {std::wstring(L"a@x\0\"b\"", 7), L"a@x"},
        {L"plain@example.test", L"plain@example.test"},
    };
    // Bound by value, because the call changes the text in place and the table is const.
    for (auto [text, expected] : cases) {
        CleanHistoryAddress(text);
        EXPECT_EQ(text, expected);
    }
}

} // namespace
