// The password prompts and the progress windows offscreen: their texts,
// keys, buttons and what they hand on; the progress tables fed directly.
#include "client/ui/mailview/EmailWnd.h"
#include "client/ui/small/AboutWnd.h"
#include "client/ui/small/MailViewCalls.h"
#include "client/ui/small/ProgressWnd.h"
#include "client/ui/small/SecurityPasswordWnd.h"
#include "common/DeploymentSettings.h"
#include "tests/small/SmallWindows.h"

#include <fstream>
#include <map>
#include <sstream>

using namespace small_test;
using namespace DuiLib;

namespace {

class SmallPrompts : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { LoadSmallWindowTexts(); }
    void SetUp() override
    {
        // The expected texts are English, which is language 1. Set before each test, so a test
        // that switches the language need not switch it back.
        g_nLanguage = 1;
        dir = MakeProgramFolder("prompts");
        // A recording opener in place of the desktop's.
        fs::create_directories(dir / "path");
        {
            // The script adds its first argument and a newline to the file "opened". It appends,
            // so tests that look at several openings remove that file in between. The block closes
            // the stream before the script can be run.
            std::ofstream script(dir / "path" / "xdg-open");
            script << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> " << (dir / "opened").string() << "\n";
        }
        fs::permissions(dir / "path" / "xdg-open", fs::perms::owner_all);
        // A std::string must not be built from a null pointer, which getenv returns when the
        // variable is unset.
        oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
        // Put in front of the old path, so this xdg-open is found first and other programs are
        // still found.
        setenv("PATH", ((dir / "path").string() + ":" + oldPath).c_str(), 1);
        // The global points to a member of the fixture, so TearDown has to clear it before the
        // fixture goes.
        g_pEmailWnd = &view;
        SmallMailView().storeSm9Password = [this](const std::wstring& a, const std::wstring& p) {
            sm9[a] = p;
        };
    }
    void TearDown() override
    {
        // The replaced calls hold references to the fixture and, in some tests, to locals of the
        // test body that are gone by now. Fresh default calls drop them.
        SmallMailView() = SmallMailViewCalls();
        g_pEmailWnd = nullptr;
        setenv("PATH", oldPath.c_str(), 1);
        DeploymentSettings::ClearValuesForTesting();
        OverrideProgramFolder("");
        fs::remove_all(dir);
    }
    // Reads the whole file anew on each try; a trailing newline shows that the script has finished
    // its line. After a timeout it returns what is there, and the caller's comparison fails on
    // that.
    std::string Opened()
    {
        // The opener runs detached; wait for its whole line.
        auto read = [&] {
            std::ifstream in(dir / "opened");
            std::stringstream s;
            s << in.rdbuf();
            return s.str();
        };
        WaitUntil(
            [&] {
                const std::string t = read();
                return !t.empty() && t.back() == '\n';
            },
            3000);
        return read();
    }
    // The address goes into the XML as it stands, so it must not hold characters that need
    // escaping there.
    void WritePara(const std::string& address)
    {
        std::ofstream(dir / "Para.xml") << "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<Para><Wardhollow>"
                                        << address << "</Wardhollow></Para>\n";
    }

    fs::path dir;
    std::string oldPath;
    CEmailWnd view;
    // Passwords by address, as the prompt handed them on.
    std::map<std::wstring, std::wstring> sm9;
};

