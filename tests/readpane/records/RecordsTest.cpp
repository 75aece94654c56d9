// The reading pane's worker records over a real mail database of cached
// mails: selections much faster than the pane can show them, while another
// tab comes to the front and back, and the view closed with workers still
// running. Every record is shown or dropped once (the leak checker and the
// thread checker watch the same run). Also mails the pane cannot show whole:
// no usable cache, no body from the engine.
#include "mailview/panel/PanelHost.h"
#include "platform/web/WebViewRecorder.h"

#include "client/ui/account/CheckFailureText.h"
#include "client/ui/compose/AttachmentListElement.h"
#include "client/ui/compose/LargeAttachmentDownload.h"
#include "client/ui/mailview/MailAttachmentTiles.h"
#include "client/ui/mailview/MailListIndex.h"
#include "platform/grellin/Grellin.h"

#include <fstream>

using namespace DuiLib;
using namespace mailview_test;

namespace {

const std::wstring kAddress = L"records@example.test";

// The engine with a count of single-mail fetches and content reads that
// fail for one mail.
class FetchCounter : public CControlCenter
{
public:
    using CControlCenter::CControlCenter;
    bool RecvEmailByID(const std::wstring& account, const std::wstring& folder, int32_t& mailId,
                       MailTaskCallback callback, void* context) override
    {
        ++fetches;
        return CControlCenter::RecvEmailByID(account, folder, mailId, callback, context);
    }
    bool GetEmailContent(int32_t mailId, std::wstring& content) override
    {
        return mailId != failingContent && CControlCenter::GetEmailContent(mailId, content);
    }
    std::atomic<int> fetches{0};
    std::atomic<int32_t> failingContent{-1};
};

int g_boxes = 0;
int CountBox(const std::wstring&, HWND, const std::wstring&, int)
{
    ++g_boxes;
    return 1;
}

class ReadPaneRecords : public PanelFixture
{
protected:
    void SetUp() override
    {
        MakeProgramFolder("");
        CEmailDatabase db(dbPath);
        MailAccountInfo a;
        a.aEmailAddress = kAddress;
        ASSERT_TRUE(db.InsertAccount(a, ""));
        int32_t folderId = 0;
        ASSERT_TRUE(db.InsertFolder(L"INBOX", a.Id, 0, folderId));
        for (int i = 0; i < mails; ++i) {
            const std::string name = "m" + std::to_string(i);
            const fs::path folder = root / "cache" / name;
            fs::create_directories(folder);
            const std::string body = "<p>Body of mail " + std::to_string(i) + "</p>";
            std::ofstream(folder / (name + ".eml"), std::ios::binary)
                << "Subject: s\r\nContent-Type: text/html\r\n\r\n" << body << "\r\n";
            MailEnvelope m;
            m.mSubject = L"mail " + std::to_wstring(i);
            m.mFrom = L"Ann <ann@example.test>";
            m.mTo = kAddress;
            m.mCreateDate = L"2026-01-01 10:00:00";
            m.mUidl = std::to_wstring(i + 1);
            m.mIsRead = true;
            // Every fifth a secure mail: its worker posts a record too, never a body.
            m.mMailType = i % 5 == 1 ? 1 + (i / 5) % 3 : 0;
            m.mSourceSaveFile = Utf8ToWide(folder.string() + "/");
            if (i == shortCachePath)
                m.mSourceSaveFile = L"/";
            db.QueueInsertEmail(m, body, a.Id, folderId);
        }
        EXPECT_TRUE(test_wait::WaitUntil([&] { return db.PendingWrites() == 0; }));
    }

