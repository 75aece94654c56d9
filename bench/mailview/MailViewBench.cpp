// The mail panel over the real control center on a generated database of
// 100,000 mails in one folder, offscreen. Beside the engine's bare
// GetEmailList of that folder it prints: the panel's open (which calls Init
// once, as the program does) and the time from it to the first folder's
// first painted rows and to all of them, the body queue taking every mail and
// then every mail again, folder click to painted rows (back from an empty
// one, and after two other folders), one
// refill tick during a receive (and one after a mail changed), a quick
// search matching every subject (time to the first published match and to
// the end), a language switch, and the
// peak memory (after the first folder's rows, after the click and at the
// end; the peak starts again once the peer's copies are dropped, so the last
// figure is the program's).
#include "client/center/ControlCenterAccess.h"
#include "bench/BenchTime.h"
#include "client/engine/center/ControlCenter.h"
#include "client/engine/center/DownEmailThread.h"
#include "client/engine/maildb/EmailDatabase.h"
#include "client/engine/maildb/MailDbUtil.h"
#include "common/CppSQLite3.h"
#include "client/ui/frame/UIText.h"
#include "client/ui/mailview/MailBoxTree.h"
#include "client/ui/mailview/MailList.h"
#include "common/DataFolder.h"
#include "common/ProgramFolder.h"
#include "mailview/panel/BulkMails.h"
#include "mailview/panel/PanelWindow.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <malloc.h>
#include <thread>
#include <unistd.h>

using namespace DuiLib;
namespace fs = std::filesystem;

namespace {

long PeakKb()
{
    std::ifstream in("/proc/self/status");
    std::string key;
    long value = 0;
    while (in >> key) {
        if (key == "VmHWM:") {
            in >> value;
            return value;
        }
        in.ignore(4096, '\n');
    }
    return 0;
}

// Starts the peak (VmHWM) again from what is resident now, so the peak
// printed at the end is the program's, not the bench's own copies'.
bool RestartPeak()
{
    std::ofstream out("/proc/self/clear_refs");
    out << "5";
    out.flush();
    return out.good();
}

} // namespace