TEST_F(SmallPrompts, SecurityPasswordPromptKeysAndButtons)
{
    // result is what the modal loop returns: 1 for OK and Enter, 2 for Cancel, 8 for the close
    // button.
    struct Case
    {
        const char* what;
        std::function<void(CPaintManagerUI&, HWND)> act;
        int result;
    };
    const Case cases[] = {
        {"ok", [](CPaintManagerUI& pm, HWND) { ClickOn(pm, L"btnok"); }, 1},
        {"enter", [](CPaintManagerUI&, HWND h) { Offscreen::Key(h, VK_RETURN); }, 1},
        {"cancel", [](CPaintManagerUI& pm, HWND) { ClickOn(pm, L"btncancel"); }, 2},
        {"close", [](CPaintManagerUI& pm, HWND) { ClickOn(pm, L"closebtn"); }, 8},
        // Escape leaves the prompt open; the driver then closes it with 0.
        {"escape", [](CPaintManagerUI&, HWND h) { Offscreen::Key(h, VK_ESCAPE); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CSecurityPasswordWnd prompt;
        const int r = RunModal<CSecurityPasswordWnd>(prompt, L"ShowSafeEmailPassword", [&](auto& w, HWND h) {
            CPaintManagerUI& pm = w.GetPaintManager();
            EXPECT_EQ(TextOf(pm, L"titletext"), L"Prompt");
            EXPECT_EQ(TextOf(pm, L"decryptionpasswordname"), L"Decrypt password:");
            EXPECT_EQ(TextOf(pm, L"btnforget"), L"Forgot password");
            EXPECT_EQ(TextOf(pm, L"btnok"), L"OK");
            EXPECT_EQ(TextOf(pm, L"btncancel"), L"Cancel");
            // The edit has the focus from the start, which is why the typing below needs no click
            // first.
            EXPECT_EQ(pm.GetFocus(), pm.FindControl(L"zennort_password"));
            // Typed before each way of leaving, so the check after the loop covers Cancel and
            // close too. The text survives them, and a caller has to go by the result to know
            // whether it was confirmed.
            Offscreen::Type(h, L"s3cret pw");
            c.act(pm, h);
        });
        EXPECT_EQ(r, c.result);
        // The caller reads the edit from the closed prompt.
        EXPECT_EQ(prompt.GetPassword(), L"s3cret pw");
    }
}

TEST_F(SmallPrompts, ShowPasswordTogglesAndLayoutFollowsLanguage)
{
    for (int language : {0, 1}) {
        SCOPED_TRACE(language);
        // Set before the prompt is made, since its texts and layout depend on it.
        g_nLanguage = language;
        CSecurityPasswordWnd prompt;
        RunModal<CSecurityPasswordWnd>(prompt, L"ShowSafeEmailPassword", [&](auto& w, HWND) {
            CPaintManagerUI& pm = w.GetPaintManager();
            auto* edit = static_cast<CEditUI*>(pm.FindControl(L"zennort_password"));
            ASSERT_NE(edit, nullptr);
            EXPECT_TRUE(edit->IsPasswordMode());
            // Clicked twice, so the test sees the password shown and then hidden again.
            ClickOn(pm, L"show_password");
            EXPECT_FALSE(edit->IsPasswordMode());
            ClickOn(pm, L"show_password");
            EXPECT_TRUE(edit->IsPasswordMode());
            CControlUI* label = pm.FindControl(L"decryptionpasswordname");
            CControlUI* forget = pm.FindControl(L"btnforget");
            // The label differs in place and width: in language 1 it starts at 3 and is 120 wide,
            // ending at 123; in language 0 it starts at 40 and is 72 wide, ending at 112. The top
            // paddings are the same in both.
            EXPECT_EQ(label->GetPadding().left, language ? 3 : 40);
            EXPECT_EQ(label->GetPadding().top, 45);
            EXPECT_EQ(label->GetFixedWidth(), language ? 120 : 72);
            EXPECT_EQ(forget->GetPadding().left, language ? 5 : 15);
            EXPECT_EQ(forget->GetPadding().top, 52);
        });
    }
}

TEST_F(SmallPrompts, ForgotPasswordOpensOnlyWebAddresses)
{
    const struct
    {
        const char* para;   // nullptr: no Para.xml
        const char* host;   // the deployment's security-center host
        const char* opened; // what reaches the opener, "" nothing
    } cases[] = {
        {"sc.example.test:8443", "", "http://sc.example.test:8443\n"},
        {"https://sc.example.test", "", "https://sc.example.test\n"},
        {"http://sc.example.test/", "", "http://sc.example.test/\n"},
        // "http" inside the host is no scheme.
        {"mail.httpd.example", "", "http://mail.httpd.example\n"},
        {nullptr, "sc.deploy.test", "http://sc.deploy.test/sc.auth.findpwd.do\n"},
        {"", "https://sc.deploy.test", "https://sc.deploy.test/sc.auth.findpwd.do\n"},
        {nullptr, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.para ? c.para : "(none)");
        // The opener script appends, so a line from the case before would be read again.
        fs::remove(dir / "opened");
        fs::remove(dir / "Para.xml");
        if (c.para)
            WritePara(c.para);
        DeploymentSettings::SetValueForTesting("SecurityCenterDefaultHost", c.host);
        CSecurityPasswordWnd prompt;
        RunModal<CSecurityPasswordWnd>(prompt, L"ShowSafeEmailPassword",
                                       [&](auto& w, HWND) { ClickOn(w.GetPaintManager(), L"btnforget"); });
        // Tests the first character: an empty expectation means that nothing may be opened.
        if (*c.opened)
            EXPECT_EQ(Opened(), c.opened);
        else {
            // Nothing to wait for: the opener would run detached, so its
            // absence is looked at after a while.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            EXPECT_FALSE(fs::exists(dir / "opened"));
        }
    }
}

TEST_F(SmallPrompts, SmAccountStoresThePasswordUnderItsAddress)
{
    // An empty password confirmed with OK still ends with 1 but stores nothing, so the result
    // alone does not tell whether there is a password. Cancel and the close button both return 8
    // here.
    const struct
    {
        const char* what;
        const wchar_t* typed;
        const wchar_t* button; // nullptr: Enter
        int result;
        bool stored;
    } cases[] = {
        {"ok", L"sm9-pw", L"okbtn", 1, true},   {"enter", L"sm9-enter", nullptr, 1, true},
        {"ok empty", L"", L"okbtn", 1, false},  {"cancel", L"x", L"cancelbtn", 8, false},
        {"close", L"x", L"closebtn", 8, false},
    };
    const std::wstring address = L"bob@example.test";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        sm9.clear();
        // An entry of another account, there to show that the prompt touches just its own address.
        sm9[L"other@example.test"] = L"kept";
        // The prompt deletes itself once its window is gone.
        auto* prompt = new CSmAccount(CDuiString(address.c_str()));
        // The prompt must not be used after this call, so the checks below look at the result and
        // the map.
        const int r = RunModal<CSmAccount>(*prompt, L"密码", [&](auto& w, HWND h) {
            CPaintManagerUI& pm = w.GetPaintManager();
            auto* combo = static_cast<CComboUI*>(pm.FindControl(L"account_combo"));
            ASSERT_NE(combo, nullptr);
            EXPECT_EQ(combo->GetCount(), 1);
            EXPECT_EQ(combo->GetCurSel(), 0);
            EXPECT_EQ(TextOf(pm, L"titletext"), L"Enter decryption password");
            EXPECT_EQ(TextOf(pm, L"emailaddressname"), L"Email address:");
            EXPECT_EQ(pm.GetFocus(), pm.FindControl(L"email_password"));
            Offscreen::Type(h, c.typed);
            // Tried in each case before the real way out, with the password already typed.
            Offscreen::Key(h, VK_ESCAPE);
            ASSERT_TRUE(IsWindow(h)) << "Escape closed the prompt";
            if (c.button)
                ClickOn(pm, c.button);
            else
                Offscreen::Key(h, VK_RETURN);
        });
        EXPECT_EQ(r, c.result);
        EXPECT_EQ(sm9[L"other@example.test"], L"kept");
        // The check for absence uses count, because indexing the map would itself add the address.
        if (c.stored)
            EXPECT_EQ(sm9[address], c.typed);
        else
            EXPECT_EQ(sm9.count(address), 0u);
    }
}

// ---- progress ----

class SmallProgress : public SmallPrompts
{
protected:
    CPaintManagerUI& Pm(CSmallDialog& w) { return w.GetPaintManager(); }
    // The receive window and the send window both name their bar ProgressDemo1, so this serves
    // both.
    int Bar(CPaintManagerUI& pm)
    {
        return static_cast<CProgressUI*>(pm.FindControl(L"ProgressDemo1"))->GetValue();
    }
};

TEST_F(SmallProgress, ReceiveRowsByTotal)
{
    const std::wstring kFolder = L"Charge is\" INBOX\"  150 email";
    // A negative total is a state, not a count. The listed states set the bar to 0 or 100 and
    // empty the number; -7 and -100 change neither bar nor texts, but are still remembered as the
    // last values. For real counts the percentage is cut, not rounded: 1 of 3 gives 33. Reaching
    // the total, as 3 of 3, fills the bar, hides the window, stops the animation and sets both
    // last values to -1. Total 0 also hides it but keeps 0 and 1 as the last values.
    const struct
    {
        int total, current;
        int bar;
        const wchar_t* text; // nullptr: unchanged
        const wchar_t* num;  // nullptr: unchanged
        bool shown, animation;
        int lastTotal, lastCurrent;
    } cases[] = {
        {-15, 1, 0, L"Header is charged", L"", true, false, -15, 1},
        {-1, 1, 0, L"Receiving email account", L"", true, false, -1, 1},
        {-5, 1, 0, L"Is folder", L"", true, false, -5, 1},
        {-2, 1, 100, L"Is folder", L"", true, false, -2, 1},
        {0, 1, 100, L"Task completed successfully", L"", false, false, 0, 1},
        {-7, 1, 37, nullptr, nullptr, true, false, -7, 1},
        {-100, 4, 37, nullptr, nullptr, true, false, -100, 4},
        {300, 150, 50, kFolder.c_str(), L"150/300", true, true, 300, 150},
        {3, 1, 33, L"Charge is\" INBOX\"  1 email", L"1/3", true, true, 3, 1},
        {3, 3, 100, L"Charge is\" INBOX\"  3 email", L"3/3", false, false, -1, -1},
        // Past the end: only the text follows.
        {5, 7, 37, L"Charge is\" INBOX\"  7 email", nullptr, true, true, 5, 7},
        // Large counts do not overflow the percentage.
        {2000000000, 1000000000, 50, nullptr, L"1000000000/2000000000", true, true, 2000000000, 1000000000},
    };
    CProgressReceiveWnd wnd;
    OpenShown(wnd);
    CPaintManagerUI& pm = Pm(wnd);
    EXPECT_EQ(TextOf(pm, L"titletext"), L"Collect mail");
    EXPECT_EQ(TextOf(pm, L"cancel"), L"Cancel");
    EXPECT_EQ(pm.FindControl(L"closebtn")->GetToolTip(), CDuiString(L"Close"));
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.total << " " << c.current);
        // Each row starts from the same known state: window shown, animation off, bar at 37, texts
        // "before" and "n". A value that is still there afterwards was not touched, and rows do
        // not depend on the one before.
        wnd.ShowWindow(true, false);
        view.ShowReceiveAnimation(false);
        static_cast<CProgressUI*>(pm.FindControl(L"ProgressDemo1"))->SetValue(37);
        pm.FindControl(L"current_down_text")->SetText(L"before");
        pm.FindControl(L"current_down_num")->SetText(L"n");
        wnd.UpdateProgress(L"alice@example.test", c.total, c.current, L"INBOX");
        EXPECT_EQ(Bar(pm), c.bar);
        // Rows with a negative total and no text must leave "before" in place. The row with large
        // counts leaves its text open and checks the bar and the number instead.
        if (c.text || c.total >= 0)
            EXPECT_EQ(TextOf(pm, L"current_down_text"), c.text ? c.text : TextOf(pm, L"current_down_text"));
        else
            EXPECT_EQ(TextOf(pm, L"current_down_text"), L"before");
        EXPECT_EQ(TextOf(pm, L"current_down_num"), c.num ? c.num : L"n");
        EXPECT_EQ(TextOf(pm, L"EmailAddress"), L"alice@example.test");
        EXPECT_EQ(IsWindowVisible(wnd.GetHWND()) != FALSE, c.shown);
        EXPECT_EQ(view.m_bReceiveAnimation.load(), c.animation);
        EXPECT_EQ(wnd.LastTotal(), c.lastTotal);
        EXPECT_EQ(wnd.LastCurrent(), c.lastCurrent);
    }
    // An empty account keeps the shown one.
    wnd.UpdateProgress(L"", -1, 0, L"");
    EXPECT_EQ(TextOf(pm, L"EmailAddress"), L"alice@example.test");
    // Closing only hides this window, so the test destroys it before the object on the stack goes.
    DestroyWindow(wnd.GetHWND());
}

