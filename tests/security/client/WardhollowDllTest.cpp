// The client's account, binding and configuration operations against the
// security-center peer.
#include <cstring>
#include <fstream>

#include "common/DeploymentSettings.h"

#include "peers/security_center/PeerCrypto.h"
#include "security_client/WardhollowCommon.h"
#include "security_client/WardhollowCrypto.h"
#include "security_client/WardhollowSettings.h"
#include "tests/security/client/PeerFixture.h"

namespace {

using Answer = SecurityCenterPeer::Answer;

// Builds a binding as the peer stores it, with just four configuration values. The encryptseraddr
// among them is what the sign-in test expects to find in the client's status record.
PeerMailAccount Mail(const std::string& address, const std::string& password)
{
    PeerMailAccount m;
    m.address = address;
    m.password = password;
    m.synPolicy = 1;
    m.config = {{"ACNT_NAME", "n"},
                {"ACCESS_TYPE", "IMAP/SMTP"},
                {"INBOUND_SVR_PORT", "993"},
                {"encryptseraddr", "enc.example.org"}};
    return m;
}

// Builds a binding as a caller hands it to the client, with the password in clear; encrypting it
// for the request is the client's work.
EmailInfo::tagEmailInfo ClientMail(const std::string& address, const std::string& password)
{
    EmailInfo::tagEmailInfo m;
    m.EML_ACNT = address;
    m.EML_PW_DATA = password;
    m.SYN_POLICY = 1;
    // The values are matched by position, so their order has to follow the fields of CONFIG_DATA.
    // The last one is encryptseraddr, which a binding request must not send.
    m.CONFIG_DATA = {"Alice",
                     "IMAP/SMTP",
                     "imap.example.org",
                     "993",
                     "1",
                     "smtp.example.org",
                     "465",
                     "1",
                     "contacts.example.org",
                     "enc.example.org"};
    return m;
}

// Certificate files go to the test's own folder.
class WardhollowDll : public PeerTest
{
protected:
    void SetUp() override
    {
        // The base class goes first: it creates folder_ and sets the deployment values that the
        // library's settings are read from.
        PeerTest::SetUp();
        // Starts from the current settings and changes only the folder, so that the check text and
        // the reply key stay in place.
        WardhollowSettings s = GetWardhollowSettings();
        s.dataFolder = folder_.string() + "/";
        SetWardhollowSettings(s);
    }
    void TearDown() override
    {
        // The library's settings go before the base class deletes the folder they name, and the
        // next test starts from its own deployment values.
        ClearWardhollowSettings();
        PeerTest::TearDown();
    }
};

TEST_F(WardhollowDll, ArgumentsMatchKnownAnswersForAFixedTimeAndGuid)
{
    // With the time and GUID fixed, digest and cipher text depend only on the command and its
    // body, so they can be compared with constants.
    SetRequestIdSource([] { return std::string("20261215103000"); },
                       [] { return std::string("0A1B2C3D-4E5F-6a7b-8C9D-0E1F2A3B4C5D"); });
    CWardhollowDll client;
    std::string domain = "example.org";
    void* config = nullptr;
    // The results of this call and of the binding below are not checked; only what the peer
    // received matters here.
    client.GetAddressConfigurationInfo(server_, domain, &config);
    auto mail = ClientMail("alice@example.org", "mail-secret");
    void* list = nullptr;
    client.Binding(server_, mail, &list);
    // Restored before the first assertion, because a failed ASSERT would leave the test with the
    // fixed sources still in use.
    SetRequestIdSource(nullptr, nullptr);

    // Computed independently (MD5, and Triple-DES ECB with pad bytes).
    auto a0602 = peer_->RawArguments("A0602");
    ASSERT_EQ(a0602.size(), 1u);
    // The three arguments are the digest, the time stamp and the encrypted body, in that order.
    EXPECT_EQ(a0602[0][0], "22e76b34e8cd47843863f625a3e1227d");
    EXPECT_EQ(a0602[0][1], "20261215103000");
    // The whole body is compared in encrypted form, so even a change in the order of its fields
    // fails the test.
    EXPECT_EQ(a0602[0][2],
              "FF95AE2DDFA8D13C512248BEF574860B520539326B5DB39BE94DED2FBA7113F84DB42EF98FDDFD9BD"
              "81D165DDB895093F2E6795AC400D3132ABDE2F0D41545B9054B92EAAB9A82D752603F69EA68F3D6412E"
              "EAA47824060D78E9B60E7E2DF9160DF1932DBFF59B66E865EB9343C2B8B53B501F2D39EE2815");
    auto a0104 = peer_->RawArguments("A0104");
    ASSERT_EQ(a0104.size(), 1u);
    // Time and GUID are the same as for A0602, yet the digest differs, because the command code is
    // part of the digested text.
    EXPECT_EQ(a0104[0][0], "12307300fb14074442c97f69ee57650f");
    EXPECT_EQ(a0104[0][1], "20261215103000");
    EXPECT_EQ(a0104[0][2],
              "99C59D3432D8BE206653016EE140ACF779FC5FD8BBEDF2EF9A494D6EB30B9A1F06CB61659831CF5FF1E5EAC4"
              "380196794ADD8BD9110E70019C45A1CFA7799A486FFA8726DC7369238E95D1B52742A42556CCBB3B1B4E616B"
              "069F45FFC870385D6BF8EBCB4238BDC39B6B707D5E4C24E181D21EC06B57BF04FE901E167FAF01B2A70C8F68"
              "BB0C4FA0070D867B54A2EE7421556C8B133906C0EA4EA45E8E19B9715737C94B2E119E32FB85634651E2398F"
              "6BE460A18A76035750C78EA0FD6AB7783EC3D75E69700A4C41F007E58A1F4629C7AD17526FA367D3C4DB2026"
              "7A6C6CE8199C9E52FAA8452F903F1BA54563175585A521EF0DDEE0A592B34373D16505CE62A58CB0E02FD48F"
              "425C9CDAA430B03A0A5A43285D7A0B5D379202A3FBF4AA64860BF0891C65D7D8C7AD17526FA367D328740F58"
              "425CA57483397AD643AF31D9D90075002D86301AEE17D268D53D11FDD38C3F34C4E4099659A80082729B05A4"
              "AD93BFAA39BCAFEE0FA1C2FEE0BB767871568EC0749BF5ED46455B3F3EF082B16FB67524BCE67292644FF894"
              "8F9ECC6ED094116D7CB22B58AC337540E327B4D7035B0AFD17E0D1D8958C688FF34D1F2151B3C059E9A57D0C"
              "F489BCBEEE90AB470C360662528818F3E2546FAB10038210BEA1C6A399D17E0C3540E47B7A9F349B1A04454A"
              "D094FB24E02546A1A0F89CD6849FF453C12A12C6");
}

TEST_F(WardhollowDll, SignInRunsSignInTokenCheckAndStatus)
{
    // Added before SignIn is called, which then finds the account and does not create one with a
    // made-up phone number.
    peer_->AddAccount("carol", "pw-carol", "13900001111");
    PeerAccount* account = peer_->FindAccount("carol");
    account->bindings = {Mail("c1@example.org", "p1"), Mail("c2@example.org", "p2")};
    // An arbitrary value that has to arrive both in the status record and in the client's login
    // information.
    account->status = 7;
    CWardhollowDll client;
    SafeCenterAccountInfo* status = nullptr;
    ASSERT_EQ(SignIn(client, "carol", "pw-carol", &status), 0);
    // One call by the caller sends three requests, and their order is fixed: the sign-in, the
    // token check and then the status.
    EXPECT_EQ(peer_->Commands(), (std::vector<std::string>{"A0201", "A0703", "A0200"}));

    ASSERT_NE(status, nullptr);
    ASSERT_EQ(status->vecEmailInfo.size(), 2u);
    EXPECT_EQ(status->vecEmailInfo[0].EML_ACNT, "c1@example.org");
    EXPECT_EQ(status->vecEmailInfo[0].EML_PW_DATA, "p1");
    EXPECT_EQ(status->vecEmailInfo[1].EML_PW_DATA, "p2");
    EXPECT_EQ(status->vecEmailInfo[0].CONFIG_DATA.encryptseraddr, "enc.example.org");
    EXPECT_EQ(status->A_STATUS, 7);
    EXPECT_EQ(status->OBJ_ID, "carol");
    EXPECT_EQ(status->OBJ_PHONE, "13900001111");
    const SafeCenterLoginInfo& login = client.LoginInfo();
    EXPECT_EQ(login.SYS_ID, account->sysId);
    EXPECT_EQ(login.WD_TOKEN, account->token);
    EXPECT_EQ(login.caContent, peer_->AccountCertificate());
    EXPECT_EQ(login.A_STATUS, 7);
    EXPECT_EQ(client.CurrentAccount().SYS_SUID, account->sysSuid);

    Json::Value a0201 = peer_->Bodies("A0201").at(0);
    // The caller passes the password in clear, and the request carries its MD5 digest.
    EXPECT_EQ(a0201["vobjLoginAcnt"]["LOGIN_PWD"].asString(), Md5Hex("pw-carol"));
    // Only the sign-in request reports LOGIN_IP; the status request below has the same object
    // without it. The terminal id has the 32 characters of an MD5 digest.
    EXPECT_TRUE(a0201["vobjClientInfo"].isMember("LOGIN_IP"));
    EXPECT_EQ(a0201["vobjClientInfo"]["STERM_UUID"].asString().size(), 32u);
    EXPECT_FALSE(peer_->Bodies("A0200").at(0)["vobjClientInfo"].isMember("LOGIN_IP"));
    // Checks the JSON type, because an id sent as a number would be a different body.
    EXPECT_TRUE(peer_->Bodies("A0703").at(0)["anctSid"].isString());

    // A second sign-in replaces the list.
    account->bindings.pop_back();
    // The peer now has one binding left. A list that was added to would show three entries, so a
    // size of 1 proves it was replaced.
    ASSERT_EQ(SignIn(client, "carol", "pw-carol", &status), 0);
    EXPECT_EQ(status->vecEmailInfo.size(), 1u);
}

TEST_F(WardhollowDll, FailedSignInStepsLeaveTheStateTheyReached)
{
    CWardhollowDll client;
    peer_->AddAccount("dave", "right", "13900002222");
    // The account exists, so SignIn does not add it again and the wrong password reaches the peer.
    // Result 4 belongs to server code 1005, and the 3 for an unknown user below belongs to 1004.
    EXPECT_EQ(SignIn(client, "dave", "wrong"), 4);
    CWardhollowDll fresh;
    std::string user = "ghost", pw = "x";
    // Drops the requests made for dave, so the command list below shows only what the unknown user
    // caused.
    peer_->ClearLog();
    // A caller that does not want the status may pass null, as here where the sign-in is refused.
    EXPECT_EQ(fresh.LoginSafeCenter(server_, user, pw, nullptr), 3);
    EXPECT_EQ(fresh.LoginInfo().SYS_ID, "");
    // The refused A0201 ends the sequence: neither the token check nor the status request is sent.
    EXPECT_EQ(peer_->Commands(), std::vector<std::string>{"A0201"});

    // A failing token check keeps the new identity but makes no status record.
    peer_->Script("A0703", Answer::Code, 1008);
    CWardhollowDll second;
    user = "dave";
    pw = "right";
    void* status = nullptr;
    EXPECT_EQ(second.LoginSafeCenter(server_, user, pw, &status), 12);
    // The identity comes from the A0201 reply, which had already succeeded, so a caller can find
    // SYS_ID filled in although the sign-in as a whole failed with 12.
    EXPECT_EQ(second.LoginInfo().SYS_ID, peer_->FindAccount("dave")->sysId);
    EXPECT_EQ(status, nullptr);
}

TEST_F(WardhollowDll, CheckStatusBeforeSignInSendsEmptyIdentifiers)
{
    CWardhollowDll client;
    std::string a, b;
    void* status = nullptr;
    // The client does not refuse the call itself. The request goes out and the server's code 1001
    // comes back as 31.
    EXPECT_EQ(client.CheckStatus(server_, a, b, &status), 31);
    // Unlike a sign-in that stops early, a status check hands out a record even when it fails, so
    // a non-null pointer is no sign of success.
    EXPECT_NE(status, nullptr);
    Json::Value body = peer_->Bodies("A0200").at(0);
    EXPECT_EQ(body["vobjCurUnifyAcnt"]["SYS_ID"].asString(), "");
    EXPECT_EQ(body["vobjCurUnifyAcnt"]["OBJ_ID"].asString(), "");
}

TEST_F(WardhollowDll, RegistrationWithAPhoneCode)
{
    CWardhollowDll client;
    std::string name = "erin", phone = "13900003333";
    peer_->SetVerificationCode("135790");
    // Asks with A0106 whether the name is free before A0107 sends a code. OPTYPE 9 marks a code
    // for registration; password recovery uses 11.
    EXPECT_EQ(client.RegisteredPhoneVerificationCode(server_, name, phone), 0);
    EXPECT_EQ(peer_->Commands(), (std::vector<std::string>{"A0106", "A0107"}));
    EXPECT_EQ(peer_->Bodies("A0107").at(0)["vobjTWdRegistCode"]["OPTYPE"].asString(), "9");

    peer_->SetRegistrationMails({Mail("erin@example.org", "stored-pw")});
    SafeCenterAccountInfo info;
    info.OBJ_ID = name;
    // Registration expects the caller to pass the digest, whereas LoginSafeCenter takes the clear
    // password and digests it itself.
    info.ENC_PW_DATA = Md5Hex("erin-pw");
    info.OBJ_PHONE = phone;
    info.CODE = "135790";
    void* mail = nullptr;
    ASSERT_EQ(client.RegisteredSafecenterAccount(server_, &info, &mail), 0);
    // Points to a single record, not to a vector as Binding returns. A void pointer carries no
    // type, so the cast has to match the call that filled it.
    auto* reg = static_cast<EmailInfo::tagEmailInfo*>(mail);
    EXPECT_EQ(reg->EML_ACNT, "erin@example.org");
    EXPECT_EQ(reg->EML_PW_DATA, "stored-pw");       // as received
    EXPECT_EQ(reg->CONFIG_DATA.encryptseraddr, ""); // not read at registration
    const SafeCenterLoginInfo& login = client.LoginInfo();
    PeerAccount* created = peer_->FindAccount("erin");
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(login.SYS_ID, created->sysId);
    EXPECT_EQ(login.OBJ_NAME, "erin");
    // Registration fills in the identity but brings no token; that takes a sign-in.
    EXPECT_EQ(login.WD_TOKEN, "");
    // The certificate is stored under the data folder, named after SYS_ID. The file holds the
    // decoded bytes, so its size is that of the Base64 text after decoding.
    std::filesystem::path cer = folder_ / "CAFiles" / (created->sysId + ".cer");
    ASSERT_TRUE(std::filesystem::exists(cer));
    EXPECT_EQ(std::filesystem::file_size(cer), Base64Decode(peer_->AccountCertificate()).size());

    // A taken name: A0106 refuses and no code is sent.
    peer_->ClearLog();
    EXPECT_EQ(client.RegisteredPhoneVerificationCode(server_, name, phone), 5);
    EXPECT_EQ(peer_->Commands(), std::vector<std::string>{"A0106"});
    // A wrong code refuses the registration and keeps the record.
    peer_->SetRegistrationMails({});
    // A new name is needed, since erin is taken and would be refused with 5 before the code could
    // matter.
    info.OBJ_ID = "erin2";
    info.CODE = "000000";
    EXPECT_EQ(client.RegisteredSafecenterAccount(server_, &info, &mail), 7);
    EXPECT_EQ(static_cast<EmailInfo::tagEmailInfo*>(mail)->EML_ACNT, "erin@example.org");
}

TEST_F(WardhollowDll, PasswordRecoveryAndChange)
{
    peer_->AddAccount("frank", "old", "13900004444");
    peer_->SetVerificationCode("112233");
    CWardhollowDll client;
    EXPECT_EQ(client.FindPhoneVerificationCode(server_, "13900004444"), 0);
    EXPECT_EQ(peer_->Bodies("A0107").at(0)["vobjTWdRegistCode"]["OPTYPE"].asString(), "11");
    // A wrong code ends the recovery before A0109 is sent, so the new password given here does not
    // go out in that request.
    EXPECT_EQ(client.RetrievePasswordWardhollow(server_, "13900004444", "x", "999999"), 7);
    EXPECT_TRUE(peer_->Bodies("A0109").empty());

    // Recovery and change both take digests from the caller. The sign-in afterwards uses the clear
    // text and works because it digests to the same value.
    std::string newDigest = Md5Hex("new");
    EXPECT_EQ(client.RetrievePasswordWardhollow(server_, "13900004444", newDigest.c_str(), "112233"), 0);
    EXPECT_EQ(peer_->Bodies("A0109").at(0)["vobjUpLoginAcnt"]["type"].asString(), "forget");
    // SignIn leaves the existing account alone, so success here can only come from the password
    // set through A0109.
    EXPECT_EQ(SignIn(client, "frank", "new"), 0);

    std::string newer = Md5Hex("newer");
    // A wrong old password changes nothing: the next call still succeeds with the digest of the
    // former one.
    EXPECT_EQ(client.ModifyPasswordWardhollow(server_, "frank", "13900004444", "bad", newer.c_str()), 4);
    EXPECT_EQ(
        client.ModifyPasswordWardhollow(server_, "frank", "13900004444", newDigest.c_str(), newer.c_str()),
        0);
    EXPECT_EQ(SignIn(client, "frank", "newer"), 0);
}

TEST_F(WardhollowDll, StoredSecretTravelsAsDigests)
{
    CWardhollowDll client;
    peer_->AddAccount("gina", "pw", "13900005555");
    peer_->FindAccount("gina")->secret = "s3cret";
    ASSERT_EQ(SignIn(client, "gina", "pw"), 0);
    // Six characters and the terminator fit exactly. On return size is the text length without the
    // terminator, here 6.
    char exact[7];
    int size = sizeof(exact);
    ASSERT_EQ(client.ReceivePassword(server_, exact, size), 0);
    EXPECT_STREQ(exact, "s3cret");
    EXPECT_EQ(size, 6);
    char small[6] = "keep";
    // size goes in as the buffer's capacity and comes out changed, so it is set again before each
    // call.
    size = sizeof(small);
    // One byte too few: the call fails with 1, leaves the buffer untouched and sets size to the 7
    // bytes needed, terminator included.
    EXPECT_EQ(client.ReceivePassword(server_, small, size), 1);
    EXPECT_STREQ(small, "keep");
    EXPECT_EQ(size, 7);

    std::string oldSecret = "s3cret", newSecret = "n3w";
    ASSERT_EQ(client.UpdatePassword(server_, oldSecret, newSecret), 0);
    Json::Value body = peer_->Bodies("A0402").at(0);
    EXPECT_EQ(body["vobjClientReqEncrypt"]["OLD_ENSCRYPT"].asString(), Md5Hex("s3cret"));
    EXPECT_EQ(body["vobjClientReqEncrypt"]["NEW_ENSCRYPT"].asString(), Md5Hex("n3w"));
    // Searches the whole body, so the clear secret is ruled out in other fields too.
    EXPECT_EQ(body.toStyledString().find("s3cret"), std::string::npos);
    // The first update replaced the stored secret, so the same old value is now wrong.
    EXPECT_EQ(client.UpdatePassword(server_, oldSecret, newSecret), 4);
}

TEST_F(WardhollowDll, BindingsAccumulateAndPasswordsNeverTravelInClear)
{
    CWardhollowDll client;
    ASSERT_EQ(SignIn(client, "hank", "pw"), 0);
    auto first = ClientMail("h1@example.org", "h1-secret");
    auto second = ClientMail("h2@example.org", "h2-secret");
    void* out = nullptr;
    ASSERT_EQ(client.Binding(server_, first, &out), 0);
    void* again = nullptr;
    ASSERT_EQ(client.Binding(server_, second, &again), 0);
    // Both calls hand out the same vector, which the client keeps and adds to. Keep the vector
    // pointer and not pointers to its elements, because growth may move them.
    EXPECT_EQ(out, again);
    auto* list = static_cast<std::vector<EmailInfo::tagEmailInfo>*>(out);
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ((*list)[0].EML_ACNT, "h1@example.org");
    // The client's list keeps the password in clear; only the copy in the request is encrypted.
    EXPECT_EQ((*list)[1].EML_PW_DATA, "h2-secret");

    Json::Value mail = peer_->Bodies("A0104").at(0)["vobjMailList"][0];
    std::string sent = mail["EML_PW_DATA"].asString();
    EXPECT_NE(sent, "h1-secret");
    std::string clear;
    // The password is encrypted on its own under the reply key, inside a body that is encrypted
    // again as a whole.
    ASSERT_TRUE(peer::Des3DecryptHex(kReplyKey, sent, clear));
    EXPECT_EQ(clear, "h1-secret");
    // ClientMail did set encryptseraddr, so its absence shows that the client leaves it out on
    // purpose.
    EXPECT_FALSE(mail["CONFIG_DATA"].isMember("encryptseraddr"));
    EXPECT_FALSE(mail.isMember("UKEY_FLAG"));

    std::string address = "h1@example.org";
    EXPECT_EQ(client.RemoveBinding(server_, address), 0);
    // The second removal finds nothing and gives 37, the result for server code 1101.
    EXPECT_EQ(client.RemoveBinding(server_, address), 37);
    // A refused binding leaves the list as it was.
    peer_->Script("A0104", Answer::Code, 1017);
    EXPECT_EQ(client.Binding(server_, first, &out), 22);
    // Still two entries, although h1 was removed at the server: RemoveBinding does not shorten
    // this list either. A fresh list comes from a status check.
    EXPECT_EQ(list->size(), 2u);
}

TEST_F(WardhollowDll, AddressConfigurationOfADomain)
{
    Json::Value data(Json::objectValue);
    data["pushmailseraddr"] = "push.example.org";
    data["updateseraddr"] = "update.example.org";
    data["securityaccountcenterseraddr"] = "sc.example.org";
    Json::Value params(Json::arrayValue);
    // The SSL port is simply the plain port plus one, 144 and 26, so that a mix-up of the two
    // fields would show.
    for (auto [proto, port] : {std::pair{"IMAP", 143}, std::pair{"SMTP", 25}}) {
        Json::Value p;
        p["agreeMent"] = proto;
        p["serverAdd"] = std::string(proto) + ".example.org";
        p["mailPort"] = port;
        p["sslPort"] = port + 1;
        params.append(p);
    }
    peer_->SetDomain("example.org", data, params);
    peer_->SetDomain("common", data, Json::Value(Json::arrayValue));

    CWardhollowDll client;
    std::string domain = "example.org";
    void* out = nullptr;
    ASSERT_EQ(client.GetAddressConfigurationInfo(server_, domain, &out), 0);
    auto* config = static_cast<AddressConfigurationInfo*>(out);
    EXPECT_EQ(config->domain, "example.org");
    EXPECT_EQ(config->updateseraddr, "update.example.org");
    EXPECT_EQ(config->securityaccountcenterseraddr, "sc.example.org");
    ASSERT_EQ(config->paramExtList.size(), 2u);
    EXPECT_EQ(config->paramExtList[1].agreeMent, "SMTP");
    EXPECT_EQ(config->paramExtList[1].sslPort, 26);

    domain = "common";
    ASSERT_EQ(client.GetAddressConfigurationInfo(server_, domain, &out), 0);
    config = static_cast<AddressConfigurationInfo*>(out);
    // The list from the first domain had two entries, so an empty one shows that old entries do
    // not stay behind.
    EXPECT_TRUE(config->paramExtList.empty());
    EXPECT_EQ(config->pushmailseraddr, "push.example.org");

    domain = "unknown.example";
    // The peer knows no such domain. The call gives 26 but still hands out a record, with an empty
    // domain instead of the one from the call before.
    EXPECT_EQ(client.GetAddressConfigurationInfo(server_, domain, &out), 26);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(static_cast<AddressConfigurationInfo*>(out)->domain, "");
}

TEST_F(WardhollowDll, ServerCodesFaultsAndMissingRepliesGiveTheirResults)
{
    const std::pair<int, int> codes[] = {
        {1, 2},     {2, 9},     {3, 38},    {4, 15},    {5, 16},    {6, 24},    {11, 23},   {1001, 31},
        {1003, 17}, {1004, 3},  {1005, 4},  {1006, 5},  {1007, 20}, {1008, 12}, {-1, 6},    {1009, 10},
        {1011, 19}, {1015, 7},  {1016, 21}, {1017, 22}, {1018, 18}, {1100, 26}, {1101, 37}, {1998, 42},
        {1999, 9},  {2000, 36}, {2202, 38}, {2207, 40}, {2209, 41}, {5000, 35}, {8258, 11}, {7, 1}};
    CWardhollowDll client;
    std::string domain = "example.org";
    void* out = nullptr;
    // Runs the code table over the network, so that transport, decryption and reply parsing are
    // covered together and not just the parser.
    for (auto [code, result] : codes) {
        peer_->Script("A0602", Answer::Code, code);
        EXPECT_EQ(client.GetAddressConfigurationInfo(server_, domain, &out), result) << code;
    }
    // A fault or an unreadable answer gives the general error 1, because something did come back.
    // A connection closed without an answer gives 39, as does a server that cannot be reached.
    peer_->Script("A0602", Answer::Fault);
    EXPECT_EQ(client.GetAddressConfigurationInfo(server_, domain, &out), 1);
    peer_->Script("A0602", Answer::Garbage);
    EXPECT_EQ(client.GetAddressConfigurationInfo(server_, domain, &out), 1);
    peer_->Script("A0602", Answer::Close);
    EXPECT_EQ(client.GetAddressConfigurationInfo(server_, domain, &out), 39);

    // Nothing listens on a port just released.
    SecurityCenterPeer gone(kCheckText, kReplyKey);
    ASSERT_TRUE(gone.Start());
    // The address is taken while the peer still runs, since it is needed after the port has been
    // released.
    std::string closed = gone.Server();
    gone.Stop();
    EXPECT_EQ(client.GetAddressConfigurationInfo(closed, domain, &out), 39);
}

TEST_F(WardhollowDll, HttpsServersAreCheckedAgainstTheirCertificate)
{
    SecurityCenterPeer tls(kCheckText, kReplyKey, true);
    ASSERT_TRUE(tls.Start());
    tls.SetDomain("example.org", Json::Value(Json::objectValue), Json::Value(Json::arrayValue));
    std::string server = tls.Server();
    // Makes sure the test really goes through TLS; with a plain address the checks below would
    // prove nothing about certificates.
    ASSERT_EQ(server.rfind("https://", 0), 0u);
    CWardhollowDll client;
    std::string domain = "example.org";
    void* out = nullptr;
    // Not trusted yet.
    EXPECT_EQ(client.GetAddressConfigurationInfo(server, domain, &out), 39);
    // The same client is used again after the change, so the certificate file is looked up for the
    // request and not fixed when the client is created.
    WardhollowSettings s = GetWardhollowSettings();
    s.caFile = tls.CaFile();
    SetWardhollowSettings(s);
    EXPECT_EQ(client.GetAddressConfigurationInfo(server, domain, &out), 0);
    // Only the second call appears in the log: the first was broken off before the peer received a
    // request.
    EXPECT_EQ(tls.Commands(), std::vector<std::string>{"A0602"});
}

TEST_F(WardhollowDll, CopiesKeepTheSignInButShareNoRecords)
{
    CWardhollowDll client;
    ASSERT_EQ(SignIn(client, "ivy", "pw"), 0);
    CWardhollowDll copy(client);
    EXPECT_EQ(copy.LoginInfo().WD_TOKEN, client.LoginInfo().WD_TOKEN);
    // Both strings are empty, yet the copy's status check succeeds, where a client without a
    // sign-in gets 31: the identity comes from the copied sign-in.
    std::string a, b;
    void* mine = nullptr;
    void* theirs = nullptr;
    ASSERT_EQ(copy.CheckStatus(server_, a, b, &theirs), 0);
    ASSERT_EQ(client.CheckStatus(server_, a, b, &mine), 0);
    // Both clients are still alive, so different addresses mean that each has a record of its own
    // and one can go without harming the other.
    EXPECT_NE(mine, theirs);
    CWardhollowDll assigned;
    // Assigned from the copy but compared with the original, so the identity has to survive two
    // steps.
    assigned = copy;
    EXPECT_EQ(assigned.CurrentAccount().SYS_ID, client.CurrentAccount().SYS_ID);
}

} // namespace

