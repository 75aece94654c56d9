// The security-center registration page against the peer: the form's rules,
// the send-code countdown on the offscreen clock, the peer's refusals, and a
// registration that ends signed in with the new account.
#include "account/SafeWindowFixture.h"
#include "client/engine/BuiltinTextTables.h"
#include "client/ui/account/AddSafeEmailAddressNew.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

namespace {

using namespace safe_window_test;

const char kCode[] = "246810";

// The engine, with its calls that the page makes recorded; the code request
// can be held back to watch the countdown.
class RecordingCenter : public CControlCenter
{
public:
    using CControlCenter::CControlCenter;

    bool SendPhoneVerificationCode(std::wstring name, std::wstring phone, int32_t& code) override
    {
        {
            std::unique_lock<std::mutex> lock(m);
            ++codeRequests;
            cv.wait(lock, [&] { return !holdCode; });
        }
        return CControlCenter::SendPhoneVerificationCode(name, phone, code);
    }
    bool UpdatePassword(const std::wstring& secret) override
    {
        std::lock_guard<std::mutex> lock(m);
        updated.push_back(secret);
        return CControlCenter::UpdatePassword(secret);
    }
    void Hold(bool on)
    {
        {
            std::lock_guard<std::mutex> lock(m);
            holdCode = on;
        }
        cv.notify_all();
    }

    std::mutex m;
    std::condition_variable cv;
    bool holdCode = false;
    int codeRequests = 0;
    std::vector<std::wstring> updated;
};

class RegisterWizardTest : public SafeWindowTest
{
protected:
    static void SetUpTestSuite()
    {
        SafeWindowTest::SetUpTestSuite();
        LoadPageTexts();
    }
    static void LoadPageTexts()
    {
        LoadUITextRange(10022, 10062);
        LoadUITextRange(10214, 10230);
        for (UINT id : {10063u, 10277u})
            LoadUIText(id);
        LoadUITextRange(37001, 37005);
        RebuildDerivedTexts();
    }
    // 0 Chinese, 1 English: the library, the flag and the texts.
    static void UseLanguage(int language)
    {
        g_hEmailPellomir = LoadLibraryA(language == 0 ? "PellomirCH.so" : "PellomirEN.so");
        ASSERT_NE(g_hEmailPellomir, nullptr);
        g_nLanguage = language;
        LoadWindowTexts();
        LoadPageTexts();
    }
    void TearDown() override
    {
        Recorder().Hold(false);
        SafeWindowTest::TearDown();
    }
    CenterPtr MakeCenter(const std::string& db) override
    {
        return CenterPtr(new RecordingCenter(db),
                         [](CControlCenter* c) { delete static_cast<RecordingCenter*>(c); });
    }
    RecordingCenter& Recorder() { return static_cast<RecordingCenter&>(*center); }

