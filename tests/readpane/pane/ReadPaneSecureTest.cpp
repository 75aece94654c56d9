// Secure mail in the reading pane over the real engine, Dovecot, the
// security-center peer and the SM9 key-server peer: the notice before
// decryption, the password prompts, the decrypted body with the mail's
// rights, the read receipt, one decryption at a time, and a withdrawn mail.
#include "readpane/ReadPaneFixture.h"
#include "readpane/RelayedServer.h"
#include "readpane/SecureSignIn.h"

#include "engine/send/SendTestHelpers.h"
#include "peers/security_center/SecurityCenterPeer.h"
#include "peers/sm9_keyserver/Sm9KeyServerPeer.h"

#include "client/secure/SecureRecords.h"
#include "client/secure/Sm9Mail.h"
#include "client/ui/compose/AttachmentListElement.h"
#include "client/ui/compose/WriteWnd.h"
#include "client/ui/frame/MainFrameWnd.h"
#include "client/ui/mailview/EmailDetail.h"
#include "client/ui/mailview/EmailWndReadPaneRecords.h"
#include "client/ui/mailview/MailAction.h"
#include "client/ui/mailview/SecureMailContent.h"
#include "client/ui/small/MailViewCalls.h"
#include "client/ui/small/MailViewInstall.h"
#include "client/ui/small/SecurityPasswordWnd.h"
#include "common/BackgroundJobs.h"
#include "common/DeploymentSettings.h"
#include "common/MailCache.h"
#include "common/PathHelpers.h"
#include "platform/dui/Offscreen.h"

using namespace readpane_test;

namespace {

const char kCheckText[] = "Tk7#pQ2wZx9";
const char kReplyKey[] = "R3plyK3y-0123456789abcdX";

struct Boxes
{
    std::vector<std::wstring> texts;
    std::function<void(const std::wstring&)> onShow;
};
Boxes g_boxes;

// The boxes shown, for a failure's message.
std::string BoxTexts()
{
    std::string all;
    for (const std::wstring& text : g_boxes.texts)
        all += "[" + WideToUtf8(text) + "]";
    return all;
}

int RecordBox(const std::wstring&, HWND, const std::wstring& text, int)
{
    g_boxes.texts.push_back(text);
    if (g_boxes.onShow)
        g_boxes.onShow(text);
    return 1;
}

// Answers the view's password prompts from inside their modal loops: by
// typing and pressing Enter, or closing the prompt when the answer is empty.
class PromptAnswerer
{
public:
    explicit PromptAnswerer(CEmailWnd* view) : m_view(view)
    {
        m_driver = DuiCreateWindow(
            [this](HWND self, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
                if (msg != WM_USER)
                    return DefWindowProc(self, msg, w, l);
                const std::wstring name = m_opening;
                HWND prompt = FindWindow(nullptr, name.c_str());
                if (!prompt)
                    return 0;
                ++m_seen[name];
                const std::wstring answer = m_answers[name];
                if (answer.empty()) {
                    PostMessage(prompt, WM_CLOSE, 0, 0);
                } else {
                    DuiLib::Offscreen::Type(prompt, answer);
                    DuiLib::Offscreen::Key(prompt, VK_RETURN);
                }
                return 0;
            },
            L"PromptAnswerer", L"", WS_POPUP, 0, nullptr, 0, 0, 1, 1, nullptr);
        view->m_fnPromptOpening = [this](const wchar_t* window) {
            m_opening = window;
            PostMessage(m_driver, WM_USER, 0, 0);
        };
    }
    ~PromptAnswerer()
    {
        m_view->m_fnPromptOpening = nullptr;
        DestroyWindow(m_driver);
    }
    void Answer(const std::wstring& window, const std::wstring& text) { m_answers[window] = text; }
    int Seen(const std::wstring& window) { return m_seen[window]; }

private:
    CEmailWnd* m_view;
    HWND m_driver = nullptr;
    std::wstring m_opening;
    std::map<std::wstring, std::wstring> m_answers;
    std::map<std::wstring, int> m_seen;
};

class ReadPaneSecure : public ReadPaneServer
{
protected:
    ReadPaneSecure() { user = "sybil@example.test"; }
    static void SetUpTestSuite()
    {
        center_ = new SecurityCenterPeer(kCheckText, kReplyKey);
        ASSERT_TRUE(center_->Start());
        sm9_ = new Sm9KeyServerPeer;
        ASSERT_TRUE(sm9_->Start());
    }
    static void TearDownTestSuite()
    {
        delete sm9_;
        delete center_;
        sm9_ = nullptr;
        center_ = nullptr;
    }
    void SetUp() override
    {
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
        g_boxes = Boxes();
        g_pfnMailViewMessageBox = &RecordBox;
        // The prompts hand the typed SM9 password to the view as the program does.
        InstallSmallWindowsInMailView();
    }
    void TearDown() override
    {
        SetMailActionHook(nullptr);
        SmallMailView() = SmallMailViewCalls();
        g_pfnMailViewMessageBox = nullptr;
        g_boxes = Boxes();
        ReadPaneServer::TearDown();
        DeploymentSettings::ClearValuesForTesting();
    }