namespace {

TEST_F(WardhollowDll, CheckTextAndReplyKeyComeFromTheDeploymentSettings)
{
    // Writes the two values to config/Deployment.xml below the test's folder, the place the
    // settings are then read from.
    std::filesystem::create_directories(folder_ / "config");
    std::ofstream(folder_ / "config" / "Deployment.xml")
        << "<Deployment><SecurityCenterCheckText>" << kCheckText
        << "</SecurityCenterCheckText><SecurityCenterReplyKey>" << kReplyKey
        << "</SecurityCenterReplyKey></Deployment>";
    DeploymentSettings::SetBaseFolderForTesting(folder_.string());
    // The values set by the fixture have to go, or they would hide the file. The library's own
    // settings are cleared next, so that the following read fetches them again.
    DeploymentSettings::ClearValuesForTesting();
    ClearWardhollowSettings();
    WardhollowSettings s = GetWardhollowSettings();
    EXPECT_EQ(s.checkText, kCheckText);
    EXPECT_EQ(s.replyKey, kReplyKey);
    // The file names no host and the fixture's value is gone, so the settings have to supply a
    // default themselves.
    EXPECT_FALSE(s.defaultHost.empty());

    CWardhollowDll client;
    // The sign-in and the binding show that the values from the file also work in real requests:
    // the peer has to accept the digests and be able to decrypt the password.
    ASSERT_EQ(SignIn(client, "jack", "pw"), 0);
    auto mail = ClientMail("jack@example.org", "jack-secret");
    void* list = nullptr;
    ASSERT_EQ(client.Binding(server_, mail, &list), 0);
    std::string clear;
    ASSERT_TRUE(peer::Des3DecryptHex(
        kReplyKey, peer_->Bodies("A0104").at(0)["vobjMailList"][0]["EML_PW_DATA"].asString(), clear));
    EXPECT_EQ(clear, "jack-secret");
    // Takes the base folder away from folder_, which TearDown is about to delete.
    DeploymentSettings::SetBaseFolderForTesting("");
}

} // namespace