    int OpenWizard(const std::function<void(CSafeMailWnd&, CPaintManagerUI&)>& script)
    {
        return Open(0, script, true);
    }
    static void Fill(CPaintManagerUI& pm, const std::wstring& account, const std::wstring& phone,
                     const std::wstring& password, const std::wstring& code)
    {
        Set(pm, L"zennort_account1", account);
        Set(pm, L"zennort_phonenum", phone);
        Set(pm, L"zennort_pwd2", password);
        Set(pm, L"zennort_code", code);
    }
    static std::wstring Error(CPaintManagerUI& pm) { return Text(pm, L"showerror"); }
};

// Nothing remembered: the page opens first; its rules report the first
// failure and start nothing; sizes follow the second-key box and the tabs.
TEST_F(RegisterWizardTest, FormRulesAndWindowSizes)
{
    const std::wstring okName = L"new_user_1", okPhone = L"13800001234", okPw = L"abcdef";
    const std::wstring pw20(20, L'p'), pw21(21, L'p');
    struct Case
    {
        std::wstring account, phone, password, code;
        bool second;
        std::wstring secondKey;
        std::wstring text;
    } cases[] = {
        {L"", okPhone, okPw, L"1", false, L"", UIText[10214]},
        {L"   ", okPhone, okPw, L"1", false, L"", UIText[10215]}, // blanks only stay as typed
        {L"abcde", okPhone, okPw, L"1", false, L"", UIText[10215]},
        {std::wstring(19, L'a'), okPhone, okPw, L"1", false, L"", UIText[10216]},
        {L"ab-cdef", okPhone, okPw, L"1", false, L"", UIText[10218]},
        {L"#abcdef", okPhone, okPw, L"1", false, L"", UIText[10218]},
        {okName, L"", okPw, L"1", false, L"", UIText[10219]},
        {okName, L"1380000123", okPw, L"1", false, L"", UIText[10220]},
        {okName, L"138000012345", okPw, L"1", false, L"", UIText[10220]},
        {okName, okPhone, L"", L"1", false, L"", UIText[10708] + UIText[10222]},
        {okName, okPhone, L"abcde", L"1", false, L"", UIText[10708] + UIText[10223]},
        {okName, okPhone, pw21, L"1", false, L"", UIText[10708] + UIText[10224]},
        {okName, okPhone, pw20, L"", false, L"", UIText[10221]},
        {okName, okPhone, okPw, L"1", true, L"abc", UIText[10725] + UIText[10223]},
        {okName, okPhone, okPw, L"1", true, pw21, UIText[10725] + UIText[10224]},
    };
    EXPECT_EQ(OpenWizard([&](CSafeMailWnd& host, CPaintManagerUI& pm) {
                  HWND h = pm.GetPaintWindow();
                  EXPECT_EQ(host.m_bLoginTab, 0);
                  EXPECT_EQ(ClientSize(h).cx, 465);
                  EXPECT_EQ(ClientSize(h).cy, 445);
                  EXPECT_EQ(Text(pm, L"btnregistertab"), UIText[37003]);
                  auto* wizard = host.m_pSafeEmailAddressNew;
                  ASSERT_NE(wizard, nullptr);
                  // Escape does nothing; Enter only moves the focus to "btnnext".
                  Offscreen::Key(h, VK_ESCAPE);
                  ASSERT_TRUE(IsWindow(h));
                  Offscreen::Key(h, VK_RETURN);
                  EXPECT_EQ(pm.GetFocus(), pm.FindControl(L"btnnext"));
                  EXPECT_EQ(Error(pm), L"");
                  for (const Case& c : cases) {
                      SCOPED_TRACE(
                          WideToUtf8(c.account + L"/" + c.phone + L"/" + c.password + L"/" + c.secondKey));
                      Fill(pm, c.account, c.phone, c.password, c.code);
                      Set(pm, L"zennort_pwd5", c.secondKey);
                      if (wizard->SecondKeySelected() != c.second)
                          account_test::ClickOn(pm, L"checkboxsame");
                      EXPECT_EQ(ClientSize(h).cy, c.second ? 485 : 445);
                      EXPECT_EQ(account_test::Shown(pm, L"showtexth1"), c.second);
                      account_test::ClickOn(pm, L"btnnext");
                      EXPECT_EQ(Error(pm), c.text);
                      EXPECT_TRUE(pm.FindControl(L"btnnext")->IsEnabled());
                  }
                  // The send-code rules: the phone's length has its own text.
                  Fill(pm, okName, L"1380000123", okPw, L"");
                  account_test::ClickOn(pm, L"btnsendcode");
                  EXPECT_EQ(Error(pm), UIText[10227]);
                  Set(pm, L"zennort_account1", L"abc");
                  account_test::ClickOn(pm, L"btnsendcode");
                  EXPECT_EQ(Error(pm), UIText[10215]);
                  // Typing clears the error.
                  account_test::TypeInto(pm, L"zennort_code", L"7");
                  EXPECT_EQ(Error(pm), L"");
                  // Blanks around the name are trimmed back into the edit.
                  Set(pm, L"zennort_account1", L" \t" + okName + L" ");
                  account_test::ClickOn(pm, L"btnsendcode");
                  EXPECT_EQ(Text(pm, L"zennort_account1"), okName);
                  EXPECT_EQ(Error(pm), UIText[10227]);
                  // The tabs: the sign-in page is 292 high; its "Registered account" button comes back.
                  account_test::ClickOn(pm, L"btnsafemailtab");
                  EXPECT_EQ(ClientSize(h).cy, 292);
                  EXPECT_EQ(host.m_bLoginTab, 1);
                  account_test::ClickOn(pm, L"btnregister");
                  EXPECT_EQ(host.m_bLoginTab, 0);
                  EXPECT_EQ(ClientSize(h).cy, 485); // the second-key box is still ticked
                  EXPECT_TRUE(account_test::Shown(pm, L"showtexth1"));
              }),
              0);
    EXPECT_EQ(Recorder().codeRequests, 0);
    EXPECT_TRUE(peer_->Bodies("A01021").empty());
}

// The form as it opens and with the first rule's complaint, in both
// languages (the labels move with the language).
TEST_F(RegisterWizardTest, FormLooksAsDrawnInBothLanguages)
{
    for (const int language : {1, 0}) {
        SCOPED_TRACE(language);
        UseLanguage(language);
        OpenWizard([&](CSafeMailWnd&, CPaintManagerUI& pm) {
            HWND h = pm.GetPaintWindow();
            account_test::ExpectLooksLike(h, language ? "Register_en.png" : "Register_ch.png");
            account_test::ClickOn(pm, L"btnnext");
            EXPECT_EQ(Error(pm), UIText[10214]);
            account_test::ClickOn(pm, L"checkboxsame");
            account_test::ExpectLooksLike(h, language ? "Register_second_en.png" : "Register_second_ch.png");
        });
    }
    UseLanguage(1);
}

// The countdown runs only while the code request is on its way: 60, then 59
// down to 0 on the clock, then the button again; the answer ends it at once.
TEST_F(RegisterWizardTest, SendCodeCountsDownUntilTheAnswer)
{
    OpenWizard([&](CSafeMailWnd& host, CPaintManagerUI& pm) {
        auto* wizard = host.m_pSafeEmailAddressNew;
        CControlUI* button = pm.FindControl(L"btnsendcode");
        Fill(pm, L"count_down1", L"13800002222", L"", L"");
        Recorder().Hold(true);
        account_test::ClickOn(pm, L"btnsendcode");
        EXPECT_EQ(wizard->CountDown(), 60);
        EXPECT_FALSE(button->IsEnabled());
        EXPECT_EQ(Text(pm, L"btnsendcode"), UIText[10228]);
        for (int left = 59; left >= 0; --left) {
            Offscreen::AdvanceClock(1000);
            ASSERT_TRUE(WaitUntil([&] { return wizard->CountDown() == left; }, 5000)) << left;
            EXPECT_EQ(Text(pm, L"btnsendcode"), std::to_wstring(left) + UIText[10229]);
            if (left == 30) {
                // A click meanwhile sends nothing more.
                pm.SendNotify(button, DUI_MSGTYPE_CLICK);
                EXPECT_EQ(wizard->CountDown(), 30);
            }
        }
        Offscreen::AdvanceClock(1000);
        ASSERT_TRUE(WaitUntil([&] { return button->IsEnabled(); }, 5000));
        EXPECT_EQ(Text(pm, L"btnsendcode"), UIText[10063]);
        // The held request's answer after the countdown: shown, nothing reset twice.
        Recorder().Hold(false);
        ASSERT_TRUE(WaitUntil([&] { return Error(pm) == SafeCenterResultText(41); }));
        // A success is no error: not in the refusals' red.
        EXPECT_EQ(static_cast<CLabelUI*>(pm.FindControl(L"showerror"))->GetTextColor(), 0xFF666666u);
        // The next request answers early: the button is back at once.
        account_test::ClickOn(pm, L"btnsendcode");
        EXPECT_FALSE(button->IsEnabled());
        ASSERT_TRUE(WaitUntil([&] { return button->IsEnabled(); }));
        EXPECT_EQ(wizard->CountDown(), 0);
        EXPECT_EQ(Text(pm, L"btnsendcode"), UIText[10063]);
        EXPECT_EQ(Error(pm), SafeCenterResultText(41));
    });
    EXPECT_EQ(Recorder().codeRequests, 2);
    EXPECT_EQ(peer_->Bodies("A0107").size(), 2u);
}

// The peer's refusals show the text of their code; a code outside 0 to 40 as 1.
TEST_F(RegisterWizardTest, PeerRefusalsShowTheirResultText)
{
    struct Case
    {
        const char* cmd;
        int peerCode;
        int shown;
    } cases[] = {{"A01021", 1999, 9}, {"A01021", 11, 23},  {"A01021", 1100, 26},
                 {"A01021", 1998, 1}, {"A0107", 1100, 26}, {"A0107", 2209, 1}};
    OpenWizard([&](CSafeMailWnd&, CPaintManagerUI& pm) {
        CControlUI* next = pm.FindControl(L"btnnext");
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.cmd) + " " + std::to_string(c.peerCode));
            peer_->Script(c.cmd, SecurityCenterPeer::Answer::Code, c.peerCode);
            Fill(pm, L"refused_user", L"13800003333", L"abcdef", L"135790");
            if (std::string(c.cmd) == "A0107") {
                account_test::ClickOn(pm, L"btnsendcode");
                ASSERT_TRUE(WaitUntil([&] { return pm.FindControl(L"btnsendcode")->IsEnabled(); }));
            } else {
                account_test::ClickOn(pm, L"btnnext");
                EXPECT_FALSE(next->IsEnabled());
                ASSERT_TRUE(WaitUntil([&] { return next->IsEnabled(); }));
            }
            EXPECT_EQ(Error(pm), SafeCenterResultText(c.shown));
            EXPECT_EQ(static_cast<CLabelUI*>(pm.FindControl(L"showerror"))->GetTextColor(), 0xFFCA1E18u);
            EXPECT_TRUE(account_test::Shown(pm, L"layout1"));
        }
    });
    EXPECT_EQ(Remembered(), 0);
}

