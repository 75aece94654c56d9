// From selecting a cached mail to its body on the page: 200 cached mails of
// 100 KB in a real mail database, each selected in the mail panel until the
// page is asked to show its cleaned body. Beside it, the same work done bare
// (reading the body from the engine and cleaning it) for the same mails.
#include "bench/BenchTime.h"
#include "bench/PanelBench.h"
#include "client/center/ControlCenterAccess.h"
#include "client/engine/center/ControlCenter.h"
#include "client/engine/maildb/EmailDatabase.h"
#include "client/ui/mailview/EmailWndReadPane.h"
#include "client/ui/mailview/MailList.h"
#include "client/ui/mailview/MailListIndex.h"
#include "common/StringConversion.h"
#include "platform/web/WebViewRecorder.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <unistd.h>

using namespace DuiLib;
namespace fs = std::filesystem;

namespace {

// Also the pass mark: the run returns 0 only when the panel lists exactly this many mails.
constexpr int kMails = 200;
constexpr size_t kBodyBytes = 100 * 1000;

// The size is checked before each block is added, so a body ends past kBodyBytes by less than one
// block plus the closing tags. The heading carries i, so no two mails have the same body.
std::string Body(int i)
{
    const std::string block = "<div style=\"color:#333\"><p>Paragraph with <b>bold</b> and a "
                              "<a href=\"https://example.test/x?a=1\">link</a>.</p>"
                              "<table><tr><td>cell</td><td>12.50</td></tr></table>"
                              "<img src=\"http://tracker.test/p.gif\"><script>x()</script></div>\n";
    std::string html = "<html><body><h1>Mail " + std::to_string(i) + "</h1>";
    while (html.size() < kBodyBytes)
        html += block;
    return html + "</body></html>";
}

struct Figures
{
    double median, p95;
};

// Takes its own copy, so sorting leaves the caller's order alone; ms must not be empty. With 200
// samples the median is index 100 and p95 is index 200 * 95 / 100 = 190, the 191st smallest. The
// min keeps the index within the last element.
Figures Of(std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms[std::min(ms.size() - 1, ms.size() * 95 / 100)]};
}

} // namespace

int main()
{
    // The process id keeps the folders of two runs at the same time apart.
    const fs::path root = fs::temp_directory_path() / ("readpane_show_bench_" + std::to_string(getpid()));
    const std::string dbPath = bench::ScratchProgramFolder(root, {"FolderMap.xml", "Template"});
    const std::wstring address = L"bench@example.test";
    {
        // The block closes this database before the control centre opens the same path.
        CEmailDatabase db(dbPath);
        MailAccountInfo a;
        a.aEmailAddress = address;
        db.InsertAccount(a, "");
        int32_t folderId = 0;
        db.InsertFolder(L"INBOX", a.Id, 0, folderId);
        for (int i = 0; i < kMails; ++i) {
            const std::string name = "m" + std::to_string(i);
            const fs::path folder = root / "cache" / name;
            fs::create_directories(folder);
            const std::string body = Body(i);
            std::ofstream(folder / (name + ".eml"), std::ios::binary)
                << "Subject: mail " << i << "\r\nContent-Type: text/html\r\n\r\n" << body << "\r\n";
            MailEnvelope m;
            m.mSubject = L"mail " + std::to_wstring(i);
            m.mFrom = L"Ann <ann@example.test>";
            m.mTo = address;
            m.mCreateDate = L"2026-01-01 10:00:00";
            m.mUidl = std::to_wstring(i + 1);
            m.mIsRead = true;
            // Holds the mail's folder with a trailing slash, not the path of the .eml; the bare
            // pass below hands the same value to CleanMailBody.
            m.mSourceSaveFile = Utf8ToWide(folder.string() + "/");
            db.QueueInsertEmail(m, body, a.Id, folderId);
        }
        // Inserts are only queued, so the block waits here until none is pending; otherwise the
        // panel could open on fewer than kMails rows.
        while (db.PendingWrites() != 0)
            usleep(2000);
    }

    auto center = std::make_unique<CControlCenter>(dbPath);
    SetControlCenter(center.get());
    center->Init();
    mailview_test::CPanelWnd* wnd = bench::OpenPanelOn(address, L"INBOX");
    CEmailWnd* panel = wnd->panel;
    auto* web = static_cast<CWebBrowserUI*>(panel->m_pWebBrowserUI->GetInterface(L"WebBrowser"));
    auto* page = dynamic_cast<CWebViewRecorder*>(web->GetView());
    CMailList* list = panel->m_pMailList;
    const int rows = static_cast<int>(g_EmailEnvelopVector.size());

    // Counts the bodies handed to the page since calls was last cleared. The clear at the top of
    // each round is what makes zero mean that this mail's body has not come yet.
    auto bodies = [&] {
        return std::count_if(page->calls.begin(), page->calls.end(),
                             [](const CWebViewRecorder::Call& c) { return c.func == L"SetMailContect"; });
    };
    std::vector<double> pane;
    size_t shownBytes = 0;
    for (int r = 0; r < rows; ++r) {
        page->calls.clear();
        const auto t0 = Clock::now();
        list->SelectItem(r);
        page->CompleteLoad();
        // The body arrives through the message loop, so it has to be pumped here. After 10 seconds
        // the wait ends and the elapsed time still goes in as a sample, so a mail that never shows
        // raises the figures instead of dropping out.
        while (bodies() == 0 && Ms(t0, Clock::now()) < 10000)
            DuiPumpPending();
        pane.push_back(Ms(t0, Clock::now()));
        for (const auto& c : page->calls)
            if (c.func == L"SetMailContect" && !c.args.empty())
                shownBytes += c.args[0].size();
    }

    // The peer: the engine's body and its cleaning, with nothing around them.
    std::vector<double> bare;
    // The same rows the panel listed, so both medians cover the same mails.
    std::vector<MailEnvelope> mails = MailRowEnvelopes(g_EmailEnvelopVector);
    for (const MailEnvelope& m : mails) {
        const auto t0 = Clock::now();
        std::wstring body;
        center->GetEmailContent(m.ID, body);
        const std::wstring clean = CleanMailBody(body, m.mSourceSaveFile);
        bare.push_back(Ms(t0, Clock::now()));
        (void)clean;
    }

    const Figures p = Of(pane), b = Of(bare);
    std::printf("readpane_select_to_body over %d mails of %zu KB: median %.1f ms, p95 %.1f ms (goal p95 150 ms); "
                "peer: bare body read and clean median %.1f ms, p95 %.1f ms; %zu characters shown\n",
                rows, kBodyBytes / 1000, p.median, p.p95, b.median, b.p95, shownBytes);

    // Teardown runs from the window inwards: the panel is told it is exiting before Close, pending
    // messages are pumped while the window object still exists, and the global pointers are
    // cleared before the centre is destroyed. The folder goes last, since the database lives in
    // it.
    panel->m_bExiting = true;
    wnd->Close();
    DuiPumpPending();
    delete wnd;
    g_pEmailWnd = nullptr;
    SetControlCenter(nullptr);
    center->Quit();
    center.reset();
    g_EmailEnvelopVector.clear();
    OverrideProgramFolder("");
    fs::remove_all(root);
    return rows == kMails ? 0 : 1;
}
