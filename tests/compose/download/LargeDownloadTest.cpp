// Large attachments of received mail offscreen: a reading pane's and a
// detail window's tile lists on one download through a real task centre
// from the cloud peer, the cache checks before a download, and a link that
// names another server.
#include "client/transfer/DatabaseModule.h"
#include "client/transfer/TaskProcessingCenter.h"
#include "client/transfer/TransferAccount.h"
#include "client/ui/compose/AttachmentList.h"
#include "client/ui/compose/AttachmentOpen.h"
#include "client/ui/compose/AttachmentTransfer.h"
#include "client/ui/compose/LargeAttachmentDownload.h"
#include "client/ui/compose/WriteWnd.h"
#include "client/ui/compose/WriteWndTransfers.h"
#include "client/ui/frame/UIText.h"
#include "client/ui/mailview/EmailDetail.h"
#include "client/ui/mailview/EmailWnd.h"
#include "client/ui/mailview/MailAttachmentTiles.h"
#include "common/Logger.h"
#include "common/StringConversion.h"
#include "mailview/MailViewTestWindow.h"
#include "platform/dui/Offscreen.h"
#include "platform/web/WebViewRecorder.h"
#include "toolkit/ToolkitTestWindow.h"
#include "transfer/support/TransferTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace DuiLib;
using namespace transfer_test;
namespace fs = std::filesystem;

namespace {

// The loop with the toolkit's clock moving, so the transfer watch's timer fires.
bool PumpUntilTrue(const std::function<bool()>& pred, int seconds = 10)
{
    // The clock moves by 200 before each look at pred, so a condition that hangs on a timer can
    // come true while the loop runs. Tests that must show the watch's timer is not needed call
    // toolkit_test::PumpUntilTrue directly, which leaves the clock standing.
    return toolkit_test::PumpUntilTrue(
        [&] {
            Offscreen::AdvanceClock(200);
            return pred();
        },
        seconds);
}

// PaneList and DetailList are not built-in controls: OpenWindow supplies a maker for each tag, and
// finds the lists again by the names "pane" and "detail". A change to a tag or name here has to be
// made there too.
const wchar_t kLayout[] = LR"(<?xml version="1.0" encoding="utf-8"?>
<Window size="900,300">
  <Font id="0" name="Noto Sans" size="12" default="true"/>
  <VerticalLayout>
    <HorizontalLayout height="100"><PaneList name="pane"/></HorizontalLayout>
    <HorizontalLayout height="100"><DetailList name="detail"/></HorizontalLayout>
  </VerticalLayout>
</Window>
)";