TEST_F(SmallProgress, ReceiveFolderNamesByLanguage)
{
    // In language 1 the Chinese names of the standard folders become English, while INBOX and
    // unknown names pass unchanged. In language 0 INBOX becomes Inbox and the other names listed
    // stay as they are.
    const struct
    {
        int language;
        const wchar_t* folder;
        const wchar_t* shown;
    } cases[] = {
        {1, L"已发送", L"Sent"},
        {1, L"收件箱", L"Inbox"},
        {1, L"发件箱", L"Outbox"},
        {1, L"草稿箱", L"Draft box"},
        {1, L"已删除", L"Deleted"},
        {1, L"垃圾邮件", L"Spam"},
        {1, L"我的邮件归档", L"My mail archive"},
        {1, L"INBOX", L"INBOX"},
        {1, L"Projects", L"Projects"},
        {0, L"INBOX", L"Inbox"},
        {0, L"已发送", L"已发送"},
        {0, L"Sent", L"Sent"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.folder));
        // DisplayFolderName gets no language argument; it goes by this global.
        g_nLanguage = c.language;
        EXPECT_EQ(CProgressReceiveWnd::DisplayFolderName(c.folder), c.shown);
    }
}

TEST_F(SmallProgress, ReceiveButtonsOnlyHide)
{
    CProgressReceiveWnd wnd;
    HWND h = OpenShown(wnd);
    for (const wchar_t* how : {L"escape", L"enter", L"closebtn", L"wmclose"}) {
        SCOPED_TRACE(WideToUtf8(how));
        // The close button or WM_CLOSE of the round before has hidden the window, so each round
        // shows it again.
        wnd.ShowWindow(true, false);
        UpdateWindow(h);
        const std::wstring w = how;
        if (w == L"escape")
            Offscreen::Key(h, VK_ESCAPE);
        else if (w == L"enter")
            Offscreen::Key(h, VK_RETURN);
        else if (w == L"closebtn")
            ClickOn(Pm(wnd), L"closebtn");
        else
            SendMessage(h, WM_CLOSE, 0, 0);
        DuiPumpPending();
        ASSERT_TRUE(IsWindow(h));
        // Escape and Enter leave the window on screen, the other two hide it. In all four cases
        // the window itself goes on existing.
        EXPECT_EQ(IsWindowVisible(h) != FALSE, w == L"escape" || w == L"enter");
    }
    DestroyWindow(h);
}

