// Encryption-rule upload, query and withdrawal against the security-center
// peer, including the token check and resend on an expired sign-in.
#include "security_client/ClientInfo.h"
#include "security_client/WardhollowCrypto.h"
#include "tests/security/client/PeerFixture.h"

namespace {

using Answer = SecurityCenterPeer::Answer;

// Each test starts from the same point: client_ signed in as owner, rule replies unwrapped and the
// peer's log empty.
class WardhollowRules : public PeerTest
{
protected:
    void SetUp() override
    {
        PeerTest::SetUp();
        peer_->WrapRuleReplies(false);
        ASSERT_EQ(SignIn(client_, "owner", "pw"), 0);
        // Signing in talks to the peer too, so the log is emptied here. Without this, the exact
        // lists compared with Commands() would have to account for sign-in traffic.
        peer_->ClearLog();
    }
    // The key is derived from the id, so rules with different ids have different keys. A query
    // that returned the wrong rule would then show up in the strKey comparison.
    EncryptionRuleInfo Rule(const std::string& id, std::vector<std::string> list)
    {
        EncryptionRuleInfo r;
        r.strEmailId = id;
        r.strSender = "owner@example.org";
        r.strTitle = "Quarterly figures";
        r.strFlag = "3";
        r.strKey = "content-key-" + id;
        r.vecEmailList = std::move(list);
        return r;
    }
    CWardhollowDll client_;
};

TEST_F(WardhollowRules, UploadQueryAndWithdraw)
{
    // The same sequence must work with both reply forms. Each round uses its own id, so the second
    // cannot pass on a rule left by the first.
    for (bool wrapped : {false, true}) {
        peer_->WrapRuleReplies(wrapped);
        std::string id = wrapped ? "m-wrapped" : "m-plain";
        EncryptionRuleInfo rule = Rule(id, {"reader@example.org", "other@example.org"});
        ASSERT_EQ(client_.SendEncryptionRules(server_, &rule), 0) << wrapped;
        auto stored = peer_->Rules().at(id);
        EXPECT_EQ(stored.key, rule.strKey);
        EXPECT_EQ(stored.owner, "owner@example.org");
        EXPECT_EQ(stored.list, rule.vecEmailList);

        EncryptionRuleInfo query;
        query.strEmailId = id;
        query.strReceiver = "reader@example.org";
        query.strTitle = "kept subject";
        // The record comes back through an untyped pointer. The test casts it but does not release
        // it, because the client hands out the same record again on the next query.
        void* out = nullptr;
        ASSERT_EQ(client_.ReceiveEncryptionRules(server_, &query, &out), 0);
        auto* got = static_cast<EncryptionRuleInfo*>(out);
        EXPECT_EQ(got->strKey, rule.strKey);
        EXPECT_EQ(got->strEmailId, id);
        EXPECT_EQ(got->strFlag, "3");
        EXPECT_EQ(got->strSender, "owner@example.org");
        EXPECT_EQ(got->vecEmailList, rule.vecEmailList);

        // This address is neither in the rule's list nor its sender, so the query gives 42
        // although the rule exists.
        query.strReceiver = "stranger@example.org";
        EXPECT_EQ(client_.ReceiveEncryptionRules(server_, &query, &out), 42);

        ASSERT_EQ(client_.DeleteEncryptionRules(server_, &rule), 0);
        EXPECT_EQ(peer_->Rules().count(id), 0u);
        // The rule is already gone, and a repeated withdrawal reports 37 rather than succeeding a
        // second time.
        EXPECT_EQ(client_.DeleteEncryptionRules(server_, &rule), 37);
    }
}

// A rule is withdrawn only by the security-center account that uploaded it.
TEST_F(WardhollowRules, AnotherAccountCannotWithdrawARule)
{
    EncryptionRuleInfo rule = Rule("m-owned", {"reader@example.org"});
    ASSERT_EQ(client_.SendEncryptionRules(server_, &rule), 0);
    // The second client has its own sign-in, so the two withdrawals differ only in the account.
    // The refusal is 42, not the 37 of a missing rule, and the owner's later success shows that
    // the refused attempt left the rule in place.
    CWardhollowDll intruder;
    ASSERT_EQ(SignIn(intruder, "intruder", "pw2"), 0);
    EXPECT_EQ(intruder.DeleteEncryptionRules(server_, &rule), 42);
    EXPECT_EQ(peer_->Rules().count("m-owned"), 1u);
    ASSERT_EQ(client_.DeleteEncryptionRules(server_, &rule), 0);
    EXPECT_EQ(peer_->Rules().count("m-owned"), 0u);
}

TEST_F(WardhollowRules, AccountAndBusinessPartsAsSent)
{
    // With no recipients, the emailList member must be left out of the business part altogether,
    // not sent as an empty array.
    EncryptionRuleInfo rule = Rule("m-empty", {});
    ASSERT_EQ(client_.SendEncryptionRules(server_, &rule), 0);
    Json::Value parts = peer_->RuleParts("A0704").at(0);
    EXPECT_TRUE(parts["account"]["acntSid"].isInt());
    // The account number travels as a JSON integer while the client keeps it as text, so it is
    // converted before the comparison.
    EXPECT_EQ(std::to_string(parts["account"]["acntSid"].asInt()), client_.LoginInfo().SYS_ID);
    EXPECT_EQ(parts["account"]["suidToken"].asString(), client_.LoginInfo().WD_TOKEN);
    const Json::Value& biz = parts["business"];
    EXPECT_FALSE(biz.isMember("emailList"));
    // The business key is a fresh content key, not the mail's key.
    EXPECT_EQ(biz["key"].asString().size(), 32u);
    EXPECT_NE(biz["key"].asString(), rule.strKey);
    EXPECT_EQ(parts["inner"]["key"].asString(), rule.strKey);
    EXPECT_EQ(biz["clientType"].asString(), "1");
    EXPECT_EQ(biz["clientUid"].asString(), FillClientInfo(true).TerminalId);
    // This looks at the request body itself, not at the parts taken from it. The sign-in token
    // must not be readable anywhere in its text.
    Json::Value body = peer_->Bodies("A0704").at(0);
    EXPECT_FALSE(body.isMember("vstrEncryptType"));
    EXPECT_EQ(body.toStyledString().find(client_.LoginInfo().WD_TOKEN), std::string::npos);
}

TEST_F(WardhollowRules, ExpiredSignInRunsOneTokenCheckAndResends)
{
    // The client still holds the token from SetUp, so the first A0704 is turned down. The A0703
    // token check follows, and the upload is then sent again within the same call.
    peer_->ExpireTokens();
    EncryptionRuleInfo rule = Rule("m-expired", {"reader@example.org"});
    ASSERT_EQ(client_.SendEncryptionRules(server_, &rule), 0);
    EXPECT_EQ(peer_->Commands(), (std::vector<std::string>{"A0704", "A0703", "A0704"}));
    EXPECT_EQ(peer_->Rules().count("m-expired"), 1u);

    // The query renews the same way and still reads the rule.
    peer_->ClearLog();
    peer_->ExpireTokens();
    EncryptionRuleInfo query;
    query.strEmailId = "m-expired";
    query.strReceiver = "reader@example.org";
    void* out = nullptr;
    ASSERT_EQ(client_.ReceiveEncryptionRules(server_, &query, &out), 0);
    EXPECT_EQ(static_cast<EncryptionRuleInfo*>(out)->strKey, rule.strKey);
    EXPECT_EQ(peer_->Commands(), (std::vector<std::string>{"A0705", "A0703", "A0705"}));

    // Expired twice: the operation repeats the whole exchange once more.
    peer_->ClearLog();
    // Two uploads in a row are answered with 1008. The first leads to the token check and a
    // resend, the resend is refused as well, and a third A0704 goes out without another A0703 and
    // succeeds.
    peer_->Script("A0704", Answer::Code, 1008, 2);
    ASSERT_EQ(client_.SendEncryptionRules(server_, &rule), 0);
    EXPECT_EQ(peer_->Commands(), (std::vector<std::string>{"A0704", "A0703", "A0704", "A0704"}));
}

TEST_F(WardhollowRules, RuleCommandResults)
{
    EncryptionRuleInfo rule = Rule("m-codes", {"reader@example.org"});
    // Code 1 is final and becomes result 13, while 1008 and 2202 both lead to a token check. A
    // fault and a closed connection on the first upload end in different results, 1 and 39.
    struct
    {
        // Answers for the same command are used in the order listed: in the fourth case the first
        // A0704 gets 1008 and the resend is closed.
        std::vector<std::pair<std::string, std::pair<Answer, int>>> script;
        int result;
        std::vector<std::string> sent;
    } cases[] = {
        // An invalid account identifier.
        {{{"A0704", {Answer::Code, 1}}}, 13, {"A0704"}},
        {{{"A0704", {Answer::Fault, 0}}}, 1, {"A0704"}},
        {{{"A0704", {Answer::Close, 0}}}, 39, {"A0704"}},
        // Resend after a good token check finds no reply.
        {{{"A0704", {Answer::Code, 1008}}, {"A0704", {Answer::Close, 0}}}, -1, {"A0704", "A0703", "A0704"}},
        // Token check refused: its result.
        {{{"A0704", {Answer::Code, 2202}}, {"A0703", {Answer::Code, 1001}}}, 31, {"A0704", "A0703"}},
    };
    for (const auto& c : cases) {
        peer_->ClearLog();
        for (const auto& [cmd, answer] : c.script)
            peer_->Script(cmd, answer.first, answer.second);
        EXPECT_EQ(client_.SendEncryptionRules(server_, &rule), c.result) << c.sent.size();
        auto sent = peer_->Commands();
        // Just the leading commands are compared, so anything sent after the expected ones is
        // ignored. Taking the minimum keeps resize from padding a short log with empty strings; a
        // missing command still fails.
        sent.resize(std::min(sent.size(), c.sent.size()));
        EXPECT_EQ(sent, c.sent);
    }
}

TEST_F(WardhollowRules, QueryRecordIsReusedAndKeepsItsOtherFields)
{
    EncryptionRuleInfo listed = Rule("m-a", {"reader@example.org"});
    EncryptionRuleInfo unlisted = Rule("m-b", {});
    ASSERT_EQ(client_.SendEncryptionRules(server_, &listed), 0);
    ASSERT_EQ(client_.SendEncryptionRules(server_, &unlisted), 0);
    EncryptionRuleInfo query;
    query.strEmailId = "m-a";
    query.strReceiver = "reader@example.org";
    void* first = nullptr;
    ASSERT_EQ(client_.ReceiveEncryptionRules(server_, &query, &first), 0);
    auto* record = static_cast<EncryptionRuleInfo*>(first);
    record->strTitle = "set by the caller";
    query.strEmailId = "m-b";
    // The second rule has an empty list, so its own sender asks for it.
    query.strReceiver = "owner@example.org";
    void* second = nullptr;
    ASSERT_EQ(client_.ReceiveEncryptionRules(server_, &query, &second), 0);
    // Both queries return the same record, so the pointer from the first now shows the second
    // rule. A caller that needs the earlier values must copy them before querying again.
    EXPECT_EQ(first, second);
    // The first query put one address here; an empty list must replace it, not leave it standing.
    EXPECT_TRUE(record->vecEmailList.empty());
    EXPECT_EQ(record->strKey, unlisted.strKey);
    EXPECT_EQ(record->strTitle, "set by the caller");
}

} // namespace
