// Signing in to the security center from the mail panel: the real sign-in
// window against the security-center peer, receives against the test
// Dovecot, the engine's own sign-out, the start-up's choice of window mode
// and the identity pages.
#include "mailview/panel/PanelHost.h"
#include "client/settings/ConfigFile.h"
#include "client/ui/account/UiRelay.h"
#include "client/ui/frame/MainFrameWnd.h"
#include "client/ui/frame/SafeMailWnd.h"
#include "client/ui/mailview/EmailWndMenu.h"
#include "common/CppSQLite3.h"
#include "common/DeploymentSettings.h"
#include "common/StringConversion.h"
#include "common/VolumeLetter.h"
#include "peers/security_center/SecurityCenterPeer.h"
#include "platform/win/Module.h"
#include "tests/engine/protocol/MailServers.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <thread>

using namespace DuiLib;
using namespace mailview_test;

namespace {

// The peer is built with both values and SetUp puts the same two into DeploymentSettings, so the
// client and the peer agree on them.
const char kCheck[] = "Tk7#pQ2wZx9";
const char kReply[] = "R3plyK3y-0123456789abcdX";
// Each address is used three ways: as a mailbox on the test mail server, as a row in the local
// database and as an account bound to the peer's user.
const char kUsers[2][24] = {"ulla@example.test", "ursula@example.test"};

// The engine, counting the receives it is asked for and the sign-outs.
class CountingCenter : public CControlCenter
{
public:
    using CControlCenter::CControlCenter;
    // The engine's own call runs before the lock is taken, so the lock covers the counting alone.
    // Whether the receive was accepted or refused decides which map is counted up, and a first
    // call for an account starts from 0.
    bool RecvEmail(const std::wstring& account, MailTaskCallback callback, void* context,
                   const std::wstring& folder, int priority) override
    {
        const bool ok = CControlCenter::RecvEmail(account, callback, context, folder, priority);
        std::lock_guard<std::mutex> hold(lock);
        ++(ok ? accepted : refused)[account];
        return ok;
    }
    // Counts before passing on, so a sign-out is counted whatever the engine answers. Tests
    // compare the count before and after a step to tell whether the panel asked for a sign-out.
    bool LogoutSafeCenter() override
    {
        ++logouts;
        return CControlCenter::LogoutSafeCenter();
    }
    // Returns a copy made under the lock. Callers can index it with [], which adds a zero entry
    // for an unknown account, without changing the shared map.
    std::map<std::wstring, int> Accepted()
    {
        std::lock_guard<std::mutex> hold(lock);
        return accepted;
    }
    // Guards the two maps, which receives may change while a test reads them; logouts is atomic
    // and does without it.
    std::mutex lock;
    std::map<std::wstring, int> accepted, refused;
    std::atomic<int> logouts{0};
};

std::vector<std::pair<std::wstring, std::wstring>> g_boxes;

// Takes the place of the message box through g_pfnMailViewMessageBox. It answers 1 at once, so no
// test waits for a person, and the menu's sign-out goes ahead on that answer.
int RecordBox(const std::wstring& caption, HWND, const std::wstring& text, int)
{
    g_boxes.emplace_back(caption, text);
    return 1;
}

// Fixture with one peer for the whole suite and a fresh database, engine and panel for each test.
// SetUp prepares the data and the menu hooks, the test calls Open when its data is ready, and the
// hooks write the order of the steps into calls, which the tests compare as a whole.
class SafeLogin : public PanelFixture
{
protected:
    static void SetUpTestSuite()
    {
        s_peer = new SecurityCenterPeer(kCheck, kReply);
        ASSERT_TRUE(s_peer->Start());
        g_hEmailPellomir = LoadLibraryA("PellomirEN.so");
        ASSERT_NE(g_hEmailPellomir, nullptr);
        // The identity test looks up 10361 and 10363 in UIText to recognise the boxes, so they
        // have to be loaded before it runs.
        for (UINT id : {10099u, 10308u, 10333u, 10334u, 10335u, 10357u, 10361u, 10363u})
            LoadUIText(id);
        LoadUITextRange(10602, 10614);
        LoadUITextRange(37001, 37005);
    }
    static void TearDownTestSuite()
    {
        delete s_peer;
        s_peer = nullptr;
    }