// A failed receive stays readable over later progress and the finished
// state; closing or cancelling ends it, and the progress shows again.
TEST_F(SmallProgress, ReceiveFailureStaysUntilTheUserClosesIt)
{
    const std::wstring cause = L"Failed to connect to the server: localhost";
    CProgressReceiveWnd wnd;
    HWND h = OpenShown(wnd);
    CPaintManagerUI& pm = Pm(wnd);
    for (const wchar_t* how : {L"closebtn", L"cancel", L"wmclose"}) {
        SCOPED_TRACE(WideToUtf8(how));
        wnd.ShowWindow(true, false);
        // Brings the bar to 33 and fills in the number, so that the failure has something to
        // clear.
        wnd.UpdateProgress(L"alice@example.test", 3, 1, L"INBOX");
        view.ShowReceiveAnimation(true);
        // Another account than the one in progress, so the address shown tells whose call wrote it
        // last.
        wnd.ShowFailure(L"bob@example.test", cause);
        EXPECT_TRUE(wnd.Failed());
        EXPECT_EQ(TextOf(pm, L"current_down_text"), cause);
        EXPECT_EQ(wnd.ShownText(), cause);
        EXPECT_EQ(TextOf(pm, L"current_down_num"), L"");
        EXPECT_EQ(TextOf(pm, L"EmailAddress"), L"bob@example.test");
        EXPECT_EQ(Bar(pm), 0);
        EXPECT_FALSE(view.m_bReceiveAnimation.load());
        // The poll's record and the account's end (total 0) leave it shown.
        for (int total : {2, 0, -1}) {
            // Without a failure, each of these would change the window: 1 of 2 writes a count, 0
            // reports success and hides it, -1 writes the receiving text.
            wnd.UpdateProgress(L"alice@example.test", total, 1, L"INBOX");
            EXPECT_EQ(TextOf(pm, L"current_down_text"), cause) << total;
            EXPECT_EQ(TextOf(pm, L"EmailAddress"), L"bob@example.test");
            EXPECT_TRUE(IsWindowVisible(h));
        }
        const std::wstring w = how;
        if (w == L"wmclose")
            SendMessage(h, WM_CLOSE, 0, 0);
        else
            ClickOn(pm, how);
        DuiPumpPending();
        EXPECT_FALSE(IsWindowVisible(h));
        EXPECT_FALSE(wnd.Failed());
        // Progress is written again right after the failure is closed, even while the window is
        // hidden.
        wnd.UpdateProgress(L"alice@example.test", -1, 1, L"INBOX");
        EXPECT_EQ(TextOf(pm, L"current_down_text"), L"Receiving email account");
    }
    // A new receive asked for ends it as well.
    wnd.ShowFailure(L"bob@example.test", cause);
    // Ends the failure without any click and without closing the window.
    wnd.ClearFailure();
    wnd.UpdateProgress(L"alice@example.test", -1, 1, L"INBOX");
    EXPECT_EQ(TextOf(pm, L"current_down_text"), L"Receiving email account");
    DestroyWindow(h);
}

