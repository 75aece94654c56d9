// The compose and detail windows the panels and the mail view ask for from
// a worker thread: made on the user-interface thread, whatever that thread
// is doing meanwhile, and the callers that take the window get it.
#include "mailview/panel/PanelHost.h"

#include "client/ui/compose/WriteWnd.h"
#include "client/ui/frame/PanelCallbacks.h"
#include "client/ui/mailview/EmailDetail.h"
#include "client/ui/mailview/MailListIndex.h"
#include "platform/win/Kernel.h"
#include "platform/win/Sync.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

using namespace DuiLib;
using namespace mailview_test;

namespace {

const std::wstring kAlice = L"alice@example.test";

class Openers : public PanelFixture
{
protected:
    void SetUp() override
    {
        UIText.Set(10308, L"Prompt");
        UIText.Set(10070, L"Inbox");
        MakeProgramFolder("<AutoLogin/>");
        {
            CEmailDatabase db(dbPath);
            AddAccount(db, kAlice, L"Alice (alice)", {{L"INBOX", 3}, {L"Trash", 0}});
        }
        OpenPanel();
        wnd->PM().SendNotify(panel, DUI_MSGTYPE_WINDOWINIT, 0, 0, false);
        panel->ReloadMailBoxTree();
        ASSERT_TRUE(InboxShown());
        g_pEmailWnd = panel;
        {
            std::lock_guard<std::mutex> lock(g_CurrentAccountNameLock);
            g_CurrentAccountName = kAlice;
        }
        panel->ShowFolderMails(L"INBOX");
        ASSERT_TRUE(toolkit_test::PumpUntilTrue([&] {
            std::lock_guard<std::recursive_mutex> lock(panel->m_csMailList);
            return g_EmailEnvelopVector.size() == 3u;
        }));
        list->SelectItem(0);
        {
            std::lock_guard<std::recursive_mutex> lock(panel->m_csMailList);
            firstMailId = g_EmailEnvelopVector[EnvelopeIndexOfRow(0)].ID;
        }
        eml = (root / "dropped.eml").string();
        std::ofstream(eml, std::ios::binary) << "From: bob@example.test\r\nSubject: dropped\r\n\r\nwords\r\n";
        g_pfnMailViewMessageBox = [](const std::wstring&, HWND, const std::wstring&, int) { return IDOK; };
        saveWriteBox = CWriteWnd::s_messageBox;
        saveDetailBox = CEmailDetail::s_messageBox;
        CWriteWnd::s_messageBox = [](const std::wstring&, HWND, const std::wstring&, int) { return IDOK; };
        CEmailDetail::s_messageBox = [](const std::wstring&, HWND, int) { return IDOK; };
    }
    void TearDown() override
    {
        if (panel)
            CloseAll();
        g_pfnMailViewMessageBox = nullptr;
        CWriteWnd::s_messageBox = saveWriteBox;
        CEmailDetail::s_messageBox = saveDetailBox;
        PanelFixture::TearDown();
    }

    // Windows the view lists; only the user-interface thread changes them.
    size_t Windows() const { return panel->m_vecWriteWnds.size() + panel->m_vecDetailWnds.size(); }
    // Each window leaves its list as it ends.
    void CloseAll()
    {
        std::vector<HWND> open;
        for (CWriteWnd* w : panel->m_vecWriteWnds)
            open.push_back(w->GetHWND());
        for (CEmailDetail* d : panel->m_vecDetailWnds)
            open.push_back(d->GetHWND());
        for (HWND h : open)
            if (::IsWindow(h))
                ::DestroyWindow(h);
        EXPECT_TRUE(toolkit_test::PumpUntilTrue([&] { return Windows() == 0; }));
    }

    int32_t firstMailId = 0;
    std::string eml;
    decltype(CWriteWnd::s_messageBox) saveWriteBox;
    decltype(CEmailDetail::s_messageBox) saveDetailBox;
};

// The file-box panel's side: the write slot the main window binds.
class FileBoxPanel : public ICallBackFunTm
{
public:
    WriteMailFun writeMail;