    void Open()
    {
        OpenPanel();
        // The panel runs on the counting engine; the fixture's stays idle.
        engine = std::make_unique<FetchCounter>(dbPath);
        engine->Init();
        SetControlCenter(engine.get());
        auto route = wnd->onUser;
        wnd->onUser = [this, route](UINT msg, WPARAM wParam, LPARAM lParam) -> LRESULT {
            if (CEmailWnd::OnReadPaneMessage(msg, wParam, lParam, mailTabInFront))
                return 1;
            return route(msg, wParam, lParam);
        };
        {
            std::lock_guard<std::mutex> hold(g_CurrentAccountNameLock);
            g_CurrentAccountName = kAddress;
            g_SelectedFolderName = L"INBOX";
        }
        panel->ShowFolderMails(L"INBOX");
        ASSERT_TRUE(WaitForFolderRows(*panel));
        ASSERT_EQ(g_EmailEnvelopVector.size(), static_cast<size_t>(mails));
        g_boxes = 0;
        g_pfnMailViewMessageBox = &CountBox;
        page = dynamic_cast<CWebViewRecorder*>(
            static_cast<CWebBrowserUI*>(panel->m_pWebBrowserUI->GetInterface(L"WebBrowser"))->GetView());
        ASSERT_NE(page, nullptr);
    }
    MailEnvelope MailOfRow(int row)
    {
        std::lock_guard<std::recursive_mutex> lock(panel->m_csMailList);
        return g_EmailEnvelopVector[EnvelopeIndexOfRow(row)].Envelope();
    }
    std::vector<std::wstring> Calls(const std::wstring& func, size_t from)
    {
        std::vector<std::wstring> out;
        for (size_t i = from; i < page->calls.size(); ++i)
            if (page->calls[i].func == func)
                out.push_back(page->calls[i].args.empty() ? L"" : page->calls[i].args[0]);
        return out;
    }
    // Waits until no worker of the view runs and every posted record was taken.
    void Settle()
    {
        EXPECT_TRUE(toolkit_test::PumpUntilTrue(
            [&] {
                return mailview_test::ViewWorkersDone(*panel) && CEmailWnd::PendingReadPaneRecords() == 0;
            },
            60));
        DuiPumpPending();
    }

    void TearDown() override
    {
        g_pfnMailViewMessageBox = nullptr;
        PanelFixture::TearDown();
        if (engine)
            engine->Quit();
        engine.reset();
    }
    int RowOfSubject(const std::wstring& subject)
    {
        for (int r = 0; r < mails; ++r)
            if (MailOfRow(r).mSubject == subject)
                return r;
        return -1;
    }

