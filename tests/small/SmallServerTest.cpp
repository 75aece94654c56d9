// The prompts and dialogs against the real engine: the secure-mail password
// checked by the security-center peer, a send through the test SMTP server
// followed by the send window, and receive counts from the test Dovecot.
#include "client/engine/center/IControlCenter.h"
#include "client/ui/account/UiRelay.h"
#include "client/ui/small/MailViewCalls.h"
#include "client/ui/small/ProgressWnd.h"
#include "client/ui/small/RecvNumWnd.h"
#include "client/ui/small/SecurityPasswordWnd.h"
#include "tests/engine/protocol/SecondClient.h"
#include "tests/small/SmallWindows.h"

#include <atomic>
#include <mutex>
#include <thread>
#include <unistd.h>

using namespace small_test;
using namespace DuiLib;

namespace {

class SmallServerTest : public account_test::AccountWindowTest
{
protected:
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
        uiThread = std::this_thread::get_id();
    }
    void TearDown() override
    {
        SmallMailView() = SmallMailViewCalls();
        if (center)
            center->Quit();
        AccountWindowTest::TearDown();
    }
    MailAccountInfo AddAccount(const std::string& user)
    {
        MailAccountInfo a = servers.Account(user, true, true);
        EXPECT_TRUE(center->Database().InsertAccount(a, ""));
        RestartCenter();
        return a;
    }
    size_t Held(const std::wstring& account, const std::wstring& folder)
    {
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
    ASSERT_TRUE(center->UpdatePassword(L"mail-pw"));
    for (const auto& [typed, right] : {std::pair{L"mail-pw", true}, std::pair{L"pw", false}}) {
        SCOPED_TRACE(WideToUtf8(typed));
        CSecurityPasswordWnd prompt;
        const int r = RunModal<CSecurityPasswordWnd>(prompt, L"ShowSafeEmailPassword", [&](auto& w, HWND h) {
            ClickOn(w.GetPaintManager(), L"zennort_password");
            Offscreen::Type(h, typed);
            ClickOn(w.GetPaintManager(), L"btnok");
        });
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
    static void OnSend(MailTaskResult result, void* context)
    {
        auto* owner = static_cast<SendOwner*>(context);
        if (result.code == kTaskSendStarted) {
            const int32_t id = result.value;
            RunOnUiThread([owner, id] { owner->wnd->OnSendStarted(id); });
        } else if (result.code == kTaskSendEnded && !owner->ended.exchange(true)) {
            RunOnUiThread([owner] { owner->wnd->OnSendEnded(); });
        }
    }
    CProgressSendWnd* wnd = nullptr;
    std::atomic<bool> ended{false};
};

TEST_F(SmallServerTest, SendWindowFollowsARealSend)
{
    const MailAccountInfo alice = AddAccount("alice@example.test");
    SendOwner owner;
    CProgressSendWnd wnd(&owner);
    owner.wnd = &wnd;
    HWND h = OpenShown(wnd, L"发送邮件");
    CPaintManagerUI& pm = wnd.GetPaintManager();
    auto* bar = static_cast<CProgressUI*>(pm.FindControl(L"ProgressDemo1"));
    MailEnvelopeExt row;
    MailEnvelope mail;
    mail.mAccountAddress = alice.aEmailAddress;
    mail.mTo = L"bob@example.test";
    mail.mSubject = Utf8ToWide("big-" + std::to_string(getpid()));
    wnd.SetSubject(mail.mSubject);
    wnd.SetAccount(alice.aEmailAddress);
    wnd.UpdateProgress(0, 0);
    wnd.SetRowRecord(&row);
    std::string body;
    for (int i = 0; i < 60000; ++i)
        body += "<p>line " + std::to_string(i) + " of a few megabytes of text to send</p>\n";
    ASSERT_TRUE(center->SendEmail(mail, body, nullptr, &SendOwner::OnSend, &owner));

    bool sawSending = false;
    ASSERT_TRUE(WaitUntil(
        [&] {
            Offscreen::AdvanceClock(1000);
            DuiPumpPending();
            if (!IsWindowVisible(h))
                return true;
            if (wnd.SessionId() != -1) {
                EXPECT_EQ(bar->GetValue(), row.nSendProgress);
                sawSending |= TextOf(pm, L"send_email") == L"Email is being sent, please wait...";
            }
            return false;
        },
        120000));
    EXPECT_TRUE(sawSending);
    EXPECT_EQ(TextOf(pm, L"send_email"), L"Mail sent successfully");
    EXPECT_EQ(row.nSendProgress, 225);
    EXPECT_EQ(row.ID, wnd.SessionId());
    EXPECT_EQ(bar->GetValue(), 100);
    // Timer 10 is gone: further ticks change nothing.
    pm.FindControl(L"send_email")->SetText(L"idle");
    Offscreen::AdvanceClock(3000);
    DuiPumpPending();
    EXPECT_EQ(TextOf(pm, L"send_email"), L"idle");
    ASSERT_TRUE(WaitUntil([&] { return center->PendingSendCount() == 0; }, 60000));
    DuiPumpPending();
    DestroyWindow(h);
}

TEST_F(SmallServerTest, ReceiveCountQueuesLatestOrAll)
{
    const std::string user = "heidi@example.test";
    const std::string folder = "Count" + std::to_string(getpid());
    SecondClient imap(servers.Get("MAIL_HOST"), servers.Port("IMAP_PORT"), user, servers.Password(user));
    imap.CreateFolder(folder);
    for (int i = 0; i < 105; ++i)
        imap.Append(folder, MakeMessage("count " + std::to_string(i)));
    const MailAccountInfo a = AddAccount(user);
    const std::wstring address = a.aEmailAddress, path = Utf8ToWide(folder);

    // The mail view's steps, recorded with the thread they ran on.
    std::atomic<int> refreshes{0};
    std::atomic<bool> offThread{false};
    std::vector<std::string> steps;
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
    ASSERT_EQ(start, 100u);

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
        view->ShowReceiveAnimation(false);
        steps.clear();
        const int before = refreshes;
        auto* dialog = new CRecvNumWnd;
        const int r = RunModal<CRecvNumWnd>(*dialog, L"收信", [&](auto& w, HWND h) {
            CPaintManagerUI& pm = w.GetPaintManager();
            EXPECT_EQ(TextOf(pm, L"isalloption"), L"All charge");
            EXPECT_EQ(TextOf(pm, L"file1name"), L"Collect latest");
            pm.FindControl(L"recvnumwnd_number")->SetText(L"");
            ClickOn(pm, L"recvnumwnd_number");
            Offscreen::Type(h, c.typed);
            if (c.button)
                ClickOn(pm, c.button);
            else
                Offscreen::Key(h, VK_ESCAPE);
        });
        EXPECT_EQ(r, c.button ? 1 : 2);
        EXPECT_EQ(view->m_bReceiveAnimation.load(), c.queued);
        if (c.queued) {
            ASSERT_TRUE(WaitUntil([&] { return refreshes > before && !center->IsRecvBusy(); }, 120000));
            EXPECT_EQ(steps.back(), "refresh");
            EXPECT_NE(std::find(steps.begin(), steps.end(), "not receiving"), steps.end());
        } else {
            // Give a wrongly queued receive the time to show itself.
            WaitUntil([] { return false; }, 500);
            EXPECT_EQ(refreshes, before);
        }
        EXPECT_EQ(Held(address, path), c.held);
    }
    EXPECT_FALSE(offThread) << "a mail-view step ran off the user-interface thread";
    imap.DeleteFolder(folder);
}

} // namespace
