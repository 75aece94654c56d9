// The mail detail window over the real engine and the test Dovecot, with
// the recording page: a double click opens the window on the header, the
// cleaned body and the tiles; its buttons and menu act on the server; many
// windows open and close while their fetches run; mail files open from any
// thread; the flag stays in step with the list and the server.
#include "detail/DetailFixture.h"
#include "readpane/RelayedServer.h"

#include "client/ui/compose/AttachmentListElement.h"
#include "client/ui/compose/WriteWnd.h"
#include "client/ui/frame/UIText.h"
#include "client/ui/mailview/EmailDetail.h"
#include "client/ui/mailview/SecureMailContent.h"

#include "platform/win/Module.h"

#include <fstream>
#include <thread>

using namespace readpane_test;
using detail_test::DetailFixture;

namespace {

class DetailServer : public DetailFixture
{
protected:
    DetailServer() { user = "xena@example.test"; }

    void TearDown() override
    {
        CEmailDetail::s_messageBox = saveBox;
        CEmailDetail::s_askSavePath = saveAsk;
        // A fresh connection: the first may have timed out during a long test.
        if (second)
            second = std::make_unique<SecondClient>(servers.Get("MAIL_HOST"), servers.Port("IMAP_PORT"), user,
                                                    servers.Password(user));
        DetailFixture::TearDown();
        if (second && !other.empty())
            second->DeleteFolder(other);
    }

    // Double click on the row; the window whose page has loaded.
    CEmailDetail* Open(const std::wstring& subject)
    {
        const int row = RowOfSubject(subject);
        EXPECT_GE(row, 0) << subject;
        list->SelectItem(row);
        DuiPumpPending();
        const size_t before = panel->m_vecDetailWnds.size();
        panel->OpenSelectedMail();
        if (panel->m_vecDetailWnds.size() != before + 1)
            return nullptr;
        CEmailDetail* w = panel->m_vecDetailWnds.back();
        LoadPage(w);
        return w;
    }
    // The window's first paint starts the page; then the page completes.
    static void LoadPage(CEmailDetail* w)
    {
        CWebViewRecorder* p = PageOf(w);
        if (!p)
            return;
        toolkit_test::PumpUntilTrue([&] { return !p->loads.empty(); }, 10);
        p->CompleteLoad();
        DuiPumpPending();
    }
    static CWebViewRecorder* PageOf(CEmailDetail* w)
    {
        return w && w->m_pWebView ? dynamic_cast<CWebViewRecorder*>(w->m_pWebView->GetView()) : nullptr;
    }
    static std::vector<std::wstring> Calls(CEmailDetail* w, const std::wstring& func)
    {
        std::vector<std::wstring> out;
        for (const auto& c : PageOf(w)->calls)
            if (c.func == func)
                out.push_back(c.args.empty() ? L"" : c.args[0]);
        return out;
    }
    static bool Visible(CEmailDetail* w, const wchar_t* name)
    {
        DuiLib::CControlUI* c = w->PM().FindControl(name);
        return c && c->IsVisible();
    }
    static void Click(CEmailDetail* w, const wchar_t* name)
    {
        w->PM().SendNotify(w->PM().FindControl(name), DUI_MSGTYPE_CLICK, 0, 0, false);
        DuiPumpPending();
    }
    std::string UidOf(const std::string& subject)
    {
        const auto uids = second->Uids(folder);
        const auto subjects = second->Subjects(folder);
        for (size_t i = 0; i < uids.size() && i < subjects.size(); ++i)
            if (subjects[i] == subject)
                return uids[i];
        return "";
    }
    bool WaitSubjects(const std::string& f, const std::function<bool(const std::vector<std::string>&)>& ok)
    {
        bool failed = false;
        const bool held = test_wait::WaitUntil(
            [&] {
                try {
                    return ok(second->Subjects(f));
                } catch (const std::exception& e) {
                    ADD_FAILURE() << f << ": " << e.what();
                    return failed = true;
                }
            },
            std::chrono::seconds(15), [] { DuiPumpPending(); }, std::chrono::milliseconds(100));
        return held && !failed;
    }
    static std::string Attachments(int n)
    {
        std::string body = "--m\r\nContent-Type: text/html; charset=utf-8\r\n\r\n<p>Files</p>\r\n";
        for (int i = 0; i < n; ++i)
            body += "--m\r\nContent-Type: application/octet-stream\r\nContent-Disposition: attachment; "
                    "filename=\"f" + std::to_string(i) + ".bin\"\r\nContent-Transfer-Encoding: base64\r\n\r\n"
                    "AAECAwQF\r\n";
        return body + "--m--\r\n";
    }