// A registration with the peer's code: the last page with the peer's text,
// the password handed on, and "OK" (or the close button there) signs in with
// the new account and closes the window.
TEST_F(RegisterWizardTest, RegisteredAccountSignsInFromTheLastPage)
{
    for (bool byClose : {false, true}) {
        SCOPED_TRACE(byClose ? "close button" : "OK");
        const std::wstring name = byClose ? L"fresh_user_2" : L"fresh_user_1";
        const std::wstring phone = byClose ? L"13800004445" : L"13800004444";
        const std::wstring password = L"Fresh#pw1", second = L"Second#k1";
        Recorder().updated.clear();
        // The peer answers a registration with the mailbox it gives the account.
        PeerMailAccount given;
        given.address = WideToUtf8(name) + "@given.example.test";
        given.password = "given-pw";
        peer_->SetRegistrationMails({given});
        const int r = OpenWizard([&](CSafeMailWnd& host, CPaintManagerUI& pm) {
            HWND h = pm.GetPaintWindow();
            auto* wizard = host.m_pSafeEmailAddressNew;
            // The first account is remembered by now: the sign-in page comes first.
            EXPECT_EQ(host.m_bLoginTab, byClose ? 1 : 0);
            if (host.m_bLoginTab == 1)
                account_test::ClickOn(pm, L"btnregister");
            Fill(pm, name, phone, password, L"");
            account_test::ClickOn(pm, L"btnsendcode");
            ASSERT_TRUE(WaitUntil([&] { return Error(pm) == SafeCenterResultText(41); }));
            // A wrong code first: the peer refuses, the form stays.
            Set(pm, L"zennort_code", L"000000");
            account_test::ClickOn(pm, L"btnnext");
            ASSERT_TRUE(WaitUntil([&] { return pm.FindControl(L"btnnext")->IsEnabled(); }));
            EXPECT_EQ(Error(pm), SafeCenterResultText(7));
            Set(pm, L"zennort_code", Utf8ToWide(kCode));
            account_test::ClickOn(pm, L"checkboxsame");
            Set(pm, L"zennort_pwd5", second);
            account_test::ClickOn(pm, L"btnnext");
            ASSERT_TRUE(WaitUntil([&] { return wizard->Page() == 4; }));
            EXPECT_FALSE(account_test::Shown(pm, L"layout1"));
            EXPECT_TRUE(account_test::Shown(pm, L"layout4"));
            EXPECT_EQ(Error(pm), L"");
            EXPECT_EQ(Text(pm, L"labelaccount"), Utf8ToWide(given.address));
            EXPECT_EQ(Text(pm, L"labelok"), name + UIText[10230]);
            EXPECT_EQ(frame.m_SafeAccount.Wd_AccountObj, name);
            // Enter on the last page moves the focus to "btnok".
            Offscreen::Key(h, VK_RETURN);
            EXPECT_EQ(pm.GetFocus(), pm.FindControl(L"btnok"));
            account_test::ClickOn(pm, byClose ? L"closebtn" : L"btnok");
            WaitUntil([&] { return !IsWindow(h); });
        });
        EXPECT_EQ(r, 1);
        EXPECT_EQ(g_pSafeMailWnd.load(), nullptr);
        // With the form on screen the login password is the one handed on.
        ASSERT_EQ(Recorder().updated.size(), 1u);
        EXPECT_EQ(Recorder().updated[0], password);
        EXPECT_EQ(g_strSafeCenterUser, name);
        ASSERT_NE(peer_->FindAccount(WideToUtf8(name)), nullptr);
        // The engine remembers the new account and is signed in with it.
        std::vector<SecurityAccountInfo> rows;
        center->GetSafeCenterAccounts(rows);
        EXPECT_TRUE(std::any_of(rows.begin(), rows.end(),
                                [&](const SecurityAccountInfo& a) { return a.Wd_AccountObj == name; }));
        EXPECT_TRUE(center->LogoutSafeCenter());
    }
    peer_->SetRegistrationMails({});
}

