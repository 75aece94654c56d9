// The mail panel over the real engine and a folder of its own on the test
// Dovecot, with the main window's routing of the reading pane's messages.
#pragma once

#include "mailview/panel/PanelHost.h"
#include "platform/dui/Backend.h"
#include "platform/web/WebViewRecorder.h"
#include "tests/engine/protocol/MailServers.h"
#include "tests/engine/protocol/SecondClient.h"

#include "client/ui/mailview/MailListIndex.h"
#include "common/VolumeLetter.h"

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <thread>

namespace readpane_test {

using namespace DuiLib;
using namespace mailview_test;


inline std::string Mail(const std::string& subject, const std::string& contentType, const std::string& body)
{
    return "From: Ann Lee <ann@example.test>\r\nTo: felix@example.test\r\nCc: Carl <carl@example.test>\r\n"
           "Subject: " + subject + "\r\nDate: Wed, 01 Jan 2014 09:08:07 +0000\r\nMessage-Id: <" +
           std::to_string(std::hash<std::string>{}(subject)) + "@example.test>\r\nMIME-Version: 1.0\r\n" +
           "Content-Type: " + contentType + "\r\n\r\n" + body;
}

inline const char kPng[] = "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==";

struct ReceiveDone
{
    std::mutex lock;
    std::condition_variable cv;
    bool done = false;
};

inline void OnReceive(MailTaskResult result, void* context)
{
    auto* d = static_cast<ReceiveDone*>(context);
    std::lock_guard<std::mutex> hold(d->lock);
    if (result.code == kTaskAccountDone)
        d->done = true;
    d->cv.notify_all();
}

inline fs::path VolumeFolder()
{
    return fs::temp_directory_path() / ("readpane-vol-" + std::to_string(getpid()));
}

struct VolumeCleanup : ::testing::Environment
{
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(VolumeFolder(), ec);
    }
};
inline const auto* const kVolumeCleanup = ::testing::AddGlobalTestEnvironment(new VolumeCleanup);

// A recording desktop opener first on PATH, for the test's life.
struct RecordingOpener
{
    explicit RecordingOpener(const fs::path& root) : log(root / "open.log")
    {
        const fs::path bin = root / "bin";
        fs::create_directories(bin);
        std::ofstream(bin / "xdg-open") << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << log.string() << "'\n";
        fs::permissions(bin / "xdg-open", fs::perms::owner_all);
        const char* path = std::getenv("PATH");
        oldPath = path ? path : "";
        setenv("PATH", (bin.string() + ":" + oldPath).c_str(), 1);
    }
    ~RecordingOpener() { setenv("PATH", oldPath.c_str(), 1); }
    std::vector<std::string> Opened() const
    {
        std::vector<std::string> lines;
        std::ifstream in(log);
        for (std::string l; std::getline(in, l);)
            lines.push_back(l);
        return lines;
    }
    fs::path log;
    std::string oldPath;
};