    std::string other;
    decltype(CEmailDetail::s_messageBox) saveBox = CEmailDetail::s_messageBox;
    decltype(CEmailDetail::s_askSavePath) saveAsk = CEmailDetail::s_askSavePath;
};

const char kHostile[] = "<p onclick=\"x()\">Hi <b>there</b></p><script>steal()</script>"
                        "<iframe src=\"http://127.0.0.1:9/f\"></iframe><img src=\"http://127.0.0.1:9/t.png\">"
                        "<img src=\"file:///etc/passwd\">\r\n";

void ExpectClean(const std::wstring& body)
{
    EXPECT_NE(body.find(L"<b>there</b>"), std::wstring::npos) << body;
    for (const wchar_t* gone : {L"<script", L"steal()", L"onclick", L"<iframe", L" src=\"http", L"/etc/passwd"})
        EXPECT_EQ(body.find(gone), std::wstring::npos) << gone << " in " << body;
}

TEST_F(DetailServer, DoubleClickShowsMailAndItsActionsReachTheServer)
{
    second->Append(folder, Mail("three files", "multipart/mixed; boundary=m", Attachments(3)));
    second->Append(folder, Mail("four files", "multipart/mixed; boundary=m", Attachments(4)));
    second->Append(folder, Mail("five files", "multipart/mixed; boundary=m", Attachments(5)));
    second->Append(folder, Mail("Tom <&> hostile", "text/html; charset=utf-8", kHostile));
    second->Append(folder, Mail("a/b:c", "text/plain; charset=utf-8", "plain words\r\n"));
    ReceiveFolder(5);
    ASSERT_NO_FATAL_FAILURE(SelectFolderRow());

    // Header, then the cleaned body; the first window goes through the blank page once.
    CEmailDetail* w = Open(L"Tom <&> hostile");
    ASSERT_NE(w, nullptr);
    ASSERT_NE(PageOf(w), nullptr);
    ASSERT_TRUE(toolkit_test::PumpUntilTrue([&] { return !Calls(w, L"SetMailContect").empty(); }, 30));
    EXPECT_EQ(std::count(PageOf(w)->loads.begin(), PageOf(w)->loads.end(), L"about:blank"), 1);
    EXPECT_NE(PageOf(w)->loads.back().find(L"/Template/test_mail_show1.htm"), std::wstring::npos);
    std::vector<std::wstring> order;
    for (const auto& c : PageOf(w)->calls)
        order.push_back(c.func);
    EXPECT_EQ(order, (std::vector<std::wstring>{L"SetMailSuject", L"SetMailFrom", L"SetMailTo", L"SetMailDateTime",
                                                L"SetMailHeader", L"SetMailContect"}));
    EXPECT_EQ(Calls(w, L"SetMailSuject")[0].rfind(L"Tom &lt;&amp;&gt; hostile", 0), 0u);
    ExpectClean(Calls(w, L"SetMailContect")[0]);
    for (const wchar_t* b : {L"reply", L"all_replay", L"relay", L"delete"})
        EXPECT_TRUE(Visible(w, b)) << b;
    EXPECT_FALSE(Visible(w, L"Hor_attachment"));
    // Read at once, on the server too.
    EXPECT_TRUE(WaitFlags(UidOf("Tom <&> hostile"), vmime::net::message::FLAG_SEEN, vmime::net::message::FLAG_SEEN));

    // The same mail again: the same window.
    list->SelectItem(RowOfSubject(L"Tom <&> hostile"));
    panel->OpenSelectedMail();
    EXPECT_EQ(panel->m_vecDetailWnds.size(), 1u);

    // From the draft box or the outbox the mail opens in the compose window "信", mode 4.
    DuiLib::CControlUI* folderRow = tree->GetItemAt(tree->GetCurSel());
    const std::wstring rowName = folderRow->GetName().GetData();
    for (const wchar_t* box : {L"tree_draftbox", L"tree_sendbox"}) {
        folderRow->SetName(box);
        const size_t before = panel->m_vecWriteWnds.size();
        panel->OpenSelectedMail();
        ASSERT_EQ(panel->m_vecWriteWnds.size(), before + 1) << WideToUtf8(box);
        EXPECT_EQ(panel->m_vecWriteWnds.back()->mode, 4);
        wchar_t title[16] = {};
        ::GetWindowText(panel->m_vecWriteWnds.back()->GetHWND(), title, 16);
        EXPECT_EQ(std::wstring(title), L"信");
        EXPECT_EQ(panel->m_vecDetailWnds.size(), 1u);
    }
    folderRow->SetName(rowName.c_str());

    // Rows of four tiles, 48 pixels a row.
    for (const auto& [subject, tiles, height] :
         {std::tuple{L"three files", 3, 48}, std::tuple{L"four files", 4, 96}, std::tuple{L"five files", 5, 96}}) {
        CEmailDetail* t = Open(subject);
        ASSERT_NE(t, nullptr);
        ASSERT_TRUE(toolkit_test::PumpUntilTrue([&] { return !Calls(t, L"SetMailContect").empty(); }, 30));
        EXPECT_TRUE(Visible(t, L"Hor_attachment"));
        EXPECT_EQ(t->m_pTiles->GetCount(), tiles) << subject;
        EXPECT_EQ(t->m_pAttachmentBar->GetFixedHeight(), height) << subject;
    }
    CEmailDetail* files = panel->m_vecDetailWnds[1];

    // Reply, reply all and forward, buttons and menu items, open compose
    // windows; forward carries the tiles.
    for (const auto& [button, mode] :
         {std::pair{L"reply", 1}, std::pair{L"all_replay", 2}, std::pair{L"relay", 3}, std::pair{L"menu_Reply", 1},
          std::pair{L"menu_All_Reply", 2}, std::pair{L"menu_Forward", 3}}) {
        const size_t before = panel->m_vecWriteWnds.size();
        if (std::wstring(button).rfind(L"menu_", 0) == 0)
            files->OnMenuCommand(button);
        else
            Click(files, button);
        ASSERT_EQ(panel->m_vecWriteWnds.size(), before + 1) << button;
        CWriteWnd* c = panel->m_vecWriteWnds.back();
        EXPECT_EQ(c->mode, mode);
        if (mode == 3) {
            EXPECT_EQ(c->record.mAttachmentList.size(), 3u);
        }
    }
    // Closed compose windows leave the list.
    for (CWriteWnd* c : std::vector<CWriteWnd*>(panel->m_vecWriteWnds))
        ::DestroyWindow(c->GetHWND());
    EXPECT_TRUE(toolkit_test::PumpUntilTrue([&] { return panel->m_vecWriteWnds.empty(); }, 10));

    // The more-operations menu of an Inbox-like folder; the shown folder is not a move target.
    CEmailDetail* plain = Open(L"a/b:c");
    ASSERT_NE(plain, nullptr);
    DuiLib::CMenuWnd* menu = nullptr;
    EXPECT_EQ(plain->ShowMoreMenu(&menu), L"Menu/menutest.xml");
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->GetMenuManager()->FindControl((Utf8ToWide(folder) + L"submenu_moveTo").c_str()), nullptr);
    EXPECT_NE(menu->GetMenuManager()->FindControl(L"submenu_UnSeen"), nullptr);
    menu->Close();
    DuiPumpPending();

