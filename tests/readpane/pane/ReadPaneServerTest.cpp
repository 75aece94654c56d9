// The reading pane in the mail panel over the real engine and the test
// Dovecot, with the recording page: a selected mail's header and then its
// cleaned body, the read mark and the flag on the server, a mail fetched
// before it shows, quick selections that leave only the last mail, and a
// body that cannot be fetched.
#include "readpane/ReadPaneFixture.h"
#include "readpane/RelayedServer.h"

#include "client/ui/frame/UIText.h"
#include "platform/win/Module.h"

using namespace readpane_test;

namespace {

class PaneServer : public ReadPaneServer
{
protected:
    PaneServer() { user = "sybil@example.test"; }
};

TEST_F(PaneServer, SelectedMailShowsHeaderThenCleanBodyAndTurnsRead)
{
    const std::string html = Mail(
        "Tom & <Jerry>", "multipart/related; boundary=r",
        "--r\r\nContent-Type: text/html; charset=utf-8\r\n\r\n<p onclick=\"x()\">Hello <b>html</b> "
        "<img src=\"cid:pic1\"></p><script>steal()</script><img src=\"http://127.0.0.1:9/t.png\">\r\n"
        "--r\r\nContent-Type: image/png\r\nContent-ID: <pic1>\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
            std::string(kPng) + "\r\n--r--\r\n");
    std::string attach = "--m\r\nContent-Type: text/html; charset=utf-8\r\n\r\n<p>Three files</p>\r\n";
    for (const char* name : {"a.txt", "b.pdf", "c.bin"})
        attach += std::string("--m\r\nContent-Type: application/octet-stream\r\nContent-Disposition: attachment; "
                              "filename=\"") + name + "\"\r\nContent-Transfer-Encoding: base64\r\n\r\nAAECAwQF\r\n";
    attach += "--m--\r\n";
    const std::string uidHtml = second->Append(folder, html);
    const std::string uidAttach = second->Append(folder, Mail("three files", "multipart/mixed; boundary=m", attach));
    const std::string uidPlain =
        second->Append(folder, Mail("not cached", "text/html; charset=utf-8", "<p>Fetched body</p>\r\n"));
    ReceiveFolder(3);

    // The first load of the run shows the blank page once, then the template of the language.
    const int row = RowOfSubject(L"Tom & <Jerry>");
    ASSERT_GE(row, 0);
    Select(row);
    ASSERT_TRUE(toolkit_test::PumpUntilTrue([&] { return !ArgsOf(L"SetMailContect").empty(); }, 60));
    ASSERT_FALSE(page->loads.empty());
    EXPECT_LE(std::count(page->loads.begin(), page->loads.end(), L"about:blank"), 1);
    EXPECT_NE(page->loads.back().find(L"/Template/test_mail_show.htm"), std::wstring::npos);

    // Header first, in the page functions' order, with the mail's texts escaped.
    std::vector<std::wstring> order;
    for (const auto& c : page->calls)
        order.push_back(c.func);
    const std::vector<std::wstring> want = {L"SetMailSuject", L"SetMailFrom", L"SetMailTo", L"SetMailDateTime",
                                            L"SetMailHeader", L"SetMailContect"};
    EXPECT_EQ(order, want);
    EXPECT_EQ(ArgsOf(L"SetMailSuject")[0].rfind(L"Tom &amp; &lt;Jerry&gt;<span onclick=", 0), 0u);
    // The sender by its display name, the address beside it.
    EXPECT_EQ(ArgsOf(L"SetMailFrom")[0], L"Ann Lee");
    const std::wstring header = ArgsOf(L"SetMailHeader")[0];
    const size_t name = header.find(L">Ann Lee</span><span style=\"");
    EXPECT_NE(name, std::wstring::npos) << header;
    EXPECT_NE(header.find(L"color:#AEAEAE;\">&lt;ann@example.test&gt;</span>", name), std::wstring::npos)
        << header;
    EXPECT_EQ(ArgsOf(L"SetMailTo")[0], UIText[10064] + L"felix");
    EXPECT_NE(ArgsOf(L"SetMailHeader")[0].find(L"carl<span style=\"color:#AEAEAE;\">&lt;carl@example.test&gt;"),
              std::wstring::npos);
    const std::wstring body = ArgsOf(L"SetMailContect")[0];
    EXPECT_NE(body.find(L"<b>html</b>"), std::wstring::npos) << body;
    // The inline picture, from the mail's own cache folder.
    EXPECT_NE(body.find(L"src=\"" + DuiLib::WebFileUrl(MailOfRow(row).mSourceSaveFile)), std::wstring::npos)
        << body;
    // The remote picture stays inert (no address the page would fetch).
    for (const wchar_t* gone : {L"<script", L"steal()", L"onclick", L" src=\"http"})
        EXPECT_EQ(body.find(gone), std::wstring::npos) << gone << " in " << body;

    // Read at once in the list, and on the server.
    EXPECT_TRUE(MailOfRow(row).mIsRead);
    EXPECT_TRUE(WaitFlags(uidHtml, vmime::net::message::FLAG_SEEN, vmime::net::message::FLAG_SEEN));
    EXPECT_EQ(CEmailWnd::PendingReadPaneRecords(), 0u);

    // The subject's flag icon flags and unflags, once per click.
    for (bool flagged : {true, false}) {
        ASSERT_TRUE(page->PageCallsExternal(L"OnClickSubjectDiv", {}));
        DuiPumpPending();
        EXPECT_EQ(MailOfRow(row).mIsFlag, flagged);
        EXPECT_TRUE(WaitFlags(uidHtml, vmime::net::message::FLAG_MARKED,
                              flagged ? vmime::net::message::FLAG_MARKED : 0))
            << flagged;
    }

    // A mail whose message is not cached: header, one fetch, then a second pass with the body.
    const int plainRow = RowOfSubject(L"not cached");
    const MailEnvelope plain = MailOfRow(plainRow);
    fs::remove_all(WideToUtf8(plain.mSourceSaveFile));
    const size_t mark = page->calls.size();
    // A second load of the same selection, before the fetch can end, asks for nothing more.
    Select(plainRow, false);
    page->CompleteLoad();
    DuiPumpPending();
    ASSERT_TRUE(toolkit_test::PumpUntilTrue([&] { return !ArgsOf(L"SetMailContect", mark).empty(); }, 60));
    DuiPumpPending();
    EXPECT_NE(ArgsOf(L"SetMailContect", mark)[0].find(L"Fetched body"), std::wstring::npos);
    EXPECT_EQ(ArgsOf(L"SetMailContect", mark).size(), 1u);
    EXPECT_TRUE(fs::is_directory(WideToUtf8(MailOfRow(plainRow).mSourceSaveFile)));
    EXPECT_TRUE(WaitFlags(uidPlain, vmime::net::message::FLAG_SEEN, vmime::net::message::FLAG_SEEN));
    // The other mails were never shown: still unread there.
    EXPECT_EQ(second->Flags(folder, uidAttach) & vmime::net::message::FLAG_SEEN, 0);

    // No selection: the empty pane.
    const size_t before = page->calls.size();
    std::vector<MailRow> kept;
    {
        std::lock_guard<std::recursive_mutex> lock(panel->m_csMailList);
        kept.swap(g_EmailEnvelopVector);
    }
    page->CompleteLoad();
    DuiPumpPending();
    {
        std::lock_guard<std::recursive_mutex> lock(panel->m_csMailList);
        kept.swap(g_EmailEnvelopVector);
    }
    EXPECT_EQ(ArgsOf(L"SetNoMail", before), std::vector<std::wstring>{account.aEmailAddress});
    EXPECT_TRUE(ArgsOf(L"SetMailContect", before).empty());
}

TEST_F(PaneServer, QuickSelectionsLeaveOnlyTheLastMail)
{
    AppendQuickMails(20);
    g_nLanguage = 1;
    size_t mark = 0;
    for (int r = 0; r < 20; ++r) {
        mark = page->calls.size();
        // Down pressed quickly: the loads complete, the messages wait.
        Select(r, false);
    }
    const std::wstring last = MailOfRow(19).mSubject;
    ASSERT_TRUE(toolkit_test::PumpUntilTrue([&] { return !ArgsOf(L"SetMailContect", mark).empty(); }, 60));
    // Every worker of the quick selections has ended and its record was taken.
    ASSERT_TRUE(toolkit_test::PumpUntilTrue(
        [&] { return mailview_test::ViewWorkersDone(*panel) && CEmailWnd::PendingReadPaneRecords() == 0; },
        60));
    EXPECT_NE(page->loads.back().find(L"/Template/test_mail_showe.htm"), std::wstring::npos);
    for (const std::wstring& s : ArgsOf(L"SetMailSuject", mark))
        EXPECT_EQ(s.rfind(last + L"<span", 0), 0u) << s;
    for (const std::wstring& b : ArgsOf(L"SetMailContect", mark))
        EXPECT_NE(b.find(L"Body of " + last), std::wstring::npos) << b;
    EXPECT_EQ(CEmailWnd::PendingReadPaneRecords(), 0u);
    // Only the last mail was read.
    int read = 0;
    for (int r = 0; r < 20; ++r)
        read += MailOfRow(r).mIsRead ? 1 : 0;
    EXPECT_EQ(read, 1);
}

using PaneRelayed = Relayed<PaneServer>;

// A mail whose body is not here and cannot be fetched: the server stopped,
// or the download was cut midway. The header stays and the body's place says so.
TEST_F(PaneRelayed, BodyThatCannotBeFetchedSaysSo)
{
    AppendMailsForFailures();
    ReceiveFolder(2);

    // The pane's texts come from the library of its language (Chinese here).
    const LanguageLibrary library("PellomirCH.so");
    ASSERT_NE(library.own, nullptr);
    const std::wstring notice = L"无法从服务器获取邮件";

    for (const FetchFailure& c : kFetchFailures) {
        SCOPED_TRACE(c.subject);
        const int row = RowOfSubject(Utf8ToWide(c.subject));
        ASSERT_GE(row, 0);
        const MailEnvelope mail = MailOfRow(row);
        fs::remove_all(WideToUtf8(mail.mSourceSaveFile));
        Fail(c);
        const size_t mark = page->calls.size();
        Select(row);
        ASSERT_TRUE(
            toolkit_test::PumpUntilTrue([&] { return !ArgsOf(L"SetMailContect", mark).empty(); }, 120));
        DuiPumpPending();
        EXPECT_EQ(ArgsOf(L"SetMailSuject", mark).size(), 1u);
        const std::vector<std::wstring> bodies = ArgsOf(L"SetMailContect", mark);
        ASSERT_EQ(bodies.size(), 1u);
        EXPECT_NE(bodies[0].find(notice), std::wstring::npos) << WideToUtf8(bodies[0]);
        EXPECT_EQ(bodies[0].find(L"of a long body"), std::wstring::npos);
        if (!c.stop)
            EXPECT_GE(relay->Cuts(), 1);
        // Not shown, so not read.
        EXPECT_FALSE(MailOfRow(row).mIsRead);
    }
}

} // namespace