    // Bound to the security center over TLS, with the SM9 key server.
    void AdjustAccount(MailAccountInfo& a) override
    {
        a = servers.Account(user, true, true);
        a.aEncryptSerAddr = Utf8ToWide(sm9_->Server());
    }

    // Signs the panel's engine in to the security center with the test
    // user bound, and sets the SM9 text and the secure-mail password.
    void SignIn()
    {
        const std::string name = "rp-" + std::to_string(getpid()) + "-" +
                                 ::testing::UnitTest::GetInstance()->current_test_info()->name();
        SignInBound(*center, servers, user, *center_, *sm9_, name, "13900008888");
    }

    // Sends a secure mail to the test user and copies what arrived into the
    // test's folder; returns the marker text of its body.
    std::string SendSecure(const std::string& subject, int mode, const SafeMailOptions& options,
                           const EmailAttachList& files = {})
    {
        const std::string marker = "secret words of " + subject;
        MailEnvelope mail;
        mail.mAccountAddress = Utf8ToWide(user);
        mail.mTo = Utf8ToWide(user);
        mail.mSubject = Utf8ToWide(subject);
        mail.mMailType = mode;
        mail.mAttachmentList = files;
        SafeMailOptions o = options;
        sendtest::Results results;
        EXPECT_TRUE(center->SendEmail(mail, "<html><body><p>" + marker + "</p></body></html>", &o,
                                      &sendtest::Results::Proc, &results));
        EXPECT_TRUE(sendtest::WaitForSends(*center));
        const auto told = results.Get();
        EXPECT_TRUE(!told.empty() && told.back().code == kTaskSendEnded && told.back().value > 0)
            << subject << ": " << (told.empty() ? -999 : told.back().value);
        const std::string delivered = sendtest::FindDelivered(Maildir(), "Subject: " + subject);
        EXPECT_FALSE(delivered.empty()) << subject;
        EXPECT_EQ(delivered.find(marker), std::string::npos);
        uids[subject] = second->Append(folder, delivered);
        return marker;
    }
    std::string Maildir() { return servers.Get("MAIL_HOME") + "/" + user + "/Maildir"; }

    // Read receipts in the test user's inbox.
    size_t Receipts()
    {
        const auto subjects = second->Subjects("INBOX");
        return static_cast<size_t>(std::count(subjects.begin(), subjects.end(), WideToUtf8(UIText[10075])));
    }

    size_t Commands(const std::string& cmd)
    {
        const auto all = center_->Commands();
        return static_cast<size_t>(std::count(all.begin(), all.end(), cmd));
    }
    size_t BodiesWith(const std::string& marker)
    {
        size_t n = 0;
        for (const std::wstring& b : ArgsOf(L"SetMailContect"))
            n += b.find(Utf8ToWide(marker)) != std::wstring::npos;
        return n;
    }
    void Decrypt() { ASSERT_TRUE(page->PageCallsExternal(L"ClickDecry", {})); }
    bool WaitIdle()
    {
        return toolkit_test::PumpUntilTrue(
            [&] { return panel->m_nDecryptingID == -1 && CEmailWnd::PendingReadPaneRecords() == 0; }, 60);
    }
    bool ToolbarShows(const wchar_t* name)
    {
        DuiLib::CControlUI* c = panel->GetManager()->FindControl(name);
        return c && c->IsVisible();
    }

    // Two secure-envelope mails received, signed in; handed-over actions recorded.
    void ReceiveTwoEnvelopes(const std::string& first, const std::string& second,
                             std::vector<MailActionRecord>& handed)
    {
        ReceiveFolder(2, [&] {
            SignIn();
            SafeMailOptions none;
            SendSecure(first, 2, none);
            SendSecure(second, 2, none);
        });
        panel->m_bSafeCenterLogin = 1;
        SetMailActionHook([&handed](MailActionRecord* r) {
            handed.push_back(*r);
            delete r;
            return true;
        });
    }
    // The decryption worker's answer for a mail its sender withdrew (40).
    std::unique_ptr<SecureMailContent> WithdrawnAnswer(const MailEnvelope& mail)
    {
        auto result = std::make_unique<SecureMailContent>();
        result->mailId = mail.ID;
        result->kind = 2;
        result->account = Utf8ToWide(user);
        result->folder = Utf8ToWide(folder);
        result->code = 40;
        return result;
    }
    static void ExpectHandedOverForDeletion(const std::vector<MailActionRecord>& handed, const MailEnvelope& mail)
    {
        ASSERT_EQ(handed.size(), 1u);
        EXPECT_EQ(handed[0].m_strCommand, L"menu_Final_Delete");
        ASSERT_EQ(handed[0].m_vecMails.size(), 1u);
        EXPECT_EQ(handed[0].m_vecMails[0].ID, mail.ID);
    }