    // Export: the cleaned subject proposed, ".eml" appended, an existing file refused.
    std::wstring proposed;
    std::vector<std::wstring> boxes;
    const fs::path out = root / "export";
    CEmailDetail::s_askSavePath = [&](const std::wstring& name, HWND) {
        proposed = name;
        return Utf8ToWide(out.string());
    };
    CEmailDetail::s_messageBox = [&](const std::wstring& text, HWND, int) {
        boxes.push_back(text);
        return 1;
    };
    plain->OnMenuCommand(L"outemail");
    EXPECT_EQ(proposed, L"a_b_c.eml");
    ASSERT_TRUE(fs::exists(out.string() + ".eml"));
    std::ifstream in(out.string() + ".eml", std::ios::binary);
    const std::string exported((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(exported.find("plain words"), std::string::npos);
    plain->OnMenuCommand(L"outemail");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], UIText[10342]);

    // Unseen and seen again reach the server.
    const std::string plainUid = UidOf("a/b:c");
    plain->OnMenuCommand(L"submenu_UnSeen");
    EXPECT_TRUE(WaitFlags(plainUid, vmime::net::message::FLAG_SEEN, 0));
    plain->OnMenuCommand(L"submenu_Seen");
    EXPECT_TRUE(WaitFlags(plainUid, vmime::net::message::FLAG_SEEN, vmime::net::message::FLAG_SEEN));

    // Move to another folder: on the server, and the window stays.
    other = folder + "_other";
    ASSERT_TRUE(center->CreateFolder(account.aEmailAddress, Utf8ToWide(other)));
    plain->OnMenuCommand(Utf8ToWide(other) + L"submenu_moveTo");
    EXPECT_TRUE(WaitSubjects(other, [](const auto& s) { return s.size() == 1 && s[0] == "a/b:c"; }));
    EXPECT_EQ(panel->m_vecDetailWnds.size(), 5u);

    // Delete moves the mail to the account's Deleted folder and closes the window.
    const std::wstring deleted = panel->FindFolderRow(account.aEmailAddress, L"tree_deleted_email");
    ASSERT_FALSE(deleted.empty());
    if (!second->FolderExists(WideToUtf8(deleted)))
        second->CreateFolder(WideToUtf8(deleted));
    Click(w, L"delete");
    EXPECT_TRUE(toolkit_test::PumpUntilTrue([&] { return panel->m_vecDetailWnds.size() == 4u; }, 10));
    EXPECT_TRUE(WaitSubjects(WideToUtf8(deleted), [](const auto& s) {
        return std::find(s.begin(), s.end(), "Tom <&> hostile") != s.end();
    }));

    // Final delete asks, then expunges and closes.
    CEmailDetail* five = nullptr;
    for (CEmailDetail* d : panel->m_vecDetailWnds)
        if (d->m_emailEnvelop.mSubject == L"five files")
            five = d;
    ASSERT_NE(five, nullptr);
    boxes.clear();
    five->OnMenuCommand(L"menu_Final_Delete");
    EXPECT_EQ(boxes, (std::vector<std::wstring>{UIText[10341]}));
    EXPECT_TRUE(WaitSubjects(folder, [](const auto& s) {
        return std::find(s.begin(), s.end(), "five files") == s.end();
    }));
    EXPECT_TRUE(toolkit_test::PumpUntilTrue([&] { return panel->m_vecDetailWnds.size() == 3u; }, 10));
}

