// The compose window on the GTK backend under X with the real editor page:
// a user (xdotool) types the recipients, a Cc, a Bcc, the subject and a body
// with a bold word, files are attached and dropped, and "send_email" sends
// through the real engine to the test SMTP; the mail is read back from the
// recipients' maildirs and the sender's Sent folder.
#include "client/center/ControlCenterAccess.h"
#include "client/engine/center/ControlCenter.h"
#include "client/ui/compose/AttachmentList.h"
#include "client/ui/compose/WriteWnd.h"
#include "client/ui/compose/WriteWndText.h"
#include "client/ui/frame/UIText.h"
#include "client/ui/mailview/EditComboPopupWnd.h"
#include "client/ui/mailview/EmailWnd.h"
#include "common/ProgramFolder.h"
#include "common/StringConversion.h"
#include "engine/send/ConnectionModes.h"
#include "engine/send/SendTestHelpers.h"
#include "platform/dui/Backend.h"
#include "platform/dui/DragDrop.h"
#include "platform/web/UIWebBrowser.h"
#include "tests/compose/common/ChooserUser.h"
#include "tests/compose/common/MailParts.h"
#include "tests/compose/common/TestFiles.h"
#include "tests/compose/common/ViewAccounts.h"
#include "tests/engine/protocol/MailServers.h"
#include "tests/engine/protocol/SecondClient.h"
#include "toolkit/XClient.h"
#include "web/PageProcesses.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <unistd.h>

using namespace DuiLib;
using toolkit_test::PumpUntilTrue;
using toolkit_test::Xdotool;
namespace fs = std::filesystem;

namespace {

const std::string kAlice = "anita@example.test", kBob = "benny@example.test", kCarol = "celia@example.test";

fs::path Scratch()
{
    static const fs::path path = sendtest::ScratchFolder("compose-typed-");
    return path;
}

const auto* const g_volume =
    ::testing::AddGlobalTestEnvironment(new sendtest::ScratchVolumeEnvironment(Scratch()));

class TypedSend : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(UseGtkBackend()) << "no display";
        // The editor page is shipped with the settings.
        const char* bin = std::getenv("MAIL_BIN_DIR");
        OverrideProgramFolder(bin ? bin : ".");
    }
    void SetUp() override
    {
        ASSERT_TRUE(LoadServers(servers));
        UseTestRoots(servers);
        UpgradeOnPlainPorts(servers);
        {
            SecondClient imap(servers.Get("MAIL_HOST"), servers.Port("IMAP_PORT"), kAlice,
                              servers.Password(kAlice));
            if (!imap.FolderExists("Sent"))
                imap.CreateFolder("Sent");
        }
        const char* bin = std::getenv("MAIL_BIN_DIR");
        CPaintManagerUI::SetResourcePath((Utf8ToWide(bin ? bin : ".") + L"/skin/").c_str());
        UIText.Set(10308, L"Prompt");
        center = std::make_unique<CControlCenter>((Scratch() / "mail.sqlite").string());
        account = AccountIn(servers, kAlice, true, Mode::Plain);
        ASSERT_TRUE(center->Database().InsertAccount(account, ""));
        center->Init();
        SetControlCenter(center.get());
        compose_test::UseViewAccounts(panel, {account});
        CWriteWnd::s_messageBox = [this](const std::wstring&, HWND, const std::wstring& text, int) {
            boxes.push_back(text);
            return IDOK;
        };
    }
    void TearDown() override { compose_test::CloseWindowsThenEngine({hwnd}, center); }

    // A new mail's window, its page loaded with the signature, with the keyboard.
    CWriteWnd* OpenNewMail()
    {
        CWriteWnd* wnd = nullptr;
        CEmailWnd::OnClickBtnMailWrite({}, &panel, &wnd);
        if (!wnd)
            return nullptr;
        hwnd = wnd->GetHWND();
        EXPECT_TRUE(PumpUntilTrue(
            [&] {
                return wnd->CallPageForText(L"GetDetail").find("pemberluxsignnameid") != std::string::npos;
            },
            60));
        Focus();
        return wnd;
    }
    // The screen point at the centre of a control.
    POINT Centre(CWriteWnd* wnd, const wchar_t* name)
    {
        CControlUI* c = wnd->GetPaintManager().FindControl(name);
        EXPECT_NE(c, nullptr) << WideToUtf8(name);
        if (!c)
            return {};
        const RECT r = c->GetPos();
        POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        ClientToScreen(wnd->GetHWND(), &p);
        return p;
    }
    // The user clicks there; the window has the keyboard (no window manager gives it).
    void ClickAt(POINT p)
    {
        ASSERT_EQ(toolkit_test::PointerTo(p), 0);
        ASSERT_EQ(Xdotool({"click", "1"}), 0);
        DuiPumpPending();
    }
    void Focus()
    {
        // By its title, which follows the language.
        wchar_t title[64] = {};
        GetWindowText(hwnd, title, 63);
        ASSERT_EQ(Xdotool({"search", "--sync", "--onlyvisible", "--name", "^" + WideToUtf8(title) + "$",
                           "windowfocus", "--sync", "%1"}),
                  0);
    }
    // The page has put the caret into its body (a click has reached it).
    bool BodyHasCaret(CWriteWnd* wnd)
    {
        auto done = std::make_shared<std::pair<bool, std::wstring>>(false, L"");
        wnd->editor->GetView()->EvaluateScript(L"String(document.activeElement.id)", [done](bool, std::wstring t) {
            done->first = true;
            done->second = std::move(t);
        });
        PumpUntilTrue([&] { return done->first; });
        return done->second == L"detail";
    }
    // The page's body comes to hold every one of the texts.
    bool BodyHolds(CWriteWnd* wnd, const std::vector<std::string>& texts, std::string& body)
    {
        return PumpUntilTrue(
            [&] {
                body = wnd->CallPageForText(L"GetDetail");
                return std::all_of(texts.begin(), texts.end(),
                                   [&](const std::string& t) { return body.find(t) != std::string::npos; });
            },
            30);
    }
    void Type(const std::string& text) { ASSERT_EQ(Xdotool({"type", "--delay", "15", text}), 0); }
    void Key(const std::string& key) { ASSERT_EQ(Xdotool({"key", key}), 0); }
    std::wstring Text(CWriteWnd* wnd, const wchar_t* name)
    {
        return wnd->GetPaintManager().FindControl(name)->GetText().GetData();
    }

    MailServers servers;
    std::unique_ptr<CControlCenter> center;
    MailAccountInfo account;
    CEmailWnd panel;
    HWND hwnd = nullptr;
    std::vector<std::wstring> boxes;
};