    void SetUp() override
    {
        DeploymentSettings::SetValueForTesting("SecurityCenterCheckText", kCheck);
        DeploymentSettings::SetValueForTesting("SecurityCenterReplyKey", kReply);
        ASSERT_TRUE(LoadServers(servers));
        UseTestRoots(servers);
        // AutoLogin starts out empty, so no account is remembered until a test writes one.
        MakeProgramFolder("<?xml version=\"1.0\" ?>\n<AutoLogin><AutoLogin></AutoLogin></AutoLogin>\n");
        fs::create_directories(root / "vol");
        g_wstrVolumeLetter = Utf8ToWide((root / "vol").string()) + L"/";
        // The peer outlives the single test, so the process id and the test's name keep its
        // accounts apart. The start-up test relies on the name beginning with the five characters
        // "ulla-".
        name = "ulla-" + std::to_string(getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // A reference into the peer's own account: the bindings pushed in the loop below are what
        // the peer hands out at the sign-in.
        PeerAccount& a = s_peer->AddAccount(name, kPassword, "13900007777");
        CEmailDatabase db(dbPath);
        for (const char* user : kUsers) {
            MailAccountInfo local = servers.Account(user, true, true);
            ASSERT_TRUE(db.InsertAccount(local, ""));
            PeerMailAccount mail;
            mail.address = user;
            mail.password = servers.Password(user);
            mail.config = {{"ACNT_NAME", user},
                           {"ACCESS_TYPE", "IMAP/SMTP"},
                           {"INBOUND_SVR_ADDR", WideToUtf8(local.aPop3IMAP)},
                           {"INBOUND_SVR_PORT", std::to_string(local.aPop3IMAPPort)},
                           {"INBOUND_SVR_ENC", "SSL"},
                           {"OUTBOUND_SVR_ADDR", WideToUtf8(local.aSmtp)},
                           {"OUTBOUND_SVR_PORT", std::to_string(local.aSmtpPort)},
                           {"OUTBOUND_SVR_END", "SSL"}};
            a.bindings.push_back(mail);
        }
        g_pFrame = &frame;
        g_pfnMailViewMessageBox = &RecordBox;
        g_boxes.clear();
        g_bCloudLoginDone = false;
        g_bVolumeMounted = true;
        InitUiRelay();
        // The menus' calls of the main window, recorded on their way to it.
        MailMenuHost& host = MailMenu();
        // This hook and the next record the call and then pass it to the main window, so the
        // frame's state can be checked as well as the order.
        host.setSafeLoginState = [this](bool in) {
            calls.push_back(L"state " + std::to_wstring(in));
            frame.SetSafeLoginState(in);
        };
        host.setBindUser = [this](const std::wstring& uid) {
            // The number of listed accounts is noted at the moment of the call, which shows
            // whether the tree had been read again by then.
            calls.push_back(L"bind " + uid + L" accounts " + std::to_wstring(g_listAccount.size()));
            frame.SetBindUser(uid);
        };
        host.prepareBindUserContacts = [this](bool in) {
            // The value is read from the file at this very step, so a test can see whether the
            // sign-out had already emptied it. The question mark stays if the read sets nothing.
            std::wstring autoLogin = L"?";
            ReadConfigValue("\\AutoLogin.xml", L"AutoLogin", autoLogin);
            calls.push_back(L"contacts " + std::to_wstring(in) +
                            (recordAutoLogin ? L" autologin " + autoLogin : L""));
            // Noted here because the window is gone by the time the test could look for itself.
            contactsWithSignInWindow = g_pSafeMailWnd.load() != nullptr;
        };
        host.prepareBindUserFolders = [this] {
            {
                // The account list is shared with other threads under the tree's lock. It is held
                // for reading the size and let go before the call is recorded.
                std::lock_guard<std::recursive_mutex> hold(panel->m_csTree);
                cloudAccounts.push_back(g_listAccount.size());
            }
            calls.push_back(std::wstring(L"folders cloud ") + (g_bCloudLoginDone ? L"1" : L"0"));
        };
    }

    void TearDown() override
    {
        // Receives still running would use the engine while it is being taken down, so they are
        // waited for first. A test that never called Open has no engine, hence the check.
        if (center)
            toolkit_test::PumpUntilTrue([&] { return !center->IsRecvBusy(); }, 120);
        // The hooks capture this fixture, so they are dropped before it goes away.
        ResetMailMenuHost();
        CEmailWnd::SafeMailWndRunner() = saveRunner;
        CEmailWnd::s_bStartUpSignIn = false;
        PanelFixture::TearDown();
        g_pFrame = nullptr;
        g_pfnMailViewMessageBox = nullptr;
        g_bVolumeMounted = false;
        g_bCloudLoginDone = false;
        g_strSafeCenterUser.clear();
        DeploymentSettings::ClearValuesForTesting();
    }

    // Kept out of SetUp because some tests have to change the database before the engine and the
    // panel read it.
    void Open()
    {
        center = new CountingCenter(dbPath);
        // The base fixture's member of the same name owns the engine; the one declared here is a
        // plain pointer that gives access to the counters.
        PanelFixture::center.reset(center);
        center->SetSafeCenterAddress(Utf8ToWide(s_peer->Server()));
        SetControlCenter(center);
        wnd = new CPanelWnd;
        ASSERT_NE(wnd->Create(nullptr, L"panel", WS_POPUP, 0, 0, 0, 1000, 600), nullptr);
        wnd->ShowWindow(true);
        DuiPumpPending();
        panel = wnd->panel;
        tree = panel->m_pMailBoxTree;
        // The notification is sent directly, not queued, so the panel has handled it before the
        // buttons are added.
        wnd->PM().SendNotify(panel, DUI_MSGTYPE_WINDOWINIT, 0, 0, false);
        // The main window's two buttons live in the manager the panel shares.
        for (const wchar_t* button : {L"btnaddsafe", L"btnaddsafe1"}) {
            auto* b = new CButtonUI;
            b->SetName(button);
            // Starts in the signed-out state, with btnaddsafe1 shown. A finished sign-in swaps the
            // two, which is what the tests wait for.
            b->SetVisible(std::wstring(button) == L"btnaddsafe1");
            panel->Add(b);
        }
        // The test drives the panel's timer itself.
        wnd->PM().KillTimer(panel, 12);
    }

    // The sign-in's receives come once the first folder's rows are in: true
    // once each account's receive was asked for n times.
    bool ReceivesAsked(int n)
    {
        return toolkit_test::PumpUntilTrue(
            [&] {
                // Works on a copy taken afresh at every check. It waits for at least n; the tests
                // compare the exact count afterwards, so a surplus receive still shows up.
                std::map<std::wstring, int> asked = center->Accepted();
                return std::all_of(std::begin(kUsers), std::end(kUsers),
                                   [&](const char* user) { return asked[Utf8ToWide(user)] >= n; });
            },
            30);
    }

    // Opens the real sign-in window from the panel (or by the given step)
    // and signs in with the peer's account; true when the window closed after
    // the sign-in.
    bool SignInThroughTheWindow(const std::function<void()>& open = {})
    {
        bool typed = false;
        // The call that opens the sign-in window does not return until that window is done, so the
        // typing has to happen from inside its message handling. This small window receives a
        // message posted beforehand and does the typing from there.
        HWND driver = DuiCreateWindow(
            [&](HWND self, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
                if (msg != WM_USER)
                    return DefWindowProc(self, msg, w, l);
                if (HWND shown = FindWindow(nullptr, L"SafeMailWnd"))
                    UpdateWindow(shown);
                // The message may arrive before the sign-in window has registered itself, so the
                // driver pumps until the pointer is set.
                if (!toolkit_test::PumpUntilTrue([] { return g_pSafeMailWnd.load() != nullptr; }, 30)) {
                    ADD_FAILURE() << "no sign-in window";
                    return 0;
                }
                CSafeMailWnd* wnd = g_pSafeMailWnd.load();
                // The handle is kept because the window object may be gone after the sign-in,
                // while IsWindow can still be asked about the handle.
                const HWND h = wnd->GetHWND();
                CPaintManagerUI& pm = wnd->GetPaintManager();
                pm.FindControl(L"zennort_account")->SetText(Utf8ToWide(name).c_str());
                pm.FindControl(L"zennort_password")->SetText(Utf8ToWide(kPassword).c_str());
                pm.SendNotify(pm.FindControl(L"okbtn"), DUI_MSGTYPE_CLICK);
                typed = true;
                if (!toolkit_test::PumpUntilTrue([&] { return !IsWindow(h); }, 30)) {
                    ADD_FAILURE() << "still open: "
                                  << WideToUtf8(pm.FindControl(L"showerror5")->GetText().GetData());
                    // A window that stays open would keep the opening call waiting, so it is
                    // closed by force after the failure is noted.
                    DestroyWindow(h);
                }
                return 0;
            },
            L"SafeLoginDriver", L"", WS_POPUP, 0, nullptr, 0, 0, 1, 1, nullptr);
        // Posted before the window opens: a sent message would run the driver at once, with no
        // sign-in window to fill in.
        PostMessage(driver, WM_USER, 0, 0);
        if (open)
            open();
        else
            panel->ShowAddSafeMailWnd(0);
        DestroyWindow(driver);
        // Both parts count: typed shows that the driver reached the window, and the engine has to
        // report the user as signed in.
        return typed && center->IsSafeCenterSignedIn();
    }

    // Each step is sent directly under the timer id that Open stopped, so n steps have been
    // handled when this returns and no real time passes.
    void Tick(int n)
    {
        for (int i = 0; i < n; ++i)
            wnd->PM().SendNotify(panel, DUI_MSGTYPE_TIMER, 12, 0, false);
    }

    bool Shown(const wchar_t* button) { return wnd->PM().FindControl(button)->IsVisible(); }

    static constexpr const char* kPassword = "Ulla#pw1";
    static SecurityCenterPeer* s_peer;
    // Read when the fixture is built, before a test puts its own runner in place, so TearDown can
    // restore it.
    std::function<void(int)> saveRunner = CEmailWnd::SafeMailWndRunner();
    MailServers servers;
    std::string name;
    CMainFrameWnd frame;
    CountingCenter* center = nullptr;
    std::vector<std::wstring> calls;
    std::vector<size_t> cloudAccounts; // the accounts the folders step hands on
    bool recordAutoLogin = false;
    bool contactsWithSignInWindow = false; // the sign-in window was still up at the contacts step
};

SecurityCenterPeer* SafeLogin::s_peer = nullptr;

// With the volume mounted the bound-user steps finish at once; before the
// mount they wait for the timer's first step after it.
TEST_F(SafeLogin, SignInRunsTheStepsAfterItAtOnceOrAfterTheMount)
{
    Open();
    for (bool mounted : {true, false}) {
        SCOPED_TRACE(mounted ? "mounted" : "before the mount");
        g_bVolumeMounted = mounted;
        g_bCloudLoginDone = false;
        // The second round starts from the signed-out buttons again; otherwise the wait for
        // btnaddsafe would be over before the sign-in had finished.
        wnd->PM().FindControl(L"btnaddsafe")->SetVisible(false);
        wnd->PM().FindControl(L"btnaddsafe1")->SetVisible(true);
        calls.clear();
        center->accepted.clear();
        ASSERT_TRUE(SignInThroughTheWindow());
        ASSERT_TRUE(toolkit_test::PumpUntilTrue([&] { return Shown(L"btnaddsafe"); }, 30));
        DuiPumpPending();
        EXPECT_FALSE(Shown(L"btnaddsafe1"));
        EXPECT_EQ(panel->m_bSafeCenterLogin, 1);
        EXPECT_EQ(panel->m_bReceiveBlocked, 0);
        EXPECT_TRUE(g_bCloudLoginDone);
        EXPECT_EQ(g_strSafeCenterUser, Utf8ToWide(name));
        const std::wstring uid = center->SignedInSafeCenterAccount().Wd_AccountUID;
        ASSERT_FALSE(uid.empty());
        EXPECT_EQ(frame.m_SafeAccount.Wd_AccountUID, uid);
        EXPECT_TRUE(ReceivesAsked(1));
        for (const char* user : kUsers)
            EXPECT_EQ(center->Accepted()[Utf8ToWide(user)], 1) << user;
        // The folders step sees the cloud sign-in unfinished: it is the last step.
        std::vector<std::wstring> expected = {L"bind " + uid + L" accounts 2", L"folders cloud 0"};
        if (mounted)
            expected.push_back(L"contacts 1");
        EXPECT_EQ(calls, expected);
        // Mounted, the user's books are in place before the sign-in window
        // lets go of the main window.
        if (mounted)
            EXPECT_TRUE(contactsWithSignInWindow);
        EXPECT_EQ(panel->m_bSafeLoginPending, mounted ? 0 : 1);
        // The tree was read again: the accounts the peer binds.
        EXPECT_EQ(g_listAccount.size(), 2u);
        if (!mounted) {
            ASSERT_TRUE(toolkit_test::PumpUntilTrue([&] { return !center->IsRecvBusy(); }, 120));
            // Six steps without the volume must change nothing, and the same six after the mount
            // must run the delayed steps. Running receives are waited for first, so that the
            // second receive is accepted and counted.
            Tick(6);
            EXPECT_EQ(panel->m_bSafeLoginPending, 1);
            g_bVolumeMounted = true;
            Tick(6);
            EXPECT_EQ(panel->m_bSafeLoginPending, 0);
            // The delayed run binds the user again and now sees the cloud sign-in finished, hence
            // "folders cloud 1" where the first run had 0.
            expected.insert(expected.end(),
                            {L"bind " + uid + L" accounts 2", L"contacts 1", L"folders cloud 1"});
            EXPECT_EQ(calls, expected);
            for (const char* user : kUsers)
                EXPECT_EQ(center->Accepted()[Utf8ToWide(user)], 2) << user;
            // Later steps do not repeat it.
            Tick(12);
            EXPECT_EQ(calls.size(), expected.size());
        }
        toolkit_test::PumpUntilTrue([&] { return !center->IsRecvBusy(); }, 120);
        // Signs out at the engine directly and sets the panel's flag back by hand, so that the
        // next round signs in from the start.
        center->LogoutSafeCenter();
        panel->m_bSafeCenterLogin = 0;
    }
}

// Accounts bound to the security-center user are listed only once it has
// signed in: the folders step, which hands the accounts to the cloud-disk
// panel, and the receives already see them, mounted or not.
TEST_F(SafeLogin, AccountsBoundToTheUserReachTheStepsAfterTheSignIn)
{
    // The same uid goes into the security-center row and into the bound mail accounts, which ties
    // them to this user.
    const std::string uid = "uid-" + name;
    {
        CEmailDatabase db(dbPath);
        SecurityAccountInfo row;
        row.Wd_AccountObj = row.Wd_AccountName = Utf8ToWide(name);
        row.Wd_AccountUID = Utf8ToWide(uid);
        ASSERT_TRUE(db.InsertSafeCenterAccount(row));
    }
    {
        CppSQLite3DB db;
        db.open(dbPath.c_str());
        // There is no condition, so both accounts are tied to the user and the list is empty until
        // the sign-in. The inner block closes the database before Open starts the engine on it.
        db.execDML(("UPDATE BindEmail SET aWdActUID = '" + uid + "'").c_str());
    }
    Open();
    ASSERT_TRUE(g_listAccount.empty());
    for (bool mounted : {true, false}) {
        SCOPED_TRACE(mounted ? "mounted" : "before the mount");
        g_bVolumeMounted = mounted;
        cloudAccounts.clear();
        center->accepted.clear();
        ASSERT_TRUE(SignInThroughTheWindow());
        ASSERT_TRUE(toolkit_test::PumpUntilTrue([&] { return Shown(L"btnaddsafe"); }, 30));
        DuiPumpPending();
        // The braces make a vector with one element of value 2: the folders step ran once and saw
        // both accounts.
        EXPECT_EQ(cloudAccounts, std::vector<size_t>{2});
        EXPECT_TRUE(ReceivesAsked(1));
        for (const char* user : kUsers)
            EXPECT_EQ(center->Accepted()[Utf8ToWide(user)], 1) << user;
        toolkit_test::PumpUntilTrue([&] { return !center->IsRecvBusy(); }, 120);
        // Signed out again: the view lists the unbound accounts, none.
        center->LogoutSafeCenter();
        // The engine was signed out directly, so the tree is read again by hand to bring the list
        // back to the unbound accounts.
        panel->ReloadMailBoxTree();
        panel->m_bSafeCenterLogin = 0;
        ASSERT_TRUE(g_listAccount.empty());
    }
}

// The engine's own sign-out (10, then 11 from an engine thread): the
// follow-up runs once, in order, and asks the engine for no sign-out.
TEST_F(SafeLogin, EngineSignOutRunsItsStepsInOrder)
{
    Open();
    ASSERT_TRUE(SignInThroughTheWindow());
    ASSERT_TRUE(toolkit_test::PumpUntilTrue([&] { return Shown(L"btnaddsafe"); }, 30));
    toolkit_test::PumpUntilTrue([&] { return !center->IsRecvBusy(); }, 120);
    // A remembered name is written first, so the empty value expected at the contacts step proves
    // that the sign-out cleared it before then.
    WriteConfigValue("\\AutoLogin.xml", L"AutoLogin", Utf8ToWide(name));
    {
        std::lock_guard<std::recursive_mutex> hold(panel->m_csTree);
        // The list is emptied so that "accounts 2" at the bind step can only come from reading the
        // tree again.
        g_listAccount.clear();
    }
    calls.clear();
    recordAutoLogin = true;
    const int logouts = center->logouts;
    // The codes arrive on a thread other than the window's. The thread is joined before this one
    // pumps messages, so the callback has to hand its work over without waiting for the window's
    // thread.
    std::thread engine([] {
        for (int code : {10, 11, 12})
            OnSafeCenterLoginStatus(MailTaskResult{code, 0, L""}, nullptr);
    });
    engine.join();
    ASSERT_TRUE(toolkit_test::PumpUntilTrue([&] { return calls.size() >= 4; }, 30));
    // Pumps once more after the fourth step, so that a step run twice or one caused by code 12
    // would make the list too long.
    DuiPumpPending();
    const std::wstring uid = center->SignedInSafeCenterAccount().Wd_AccountUID;
    EXPECT_EQ(calls, (std::vector<std::wstring>{L"state 0", L"bind BindUser accounts 2",
                                                L"contacts 0 autologin ", L"folders cloud 1"}));
    EXPECT_EQ(panel->m_bSafeCenterLogin, 0);
    EXPECT_TRUE(g_strSafeCenterUser.empty());
    EXPECT_TRUE(g_bCloudLoginDone);
    // The engine has already signed itself out, so the panel must not ask it to do so again.
    EXPECT_EQ(center->logouts, logouts);
}

// The security-center menu's sign-out and switch against the peer: the
// engine and the panel forget the signed-in user; the switch signs in again
// through the real window.
TEST_F(SafeLogin, MenuSignOutAndSwitchUserAgainstThePeer)
{
    Open();
    ASSERT_TRUE(SignInThroughTheWindow());
    ASSERT_TRUE(toolkit_test::PumpUntilTrue([&] { return Shown(L"btnaddsafe"); }, 30));
    toolkit_test::PumpUntilTrue([&] { return !center->IsRecvBusy(); }, 120);
    DuiPumpPending();
    const std::wstring uid = center->SignedInSafeCenterAccount().Wd_AccountUID;
    ASSERT_EQ(g_listAccount.size(), 2u);
    // Sends the item's name as a heap copy, terminating null included, because the notification
    // carries it as a bare pointer in its WPARAM.
    auto menuClick = [&](const wchar_t* item) {
        const std::wstring name = item;
        auto* copy = new wchar_t[name.size() + 1];
        std::copy(name.c_str(), name.c_str() + name.size() + 1, copy);
        wnd->PM().SendNotify(panel, L"UM_MENU_CLICK", reinterpret_cast<WPARAM>(copy), 0, false);
        DuiPumpPending();
    };
    auto treeAccounts = [&] {
        std::lock_guard<std::recursive_mutex> hold(panel->m_csTree);
        return g_listAccount.size();
    };
    calls.clear();
    g_boxes.clear();
    const int logouts = center->logouts;
    menuClick(L"menuSafeLogout");
    // The sign-out asks one question, which RecordBox answers; the switch further down asks none.
    ASSERT_EQ(g_boxes.size(), 1u);
    EXPECT_EQ(center->logouts, logouts + 1);
    EXPECT_FALSE(center->IsSafeCenterSignedIn());
    EXPECT_EQ(panel->m_bReceiveBlocked, 0);
    EXPECT_FALSE(g_bCloudLoginDone);
    EXPECT_EQ(panel->m_bSafeCenterLogin, 0);
    EXPECT_TRUE(g_strSafeCenterUser.empty());
    EXPECT_TRUE(center->SignedInSafeCenterAccount().Wd_AccountUID.empty());
    // The tree is read again from the engine, which keeps the local accounts.
    EXPECT_EQ(calls, (std::vector<std::wstring>{L"state 0", L"bind BindUser accounts 2", L"contacts 0",
                                                L"folders cloud 0"}));
    EXPECT_EQ(treeAccounts(), 2u);

    // Switch: no question, the same steps, then the sign-in window, in which
    // the same account signs in again and its accounts come back.
    calls.clear();
    g_boxes.clear();
    // The menu click itself opens the sign-in window, so it is passed as the opening step and the
    // driver fills the window in while the click is still being handled.
    ASSERT_TRUE(SignInThroughTheWindow([&] { menuClick(L"menuSafeLogChange"); }));
    EXPECT_TRUE(g_boxes.empty());
    EXPECT_EQ(center->logouts, logouts + 2);
    ASSERT_TRUE(toolkit_test::PumpUntilTrue([&] { return Shown(L"btnaddsafe"); }, 30));
    ASSERT_FALSE(calls.empty());
    // Just the first entry is compared, as the new sign-in adds its own steps behind those of the
    // sign-out.
    EXPECT_EQ(calls[0], L"state 0");
    EXPECT_EQ(center->SignedInSafeCenterAccount().Wd_AccountUID, uid);
    EXPECT_EQ(panel->m_bSafeCenterLogin, 1);
    EXPECT_EQ(g_strSafeCenterUser, Utf8ToWide(name));
    EXPECT_EQ(treeAccounts(), 2u);
    toolkit_test::PumpUntilTrue([&] { return !center->IsRecvBusy(); }, 120);
}

// The start-up's window mode by "AutoLogin" and the remembered accounts.
TEST_F(SafeLogin, StartUpChoosesTheWindowMode)
{
    Open();
    CEmailWnd::s_bStartUpSignIn = true;
    std::vector<std::pair<int, std::wstring>> opened;
    // Replaces the window with a recorder that notes the mode and the account the main window
    // holds at that moment. The tree must be visible for mode 0 and hidden for mode 1.
    CEmailWnd::SafeMailWndRunner() = [&](int mode) {
        opened.emplace_back(mode, frame.m_SafeAccount.Wd_AccountObj);
        EXPECT_EQ(tree->IsVisible(), mode == 0);
    };
    const std::wstring remembered = Utf8ToWide(name);
    // Mode 1 needs a stored row whose name equals the remembered one exactly. The fourth case
    // swaps "ulla-" for "ULLA-" and still gets mode 0, so upper and lower case differ. The case
    // without rows has to come first, since rows stay once added.
    struct Case
    {
        bool rows;
        std::wstring autoLogin;
        int mode;
    } cases[] = {
        {false, remembered, 0}, {true, L"", 0},
        {true, L"nobody", 0},   {true, L"ULLA-" + remembered.substr(5), 0},
        {true, remembered, 1},
    };
    bool rowsAdded = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.autoLogin) + (c.rows ? " with rows" : " no rows"));
        if (c.rows && !rowsAdded) {
            rowsAdded = true;
            SecurityAccountInfo row;
            // Someone else's row goes in first, so taking simply the first row would give the
            // wrong uid.
            row.Wd_AccountObj = row.Wd_AccountName = L"someone-else";
            row.Wd_AccountUID = L"uid-else";
            ASSERT_TRUE(center->Database().InsertSafeCenterAccount(row));
            row = SecurityAccountInfo();
            row.Wd_AccountObj = row.Wd_AccountName = remembered;
            row.Wd_AccountUID = L"uid-ulla";
            ASSERT_TRUE(center->Database().InsertSafeCenterAccount(row));
        }
        WriteConfigValue("\\AutoLogin.xml", L"AutoLogin", c.autoLogin);
        frame.m_SafeAccount = SecurityAccountInfo();
        tree->SetInternVisible(true);
        opened.clear();
        // Set before each start-up so that the 0 expected below is the work of SignInAtStartUp.
        panel->m_bReceiveBlocked = 1;
        panel->SignInAtStartUp();
        ASSERT_EQ(opened.size(), 1u);
        EXPECT_EQ(opened[0].first, c.mode);
        EXPECT_EQ(opened[0].second, c.mode == 1 ? remembered : L"");
        EXPECT_EQ(frame.m_SafeAccount.Wd_AccountUID, c.mode == 1 ? L"uid-ulla" : L"");
        EXPECT_EQ(panel->m_bReceiveBlocked, 0);
    }
}