// The detail and compose windows take their titles and headings from the
// library of the language in force.
TEST_F(DetailServer, TitlesAndHeadingsFollowTheLanguage)
{
    second->Append(folder, Mail("titled", "text/plain; charset=utf-8", "hello\r\n"));
    ReceiveFolder(1);
    ASSERT_NO_FATAL_FAILURE(SelectFolderRow());
    const MailEnvelope mail = MailOfRow(0);
    const HMODULE savedLibrary = g_hEmailPellomir;
    struct Case
    {
        const wchar_t* library;
        const wchar_t* detail;
        const wchar_t* compose;
    };
    for (const Case& c :
         {Case{L"PellomirEN.dll", L"Mail details", L"Write"}, Case{L"PellomirCH.dll", L"邮件详情", L"写信"}}) {
        SCOPED_TRACE(WideToUtf8(c.library));
        g_hEmailPellomir = LoadLibraryW(c.library);
        ASSERT_NE(g_hEmailPellomir, nullptr);
        auto title = [](HWND h) {
            wchar_t text[64] = {};
            GetWindowText(h, text, 63);
            return std::wstring(text);
        };
        auto* d = new CEmailDetail(mail, account.aEmailAddress, Utf8ToWide(folder), panel, false, L"");
        panel->m_vecDetailWnds.push_back(d);
        HWND h = d->CreateAndShow(false);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(title(h), c.detail);
        EXPECT_EQ(std::wstring(d->PM().FindControl(L"title")->GetText()), c.detail);
        d->Close(8);
        CWriteWnd* w = nullptr;
        CEmailWnd::OnClickBtnMailWrite({}, panel, &w);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(title(w->GetHWND()), c.compose);
        EXPECT_EQ(std::wstring(w->GetPaintManager().FindControl(L"LogoV")->GetText()), c.compose);
        ::DestroyWindow(w->GetHWND());
        DuiPumpPending();
        FreeLibrary(g_hEmailPellomir);
        g_hEmailPellomir = savedLibrary;
    }
    EXPECT_TRUE(toolkit_test::PumpUntilTrue(
        [&] { return panel->m_vecDetailWnds.empty() && panel->m_vecWriteWnds.empty(); }, 10));
}

TEST_F(DetailServer, WindowsClosedWhileTheirFetchesRunGetNothing)
{
    second->Append(folder, Mail("fetched later", "text/html; charset=utf-8", "<p>Fetched body</p>\r\n"));
    ReceiveFolder(1);
    ASSERT_NO_FATAL_FAILURE(SelectFolderRow());
    const MailEnvelope mail = MailOfRow(0);
    const size_t liveBefore = CEmailDetail::LiveWindows();

    // 200 windows, each asking for the body, closed at once.
    for (int i = 0; i < 200; ++i) {
        MailEnvelope uncached = mail;
        uncached.mSourceSaveFile.clear();
        auto* d = new CEmailDetail(uncached, account.aEmailAddress, Utf8ToWide(folder), panel, false, L"");
        panel->m_vecDetailWnds.push_back(d);
        ASSERT_NE(d->CreateAndShow(false), nullptr);
        LoadPage(d);
        EXPECT_EQ(d->m_nFetches, 1);
        d->Close(8);
        if (i % 20 == 0)
            DuiPumpPending();
    }
    DuiPumpPending();
    EXPECT_TRUE(toolkit_test::PumpUntilTrue([&] { return panel->m_vecDetailWnds.empty(); }, 10));
    EXPECT_EQ(CEmailDetail::LiveWindows(), liveBefore);

    // A skin change then reaches only live windows: closed compose windows left the list.
    for (int i = 0; i < 3; ++i) {
        CWriteWnd* c = nullptr;
        CEmailWnd::OnClickBtnMailWrite({}, panel, &c);
        ASSERT_NE(c, nullptr);
        ::DestroyWindow(c->GetHWND());
    }
    EXPECT_TRUE(toolkit_test::PumpUntilTrue([&] { return panel->m_vecWriteWnds.empty(); }, 10));
    DuiLib::CPaintManagerUI::ReloadSkin();
    DuiPumpPending();

    // One that stays renders twice: the header, then the body after the fetch.
    fs::remove_all(WideToUtf8(mail.mSourceSaveFile));
    MailEnvelope uncached = mail;
    uncached.mSourceSaveFile.clear();
    auto* d = new CEmailDetail(uncached, account.aEmailAddress, Utf8ToWide(folder), panel, false, L"");
    panel->m_vecDetailWnds.push_back(d);
    ASSERT_NE(d->CreateAndShow(false), nullptr);
    LoadPage(d);
    ASSERT_TRUE(toolkit_test::PumpUntilTrue([&] { return !Calls(d, L"SetMailContect").empty(); }, 60));
    EXPECT_EQ(d->m_nShown, 2);
    EXPECT_EQ(Calls(d, L"SetMailSuject").size(), 2u);
    EXPECT_NE(Calls(d, L"SetMailContect")[0].find(L"Fetched body"), std::wstring::npos);
    // A skin change with this one open repaints it and leaves its page alone.
    const size_t loads = PageOf(d)->loads.size();
    DuiLib::CPaintManagerUI::ReloadSkin();
    DuiPumpPending();
    EXPECT_TRUE(Visible(d, L"reply"));
    EXPECT_EQ(PageOf(d)->loads.size(), loads);
    // Left open: the view's end closes it without naming the view.
}

