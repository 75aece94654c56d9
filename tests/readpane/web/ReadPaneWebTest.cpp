// The reading pane with the real WebKit view under X, over the test Dovecot:
// what the page shows of a selected mail, the subject's flag icon, and
// hostile mail that neither runs nor fetches anything.
#include "frame/RegionReference.h"
#include "peers/common/HttpPeer.h"
#include "readpane/HostileMail.h"
#include "readpane/ReadPaneFixture.h"
#include "toolkit/ScreenCapture.h"

#include <gtk/gtk.h>

#include <sys/inotify.h>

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
    // Counts what the page's bridge sends the main window (SetCopyData).
    void CountBridgeMessages()
    {
        auto route = wnd->onUser;
        wnd->onUser = [this, route](UINT msg, WPARAM wParam, LPARAM lParam) -> LRESULT {
            if (msg == WM_USER + 1303)
                ++bridgeMessages;
            return route(msg, wParam, lParam);
        };
    }
    // A loopback web server that counts every request made of it.
    void StartCountingPeer(const char* type)
    {
        peer.Server().set_logger([this](const httplib::Request&, const httplib::Response&) { ++requests; });
        peer.Server().Get(".*", [type](const httplib::Request&, httplib::Response& res) { res.set_content("x", type); });
        ASSERT_TRUE(peer.Start(std::chrono::seconds(200)));
    }
    // The pane on the screen against its reference picture, once the page's
    // layout and the web view's place have settled.
    void ExpectPaneLooksLike(const std::string& name)
    {
        DuiPumpPending();
        RECT wr{};
        GetWindowRect(wnd->GetHWND(), &wr);
        const RECT pane = panel->m_pRightDetail->GetPos();
        frame_test::ExpectRegionMatchesReference(
            {wr.left + pane.left, wr.top + pane.top, wr.left + pane.right, wr.top + pane.bottom},
            (root / name).string(), name, "tests/readpane/references");
    }
    int bridgeMessages = 0;
    peers::HttpPeer peer{false};
    std::atomic<int> requests{0};
};

TEST_F(ReadPaneWeb, PageShowsTheMailInertAndItsFlagIconWorks)
{
    StartCountingPeer("image/png");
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
    EXPECT_EQ(Probe(L"document.getElementById('from').textContent"), L"Ann Lee");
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

    // "GetDetail" answers as text only what has a text form; a lacking page
    // function does nothing.
    const std::pair<const wchar_t*, std::string> answers[] = {
        {L"window.GetDetail = function () {};", ""},
        {L"window.GetDetail = function () { return null; };", ""},
        {L"window.GetDetail = function () { return 42; };", ""},
        {L"window.GetDetail = function () { return {a: 1}; };", ""},
        {L"window.GetDetail = function () { return Object.create(null); };", ""},
        {L"window.GetDetail = function () { return {toString: function () { return 'own'; }}; };", "own"},
        {L"window.GetDetail = function () { return new String('boxed'); };", "boxed"},
        {L"window.GetDetail = function () { return '<p>text</p>'; };", "<p>text</p>"},
        {L"delete window.GetDetail;", ""},
    };
    for (const auto& [js, want] : answers) {
        Probe(std::wstring(js) + L" '1'");
        EXPECT_EQ(panel->CallPageFunctionText(L"GetDetail"), want) << js;
    }
    panel->CallPageFunction(L"NoSuchPageFunction", L"x");
    EXPECT_NE(Probe(L"document.body.innerText").find(L"Visible text"), std::wstring::npos);

    // The other mail: only its text stays in the page.
    Select(RowOfSubject(L"second mail"));
    ASSERT_TRUE(PageShows(L"Second body"));
    const std::wstring text = Probe(L"document.body.innerText");
    EXPECT_EQ(text.find(L"Visible text"), std::wstring::npos) << text;
    EXPECT_EQ(text.find(L"Tom &"), std::wstring::npos) << text;
    EXPECT_EQ(requests.load(), 0);
}

