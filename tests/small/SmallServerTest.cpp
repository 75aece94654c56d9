// The prompts and dialogs against the real engine: the secure-mail password
// checked by the security-center peer, a send through the test SMTP server
// followed by the send window, and receive counts from the test Dovecot.
#include "client/engine/center/IControlCenter.h"
#include "client/ui/account/UiRelay.h"
#include "client/ui/small/MailViewCalls.h"
#include "client/ui/small/MessagePopupWnd.h"
#include "client/ui/small/ProgressWnd.h"
#include "client/ui/small/RecvNumWnd.h"
#include "client/ui/small/SecurityPasswordWnd.h"
#include "tests/engine/protocol/SecondClient.h"
#include "tests/small/SmallWindows.h"

#include <atomic>
#include <cwchar>
#include <set>
#include <mutex>
#include <thread>
#include <unistd.h>

using namespace small_test;
using namespace DuiLib;

namespace {

class SmallServerTest : public account_test::AccountWindowTest
{
protected:
    // This static function hides the one of the base class, so the base has to be called by name;
    // its setup comes before the texts are loaded.
    static void SetUpTestSuite()
    {
        AccountWindowTest::SetUpTestSuite();
        LoadSmallWindowTexts();
    }
    void SetUp() override
    {
        AccountWindowTest::SetUp();
        g_nLanguage = 1;
        InitUiRelay();
        // The test body runs on this same thread and pumps the window messages there, so it counts
        // as the user-interface thread when a callback's thread is compared.
        uiThread = std::this_thread::get_id();
    }
    void TearDown() override
    {
        // The callbacks capture locals of the test body by reference, and those are gone by now.
        // They are cleared before the engine quits, so that a late step cannot reach them. The
        // center may be null if SetUp stopped early, hence the check.
        SmallMailView() = SmallMailViewCalls();
        if (center)
            center->Quit();
        AccountWindowTest::TearDown();
    }
    MailAccountInfo AddAccount(const std::string& user)
    {
        MailAccountInfo a = servers.Account(user, true, true);
        // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(center->Database().InsertAccount(a, ""));
        // The account goes straight into the database, and the engine is restarted afterwards to
        // work with the new row.
        RestartCenter();
        return a;
    }
    // One receive of the account's folder to its end.
    void ReceiveFolder(const std::wstring& account, const std::wstring& folder)
    {
        // The callback gets the address of this local, so the function waits for both the
        // account's end and an idle engine before it returns. A failed assertion here leaves only
        // this helper; the calling test goes on.
        std::atomic<int> done{0};
        ASSERT_TRUE(center->RecvEmail(
            account,
            [](MailTaskResult r, void* d) {
                if (r.code == kTaskAccountDone)
                    ++*static_cast<std::atomic<int>*>(d);
            },
            &done, folder, 0));
        ASSERT_TRUE(WaitUntil([&] { return done > 0 && !center->IsRecvBusy(); }, 120000));
    }
    size_t Held(const std::wstring& account, const std::wstring& folder)
    {
        // Counts the mails the engine lists for the folder, which can be fewer than the server
        // has.
        std::list<MailEnvelope> mails;
        center->GetEmailList(account, folder, mails);
        return mails.size();
    }