TEST_F(DetailServer, MailFilesOpenFromAnyThreadOfferingOnlyAnswers)
{
    second->Append(folder, Mail("stored", "text/plain; charset=utf-8", "stored words\r\n"));
    ReceiveFolder(1);
    ASSERT_NO_FATAL_FAILURE(SelectFolderRow());
    const fs::path eml = root / "hostile.eml";
    std::ofstream(eml, std::ios::binary) << Mail("from disk", "text/html; charset=utf-8", kHostile);

    // From a worker: carried to the user-interface thread, then one window.
    std::thread([&] { CEmailWnd::OpenEmlFile(Utf8ToWide(eml.string())); }).join();
    EXPECT_TRUE(panel->m_vecDetailWnds.empty());
    ASSERT_TRUE(toolkit_test::PumpUntilTrue([&] { return panel->m_vecDetailWnds.size() == 1; }, 10));
    CEmailDetail* w = panel->m_vecDetailWnds[0];
    LoadPage(w);
    ASSERT_TRUE(toolkit_test::PumpUntilTrue([&] { return !Calls(w, L"SetMailContect").empty(); }, 10));
    EXPECT_EQ(w->m_emailEnvelop.ID, 0);
    EXPECT_TRUE(w->m_strFolder.empty());
    ExpectClean(Calls(w, L"SetMailContect")[0]);
    EXPECT_FALSE(Visible(w, L"delete"));
    EXPECT_TRUE(Visible(w, L"relay"));
    EXPECT_EQ(w->ShowMoreMenu(), L"Menu/menutest5.xml");
    // Reply hands the file's own body.
    Click(w, L"reply");
    ASSERT_FALSE(panel->m_vecWriteWnds.empty());
    EXPECT_EQ(panel->m_vecWriteWnds.back()->originalHtml, w->m_strEmlContent);
    ::DestroyWindow(panel->m_vecWriteWnds.back()->GetHWND());
    DuiPumpPending();
    EXPECT_TRUE(panel->m_vecWriteWnds.empty());

    // The same file again: the same window; an unreadable one opens on an empty mail.
    CEmailWnd::OpenEmlFile(Utf8ToWide(eml.string()));
    EXPECT_EQ(panel->m_vecDetailWnds.size(), 1u);
    CEmailWnd::OpenEmlFile(Utf8ToWide((root / "missing.eml").string()));
    ASSERT_EQ(panel->m_vecDetailWnds.size(), 2u);
    EXPECT_EQ(panel->m_vecDetailWnds[1]->m_emailEnvelop.ID, 0);
    EXPECT_FALSE(Visible(panel->m_vecDetailWnds[1], L"delete"));

    // By identifier: found in the tree's folder, or nothing.
    EXPECT_FALSE(CEmailWnd::OpenMailDetail(987654));
    EXPECT_TRUE(CEmailWnd::OpenMailDetail(MailOfRow(0).ID));
    EXPECT_EQ(panel->m_vecDetailWnds.size(), 3u);
}

TEST_F(DetailServer, FlagStaysInStepWithListPaneAndServer)
{
    second->Append(folder, Mail("flag me", "text/plain; charset=utf-8", "words\r\n"));
    second->Append(folder, Mail("shown in pane", "text/plain; charset=utf-8", "words\r\n"));
    ReceiveFolder(2);
    ASSERT_NO_FATAL_FAILURE(SelectFolderRow());
    const int row = RowOfSubject(L"flag me");
    const std::string uid = UidOf("flag me");

    // Shown in the pane is the other mail: the window stores the flag itself.
    CEmailDetail* w = Open(L"flag me");
    ASSERT_NE(w, nullptr);
    Select(RowOfSubject(L"shown in pane"));
    for (bool flagged : {true, false}) {
        ASSERT_TRUE(PageOf(w)->PageCallsExternal(L"OnClickSubjectDiv", {}));
        DuiPumpPending();
        EXPECT_EQ(w->m_emailEnvelop.mIsFlag, flagged);
        EXPECT_EQ(MailOfRow(row).mIsFlag, flagged);
        EXPECT_TRUE(WaitFlags(uid, vmime::net::message::FLAG_MARKED, flagged ? vmime::net::message::FLAG_MARKED : 0));
        EXPECT_EQ(panel->m_bSubjectDivClicked, 0);
        EXPECT_EQ(w->m_nFlagging, 0);
    }

    // A flag click in the list for a mail of a visible window goes to the window's page.
    const size_t mark = PageOf(w)->calls.size();
    EXPECT_TRUE(panel->NotifyDetailWindowFlag(MailOfRow(row).ID));
    DuiPumpPending();
    ASSERT_GT(PageOf(w)->calls.size(), mark);
    EXPECT_EQ(PageOf(w)->calls.back().func, L"OnClickSubjectDiv");
    // The page then reports it as a click: once.
    ASSERT_TRUE(PageOf(w)->PageCallsExternal(L"OnClickSubjectDiv", {}));
    DuiPumpPending();
    EXPECT_TRUE(MailOfRow(row).mIsFlag);
    EXPECT_TRUE(WaitFlags(uid, vmime::net::message::FLAG_MARKED, vmime::net::message::FLAG_MARKED));

    // The pane's mail: the pane stores it, the window follows, and the pane's
    // own next click reaches the window once and leaves all agreeing.
    Select(row);
    ASSERT_TRUE(PageOf(w)->PageCallsExternal(L"OnClickSubjectDiv", {}));
    DuiPumpPending();
    EXPECT_FALSE(w->m_emailEnvelop.mIsFlag);
    EXPECT_FALSE(MailOfRow(row).mIsFlag);
    EXPECT_TRUE(WaitFlags(uid, vmime::net::message::FLAG_MARKED, 0));
    EXPECT_EQ(panel->m_bSubjectDivClicked, 0);
    ASSERT_TRUE(page->PageCallsExternal(L"OnClickSubjectDiv", {}));
    DuiPumpPending();
    ASSERT_EQ(PageOf(w)->calls.back().func, L"OnClickSubjectDiv");
    ASSERT_TRUE(PageOf(w)->PageCallsExternal(L"OnClickSubjectDiv", {}));
    DuiPumpPending();
    EXPECT_TRUE(MailOfRow(row).mIsFlag);
    EXPECT_TRUE(w->m_emailEnvelop.mIsFlag);
    EXPECT_TRUE(WaitFlags(uid, vmime::net::message::FLAG_MARKED, vmime::net::message::FLAG_MARKED));
    EXPECT_EQ(panel->m_bSubjectDivClicked, 0);
}