TEST_F(ReadPaneWeb, LinksOpenOnlyInTheBrowserAndNothingOutsideTheCacheIsRead)
{
    RecordingOpener opener(root);
    StartCountingPeer("text/plain");
    const std::string base = peer.BaseUrl();
    // Probe files outside the mail's cache, watched for any open.
    const fs::path probe = root / "probe";
    fs::create_directories(probe);
    std::ofstream(probe / "secret.png", std::ios::binary) << "png";
    std::ofstream(probe / "doc.html") << "<p>local</p>";
    const int watch = inotify_init1(IN_NONBLOCK);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, probe.c_str(), IN_OPEN | IN_ACCESS), 0);
    const std::string p = probe.string();
    const std::string first =
        "<p>Links below</p><a href=\"http://example.test/page\">web</a>"
        "<a href=\"ftp://example.test/x\">ftp</a><a href=\"vbscript:msgbox(1)\">vbs</a>"
        "<a href=\"data:text/html,<script>window.external.SetCopyData('d')</script>\">data</a>"
        "<a href=\"file://" + p + "/doc.html\">file</a><a href=\"" + p + "/doc.html\">path</a>"
        "<img src=\"file://" + p + "/secret.png\"><img src=\"" + p + "/secret.png\">"
        "<div style=\"background-image:url('file://" + p + "/secret.png')\">bg</div>"
        "<table background=\"" + p + "/secret.png\"><tr><td>cell</td></tr></table>"
        "<math><maction actiontype=\"statusline\" href=\"javascript:window.external.SetCopyData('m')\">m</maction></math>"
        "<a href=\"" + base + "/unclosed>half\r\n"
        "<img src=\"" + base + "/efail?";
    const std::string later = "secret\"><p>Second part</p>";
    const std::string body = "--b\r\nContent-Type: text/html; charset=utf-8\r\n\r\n" + first +
                             "\r\n--b\r\nContent-Type: text/html; charset=utf-8\r\n\r\n" + later + "\r\n--b--\r\n";
    second->Append(folder, Mail("links <b>bold</b>", "multipart/mixed; boundary=b", body));
    ReceiveFolder(1);
    CountBridgeMessages();
    Select(0);
    ASSERT_TRUE(PageShows(L"Links below"));
    // The cleaner drops ids: every link of the body, clicked in turn. Each
    // part is cleaned on its own: the first one's half-open link ends with
    // it instead of taking in the second part.
    EXPECT_EQ(Probe(L"String(document.querySelectorAll('#content a').length)"), L"6");
    EXPECT_TRUE(PageShows(L"Second part"));
    Probe(L"document.querySelectorAll('#content a').forEach(function (a) { a.click(); }); '1'");
    toolkit_test::PumpUntilTrue([&] { return !opener.Opened().empty(); }, 10);
    toolkit_test::PumpUntilTrue([] { return false; }, 2);
    // Only the plain web link, and only in the desktop browser.
    EXPECT_EQ(opener.Opened(), std::vector<std::string>{"http://example.test/page"});
    EXPECT_EQ(requests.load(), 0);
    EXPECT_EQ(bridgeMessages, 0);
    char events[4096];
    EXPECT_LE(read(watch, events, sizeof events), 0) << "a probe file outside the cache was opened";
    close(watch);
    // The page stays the template.
    EXPECT_NE(Probe(L"location.pathname").find(L"/Template/test_mail_show"), std::wstring::npos);
}

TEST_F(ReadPaneWeb, DownThroughTwentyRowsLeavesOnlyTheLastMailInThePage)
{
    AppendQuickMails(20);
    Select(0);
    ASSERT_TRUE(PageShows(L"Body of "));
    for (int r = 1; r < 20; ++r) {
        list->SelectItem(r);
        DuiPumpPending();
    }
    const std::wstring last = MailOfRow(19).mSubject;
    ASSERT_TRUE(PageShows(L"Body of " + last));
    toolkit_test::PumpUntilTrue([] { return false; }, 2);
    const std::wstring text = Probe(L"document.body.innerText");
    for (int r = 0; r < 19; ++r)
        EXPECT_EQ(text.find(MailOfRow(r).mSubject), std::wstring::npos) << text;
    EXPECT_EQ(Probe(L"document.getElementById('subject').textContent"), last);
    EXPECT_EQ(CEmailWnd::PendingReadPaneRecords(), 0u);
}

// The empty pane's words after each language switch of the menu, before
// any mail was shown: the new language's, not the old one's, drawn without
// a page.
TEST_F(ReadPaneWeb, TheEmptyPaneSpeaksTheLanguageOfEachSwitch)
{
    ReceiveFolder(0);
    g_nLanguage = 1;
    const struct
    {
        int language;
        const wchar_t* shown;
        const wchar_t* gone;
    } switches[] = {{0, L"没有选中的邮件", L"No mail selected"}, {1, L"No mail selected", L"没有选中的邮件"}};
    CControlUI* words = panel->GetManager()->FindSubControlByName(panel->m_pRightDetail, L"readpane_nomail_text");
    ASSERT_NE(words, nullptr);
    for (const auto& s : switches) {
        SCOPED_TRACE(s.language);
        panel->GetManager()->SendNotify(panel, L"menulanguage", static_cast<WPARAM>(s.language), 0, false);
        DuiPumpPending();
        const std::wstring text = words->GetText().c_str();
        EXPECT_TRUE(words->IsVisible());
        EXPECT_FALSE(web->IsVisible());
        EXPECT_NE(text.find(s.shown), std::wstring::npos) << DuiToUtf8(text);
        EXPECT_EQ(text.find(s.gone), std::wstring::npos) << DuiToUtf8(text);
        EXPECT_NE(text.find(account.aEmailAddress), std::wstring::npos) << DuiToUtf8(text);
    }
}