    int mails = 500;
    int shortCachePath = -1;
    std::unique_ptr<FetchCounter> engine;
    bool mailTabInFront = true;
    CWebViewRecorder* page = nullptr;
};

class ReadPaneBadInput : public ReadPaneRecords
{
protected:
    ReadPaneBadInput()
    {
        mails = 3;
        shortCachePath = 2;
    }
};

TEST_F(ReadPaneRecords, FastSelectionsWithTabSwitchesShowOnlyTheLastMailAndFreeEveryRecord)
{
    Open();
    size_t mark = 0;
    for (int r = 0; r < mails; ++r) {
        // Another tab comes to the front for a while, every 37 rows.
        mailTabInFront = (r / 37) % 2 == 0 || r == mails - 1;
        if (r == mails - 1)
            mark = page->calls.size();
        list->SelectItem(r);
        page->CompleteLoad();
        // The messages are served only now and then: records pile up.
        if (r % 9 == 0)
            DuiPumpPending();
    }
    const MailEnvelope last = MailOfRow(mails - 1);
    ASSERT_EQ(last.mMailType, 0);
    ASSERT_TRUE(toolkit_test::PumpUntilTrue([&] { return !Calls(L"SetMailContect", mark).empty(); }, 60));
    Settle();
    EXPECT_EQ(CEmailWnd::PendingReadPaneRecords(), 0u);
    // The last mail's body only, and no late secure record marked it protected.
    for (const std::wstring& b : Calls(L"SetMailContect", mark))
        EXPECT_NE(b.find(L"Body of " + last.mSubject + L"<"), std::wstring::npos) << b;
    EXPECT_TRUE(Calls(L"SetMailSafeTag", mark).empty());
    EXPECT_EQ(panel->m_nShownMailProtection, 0);

    // A secure mail shows its tag and no body, however late the plain ones arrive.
    int secure = -1;
    for (int r = mails - 2; r >= 0 && secure < 0; --r)
        if (MailOfRow(r).mMailType % 10 != 0)
            secure = r;
    ASSERT_GE(secure, 0);
    list->SelectItem(secure - 1);
    page->CompleteLoad();
    mark = page->calls.size();
    list->SelectItem(secure);
    page->CompleteLoad();
    ASSERT_TRUE(toolkit_test::PumpUntilTrue([&] { return !Calls(L"SetMailSafeTag", mark).empty(); }, 60));
    Settle();
    EXPECT_TRUE(Calls(L"SetMailContect", mark).empty());
    EXPECT_EQ(panel->m_nShownMailProtection, 1);

    // The view closes with workers of the last selections still running.
    for (int r = 0; r < 20; ++r) {
        list->SelectItem(r);
        page->CompleteLoad();
    }
    page = nullptr;
    wnd->Close();
    DuiPumpPending();
    delete wnd;
    wnd = nullptr;
    panel = nullptr;
    EXPECT_EQ(CEmailWnd::PendingReadPaneRecords(), 0u);
}

TEST_F(ReadPaneBadInput, AShortCachePathIsFetchedAndFailuresLeaveTheHeaderOnly)
{
    Open();
    // A cache path of three characters or fewer is no cache, even "/": fetched once, and the
    // failed fetch (no server) leaves the header, with a line in the body's place that says so.
    const int shortRow = RowOfSubject(L"mail 2");
    ASSERT_GE(shortRow, 0);
    size_t mark = page->calls.size();
    list->SelectItem(shortRow);
    page->CompleteLoad();
    ASSERT_TRUE(toolkit_test::PumpUntilTrue([&] { return engine->fetches.load() == 1; }, 30));
    ASSERT_TRUE(toolkit_test::PumpUntilTrue([&] { return !Calls(L"SetMailHeader", mark).empty(); }, 30));
    ASSERT_TRUE(toolkit_test::PumpUntilTrue([&] { return !Calls(L"SetMailContect", mark).empty(); }, 60));
    Settle();
    EXPECT_EQ(Calls(L"SetMailSuject", mark).size(), 1u);
    const std::vector<std::wstring> notices = Calls(L"SetMailContect", mark);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_NE(notices[0].find(L"class=\"fetchfailed\""), std::wstring::npos) << WideToUtf8(notices[0]);
    EXPECT_NE(notices[0].find(BodyFetchFailureText()), std::wstring::npos);
    EXPECT_EQ(notices[0].find(L"Body of"), std::wstring::npos);
    EXPECT_EQ(engine->fetches.load(), 1);

    // The engine cannot give the body: the header and no body text.
    const int failing = RowOfSubject(L"mail 0");
    engine->failingContent = MailOfRow(failing).ID;
    mark = page->calls.size();
    list->SelectItem(failing);
    page->CompleteLoad();
    ASSERT_TRUE(toolkit_test::PumpUntilTrue([&] { return !Calls(L"SetMailHeader", mark).empty(); }, 30));
    Settle();
    for (const std::wstring& b : Calls(L"SetMailContect", mark))
        EXPECT_EQ(b.find(L"Body of"), std::wstring::npos) << b;
    EXPECT_EQ(g_boxes, 0);
    EXPECT_EQ(CEmailWnd::PendingReadPaneRecords(), 0u);
}

TEST_F(ReadPaneBadInput, ClearedTilesLetGoOfTheirRunningDownload)
{
    Open();
    const int row = RowOfSubject(L"mail 0");
    size_t mark = page->calls.size();
    list->SelectItem(row);
    page->CompleteLoad();
    ASSERT_TRUE(toolkit_test::PumpUntilTrue([&] { return !Calls(L"SetMailContect", mark).empty(); }, 30));
    EmailAttachItem large;
    large.strFileName = L"big.bin";
    large.strLocation = L"https://cloud.example.test/s/abc";
    panel->ShowAttachmentTiles({large}, MailOfRow(row).mSourceSaveFile, false);
    const std::vector<CAttachmentListElement*> tiles = AttachmentTilesOf(panel->AttachmentTileList());
    ASSERT_EQ(tiles.size(), 1u);
    ASSERT_TRUE(tiles[0]->m_bLarge);
    struct Download : CGrellinPacket
    {
    };
    std::shared_ptr<CGrellinPacket> packet = std::make_shared<Download>();
    packet->m_nTaskType = 2;
    packet->m_nPacketStatus = PACKET_STATUS_RUNNING;
    BindTileToPacket(tiles[0], packet, 2);
    ASSERT_EQ(packet->m_pTile, tiles[0]);

    // A new selection clears the tiles while the download runs on.
    mark = page->calls.size();
    list->SelectItem(RowOfSubject(L"mail 1"));
    page->CompleteLoad();
    ASSERT_TRUE(toolkit_test::PumpUntilTrue([&] { return !Calls(L"SetMailHeader", mark).empty(); }, 30));
    EXPECT_EQ(packet->m_pTile, nullptr);
    EXPECT_EQ(packet->m_pTile2, nullptr);
    // Its next report finds no tile (the address sanitizer sees any reach into a freed one).
    packet->m_nPacketStatus = PACKET_STATUS_SUCCESS;
    DeliverTransferPacket(packet);
    DuiPumpPending();
    EXPECT_TRUE(AttachmentTilesOf(panel->AttachmentTileList()).empty());
}

// What the pane shows once the list changed under the shown mail must not
// hang on which of the pane's loads ends first.
class ReadPaneOrder : public ReadPaneRecords
{
protected:
    ReadPaneOrder() { mails = 6; }