TEST_F(SmallProgress, SendSizesAndPercentages)
{
    // Each side picks its own unit, and a unit changes above its limit, not at it: 1024 bytes are
    // still 1024B, 1025 are 1.00KB. Bytes have no decimals, larger units have two, and a blank
    // stands before the slash when the sent part is in KB or above. Percentages are cut: 1024 of
    // 1025 is 99, so 100 is not shown before the end.
    const struct
    {
        uint32_t sent, total;
        const wchar_t* size;
        uint32_t percent;
    } cases[] = {
        {1536, 3072, L"1.50KB /3.00KB", 50},
        {512, 1024, L"512B/1024B", 50},
        {1024, 1025, L"1024B/1.00KB", 99},
        {3u * 1048576u / 2u, 3u * 1048576u, L"1.50MB /3.00MB", 50},
        {1048576, 1048577, L"1024.00KB /1.00MB", 99},
        {1610612736u, 3221225472u, L"1.50GB /3.00GB", 50},
        {1073741824u, 1073741825u, L"1024.00MB /1.00GB", 99},
        // sent × 100 no longer fits 32 bits above 42,949,673 bytes.
        {42949673u, 85899346u, L"40.96MB /81.92MB", 50},
        {4000000000u, 4294967294u, L"3.73GB /4.00GB", 93},
        {0, 100, L"0B/100B", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sent << "/" << c.total);
        EXPECT_EQ(CProgressSendWnd::SizeText(c.sent, c.total), c.size);
        EXPECT_EQ(CProgressSendWnd::Percentage(c.sent, c.total), c.percent);
    }
}