// The empty pane of a folder shown makes no web view (the engine loads with
// the first mail); the first mail selected brings the page in place of
// the empty pane's words, and a later empty pane is the page's.
TEST_F(ReadPaneWeb, TheFirstMailShownBringsThePage)
{
    second->Append(folder, Mail("first shown", "text/html; charset=utf-8", "<p>Body of the first</p>\r\n"));
    ReceiveFolder(1);
    CControlUI* words = panel->GetManager()->FindSubControlByName(panel->m_pRightDetail, L"readpane_nomail_text");
    ASSERT_NE(words, nullptr);
    // As the tree's click on the folder empties the pane.
    panel->ClearRightDetail();
    EXPECT_FALSE(web->HasView());
    EXPECT_TRUE(words->IsVisible());
    EXPECT_FALSE(web->IsVisible());
    Select(RowOfSubject(L"first shown"));
    ASSERT_TRUE(PageShows(L"Body of the first"));
    EXPECT_FALSE(words->IsVisible());
    EXPECT_TRUE(web->IsVisible());
    panel->ClearRightDetail();
    ASSERT_TRUE(PageShows(L"没有选中的邮件"));
    EXPECT_FALSE(words->IsVisible());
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
    ExpectPaneLooksLike("pane_tiles.png");
}

// Pictures of the mail's own parts show, as a picture, a background
// attribute and a style's background; the same file by any other path does not.
TEST_F(ReadPaneWeb, InlinePicturesFromTheCacheShow)
{
    const std::string html =
        "<p>Pictures below</p><img src=\"cid:pic1\" width=\"48\" height=\"48\">"
        "<table background=\"cid:pic1\" width=\"48\" height=\"48\"><tr><td></td></tr></table>"
        "<div style=\"width:48px;height:48px;background-image:url(cid:pic1);background-size:cover\"></div>";
    second->Append(folder, Mail("pictures", "multipart/related; boundary=r",
                                "--r\r\nContent-Type: text/html; charset=utf-8\r\n\r\n" + html +
                                    "\r\n--r\r\nContent-Type: image/png\r\nContent-ID: <pic1>\r\n"
                                    "Content-Transfer-Encoding: base64\r\n\r\n" + std::string(kPng) +
                                    "\r\n--r--\r\n"));
    const fs::path bin = std::getenv("MAIL_BIN_DIR") ? std::getenv("MAIL_BIN_DIR") : "bin";
    fs::copy(bin / "config", root / "prog" / "config", fs::copy_options::recursive);
    ReceiveFolder(1);
    Select(0);
    ASSERT_TRUE(PageShows(L"Pictures below"));
    ASSERT_TRUE(toolkit_test::PumpUntilTrue(
        [&] { return Probe(L"var i = document.querySelector('#content img'); String(i && i.complete && i.naturalWidth)") == L"1"; },
        20));
    EXPECT_EQ(Probe(L"document.querySelector('#content img').src.indexOf('file:///')"), L"0");
    ExpectPaneLooksLike("pane_pictures.png");
}

