// The security-center wrapper against the peer: sign-in results, calls made
// while signed out, the periodic re-login and sign-out.
#include "client/secure/SafeCenterClient.h"
#include "common/CommonFunction.h"
#include "security/client/PeerFixture.h"
#include "WaitUntil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <vector>
#include <thread>

namespace {

// Drives the sign-in client against a peer whose account records and command log the tests can
// reach. A test changes a record through Account, lets the client act, and judges by the return
// codes, m_bLogin and the number of sign-ins the peer has logged. The re-login tests set the tick
// count before signing in, because a check thread then repeats the sign-in by itself. They end in
// a fixed order: clear m_bLogin, set the stop event, stop the thread.
class SafeCenterClientTest : public PeerTest
{
protected:
    void SetUp() override
    {
        PeerTest::SetUp();
        client_.SetServerAddress(CommonFunction::MbsToWide(server_));
    }
    // An account that exists comes back as it was left, so a test that needs a certain status sets
    // it itself. The reference is the peer's own record: writing to it changes how the peer
    // answers the next sign-in.
    PeerAccount& Account(const std::string& name)
    {
        PeerAccount* a = peer_->FindAccount(name);
        return a ? *a : peer_->AddAccount(name, "pw", "13900000002");
    }
    // Counts over the peer's whole log, not for one client, so tests compare with an earlier count
    // and not with a fixed number.
    size_t SignIns() const
    {
        auto log = peer_->Commands();
        return static_cast<size_t>(std::count(log.begin(), log.end(), "A0201"));
    }
    // Waits, without bounding the test's result on speed, until the peer has
    // seen more sign-ins than before.
    bool WaitForSignInsAbove(size_t count)
    {
        return test_wait::WaitUntil([&] { return SignIns() > count; }, std::chrono::seconds(20), {},
                                    std::chrono::milliseconds(20));
    }
    CSafeCenterClient client_;
};

TEST_F(SafeCenterClientTest, SignInResultFollowsTheStatusRecord)
{
    struct Case
    {
        int status, flag, result;
        bool signedIn;
    };
    // Result 0 is success. The status alone does not decide: status 1 signs in with flag 0, but
    // with flag 100 it gives 2.
    const Case cases[] = {
        {0, 0, 1, false}, {1, 100, 2, false}, {0, 100, 3, false}, {1, 0, 0, true}, {5, 0, 0, true}};
    for (const Case& c : cases) {
        // A new client for each case, so m_bLogin cannot carry over from an earlier one. The
        // account name holds both values ("status1_100"), which gives each case its own record.
        CSafeCenterClient client;
        client.SetServerAddress(CommonFunction::MbsToWide(server_));
        PeerAccount& a = Account("status" + std::to_string(c.status) + "_" + std::to_string(c.flag));
        a.status = c.status;
        a.dataClassFlag = c.flag;
        EXPECT_EQ(client.LoginSafeCenter(CommonFunction::MbsToWide(a.objId), L"pw", nullptr, nullptr),
                  c.result)
            << c.status << "/" << c.flag;
        EXPECT_EQ(client.m_bLogin, c.signedIn) << c.status << "/" << c.flag;
        if (c.signedIn) {
            EXPECT_EQ(g_sSafeCenterAccount, CommonFunction::MbsToWide(a.objId));
        }
    }
}

TEST_F(SafeCenterClientTest, SignedOutCallsMakeNoRequest)
{
    // The log is emptied first, so that finding it empty at the end shows that none of the calls
    // below reached the peer; the -1 results alone would not.
    peer_->ClearLog();
    std::string flag, key;
    std::vector<MailAccountInfo> accounts(1);
    EXPECT_EQ(client_.SendEncryptionRules("id", "a@x", "o@x", "0", "k", {"a@x"}), -1);
    EXPECT_EQ(client_.ReceiveEncryptionRules("id", "a@x", flag, key), -1);
    EXPECT_EQ(client_.DeleteEncryptionRules("id", "a@x", "", "", "s"), -1);
    EXPECT_EQ(client_.GetSafeCenterAccounts(accounts), -1);
    EXPECT_EQ(client_.Binding(MailAccountInfo()), -1);
    EXPECT_EQ(client_.RemoveBinding(MailAccountInfo()), -1);
    EXPECT_TRUE(peer_->Commands().empty());
    client_.StopCheckThread(); // no thread: only a trace
}

TEST_F(SafeCenterClientTest, RuleDeletedOnlyWhenItCanNoLongerBeFetched)
{
    Account("ruler");
    ASSERT_EQ(client_.LoginSafeCenter(L"ruler", L"pw", nullptr, nullptr), 0);
    ASSERT_EQ(client_.SendEncryptionRules("r-1", "reader@example.org", "ruler@example.org", "0",
                                          "00112233445566778899AABBCCDDEEFF", {"reader@example.org"}),
              0);
    std::string flag, key;
    ASSERT_EQ(client_.ReceiveEncryptionRules("r-1", "reader@example.org", flag, key), 0);
    EXPECT_EQ(key, "00112233445566778899AABBCCDDEEFF");
    EXPECT_EQ(flag, "0");
    EXPECT_EQ(client_.DeleteEncryptionRules("r-1", "reader@example.org", "", "", "subject"), 0);
    // The delete's own 0 does not show that the rule is gone, so the fetch that succeeded above is
    // repeated and must now fail.
    EXPECT_NE(client_.ReceiveEncryptionRules("r-1", "reader@example.org", flag, key), 0);
}

TEST_F(SafeCenterClientTest, ReloginKeepsTheSessionAfterAFailedAttempt)
{
    Account("keeper");
    client_.SetReloginTicksForTesting(1);
    ASSERT_EQ(client_.LoginSafeCenter(L"keeper", L"pw", nullptr, nullptr), 0);
    // SignIns() is read before the wait starts, so the sign-in just made is already counted: with
    // 1 in the log, the wait ends at 2.
    ASSERT_TRUE(WaitForSignInsAbove(SignIns())) << "the check thread signs in again";

    // A mistyped sign-in while signed in fails and changes nothing else.
    EXPECT_NE(client_.LoginSafeCenter(L"keeper", L"wrong", nullptr, nullptr), 0);
    EXPECT_TRUE(client_.m_bLogin);
    // The mistyped attempt is over when this count is taken, so the next sign-in is the check
    // thread's. The rule sent afterwards shows that the session still works.
    ASSERT_TRUE(WaitForSignInsAbove(SignIns()));
    EXPECT_EQ(client_.SendEncryptionRules("k-1", "reader@example.org", "keeper@example.org", "0",
                                          "00112233445566778899AABBCCDDEEFF", {"reader@example.org"}),
              0);

    // Sign-out: the flag is cleared and the stop event ends the thread.
    client_.m_bLogin = false;
    client_.SetStopEvent();
    client_.StopCheckThread();
    // Counted only once the thread is stopped; a re-login still under way at the stop event would
    // otherwise look like a new one.
    size_t after = SignIns();
    // The check thread has ended; a re-login from anywhere else would come
    // within this while.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(SignIns(), after) << "no re-login after sign-out";
}

// A session the center no longer honours is reported through the sign-in's
// status callback; a center that is only out of reach reports nothing.
TEST_F(SafeCenterClientTest, ALostSessionIsReported)
{
    enum Change
    {
        Disabled,
        Revoked,
        PasswordChanged,
        Unreachable
    };
    // The codes agree with the sign-in results for the same records in the first test: status 0
    // with flag 0 gives 1, status 1 with flag 100 gives 2.
    const struct
    {
        const char* what;
        Change change;
        int code; // reported; 0: nothing
    } cases[] = {
        {"account disabled", Disabled, 1},
        {"account revoked with its data", Revoked, 2},
        {"password changed", PasswordChanged, 1},
        {"center not reached", Unreachable, 0},
    };
    // Filled from the client's callback while the test reads it, hence the lock.
    struct Reports
    {
        std::mutex lock;
        std::vector<int> codes;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = std::string("lost_") + std::to_string(c.change);
        PeerAccount& a = Account(name);
        a.status = 5;
        a.dataClassFlag = 0;
        // Declared before the client and so destroyed after it, also when an ASSERT leaves the
        // loop early: the callback's context outlives the client.
        Reports reports;
        CSafeCenterClient client;
        client.SetServerAddress(CommonFunction::MbsToWide(server_));
        client.SetReloginTicksForTesting(1);
        // Captures nothing; it reaches the list through the context pointer handed to
        // LoginSafeCenter beside it.
        const auto report = [](int code, void* context) {
            auto* r = static_cast<Reports*>(context);
            std::lock_guard<std::mutex> hold(r->lock);
            r->codes.push_back(code);
        };
        ASSERT_EQ(client.LoginSafeCenter(CommonFunction::MbsToWide(name), L"pw", report, &reports), 0);
        if (c.change == Disabled)
            a.status = 0;
        // Both fields have to change, since status 1 with flag 0 still signs in.
        if (c.change == Revoked) {
            a.status = 1;
            a.dataClassFlag = 100;
        }
        // Changed on the peer's side only; the client goes on with the password it signed in with.
        if (c.change == PasswordChanged)
            a.passwordMd5 = "00000000000000000000000000000000";
        // The account record stays good here, which sets this case apart from the other three.
        if (c.change == Unreachable)
            peer_->Script("A0201", SecurityCenterPeer::Answer::Close, 0, 3);
        // Two re-logins after the change: the first one's report, if any,
        // was made before the second began.
        const size_t before = SignIns();
        ASSERT_TRUE(WaitForSignInsAbove(before + 1)) << "the check thread signs in again";
        std::vector<int> seen;
        {
            // Copied under the lock, because the check thread is still running and may add a code.
            std::lock_guard<std::mutex> hold(reports.lock);
            seen = reports.codes;
        }
        // Only the first report is compared; later re-logins may have added more.
        if (c.code) {
            ASSERT_FALSE(seen.empty()) << "no report";
            EXPECT_EQ(seen.front(), c.code);
        } else {
            EXPECT_TRUE(seen.empty());
        }
        // Stopped in every round, so this client's re-logins do not count in the next case and no
        // callback comes after its reports are gone.
        client.m_bLogin = false;
        client.SetStopEvent();
        client.StopCheckThread();
    }
}

} // namespace
