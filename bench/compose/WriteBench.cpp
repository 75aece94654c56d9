// The compose window's costly steps, each beside a peer in the same run:
// building a reply to a 5 MB HTML mail (sanitise, quote, hand to the page)
// beside the sanitiser alone; one completion step over 100,000 addresses
// beside grep -F over the same list; opening a compose window offscreen to
// its first paint beside the toolkit's plain test window; attaching 500
// files at once (sizes read, sorted, split at the ordinary total, tiles
// built) beside reading the 500 sizes alone.
#include "client/ui/compose/WriteWnd.h"
#include "bench/BenchTime.h"
#include "client/ui/compose/AttachmentList.h"
#include "common/CommonFunction.h"
#include "client/ui/compose/WriteWndText.h"
#include "client/ui/mailview/EmailWnd.h"
#include "common/StringConversion.h"
#include "platform/dui/Offscreen.h"
#include "platform/web/HtmlSanitizer.h"
#include "platform/web/WebViewRecorder.h"
#include "toolkit/ToolkitTestWindow.h"

#include <unistd.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

using namespace DuiLib;

namespace {

std::wstring BigMail()
{
    std::wstring body;
    for (int i = 0; body.size() < 5u * 1024 * 1024; ++i)
        body += L"<p style=\"color:#333\">Quarter " + std::to_wstring(i) +
                L" <b>figures</b> <a href=\"https://e.test/" + std::to_wstring(i) +
                L"\">link</a> <img src=\"https://e.test/p.png\" onclick=\"x()\"></p>\r\n";
    return body;
}

} // namespace

int main()
{
    const char* bin = std::getenv("MAIL_BIN_DIR");
    CPaintManagerUI::SetResourcePath((Utf8ToWide(bin ? bin : "build/bin") + L"/skin/").c_str());
    CEmailWnd panel;
    g_pEmailWnd = &panel;
    MailAccountInfo me;
    me.aEmailAddress = L"me@x.test";
    g_listAccount = {me};
    g_CurrentAccountName = me.aEmailAddress;

    // Opening to the first paint, beside the toolkit's test window.
    auto o0 = Clock::now();
    auto* wnd = new CWriteWnd;
    HWND h = wnd->Create(nullptr, L"写信", WS_POPUP, 0, 0, 0, 960, 680);
    wnd->ShowWindow(true);
    UpdateWindow(h);
    auto o1 = Clock::now();
    toolkit_test::CTestWnd peerWnd(DuiFromUtf8(MAIL_FIXTURES_DIR "/toolkit/TestWindow.xml"));
    peerWnd.Create(nullptr, L"peer", WS_POPUP, 0, 0, 0, 960, 680);
    peerWnd.ShowWindow(true);
    UpdateWindow(peerWnd.GetHWND());
    auto o2 = Clock::now();
    std::printf("compose_open_first_paint: %.2f ms\n", Ms(o0, o1));
    std::printf("peer_test_window_first_paint: %.2f ms\n", Ms(o1, o2));

    // A reply to a 5 MB mail handed to the recording page.
    const std::wstring body = BigMail();
    MailEnvelope source;
    source.mFrom = L"carl@x.test";
    source.mTo = me.aEmailAddress;
    source.mSubject = L"figures";
    const QuoteTexts texts{L"Original email", L"Sender:",       L"Recipient:", L"Cc:",
                           L"Send time:",     L"Email subject:"};
    // Alternating runs, the middle one of each printed: the first run of
    // either would pay the allocator's first touch of the memory.
    web::SanitizeOptions opts;
    opts.allowRemoteImages = true;
    std::vector<double> replyRuns, aloneRuns;
    for (int run = 0; run < 5; ++run) {
        auto r0 = Clock::now();
        const std::wstring reply = SignatureBlock(nullptr, me.aEmailAddress) + ReplyQuote(source, body, texts);
        wnd->CallPageFunction(L"SetDetail", reply);
        auto r1 = Clock::now();
        const std::string alone = web::SanitizeMailHtml(WideToUtf8(body), opts);
        auto r2 = Clock::now();
        replyRuns.push_back(Ms(r0, r1));
        aloneRuns.push_back(Ms(r1, r2));
    }
    auto middle = [](std::vector<double> v) {
        std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
        return v[v.size() / 2];
    };
    std::printf("mail_size: %zu bytes\n", WideToUtf8(body).size());
    std::printf("reply_build_5mb: %.1f ms (median of 5)\n", middle(replyRuns));
    std::printf("peer_sanitiser_alone_5mb: %.1f ms (median of 5)\n", middle(aloneRuns));

    // One completion step over 100,000 addresses, beside grep -F.
    std::vector<std::wstring> known;
    const auto list = std::filesystem::temp_directory_path() / ("write-bench-" + std::to_string(getpid()));
    {
        std::ofstream out(list);
        for (int i = 0; i < 100000; ++i) {
            known.push_back(L"person" + std::to_wstring(i) + L"@company" + std::to_wstring(i % 97) +
                            L".test");
            out << WideToUtf8(known.back()) << "\n";
        }
    }
    auto c0 = Clock::now();
    size_t found = 0;
    for (int i = 0; i < 20; ++i)
        found += MatchAddresses(known, L"on4711").size();
    auto c1 = Clock::now();
    // The peer runs as a program of its own, with no shell between.
    const std::string listPath = list.string();
    int rc = 0;
    for (int i = 0; i < 20; ++i) {
        pid_t pid = fork();
        if (pid == 0) {
            int null = open("/dev/null", O_WRONLY);
            if (null >= 0)
                dup2(null, STDOUT_FILENO);
            execlp("grep", "grep", "-F", "-c", "on4711", listPath.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        int status = 0;
        if (pid < 0 || waitpid(pid, &status, 0) != pid)
            rc |= 1;
        else
            rc |= WIFEXITED(status) ? WEXITSTATUS(status) : 1;
    }
    auto c2 = Clock::now();
    std::printf("completion_step_100k: %.3f ms (%zu matches)\n", Ms(c0, c1) / 20, found / 20);
    std::printf("peer_grep_F_100k: %.3f ms (rc %d)\n", Ms(c1, c2) / 20, rc);
    std::filesystem::remove(list);

    // 500 files at once, some past the ordinary total (their hand-over is
    // not installed here, so nothing is uploaded).
    const auto files = std::filesystem::temp_directory_path() / ("write-bench-files-" + std::to_string(getpid()));
    std::filesystem::create_directories(files);
    std::vector<std::wstring> paths;
    for (int i = 0; i < 500; ++i) {
        const auto path = files / ("file" + std::to_string(i) + ".bin");
        std::ofstream(path).close();
        std::filesystem::resize_file(path, static_cast<uintmax_t>(i) * 211 * 1024);
        paths.push_back(Utf8ToWide(path.string()));
    }
    auto a0 = Clock::now();
    wnd->AddAttachmentFiles(paths);
    auto a1 = Clock::now();
    uint64_t total = 0;
    for (const auto& path : paths) {
        uint64_t size = 0;
        CommonFunction::GetFileSize64(path, size);
        total += size;
    }
    auto a2 = Clock::now();
    std::printf("attach_500_files: %.1f ms (%d tiles, %d large)\n", Ms(a0, a1), wnd->attachmentList->GetCount(),
                wnd->PendingUploadCount());
    std::printf("peer_read_500_sizes: %.1f ms (%llu bytes)\n", Ms(a1, a2), static_cast<unsigned long long>(total));
    std::filesystem::remove_all(files);

    DestroyWindow(h);
    peerWnd.Close();
    DuiPumpPending();
    g_pEmailWnd = nullptr;
    return 0;
}