    std::map<std::string, std::string> uids;
    static SecurityCenterPeer* center_;
    static Sm9KeyServerPeer* sm9_;
};

SecurityCenterPeer* ReadPaneSecure::center_ = nullptr;
Sm9KeyServerPeer* ReadPaneSecure::sm9_ = nullptr;

TEST_F(ReadPaneSecure, DecryptsAfterThePromptsAndAppliesTheRights)
{
    const std::string tag = std::to_string(getpid());
    std::string sm9, envelope, both;
    ReceiveFolder(3, [&] {
        SignIn();
        SafeMailOptions plain;
        sm9 = SendSecure("sm9 " + tag, 1, plain);
        SafeMailOptions rights;
        rights.readReceipt = 1;
        rights.readOnly = 1;
        rights.forbidForward = 1;
        envelope = SendSecure("envelope " + tag, 2, rights);
        SafeMailOptions once;
        once.destroyAfterReading = 1;
        both = SendSecure("both " + tag, 3, once);
    });
    panel->m_bSafeCenterLogin = 1;
    PromptAnswerer prompts(panel);
    prompts.Answer(CSmAccount::Title(), Utf8ToWide("sm9-" + user));
    prompts.Answer(L"ShowSafeEmailPassword", L"mail-pw");

    // Before decryption: the header and the notice, no body, and unread.
    const int sm9Row = RowOfSubject(Utf8ToWide("sm9 " + tag));
    ASSERT_GE(sm9Row, 0);
    const MailEnvelope sm9Mail = MailOfRow(sm9Row);
    Select(sm9Row);
    ASSERT_TRUE(toolkit_test::PumpUntilTrue([&] { return !ArgsOf(L"SetMailSafeTag").empty(); }, 30));
    EXPECT_EQ(ArgsOf(L"SetMailSafeTag").back(), L"1");
    EXPECT_FALSE(ArgsOf(L"SetMailSuject").empty());
    EXPECT_TRUE(ArgsOf(L"SetMailContect").empty());
    EXPECT_EQ(panel->m_nShownMailProtection, 1);
    EXPECT_EQ(second->Flags(folder, uids["sm9 " + tag]) & vmime::net::message::FLAG_SEEN, 0);

    // SM9: the SM9 prompt, then the body, and the mail turns read.
    Decrypt();
    ASSERT_TRUE(toolkit_test::PumpUntilTrue([&] { return BodiesWith(sm9) == 1; }, 60))
        << prompts.Seen(CSmAccount::Title()) << " boxes " << g_boxes.texts.size() << " state " << panel->m_nDecryptingID
        << " pw " << WideToUtf8(panel->Sm9PasswordOf(Utf8ToWide(user)));
    EXPECT_EQ(prompts.Seen(CSmAccount::Title()), 1);
    EXPECT_EQ(prompts.Seen(L"ShowSafeEmailPassword"), 0);
    EXPECT_EQ(ArgsOf(L"SetMailSafeTag").back(), L"0");
    EXPECT_EQ(panel->Sm9PasswordOf(Utf8ToWide(user)), Utf8ToWide("sm9-" + user));
    EXPECT_EQ(panel->m_nSm9DecryptedID, sm9Mail.ID);
    EXPECT_TRUE(MailOfRow(sm9Row).mIsRead);
    EXPECT_TRUE(WaitFlags(uids["sm9 " + tag], vmime::net::message::FLAG_SEEN,
                          vmime::net::message::FLAG_SEEN));
    EXPECT_TRUE(g_boxes.texts.empty());

    // The envelope: two clicks, one decryption; the secure-mail password
    // prompt; read-only attachments and limited forwarding; one receipt.
    const int envRow = RowOfSubject(Utf8ToWide("envelope " + tag));
    const MailEnvelope envMail = MailOfRow(envRow);
    Select(envRow);
    ASSERT_TRUE(toolkit_test::PumpUntilTrue([&] { return ArgsOf(L"SetMailSafeTag").back() == L"2"; }, 30));
    const size_t rules = Commands("A0705");
    const size_t receipts = Receipts();
    // A receipt goes out through the mail-action worker, started as the
    // decrypted body is shown; each start is counted on its way.
    auto receiptsStarted = std::make_shared<std::atomic<int>>(0);
    SetMailActionHook([receiptsStarted](MailActionRecord* r) {
        *receiptsStarted += r->m_strCommand == L"readreceipt";
        return false;
    });
    Decrypt();
    Decrypt();
    ASSERT_TRUE(toolkit_test::PumpUntilTrue([&] { return BodiesWith(envelope) >= 1; }, 60));
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(BodiesWith(envelope), 1u);
    EXPECT_EQ(Commands("A0705"), rules + 1);
    EXPECT_EQ(prompts.Seen(L"ShowSafeEmailPassword"), 1);
    EXPECT_EQ(panel->m_bSecurePasswordReady.load(), 1);
    EXPECT_EQ(panel->m_nShownMailProtection, 2);
    EXPECT_EQ(panel->m_nEnvelopeDecryptedID, envMail.ID);
    EXPECT_FALSE(panel->m_strDecryptedBody.empty());
    EXPECT_TRUE(ToolbarShows(L"btnmailanswer"));
    EXPECT_FALSE(ToolbarShows(L"btnmailforward"));
    EXPECT_TRUE(WaitFlags(uids["envelope " + tag], vmime::net::message::FLAG_SEEN,
                          vmime::net::message::FLAG_SEEN));
    ASSERT_TRUE(toolkit_test::PumpUntilTrue([&] { return Receipts() >= receipts + 1; }, 60));
    // Once read, a second decryption sends no other receipt.
    Decrypt();
    ASSERT_TRUE(toolkit_test::PumpUntilTrue([&] { return BodiesWith(envelope) == 2; }, 60));
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(receiptsStarted->load(), 1);
    // Every worker ended and every send done: a receipt sent meanwhile is in the inbox.
    ASSERT_TRUE(toolkit_test::PumpUntilTrue([] { return BackgroundJobs().Running() == 0; }, 60));
    ASSERT_TRUE(sendtest::WaitForSends(*center));
    EXPECT_EQ(Receipts(), receipts + 1);
    SetMailActionHook(nullptr);

    // Signed out, an envelope mail opens the sign-in window and decrypts nothing.
    int signIns = 0;
    panel->m_fnShowAddSafeMailWnd = [&] { ++signIns; };
    panel->m_bSafeCenterLogin = 0;
    Select(envRow);
    const size_t asked = Commands("A0705");
    Decrypt();
    DuiPumpPending();
    EXPECT_EQ(signIns, 1);
    EXPECT_EQ(panel->m_nDecryptingID, -1);
    EXPECT_EQ(Commands("A0705"), asked);
    panel->m_bSafeCenterLogin = 1;

    // A cancelled SM9 prompt: nothing decrypted, idle, no message.
    panel->SetSm9Password(Utf8ToWide(user), L"");
    prompts.Answer(CSmAccount::Title(), L"");
    Select(sm9Row);
    const size_t sm9Bodies = BodiesWith(sm9);
    Decrypt();
    DuiPumpPending();
    EXPECT_EQ(prompts.Seen(CSmAccount::Title()), 2);
    EXPECT_EQ(panel->m_nDecryptingID, -1);
    EXPECT_EQ(BodiesWith(sm9), sm9Bodies);
    EXPECT_TRUE(g_boxes.texts.empty());

    // A wrong SM9 password, in a run whose device the key server has not
    // signed in yet: refused, forgotten, nothing shown.
    {
        std::lock_guard<std::mutex> hold(Sm9EngineLock());
        Sm9EngineCache().clear();
    }
    UIText.Set(10338, L"text 10338");
    UIText.Set(10345, L"text 10345");
    prompts.Answer(CSmAccount::Title(), L"wrong-sm9-password");
    Decrypt();
    ASSERT_TRUE(toolkit_test::PumpUntilTrue([&] { return !g_boxes.texts.empty(); }, 60));
    ASSERT_TRUE(WaitIdle());
    ASSERT_EQ(g_boxes.texts.size(), 1u);
    EXPECT_TRUE(g_boxes.texts[0] == L"text 10338" || g_boxes.texts[0] == L"text 10345") << g_boxes.texts[0];
    EXPECT_TRUE(panel->Sm9PasswordOf(Utf8ToWide(user)).empty());
    EXPECT_EQ(BodiesWith(sm9), sm9Bodies);
    EXPECT_EQ(prompts.Seen(CSmAccount::Title()), 3);
    g_boxes.texts.clear();

    // The next attempt asks again.
    prompts.Answer(CSmAccount::Title(), Utf8ToWide("sm9-" + user));
    Decrypt();
    ASSERT_TRUE(toolkit_test::PumpUntilTrue([&] { return BodiesWith(sm9) == sm9Bodies + 1; }, 60));
    EXPECT_EQ(prompts.Seen(CSmAccount::Title()), 4);
    ASSERT_TRUE(WaitIdle());
    // Both layers, destroy after reading: no prompt (both passwords known).
    // Asked while the envelope's decryption may still run: it runs once,
    // and the envelope's late result shows nothing.
    const int bothRow = RowOfSubject(Utf8ToWide("both " + tag));
    const MailEnvelope bothMail = MailOfRow(bothRow);
    Select(envRow);
    Decrypt();
    const size_t envBodies = BodiesWith(envelope);
    Select(bothRow);
    Decrypt();
    ASSERT_TRUE(toolkit_test::PumpUntilTrue([&] { return BodiesWith(both) == 1; }, 60));
    ASSERT_TRUE(WaitIdle());
    DuiPumpPending();
    EXPECT_EQ(BodiesWith(both), 1u);
    EXPECT_EQ(BodiesWith(envelope), envBodies);
    EXPECT_EQ(panel->m_nPendingDecryptID, -2);
    EXPECT_EQ(panel->m_nReadOnceMailID, bothMail.ID);
    EXPECT_EQ(panel->m_nSm9DecryptedID, -5);
    EXPECT_FALSE(ToolbarShows(L"btnmailanswer"));
    EXPECT_EQ(prompts.Seen(L"ShowSafeEmailPassword"), 1);

    EXPECT_EQ(CEmailWnd::PendingReadPaneRecords(), 0u);
}

// A mail whose message is not in the cache yet (gone from it here) is no
// wrong password: the user is told it is still coming, the password stays,
// and once the message is in again it decrypts without a prompt.
TEST_F(ReadPaneSecure, AMailNotDownloadedYetIsSaidSoAndKeepsThePassword)
{
    const std::string tag = std::to_string(getpid());
    std::string first, later;
    ReceiveFolder(2, [&] {
        SignIn();
        SafeMailOptions plain;
        first = SendSecure("first " + tag, 1, plain);
        later = SendSecure("later " + tag, 1, plain);
    });
    panel->m_bSafeCenterLogin = 1;
    PromptAnswerer prompts(panel);
    prompts.Answer(CSmAccount::Title(), Utf8ToWide("sm9-" + user));
    const LanguageLibrary library("PellomirEN.so");
    ASSERT_NE(library.own, nullptr);

    Select(RowOfSubject(Utf8ToWide("first " + tag)));
    Decrypt();
    ASSERT_TRUE(toolkit_test::PumpUntilTrue([&] { return BodiesWith(first) == 1; }, 60)) << BoxTexts();
    ASSERT_TRUE(WaitIdle());
    ASSERT_EQ(prompts.Seen(CSmAccount::Title()), 1);

    const int laterRow = RowOfSubject(Utf8ToWide("later " + tag));
    ASSERT_GE(laterRow, 0);
    std::wstring eml;
    ASSERT_TRUE(MakeEmlPath(MailOfRow(laterRow).mSourceSaveFile, eml));
    ASSERT_TRUE(fs::remove(WideToUtf8(eml)));
    Select(laterRow);
    Decrypt();
    ASSERT_TRUE(toolkit_test::PumpUntilTrue([&] { return !g_boxes.texts.empty(); }, 60));
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(BoxTexts(), "[The mail is still being downloaded. Decrypt it again in a moment.]");
    EXPECT_EQ(panel->Sm9PasswordOf(Utf8ToWide(user)), Utf8ToWide("sm9-" + user));
    EXPECT_EQ(BodiesWith(later), 0u);

    // The decryption queued the message's download.
    ASSERT_TRUE(toolkit_test::PumpUntilTrue(
        [&] {
            std::wstring again;
            return MakeEmlPath(MailOfRow(RowOfSubject(Utf8ToWide("later " + tag))).mSourceSaveFile, again) &&
                   fs::exists(WideToUtf8(again));
        },
        60))
        << "the message was not downloaded again";
    g_boxes.texts.clear();
    Decrypt();
    ASSERT_TRUE(toolkit_test::PumpUntilTrue([&] { return BodiesWith(later) == 1; }, 60)) << BoxTexts();
    EXPECT_EQ(prompts.Seen(CSmAccount::Title()), 1);
    EXPECT_TRUE(g_boxes.texts.empty()) << BoxTexts();
}

TEST_F(ReadPaneSecure, DecryptedAttachmentsShowAsTilesWithTheirRights)
{
    const std::string tag = std::to_string(getpid());
    const fs::path source = root / "files";
    fs::create_directories(source);
    std::ofstream(source / "open.txt") << "open words";
    std::ofstream(source / "locked.txt") << "locked words";
    const std::wstring from = Utf8ToWide(source.string() + "/");
    const EmailAttachList files = {{L"open.txt", L"10", from, false}, {L"locked.txt", L"12", from, true}};
    ReceiveFolder(2, [&] {
        SignIn();
        SafeMailOptions none;
        SendSecure("with files " + tag, 2, none, files);
        SendSecure("without files " + tag, 2, none);
    });
    panel->m_bSafeCenterLogin = 1;
    ASSERT_TRUE(center->ReceivePassword(L"mail-pw"));
    panel->m_bSecurePasswordReady = 1;
    auto tiles = [&] {
        std::vector<std::pair<std::wstring, bool>> out;
        DuiLib::CContainerUI* list = panel->AttachmentTileList();
        if (list && list->GetParent()->IsVisible())
            for (int i = 0; i < list->GetCount(); ++i) {
                auto* t = static_cast<CAttachmentListElement*>(list->GetItemAt(i));
                out.emplace_back(GetAttachmentElementName(t).GetData(), t->m_attach.bReadOnly);
            }
        return out;
    };

    // Before decryption: the notice and no tiles.
    Select(RowOfSubject(Utf8ToWide("with files " + tag)));
    ASSERT_TRUE(toolkit_test::PumpUntilTrue([&] { return !ArgsOf(L"SetMailSafeTag").empty(); }, 30));
    EXPECT_TRUE(tiles().empty());
    Decrypt();
    ASSERT_TRUE(toolkit_test::PumpUntilTrue([&] { return !tiles().empty(); }, 60));
    ASSERT_TRUE(WaitIdle());
    using Tiles = std::vector<std::pair<std::wstring, bool>>;
    EXPECT_EQ(tiles(), (Tiles{{L"open.txt", false}, {L"locked.txt", true}}));
    EXPECT_EQ(CEmailWnd::AttachmentMenuLayout(panel->AttachmentTileList()->GetItemAt(1)),
              std::wstring(L"Menu/menuAttachReadOnly.xml"));

    // A forward from the view carries the files the pane shows, with their rights.
    panel->ForwardMail();
    ASSERT_FALSE(panel->m_vecWriteWnds.empty());
    CWriteWnd* forward = panel->m_vecWriteWnds.back();
    Tiles carried;
    for (const EmailAttachItem& a : forward->record.mAttachmentList)
        carried.emplace_back(a.strFileName, a.bReadOnly);
    EXPECT_EQ(carried, (Tiles{{L"open.txt", false}, {L"locked.txt", true}}));
    ::DestroyWindow(forward->GetHWND());
    DuiPumpPending();

    // Save all leaves the read-only attachment out without a question.
    const fs::path all = root / "all";
    fs::create_directories(all);
    panel->m_fnAskFolder = [&] { return Utf8ToWide(all.string()); };
    panel->OnMenuClick(L"menuAttachSaveAll");
    EXPECT_TRUE(g_boxes.texts.empty());
    EXPECT_TRUE(fs::exists(all / "open.txt"));
    EXPECT_FALSE(fs::exists(all / "locked.txt"));

    // The next secure mail shows no tiles until it is decrypted itself.
    Select(RowOfSubject(Utf8ToWide("without files " + tag)));
    DuiPumpPending();
    EXPECT_TRUE(tiles().empty());
    EXPECT_EQ(panel->AttachmentTileList()->GetCount(), 0);
}

TEST_F(ReadPaneSecure, AWithdrawnMailIsTheOneHandedOverForDeletion)
{
    const std::string tag = std::to_string(getpid());
    std::vector<MailActionRecord> handed;
    ReceiveTwoEnvelopes("withdrawn " + tag, "kept " + tag, handed);
    ASSERT_TRUE(center->ReceivePassword(L"mail-pw"));
    panel->m_bSecurePasswordReady = 1;
    const int row = RowOfSubject(Utf8ToWide("withdrawn " + tag));
    const int other = RowOfSubject(Utf8ToWide("kept " + tag));
    const MailEnvelope withdrawn = MailOfRow(row);
    const MailEnvelope kept = MailOfRow(other);
    // While the message is open the user selects the other mail.
    g_boxes.onShow = [&](const std::wstring& text) {
        if (text == UIText[10344])
            list->SelectItem(other);
    };
    Select(row);
    panel->SetSm9Password(Utf8ToWide(user), L"remembered");
    PendingSecureRecords().Post(panel->m_hHostWnd, WM_USER + 1448, WithdrawnAnswer(withdrawn), 2);
    DuiPumpPending();
    ASSERT_EQ(g_boxes.texts, std::vector<std::wstring>{UIText[10344]});
    ExpectHandedOverForDeletion(handed, withdrawn);
    ASSERT_FALSE(handed.empty());
    EXPECT_EQ(handed[0].m_strAccount, Utf8ToWide(user));
    EXPECT_EQ(handed[0].m_strFolder, Utf8ToWide(folder));
    // Only the withdrawn mail left the list; the other stays selected.
    EXPECT_LT(RowOfSubject(Utf8ToWide("withdrawn " + tag)), 0);
    const int keptRow = RowOfSubject(Utf8ToWide("kept " + tag));
    ASSERT_GE(keptRow, 0);
    EXPECT_EQ(MailOfRow(keptRow).ID, kept.ID);
    EXPECT_TRUE(panel->Sm9PasswordOf(Utf8ToWide(user)).empty());
    EXPECT_EQ(panel->m_nDecryptingID, -1);
}

// A detail window whose mail turns out withdrawn (40) tells why and closes;
// only its mail is handed over, and the pane keeps the mail it shows.
TEST_F(ReadPaneSecure, DetailWindowOfAWithdrawnMailClosesAndLeavesThePaneAlone)
{
    const std::string tag = std::to_string(getpid());
    std::vector<MailActionRecord> handed;
    ReceiveTwoEnvelopes("window withdrawn " + tag, "pane kept " + tag, handed);
    const MailEnvelope withdrawn = MailOfRow(RowOfSubject(Utf8ToWide("window withdrawn " + tag)));
    const MailEnvelope kept = MailOfRow(RowOfSubject(Utf8ToWide("pane kept " + tag)));
    Select(RowOfSubject(Utf8ToWide("pane kept " + tag)));
    ASSERT_EQ(panel->m_emailID, kept.ID);
    auto* w = new CEmailDetail(withdrawn, Utf8ToWide(user), Utf8ToWide(folder), panel, false, L"");
    panel->m_vecDetailWnds.push_back(w);
    ASSERT_NE(w->CreateAndShow(false), nullptr);
    DuiPumpPending();
    std::vector<std::wstring> boxes;
    const auto savedBox = CEmailDetail::s_messageBox;
    CEmailDetail::s_messageBox = [&](const std::wstring& text, HWND, int) {
        boxes.push_back(text);
        return 1;
    };
    PendingSecureRecords().Post(w->GetHWND(), WM_USER + 1448, WithdrawnAnswer(withdrawn), 2);
    EXPECT_TRUE(toolkit_test::PumpUntilTrue([&] { return panel->m_vecDetailWnds.empty(); }, 10));
    CEmailDetail::s_messageBox = savedBox;
    EXPECT_EQ(boxes, std::vector<std::wstring>{UIText[10344]});
    ExpectHandedOverForDeletion(handed, withdrawn);
    EXPECT_LT(RowOfSubject(Utf8ToWide("window withdrawn " + tag)), 0);
    const int keptRow = RowOfSubject(Utf8ToWide("pane kept " + tag));
    ASSERT_GE(keptRow, 0);
    EXPECT_EQ(list->GetCurSel(), keptRow);
    EXPECT_EQ(panel->m_emailID, kept.ID);
}

// The same mail in a detail window: two clicks decrypt once, the rights hide
// every action of a mail destroyed after reading, one receipt goes out, and
// closing asks before the mail goes from the server.
TEST_F(ReadPaneSecure, DetailWindowDecryptsAndDestroysAfterReading)
{
    const std::string tag = std::to_string(getpid());
    std::string marker;
    ReceiveFolder(1, [&] {
        SignIn();
        SafeMailOptions once;
        once.destroyAfterReading = 1;
        once.readReceipt = 1;
        marker = SendSecure("detail once " + tag, 2, once);
    });
    panel->m_bSafeCenterLogin = 1;
    PromptAnswerer prompts(panel);
    prompts.Answer(L"ShowSafeEmailPassword", L"mail-pw");
    const size_t receipts = Receipts();
    const int row = RowOfSubject(Utf8ToWide("detail once " + tag));
    ASSERT_GE(row, 0);
    auto* w = new CEmailDetail(MailOfRow(row), Utf8ToWide(user), Utf8ToWide(folder), panel, false, L"");
    panel->m_vecDetailWnds.push_back(w);
    ASSERT_NE(w->CreateAndShow(false), nullptr);
    auto* detailPage = dynamic_cast<CWebViewRecorder*>(w->m_pWebView->GetView());
    ASSERT_NE(detailPage, nullptr);
    ASSERT_TRUE(toolkit_test::PumpUntilTrue([&] { return !detailPage->loads.empty(); }, 10));
    detailPage->CompleteLoad();
    DuiPumpPending();
    auto calls = [&](const std::wstring& func) {
        std::vector<std::wstring> out;
        for (const auto& c : detailPage->calls)
            if (c.func == func)
                out.push_back(c.args.empty() ? L"" : c.args[0]);
        return out;
    };
    ASSERT_TRUE(toolkit_test::PumpUntilTrue([&] { return !calls(L"SetMailSafeTag").empty(); }, 30));
    EXPECT_EQ(calls(L"SetMailSafeTag").back(), L"2");
    EXPECT_TRUE(calls(L"SetMailContect").empty());

    const size_t rules = Commands("A0705");
    ASSERT_TRUE(detailPage->PageCallsExternal(L"ClickDecry", {}));
    ASSERT_TRUE(detailPage->PageCallsExternal(L"ClickDecry", {}));
    ASSERT_TRUE(toolkit_test::PumpUntilTrue([&] { return !calls(L"SetMailContect").empty() && w->m_nDecrypting == 0; },
                                            60));
    EXPECT_EQ(calls(L"SetMailContect").size(), 1u);
    EXPECT_NE(calls(L"SetMailContect")[0].find(Utf8ToWide(marker)), std::wstring::npos);
    EXPECT_EQ(calls(L"SetMailSafeTag").back(), L"0");
    EXPECT_EQ(Commands("A0705"), rules + 1);
    EXPECT_EQ(prompts.Seen(L"ShowSafeEmailPassword"), 1);
    EXPECT_EQ(w->m_nDestroyAfterReading, 1);
    for (const wchar_t* name : {L"reply", L"all_replay", L"relay", L"delete"}) {
        DuiLib::CControlUI* c = w->PM().FindControl(name);
        EXPECT_TRUE(c && !c->IsVisible()) << WideToUtf8(name);
    }
    EXPECT_TRUE(MailOfRow(RowOfSubject(Utf8ToWide("detail once " + tag))).mIsRead);
    ASSERT_TRUE(toolkit_test::PumpUntilTrue([&] { return Receipts() >= receipts + 1; }, 60));

    // Closing asks; Cancel keeps the window, OK deletes the mail.
    std::vector<std::wstring> asked;
    int answer = 2;
    const auto savedBox = CEmailDetail::s_messageBox;
    CEmailDetail::s_messageBox = [&](const std::wstring& text, HWND, int) {
        asked.push_back(text);
        return answer;
    };
    w->PM().SendNotify(w->PM().FindControl(L"closebtn"), DUI_MSGTYPE_CLICK, 0, 0, false);
    DuiPumpPending();
    ASSERT_EQ(panel->m_vecDetailWnds.size(), 1u);
    answer = 1;
    w->PM().SendNotify(w->PM().FindControl(L"closebtn"), DUI_MSGTYPE_CLICK, 0, 0, false);
    EXPECT_TRUE(toolkit_test::PumpUntilTrue([&] { return panel->m_vecDetailWnds.empty(); }, 10));
    CEmailDetail::s_messageBox = savedBox;
    EXPECT_EQ(asked, (std::vector<std::wstring>{UIText[10340], UIText[10340]}));
    EXPECT_TRUE(toolkit_test::PumpUntilTrue(
        [&] {
            const auto subjects = second->Subjects(folder);
            return std::find(subjects.begin(), subjects.end(), "detail once " + tag) == subjects.end();
        },
        60));
    EXPECT_EQ(Receipts(), receipts + 1);
}

// The decryption worker's answer through the program's main window: the
// pane shows the mail while the mail tab is in front; on another tab only
// the decrypting ends.
TEST_F(ReadPaneSecure, TheDecryptedMailComesThroughTheMainWindow)
{
    const std::string tag = std::to_string(getpid());
    std::string marker;
    ReceiveFolder(1, [&] {
        SignIn();
        SafeMailOptions plain;
        marker = SendSecure("through the frame " + tag, 1, plain);
    });
    panel->m_bSafeCenterLogin = 1;
    PromptAnswerer prompts(panel);

    // Made without the engine, so that its own mail view loads no account
    // (it takes the process's account list); the pane keeps the list and the boxes.
    const std::list<MailAccountInfo> accounts = g_listAccount;
    SetControlCenter(nullptr);
    auto* frame = new CMainFrameWnd();
    const HWND frameWnd = frame->Create(nullptr, L"Zennort", WS_POPUP, 0, 0, 0, 1000, 660);
    SetControlCenter(center.get());
    g_pfnMailViewMessageBox = &RecordBox;
    {
        std::lock_guard<std::recursive_mutex> hold(panel->m_csTree);
        g_listAccount = accounts;
    }
    struct Close
    {
        CMainFrameWnd* frame;
        HWND wnd;
        CEmailWnd* panel;
        HWND panelHost;
        ~Close()
        {
            panel->m_hHostWnd = panelHost;
            if (IsWindow(wnd))
                DestroyWindow(wnd);
            DuiPumpPending();
            delete frame;
        }
    } close{frame, frameWnd, panel, panel->m_hHostWnd};
    ASSERT_NE(frameWnd, nullptr);
    DuiPumpPending();
    ASSERT_EQ(g_pEmailWnd.load(), panel);
    panel->m_hHostWnd = frameWnd;
    // The prompt's title as the window's text table now gives it.
    prompts.Answer(CSmAccount::Title(), Utf8ToWide("sm9-" + user));

    const int row = RowOfSubject(Utf8ToWide("through the frame " + tag));
    ASSERT_GE(row, 0);
    Select(row);
    ASSERT_TRUE(toolkit_test::PumpUntilTrue([&] { return !ArgsOf(L"SetMailSafeTag").empty(); }, 30));
    EXPECT_EQ(ArgsOf(L"SetMailSafeTag").back(), L"1");

    // The decrypting starts with the prompt and ends with the worker's answer.
    frame->m_nCurPanel = 2;
    Decrypt();
    ASSERT_TRUE(toolkit_test::PumpUntilTrue([&] { return prompts.Seen(CSmAccount::Title()) == 1; }, 30));
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(BodiesWith(marker), 0u);

    frame->m_nCurPanel = 0;
    Decrypt();
    ASSERT_TRUE(toolkit_test::PumpUntilTrue([&] { return BodiesWith(marker) == 1; }, 60))
        << "prompts " << prompts.Seen(CSmAccount::Title()) << " boxes " << g_boxes.texts.size() << " state "
        << panel->m_nDecryptingID << " tags " << ArgsOf(L"SetMailSafeTag").size() << " bodies "
        << ArgsOf(L"SetMailContect").size() << " texts " << BoxTexts();
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(ArgsOf(L"SetMailSafeTag").back(), L"0");
    EXPECT_TRUE(g_boxes.texts.empty());
}

} // namespace