TEST_F(SmallProgress, SendWindowStates)
{
    int repaints = 0;
    // Counts the repaints asked of the mail list, which shows the progress in the row's record.
    SmallMailView().repaintMailList = [&] { ++repaints; };
    // Declared before the window, which keeps a pointer to it, and so destroyed after it.
    MailEnvelopeExt row;
    CProgressSendWnd wnd(nullptr);
    HWND h = OpenShown(wnd, L"发送邮件");
    CPaintManagerUI& pm = Pm(wnd);
    EXPECT_EQ(TextOf(pm, L"titletext"), L"Send email");
    // Cancel stays disabled until OnSendStarted supplies the id of the send.
    EXPECT_FALSE(pm.FindControl(L"cancel")->IsEnabled());
    // The tags must come out as plain text, not as formatting.
    wnd.SetSubject(L"Quarterly <b>figures</b>");
    wnd.SetAccount(L"alice@example.test");
    // Called before a row record is set, and with a total of 0: the window must cope with both.
    wnd.UpdateProgress(0, 0);
    wnd.SetRowRecord(&row);
    EXPECT_EQ(TextOf(pm, L"send_email"), L"Email is being sent, please wait...");
    EXPECT_EQ(TextOf(pm, L"current_down_text"), L"Quarterly <b>figures</b>");
    wnd.OnSendStarted(77);
    EXPECT_EQ(row.ID, 77);
    EXPECT_TRUE(pm.FindControl(L"cancel")->IsEnabled());

    // word is what the list row gets: the percentage while sending, but 225 instead of 100 once
    // the send is complete. A total of 0 gives 0 instead of a division. For 60000000 of 90000000
    // the product with 100 is 6000000000, beyond 32 bits, and still 66 must come out. The last
    // step also hides the window.
    const struct
    {
        uint32_t sent, total;
        int bar, word;
        const wchar_t* said;
        bool shown;
    } steps[] = {
        {0, 0, 0, 0, L"Email is being sent, please wait...", true},
        {30000000, 90000000, 33, 33, L"Email is being sent, please wait...", true},
        {60000000, 90000000, 66, 66, L"Email is being sent, please wait...", true},
        {90000000, 90000000, 100, 225, L"Mail sent successfully", false},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.sent);
        const int before = repaints;
        wnd.UpdateProgress(s.sent, s.total);
        EXPECT_EQ(Bar(pm), s.bar);
        EXPECT_EQ(row.nSendProgress, s.word);
        EXPECT_EQ(TextOf(pm, L"send_email"), s.said);
        EXPECT_EQ(IsWindowVisible(h) != FALSE, s.shown);
        // Exactly one repaint for each update, so the row in the list keeps up with the window.
        EXPECT_EQ(repaints, before + 1);
    }
    // The last step hid the window, so it is shown again to see OnSendEnded hide it by itself.
    wnd.ShowWindow(true, false);
    wnd.OnSendEnded();
    EXPECT_EQ(row.nSendProgress, 225);
    EXPECT_FALSE(IsWindowVisible(h));
    // Escape and Enter leave it; WM_CLOSE empties and hides.
    wnd.ShowWindow(true, false);
    Offscreen::Key(h, VK_ESCAPE);
    Offscreen::Key(h, VK_RETURN);
    EXPECT_TRUE(IsWindowVisible(h));
    // The window must survive this message, with its account, number and bar cleared for the next
    // use.
    SendMessage(h, WM_CLOSE, 0, 0);
    EXPECT_TRUE(IsWindow(h));
    EXPECT_FALSE(IsWindowVisible(h));
    EXPECT_EQ(TextOf(pm, L"EmailAddress"), L"");
    EXPECT_EQ(TextOf(pm, L"current_down_num"), L"");
    EXPECT_EQ(Bar(pm), 0);
    DestroyWindow(h);
}

// ---- about and skins ----

