// The mail detail window with the real WebKit page under X, over the test
// Dovecot: a synthetic double click on a list row opens it on the header,
// the cleaned body and a row of tiles; hostile content runs nothing and
// fetches nothing; the window as drawn matches its reference picture.
#include "frame/Reference.h"
#include "peers/common/HttpPeer.h"
#include "detail/DetailFixture.h"
#include "readpane/HostileMail.h"
#include "toolkit/ScreenCapture.h"

#include "client/ui/mailview/EmailDetail.h"
#include "client/ui/mailview/MailList.h"
#include "client/ui/mailview/MailListIndex.h"
#include "client/ui/frame/UIText.h"
#include "platform/dui/Offscreen.h"
#include "platform/win/Module.h"

#include <atomic>

using namespace readpane_test;
using detail_test::DetailFixture;

namespace {

class DetailWeb : public DetailFixture
{
protected:
    DetailWeb() { user = "xavier@example.test"; }
    static void SetUpTestSuite() { ASSERT_TRUE(UseGtkBackend()) << "no display"; }

    static std::wstring Probe(CEmailDetail* w, const std::wstring& js)
    {
        auto st = std::make_shared<std::pair<bool, std::wstring>>(false, L"");
        w->m_pWebView->GetView()->EvaluateScript(js, [st](bool, std::wstring t) {
            st->first = true;
            st->second = std::move(t);
        });
        toolkit_test::PumpUntilTrue([&] { return st->first; }, 20);
        return st->second;
    }
    static bool PageShows(CEmailDetail* w, const std::wstring& text)
    {
        return toolkit_test::PumpUntilTrue(
            [&] { return Probe(w, L"document.body.innerText").find(text) != std::wstring::npos; }, 30);
    }
    // The user's double click in the middle of a list row.
    void DoubleClickRow(int row)
    {
        list->SelectItem(row);
        DuiPumpPending();
        const RECT r = list->GetItemAt(row)->GetPos();
        DuiLib::Offscreen::DoubleClick(wnd->GetHWND(), (r.left + r.right) / 2, (r.top + r.bottom) / 2);
        DuiPumpPending();
    }
    // The user's click on a row's flag, on the line the row's layout shows it.
    void ClickFlagOfRow(int row)
    {
        auto* element = static_cast<CMailListContainerElement*>(list->GetItemAt(row));
        DuiLib::CControlUI* flag = element->Label(1, kColFlag);
        if (!flag || !flag->IsVisible())
            flag = element->Label(2, kColFlag);
        ASSERT_NE(flag, nullptr);
        const RECT r = flag->GetPos();
        DuiLib::Offscreen::Click(wnd->GetHWND(), (r.left + r.right) / 2, (r.top + r.bottom) / 2);
        DuiPumpPending();
    }
};

TEST_F(DetailWeb, DoubleClickOpensTheMailInertWithItsTiles)
{
    peers::HttpPeer peer(false);
    std::atomic<int> requests{0};
    peer.Server().set_logger([&](const httplib::Request&, const httplib::Response&) { ++requests; });
    peer.Server().Get(".*", [](const httplib::Request&, httplib::Response& res) { res.set_content("x", "image/png"); });
    ASSERT_TRUE(peer.Start(std::chrono::seconds(200)));
    const std::string base = peer.BaseUrl();
    // The pane's hostile set, and a script that would show itself in the title.
    const std::string hostile = HostileHtml(base) + "<script>document.title='ran'</script>"
                                                    "<a id=\"js\" href=\"javascript:document.title='ran'\">js</a>"
                                                    "<link rel=\"stylesheet\" href=\"" + base + "/s.css\">";
    std::string body = "--m\r\nContent-Type: text/html; charset=utf-8\r\n\r\n" + hostile + "\r\n";
    for (const char* name : {"notes.txt", "report 1.pdf", "data.bin"})
        body += std::string("--m\r\nContent-Type: application/octet-stream\r\nContent-Disposition: attachment; "
                            "filename=\"") + name + "\"\r\nContent-Transfer-Encoding: base64\r\n\r\nAAECAwQF\r\n";
    second->Append(folder, Mail("Tom & <Jerry>", "multipart/mixed; boundary=m", body + "--m--\r\n"));
    // The page's own pictures beside the templates, and the language library, as the program has them.
    const fs::path bin = std::getenv("MAIL_BIN_DIR") ? std::getenv("MAIL_BIN_DIR") : "bin";
    fs::copy(bin / "config", root / "prog" / "config", fs::copy_options::recursive);
    if (!g_hEmailPellomir)
        g_hEmailPellomir = LoadLibraryA("PellomirEN.so");
    ASSERT_NE(g_hEmailPellomir, nullptr);
    ReceiveFolder(1);
    ASSERT_NO_FATAL_FAILURE(SelectFolderRow());

    DoubleClickRow(0);
    ASSERT_TRUE(toolkit_test::PumpUntilTrue([&] { return panel->m_vecDetailWnds.size() == 1; }, 10));
    CEmailDetail* w = panel->m_vecDetailWnds[0];
    wchar_t title[32] = {};
    ::GetWindowText(w->GetHWND(), title, 32);
    EXPECT_EQ(std::wstring(title), L"Mail details"); // the loaded library's language
    ASSERT_TRUE(PageShows(w, L"Visible text"));
    EXPECT_EQ(Probe(w, L"document.getElementById('subject').textContent.trim()"), L"Tom & <Jerry>");
    Probe(w, L"var a = document.getElementById('js'); if (a) a.click(); '1'");
    toolkit_test::PumpUntilTrue([] { return false; }, 2); // a time: what must not run has none to end it
    EXPECT_NE(Probe(w, L"document.title"), L"ran");
    EXPECT_EQ(Probe(w, L"String(document.querySelectorAll('script:not([nonce]), iframe, link[href]').length)"), L"0");
    EXPECT_EQ(requests.load(), 0);
    EXPECT_EQ(Probe(w, L"String(document.querySelectorAll('[src^=\"file:\"], [srcset]').length)"), L"0");
    EXPECT_EQ(w->PageExternalCalls(), 0);

    // Three tiles in one 48-pixel row.
    ASSERT_NE(w->m_pTiles, nullptr);
    EXPECT_EQ(w->m_pTiles->GetCount(), 3);
    EXPECT_EQ(w->m_pAttachmentBar->GetFixedHeight(), 48);
    EXPECT_TRUE(w->m_pAttachmentBar->IsVisible());
    const RECT bar = w->m_pAttachmentBar->GetPos(), page = w->m_pWebView->GetPos();
    EXPECT_EQ(bar.bottom - bar.top, 48);
    EXPECT_LE(page.bottom, bar.top) << "the page leaves the tiles' row free";

    // The list's flag click reaches the window's page, which reports it as a
    // click; the list leaves the toggle to the window.
    EXPECT_FALSE(w->m_emailEnvelop.mIsFlag);
    ASSERT_NO_FATAL_FAILURE(ClickFlagOfRow(0));
    EXPECT_TRUE(toolkit_test::PumpUntilTrue([&] { return w->m_emailEnvelop.mIsFlag; }, 20));

    // A second double click brings the same window back.
    DoubleClickRow(0);
    EXPECT_EQ(panel->m_vecDetailWnds.size(), 1u);

    const std::string shot = ::testing::TempDir() + "detail_tiles.png";
    // Whole: the page's view must leave the tiles' row to the tiles.
    ASSERT_TRUE(toolkit_test::CaptureShownWindow(w->GetHWND(), shot));
    frame_test::ExpectMatchesReference(shot, "detail_page.png", "tests/detail/references");
}

} // namespace