class ReadPaneServer : public PanelFixture
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(user.empty()) << "the program names a user of its own";
        ASSERT_TRUE(LoadServers(servers));
        UseTestRoots(servers);
        g_nLanguage = 0;
        MakeProgramFolder("<AutoLogin><Frequent><a>1</a><a>1</a><a>1</a><a>1</a><a>1</a><a>1</a></Frequent></AutoLogin>");
        const fs::path bin = std::getenv("MAIL_BIN_DIR") ? std::getenv("MAIL_BIN_DIR") : "bin";
        fs::copy(bin / "Template", root / "prog" / "Template");
        // The mails' cache folders go to the volume; the cache keeps its
        // root for the process, so it outlives each test.
        fs::create_directories(VolumeFolder());
        g_wstrVolumeLetter = Utf8ToWide(VolumeFolder().string()) + L"/";
        g_strVolumeLetter = VolumeFolder().string() + "/";
        account = servers.Account(user, true, false);
        AdjustAccount(account);
        {
            CEmailDatabase db(dbPath);
            ASSERT_TRUE(db.InsertAccount(account, ""));
        }
        second = std::make_unique<SecondClient>(servers.Get("MAIL_HOST"), servers.Port("IMAP_PORT"), user,
                                                servers.Password(user));
        folder = "RP" + std::to_string(getpid()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name();
        second->CreateFolder(folder);
    }

    void TearDown() override
    {
        PanelFixture::TearDown();
        if (second)
            second->DeleteFolder(folder);
    }

    // n mails "quick 00".. with the body "Body of quick 00".., received.
    void AppendQuickMails(int n)
    {
        for (int i = 0; i < n; ++i) {
            char subject[32];
            std::snprintf(subject, sizeof subject, "quick %02d", i);
            second->Append(folder, Mail(subject, "text/html; charset=utf-8",
                                        std::string("<p>Body of ") + subject + "</p>\r\n"));
        }
        ReceiveFolder(static_cast<size_t>(n));
    }

    // The test's account before it is stored.
    virtual void AdjustAccount(MailAccountInfo&) {}

    // Receives the folder and waits until n bodies are cached; prepare runs
    // on the started engine before the receive.
    void ReceiveFolder(size_t n, const std::function<void()>& prepare = nullptr)
    {
        OpenPanel();
        center->Init();
        if (prepare)
            prepare();
        g_nLanguage = 0;
        auto route = wnd->onUser;
        wnd->onUser = [route](UINT msg, WPARAM wParam, LPARAM lParam) -> LRESULT {
            if (CEmailWnd::OnReadPaneMessage(msg, wParam, lParam, true))
                return 1;
            return route(msg, wParam, lParam);
        };
        ReceiveDone& done = receives.emplace_back();
        ASSERT_TRUE(center->RecvEmail(account.aEmailAddress, &OnReceive, &done, Utf8ToWide(folder), 0));
        {
            std::unique_lock<std::mutex> hold(done.lock);
            auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
            while (!(done.done && !center->IsRecvBusy()) && std::chrono::steady_clock::now() < end)
                done.cv.wait_for(hold, std::chrono::milliseconds(100));
            ASSERT_TRUE(done.done);
        }
        ASSERT_TRUE(test_wait::WaitUntil(
            [&] {
                std::list<MailEnvelope> mails;
                center->GetEmailList(account.aEmailAddress, Utf8ToWide(folder), mails);
                return mails.size() == n &&
                       std::all_of(mails.begin(), mails.end(), [](const MailEnvelope& m) {
                           return m.mSourceSaveFile.size() > 3 &&
                                  fs::is_directory(WideToUtf8(m.mSourceSaveFile));
                       });
            },
            std::chrono::minutes(2), {}, std::chrono::milliseconds(100)));
        {
            std::lock_guard<std::mutex> hold(g_CurrentAccountNameLock);
            g_CurrentAccountName = account.aEmailAddress;
            g_SelectedFolderName = Utf8ToWide(folder);
        }
        panel->ShowFolderMails(Utf8ToWide(folder));
        ASSERT_TRUE(WaitForFolderRows(*panel));
        ASSERT_EQ(g_EmailEnvelopVector.size(), n);
        web = static_cast<CWebBrowserUI*>(panel->m_pWebBrowserUI->GetInterface(L"WebBrowser"));
        ASSERT_NE(web, nullptr);
        // The real view is made by the pane itself, when it first shows a page.
        if (GetBackend()->IsOffscreen())
            page = dynamic_cast<CWebViewRecorder*>(web->GetView());
    }

    int RowOfSubject(const std::wstring& subject)
    {
        std::lock_guard<std::recursive_mutex> lock(panel->m_csMailList);
        for (int r = 0; r < static_cast<int>(g_EmailEnvelopVector.size()); ++r)
            if (g_EmailEnvelopVector[EnvelopeIndexOfRow(r)].SubjectText() == subject)
                return r;
        return -1;
    }
    MailEnvelope MailOfRow(int row)
    {
        std::lock_guard<std::recursive_mutex> lock(panel->m_csMailList);
        return g_EmailEnvelopVector[EnvelopeIndexOfRow(row)].Envelope();
    }

    // Selects a row and lets the page finish loading.
    void Select(int row, bool pump = true)
    {
        list->SelectItem(row);
        if (page)
            page->CompleteLoad();
        if (pump)
            DuiPumpPending();
    }
    std::vector<std::wstring> ArgsOf(const std::wstring& func, size_t from = 0)
    {
        std::vector<std::wstring> out;
        for (size_t i = from; i < page->calls.size(); ++i)
            if (page->calls[i].func == func)
                out.push_back(page->calls[i].args.empty() ? L"" : page->calls[i].args[0]);
        return out;
    }
    bool WaitFlags(const std::string& uid, int mask, int want)
    {
        // The engine's store goes over a connection of its own: under the
        // thread checker on two cores that took longer than 10 s.
        return test_wait::WaitUntil([&] { return (second->Flags(folder, uid) & mask) == want; },
                                    std::chrono::seconds(30), [] { DuiPumpPending(); },
                                    std::chrono::milliseconds(100));
    }

    // Each program sets a user of its own: programs run at once, and Dovecot
    // limits the connections of one user.
    std::string user;
    MailServers servers;
    MailAccountInfo account;
    std::unique_ptr<SecondClient> second;
    std::string folder;
    std::list<ReceiveDone> receives;
    CWebBrowserUI* web = nullptr;
    // Null under the real WebKit view.
    CWebViewRecorder* page = nullptr;
};

} // namespace readpane_test