TEST_F(SmallPrompts, AboutTextsButtonsAndLink)
{
    // No site, one with another scheme, and one with https: the link is visible just for the last.
    for (const char* site : {"", "ftp://maker.example.test", "https://maker.example.test/"}) {
        SCOPED_TRACE(site);
        DeploymentSettings::SetValueForTesting("MakerWebSite", site);
        const bool linked = std::string(site).rfind("https://", 0) == 0;
        // The close button returns 8 and the cancel button 1. The link is clicked in the close
        // button's round, so it is opened once for each site that has one.
        for (const auto& choice : {std::pair{L"closebtn", 8}, std::pair{L"cancel", 1}}) {
            // Plain names: a lambda may not capture a structured binding with every compiler.
            const wchar_t* const button = choice.first;
            const int result = choice.second;
            // Removed before each round, so the comparison below also shows that the address was
            // opened exactly once.
            fs::remove(dir / "opened");
            auto* about = new CAboutWnd;
            const int r = RunModal<CAboutWnd>(*about, L"About", [&](auto& w, HWND h) {
                CPaintManagerUI& pm = w.GetPaintManager();
                EXPECT_EQ(TextOf(pm, L"titletext"), L"About Zennort");
                EXPECT_EQ(TextOf(pm, L"current_down_text"), UIText[11603]);
                EXPECT_EQ(TextOf(pm, L"current_down_num2"), UIText[11604]);
                EXPECT_EQ(TextOf(pm, L"current_down_num1"), UIText[11606]);
                EXPECT_EQ(TextOf(pm, L"cancel"), UIText[11605]);
                EXPECT_EQ(pm.FindControl(L"zennort")->IsVisible(), linked);
                // The keys before the link: Return on the focused link opens it too.
                Offscreen::Key(h, VK_ESCAPE);
                Offscreen::Key(h, VK_RETURN);
                ASSERT_TRUE(IsWindow(h));
                // Compared as a string, since comparing two pointers would not compare the text.
                if (linked && button == std::wstring(L"closebtn"))
                    ClickOn(pm, L"zennort");
                ClickOn(pm, button);
            });
            EXPECT_EQ(r, result);
            if (linked && button == std::wstring(L"closebtn")) {
                // Only the maker's address reaches the opener.
                EXPECT_EQ(Opened(), std::string(site) + "\n");
            }
        }
    }
}