TEST_F(TypedSend, TypedMailArrivesWithItsBoldWordAttachmentsAndNoBccHeader)
{
    const fs::path dir = Scratch() / "files";
    const std::map<std::string, std::string> files = compose_test::WriteBinaryFiles(dir, "typed", 3);
    // A received mail from celia makes her a history address.
    const std::string history = "T" + std::to_string(getpid()) + "_history";
    {
        SecondClient imap(servers.Get("MAIL_HOST"), servers.Port("IMAP_PORT"), kAlice,
                          servers.Password(kAlice));
        imap.CreateFolder(history);
        imap.Append(history, "From: Celia <" + kCarol + ">\r\nTo: " + kAlice +
                                 "\r\nSubject: history\r\nDate: Mon, 01 May 2017 10:00:00 +0000\r\n"
                                 "Message-Id: <history-" +
                                 std::to_string(getpid()) + "@example.test>\r\n\r\nhi\r\n");
    }
    ASSERT_TRUE(center->RecvEmail(account.aEmailAddress, nullptr, nullptr, Utf8ToWide(history), 0));
    // History addresses keep the display name: "Celia<celia@example.test>".
    ASSERT_TRUE(PumpUntilTrue(
        [&] {
            std::vector<std::wstring> known;
            center->GetHistoryAddress(known);
            return std::any_of(known.begin(), known.end(), [](const std::wstring& k) {
                return k.find(Utf8ToWide("<" + kCarol + ">")) != std::wstring::npos;
            });
        },
        60));

    // The view's own refresh after a receive hands them to the windows.
    panel.StartFrequentRefresh();

    CWriteWnd* wnd = OpenNewMail();
    ASSERT_NE(wnd, nullptr);

    const std::string subject = "typed-" + std::to_string(getpid());
    ASSERT_TRUE(PumpUntilTrue([&] { return wnd->historyState >= 1; }));
    ClickAt(Centre(wnd, L"edit_recipients"));
    Type(kBob + ";celi");
    // Celia by completion: the suggestion taken with the keyboard.
    ASSERT_TRUE(PumpUntilTrue([&] { return wnd->suggestPopup && wnd->suggestPopup->IsShown(); }));
    EXPECT_EQ(wnd->suggestPopup->GetList()->GetCount(), 1);
    Key("Down");
    Key("Return");
    ASSERT_TRUE(PumpUntilTrue([&] { return !wnd->suggestPopup->IsShown(); }));
    ClickAt(Centre(wnd, L"edit_cc"));
    Type("opal@example.test");
    ClickAt(Centre(wnd, L"btncc"));
    ClickAt(Centre(wnd, L"edit_bcc"));
    Type("pia@example.test");
    ClickAt(Centre(wnd, L"edit_subject"));
    Type(subject);
    // Enter goes to the focused field, Escape does nothing.
    Key("Return");
    Key("Escape");
    ASSERT_TRUE(PumpUntilTrue([&] { return Text(wnd, L"edit_subject") == Utf8ToWide(subject); }));
    EXPECT_TRUE(IsWindowVisible(hwnd));
    const std::wstring to = Text(wnd, L"edit_recipients");
    EXPECT_EQ(to.rfind(Utf8ToWide(kBob + ";"), 0), 0u) << WideToUtf8(to);
    EXPECT_NE(to.find(Utf8ToWide("Celia<" + kCarol + ">")), std::wstring::npos) << "completed in place";
    EXPECT_EQ(to.find(L"celi;"), std::wstring::npos) << WideToUtf8(to);
    EXPECT_EQ(Text(wnd, L"edit_bcc"), L"pia@example.test");

    // The body, at its start, with one word in bold.
    ClickAt(Centre(wnd, L"editor"));
    Key("ctrl+Home");
    Type("Hello ");
    Key("ctrl+b");
    Type("bold");
    Key("ctrl+b");
    Type(" world");
    ASSERT_TRUE(PumpUntilTrue([&] {
        const std::string body = wnd->CallPageForText(L"GetDetail");
        return body.find("world") != std::string::npos;
    }));
    const std::string typed = wnd->CallPageForText(L"GetDetail");
    EXPECT_EQ(typed.rfind("Hello <b>bold</b>", 0), 0u) << typed;
    EXPECT_LT(typed.find("world"), typed.find("pemberluxsignnameid")) << "typed above the signature";

    // Two files through "append" and the real chooser, a third dropped on the window.
    for (int i : {0, 1}) {
        compose_test::ChooserUser user((dir / ("typed" + std::to_string(i) + ".bin")).string());
        ClickAt(Centre(wnd, L"append"));
        ASSERT_TRUE(
            PumpUntilTrue([&] { return wnd->attachmentList->GetCount() == i + 1 || user.Finished(); }, 120));
        ASSERT_TRUE(PumpUntilTrue([&] { return wnd->attachmentList->GetCount() == i + 1; }));
        EXPECT_TRUE(user.Found());
    }
    ASSERT_TRUE(DuiDeliverDroppedFiles(hwnd, {Utf8ToWide((dir / "typed2.bin").string())}, {300, 300}));
    DuiPumpPending();
    ASSERT_EQ(wnd->attachmentList->GetCount(), 3);

    ClickAt(Centre(wnd, L"send_email"));
    ASSERT_TRUE(PumpUntilTrue([&] { return FindWindow(nullptr, L"发送邮件") != nullptr; }));
    ASSERT_TRUE(PumpUntilTrue([&] { return !IsWindow(hwnd) || !IsWindowVisible(hwnd); }));

    for (const std::string& user :
         {kBob, kCarol, std::string("opal@example.test"), std::string("pia@example.test")}) {
        std::string raw;
        ASSERT_TRUE(PumpUntilTrue(
            [&] {
                raw = sendtest::FindDelivered(servers.Get("MAIL_HOME") + "/" + user + "/Maildir",
                                              "Subject: " + subject);
                return !raw.empty();
            },
            60))
            << user;
        EXPECT_NE(raw.find("<b>bold</b>"), std::string::npos) << user;
        EXPECT_EQ(raw.find("pia@example.test"), std::string::npos) << "no Bcc header for " << user;
        EXPECT_NE(compose_test::Header(raw, "To").find(kCarol), std::string::npos) << user;
        EXPECT_NE(compose_test::Header(raw, "Cc").find("opal@example.test"), std::string::npos) << user;
        EXPECT_EQ(compose_test::Attachments(raw), files) << user;
    }
    SecondClient imap(servers.Get("MAIL_HOST"), servers.Port("IMAP_PORT"), kAlice, servers.Password(kAlice));
    EXPECT_TRUE(PumpUntilTrue(
        [&] {
            auto s = imap.Subjects("Sent");
            return std::find(s.begin(), s.end(), subject) != s.end();
        },
        30));
    EXPECT_TRUE(boxes.empty()) << WideToUtf8(boxes.empty() ? L"" : boxes[0]);
}