// A long sender "name <address>" in the header, in either language's page:
// the name and the address each keep to a line, cut with an ellipsis where
// one alone does not fit, and the line breaks only between them; the
// closing ">" or a piece of the address never stands on a line of its own.
TEST_F(ReadPaneWeb, ALongSenderBreaksOnlyBetweenNameAndAddress)
{
    const struct
    {
        const char* from;
        const char* subject;
        const wchar_t* line1; // how the header's first line begins
        const wchar_t* line2; // and its second; null: one line
    } senders[] = {
        {"Maximilian Alexander Fitzgerald-Worthington the Third "
         "<maximilian.alexander.fitzgerald-worthington@a-rather-long-subdomain.example.test>",
         "long latin sender", L"Maximilian Alexander", L"<maximilian.alexander"},
        // Chinese: 欧阳娜娜慕容复司马相如诸葛孔明上官婉儿东方不败令狐冲
        {"=?UTF-8?B?5qyn6Ziz5aic5aic5oWV5a655aSN5Y+46ams55u45aaC6K+46JGb5a2U5piO5LiK5a6Y5amJ5YS/"
         "5Lic5pa55LiN6LSl5Luk54uQ5Yay?= "
         "<ouyang.nana.murong.fu@example.test>",
         "long chinese sender", L"欧阳娜娜慕容复", L"<ouyang.nana"},
        {"Ann <an.address.long.enough.to.fill.the.line.all.by.itself.somewhere@example.test>", "long address",
         L"Ann", L"<an.address.long"},
        {"Bo <bo@example.test>", "short sender", L"Bo<bo@example.test>", nullptr},
    };
    for (const auto& s : senders) {
        std::string mail =
            Mail(s.subject, "text/html; charset=utf-8", std::string("<p>Body of ") + s.subject + "</p>\r\n");
        mail.replace(0, mail.find("\r\n"), std::string("From: ") + s.from);
        second->Append(folder, mail);
    }
    ReceiveFolder(std::size(senders));
    // The sender's cell line by line as laid out, "|" between the lines: its
    // characters grouped by the line boxes they stand in.
    const std::wstring linesOfTheSender =
        L"(function () {"
        L"  var cell = document.querySelector('#header > div > div + div');"
        L"  var walk = document.createTreeWalker(cell, NodeFilter.SHOW_TEXT), range = document.createRange();"
        L"  var lines = [], bottom = -1e9;"
        L"  for (var n; (n = walk.nextNode());)"
        L"    for (var i = 0; i < n.length; ++i) {"
        L"      range.setStart(n, i); range.setEnd(n, i + 1);"
        L"      var boxes = Array.prototype.filter.call(range.getClientRects(), function (b) { return "
        L"b.width > 0; });"
        L"      if (!boxes.length) continue;"
        L"      var r = boxes[boxes.length - 1];"
        L"      if (r.top >= bottom - 2) { lines.push(''); bottom = r.bottom; }"
        L"      lines[lines.length - 1] += n.data[i];"
        L"    }"
        L"  return lines.join('|');"
        L"})()";
    // The name's and the address's parts of the cell wider than they show:
    // how many are cut with an ellipsis, how many without.
    const std::wstring cuts =
        L"(function () { var cut = 0, bare = 0;"
        L"  document.querySelectorAll('#header > div > div + div span').forEach(function (s) {"
        L"    if (s.scrollWidth > s.clientWidth) getComputedStyle(s).textOverflow === 'ellipsis' ? ++cut : "
        L"++bare; });"
        L"  return cut + ' ' + bare; })()";
    for (const int language : {0, 1}) {
        SCOPED_TRACE(language == 1 ? "english" : "chinese");
        if (language != g_nLanguage.load()) {
            panel->GetManager()->SendNotify(panel, L"menulanguage", static_cast<WPARAM>(language), 0, false);
            DuiPumpPending();
            // The switch rebuilt the tree and emptied the list: the folder again.
            {
                std::lock_guard<std::mutex> hold(g_CurrentAccountNameLock);
                g_CurrentAccountName = account.aEmailAddress;
                g_SelectedFolderName = Utf8ToWide(folder);
            }
            panel->ShowFolderMails(Utf8ToWide(folder));
            ASSERT_TRUE(WaitForFolderRows(*panel));
        }
        for (const auto& s : senders) {
            SCOPED_TRACE(s.subject);
            Select(RowOfSubject(Utf8ToWide(s.subject)));
            ASSERT_TRUE(PageShows(Utf8ToWide(std::string("Body of ") + s.subject)));
            ASSERT_EQ(Probe(L"document.documentElement.lang"), language == 1 ? L"en" : L"zh");
            const std::wstring lines = Probe(linesOfTheSender);
            const std::wstring cut = Probe(cuts);
            const size_t bar = lines.find(L'|');
            EXPECT_EQ(lines.rfind(s.line1, 0), 0u) << DuiToUtf8(lines);
            if (s.line2) {
                ASSERT_NE(bar, std::wstring::npos) << DuiToUtf8(lines);
                EXPECT_EQ(lines.find(L'|', bar + 1), std::wstring::npos) << DuiToUtf8(lines);
                EXPECT_EQ(lines.find(s.line2, bar + 1), bar + 1) << DuiToUtf8(lines);
                EXPECT_EQ(lines.find(L'<'), bar + 1) << DuiToUtf8(lines);
                EXPECT_NE(cut, L"0 0");
            } else {
                EXPECT_EQ(lines, s.line1);
            }
            EXPECT_EQ(cut.substr(cut.find(L' ')), L" 0") << "cut without an ellipsis";
        }
    }
    g_nLanguage = 0;
}

} // namespace