// What a secure mail's state refuses: the cloud save before and after a
// read-only decryption, the withdrawal of anything but a secure envelope
// and any withdrawal while signed out. A refusal keeps the window.
TEST_F(DetailServer, SecureStatesRefuseCloudSaveAndWithdrawal)
{
    second->Append(folder, Mail("guarded", "text/plain; charset=utf-8", "words\r\n"));
    ReceiveFolder(1);
    ASSERT_NO_FATAL_FAILURE(SelectFolderRow());
    std::vector<std::wstring> boxes;
    CEmailDetail::s_messageBox = [&](const std::wstring& text, HWND, int) {
        boxes.push_back(text);
        return 1;
    };
    const struct
    {
        int mailType;
        bool decryptedReadOnly;
        bool signedIn;
        const wchar_t* item;
        UINT refusal;
    } cases[] = {
        {2, false, true, L"menu_Save_Cloud", 10346},  // not decrypted yet
        {3, true, true, L"menu_Save_Cloud", 10347},   // decrypted, read only
        {0, false, true, L"menu_Withdrawal", 10360},  // plain
        {1, false, true, L"menu_Withdrawal", 10360},  // SM9 only
        {2, false, false, L"menu_Withdrawal", 10360}, // envelope, signed out
        {1100000, false, true, L"menu_Withdrawal", 10360}, // plain, sent with options
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << k.mailType << " " << WideToUtf8(k.item));
        MailEnvelope mail = MailOfRow(0);
        mail.mMailType = k.mailType;
        auto* d = new CEmailDetail(mail, account.aEmailAddress, Utf8ToWide(folder), panel, false, L"");
        panel->m_vecDetailWnds.push_back(d);
        ASSERT_NE(d->CreateAndShow(false), nullptr);
        LoadPage(d);
        if (k.decryptedReadOnly) {
            auto record = std::make_unique<SecureMailContent>();
            record->kind = k.mailType % 10;
            record->mailId = mail.ID;
            record->isRead = true;
            record->decrypted = true;
            record->optionsPresent = true;
            record->options.readOnly = 1;
            record->html = L"<p>secret</p>";
            record->account = account.aEmailAddress;
            record->folder = Utf8ToWide(folder);
            d->ShowSMMailEnd(std::move(record));
            DuiPumpPending();
        }
        panel->m_bSafeCenterLogin = k.signedIn ? 1 : 0;
        boxes.clear();
        d->OnMenuCommand(k.item);
        DuiPumpPending();
        EXPECT_EQ(boxes, (std::vector<std::wstring>{UIText[k.refusal]}));
        ASSERT_FALSE(panel->m_vecDetailWnds.empty());
        EXPECT_EQ(panel->m_vecDetailWnds.back(), d);
        d->Close(8);
        EXPECT_TRUE(toolkit_test::PumpUntilTrue([&] { return panel->m_vecDetailWnds.empty(); }, 10));
    }
    panel->m_bSafeCenterLogin = 0;
}

// Opening a mail marks it read on a worker while the user may already flag
// it on another: each change sends both states, so neither may send the
// other's stale value.
TEST_F(DetailServer, ReadAndFlagChangedAtOnceBothReachTheServer)
{
    second->Append(folder, Mail("raced", "text/plain; charset=utf-8", "words\r\n"));
    ReceiveFolder(1);
    const MailEnvelope mail = MailOfRow(0);
    const std::string uid = UidOf("raced");
    const std::wstring address = account.aEmailAddress, box = Utf8ToWide(folder);
    using vmime::net::message;
    const int both = message::FLAG_SEEN | message::FLAG_MARKED;
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        const bool on = round % 2 == 0;
        std::thread read([&] { center->SetEmailState(address, box, mail.ID, 1, on, false, 0); });
        std::thread flag([&] { center->SetEmailState(address, box, mail.ID, 16, true, on, 0); });
        read.join();
        flag.join();
        EXPECT_EQ(second->Flags(folder, uid) & both, on ? both : 0);
        MailEnvelope stored;
        ASSERT_TRUE(center->GetEmailInfo(address, box, mail.ID, stored));
        EXPECT_EQ(stored.mIsRead, on);
        EXPECT_EQ(stored.mIsFlag, on);
    }
}