    void SetOpenMailCallback(const OpenMailFun&) override {}
    void SetTextQueryCallback(const TextQueryFun&) override {}
    void SetWriteMailCallback(const WriteMailFun& f) override { writeMail = f; }
    void SetOpenEmlCallback(const OpenEmlFun&) override {}
};

const ICallBackFunTm::WriteMailFun& FileBoxWriteMail()
{
    static const FileBoxPanel bound = [] {
        FileBoxPanel p;
        CTmFunCallBack().BindCallbacks(&p);
        return p;
    }();
    return bound.writeMail;
}

struct Opener
{
    const char* name;
    std::function<void(CEmailWnd*, int32_t, const std::wstring&)> open;
};

// Every opener a panel or the view's menus reach, as a worker calls it.
const Opener kOpeners[] = {
    {"compose", [](CEmailWnd* v, int32_t, const std::wstring&) { CEmailWnd::OnClickBtnMailWrite({}, v); }},
    {"cloud files",
     [](CEmailWnd*, int32_t, const std::wstring&) { CEmailWnd::WriteMailWithCloudFiles({L"12|f1|4|w.txt\nctx"}); }},
    {"file-box files",
     [](CEmailWnd*, int32_t, const std::wstring& path) { EXPECT_TRUE(FileBoxWriteMail()({path})); }},
    {"share links",
     [](CEmailWnd*, int32_t, const std::wstring&) {
         CEmailWnd::WriteMailWithShareLinks({L"https://d/s/1|report.pdf"});
     }},
    {"detail by id",
     [](CEmailWnd*, int32_t id, const std::wstring&) { EXPECT_TRUE(CEmailWnd::OpenMailDetail(id)); }},
    {"mail file", [](CEmailWnd*, int32_t, const std::wstring& path) { CEmailWnd::OpenEmlFile(path); }},
    {"reply", [](CEmailWnd* v, int32_t, const std::wstring&) { v->ReplyMail(); }},
    {"reply all", [](CEmailWnd* v, int32_t, const std::wstring&) { v->ReplyAllMail(); }},
    {"forward", [](CEmailWnd* v, int32_t, const std::wstring&) { v->ForwardMail(); }},
    {"open selected", [](CEmailWnd* v, int32_t, const std::wstring&) { v->OpenSelectedMail(); }},
};

TEST_F(Openers, WorkerRequestsOpenOnTheUserInterfaceThread)
{
    const std::wstring path = Utf8ToWide(eml);
    for (const Opener& o : kOpeners) {
        SCOPED_TRACE(o.name);
        // The user-interface thread busy elsewhere: the worker goes on, and
        // nothing is made until that thread runs its loop again.
        std::atomic<bool> returned{false};
        std::thread parked([&] {
            o.open(panel, firstMailId, path);
            returned = true;
        });
        test_wait::WaitUntil([&] { return returned.load(); },
                             std::chrono::seconds(3)); // nothing served meanwhile
        if (returned)
            EXPECT_EQ(Windows(), 0u) << "made on the worker";
        else
            ADD_FAILURE() << "the worker waited for the user-interface thread";
        EXPECT_TRUE(toolkit_test::PumpUntilTrue([&] { return returned && Windows() == 1; }));
        parked.join();
        CloseAll();

        // The same while the user-interface thread runs its loop.
        returned = false;
        std::thread worker([&] {
            o.open(panel, firstMailId, path);
            returned = true;
        });
        EXPECT_TRUE(toolkit_test::PumpUntilTrue([&] { return returned && Windows() == 1; }));
        worker.join();
        for (CWriteWnd* w : panel->m_vecWriteWnds)
            EXPECT_TRUE(::IsWindow(w->GetHWND()));
        for (CEmailDetail* d : panel->m_vecDetailWnds)
            EXPECT_TRUE(::IsWindow(d->GetHWND()));
        CloseAll();
    }
}

TEST_F(Openers, FileBoxComposeHasItsModeWhenTheWindowAppears)
{
    // Read on the user-interface thread the moment the window is listed: a
    // mode written later by the worker would race with this read.
    const std::wstring path = Utf8ToWide(eml);
    std::atomic<bool> returned{false};
    std::thread worker([&] {
        EXPECT_TRUE(FileBoxWriteMail()({path}));
        returned = true;
    });
    int seenMode = -1;
    EXPECT_TRUE(toolkit_test::PumpUntilTrue([&] {
        if (panel->m_vecWriteWnds.empty())
            return false;
        seenMode = panel->m_vecWriteWnds.back()->mode;
        return true;
    }));
    worker.join();
    EXPECT_EQ(seenMode, kComposeFileBoxFiles);
    ASSERT_EQ(panel->m_vecWriteWnds.size(), 1u);
    EXPECT_TRUE(::IsWindow(panel->m_vecWriteWnds.back()->GetHWND()));
    // Other callers keep the new-mail mode.
    CWriteWnd* plain = nullptr;
    CEmailWnd::OnClickBtnMailWrite({path}, panel, &plain);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->mode, kComposeNew);
}