// Keys typed and a button clicked before the program looks at any of them:
// the window takes the click while WebKit still holds most of the keys for
// the page. Save and Send read the body after all of them.
TEST_F(TypedSend, TextTypedJustBeforeSaveOrSendIsInTheMailWhole)
{
    CWriteWnd* wnd = OpenNewMail();
    ASSERT_NE(wnd, nullptr);
    const std::string subject = "fast-" + std::to_string(getpid());
    ClickAt(Centre(wnd, L"edit_recipients"));
    Type(kBob);
    ClickAt(Centre(wnd, L"edit_subject"));
    Type(subject);
    struct Case
    {
        const wchar_t* button;
        std::string typed;
    };
    for (const Case& c : {Case{L"save_draft", "Saved words ABCDEFGHIJ end-marker-1"},
                          Case{L"send_email", " sent words KLMNOPQRST end-marker-2"}}) {
        SCOPED_TRACE(WideToUtf8(c.button));
        const POINT button = Centre(wnd, c.button);
        // Back into the body after the last button, at the end of the typed words.
        ClickAt(Centre(wnd, L"editor"));
        Key("ctrl+Home");
        Key("End");
        ASSERT_EQ(Xdotool({"type", "--delay", "10", c.typed}), 0);
        ASSERT_EQ(toolkit_test::PointerTo(button), 0);
        ASSERT_EQ(Xdotool({"click", "1"}), 0);
        DuiPumpPending();
        if (std::wstring(c.button) == L"save_draft") {
            ASSERT_TRUE(PumpUntilTrue([&] {
                std::lock_guard<std::mutex> hold(wnd->drafts->lock);
                return !wnd->drafts->body.empty();
            }));
            std::lock_guard<std::mutex> hold(wnd->drafts->lock);
            EXPECT_NE(wnd->drafts->body.find(c.typed), std::string::npos) << wnd->drafts->body;
        }
    }
    std::string raw;
    ASSERT_TRUE(PumpUntilTrue(
        [&] {
            raw = sendtest::FindDelivered(servers.Get("MAIL_HOME") + "/" + kBob + "/Maildir",
                                          "Subject: " + subject);
            return !raw.empty();
        },
        60));
    const std::string body = compose_test::Readable(raw);
    EXPECT_NE(body.find("Saved words ABCDEFGHIJ end-marker-1 sent words KLMNOPQRST end-marker-2"),
              std::string::npos)
        << body;
}

