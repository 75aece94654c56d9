// Withdraw and re-send from the mail list over the real engine, Dovecot, the
// test SMTP server and the security-center peer: the rows leave at once, the
// worker acts on the servers, and the next fill shows what they hold.
#include "readpane/ReadPaneFixture.h"
#include "readpane/SecureSignIn.h"

#include "engine/send/SendTestHelpers.h"
#include "peers/security_center/SecurityCenterPeer.h"
#include "peers/sm9_keyserver/Sm9KeyServerPeer.h"

#include "client/ui/frame/UIText.h"
#include "client/ui/mailview/EmailDetail.h"
#include "client/ui/mailview/MailAction.h"
#include "common/DeploymentSettings.h"
#include "common/PathHelpers.h"

#include <algorithm>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <set>
#include <sys/socket.h>

using namespace readpane_test;

namespace {

const char kCheckText[] = "Tk7#pQ2wZx9";
const char kReplyKey[] = "R3plyK3y-0123456789abcdX";

std::vector<std::wstring> g_boxes;

int RecordBox(const std::wstring& caption, HWND, const std::wstring& text, int)
{
    g_boxes.push_back(caption + L"|" + text);
    return IDOK;
}

// A local port nobody listens on: the SMTP server "down".
int ClosedPort()
{
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t n = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
    close(s);
    return ntohs(a.sin_port);
}

class MailActionsSecure : public ReadPaneServer
{
protected:
    static void SetUpTestSuite()
    {
        peer_ = new SecurityCenterPeer(kCheckText, kReplyKey);
        ASSERT_TRUE(peer_->Start());
        sm9_ = new Sm9KeyServerPeer;
        ASSERT_TRUE(sm9_->Start());
    }
    static void TearDownTestSuite()
    {
        delete sm9_;
        delete peer_;
        sm9_ = nullptr;
        peer_ = nullptr;
    }
    void SetUp() override
    {
        user = "wanda@example.test";
        DeploymentSettings::SetValueForTesting("SecurityCenterCheckText", kCheckText);
        DeploymentSettings::SetValueForTesting("SecurityCenterReplyKey", kReplyKey);
        DeploymentSettings::SetValueForTesting("SecurityCenterDefaultHost", "sc.example.invalid");
        ReadPaneServer::SetUp();
        sm9_->AddAccount(user, "sm9-" + user);
        // The envelope's picture comes from the program folder of the sender.
        const char* source = std::getenv("MAIL_SOURCE_DIR");
        ASSERT_TRUE(source);
        fs::create_directories(fs::path(GetModuleDirA()) / "config");
        fs::copy_file(fs::path(source) / "skin/settings/config/evl.png",
                      fs::path(GetModuleDirA()) / "config" / "evl.png", fs::copy_options::overwrite_existing);
        if (!second->FolderExists("Sent"))
            second->CreateFolder("Sent");
        g_boxes.clear();
        g_pfnMailViewMessageBox = &RecordBox;
        // Every started worker runs on a thread the test joins.
        SetMailActionHook([this](MailActionRecord* r) {
            workers.emplace_back(MailActionThreadProc, r);
            return true;
        });
        tag = std::to_string(getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    }
    void TearDown() override
    {
        JoinWorkers();
        SetMailActionHook(nullptr);
        g_pfnMailViewMessageBox = nullptr;
        ReadPaneServer::TearDown();
        DeploymentSettings::ClearValuesForTesting();
    }
    void AdjustAccount(MailAccountInfo& a) override
    {
        a = servers.Account(user, true, true);
        a.aEncryptSerAddr = Utf8ToWide(sm9_->Server());
        smtpPort = a.aSmtpPort;
    }
    // The engine's copy of the account, as an edit of its settings leaves it.
    void SetSmtpPort(int port)
    {
        std::lock_guard<std::recursive_mutex> lock(center->Model().Mutex());
        EmailAccount* a = nullptr;
        ASSERT_TRUE(center->Model().FindEmailAccount(account.aEmailAddress, a));
        a->account.aSmtpPort = port;
    }
    std::string Maildir() { return servers.Get("MAIL_HOME") + "/" + user + "/Maildir"; }

    void JoinWorkers()
    {
        for (std::thread& t : workers)
            t.join();
        workers.clear();
        DuiPumpPending();
    }

    // Signs the engine in to the security center with the test user bound.
    void SignIn() { SignInBound(*center, servers, user, *peer_, *sm9_, "ma-" + tag, "13900007777"); }

    // Sends to the test user as the compose window does; the final status.
    int32_t Send(const std::string& subject, int32_t kind)
    {
        MailEnvelope mail;
        mail.mAccountAddress = Utf8ToWide(user);
        mail.mTo = Utf8ToWide(user);
        mail.mSubject = Utf8ToWide(subject);
        mail.mMailType = kind;
        SafeMailOptions o;
        OptionsFromMailKind(kind, o);
        sendtest::Results results;
        EXPECT_TRUE(center->SendEmail(mail, "<html><body><p>words of " + subject + "</p></body></html>", &o,
                                      &sendtest::Results::Proc, &results));
        EXPECT_TRUE(sendtest::WaitForSends(*center));
        const auto told = results.Get();
        return told.empty() || told.back().code != kTaskSendEnded ? 0 : told.back().value;
    }

    // The panel over the started engine, as the main window holds it.
    void Open(const std::function<void()>& prepare)
    {
        ReceiveFolder(0, prepare);
        g_pEmailWnd = panel;
    }
    void Show(const std::wstring& folderPath)
    {
        {
            std::lock_guard<std::mutex> hold(g_CurrentAccountNameLock);
            g_CurrentAccountName = account.aEmailAddress;
            g_SelectedFolderName = folderPath;
        }
        panel->ShowFolderMails(folderPath);
        ASSERT_TRUE(WaitForFolderRows(*panel));
    }
    // This test's subjects in the list and on the server.
    std::set<std::string> Listed()
    {
        std::lock_guard<std::recursive_mutex> lock(panel->m_csMailList);
        std::set<std::string> out;
        for (const MailEnvelope& m : MailRowEnvelopes(g_EmailEnvelopVector))
            if (WideToUtf8(m.mSubject).find(tag) != std::string::npos)
                out.insert(WideToUtf8(m.mSubject));
        return out;
    }
    std::set<std::string> OnServer(const std::string& f)
    {
        std::set<std::string> out;
        for (const std::string& s : second->Subjects(f))
            if (s.find(tag) != std::string::npos)
                out.insert(s);
        return out;
    }
    // The peer's rules of this test user (uploads carry no title).
    std::set<std::string> Rules()
    {
        std::set<std::string> ids;
        for (const auto& [id, rule] : peer_->Rules())
            if (rule.owner == user)
                ids.insert(id);
        return ids;
    }
    // One mail is clicked; several are added to the selection.
    void SelectSubjects(const std::set<std::string>& subjects)
    {
        if (subjects.size() == 1) {
            const int row = RowOfSubject(Utf8ToWide(*subjects.begin()));
            ASSERT_GE(row, 0);
            list->ClearSelection();
            Select(row);
            return;
        }
        list->ClearSelection();
        for (const std::string& s : subjects) {
            const int row = RowOfSubject(Utf8ToWide(s));
            ASSERT_GE(row, 0) << s;
            list->AddToSelection(row);
        }
    }

    std::string tag;
    int smtpPort = 0;
    std::vector<std::thread> workers;
    static SecurityCenterPeer* peer_;
    static Sm9KeyServerPeer* sm9_;
};

SecurityCenterPeer* MailActionsSecure::peer_ = nullptr;
Sm9KeyServerPeer* MailActionsSecure::sm9_ = nullptr;

} // namespace

// Withdrawing a secure envelope and a plain mail of Sent: the envelope's rule
// goes from the peer, then the mail from the server; the plain mail and the
// other envelope stay, in the list and on the server.
TEST_F(MailActionsSecure, WithdrawRemovesTheRuleThenTheMailOnTheServer)
{
    const std::string gone = "withdrawn " + tag, kept = "kept " + tag, plain = "plain " + tag,
                      sm9 = "sm9 rights " + tag;
    Open([&] {
        SignIn();
        EXPECT_GT(Send(gone, 1000002), 0);
        EXPECT_GT(Send(kept, 2), 0);
        EXPECT_GT(Send(plain, 0), 0);
        // An SM9 mail with rights digits but no envelope has nothing to withdraw.
        EXPECT_GT(Send(sm9, 100001), 0);
    });
    panel->m_bSafeCenterLogin = 1;
    // One rule per envelope mail.
    const std::set<std::string> rules = Rules();
    ASSERT_EQ(rules.size(), 2u);
    Show(L"Sent");
    ASSERT_EQ(Listed(), (std::set<std::string>{gone, kept, plain, sm9}));
    ASSERT_EQ(OnServer("Sent"), Listed());

    SelectSubjects({gone, plain, sm9});
    panel->RunMailCommand(L"menu_Withdrawal");
    // The rows leave before the worker has run.
    EXPECT_EQ(Listed(), (std::set<std::string>{kept, plain, sm9}));
    JoinWorkers();
    EXPECT_TRUE(g_boxes.empty());
    const std::set<std::string> left = Rules();
    EXPECT_EQ(left.size(), 1u);
    EXPECT_TRUE(std::includes(rules.begin(), rules.end(), left.begin(), left.end()));
    EXPECT_EQ(OnServer("Sent"), (std::set<std::string>{kept, plain, sm9}));
    Show(L"Sent");
    EXPECT_EQ(Listed(), OnServer("Sent"));

    // Signed out: nothing goes, and the sign-in window is asked for.
    int signIns = 0;
    panel->m_fnShowAddSafeMailWnd = [&] { ++signIns; };
    panel->m_bSafeCenterLogin = 0;
    SelectSubjects({kept});
    panel->RunMailCommand(L"menu_Withdrawal");
    JoinWorkers();
    EXPECT_EQ(signIns, 1);
    EXPECT_EQ(Rules(), left);
    Show(L"Sent");
    EXPECT_EQ(Listed(), (std::set<std::string>{kept, plain, sm9}));
    EXPECT_EQ(OnServer("Sent"), Listed());

    // Signed in again, the other envelope goes with its rule.
    panel->m_bSafeCenterLogin = 1;
    SelectSubjects({kept});
    panel->RunMailCommand(L"menu_Withdrawal");
    JoinWorkers();
    EXPECT_TRUE(Rules().empty());
    EXPECT_EQ(OnServer("Sent"), (std::set<std::string>{plain, sm9}));
}

// A secure mail left in the sending folder while the SMTP server was down:
// re-sent while it is still down, the failure shows once on the interface
// thread and the mail stays; re-sent when it is back, the packed mail goes
// out as it was stored (no second rule), lands in Sent and leaves the folder.
TEST_F(MailActionsSecure, ResendFromTheSendingFolderFailsThenDelivers)
{
    const std::string subject = "resent " + tag;
    int32_t failure = 0;
    std::set<std::string> before;
    Open([&] {
        SignIn();
        before = Rules();
        SetSmtpPort(ClosedPort());
        failure = Send(subject, 1100002);
    });
    ASSERT_LT(failure, 0);
    // The rule went up when the mail was packed, before the failed delivery.
    const std::set<std::string> rules = Rules();
    ASSERT_EQ(rules.size(), before.size() + 1);
    Show(kSendingFolderName);
    ASSERT_EQ(Listed(), std::set<std::string>{subject});

    SelectSubjects({subject});
    panel->RunMailCommand(L"menu_Send_Deliver");
    JoinWorkers();
    ASSERT_TRUE(toolkit_test::PumpUntilTrue([&] { return !g_boxes.empty() && center->PendingSendCount() == 0; }, 60));
    DuiPumpPending();
    EXPECT_EQ(g_boxes, std::vector<std::wstring>{UIText[10349] + L"|" + UIText[ResendFailureTextId(failure)]});
    Show(kSendingFolderName);
    EXPECT_EQ(Listed(), std::set<std::string>{subject});

    // The server is back.
    SetSmtpPort(smtpPort);
    g_boxes.clear();
    SelectSubjects({subject});
    panel->RunMailCommand(L"menu_Send_Deliver");
    JoinWorkers();
    const std::string delivered = sendtest::FindDelivered(Maildir(), "Subject: " + subject);
    ASSERT_FALSE(delivered.empty());
    EXPECT_NE(delivered.find("X-QELM-Security"), std::string::npos);
    EXPECT_EQ(delivered.find("words of " + subject), std::string::npos);
    ASSERT_TRUE(toolkit_test::PumpUntilTrue([&] { return center->PendingSendCount() == 0; }, 60));
    DuiPumpPending();
    EXPECT_TRUE(g_boxes.empty());
    EXPECT_EQ(Rules(), rules);
    EXPECT_EQ(OnServer("Sent"), std::set<std::string>{subject});
    Show(kSendingFolderName);
    EXPECT_TRUE(Listed().empty());
    Show(L"Sent");
    EXPECT_EQ(Listed(), std::set<std::string>{subject});
}

// Withdrawn from a detail window on the mail the pane shows: the pane lets
// go of it, its row leaves at once, the window closes, and the worker takes
// the rule from the peer and the mail from the server; the other stays.
TEST_F(MailActionsSecure, DetailWindowWithdrawsItsMailAndThePaneLetsGo)
{
    const std::string gone = "detail withdrawn " + tag, kept = "detail kept " + tag;
    std::set<std::string> before;
    Open([&] {
        SignIn();
        before = Rules();
        EXPECT_GT(Send(gone, 2), 0);
        EXPECT_GT(Send(kept, 2), 0);
    });
    panel->m_bSafeCenterLogin = 1;
    ASSERT_EQ(Rules().size(), before.size() + 2);
    Show(L"Sent");
    SelectSubjects({gone});
    const MailEnvelope mail = MailOfRow(RowOfSubject(Utf8ToWide(gone)));
    ASSERT_EQ(panel->m_emailID, mail.ID);
    auto* d = new CEmailDetail(mail, account.aEmailAddress, L"Sent", panel, false, L"");
    panel->m_vecDetailWnds.push_back(d);
    ASSERT_NE(d->CreateAndShow(false), nullptr);
    DuiPumpPending();

    const size_t calls = page->calls.size();
    d->OnMenuCommand(L"menu_Withdrawal");
    EXPECT_EQ(ArgsOf(L"SetNoMail", calls).size(), 1u);
    EXPECT_EQ(Listed(), std::set<std::string>{kept});
    EXPECT_TRUE(toolkit_test::PumpUntilTrue([&] { return panel->m_vecDetailWnds.empty(); }, 10));
    JoinWorkers();
    EXPECT_TRUE(g_boxes.empty());
    EXPECT_EQ(Rules().size(), before.size() + 1);
    EXPECT_EQ(OnServer("Sent"), std::set<std::string>{kept});
    Show(L"Sent");
    EXPECT_EQ(Listed(), std::set<std::string>{kept});
}