TEST_F(Openers, CallersThatTakeTheWindowWaitForItInEveryWait)
{
    struct Caller
    {
        const char* name;
        std::function<CWriteWnd*()> open;
    };
    const Caller callers[] = {
        {"compose",
         [] {
             CWriteWnd* w = nullptr;
             CEmailWnd::OnClickBtnMailWrite({}, g_pEmailWnd.load(), &w);
             return w;
         }},
        {"cloud files",
         [] {
             CWriteWnd* w = nullptr;
             CEmailWnd::WriteMailWithCloudFiles({L"12|f1|4|w.txt\nctx-wait"}, &w);
             return w;
         }},
    };
    // How the user-interface thread waits meanwhile: a wait on the worker
    // itself (served only by sent hand-overs), or its own loop.
    struct Wait
    {
        const char* name;
        std::function<bool(HANDLE done, const std::atomic<bool>& returned)> serve;
    };
    const Wait waits[] = {
        {"kernel wait on the caller",
         [](HANDLE done, const std::atomic<bool>&) { return ::WaitForSingleObject(done, 20000) == WAIT_OBJECT_0; }},
        {"loop", [](HANDLE, const std::atomic<bool>& returned) {
             return toolkit_test::PumpUntilTrue([&] { return returned.load(); }, 20);
         }},
    };
    for (const Caller& c : callers)
        for (const Wait& w : waits) {
            SCOPED_TRACE(std::string(c.name) + ", " + w.name);
            const size_t before = panel->m_vecWriteWnds.size();
            HANDLE done = ::CreateEvent(nullptr, TRUE, FALSE, nullptr);
            std::atomic<bool> returned{false};
            CWriteWnd* got = nullptr;
            std::thread worker([&] {
                got = c.open();
                returned = true;
                ::SetEvent(done);
            });
            // Not served yet: the caller is still waiting and nothing is made
            // (a caller blocked in its send shows nothing; it is given a while).
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            EXPECT_FALSE(returned.load());
            EXPECT_EQ(panel->m_vecWriteWnds.size(), before);
            EXPECT_TRUE(w.serve(done, returned));
            worker.join();
            ::CloseHandle(done);
            ASSERT_NE(got, nullptr);
            ASSERT_EQ(panel->m_vecWriteWnds.size(), before + 1);
            EXPECT_EQ(panel->m_vecWriteWnds.back(), got);
            EXPECT_TRUE(::IsWindow(got->GetHWND()));
        }
    const CWriteWnd* cloud = panel->m_vecWriteWnds.back();
    EXPECT_EQ(cloud->mode, kComposeCloudFiles);
    EXPECT_EQ(cloud->cloudFileContext, L"ctx-wait");
}

} // namespace