// The opener's size warning: the handed files in order, once, only while
// signed out of the security center; the window opens in any case.
std::vector<std::pair<std::wstring, std::wstring>> g_viewBoxes;
int RecordViewBox(const std::wstring& caption, HWND, const std::wstring& text, int)
{
    g_viewBoxes.emplace_back(caption, text);
    return 1;
}

TEST_F(DetailServer, NewMailWithFilesWarnsOnceOverFiftyMiBWhileSignedOut)
{
    ReceiveFolder(0);
    constexpr uint64_t kMiB = 1024 * 1024;
    // Sparse files: sizes without the disk.
    auto sized = [&](const std::string& name, uint64_t size) {
        const fs::path p = root / name;
        std::ofstream(p, std::ios::binary).close();
        fs::resize_file(p, size);
        return Utf8ToWide(p.string());
    };
    const std::wstring a = sized("a.bin", 30 * kMiB), b = sized("b.bin", 30 * kMiB), c = sized("c.bin", 1024),
                       exact = sized("exact.bin", 50 * kMiB), missing = Utf8ToWide((root / "none.bin").string());
    const auto saveViewBox = g_pfnMailViewMessageBox;
    const auto saveWriteBox = CWriteWnd::s_messageBox;
    g_pfnMailViewMessageBox = &RecordViewBox;
    CWriteWnd::s_messageBox = [](const std::wstring&, HWND, const std::wstring&, int) { return IDOK; };
    const struct
    {
        bool signedIn;
        std::vector<std::wstring> files;
        bool warns;
    } cases[] = {
        {false, {a, b, c}, true},       // over the limit after the second file
        {true, {a, b, c}, false},       // signed in: never
        {false, {exact}, false},        // exactly 50 MiB is not over
        {false, {missing, a}, false},   // an unreadable file counts nothing
        {false, {}, false},             // a plain new mail
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << k.signedIn << " " << k.files.size());
        g_viewBoxes.clear();
        panel->m_bSafeCenterLogin = k.signedIn ? 1 : 0;
        CWriteWnd* wnd = nullptr;
        CEmailWnd::OnClickBtnMailWrite(k.files, panel, &wnd);
        ASSERT_NE(wnd, nullptr);
        EXPECT_EQ(panel->m_vecWriteWnds.back(), wnd);
        if (k.warns)
            EXPECT_EQ(g_viewBoxes, (std::vector<std::pair<std::wstring, std::wstring>>{{UIText[10308], UIText[10359]}}));
        else
            EXPECT_TRUE(g_viewBoxes.empty());
        ::DestroyWindow(wnd->GetHWND());
        EXPECT_TRUE(toolkit_test::PumpUntilTrue([&] { return panel->m_vecWriteWnds.empty(); }, 10));
    }
    panel->m_bSafeCenterLogin = 0;
    g_pfnMailViewMessageBox = saveViewBox;
    CWriteWnd::s_messageBox = saveWriteBox;
}

