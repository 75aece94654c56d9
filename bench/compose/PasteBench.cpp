// Pasting rich content: converting, filtering and sanitising a 2 MB copied
// page with 20,000 links and 5,000 comments, beside the sanitiser alone on the
// same page; and laying out and painting 1,000 attachment tiles offscreen,
// beside the toolkit's own tile layout holding 1,000 plain controls.
#include "client/ui/compose/AttachmentList.h"
#include "bench/BenchTime.h"
#include "client/ui/compose/SelfClipboard.h"
#include "platform/web/HtmlSanitizer.h"
#include "platform/word/WordAutomation.h"

#include "mailview/MailViewTestWindow.h"

#include "platform/dui/Offscreen.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace DuiLib;

namespace {

// Every pass adds one paragraph with one link, and every fourth also a comment, so 5,000 comments
// are complete exactly at the 20,000th link.
std::string CopiedPage()
{
    std::string body;
    body.reserve(2200000);
    int links = 0, comments = 0;
    // All three minimums must hold. A paragraph takes about 127 bytes, so the size is met near
    // 15,700 links and the link and comment counts end the loop, with a body of about 2.5 MB.
    while (body.size() < 2000000 || links < 20000 || comments < 5000) {
        body += "<p class=MsoNormal><span lang=EN-US>see <a href=\"https://e.org/" + std::to_string(links) +
                "\">r" + std::to_string(links) + "</a> for the details of the quarter";
        ++links;
        // Tested after the increment: the first comment, note 0, lands in the paragraph of link
        // r3, inside its still open span.
        if (links % 4 == 0) {
            body += "<!-- note " + std::to_string(comments) + " -->";
            ++comments;
        }
        body += "</span></p>\r\n";
    }
    return "<html><head><style>p{margin:0}</style></head><body lang=ZH-CN>" + body + "</body></html>";
}

} // namespace

int main()
{
    // The name is the same on every run. Everything written below goes in here, so the single
    // removal at the end clears it.
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "paste-bench";
    std::filesystem::create_directories(folder);
    const std::string page = CopiedPage();
    std::printf("page_size: %zu bytes\n", page.size());

    // Converting (the stand-in writes the HTML file), then filtering and sanitising.
    auto t0 = Clock::now();
    CWordAutomation word;
    word.Init();
    // The clipboard has to be filled before Paste, which takes its content from there.
    CWordAutomation::SetRichClipboard(page);
    word.Start();
    word.AddDocument();
    word.Paste();
    // The stem 95742 ties three places together: the file saved here, the file read back, and the
    // name and .files folder given to CleanWordHtml. Change them together.
    const std::wstring htm = DuiFromUtf8((folder / "95742.htm").string());
    word.SaveAsHtml(htm);
    std::ifstream in(folder / "95742.htm", std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    std::string cleaned;
    CleanWordHtml(ss.str(), "95742", (folder / "95742.files/").string(), cleaned);
    auto t1 = Clock::now();
    // The peer gets the page as copied, not the converted file, and t1 both ends the paste and
    // starts the peer. Printing waits until t2, so it counts in neither time.
    const std::string sanitised = web::SanitizeMailHtml(page);
    auto t2 = Clock::now();
    std::printf("paste_convert_filter_sanitise: %.1f ms\n", Ms(t0, t1));
    std::printf("peer_sanitiser_alone: %.1f ms\n", Ms(t1, t2));
    std::printf("paste_result_size: %zu bytes\n", cleaned.size());
    std::printf("peer_result_size: %zu bytes\n", sanitised.size());

    // 1,000 tiles, laid out and painted.
    const char* bin = std::getenv("MAIL_BIN_DIR");
    const std::string skin = std::string(bin ? bin : "build/bin") + "/skin/";
    // Both lists are 430 wide and share the 860 of the window, so the tiles and the plain controls
    // are laid out in equal areas.
    const wchar_t layout[] = LR"(<?xml version="1.0" encoding="utf-8"?>
<Window size="860,600">
  <Font id="0" name="Noto Sans" size="12" default="true"/>
  <HorizontalLayout name="area" height="600">
    <AttachmentList name="tiles" vscrollbar="true" width="430"/>
    <TileLayout name="peer" itemsize="200,42" childpadding="10" vscrollbar="true" width="430"/>
  </HorizontalLayout>
</Window>
)";
    // The layout's AttachmentList tag is not a toolkit control, so the window is given a factory
    // for it by name.
    mailview_test::CControlsWnd wnd(layout, L"PasteBenchWnd",
                                    {{L"AttachmentList", [] { return new CAttachmentList(2, nullptr); }}});
    wnd.Create(nullptr, L"bench", WS_POPUP, 0, 0, 0, 860, 600);
    CPaintManagerUI::SetResourcePath(DuiFromUtf8(skin).c_str());
    wnd.ShowWindow(true);
    DuiPumpPending();
    auto* tiles = wnd.Get<CAttachmentList>(L"tiles");
    auto* peer = wnd.Get<CTileLayoutUI>(L"peer");
    std::ofstream(folder / "file.docx") << std::string(1536, 'x');
    for (int i = 0; i < 1000; ++i) {
        EmailAttachItem item{L"report " + std::to_wstring(i) + L".docx", L"1536",
                             DuiFromUtf8(folder.string() + "/"), false};
        tiles->AddAttachment(item, item.strLocation, false);
        auto* plain = new CLabelUI;
        plain->SetText(item.strFileName.c_str());
        peer->Add(plain);
    }
    DuiPumpPending();
    // Setting the unchanged rectangle again makes the control lay out its children, and pumping
    // inside the loop brings the paint into the measured time. The result is the mean of ten
    // rounds: 25 ms in all gives 2.5 ms.
    auto time = [&](CControlUI* c) {
        const RECT r = c->GetPos();
        auto a = Clock::now();
        for (int i = 0; i < 10; ++i) {
            c->SetPos(r);
            c->Invalidate();
            DuiPumpPending();
        }
        return Ms(a, Clock::now()) / 10;
    };
    const std::string shot = (folder / "tiles.png").string();
    // Taken before the timed rounds though printed after them, so that what the first full drawing
    // costs does not fall on the tiles, which are timed first.
    auto p0 = Clock::now();
    Offscreen::Screenshot(wnd.GetHWND(), shot);
    auto p1 = Clock::now();
    std::printf("tiles_1000_layout_paint: %.2f ms\n", time(tiles));
    std::printf("peer_tile_layout_1000_layout_paint: %.2f ms\n", time(peer));
    std::printf("window_first_paint: %.2f ms\n", Ms(p0, p1));
    wnd.Close();
    // The window lives on the stack, so the messages left by Close are handled while it still
    // exists.
    DuiPumpPending();
    std::filesystem::remove_all(folder);
    return 0;
}