// The identity request's address from the security center's address.
TEST(SafeLoginIdentity, RequestAddressFromTheSecurityCenterAddress)
{
    const std::wstring digest = L"5f933566e6a228758725650790720349"; // "password"
    struct Case
    {
        std::wstring address, account;
        int kind;
        std::wstring request;
    } cases[] = {
        {L"sc.example.test/api", L"ulla", 1,
         L"http://sc.example.test/api/getIdentity?u=ulla&p=" + digest + L"&c=info"},
        {L"https://sc.example.test/", L"ulla", 2,
         L"https://sc.example.test/getIdentity?u=ulla&p=" + digest + L"&c=pwd"},
        {L"sc.example.test", L"ulla", 7,
         L"http://sc.example.test/getIdentity?u=ulla&p=" + digest + L"&c=pwd"},
        {L"http://sc.example.test:8080", L"a b&c=d", 1,
         L"http://sc.example.test:8080/getIdentity?u=a%20b%26c%3Dd&p=" + digest + L"&c=info"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IdentityPageRequest(c.address, c.account, L"password", c.kind), c.request)
            << WideToUtf8(c.address);
}

// The identity pages against the peer: only an http(s) answer is opened.
TEST_F(SafeLogin, IdentityPagesOpenThePeersAnswer)
{
    Open();
    std::vector<std::wstring> openedPages;
    // Records the page instead of opening a browser. It captures a local list, and TearDown resets
    // the hooks after the test.
    MailMenu().openAddress = [&](const std::wstring& page) { openedPages.push_back(page); };
    const std::string base = "http://" + s_peer->Server();
    // The stream is a temporary, so the file is written and closed at the end of this statement.
    // The "/sc" in the address is what the logged requests must start with.
    std::ofstream(root / "prog" / "Para.xml")
        << "<?xml version=\"1.0\" ?>\n<Para><Wardhollow>" << s_peer->Server() << "/sc</Wardhollow></Para>\n";
    const PeerAccount* account = s_peer->FindAccount(name);
    ASSERT_NE(account, nullptr);
    // An empty answer lets the peer reply with its own page. A wrong password and a "javascript:"
    // answer both reach the peer and end in box 10363, while an empty password ends in 10361
    // before a request is made.
    struct Case
    {
        std::string password, answer;
        int kind;
        std::string page; // "" none opened
        UINT box;         // 0 none
        bool request;
    } cases[] = {
        {kPassword, "", 1, base + "/identity/info?u=" + account->sysId, 0, true},
        {kPassword, "", 2, base + "/identity/pwd?u=" + account->sysId, 0, true},
        {"wrong", "", 1, "", 10363, true},
        {kPassword, "javascript:alert(1)", 1, "", 10363, true},
        {kPassword, "https://pages.example.test/me", 2, "https://pages.example.test/me", 0, true},
        {"", "", 1, "", 10361, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.password + " " + c.answer + " " + std::to_string(c.kind));
        // No sign-in takes place here: the account is put straight into the main window's record,
        // which lets each case choose its password.
        frame.m_SafeAccount.Wd_AccountObj = Utf8ToWide(name);
        frame.m_SafeAccount.Wd_AccountPwd = Utf8ToWide(c.password);
        s_peer->SetIdentityAnswer(c.answer);
        s_peer->ClearLog();
        g_boxes.clear();
        openedPages.clear();
        panel->OnMenuClick(c.kind == 1 ? L"menuSafeADetail" : L"menuSafeAPassword");
        EXPECT_EQ(openedPages, c.page.empty() ? std::vector<std::wstring>{}
                                              : std::vector<std::wstring>{Utf8ToWide(c.page)});
        // An ASSERT, because the entry is indexed right below and an empty list must stop the test
        // first.
        ASSERT_EQ(g_boxes.size(), c.box ? 1u : 0u);
        if (c.box) {
            EXPECT_EQ(g_boxes[0].second, UIText[c.box]);
        }
        const auto requests = s_peer->IdentityRequests();
        ASSERT_EQ(requests.size(), c.request ? 1u : 0u);
        if (c.request) {
            // Searching backwards from position 0 can match at the very start alone, so this
            // checks a prefix. It ends at "&p=", which leaves the digest out of the comparison.
            EXPECT_EQ(requests[0].rfind("/sc/getIdentity?u=" + name + "&p=", 0), 0u) << requests[0];
        }
    }
    // The peer is shared by the suite, so the answer is cleared for the tests that follow.
    s_peer->SetIdentityAnswer("");
    // Without the security center's address: the configuration message, no request.
    fs::remove(root / "prog" / "Para.xml");
    s_peer->ClearLog();
    g_boxes.clear();
    // An empty password leads to the same message, so a valid one is set to make sure that the
    // missing address is the cause.
    frame.m_SafeAccount.Wd_AccountPwd = Utf8ToWide(kPassword);
    panel->OpenIdentityPage(1);
    ASSERT_EQ(g_boxes.size(), 1u);
    EXPECT_EQ(g_boxes[0].second, UIText[10361]);
    EXPECT_TRUE(s_peer->IdentityRequests().empty());
}

} // namespace