// The answer arriving after the user went to the sign-in page: no message,
// the second key is the secret handed on, and the last page is ready.
TEST_F(RegisterWizardTest, AnswerAfterLeavingTheFormHandsOnTheSecondKey)
{
    OpenWizard([&](CSafeMailWnd& host, CPaintManagerUI& pm) {
        auto* wizard = host.m_pSafeEmailAddressNew;
        Fill(pm, L"late_user_1", L"13800005555", L"Late#pw01", L"");
        account_test::ClickOn(pm, L"btnsendcode");
        ASSERT_TRUE(WaitUntil([&] { return pm.FindControl(L"btnsendcode")->IsEnabled(); }));
        Set(pm, L"zennort_code", Utf8ToWide(kCode));
        account_test::ClickOn(pm, L"checkboxsame");
        Set(pm, L"zennort_pwd5", L"Second#k2");
        account_test::ClickOn(pm, L"btnnext");
        // Leave before the answer is handled on this thread.
        account_test::ClickOn(pm, L"btnsafemailtab");
        ASSERT_TRUE(WaitUntil([&] { return wizard->Page() == 4; }));
        EXPECT_EQ(Text(pm, L"labelok"), L"");
    });
    // Not signed in yet: the security center refuses the secret, which is not reported.
    ASSERT_EQ(Recorder().updated.size(), 1u);
    EXPECT_EQ(Recorder().updated[0], L"Second#k2");
}

TEST(RegisterWizardRules, AccountNames)
{
    const std::pair<std::wstring, UINT> cases[] = {
        {L"abc_123", 0},     {L"ABCDEF", 0},     {std::wstring(18, L'z'), 0},
        {L"", 10214},        {L"abcde", 10215},  {std::wstring(19, L'z'), 10216},
        {L"ab cdef", 10218}, {L"abcdé1", 10218},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CAddSafeEmailAddressNew::CheckAccountName(c.first), c.second) << WideToUtf8(c.first);
}

} // namespace