// Each test gets its own temporary folder holding the peer's store, the task database, the log and
// one mail's cache, plus an offscreen window with two tile lists. The transfer centre and the
// attachment host are shared by the whole process, so SetUp points them at this fixture and
// TearDown has to put them back.
class LargeDownloads : public ::testing::Test
{
protected:
    // The texts outlive a single test, so one pass for the suite is enough. The first test looks
    // for the text of 10204 in a tile's info line.
    static void SetUpTestSuite()
    {
        for (const auto& [id, text] : std::initializer_list<std::pair<UINT, const wchar_t*>>{
                 {10308, L"Prompt"}, {10204, L"(Large attachment)"}, {10324, L"Not complete"}, {10001, L"Stop"}})
            UIText.Set(id, text);
    }
    void SetUp() override
    {
        const char* bin = std::getenv("MAIL_BIN_DIR");
        CPaintManagerUI::SetResourcePath((Utf8ToWide(bin ? bin : ".") + L"/skin/").c_str());
        folder = peers::MakeTempFolder("compose_download_");
        opener = std::make_unique<RecordingOpener>(folder);
        CLogger::SetBaseFolder(Utf8ToWide(folder + "/log"));
        ASSERT_TRUE(StartAccountPeer(peer, accounts, folder + "/store"));
        table = std::make_shared<CDatabaseModule>(folder + "/VorUzur.sqlite");
        center = std::make_unique<CTaskProcessingCenter>(table);
        UseTransferCenter(center.get());
        // The host is copied before its box callback is replaced. The new callback captures this
        // fixture, so the copy must be put back before the fixture goes.
        host = GetAttachmentHost();
        GetAttachmentHost().box = [this](const std::wstring& text, const std::wstring&) { boxes.push_back(text); };
        // The tests write partial files straight into this folder, and an output stream does not
        // create missing folders.
        fs::create_directories(folder + "/cache/m1");
        OpenWindow();
    }
    // The window closes first, while the centre and its packets still exist, so that its tiles can
    // detach from them. The global pointer to the centre is cleared before the centre is shut down
    // and deleted. The watch then gets one more pass, and the folder goes last, after the peers
    // and the database that keep files in it.
    void TearDown() override
    {
        // A test may already have closed and reset the window itself, as
        // TilesThatGoLetGoOfTheirTransfer does.
        if (wnd) {
            wnd->Close();
            DuiPumpPending();
        }
        GetAttachmentHost() = host;
        UseTransferCenter(nullptr);
        center->Shutdown();
        center.reset();
        table.reset();
        PollWatchedTransfers();
        StopAccountPeer(peer);
        if (foreign)
            foreign->Stop();
        opener.reset();
        fs::remove_all(folder);
    }
    void OpenWindow()
    {
        // The first constructor argument tells the two kinds of list apart: 2 for the pane, 1 for
        // the detail window. A download started from the pane's tile keeps that tile in m_pTile,
        // while a tile of the detail list lands in m_pTile2, so one packet can serve both.
        wnd = std::make_unique<mailview_test::CControlsWnd>(
            kLayout, L"LargeDownloadWnd",
            mailview_test::Makers{{L"PaneList", [] { return new CAttachmentList(2, nullptr); }},
                                  {L"DetailList", [] { return new CAttachmentList(1, nullptr); }}});
        ASSERT_NE(wnd->Create(nullptr, L"tiles", WS_POPUP, 0, 0, 0, 900, 300), nullptr);
        wnd->ShowWindow(true);
        DuiPumpPending();
        pane = wnd->Get<CAttachmentList>(L"pane");
        detail = wnd->Get<CAttachmentList>(L"detail");
    }
    // Uploads random content to the peer; its node id.
    std::string OnPeer(const std::string& name, uint64_t size)
    {
        // Every call overwrites content, so a later comparison with a downloaded file holds only
        // for the file uploaded last.
        content = WriteRandom(folder + "/" + name, size);
        // The upload runs through the same centre as the downloads and stays among its tasks,
        // which is why Download has to filter by type.
        EXPECT_TRUE(AddUploadFileTask(kUser + L"|f1", {Utf8ToWide(folder + "/" + name)}, nullptr, {nullptr},
                                      center.get()));
        // A failed wait is not fatal here: the function still returns, with an empty id that
        // callers can check. The message lists type/status/error for each task, so "1/3/0" would
        // be an upload with status 3 and no error code.
        EXPECT_TRUE(PumpUntilTrue([&] { return !peer->FindFile("f1", name).empty(); }, 60)) << [&] {
            std::string s;
            for (const PacketPtr& p : center->Tasks())
                s += std::to_string(p->m_nTaskType) + "/" + std::to_string(Status(p)) + "/" +
                     std::to_string(p->m_nErrorCode) + " ";
            return s;
        }();
        return peer->FindFile("f1", name);
    }
    // A file of that size on the peer and its share link; empty when the upload failed.
    std::wstring PeerLink(const std::string& name, uint64_t size)
    {
        const std::string id = OnPeer(name, size);
        return id.empty() ? std::wstring() : Link(peer->BaseUrl(), id, size);
    }
    static std::wstring Link(const std::string& base, const std::string& id, uint64_t size)
    {
        // One id fills three places: the share code, the node id and the upload id. With id 7 and
        // size 10 the query reads shareLink=code-7&id=7&ulid=7&size=10, and the packet's
        // m_strShareCode is then expected to be "code-7".
        return Utf8ToWide(base + "/link?shareLink=code-" + id + "&id=" + id + "&ulid=" + id +
                          "&size=" + std::to_string(size));
    }
    // Filling a list replaces the tiles it had, so a tile pointer from an earlier Show on the same
    // list must not be used again. With no tile made, at(0) throws and the test fails there
    // instead of reading past the end.
    CAttachmentListElement* Show(CAttachmentList* list, const std::wstring& name, const std::wstring& link)
    {
        FillAttachmentTiles(list, {EmailAttachItem{name, L"", link, false}}, Cache(), false);
        DuiPumpPending();
        return AttachmentTilesOf(list).at(0);
    }
    // No slash at the end: calls to OpenTileAttachment append one, while FillAttachmentTiles and
    // SaveTileAttachment take the folder as it is.
    std::wstring Cache() const { return Utf8ToWide(folder + "/cache/m1"); }
    std::string Cached(const std::string& name) const { return folder + "/cache/m1/" + name; }
    // Counts only packets of type 2, in the order the centre lists them; uploads have type 1. An
    // index past the last download gives null, so Download(1) being null shows that no second
    // download was started.
    PacketPtr Download(int index = 0)
    {
        std::vector<PacketPtr> downloads;
        for (const PacketPtr& p : center->Tasks())
            if (p->m_nTaskType == 2)
                downloads.push_back(p);
        return index < static_cast<int>(downloads.size()) ? downloads[index] : nullptr;
    }
    static std::wstring Info(CAttachmentListElement* tile)
    {
        return tile->FindSubControl(L"attachment_Info")->GetText().GetData();
    }
    static bool Visible(CAttachmentListElement* tile, const wchar_t* name)
    {
        // A control that the tile lacks counts as not visible, so a misspelt name passes an
        // EXPECT_FALSE unnoticed.
        CControlUI* c = tile->FindSubControl(name);
        return c && c->IsVisible();
    }