TEST_F(SmallPrompts, SkinChooserPicturesAndChoice)
{
    std::vector<std::wstring> posted;
    // Catches the menu item that a choice sends, in place of the program's own handling.
    SmallMailView().postMenuClick = [&](const std::wstring& item) { posted.push_back(item); };
    // The button of the current skin gets the same marked picture for normal and hot, so hovering
    // does not change it: skin 1 puts 4d.png on the first button, skin 2 puts 44d.png on the
    // second. The other button keeps its plain and hover pictures.
    const struct
    {
        int skin;
        const wchar_t *oneNormal, *oneHot, *twoNormal, *twoHot;
    } pictures[] = {
        {1, L"file='4d.png' corner='4,4,25,25'", L"file='4d.png' corner='4,4,25,25'",
         L"file='44.png' corner='4,4,25,25'", L"file='44h.png' corner='4,4,25,25'"},
        {2, L"file='4.png' corner='4,4,25,25'", L"file='4h.png' corner='4,4,25,25'",
         L"file='44d.png' corner='4,4,25,25'", L"file='44d.png' corner='4,4,25,25'"},
        // Another skin leaves the layout's pictures.
        {3, L"file='4.png' corner='4,4,25,25'", L"file='4h.png' corner='4,4,25,25'",
         L"file='44.png' corner='4,4,25,25'", L"file='44h.png' corner='4,4,25,25'"},
    };
    // Drawn into the skin folder and into both skin folders a change copies over it.
    const fs::path bin = std::getenv("MAIL_BIN_DIR") ? std::getenv("MAIL_BIN_DIR") : ".";
    // Existence is asked first because file_size throws for a missing file; as 0 it fails the
    // check with the folder and picture named.
    for (const char* folder : {"skin", "1", "2"})
        for (const char* picture : {"4.png", "4h.png", "4d.png", "44.png", "44h.png", "44d.png"})
            EXPECT_GT(fs::exists(bin / folder / picture) ? fs::file_size(bin / folder / picture) : 0u, 0u)
                << folder << "/" << picture;
    for (const auto& p : pictures) {
        SCOPED_TRACE(p.skin);
        auto* wnd = new CSkinWnd(p.skin);
        RunModal<CSkinWnd>(*wnd, L"Skin", [&](auto& w, HWND h) {
            CPaintManagerUI& pm = w.GetPaintManager();
            EXPECT_EQ(TextOf(pm, L"changeskinname"), L"Change skin");
            // The pictures themselves: the current skin's button marked.
            if (p.skin != 3)
                ExpectLooksLike(h, "skin_chooser_" + std::to_string(p.skin) + ".png");
            auto* one = static_cast<CButtonUI*>(pm.FindControl(L"btnskin1"));
            auto* two = static_cast<CButtonUI*>(pm.FindControl(L"btnskin2"));
            EXPECT_STREQ(one->GetNormalImage(), p.oneNormal);
            EXPECT_STREQ(one->GetHotImage(), p.oneHot);
            EXPECT_STREQ(two->GetNormalImage(), p.twoNormal);
            EXPECT_STREQ(two->GetHotImage(), p.twoHot);
        });
    }
    // Losing the focus closes the chooser with 1, the same result as a choice. Just the item sent
    // tells the two apart.
    const struct
    {
        const char* what;
        std::function<void(CPaintManagerUI&, HWND)> act;
        int result;
        const wchar_t* item; // nullptr: nothing sent
    } uses[] = {
        {"skin 1", [](CPaintManagerUI& pm, HWND) { ClickOn(pm, L"btnskin1"); }, 1, L"submenu_Skin_1"},
        {"skin 2", [](CPaintManagerUI& pm, HWND) { ClickOn(pm, L"btnskin2"); }, 1, L"submenu_Skin_2"},
        {"focus lost", [](CPaintManagerUI&, HWND h) { SendMessage(h, WM_KILLFOCUS, 0, 0); }, 1, nullptr},
        // Enter and Escape leave it open; the driver closes it with 0.
        {"keys",
         [](CPaintManagerUI&, HWND h) {
             Offscreen::Key(h, VK_RETURN);
             Offscreen::Key(h, VK_ESCAPE);
         },
         0, nullptr},
    };
    for (const auto& u : uses) {
        SCOPED_TRACE(u.what);
        posted.clear();
        // Skin 1 is the current one, so the first case also shows that choosing the current skin
        // again is still sent on.
        auto* wnd = new CSkinWnd(1);
        EXPECT_EQ(RunModal<CSkinWnd>(*wnd, L"Skin", [&](auto& w, HWND h) { u.act(w.GetPaintManager(), h); }),
                  u.result);
        if (u.item)
            EXPECT_EQ(posted, std::vector<std::wstring>{u.item});
        else
            EXPECT_TRUE(posted.empty());
    }
}

// The owner compose window of a send, with a real (hidden) window.
struct ComposeOwner : ISendProgressOwner
{
    HWND GetSendOwnerWindow() const override { return hwnd; }
    // Counts the calls, so the test can tell a single call from none or several.
    void ClearSendInProgress() override { ++cleared; }
    // Null stands for an owner that has no window.
    HWND hwnd = nullptr;
    int cleared = 0;
};

TEST_F(SmallProgress, SendCancelShowsTheOwnerAgain)
{
    for (bool ownerHasWindow : {true, false}) {
        SCOPED_TRACE(ownerHasWindow);
        // Declared before the progress window, which holds a pointer to it, and so outlives it.
        ComposeOwner owner;
        // The window is created without WS_VISIBLE, so if it is visible at the end, the cancel has
        // shown it.
        if (ownerHasWindow)
            owner.hwnd =
                DuiCreateWindow([](HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProc(h, m, w, l); },
                                L"SmallComposeOwner", L"", WS_POPUP, 0, nullptr, 0, 0, 100, 100, nullptr);
        MailEnvelopeExt row;
        CProgressSendWnd wnd(&owner);
        HWND h = OpenShown(wnd, L"发送邮件");
        wnd.SetAccount(L"alice@example.test");
        wnd.SetRowRecord(&row);
        wnd.OnSendStarted(12);
        // Puts the send at a quarter, 100 of 400, so that the bar at 0 below is the work of the
        // cancel.
        wnd.UpdateProgress(100, 400);
        ClickOn(Pm(wnd), L"cancel");
        EXPECT_FALSE(IsWindowVisible(h));
        EXPECT_EQ(TextOf(Pm(wnd), L"EmailAddress"), L"");
        EXPECT_EQ(Bar(Pm(wnd)), 0);
        // An owner without a window is not told that the send ended; the progress window is
        // emptied and hidden all the same.
        EXPECT_EQ(owner.cleared, ownerHasWindow ? 1 : 0);
        if (ownerHasWindow) {
            EXPECT_TRUE(IsWindowVisible(owner.hwnd));
            DestroyWindow(owner.hwnd);
        }
        DestroyWindow(h);
    }
}

} // namespace
