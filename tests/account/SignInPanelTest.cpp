// The security-center sign-in page against the peer and a real engine
// database, with or without a Secret Service on the session bus.
#include "account/SafeWindowFixture.h"
#include "client/secure/EncryptVolume.h"
#include "client/ui/account/SAListContainerElement.h"
#include "frame/BoxDriver.h"

#include <gtest/gtest.h>

namespace {

using namespace safe_window_test;

using SignInPanelTest = SafeWindowTest;

// Input errors and wrong passwords keep the page; Enter presses "okbtn".
// A center that cannot be reached is said to be so, and no refused name
// becomes the next start's automatic sign-in.
TEST_F(SignInPanelTest, RefusedSignInsShowTheirTextAndStayIdle)
{
    struct Case
    {
        std::wstring account, password;
        UINT text;
        bool reachable = true;
    } cases[] = {
        {L"", L"x", 10099},
        {L" \t ", L"", 10333}, // blanks stay as typed and count as an account
        {Utf8ToWide(kName), L"", 10333},
        {Utf8ToWide(kName), L"wrong-pw", 10335},
        {L"nobody_here", L"wrong-pw", 10335},
        {Utf8ToWide(kName), Utf8ToWide(kPassword), kCenterNotReachedText, false},
    };
    EXPECT_EQ(Open(0, [&](CSafeMailWnd& host, CPaintManagerUI& pm) {
                  // Escape does not close the page.
                  Offscreen::Key(pm.GetPaintWindow(), VK_ESCAPE);
                  ASSERT_TRUE(IsWindow(pm.GetPaintWindow()));
                  for (const Case& c : cases) {
                      SCOPED_TRACE(WideToUtf8(c.account) + "/" + WideToUtf8(c.password));
                      Set(pm, L"zennort_account", c.account);
                      Set(pm, L"zennort_password", c.password);
                      center->SetSafeCenterAddress(c.reachable ? Utf8ToWide(server_) : L"127.0.0.1:1");
                      Offscreen::Key(pm.GetPaintWindow(), VK_RETURN);
                      ASSERT_TRUE(WaitUntil([&] {
                          return host.m_bLoggingIn == 0 && pm.FindControl(L"okbtn")->IsEnabled();
                      }));
                      EXPECT_EQ(Text(pm, L"showerror5"),
                                UIText.Contains(c.text) ? UIText[c.text] : ReadUIText(c.text));
                      EXPECT_FALSE(Text(pm, L"showerror5").empty());
                      EXPECT_EQ(AutoLogin(), L"");
                      EXPECT_TRUE(pm.FindControl(L"okbtn")->IsVisible());
                      EXPECT_FALSE(pm.FindControl(L"loginloading")->IsVisible());
                  }
                  // Typing clears the error.
                  Set(pm, L"zennort_password", L"");
                  Click(pm, pm.FindControl(L"zennort_password"));
                  Offscreen::Type(pm.GetPaintWindow(), L"a");
                  EXPECT_EQ(Text(pm, L"showerror5"), L"");
                  // Switching automatic sign-in on ticks "remember"; off leaves it.
                  const struct
                  {
                      const wchar_t* click;
                      bool rem, autoLogin;
                  } boxes[] = {{L"checkboxrem", false, true},
                               {L"checkboxauto", false, false},
                               {L"checkboxauto", true, true}};
                  for (const auto& b : boxes) {
                      Click(pm, pm.FindControl(b.click));
                      EXPECT_EQ(Checked(pm, L"checkboxrem"), b.rem) << WideToUtf8(b.click);
                      EXPECT_EQ(Checked(pm, L"checkboxauto"), b.autoLogin) << WideToUtf8(b.click);
                  }
              }),
              0);
    EXPECT_EQ(Remembered(), 0);
}

// A sign-in page opened before any main window exists keeps its own record.
TEST_F(SignInPanelTest, WithoutAMainWindowTheSignInKeepsItsOwnRecord)
{
    g_pFrame = nullptr;
    const std::wstring name = Utf8ToWide(kName);
    EXPECT_EQ(Open(0, [&](CSafeMailWnd&, CPaintManagerUI& pm) {
                  Set(pm, L"zennort_account", name);
                  Set(pm, L"zennort_password", Utf8ToWide(kPassword));
                  Offscreen::Key(pm.GetPaintWindow(), VK_RETURN);
                  WaitUntil([&] { return !IsWindow(pm.GetPaintWindow()); });
              }),
              1);
    EXPECT_EQ(center->SignedInSafeCenterAccount().Wd_AccountObj, name);
    EXPECT_TRUE(frame.m_SafeAccount.Wd_AccountObj.empty());
    center->LogoutSafeCenter();
}

// Signing in with "remember" and "automatic": the password goes to the
// secret store, never the engine's hash to the edit; the next start signs
// in by itself. Without a Secret Service only the name is remembered.
TEST_F(SignInPanelTest, RememberedAccountFillsAndSignsInAgain)
{
    const bool secrets = SecretStore::Available();
    const std::wstring name = Utf8ToWide(kName), password = Utf8ToWide(kPassword);
    ASSERT_EQ(Open(0, [&](CSafeMailWnd&, CPaintManagerUI& pm) {
                  // No remembered account: both boxes start ticked.
                  EXPECT_TRUE(Checked(pm, L"checkboxrem"));
                  EXPECT_TRUE(Checked(pm, L"checkboxauto"));
                  Set(pm, L"zennort_account", L"\t " + name + L" ");
                  Set(pm, L"zennort_password", password);
                  Click(pm, pm.FindControl(L"okbtn"));
                  EXPECT_EQ(Text(pm, L"zennort_account"), name);
                  WaitUntil([&] { return !IsWindow(pm.GetPaintWindow()); });
              }),
              1);
    EXPECT_EQ(AutoLogin(), name);
    EXPECT_EQ(frame.m_SafeAccount.Wd_AccountObj, name);
    std::wstring kept;
    EXPECT_EQ(SecretStore::Lookup(name, kept), secrets);
    ASSERT_EQ(Remembered(), 1);
    center->LogoutSafeCenter();

    // The next opening: the row, the name chosen, the password from the store.
    frame.m_SafeAccount = SecurityAccountInfo();
    const int r = Open(1, [&](CSafeMailWnd& host, CPaintManagerUI& pm) {
        auto* combo = static_cast<CComboUI*>(pm.FindControl(L"accountcombo"));
        ASSERT_EQ(combo->GetCount(), 1);
        auto* row = static_cast<CSAListContainerElement*>(combo->GetItemAt(0));
        EXPECT_EQ(std::wstring(row->Label()->GetText().GetData()), name);
        // Names are shown as typed, never read as markup.
        EXPECT_FALSE(row->Label()->IsShowHtml());
        EXPECT_FALSE(static_cast<CLabelUI*>(pm.FindControl(L"showerror5"))->IsShowHtml());
        EXPECT_EQ(reinterpret_cast<CSAListContainerElement*>(row->DeleteButton()->GetTag()), row);
        EXPECT_EQ(reinterpret_cast<SecurityAccountInfo*>(row->GetTag()), &host.m_pSafeEmailAddress->m_listSCAccount.front());
        EXPECT_EQ(Text(pm, L"zennort_account"), name);
        EXPECT_NE(Text(pm, L"zennort_password"), host.m_pSafeEmailAddress->m_listSCAccount.front().Wd_AccountPwd);
        if (secrets) {
            WaitUntil([&] { return !IsWindow(pm.GetPaintWindow()); });
            return;
        }
        // Only the name: the page waits for the password in its edit.
        EXPECT_EQ(Text(pm, L"zennort_password"), L"");
        EXPECT_EQ(pm.GetFocus(), pm.FindControl(L"zennort_password"));
        EXPECT_TRUE(pm.FindControl(L"okbtn")->IsEnabled());
        Offscreen::Type(pm.GetPaintWindow(), password);
        Offscreen::Key(pm.GetPaintWindow(), VK_RETURN);
        WaitUntil([&] { return !IsWindow(pm.GetPaintWindow()); });
    });
    EXPECT_EQ(r, 1);
    EXPECT_EQ(frame.m_SafeAccount.Wd_AccountPwd, password);
}

// A password typed as soon as the window exists, before its first paint
// (on a busy machine the window is up and focused well before it is
// painted): every key reaches the password edit and Enter signs in.
TEST_F(SignInPanelTest, KeysTypedBeforeTheFirstPaintSignIn)
{
    const std::wstring name = Utf8ToWide(kName), password = Utf8ToWide(kPassword);
    ASSERT_EQ(Open(0, [&](CSafeMailWnd&, CPaintManagerUI& pm) {
                  Set(pm, L"zennort_account", name);
                  Set(pm, L"zennort_password", password);
                  Offscreen::Key(pm.GetPaintWindow(), VK_RETURN);
                  WaitUntil([&] { return !IsWindow(pm.GetPaintWindow()); });
              }),
              1);
    center->LogoutSafeCenter();
    // The name is remembered, the password not: the page waits for it.
    SecretStore::Remove(name);
    frame.m_SafeAccount = SecurityAccountInfo();

    CSafeMailWnd host(1);
    const int r = account_test::RunModal<CSafeMailWnd>(
        host, L"SafeMailWnd",
        [&](CSafeMailWnd& wnd, HWND h) {
            // The keys were handled before this turn; the sign-in may be over.
            if (!IsWindow(h))
                return;
            EXPECT_EQ(Text(wnd.GetPaintManager(), L"zennort_password"), password);
            ASSERT_EQ(wnd.m_bLoggingIn, 1);
            WaitUntil([&] { return !IsWindow(h); });
        },
        [&](HWND h) {
            Offscreen::TypeKeys(h, password, true);
            Offscreen::Key(h, VK_RETURN, false, false, true);
        });
    EXPECT_EQ(r, 1);
    EXPECT_EQ(frame.m_SafeAccount.Wd_AccountObj, name);
    EXPECT_EQ(frame.m_SafeAccount.Wd_AccountPwd, password);
    center->LogoutSafeCenter();
}

// Deleting a remembered account: the signed-in one is refused and keeps
// row, secret and "AutoLogin"; after signing out it goes with its secret.
TEST_F(SignInPanelTest, DeletingARememberedAccount)
{
    const std::wstring name = Utf8ToWide(kName);
    ASSERT_EQ(Open(0, [&](CSafeMailWnd&, CPaintManagerUI& pm) {
                  Set(pm, L"zennort_account", name);
                  Set(pm, L"zennort_password", Utf8ToWide(kPassword));
                  Click(pm, pm.FindControl(L"okbtn"));
                  WaitUntil([&] { return !IsWindow(pm.GetPaintWindow()); });
              }),
              1);
    for (bool signedIn : {true, false}) {
        SCOPED_TRACE(signedIn ? "signed in" : "signed out");
        if (!signedIn)
            center->LogoutSafeCenter();
        Open(0, [&](CSafeMailWnd& host, CPaintManagerUI& pm) {
            auto* combo = static_cast<CComboUI*>(pm.FindControl(L"accountcombo"));
            ASSERT_EQ(combo->GetCount(), 1);
            auto* row = static_cast<CSAListContainerElement*>(combo->GetItemAt(0));
            EXPECT_FALSE(row->DeleteButton()->IsVisible());
            TEventUI enter{};
            enter.Type = UIEVENT_MOUSEENTER;
            row->DoEvent(enter);
            EXPECT_TRUE(row->DeleteButton()->IsVisible());
            pm.SendNotify(row->DeleteButton(), DUI_MSGTYPE_CLICK);
            ASSERT_TRUE(WaitUntil([&] { return !pm.FindControl(L"deleteaccount")->IsVisible(); }));
            EXPECT_EQ(combo->GetCount(), signedIn ? 1 : 0);
            EXPECT_EQ(Text(pm, L"zennort_account"), signedIn ? name : L"");
            // The record stays until the page goes.
            EXPECT_EQ(host.m_pSafeEmailAddress->m_listSCAccount.size(), 1u);
        });
        EXPECT_EQ(Remembered(), signedIn ? 1 : 0);
        EXPECT_EQ(AutoLogin(), signedIn ? name : L"");
        std::wstring kept;
        EXPECT_EQ(SecretStore::Lookup(name, kept), signedIn && SecretStore::Available());
    }
}

// Closing asks first; Cancel keeps the window and clears the exiting flag.
TEST_F(SignInPanelTest, CloseWithCancelKeepsTheWindow)
{
    CEmailWnd view;
    g_pEmailWnd = &view;
    bool exitingWhileAsked = false;
    Open(0, [&](CSafeMailWnd&, CPaintManagerUI& pm) {
        HWND answer = DuiCreateWindow(
            [&](HWND self, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
                if (msg != WM_USER)
                    return DefWindowProc(self, msg, w, l);
                CMessageBoxWnd* box = CMessageBoxWnd::Innermost();
                if (!box) {
                    PostMessage(self, WM_USER, 0, 0);
                    return 0;
                }
                exitingWhileAsked = view.m_bExiting;
                box->Close(IDCANCEL);
                return 0;
            },
            L"SignInAnswer", L"", WS_POPUP, 0, nullptr, 0, 0, 1, 1, nullptr);
        PostMessage(answer, WM_USER, 0, 0);
        Click(pm, pm.FindControl(L"closebtn"));
        DestroyWindow(answer);
        EXPECT_TRUE(IsWindow(pm.GetPaintWindow()));
    });
    g_pEmailWnd = nullptr;
    EXPECT_TRUE(exitingWhileAsked);
    EXPECT_FALSE(view.m_bExiting);
}

// Confirming the exit while the volume is still being mounted says so and
// keeps the window: the exit would unmount it half made.
TEST_F(SignInPanelTest, ExitDuringTheVolumeMountIsRefused)
{
    CEmailWnd view;
    g_pEmailWnd = &view;
    const int started = g_bVolumeStarted;
    g_bVolumeStarted = 0;
    std::vector<std::wstring> said;
    Open(0, [&](CSafeMailWnd&, CPaintManagerUI& pm) {
        frame_test::BoxSequence boxes(UIText[10308], {L"btnOk", L"btnOk"});
        Click(pm, pm.FindControl(L"closebtn"));
        said = boxes.texts();
        EXPECT_TRUE(IsWindow(pm.GetPaintWindow()));
    });
    g_bVolumeStarted = started;
    g_pEmailWnd = nullptr;
    ASSERT_EQ(said.size(), 2u);
    EXPECT_EQ(said[0], UIText[10357]);
    EXPECT_EQ(said[1], UIText[37005]);
    EXPECT_FALSE(view.m_bExiting);
}

bool Offline() { return false; }

// Offline the engine checks a remembered account's password against its
// stored hash; an account never signed in here is refused.
TEST_F(SignInPanelTest, OfflineSignInChecksTheRememberedPassword)
{
    const std::wstring name = Utf8ToWide(kName), password = Utf8ToWide(kPassword);
    SecurityAccountInfo first;
    first.Wd_AccountObj = name;
    first.Wd_AccountPwd = password;
    first.Wd_RememberPwd = true;
    int32_t code = 0;
    ASSERT_TRUE(center->LoginSafeCenter(first, nullptr, nullptr, code));
    center->LogoutSafeCenter();
    center->SetConnectionProbe(&Offline);
    struct Case
    {
        std::wstring account, password;
        int result;
    } cases[] = {{name, L"wrong-pw", 0}, {L"nobody_here", password, 0}, {name, password, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.account) + "/" + WideToUtf8(c.password));
        EXPECT_EQ(Open(0, [&](CSafeMailWnd&, CPaintManagerUI& pm) {
                      Set(pm, L"zennort_account", c.account);
                      Set(pm, L"zennort_password", c.password);
                      Click(pm, pm.FindControl(L"okbtn"));
                      WaitUntil([&] { return !IsWindow(pm.GetPaintWindow()) || pm.FindControl(L"okbtn")->IsEnabled(); });
                      if (IsWindow(pm.GetPaintWindow())) {
                          EXPECT_EQ(Text(pm, L"showerror5"), UIText[10335]);
                      }
                  }),
                  c.result);
    }
}

TEST(SignInTrim, BlanksAtBothEndsNeverDownToNothing)
{
    const std::pair<std::wstring, std::wstring> cases[] = {
        {L" \tbob\t ", L"bob"}, {L"bob", L"bob"}, {L"   ", L"   "}, {L"\t", L"\t"}, {L"a b", L"a b"}, {L"", L""}};
    for (const auto& c : cases) {
        std::wstring t = c.first;
        CAddSafeEmailAddress::TrimAccountText(t);
        EXPECT_EQ(t, c.second) << WideToUtf8(c.first);
    }
}

} // namespace