    // A detail window on a mail of the test's cache with one large attachment.
    CEmailDetail* OpenDetail(const std::wstring& name, const std::wstring& link)
    {
        MailEnvelope mail;
        mail.mSubject = L"large";
        // The detail window uses the same cache folder as the fixture's own lists, so a tile with
        // the same name and link stands for the same cached file and can join a download already
        // running.
        mail.mSourceSaveFile = Cache();
        mail.mAttachmentList = {EmailAttachItem{name, L"", link, false}};
        // The window is not deleted here; the tests end it with DestroyWindow on its handle.
        auto* d = new CEmailDetail(mail, kUser, L"", nullptr, false, Utf8ToWide(folder + "/large.eml"));
        if (!d->CreateAndShow(false))
            return nullptr;
        auto* page = dynamic_cast<CWebViewRecorder*>(d->m_pWebView->GetView());
        // The page has to be requested before its load can be completed. This wait leaves the
        // toolkit's clock alone, so a test that depends on a still clock can open windows in the
        // middle.
        toolkit_test::PumpUntilTrue([&] { return !page->loads.empty(); }, 10);
        page->CompleteLoad();
        DuiPumpPending();
        return d;
    }
    // The result is an untyped address, good only for comparing, so it can be checked after a
    // window has been destroyed. The lock is held because the packet is shared with the centre's
    // workers.
    static void* Observer(const PacketPtr& p)
    {
        std::lock_guard<CMYLock> hold(p->m_lock);
        return p->m_pObserverWnd;
    }

    // content holds the bytes of the last OnPeer upload, the reference for every downloaded copy.
    std::string folder, content;
    std::unique_ptr<RecordingOpener> opener;
    Accounts accounts;
    // foreign stays null except in the test of a link to another server, hence the check in
    // TearDown.
    std::unique_ptr<CloudPeer> peer, foreign;
    std::shared_ptr<CDatabaseModule> table;
    std::unique_ptr<CTaskProcessingCenter> center;
    std::unique_ptr<mailview_test::CControlsWnd> wnd;
    // Both lists belong to wnd's layout, so these pointers are of no use once the window has gone.
    CAttachmentList *pane = nullptr, *detail = nullptr;
    AttachmentHost host;
    // Texts of the message boxes that would have been shown; the cache cases count them as
    // notices.
    std::vector<std::wstring> boxes;
};

