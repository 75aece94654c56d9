// The reading pane with the real WebKit view under X, over the test Dovecot:
// what the page shows of a selected mail, the subject's flag icon, and
// hostile mail that neither runs nor fetches anything.
#include "frame/Reference.h"
#include "peers/common/HttpPeer.h"
#include "readpane/HostileMail.h"
#include "readpane/ReadPaneFixture.h"

#include <gtk/gtk.h>

#include <atomic>

using namespace readpane_test;

namespace {

class ReadPaneWeb : public ReadPaneServer
{
protected:
    ReadPaneWeb() { user = "trent@example.test"; }
    static void SetUpTestSuite() { ASSERT_TRUE(UseGtkBackend()) << "no display"; }

    // The page's answer to a script probe.
    std::wstring Probe(const std::wstring& js)
    {
        auto st = std::make_shared<std::pair<bool, std::wstring>>(false, L"");
        web->GetView()->EvaluateScript(js, [st](bool, std::wstring t) {
            st->first = true;
            st->second = std::move(t);
        });
        toolkit_test::PumpUntilTrue([&] { return st->first; }, 20);
        return st->second;
    }
    bool PageShows(const std::wstring& text, int seconds = 30)
    {
        return toolkit_test::PumpUntilTrue(
            [&] { return Probe(L"document.body.innerText").find(text) != std::wstring::npos; }, seconds);
    }
};

TEST_F(ReadPaneWeb, PageShowsTheMailInertAndItsFlagIconWorks)
{
    peers::HttpPeer peer(false);
    std::atomic<int> requests{0};
    peer.Server().set_logger([&](const httplib::Request&, const httplib::Response&) { ++requests; });
    peer.Server().Get(".*", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("x", "image/png");
    });
    ASSERT_TRUE(peer.Start(std::chrono::seconds(200)));
    const std::string base = peer.BaseUrl();
    const std::string hostile = HostileHtml(base);
    const std::string uid = second->Append(
        folder, Mail("Tom & <Jerry> <img src=x onerror=1>", "text/html; charset=utf-8", hostile + "\r\n"));
    second->Append(folder, Mail("second mail", "text/html; charset=utf-8", "<p>Second body</p>\r\n"));
    ReceiveFolder(2);

    const int row = RowOfSubject(L"Tom & <Jerry> <img src=x onerror=1>");
    ASSERT_GE(row, 0);
    Select(row);
    ASSERT_TRUE(PageShows(L"Visible text"));
    // The subject shows its characters as they are, not as markup.
    EXPECT_EQ(Probe(L"document.getElementById('subject').textContent"), L"Tom & <Jerry> <img src=x onerror=1>");
    EXPECT_EQ(Probe(L"String(document.querySelectorAll('#subject img').length)"), L"1"); // the flag icon only
    EXPECT_EQ(Probe(L"document.getElementById('from').textContent"), L"ann");
    Probe(L"var a = document.querySelector('#content a'); if (a) a.click();"
          L"var b = document.getElementById('go'); if (b) b.click(); '1'");
    toolkit_test::PumpUntilTrue([] { return false; }, 2);
    EXPECT_EQ(requests.load(), 0);
    EXPECT_TRUE(WaitFlags(uid, vmime::net::message::FLAG_SEEN, vmime::net::message::FLAG_SEEN));

    // The subject's flag icon: set, then cleared, on the row and on the server.
    for (bool flagged : {true, false}) {
        Probe(L"document.querySelector('#subject span').click(); '1'");
        ASSERT_TRUE(toolkit_test::PumpUntilTrue([&] { return MailOfRow(row).mIsFlag == flagged; }));
        EXPECT_TRUE(WaitFlags(uid, vmime::net::message::FLAG_MARKED, flagged ? vmime::net::message::FLAG_MARKED : 0));
        EXPECT_NE(Probe(L"document.querySelector('#subject img').getAttribute('src')")
                      .find(flagged ? L"/mark.png" : L"/unmark.png"),
                  std::wstring::npos);
    }

    // The other mail: only its text stays in the page.
    Select(RowOfSubject(L"second mail"));
    ASSERT_TRUE(PageShows(L"Second body"));
    const std::wstring text = Probe(L"document.body.innerText");
    EXPECT_EQ(text.find(L"Visible text"), std::wstring::npos) << text;
    EXPECT_EQ(text.find(L"Tom &"), std::wstring::npos) << text;
    EXPECT_EQ(requests.load(), 0);
}

// The pane as the screen shows it: header, body and the tile strip below.
TEST_F(ReadPaneWeb, PaneWithTilesLooksAsDrawn)
{
    std::string body = "--m\r\nContent-Type: text/html; charset=utf-8\r\n\r\n<p>See the three files</p>\r\n";
    for (const char* name : {"a.txt", "b.txt", "c.txt"})
        body += std::string("--m\r\nContent-Type: application/octet-stream\r\nContent-Disposition: attachment; "
                            "filename=\"") + name + "\"\r\nContent-Transfer-Encoding: base64\r\n\r\nYWxwaGE=\r\n";
    body += "--m--\r\n";
    second->Append(folder, Mail("three files", "multipart/mixed; boundary=m", body));
    // The page's own pictures (attachment and flag icons) beside the templates.
    const fs::path bin = std::getenv("MAIL_BIN_DIR") ? std::getenv("MAIL_BIN_DIR") : "bin";
    fs::copy(bin / "config", root / "prog" / "config", fs::copy_options::recursive);
    ReceiveFolder(1);
    Select(RowOfSubject(L"three files"));
    ASSERT_TRUE(PageShows(L"See the three files"));
    CContainerUI* tiles = panel->AttachmentTileList();
    ASSERT_TRUE(toolkit_test::PumpUntilTrue([&] { return tiles && tiles->GetCount() == 3; }));
    // The page's layout and the web view's new place settle.
    toolkit_test::PumpUntilTrue([] { return false; }, 2);
    RECT wr{};
    GetWindowRect(wnd->GetHWND(), &wr);
    const RECT pane = panel->m_pRightDetail->GetPos();
    GdkPixbuf* shot = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), wr.left + pane.left,
                                                 wr.top + pane.top, pane.right - pane.left, pane.bottom - pane.top);
    ASSERT_NE(shot, nullptr);
    const std::string png = (root / "pane_tiles.png").string();
    ASSERT_TRUE(gdk_pixbuf_save(shot, png.c_str(), "png", nullptr, nullptr));
    g_object_unref(shot);
    frame_test::ExpectMatchesReference(png, "pane_tiles.png", "tests/readpane/references");
}

} // namespace