// Input that must open nothing or lose nothing: a tree row that is markup
// only, an account without a Deleted row, a subject too long for a file
// name; and the attachment menus by the tile's kind, with their texts.
TEST_F(DetailServer, BadInputOpensNothingAndLosesNothing)
{
    second->Append(folder, Mail("kept here", "text/plain; charset=utf-8", "kept words\r\n"));
    ReceiveFolder(1);
    ASSERT_NO_FATAL_FAILURE(SelectFolderRow());
    list->SelectItem(0);
    DuiPumpPending();

    DuiLib::CControlUI* folderRow = tree->GetItemAt(tree->GetCurSel());
    const std::wstring shownName = folderRow->GetText().GetData();
    folderRow->SetText(L"<i EmailWnd/tree_inbox.png>");
    panel->OpenSelectedMail();
    EXPECT_TRUE(panel->m_vecDetailWnds.empty());
    folderRow->SetText(shownName.c_str());

    std::vector<std::wstring> boxes;
    CEmailDetail::s_messageBox = [&](const std::wstring& text, HWND, int) {
        boxes.push_back(text);
        return 1;
    };
    MailEnvelope mail = MailOfRow(0);
    mail.mSubject = std::wstring(300, L'\u957f');
    auto* w = new CEmailDetail(mail, account.aEmailAddress, Utf8ToWide(folder), panel, false, L"");
    panel->m_vecDetailWnds.push_back(w);
    ASSERT_NE(w->CreateAndShow(false), nullptr);
    LoadPage(w);

    // The name is cut to the file system's 255 bytes, its ".eml" kept.
    std::wstring proposed;
    CEmailDetail::s_askSavePath = [&](const std::wstring& name, HWND) {
        proposed = name;
        return Utf8ToWide((root / WideToUtf8(std::wstring(300, L'\u957f'))).string());
    };
    w->OnMenuCommand(L"outemail");
    EXPECT_LE(WideToUtf8(proposed).size(), 255u);
    EXPECT_EQ(proposed.substr(proposed.size() - 4), L".eml");
    std::vector<std::string> exported;
    for (const auto& e : fs::directory_iterator(root))
        if (e.path().extension() == ".eml")
            exported.push_back(e.path().filename().string());
    ASSERT_EQ(exported.size(), 1u);
    EXPECT_LE(exported[0].size(), 255u);
    EXPECT_EQ(exported[0].rfind(WideToUtf8(std::wstring(83, L'\u957f')), 0), 0u) << exported[0];
    EXPECT_TRUE(boxes.empty());

    // The attachment menus and their texts by the tile's kind.
    const struct
    {
        bool large, readOnly;
        const wchar_t* layout;
        UINT firstText;
    } kinds[] = {{true, false, L"Menu/menuAttachDownload.xml", 17001},
                 {false, true, L"Menu/menuAttachReadOnly.xml", 18001},
                 {false, false, L"Menu/menuAttach.xml", 16001}};
    for (const auto& k : kinds) {
        SCOPED_TRACE(WideToUtf8(k.layout));
        auto* tile = new CAttachmentListElement;
        tile->m_bLarge = k.large;
        tile->m_attach.bReadOnly = k.readOnly;
        ASSERT_NE(w->m_pTiles, nullptr);
        w->m_pTiles->Add(tile);
        DuiLib::CMenuWnd* menu = nullptr;
        EXPECT_EQ(w->ShowAttachmentMenu(tile, &menu), k.layout);
        ASSERT_NE(menu, nullptr);
        DuiLib::CControlUI* open = menu->GetMenuManager()->FindControl(L"menuAttachOpen");
        ASSERT_NE(open, nullptr);
        EXPECT_EQ(std::wstring(open->GetText().GetData()), UIText[k.firstText]);
        menu->Close();
        DuiPumpPending();
        w->m_pTiles->Remove(tile);
    }

    // Without a Deleted row nothing moves: the mail and the window stay.
    for (int i = 0; i < tree->GetCount(); ++i)
        if (tree->GetItemAt(i)->GetName() == L"tree_deleted_email")
            tree->GetItemAt(i)->SetName(L"renamed_for_the_test");
    ASSERT_TRUE(panel->FindFolderRow(account.aEmailAddress, L"tree_deleted_email").empty());
    Click(w, L"delete");
    DuiPumpPending();
    EXPECT_EQ(panel->m_vecDetailWnds.size(), 1u);
    // A move would be a worker of the view's.
    ASSERT_TRUE(toolkit_test::PumpUntilTrue([&] { return mailview_test::ViewWorkersDone(*panel); }, 30));
    EXPECT_EQ(second->Subjects(folder), std::vector<std::string>{"kept here"});
    w->Close(8);
    EXPECT_TRUE(toolkit_test::PumpUntilTrue([&] { return panel->m_vecDetailWnds.empty(); }, 10));
}

using DetailRelayed = Relayed<DetailServer>;

// A mail whose body is not here opened in its own window while the server
// is gone, or its download is cut midway: the header stays, the body's
// place says it could not be fetched, and the mail stays unread.
TEST_F(DetailRelayed, BodyThatCannotBeFetchedSaysSo)
{
    AppendMailsForFailures();
    ReceiveFolder(2);
    ASSERT_NO_FATAL_FAILURE(SelectFolderRow());

    const LanguageLibrary library("PellomirEN.so");
    ASSERT_NE(library.own, nullptr);
    const std::wstring notice = L"The mail could not be fetched from the server";

    for (const FetchFailure& c : kFetchFailures) {
        SCOPED_TRACE(c.subject);
        const int row = RowOfSubject(Utf8ToWide(c.subject));
        ASSERT_GE(row, 0);
        // As a mail whose body was never fetched.
        {
            std::lock_guard<std::recursive_mutex> lock(panel->m_csMailList);
            MailRow& listed = g_EmailEnvelopVector[EnvelopeIndexOfRow(row)];
            MailEnvelope bare = listed.Envelope();
            fs::remove_all(WideToUtf8(bare.mSourceSaveFile));
            bare.mSourceSaveFile.clear();
            listed.Set(bare);
        }
        Fail(c);
        CEmailDetail* w = Open(Utf8ToWide(c.subject));
        ASSERT_NE(w, nullptr);
        ASSERT_NE(PageOf(w), nullptr);
        ASSERT_TRUE(toolkit_test::PumpUntilTrue([&] { return !Calls(w, L"SetMailContect").empty(); }, 120));
        DuiPumpPending();
        EXPECT_FALSE(Calls(w, L"SetMailSuject").empty());
        const std::vector<std::wstring> bodies = Calls(w, L"SetMailContect");
        ASSERT_EQ(bodies.size(), 1u);
        EXPECT_NE(bodies[0].find(notice), std::wstring::npos) << WideToUtf8(bodies[0]);
        EXPECT_EQ(bodies[0].find(L"of a long body"), std::wstring::npos);
        EXPECT_EQ(w->m_nFetches, 1);
        if (!c.stop)
            EXPECT_GE(relay->Cuts(), 1);
        // Not shown, so not read: in the window, in the list and on the server.
        EXPECT_FALSE(w->m_emailEnvelop.mIsRead);
        EXPECT_FALSE(MailOfRow(row).mIsRead);
        EXPECT_EQ(second->Flags(folder, UidOf(c.subject)) & vmime::net::message::FLAG_SEEN, 0);
        w->Close(8);
        EXPECT_TRUE(toolkit_test::PumpUntilTrue([&] { return panel->m_vecDetailWnds.empty(); }, 10));
    }
}

} // namespace