TEST_F(LargeDownloads, PaneAndLaterDetailWindowShareOneDownloadThatOutlivesThePane)
{
    const uint64_t size = 7 * kMiB + 123;
    const std::string id = OnPeer("report.bin", size);
    ASSERT_FALSE(id.empty());
    const std::wstring link = Link(peer->BaseUrl(), id, size);
    CAttachmentListElement* paneTile = Show(pane, L"report.bin", link);
    ASSERT_TRUE(paneTile->m_bLarge);
    EXPECT_NE(Info(paneTile).find(L"(Large attachment)"), std::wstring::npos) << Info(paneTile);

    // Slow enough to watch: each range request waits.
    peer->Delay("/cnode/rangeDownload", std::chrono::milliseconds(1500), 2);
    // The download is queued before this call returns, so the packet can be looked up at once.
    // Tile and packet then refer to each other, through m_sptrPacket one way and m_pTile the
    // other, and the node id stands in the download list until the transfer ends.
    OpenTileAttachment(paneTile, kUser, Cache() + L"/");
    const PacketPtr p = Download();
    ASSERT_TRUE(p);
    EXPECT_EQ(paneTile->m_sptrPacket, p);
    EXPECT_EQ(p->m_pTile, paneTile);
    EXPECT_EQ(p->m_strFullFileName, Cached("report.bin"));
    EXPECT_EQ(p->m_strShareCode, "code-" + id);
    EXPECT_TRUE(IsInDownloadList(Utf8ToWide(id)));

    // A detail window opened now shows the running download in its own tile,
    // also among a decrypted mail's tiles, which keep their read-only flags.
    FillAttachmentTiles(detail, {EmailAttachItem{L"locked.txt", L"12", Cache() + L"/", true}, EmailAttachItem{L"report.bin", L"", link, false}},
                        Cache(), true);
    DuiPumpPending();
    ASSERT_EQ(AttachmentTilesOf(detail).size(), 2u);
    EXPECT_TRUE(AttachmentTilesOf(detail)[0]->m_attach.bReadOnly);
    EXPECT_FALSE(AttachmentTilesOf(detail)[0]->m_sptrPacket);
    CAttachmentListElement* detailTile = AttachmentTilesOf(detail)[1];
    EXPECT_EQ(p->m_pTile2, detailTile);
    EXPECT_EQ(detailTile->m_sptrPacket, p);
    bool progressShown = false;
    ASSERT_TRUE(PumpUntilTrue(
        [&] {
            // The flag stays set once both progress displays have been seen together, so the wait
            // does not need them visible on the very turn that reads the status. The two kinds of
            // tile show progress in different controls: ProgressDemo1 in the detail list,
            // attachment_is in the pane.
            progressShown = progressShown || (Visible(detailTile, L"ProgressDemo1") && Visible(paneTile, L"attachment_is"));
            return Status(p) == PACKET_STATUS_RUNNING && progressShown;
        },
        30))
        << Status(p) << " " << p->m_nErrorCode;
    // The pane moves on: its tiles let go, the download goes on.
    ClearAttachmentTiles(pane);
    EXPECT_EQ(p->m_pTile, nullptr);
    // The delays are lifted only after the pane has let go, so that its tile detaches with range
    // requests still held back.
    peer->ReleaseDelays();
    // A tile stops being large when its file is complete in the cache, which makes m_bLarge the
    // sign of the end as the window sees it.
    ASSERT_TRUE(PumpUntilTrue([&] { return !detailTile->m_bLarge; }, 60))
        << Status(p) << " " << p->m_nErrorCode << " " << peer->Requests("/cnode/rangeDownload").size();
    EXPECT_EQ(Status(p), PACKET_STATUS_SUCCESS);
    EXPECT_EQ(ReadFile(Cached("report.bin")), content);
    EXPECT_EQ(detailTile->m_strPath, Utf8ToWide(Cached("report.bin")));
    EXPECT_FALSE(Visible(detailTile, L"ProgressDemo1"));
    // The worker opens the file after it reports the end.
    EXPECT_TRUE(PumpUntilTrue([&] { return opener->Opened().find("report.bin") != std::string::npos; }, 60))
        << "opened: " << opener->Opened() << " file there: " << fs::exists(Cached("report.bin"));
    EXPECT_FALSE(IsInDownloadList(Utf8ToWide(id)));
    // The result of the wait is dropped on purpose: the comparison below fails with the actual
    // count if transfers are still watched.
    PumpUntilTrue([] { return WatchedTransferCount() == 0; }, 5);
    EXPECT_EQ(WatchedTransferCount(), 0u);
    // Shown again, the tile is ordinary at once.
    EXPECT_FALSE(Show(pane, L"report.bin", link)->m_bLarge);
}

// A draft's large tile in the pane shows the upload that is still running
// for its file, found by the link's upload id; another mail's tile looks
// for a download only.
TEST_F(LargeDownloads, DraftTileShowsTheUploadStillRunning)
{
    const uint64_t size = 5 * kMiB;
    const std::string path = folder + "/draft.bin";
    WriteRandom(path, size);
    // Holding back the first three chunk requests keeps the upload running long enough to find it
    // and fill the pane twice.
    peer->Delay("/file/uploadChunk", std::chrono::milliseconds(1500), 3);
    ASSERT_TRUE(AddUploadFileTask(kUser + L"|f1", {Utf8ToWide(path)}, nullptr, {nullptr}, center.get()));
    PacketPtr upload;
    ASSERT_TRUE(PumpUntilTrue(
        [&] {
            for (const PacketPtr& p : center->Tasks()) {
                std::lock_guard<CMYLock> hold(p->m_lock);
                // The link below is built from m_strFileID, so the packet is taken only once that
                // id is there and the upload is running. The fields are read under the packet's
                // lock, as a worker can be writing them.
                if (p->m_nTaskType == 1 && !p->m_strFileID.empty() &&
                    p->m_nPacketStatus == PACKET_STATUS_RUNNING)
                    upload = p;
            }
            return upload != nullptr;
        },
        30));
    // Share code and node id are made up and only ulid names something real, so a match can come
    // from nothing but the upload id.
    const std::wstring link =
        Utf8ToWide(peer->BaseUrl() + "/link?shareLink=code-n&id=n&ulid=" + upload->m_strFileID +
                   "&size=" + std::to_string(size));
    // The received mail comes first, while no tile has yet been bound to the upload; its tile must
    // stay unbound even though the link is the same.
    for (const bool draft : {false, true}) {
        SCOPED_TRACE(draft ? "draft" : "received mail");
        FillAttachmentTiles(pane, {EmailAttachItem{L"draft.bin", L"", link, false}}, Cache(), false, draft);
        DuiPumpPending();
        ASSERT_EQ(AttachmentTilesOf(pane).size(), 1u);
        CAttachmentListElement* tile = AttachmentTilesOf(pane)[0];
        EXPECT_EQ(tile->m_sptrPacket == upload, draft);
        // A draft's tile takes the second slot, m_pTile2, although it sits in the pane, whose
        // downloads use m_pTile.
        EXPECT_EQ(upload->m_pTile2 == tile, draft);
    }
    ClearAttachmentTiles(pane);
    EXPECT_EQ(upload->m_pTile2, nullptr);
    peer->ReleaseDelays();
}