    std::thread::id uiThread;
};

TEST_F(SmallServerTest, SecurePasswordCheckedBySecurityCenter)
{
    const std::string user = "smallpw-" + std::to_string(getpid());
    peer_->AddAccount(user, "pw", "13900001111").secret = "pw";
    SecurityAccountInfo account;
    account.Wd_AccountObj = Utf8ToWide(user);
    account.Wd_AccountPwd = L"pw";
    int32_t code = 0;
    ASSERT_TRUE(center->LoginSafeCenter(account, nullptr, nullptr, code));
    // The mail password is made to differ from the login password, so the second attempt can show
    // that the login password is refused.
    ASSERT_TRUE(center->UpdatePassword(L"mail-pw"));
    for (const auto& attempt : {std::pair{L"mail-pw", true}, std::pair{L"pw", false}}) {
        // Plain names: a lambda may not capture a structured binding with every compiler.
        const wchar_t* const typed = attempt.first;
        const bool right = attempt.second;
        SCOPED_TRACE(WideToUtf8(typed));
        // Lives on the stack, unlike the settings dialog, because the typed text is read from it
        // after the window has closed.
        CSecurityPasswordWnd prompt;
        const int r = RunModal<CSecurityPasswordWnd>(prompt, L"ShowSafeEmailPassword", [&](auto& w, HWND h) {
            ClickOn(w.GetPaintManager(), L"zennort_password");
            Offscreen::Type(h, typed);
            ClickOn(w.GetPaintManager(), L"btnok");
        });
        // The prompt ends with 1 for the wrong password too. It only collects the text; the
        // verdict comes from ReceivePassword.
        ASSERT_EQ(r, 1);
        // The caller's step: the text of the closed prompt to the engine.
        EXPECT_EQ(center->ReceivePassword(prompt.GetPassword()), right);
    }
}

// The owner's side of a send as a compose window does it. The engine may
// report the end twice (the send, then the copy into Sent); the first counts.
struct SendOwner : ISendProgressOwner
{
    HWND GetSendOwnerWindow() const override { return nullptr; }
    void ClearSendInProgress() override {}
    // The engine takes a plain function and a context pointer, so the owner travels as the
    // context. Window calls are handed to the user-interface thread.
    static void OnSend(MailTaskResult result, void* context)
    {
        auto* owner = static_cast<SendOwner*>(context);
        if (result.code == kTaskSendStarted) {
            // Copied out of the result, because the posted call may run after this function has
            // returned.
            const int32_t id = result.value;
            RunOnUiThread([owner, id] { owner->wnd->OnSendStarted(id); });
        } else if (result.code == kTaskSendEnded && !owner->ended.exchange(true)) {
            // The exchange returns the former value: the first end sees false and posts this call,
            // a second end sees true and is dropped.
            RunOnUiThread([owner] { owner->wnd->OnSendEnded(); });
        }
    }
    // Must be set before the send starts, since OnSend uses it without a check.
    CProgressSendWnd* wnd = nullptr;
    std::atomic<bool> ended{false};
};

TEST_F(SmallServerTest, SendWindowFollowsARealSend)
{
    const MailAccountInfo anouk = AddAccount("anouk@example.test");
    // Owner and window point at each other. The owner is declared first, so it is destroyed after
    // the window that holds its address.
    SendOwner owner;
    CProgressSendWnd wnd(&owner);
    owner.wnd = &wnd;
    HWND h = OpenShown(wnd, L"发送邮件");
    CPaintManagerUI& pm = wnd.GetPaintManager();
    auto* bar = static_cast<CProgressUI*>(pm.FindControl(L"ProgressDemo1"));
    MailEnvelopeExt row;
    MailEnvelope mail;
    mail.mAccountAddress = anouk.aEmailAddress;
    mail.mTo = L"birgit@example.test";
    mail.mSubject = Utf8ToWide("big-" + std::to_string(getpid()));
    wnd.SetSubject(mail.mSubject);
    wnd.SetAccount(anouk.aEmailAddress);
    wnd.UpdateProgress(0, 0);
    // The window writes its progress into this row, so the row has to stay alive as long as the
    // window uses it.
    wnd.SetRowRecord(&row);
    // About 53 bytes a line times 60000 lines makes roughly 3 MB, so that the send lasts long
    // enough for a tick to catch it under way.
    std::string body;
    for (int i = 0; i < 60000; ++i)
        body += "<p>line " + std::to_string(i) + " of a few megabytes of text to send</p>\n";
    ASSERT_TRUE(center->SendEmail(mail, body, nullptr, &SendOwner::OnSend, &owner));

    bool sawSending = false;
    ASSERT_TRUE(WaitUntil(
        [&] {
            // Each round moves the test clock by one second and then pumps, which lets the
            // window's timer and the calls posted by OnSend run on this thread.
            Offscreen::AdvanceClock(1000);
            DuiPumpPending();
            // The window hides itself at the end of the send. Leaving here also skips the
            // comparison of bar and row, which no longer agree by then.
            if (!IsWindowVisible(h))
                return true;
            // The session id stays -1 until the posted start arrives, so earlier ticks have
            // nothing to compare.
            if (wnd.SessionId() != -1) {
                EXPECT_EQ(bar->GetValue(), row.nSendProgress);
                sawSending |= TextOf(pm, L"send_email") == L"Email is being sent, please wait...";
            }
            return false;
        },
        120000));
    EXPECT_TRUE(sawSending);
    EXPECT_EQ(TextOf(pm, L"send_email"), L"Mail sent successfully");
    // At the end the row holds 225 while the bar stands at 100, so the row's value cannot be read
    // as a percentage.
    EXPECT_EQ(row.nSendProgress, 225);
    EXPECT_EQ(row.ID, wnd.SessionId());
    EXPECT_EQ(bar->GetValue(), 100);
    // Timer 10 is gone: further ticks change nothing.
    pm.FindControl(L"send_email")->SetText(L"idle");
    Offscreen::AdvanceClock(3000);
    DuiPumpPending();
    EXPECT_EQ(TextOf(pm, L"send_email"), L"idle");
    // The copy into Sent may still be running when the window hides, and its report uses the
    // owner, a local of this test. Waiting for an empty queue and pumping once more lets all that
    // finish before the window is destroyed.
    ASSERT_TRUE(WaitUntil([&] { return center->PendingSendCount() == 0; }, 60000));
    DuiPumpPending();
    DestroyWindow(h);
}

TEST_F(SmallServerTest, ReceiveCountQueuesLatestOrAll)
{
    const std::string user = "mallory@example.test";
    const std::string folder = "Count" + std::to_string(getpid());
    SecondClient imap(servers.Get("MAIL_HOST"), servers.Port("IMAP_PORT"), user, servers.Password(user));
    imap.CreateFolder(folder);
    // Five more than the 100 a first receive brings, so that a receive of the latest few and a
    // receive of all end in different counts.
    for (int i = 0; i < 105; ++i)
        imap.Append(folder, MakeMessage("count " + std::to_string(i)));
    const MailAccountInfo a = AddAccount(user);
    const std::wstring address = a.aEmailAddress, path = Utf8ToWide(folder);

    // The mail view's steps, recorded with the thread they ran on.
    std::atomic<int> refreshes{0};
    std::atomic<bool> offThread{false};
    std::vector<std::string> steps;
    // The flag stays set once a step has run on another thread, so one check at the end covers all
    // rounds. The steps themselves are kept without a lock.
    auto record = [&](const std::string& s) {
        offThread = offThread || std::this_thread::get_id() != uiThread;
        steps.push_back(s);
    };
    SmallMailView().updateReceiveProgress = [&](bool f) { record(f ? "progress done" : "progress"); };
    SmallMailView().setReceiving = [&](bool r) { record(r ? "receiving" : "not receiving"); };
    SmallMailView().refreshCurrentFolder = [&] {
        record("refresh");
        ++refreshes;
    };
    auto select = [&](const std::wstring& account, const std::wstring& f) {
        // Account and folder are written under one lock, so that a reader holding it cannot pair
        // the account of one selection with the folder of another.
        std::lock_guard<std::mutex> hold(g_CurrentAccountNameLock);
        g_CurrentAccountName = account;
        g_SelectedFolderName = f;
    };
    // A folder met for the first time brings its newest 100.
    std::atomic<int> accountsDone{0};
    ASSERT_TRUE(center->RecvEmail(
        address,
        [](MailTaskResult r, void* done) {
            if (r.code == kTaskAccountDone)
                ++*static_cast<std::atomic<int>*>(done);
        },
        &accountsDone, path, 0));
    ASSERT_TRUE(WaitUntil([&] { return accountsDone > 0 && !center->IsRecvBusy(); }, 120000));
    select(address, path);
    const size_t start = Held(address, path);
    // The expected counts below build on this value: 100 mails are held and 5 are still only on
    // the server.
    ASSERT_EQ(start, 100u);

    // The rows depend on their order. The first brings 100 to 102, the next three must leave it at
    // 102, and the last fetches the remaining 3 to reach 105.
    const struct
    {
        const char* what;
        const wchar_t* typed;
        const wchar_t* button; // nullptr: Escape
        bool selected;
        bool queued;
        size_t held; // 0: all 105
    } cases[] = {
        {"latest 2", L"2", L"okbtn", true, true, start + 2},
        {"cancel", L"1", L"cancelbtn", true, false, start + 2},
        {"escape", L"1", nullptr, true, false, start + 2},
        {"nothing selected", L"1", L"okbtn", false, false, start + 2},
        // Letters do not get into the number field: an empty count is all.
        {"abc", L"abc", L"okbtn", true, true, 105},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        select(c.selected ? address : L"", c.selected ? path : L"");
        // Switched off before each round, so that the flag read after the dialog tells whether
        // this round queued a receive.
        view->ShowReceiveAnimation(false);
        steps.clear();
        // The counter runs on through all rounds, so a finished receive shows as a value above
        // this one.
        const int before = refreshes;
        auto* dialog = new CRecvNumWnd;
        const int r = RunModal<CRecvNumWnd>(*dialog, L"收信", [&](auto& w, HWND h) {
            CPaintManagerUI& pm = w.GetPaintManager();
            EXPECT_EQ(TextOf(pm, L"isalloption"), L"All charge");
            EXPECT_EQ(TextOf(pm, L"file1name"), L"Collect latest");
            // Emptied first, so that the typed characters are the whole content of the field.
            pm.FindControl(L"recvnumwnd_number")->SetText(L"");
            ClickOn(pm, L"recvnumwnd_number");
            Offscreen::Type(h, c.typed);
            if (c.button)
                ClickOn(pm, c.button);
            else
                Offscreen::Key(h, VK_ESCAPE);
        });
        // Both buttons end with 1 and Escape with 2, so the result does not tell OK from cancel.
        // The animation flag does, and it also stays off when OK is clicked with no folder
        // selected.
        EXPECT_EQ(r, c.button ? 1 : 2);
        EXPECT_EQ(view->m_bReceiveAnimation.load(), c.queued);
        if (c.queued) {
            ASSERT_TRUE(WaitUntil([&] { return refreshes > before && !center->IsRecvBusy(); }, 120000));
            // The folder must be redrawn last, after the receiving state has been switched off, so
            // that the list shows the final content.
            EXPECT_EQ(steps.back(), "refresh");
            EXPECT_NE(std::find(steps.begin(), steps.end(), "not receiving"), steps.end());
        } else {
            // Give a wrongly queued receive the time to show itself.
            WaitUntil([] { return false; }, 500);
            // The wait above has a condition that never holds, so it lasts its full 500 ms before
            // the counter is compared.
            EXPECT_EQ(refreshes, before);
        }
        EXPECT_EQ(Held(address, path), c.held);
    }
    EXPECT_FALSE(offThread) << "a mail-view step ran off the user-interface thread";
    imap.DeleteFolder(folder);
}

TEST_F(SmallServerTest, NewMailPopupPagesAndDeletes)
{
    const std::string user = "niaj@example.test";
    const std::string folder = "Pop" + std::to_string(getpid());
    SecondClient imap(servers.Get("MAIL_HOST"), servers.Port("IMAP_PORT"), user, servers.Password(user));
    imap.CreateFolder(folder);
    if (!imap.FolderExists("Trash"))
        imap.CreateFolder("Trash");
    const MailAccountInfo a = AddAccount(user);
    const std::wstring address = a.aEmailAddress, path = Utf8ToWide(folder);
    // Received once while still empty, so that the mails appended next arrive in a folder the
    // engine has already met.
    ReceiveFolder(address, path);
    const std::string tag = std::to_string(getpid());
    // A subject written like DuiLib markup. It has to appear letter by letter and not as bold text
    // or an image.
    const std::string markup = "<b>x</b>{i ../a.png}<x 900>";
    imap.Append(folder, MakeMessage("first " + tag, "Ann <ann@example.test>"));
    // Already seen on the server, so the pop-up must pass over it: four mails are appended and
    // three are paged.
    imap.Append(folder, MakeMessage("read " + tag), vmime::net::message::FLAG_SEEN);
    imap.Append(folder, MakeMessage(markup, "Bo <bo@example.test>"));
    imap.Append(folder, MakeMessage("third " + tag, "Cy <cy@example.test>"));
    ReceiveFolder(address, path);

    // Stands for a reading pane that shows none of these mails, so the first deletions leave it
    // alone unless a test step sets an id.
    int32_t shownInPane = -1;
    int refreshes = 0, cleared = 0;
    std::wstring deletedFolder = L"Trash";
    SmallMailView().currentMailId = [&] { return shownInPane; };
    SmallMailView().deletedFolderOf = [&](const std::wstring&) { return deletedFolder; };
    SmallMailView().clickSelectedFolderName = [&] { ++refreshes; };
    SmallMailView().clearReadingPane = [&] { ++cleared; };

    // Something else has the focus; the pop-up never takes it.
    HWND other = DuiCreateWindow([](HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProc(h, m, w, l); },
                                 L"SmallFocusOwner", L"", WS_POPUP, 0, nullptr, 0, 0, 100, 100, nullptr);
    ShowWindow(other, SW_SHOW);
    SetFocus(other);
    // Remembered before the pop-up appears and compared after showing and after a click, since
    // neither may move the activation.
    const HWND active = GetActiveWindow();

    CMessagePopupWnd popup;
    HWND h = popup.CreatePopup();
    ASSERT_NE(h, nullptr);
    CPaintManagerUI& pm = popup.GetPaintManager();
    popup.m_strAccount = address;
    popup.ShowAtCorner();
    ASSERT_TRUE(IsWindowVisible(h));
    RECT work{}, rc{};
    SystemParametersInfo(SPI_GETWORKAREA, 0, &work, 0);
    GetWindowRect(h, &rc);
    // Right and bottom edges meet those of the work area, which leaves a taskbar uncovered.
    EXPECT_EQ(rc.right, work.right);
    EXPECT_EQ(rc.bottom, work.bottom);
    EXPECT_EQ(GetActiveWindow(), active);
    auto enabled = [&](const wchar_t* n) { return pm.FindControl(n)->IsEnabled(); };
    // Joins position, count and the usable paging buttons into one text. On the second of three
    // records it is "2/3 pre next"; at either end one button drops out.
    auto state = [&] {
        return WideToUtf8(TextOf(pm, L"current_i") + L"/" + TextOf(pm, L"current_a")) +
               (enabled(L"btnmessagepopuppre") ? " pre" : "") +
               (enabled(L"btnmessagepopupnext") ? " next" : "");
    };
    ASSERT_EQ(popup.m_a, 3) << "the read mail is left out";
    EXPECT_EQ(state(), "1/3 next");
    EXPECT_EQ(TextOf(pm, L"current_subject"), Utf8ToWide("first " + tag));
    EXPECT_EQ(TextOf(pm, L"current_send"), L"Ann<ann@example.test>");
    ClickOn(pm, L"btnmessagepopupnext");
    EXPECT_EQ(GetActiveWindow(), active) << "a click activated the pop-up";
    EXPECT_EQ(state(), "2/3 pre next");
    EXPECT_EQ(TextOf(pm, L"current_subject"), Utf8ToWide(markup)) << "shown as it is";
    // Drawn as plain text: no tag of it reaches the markup renderer.
    for (const wchar_t* name : {L"current_subject", L"current_send"})
        EXPECT_FALSE(static_cast<CLabelUI*>(pm.FindControl(name))->IsShowHtml()) << WideToUtf8(name);
    ClickOn(pm, L"btnmessagepopupnext");
    EXPECT_EQ(state(), "3/3 pre");

    // Five seconds on the clock hide it, unless the pointer rests on it; a
    // refresh meanwhile changes nothing.
    Offscreen::MouseMove(h, 20, 20);
    Offscreen::AdvanceClock(5000);
    DuiPumpPending();
    EXPECT_TRUE(IsWindowVisible(h));
    popup.ShowAtCorner();
    // A refresh while the window is visible keeps the page, here 3 of 3. After it has been hidden,
    // the same call goes back to record 1.
    EXPECT_EQ(state(), "3/3 pre");
    // Moving the pointer to the other window ends the rest on the pop-up, and the next five
    // seconds hide it.
    Offscreen::MouseMove(other, 5, 5);
    Offscreen::AdvanceClock(5000);
    DuiPumpPending();
    EXPECT_FALSE(IsWindowVisible(h));
    // Closing keeps the list; a refresh starts at record 1 again.
    popup.ShowAtCorner();
    EXPECT_EQ(state(), "1/3 next");
    ClickOn(pm, L"closebtn");
    EXPECT_FALSE(IsWindowVisible(h));
    EXPECT_EQ(popup.m_emailEnvelop.size(), 3u);
    popup.ShowAtCorner();
    // Back to the last record, so that the deletions below start from the end of the list.
    ClickOn(pm, L"btnmessagepopupnext");
    ClickOn(pm, L"btnmessagepopupnext");

    // No Deleted folder: nothing moves, the record stays.
    deletedFolder.clear();
    ClickOn(pm, L"btndelete");
    EXPECT_EQ(state(), "3/3 pre");
    EXPECT_EQ(refreshes, 0);
    deletedFolder = L"Trash";

    // 3 of 3 becomes 2 of 2; the reading pane showed it and is emptied.
    shownInPane = popup.m_emailEnvelop[2].envelope.ID;
    // Index 2 is the third record, the one on show, so its id matches the reading pane. The id is
    // not changed afterwards, which is why the later deletions leave the cleared count at 1.
    ClickOn(pm, L"btndelete");
    EXPECT_EQ(state(), "2/2 pre");
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(cleared, 1);
    // 1 of 2 becomes 1 of 1.
    ClickOn(pm, L"btnmessagepopuppre");
    // Going back from 2 of 2 puts the deletion on the first record, where the following one has to
    // move up into its place.
    EXPECT_EQ(state(), "1/2 next");
    ClickOn(pm, L"btndelete");
    EXPECT_EQ(state(), "1/1");
    EXPECT_EQ(cleared, 1);
    ClickOn(pm, L"btndelete");
    // Deleting the last record leaves nothing to page, so the window hides and the count drops to
    // 0.
    EXPECT_FALSE(IsWindowVisible(h));
    EXPECT_EQ(popup.m_a, 0);

    // All three in Trash on the server and in the model; the read one stays.
    ASSERT_TRUE(WaitUntil(
        [&] {
            // The server is asked again in every round, because the pop-up updates at once while
            // the move to Trash may take longer.
            const auto trash = imap.Subjects("Trash");
            // Counts subjects, not mails: the comparison adds 0 or 1 for each, so a subject found
            // twice in Trash still adds one.
            int found = 0;
            for (const std::string& s : {"first " + tag, markup, "third " + tag})
                found += std::count(trash.begin(), trash.end(), s) > 0;
            return found == 3;
        },
        60000));
    // The whole list is compared, so a deleted mail left behind would fail this as well as a
    // missing read one.
    EXPECT_EQ(imap.Subjects(folder), std::vector<std::string>{"read " + tag});
    EXPECT_TRUE(WaitUntil([&] { return Held(address, path) == 1; }, 30000));

    // Ignore all hides and forgets.
    imap.Append(folder, MakeMessage("late " + tag));
    ReceiveFolder(address, path);
    popup.ShowAtCorner();
    EXPECT_TRUE(IsWindowVisible(h));
    ClickOn(pm, L"btncancel");
    EXPECT_FALSE(IsWindowVisible(h));
    // This button empties the list, whereas closebtn above only hid the window and kept its three
    // records.
    EXPECT_TRUE(popup.m_emailEnvelop.empty());
    DestroyWindow(h);
    DestroyWindow(other);
    imap.DeleteFolder(folder);
}

TEST_F(SmallServerTest, ReceiveWindowFollowsARealReceive)
{
    const std::string user = "oscar@example.test";
    const std::string folder = "Prog" + std::to_string(getpid());
    SecondClient imap(servers.Get("MAIL_HOST"), servers.Port("IMAP_PORT"), user, servers.Password(user));
    imap.CreateFolder(folder);
    for (int i = 0; i < 60; ++i)
        imap.Append(folder, MakeMessage("progress " + std::to_string(i)));
    const MailAccountInfo a = AddAccount(user);
    CProgressReceiveWnd wnd;
    HWND h = OpenShown(wnd);
    CPaintManagerUI& pm = wnd.GetPaintManager();
    auto* bar = static_cast<CProgressUI*>(pm.FindControl(L"ProgressDemo1"));

    // Raised by the engine's callback and polled below, hence atomic. It has to outlive the
    // receive, as only its address is passed on.
    std::atomic<int> done{0};
    ASSERT_TRUE(center->RecvEmail(
        a.aEmailAddress,
        [](MailTaskResult r, void* d) {
            if (r.code == kTaskAccountDone)
                ++*static_cast<std::atomic<int>*>(d);
        },
        &done, Utf8ToWide(folder), 0));
    // Every tick that shows a count shows it whole: "n/m", the bar at
    // n × 100 / m and the folder's line with n.
    std::set<int> seen;
    ASSERT_TRUE(WaitUntil(
        [&] {
            // Repeated each round because the window hides itself when a folder is complete; the
            // second argument keeps it from taking the focus.
            wnd.ShowWindow(true, false);
            Offscreen::AdvanceClock(50);
            DuiPumpPending();
            int n = 0, m = 0;
            // Both numbers must be readable and the count unfinished. A finished "m/m" is left to
            // the checks after the loop.
            if (std::swscanf(TextOf(pm, L"current_down_num").c_str(), L"%d/%d", &n, &m) == 2 && n < m) {
                // Whole-number division: 7 of 60 gives 700 / 60, so the bar stands at 11.
                EXPECT_EQ(bar->GetValue(), n * 100 / m) << n << "/" << m;
                const std::wstring line = TextOf(pm, L"current_down_text");
                // Searching backwards from position 0 can match only at the start, so this tests
                // the beginning of the line.
                EXPECT_EQ(line.rfind(L"Charge is\" ", 0), 0u) << WideToUtf8(line);
                EXPECT_NE(line.find(L"\"  " + std::to_wstring(n) + L" email"), std::wstring::npos)
                    << WideToUtf8(line);
                seen.insert(n);
            }
            return done > 0 && !center->IsRecvBusy();
        },
        120000));
    // The engine stores a folder's mails in a burst, so a tick may see only
    // the end of it.
    EXPECT_EQ(TextOf(pm, L"EmailAddress"), a.aEmailAddress);
    // After the last mail of a folder: "m/m", hidden, -1/-1 kept.
    Offscreen::AdvanceClock(50);
    // One more tick after the engine has gone idle, so that the window can take in the final count
    // before it is read.
    DuiPumpPending();
    int n = 0, m = 0;
    ASSERT_EQ(std::swscanf(TextOf(pm, L"current_down_num").c_str(), L"%d/%d", &n, &m), 2);
    EXPECT_EQ(n, m);
    // Guards against 0/0, which would pass the equality without a mail having been counted.
    EXPECT_GT(m, 0);
    EXPECT_FALSE(IsWindowVisible(h));
    EXPECT_EQ(wnd.LastTotal(), -1);
    EXPECT_EQ(wnd.LastCurrent(), -1);
    DestroyWindow(h);
    imap.DeleteFolder(folder);
}

TEST_F(SmallServerTest, NewMailPopupLooks)
{
    const std::string user = "rupert@example.test";
    const std::string folder = "Look" + std::to_string(getpid());
    SecondClient imap(servers.Get("MAIL_HOST"), servers.Port("IMAP_PORT"), user, servers.Password(user));
    imap.CreateFolder(folder);
    const MailAccountInfo a = AddAccount(user);
    // As in the paging test, the empty folder is received first, so that the mail below comes in
    // as a new one.
    ReceiveFolder(a.aEmailAddress, Utf8ToWide(folder));
    // Subject and sender are both long, so the picture shows how the labels deal with text of that
    // length.
    imap.Append(folder, MakeMessage("Quarterly figures for the northern region and the revised forecast",
                                    "Northern Region Planning Office <planning@example.test>"));
    ReceiveFolder(a.aEmailAddress, Utf8ToWide(folder));
    CMessagePopupWnd popup;
    HWND h = popup.CreatePopup();
    popup.m_strAccount = a.aEmailAddress;
    popup.ShowAtCorner();
    ASSERT_TRUE(IsWindowVisible(h));
    // Exactly one record, so the picture is compared with a known page and count.
    EXPECT_EQ(popup.m_a, 1);
    ExpectLooksLike(h, "popup_long_subject.png");
    DestroyWindow(h);
    imap.DeleteFolder(folder);
}

} // namespace