// An answer's page loads before the answered mail is there; the user clicks
// into it and types, and the quote comes while the page has taken some of
// the keys and the rest are still on their way. Every key stays, in its
// order, above the quote, and the keys typed after it go on at the caret.
TEST_F(TypedSend, KeysTypedWhileAnAnswersQuoteComesStayAboveIt)
{
    MailEnvelope asked;
    asked.ID = 4242; // not stored: the page waits for the mail
    asked.mFrom = Utf8ToWide(kCarol);
    asked.mTo = Utf8ToWide(kAlice);
    asked.mSubject = L"asked";
    auto* wnd = new CWriteWnd(asked, account.aEmailAddress, L"INBOX", kComposeReply, "");
    hwnd = wnd->Create(nullptr, L"Write", WS_POPUP, 0, 40, 40, 960, 680);
    ASSERT_NE(hwnd, nullptr);
    wnd->ShowWindow(true);
    ASSERT_TRUE(PumpUntilTrue([&] { return wnd->editor->InvokeMethod(L"GetDetail", {}, nullptr, 1000); }, 60));
    Focus();
    ClickAt(Centre(wnd, L"editor"));
    ASSERT_TRUE(PumpUntilTrue([&] { return BodyHasCaret(wnd); }));
    const std::string first = "Answer typed ", rest = "while the quote comes ABCDEFGHIJ end-marker-q";
    Type(first);
    ASSERT_TRUE(PumpUntilTrue([&] { return wnd->CallPageForText(L"GetDetail").find("typed") != std::string::npos; }));
    // Typed while this thread serves nothing: the keys wait in the X queue.
    ASSERT_EQ(toolkit_test::XdotoolBlocking({"type", "--delay", "10", rest}), 0);
    // The mail is there now: the window fills the page before it looks at the keys.
    wnd->record.mSourceSaveFile = (Scratch() / "asked-source").wstring() + L"/";
    ::SendMessage(hwnd, WM_USER + 1002, 0, 0);
    std::string body;
    ASSERT_TRUE(BodyHolds(wnd, {"pemberluxsignnameid", "end-marker-q"}, body)) << body;
    const std::string after = " and after it end-marker-a";
    Type(after);
    ASSERT_TRUE(BodyHolds(wnd, {"end-marker-a"}, body)) << body;
    const size_t at = body.find(first + rest + after);
    EXPECT_NE(at, std::string::npos) << body;
    EXPECT_LT(at, body.find("pemberluxsignnameid")) << body;
}