int main(int argc, char** argv)
{
    const int n = argc > 1 ? std::atoi(argv[1]) : 100000;
    char tmpl[] = "/tmp/mailview-bench-XXXXXX";
    const fs::path root = mkdtemp(tmpl);
    const fs::path bin = std::getenv("MAIL_BIN_DIR") ? std::getenv("MAIL_BIN_DIR") : "bin";
    fs::create_directories(root / "prog");
    if (fs::exists(bin / "FolderMap.xml"))
        fs::copy(bin / "FolderMap.xml", root / "prog" / "FolderMap.xml");
    ForceProgramFolderReadOnly(false);
    OverrideProgramFolder((root / "prog").string() + "/");
    CPaintManagerUI::SetResourcePath(DuiFromUtf8((bin / "skin").string() + "/").c_str());
    const std::string dbPath = (root / "prog" / "VorUzur.sqlite").string();
    const std::wstring address = L"bench@example.test";
    {
        CEmailDatabase db(dbPath);
        MailAccountInfo a;
        a.aEmailAddress = address;
        a.aDisplayName = L"Bench (bench)";
        db.InsertAccount(a, "");
        int32_t folderId = 0;
        for (const wchar_t* f : {L"INBOX", L"Sent", L"Trash", L"Junk", L"Drafts"}) {
            int32_t id = 0;
            db.InsertFolder(f, a.Id, 0, id);
            if (!folderId)
                folderId = id;
        }
        mailview_test::InsertMailsBySql(dbPath, a.Id, folderId, n, "bench mail", "bench@example.test");
    }
    std::fprintf(stderr, "database ready\n");
    g_nLanguage = 1;
    auto center = std::make_unique<CControlCenter>(dbPath);
    SetControlCenter(center.get());

    auto* wnd = new mailview_test::CPanelWnd;
    wnd->Create(nullptr, L"bench", WS_POPUP, 0, 0, 0, 1000, 600);
    wnd->ShowWindow(true);
    DuiPumpPending();
    CEmailWnd* panel = wnd->panel;
    auto t0 = Clock::now();
    wnd->PM().SendNotify(panel, DUI_MSGTYPE_WINDOWINIT, 0, 0, false);
    const double panelOpenMs = Ms(t0, Clock::now());
    panel->ReloadMailBoxTree();
    // The user opens the inbox as soon as it is there.
    CMailBoxTree* tree = nullptr;
    int inbox = -1;
    while (inbox < 0 && Ms(t0, Clock::now()) < 600000) {
        DuiPumpPending();
        tree = panel->m_pMailBoxTree;
        for (int i = 0; tree && i < tree->GetCount(); ++i)
            if (tree->GetItemAt(i)->GetName() == L"tree_recvbox")
                inbox = i;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    if (inbox < 0) {
        std::fprintf(stderr, "no inbox row (run from the build folder)\n");
        return 1;
    }
    const double treeMs = Ms(t0, Clock::now());
    wnd->PM().SendNotify(tree->GetItemAt(inbox), DUI_MSGTYPE_ITEMCLICK, 0, 0, false);
    // The first folder's rows, as the window shows them once they are read.
    auto shownRows = [&] {
        std::lock_guard<std::recursive_mutex> lock(panel->m_csMailList);
        return g_EmailEnvelopVector.size();
    };
    // The newest rows may come first, the rest behind them.
    auto waitRows = [&](size_t wanted) {
        while (shownRows() < wanted && Ms(t0, Clock::now()) < 600000) {
            DuiPumpPending();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        ::UpdateWindow(wnd->GetHWND());
    };
    waitRows(1);
    const double firstRowsMs = Ms(t0, Clock::now());
    const size_t firstRows = shownRows();
    waitRows(static_cast<size_t>(n));
    const double allRowsMs = Ms(t0, Clock::now());
    const size_t allRows = shownRows();
    const long initPeakKb = PeakKb();

    // The peer: the engine's bare copy of the folder.
    std::list<MailEnvelope> bare;
    t0 = Clock::now();
    center->GetEmailList(address, L"INBOX", bare);
    const double bareMs = Ms(t0, Clock::now());

    // The body queue on its own: every mail, then every mail again as a
    // second load queues them.
    double queueMs[2] = {0, 0};
    {
        CDownEmailThread worker;
        for (double& ms : queueMs) {
            t0 = Clock::now();
            for (const MailEnvelope& m : bare)
                worker.AddTask(EmailFetchTask{m, address, L"INBOX", nullptr, nullptr});
            ms = Ms(t0, Clock::now());
        }
    }
    // The peer's copy is the bench's, not the program's: it is not kept in the peaks below.
    const size_t bareCount = bare.size();
    bare.clear();
    // The allocator merges the peer's million freed texts at the next large
    // request: done here, or the click below pays for the bench's copy.
    malloc_trim(0);
    const long peerPeakKb = PeakKb();
    const bool peakRestarted = RestartPeak();

    // Drop the first-folder open: the click below is measured.
    DuiPumpPending();
    panel->ShowFolderMails(L"");
    {
        std::lock_guard<std::mutex> lock(g_CurrentAccountNameLock);
        g_SelectedFolderName.clear();
    }

    t0 = Clock::now();
    wnd->PM().SendNotify(tree->GetItemAt(inbox), DUI_MSGTYPE_ITEMCLICK, 0, 0, false);
    ::UpdateWindow(wnd->GetHWND());
    DuiPumpPending();
    const double clickMs = Ms(t0, Clock::now());
    const size_t shown = g_EmailEnvelopVector.size();
    const long clickPeakKb = PeakKb();
    std::fprintf(stderr, "click %.1f ms\n", clickMs);

    // One tick while a receive runs.
    panel->m_bRefreshOnTick = 1;
    t0 = Clock::now();
    panel->ClickSelectedFolderName();
    ::UpdateWindow(wnd->GetHWND());
    const double tickMs = Ms(t0, Clock::now());
    // And one after a mail of the folder changed in the model.
    int32_t changed = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(panel->m_csMailList);
        changed = g_EmailEnvelopVector.empty() ? 0 : g_EmailEnvelopVector.front().ID;
    }
    center->Model().EditEmail(address, L"INBOX", changed, [](MailEnvelope& m) { m.mIsRead = !m.mIsRead; });
    t0 = Clock::now();
    panel->ClickSelectedFolderName();
    ::UpdateWindow(wnd->GetHWND());
    const double changedTickMs = Ms(t0, Clock::now());
    panel->m_bRefreshOnTick = 0;

    // A click back to the inbox after two other folders: its rows of the
    // last fill are no longer kept, so the click makes them again.
    auto rowOf = [&](const wchar_t* name) -> CControlUI* {
        for (int i = 0; i < tree->GetCount(); ++i)
            if (tree->GetItemAt(i)->GetName() == name)
                return tree->GetItemAt(i);
        return nullptr;
    };
    double coldClickMs = -1;
    size_t coldShown = 0;
    CControlUI* sent = rowOf(L"tree_sent_email");
    CControlUI* trash = rowOf(L"tree_deleted_email");
    if (sent && trash) {
        for (CControlUI* row : {sent, trash}) {
            wnd->PM().SendNotify(row, DUI_MSGTYPE_ITEMCLICK, 0, 0, false);
            while (panel->ShownRowsPending()) {
                DuiPumpPending();
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
            DuiPumpPending();
        }
        t0 = Clock::now();
        wnd->PM().SendNotify(tree->GetItemAt(inbox), DUI_MSGTYPE_ITEMCLICK, 0, 0, false);
        ::UpdateWindow(wnd->GetHWND());
        DuiPumpPending();
        coldClickMs = Ms(t0, Clock::now());
        coldShown = g_EmailEnvelopVector.size();
        std::fprintf(stderr, "click, rows not kept %.1f ms\n", coldClickMs);
    }

    // Quick search matching every subject.
    static_cast<CControlUI*>(panel->m_pEditMailSearch)->SetText(L"bench mail");
    t0 = Clock::now();
    wnd->PM().SendNotify(panel->m_pBtnMailSearch, DUI_MSGTYPE_CLICK, 0, 0, false);
    const double searchClickMs = Ms(t0, Clock::now());
    double firstMs = -1;
    while (panel->m_bSearching || firstMs < 0) {
        DuiPumpPending();
        if (firstMs < 0 && panel->m_pMailList->GetItemAt(0) && panel->m_pMailList->GetItemAt(0)->IsVisible()) {
            std::lock_guard<std::recursive_mutex> lock(panel->m_csMailList);
            if (!g_EmailEnvelopVector.empty())
                firstMs = Ms(t0, Clock::now());
        }
        if (!panel->m_bSearching && firstMs < 0)
            firstMs = Ms(t0, Clock::now());
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    DuiPumpPending();
    const double searchMs = Ms(t0, Clock::now());
    const size_t matched = g_EmailEnvelopVector.size();

    // A language switch.
    t0 = Clock::now();
    g_nLanguage = 0;
    wnd->PM().SendNotify(panel, L"UpdateEmail_Language", 0, 0, false);
    ::UpdateWindow(wnd->GetHWND());
    const double languageMs = Ms(t0, Clock::now());

    std::printf("mail view over %d mails in one folder (engine's bare GetEmailList: %.1f ms, %zu mails)\n", n,
                bareMs, bareCount);
    std::printf("  panel open (Init in it)        %8.1f ms  (the user-interface thread held)\n", panelOpenMs);
    std::printf("  open to the inbox's tree row   %8.1f ms\n", treeMs);
    std::printf("  open to first painted rows     %8.1f ms  (%zu rows; goal <= 500 at 100k)\n", firstRowsMs,
                firstRows);
    std::printf("  open to every row shown        %8.1f ms  (%zu rows; peak memory then %ld KB)\n", allRowsMs, allRows,
                initPeakKb);
    std::printf("  body queue, every mail         %8.1f ms\n", queueMs[0]);
    std::printf("  body queue, every mail again   %8.1f ms\n", queueMs[1]);
    std::printf("  folder click to painted rows   %8.1f ms  (%zu rows; goal <= 1000; peak memory then %ld KB)\n",
                clickMs, shown, clickPeakKb);
    std::printf("  the same, its rows not kept    %8.1f ms  (%zu rows; after two other folders)\n", coldClickMs,
                coldShown);
    std::printf("  refill tick during a receive   %8.1f ms  (goal <= 500)\n", tickMs);
    std::printf("  the same, one mail changed     %8.1f ms\n", changedTickMs);
    std::printf("  quick search, click handled    %8.1f ms\n", searchClickMs);
    std::printf("  quick search, first match      %8.1f ms\n", firstMs);
    std::printf("  quick search, every subject    %8.1f ms  (%zu matches; goal <= 2000)\n", searchMs, matched);
    std::printf("  language switch                %8.1f ms  (goal <= 500)\n", languageMs);
    if (peakRestarted)
        std::printf("  peak memory                    %8ld KB  (the view's and engine's; with the bench's own copies "
                    "of the folder %ld KB)\n",
                    std::max(initPeakKb, PeakKb()), std::max(peerPeakKb, PeakKb()));
    else
        std::printf("  peak memory                    %8ld KB  (with the bench's own copies of the folder)\n",
                    PeakKb());

    panel->m_bExiting = true;
    wnd->Close();
    DuiPumpPending();
    delete wnd;
    g_pEmailWnd = nullptr;
    SetControlCenter(nullptr);
    center->Quit();
    center.reset();
    std::error_code ec;
    fs::remove_all(root, ec);
    return 0;
}