TEST_F(LargeDownloads, WhatTheCacheHoldsDecidesBeforeADownload)
{
    const uint64_t size = 3 * kMiB;
    const std::string id = OnPeer("slides.bin", size);
    const std::wstring link = Link(peer->BaseUrl(), id, size);
    // Each case sets the link, what lies in the cache and whether a download is queued, then opens
    // the tile once more. In "partial while listed" the first opening queues the download and the
    // second only shows a notice, so 1 download and 1 notice. A partial file that nothing is
    // fetching does not hold up a new download: 1 and 0.
    struct Case
    {
        const char* what;
        std::wstring link;
        uint64_t cached; // bytes already in the cache; ~0 for none
        bool listed;     // a download of the file is queued first
        size_t downloads;
        size_t notices;
    } cases[] = {
        {"nothing cached", link, ~0ull, false, 1, 0},
        {"partial while listed", link, 1000, true, 1, 1},
        {"partial and not listed", link, 1000, false, 1, 0},
        {"link without its pieces", Utf8ToWide(peer->BaseUrl() + "/nolink"), ~0ull, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case starts with an empty task list, or downloads of the case before would be
        // counted. The centre and the table both let go of the database before its file is
        // removed, and UseTransferCenter has to name the new centre before a tile is opened.
        center->Shutdown();
        center.reset();
        table.reset();
        fs::remove(folder + "/VorUzur.sqlite");
        table = std::make_shared<CDatabaseModule>(folder + "/VorUzur.sqlite");
        center = std::make_unique<CTaskProcessingCenter>(table);
        UseTransferCenter(center.get());
        boxes.clear();
        fs::remove(Cached("slides.bin"));
        CAttachmentListElement* tile = Show(pane, L"slides.bin", c.link);
        if (c.listed) {
            // Twenty seconds for each of up to a thousand requests keeps the queued download
            // unfinished through the second opening.
            peer->Delay("/cnode/rangeDownload", std::chrono::milliseconds(20000), 1000);
            OpenTileAttachment(tile, kUser, Cache() + L"/");
        }
        // Written between the two openings, so the second one finds 1000 bytes where the link
        // promises 3 * kMiB.
        if (c.cached != ~0ull)
            std::ofstream(Cached("slides.bin")) << std::string(c.cached, 'x');
        OpenTileAttachment(tile, kUser, Cache() + L"/");
        size_t downloads = 0;
        for (const PacketPtr& p : center->Tasks())
            downloads += p->m_nTaskType == 2;
        EXPECT_EQ(downloads, c.downloads);
        EXPECT_EQ(boxes.size(), c.notices);
        // No case lets a download finish, so the tile has to stay large, whatever the cache held.
        EXPECT_TRUE(tile->m_bLarge);
        peer->ReleaseDelays();
        ClearAttachmentTiles(pane);
    }
}

TEST_F(LargeDownloads, SavedDownloadReplacesTheFileTheUserChose)
{
    const uint64_t size = 2 * kMiB + 5;
    const std::string id = OnPeer("plan.bin", size);
    ASSERT_FALSE(id.empty());
    CAttachmentListElement* tile = Show(pane, L"plan.bin", Link(peer->BaseUrl(), id, size));
    // The save dialog asked and the user chose to replace this file.
    const std::string target = folder + "/saved/plan.bin";
    fs::create_directories(folder + "/saved");
    std::ofstream(target) << "an older plan";
    // Saving fetches the file into the mail's cache and also puts a copy at the target, and both
    // are compared with the upload below.
    SaveTileAttachment(tile, kUser, Cache(), Utf8ToWide(target));
    const PacketPtr p = Download();
    ASSERT_TRUE(p);
    // Success and the finished copy need not show up in the same moment, so the wait asks for both
    // together.
    ASSERT_TRUE(PumpUntilTrue([&] { return Status(p) == PACKET_STATUS_SUCCESS && ReadFile(target) == content; }, 60))
        << Status(p) << " " << p->m_nErrorCode << " " << ReadFile(target).size();
    EXPECT_EQ(ReadFile(Cached("plan.bin")), content);
    // Nothing is left beside it, and the saved copy is the user's to change.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder + "/saved"), fs::directory_iterator()), 1);
    EXPECT_NE(fs::status(target).permissions() & fs::perms::owner_write, fs::perms::none);
}

TEST_F(LargeDownloads, ForwardedLargeAttachmentOpensFromItsLinkBesideTheDetailWindowsTile)
{
    const uint64_t size = 3 * kMiB + 7;
    const std::string id = OnPeer("deck.bin", size);
    ASSERT_FALSE(id.empty());
    const std::wstring link = Link(peer->BaseUrl(), id, size);
    // The source mail is open in a detail window as well.
    CAttachmentListElement* detailTile = Show(detail, L"deck.bin", link);
    CEmailWnd panel;
    // The global points at an object on this test's stack, so it is cleared at the end, after the
    // compose window and its workers are done.
    g_pEmailWnd = &panel;
    MailEnvelope original;
    original.mSubject = L"deck";
    original.mSourceSaveFile = Cache();
    original.mAttachmentList = {EmailAttachItem{L"deck.bin", std::to_wstring(size), link, false}};
    auto* compose = new CWriteWnd(original, kUser, L"", kComposeForward, "<p>the deck</p>");
    HWND h = compose->Create(nullptr, L"写信", WS_POPUP, 0, 0, 0, 960, 680);
    ASSERT_NE(h, nullptr);
    compose->ShowWindow(true);
    DuiPumpPending();
    if (auto* view = dynamic_cast<CWebViewRecorder*>(compose->editor->GetView()))
        view->CompleteLoad();
    DuiPumpPending();
    ASSERT_EQ(compose->attachmentList->GetCount(), 1);
    auto* tile = static_cast<CAttachmentListElement*>(compose->attachmentList->GetItemAt(0));
    ASSERT_TRUE(tile->m_bLarge);
    // The forward's tile keeps the path in the original mail's cache. That is what lets its
    // download and the detail window's tile meet on one file.
    EXPECT_EQ(tile->m_strPath, Utf8ToWide(Cached("deck.bin")));

    peer->Delay("/cnode/rangeDownload", std::chrono::milliseconds(1000), 1);
    // The double click goes through the compose window's own notification handling instead of a
    // direct call to OpenTileAttachment.
    compose->GetPaintManager().SendNotify(tile, L"itemdbclick");
    const PacketPtr p = Download();
    ASSERT_TRUE(p);
    EXPECT_EQ(p->m_strFullFileName, Cached("deck.bin"));
    EXPECT_EQ(p->m_pTile, tile);
    // The detail tile was there before the download, the reverse of the first test: here starting
    // the transfer has to find the waiting tile and bind it.
    EXPECT_EQ(p->m_pTile2, detailTile);
    EXPECT_EQ(detailTile->m_sptrPacket, p);
    peer->ReleaseDelays();
    ASSERT_TRUE(PumpUntilTrue([&] { return !tile->m_bLarge && !detailTile->m_bLarge; }, 60))
        << Status(p) << " " << p->m_nErrorCode;
    EXPECT_EQ(ReadFile(Cached("deck.bin")), content);
    EXPECT_TRUE(PumpUntilTrue([&] { return opener->Opened().find("deck.bin") != std::string::npos; }, 60))
        << "opened: " << opener->Opened() << " file there: " << fs::exists(Cached("deck.bin"));
    DestroyWindow(h);
    DuiPumpPending();
    EXPECT_EQ(p->m_pTile, nullptr);
    // Destroying the window does not wait for its workers, so the test does, before the global
    // panel is cleared.
    toolkit_test::PumpUntilTrue([] { return WriteWorkersRunning() == 0; });
    g_pEmailWnd = nullptr;
}

TEST_F(LargeDownloads, LinkOfAnotherServerNeverCarriesTheAccountsSession)
{
    foreign = std::make_unique<CloudPeer>(false, folder + "/foreign");
    ASSERT_TRUE(foreign->Start());
    // The account is signed in with its own service.
    const std::string id = OnPeer("own.bin", 1000);
    // Without a stored session the empty cookies checked below would prove nothing.
    ASSERT_FALSE(GetStoredCookie(kUser).empty());
    CAttachmentListElement* tile = Show(pane, L"other.bin", Link(foreign->BaseUrl(), "node-x", 5000));
    OpenTileAttachment(tile, kUser, Cache() + L"/");
    PacketPtr p = Download();
    ASSERT_TRUE(p);
    // Any end will do, success or failure; what matters is which requests reached the other
    // server.
    EXPECT_TRUE(PumpUntilTrue([&] { return Status(p) != PACKET_STATUS_WAITING && Status(p) != PACKET_STATUS_RUNNING; },
                              30));
    const auto seen = foreign->Requests();
    // With no request at all the loop below would pass without checking anything.
    ASSERT_FALSE(seen.empty());
    for (const CloudPeer::Request& r : seen) {
        EXPECT_EQ(r.path, "/cnode/rangeDownload");
        EXPECT_TRUE(r.cookie.empty()) << r.cookie;
        EXPECT_FALSE(r.basic);
    }

    // An https link keeps TLS on a port other than 443. By another name than
    // the peers' 127.0.0.1: a host reached over https never gets a session
    // over plain http again, in this process.
    const std::string tls = "https://localhost:" + std::to_string(foreign->Http().Port());
    CAttachmentListElement* secure = Show(detail, L"tls.bin", Link(tls, "node-t", 10));
    OpenTileAttachment(secure, kUser, Cache() + L"/");
    // Index 1 is the second download, since the one for other.bin is still among the centre's
    // tasks. Its fields are checked without waiting for the transfer.
    PacketPtr q = Download(1);
    ASSERT_TRUE(q);
    EXPECT_EQ(q->m_bHttps, 1);
    EXPECT_TRUE(q->m_strCookie.empty());
    EXPECT_EQ(q->m_pTile2, secure);
}

TEST_F(LargeDownloads, TilesThatGoLetGoOfTheirTransfer)
{
    // Made by hand and never given to the centre, so no worker changes it and its status stays
    // running throughout.
    PacketPtr p = CGrellin::GetPacketTransfer();
    p->m_nTaskType = 2;
    p->m_nPacketStatus = PACKET_STATUS_RUNNING;
    // A name from mail stays inside the mail's folder.
    CAttachmentListElement* a = Show(pane, L"../../escape.bin", Link(peer->BaseUrl(), "n1", 10));
    // Simply joined, the name would climb from cache/m1 up two levels to the test folder itself;
    // the tile's path must still have cache/m1 as its parent.
    EXPECT_EQ(fs::path(WideToUtf8(a->m_strPath)).parent_path(), fs::path(folder + "/cache/m1"));
    CAttachmentListElement* b = Show(detail, L"../../escape.bin", Link(peer->BaseUrl(), "n1", 10));
    // The last argument repeats the number each list was built with: 2 for the pane, 1 for the
    // detail list.
    BindTileToPacket(a, p, 2);
    BindTileToPacket(b, p, 1);
    WatchTransferPacket(p);
    // The window goes with both lists: nothing keeps pointing at its tiles.
    wnd->Close();
    DuiPumpPending();
    // Leaves wnd null, so TearDown does not close it a second time.
    wnd.reset();
    EXPECT_EQ(p->m_pTile, nullptr);
    EXPECT_EQ(p->m_pTile2, nullptr);
    {
        std::lock_guard<CMYLock> hold(p->m_lock);
        // A changed percentage gives the poll progress to show, which would reach the destroyed
        // tiles if the packet still pointed at them. The packet then leaves the watch although it
        // is still running, as no tile is left to follow it.
        p->m_nPercent = 50;
    }
    PollWatchedTransfers();
    EXPECT_EQ(WatchedTransferCount(), 0u);
}

// The centre tells the windows of a download's end itself: the tiles follow
// with the watch's clock standing still. A detail window that closes first
// lets go of the transfer, which goes on.
TEST_F(LargeDownloads, WindowsAreToldOfEndsAndAClosedDetailWindowOfNothing)
{
    const std::wstring link = PeerLink("plan.bin", 3 * kMiB + 7);
    ASSERT_FALSE(link.empty());
    CAttachmentListElement* paneTile = Show(pane, L"plan.bin", link);
    // Held paused while the windows come and go: the first range answer
    // waits long enough for the pause to arrive first.
    peer->ScriptDelay("/cnode/rangeDownload", std::chrono::milliseconds(1000));
    OpenTileAttachment(paneTile, kUser, Cache() + L"/");
    PacketPtr p = Download();
    ASSERT_TRUE(p);
    EXPECT_TRUE(center->PauseTransferTask(p));
    ASSERT_TRUE(toolkit_test::PumpUntilTrue([&] { return Status(p) == PACKET_STATUS_PAUSED; }, 30)) << Status(p);
    {
        // The program's main window is the owner; any owner is told.
        std::lock_guard<CMYLock> hold(p->m_lock);
        if (!p->m_pOwnerWnd)
            p->m_pOwnerWnd = this;
    }

    // Two windows on the same mail; the first one closes while it runs.
    CEmailDetail* gone = OpenDetail(L"plan.bin", link);
    ASSERT_NE(gone, nullptr);
    ASSERT_EQ(gone->m_pTiles->GetCount(), 1);
    EXPECT_EQ(p->m_pTile2, AttachmentTilesOf(gone->m_pTiles)[0]);
    EXPECT_EQ(Observer(p), gone);
    ::DestroyWindow(gone->GetHWND());
    DuiPumpPending();
    EXPECT_EQ(p->m_pTile2, nullptr);
    EXPECT_EQ(Observer(p), nullptr);
    // The second window takes the tile slot and the observer place that the first one gave up.
    CEmailDetail* shown = OpenDetail(L"plan.bin", link);
    ASSERT_NE(shown, nullptr);
    CAttachmentListElement* detailTile = AttachmentTilesOf(shown->m_pTiles).at(0);
    EXPECT_EQ(p->m_pTile2, detailTile);
    EXPECT_EQ(Observer(p), shown);

    EXPECT_TRUE(center->ResumeGrellinTask(p));
    // No clock: only the centre's notice can bring the end.
    ASSERT_TRUE(toolkit_test::PumpUntilTrue([&] { return !paneTile->m_bLarge && !detailTile->m_bLarge; }, 60))
        << Status(p) << " " << p->m_nErrorCode;
    EXPECT_EQ(Status(p), PACKET_STATUS_SUCCESS);
    EXPECT_EQ(ReadFile(Cached("plan.bin")), content);
    EXPECT_EQ(detailTile->m_strPath, Utf8ToWide(Cached("plan.bin")));
    EXPECT_EQ(paneTile->m_strPath, detailTile->m_strPath);
    ::DestroyWindow(shown->GetHWND());
    DuiPumpPending();
}

// Dragging out a large tile of a detail window: one never downloaded is
// fetched into the cache and nothing more; a paused one goes on, and no
// second download starts.
TEST_F(LargeDownloads, DraggedLargeTileDownloadsIntoTheCacheOrGoesOn)
{
    const std::wstring link = PeerLink("deck.bin", 2 * kMiB + 1);
    ASSERT_FALSE(link.empty());
    // Forgets what was recorded so far, so the check at the end sees only what happens from the
    // drag on.
    opener->Forget();
    CEmailDetail* d = OpenDetail(L"deck.bin", link);
    ASSERT_NE(d, nullptr);
    auto* list = static_cast<CAttachmentList*>(d->m_pTiles);
    CAttachmentListElement* tile = AttachmentTilesOf(list).at(0);
    ASSERT_TRUE(tile->m_bLarge);

    peer->ScriptDelay("/cnode/rangeDownload", std::chrono::milliseconds(1000));
    // The same 2 comes back when the drag starts a download and when it resumes a paused one; the
    // number of downloads tells the two apart.
    EXPECT_EQ(list->PrepareDragItem(0), 2);
    PacketPtr p = Download();
    ASSERT_TRUE(p);
    EXPECT_EQ(p->m_strCopyToPath, "0");
    EXPECT_EQ(p->m_pTile2, tile);
    EXPECT_EQ(Observer(p), d);
    EXPECT_TRUE(center->PauseTransferTask(p));
    ASSERT_TRUE(PumpUntilTrue([&] { return Status(p) == PACKET_STATUS_PAUSED; }, 30)) << Status(p);

    // Paused: the drag resumes it.
    EXPECT_EQ(list->PrepareDragItem(0), 2);
    EXPECT_EQ(Download(1), nullptr);
    ASSERT_TRUE(PumpUntilTrue([&] { return !tile->m_bLarge; }, 60)) << Status(p) << " " << p->m_nErrorCode;
    EXPECT_EQ(ReadFile(Cached("deck.bin")), content);
    // Fetched for the drag, not opened.
    PumpUntilTrue([] { return false; }, 1);
    EXPECT_EQ(opener->Opened().find("deck.bin"), std::string::npos);
    ::DestroyWindow(d->GetHWND());
    DuiPumpPending();
}

} // namespace