// The user picks another sender while keys are still on their way to the
// page: the signature becomes the new sender's, every key stays in its
// order above it, and the next keys go on where the caret was.
TEST_F(TypedSend, KeysTypedWhileTheSenderChangesStayInOrderAtTheCaret)
{
    MailAccountInfo other;
    other.aEmailAddress = L"anita.work@example.test"; // a sender in the list only
    compose_test::UseViewAccounts(panel, {account, other});
    CWriteWnd* wnd = OpenNewMail();
    ASSERT_NE(wnd, nullptr);
    ASSERT_EQ(wnd->accountCombo->GetCount(), 2);
    ClickAt(Centre(wnd, L"editor"));
    ASSERT_TRUE(PumpUntilTrue([&] { return BodyHasCaret(wnd); }));
    Key("ctrl+Home");
    const std::string first = "Typed first ", queued = "while the sender changes ABCDEFGHIJ ",
                      after = "and after it end-marker-s";
    Type(first);
    ASSERT_TRUE(PumpUntilTrue([&] { return wnd->CallPageForText(L"GetDetail").find("first") != std::string::npos; }));
    // Typed while this thread serves nothing: the keys wait in the X queue.
    ASSERT_EQ(toolkit_test::XdotoolBlocking({"type", "--delay", "10", queued}), 0);
    wnd->accountCombo->SelectItem(1);
    DuiPumpPending();
    Type(after);
    std::string body;
    ASSERT_TRUE(BodyHolds(wnd, {"end-marker-s", "anita.work@example.test"}, body)) << body;
    const size_t sign = body.find("pemberluxsignnameid");
    ASSERT_NE(sign, std::string::npos) << body;
    EXPECT_EQ(body.find("pemberluxsignnameid", sign + 1), std::string::npos) << "one signature: " << body;
    EXPECT_EQ(body.find(kAlice, sign), std::string::npos) << "the old sender's signature went: " << body;
    const size_t at = body.find(first + queued + after);
    EXPECT_NE(at, std::string::npos) << body;
    EXPECT_LT(at, sign) << body;
}

// The editor's page process has ended (a crash): Send and Save cannot read
// what was typed. They say so and send or save nothing, not an empty mail.
TEST_F(TypedSend, SendAndSaveTellAndDoNothingWhenTheEditorCannotBeRead)
{
    CWriteWnd* wnd = OpenNewMail();
    ASSERT_NE(wnd, nullptr);
    ClickAt(Centre(wnd, L"edit_recipients"));
    Type(kBob);
    ClickAt(Centre(wnd, L"edit_subject"));
    Type("unread-" + std::to_string(getpid()));
    ClickAt(Centre(wnd, L"editor"));
    Key("ctrl+Home");
    Type("Words the page took");
    ASSERT_TRUE(
        PumpUntilTrue([&] { return wnd->CallPageForText(L"GetDetail").find("took") != std::string::npos; }));
    ASSERT_FALSE(web_test::PageProcesses().empty());
    web_test::SignalPages(SIGKILL);
    ASSERT_TRUE(PumpUntilTrue([] { return web_test::PageProcesses().empty(); }));
    const std::wstring told = ReadUIText(kBodyUnreadText);
    for (const wchar_t* button : {L"send_email", L"save_draft"}) {
        SCOPED_TRACE(WideToUtf8(button));
        boxes.clear();
        ClickAt(Centre(wnd, button));
        const auto went = [&] {
            std::lock_guard<std::mutex> hold(wnd->drafts->lock);
            return FindWindow(nullptr, L"发送邮件") != nullptr || !wnd->drafts->queue.empty() ||
                   !wnd->drafts->body.empty();
        };
        ASSERT_TRUE(PumpUntilTrue([&] { return !boxes.empty() || went(); }));
        EXPECT_EQ(boxes, std::vector<std::wstring>{told});
        EXPECT_FALSE(went());
        EXPECT_TRUE(IsWindowVisible(hwnd));
    }
}

} // namespace