    // The last page call of the header or the empty pane since mark: the
    // mail the pane shows, or "" for none.
    std::wstring PaneShows(size_t mark)
    {
        std::wstring shown = L"?";
        for (size_t i = mark; i < page->calls.size(); ++i) {
            const auto& c = page->calls[i];
            if (c.func == L"SetNoMail")
                shown.clear();
            else if (c.func == L"SetMailSuject" || c.func == L"SetMailContect")
                shown = c.args.empty() ? L"" : c.args[0];
        }
        return shown;
    }
    void QuickSearch(const std::wstring& text)
    {
        panel->m_pEditMailSearch->SetText(text.c_str());
        wnd->PM().SendNotify(panel->m_pEditMailSearch, DUI_MSGTYPE_RETURN, 0, 0, false);
        ASSERT_TRUE(toolkit_test::PumpUntilTrue([&] { return !panel->m_bSearching; }, 30));
        DuiPumpPending();
    }
    // The row of a plain mail, its page load held, and then its body's record posted unless pageHeld.
    int SelectHeld(const std::wstring& subject, bool pageHeld)
    {
        const int row = RowOfSubject(subject);
        EXPECT_EQ(MailOfRow(row).mMailType, 0);
        const size_t mark = page->calls.size();
        list->SelectItem(row);
        if (pageHeld)
            return row;
        page->CompleteLoad();
        EXPECT_TRUE(toolkit_test::PumpUntilTrue([&] { return !Calls(L"SetMailSuject", mark).empty(); }, 30));
        // The body's worker ends; its record waits, unserved.
        EXPECT_TRUE(test_wait::WaitUntil([&] { return mailview_test::ViewWorkersDone(*panel); }));
        return row;
    }
};

TEST_F(ReadPaneOrder, ASearchEmptiesThePaneHoweverLateTheShownMailsPageOrBodyComes)
{
    Open();
    for (const bool pageHeld : {true, false}) {
        SCOPED_TRACE(pageHeld ? "page held" : "body held");
        SelectHeld(L"mail 3", pageHeld);
        const size_t mark = page->calls.size();
        QuickSearch(L"mail 4");
        EXPECT_EQ(ShownSubjects(), std::vector<std::wstring>{L"mail 4"});
        if (pageHeld)
            page->CompleteLoad();
        Settle();
        EXPECT_EQ(PaneShows(mark), L"");
        EXPECT_TRUE(Calls(L"SetMailContect", mark).empty());
        EXPECT_EQ(panel->m_emailID, -2);
        EXPECT_EQ(list->GetCurSel(), -1);
        EXPECT_TRUE(list->GetSelectedRows().empty());
        QuickSearch(L"");
        ASSERT_EQ(ShownSubjects().size(), static_cast<size_t>(mails));
    }
}

TEST_F(ReadPaneOrder, TheCurrentFolderClickedAgainKeepsItsShownMailInThePane)
{
    Open();
    // The account's rows, from the engine the view runs on; the inbox opens again by itself.
    panel->ReloadMailBoxTree();
    ASSERT_TRUE(InboxShown());
    const int inbox = RowNamed(kAddress, L"tree_recvbox");
    ASSERT_GE(inbox, 0);
    for (const bool loadFirst : {true, false}) {
        SCOPED_TRACE(loadFirst ? "page loaded before the click" : "page loaded after the click");
        const size_t mark = page->calls.size();
        const int row = SelectHeld(loadFirst ? L"mail 3" : L"mail 4", !loadFirst);
        const int32_t id = MailOfRow(row).ID;
        ClickRow(inbox);
        if (!loadFirst)
            page->CompleteLoad();
        Settle();
        EXPECT_EQ(panel->m_emailID, id);
        EXPECT_EQ(list->GetCurSel(), row);
        const std::wstring shown = PaneShows(mark);
        EXPECT_NE(shown.find(MailOfRow(row).mSubject), std::wstring::npos) << WideToUtf8(shown);
    }
}

} // namespace
