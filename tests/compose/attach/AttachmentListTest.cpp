// The attachment tile list in an offscreen window: grid, selection, wheel
// glide, hover and selected backgrounds, lookups, removal and drag-out.
#include "client/ui/compose/AttachmentList.h"
#include "client/ui/compose/AttachmentListElement.h"
#include "client/ui/compose/AttachmentOpen.h"
#include "client/ui/compose/LargeAttachmentDownload.h"
#include "platform/grellin/Grellin.h"
#include "client/ui/frame/UIText.h"
#include "common/StringConversion.h"

#include "frame/Reference.h"
#include "mailview/MailViewTestWindow.h"

#include "platform/dui/Clipboard.h"
#include "platform/dui/DragDrop.h"
#include "platform/dui/Offscreen.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace DuiLib;
namespace fs = std::filesystem;

namespace {

// %W and %A are filled in by Layout. The area starts at 42 pixels, exactly one tile high, so a
// second row of tiles can't fit unless the area grows. The empty Control below takes the rest of
// the 300 pixels.
const wchar_t kLayout[] = LR"(<?xml version="1.0" encoding="utf-8"?>
<Window size="%W,300">
  <Font id="0" name="Noto Sans" size="12" default="true"/>
  <VerticalLayout bkcolor="#FFF4F6F8">
    <HorizontalLayout name="area" height="42">
      <AttachmentList name="attachlist" %A/>
    </HorizontalLayout>
    <Control/>
  </VerticalLayout>
</Window>
)";

// Each placeholder is two characters long and is replaced once. A placeholder missing from kLayout
// would make find return npos and replace throw std::out_of_range.
std::wstring Layout(int width, const std::wstring& attributes)
{
    std::wstring s = kLayout;
    s.replace(s.find(L"%W"), 2, std::to_wstring(width));
    s.replace(s.find(L"%A"), 2, attributes);
    return s;
}

// Each test opens its own window through Open and fills it through Add. Message boxes go to a
// recorder instead of the screen, and cached files live in a folder of this process.
class AttachmentListTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const char* bin = std::getenv("MAIL_BIN_DIR");
        CPaintManagerUI::SetResourcePath(DuiFromUtf8(std::string(bin ? bin : "bin") + "/skin/").c_str());
        // The process id keeps test processes that run side by side out of each other's folders.
        // The folder is removed first, since an earlier process with the same id may have left
        // files there.
        root = fs::temp_directory_path() / ("attach-list-" + std::to_string(getpid()));
        fs::remove_all(root);
        fs::create_directories(root / "m1");
        // Each text is set to its own id in angle brackets, so an expected string such as
        // "<10302>|<10203>gone.txt" shows which text went where.
        for (UINT id : {10201u, 10202u, 10203u, 10204u, 10301u, 10302u, 10002u, 10003u})
            UIText.Set(id, L"<" + std::to_wstring(id) + L">");
        // The host is copied before its box is replaced, so that TearDown can restore the real
        // one. The recorder captures this and must not outlive the fixture.
        host = GetAttachmentHost();
        GetAttachmentHost().box = [this](const std::wstring& text, const std::wstring& caption) {
            boxes.push_back(caption + L"|" + text);
        };
    }
    // The window is null when a test has already reset it. Otherwise it is closed and its pending
    // messages are run while the host and the folder still exist.
    void TearDown() override
    {
        if (wnd) {
            wnd->Close();
            DuiPumpPending();
        }
        GetAttachmentHost() = host;
        fs::remove_all(root);
    }
    // The layout text is held in a member, so the pointer given to the window stays valid after
    // this returns. A test that opens a second window first closes and resets the one before, and
    // the returned list must not be used after that.
    CAttachmentList* Open(int width, int mode = 2, const std::wstring& attributes = L"")
    {
        layout = Layout(width, attributes);
        wnd = std::make_unique<mailview_test::CControlsWnd>(
            layout.c_str(), L"AttachListWnd",
            mailview_test::Makers{
                {L"AttachmentList", [mode] { return new CAttachmentList(mode, nullptr); }}});
        // EXPECT and not ASSERT, because GoogleTest's fatal assertions return without a value and
        // this method returns a pointer.
        EXPECT_NE(wnd->Create(nullptr, L"attachments", WS_POPUP, 0, 0, 0, width, 300), nullptr);
        CPaintManagerUI::SetResourcePath(
            DuiFromUtf8(std::string(std::getenv("MAIL_BIN_DIR") ? std::getenv("MAIL_BIN_DIR") : "bin") +
                        "/skin/")
                .c_str());
        wnd->ShowWindow(true);
        DuiPumpPending();
        return wnd->Get<CAttachmentList>(L"attachlist");
    }
    // A cached attachment of 1536 bytes (or missing) in the mail folder.
    CAttachmentListElement* Add(CAttachmentList* list, const std::wstring& name, bool present = true,
                                bool readOnly = false)
    {
        // 1536 bytes are one and a half times 1024, which gives the "1.50KB" checked below. With
        // present false no file is written, but the item still carries the same size text.
        if (present)
            std::ofstream(root / "m1" / WideToUtf8(name)) << std::string(1536, 'x');
        EmailAttachItem item{name, L"1536", Folder(), readOnly};
        CAttachmentListElement* tile = list->AddAttachment(item, Folder(), false);
        DuiPumpPending();
        return tile;
    }
    // The closing slash lets the tests join a file name straight on to get a full path.
    std::wstring Folder() const { return Utf8ToWide((root / "m1").string() + "/"); }
    POINT CenterOf(CControlUI* c) const
    {
        RECT r = c->GetPos();
        return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }
    // modifier is 0 for a plain click, 1 for Ctrl and 2 for Shift. The key goes down before the
    // mouse click and up after it, so it covers both press and release and doesn't carry over into
    // the next click. The index must name an existing tile.
    void Click(CAttachmentList* list, int index, int modifier = 0)
    {
        const int vk = modifier == 1 ? VK_CONTROL : VK_SHIFT;
        if (modifier)
            SendMessage(wnd->GetHWND(), WM_KEYDOWN, vk, 1);
        POINT c = CenterOf(list->GetItemAt(index));
        Offscreen::Click(wnd->GetHWND(), c.x, c.y);
        if (modifier)
            SendMessage(wnd->GetHWND(), WM_KEYUP, vk, 1);
        DuiPumpPending();
    }
    // Copies the indices into a vector so that they can be compared with a literal list. They come
    // in ascending order, not in the order of the clicks.
    std::vector<int> Selected(CAttachmentList* list) const
    {
        return {list->SelectedIndices().begin(), list->SelectedIndices().end()};
    }

    fs::path root;
    std::wstring layout;
    std::unique_ptr<mailview_test::CControlsWnd> wnd;
    // The host as it was before SetUp swapped its message box.
    AttachmentHost host;
    // One entry for each message box, as caption, a bar and the text.
    std::vector<std::wstring> boxes;
};

TEST_F(AttachmentListTest, LaysTilesOutInAGridAndGrowsTheAreaOnce)
{
    // A column step is 210 pixels: a tile of 200 and a gap of 10. At 420 the second tile runs from
    // 215 to 415 and still fits. At 150 not even one step fits, yet one column is kept, so two
    // tiles need two rows.
    const struct
    {
        int width;
        int tiles;
        int columns;
        int grownHeight;
    } cases[] = {
        {420, 3, 2, 99}, // two rows: the area grows to twice the tile height plus 15
        {420, 2, 2, 42}, // one row: no growth
        {150, 2, 1, 99}, // narrower than one column step: still one column
    };
    for (const auto& c : cases) {
        // Width and tile count become one number, so a failure in the first case is traced as
        // 4203.
        SCOPED_TRACE(c.width * 10 + c.tiles);
        CAttachmentList* list = Open(c.width);
        for (int i = 0; i < c.tiles; ++i)
            Add(list, L"f" + std::to_wstring(i) + L".txt");
        CControlUI* area = wnd->Find(L"area");
        EXPECT_EQ(area->GetFixedHeight(), c.grownHeight);
        // Tag 5 marks an area that has already grown. It stays 0 while a single row is enough.
        EXPECT_EQ(area->GetTag(), c.grownHeight == 99 ? 5u : 0u);
        const RECT client = list->GetPos();
        for (int i = 0; i < c.tiles; ++i) {
            const RECT r = list->GetItemAt(i)->GetPos();
            // For tile 2 in two columns, the column is 2 % 2 = 0 and the row is 2 / 2 = 1, so it
            // sits 5 pixels from the left and 3 + 48 = 51 from the top. A row step is the 42 pixel
            // tile and a gap of 6.
            EXPECT_EQ(r.left, client.left + 5 + 210 * (i % c.columns)) << i;
            EXPECT_EQ(r.top, client.top + 3 + 48 * (i / c.columns)) << i;
            EXPECT_EQ(r.right - r.left, 200);
            EXPECT_EQ(r.bottom - r.top, 42);
        }
        // Growth happens once: a shrunk area with tag 5 stays as it is.
        if (c.grownHeight == 99) {
            area->SetFixedHeight(42);
            DuiPumpPending();
            // Giving the list its own rectangle again asks for a new layout at the same size,
            // which is where a second growth would show.
            list->SetPos(list->GetPos());
            EXPECT_EQ(area->GetFixedHeight(), 42);
        }
        wnd->Close();
        DuiPumpPending();
        wnd.reset();
    }
}

TEST_F(AttachmentListTest, ShowsNamesSizesMarkersAndLooksUpExactNames)
{
    // In mode 2 a set read-only flag is enough for the marker, as d.txt shows, and a pdf has one
    // even with the flag clear. In mode 3 the txt with a clear flag gets the N image, while the
    // read-only zip gets none, nor does the name without extension in mode 1.
    const struct
    {
        int mode;
        const wchar_t* name;
        bool readOnly;
        bool marker;
        const wchar_t* image;
    } cases[] = {
        {2, L"a.pdf", false, true, L"ListAttach/btnReadOnlyN.png"},
        {2, L"b.pdf", true, true, L"ListAttach/btnReadOnlyY.png"},
        {2, L"c.txt", false, false, nullptr},
        {2, L"d.txt", true, true, L"ListAttach/btnReadOnlyY.png"},
        {3, L"e.txt", false, true, L"ListAttach/btnReadOnlyN.png"},
        {3, L"f.zip", true, false, nullptr},
        {1, L"noext", true, false, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.name));
        CAttachmentList* list = Open(420, c.mode);
        CAttachmentListElement* tile = Add(list, c.name, true, c.readOnly);
        ASSERT_NE(tile, nullptr);
        CControlUI* marker = tile->FindSubControl(L"btnReadOnly");
        EXPECT_EQ(marker->IsVisible(), c.marker);
        // The image is compared only where a marker is expected, because a std::wstring can't be
        // built from the null in the other rows.
        if (c.image) {
            EXPECT_EQ(std::wstring(marker->GetBkImage()), c.image);
        }
        EXPECT_EQ(tile->FindSubControl(L"attachment_large_cancel")->IsVisible(), c.mode == 3);
        wnd->Close();
        DuiPumpPending();
        wnd.reset();
    }

    CAttachmentList* list = Open(420);
    CAttachmentListElement* tile = Add(list, L"Report.docx");
    EXPECT_EQ(std::wstring(tile->FindSubControl(L"attachment_name")->GetText()), L"Report.docx");
    EXPECT_EQ(std::wstring(tile->FindSubControl(L"attachment_Info")->GetText()), L"1.50KB");
    EXPECT_EQ(std::wstring(tile->FindSubControl(L"attachment_icon")->GetToolTip()), L"Report.docx(1.50KB)");
    EXPECT_EQ(list->FindItemByName(L"Report.docx"), tile);
    // The lookup is case-sensitive: one changed letter finds nothing.
    EXPECT_EQ(list->FindItemByName(L"report.docx"), nullptr);
    EXPECT_TRUE(list->HasAttachmentNamed(L"Report.docx"));
    EXPECT_FALSE(list->HasAttachmentNamed(L"REPORT.DOCX"));
    // An empty folder field adds nothing.
    EmailAttachItem empty{L"x.txt", L"1", L"", false};
    // The refused item gives a null tile and leaves the count at the one tile added before.
    EXPECT_EQ(list->AddAttachment(empty, Folder(), false), nullptr);
    EXPECT_EQ(list->GetCount(), 1);
    // A share link is a large attachment even when large is not asked for; it has no marker.
    EmailAttachItem link{L"big.pdf", L"",
                         L"https://disk.example.org/s?shareLink=AbC&id=F1&ulid=U&size=2097152", true};
    CAttachmentListElement* large = list->AddAttachment(link, Folder(), false);
    ASSERT_NE(large, nullptr);
    EXPECT_TRUE(large->m_bLarge);
    // The item's own size field is empty, so the size comes from the link: 2097152 / 1048576 = 2,
    // shown as "2.00M" and followed by text 10204.
    EXPECT_EQ(std::wstring(large->FindSubControl(L"attachment_Info")->GetText()), L"2.00M<10204>");
    // The item is a read-only pdf, which would show a marker as an ordinary attachment in this
    // mode.
    EXPECT_FALSE(large->FindSubControl(L"btnReadOnly")->IsVisible());
    // A folder under the system's temporary folder is never taken for a link.
    EXPECT_FALSE(tile->m_bLarge);
}

TEST_F(AttachmentListTest, SelectsWithClickCtrlAndShiftByTheAnchorRules)
{
    // 700 pixels hold three columns, so the six tiles take two rows and the rightmost tile ends
    // 625 pixels from the list's left edge.
    CAttachmentList* list = Open(700);
    for (int i = 0; i < 6; ++i)
        Add(list, L"s" + std::to_wstring(i) + L".txt");
    // The plain click makes tile 3 the anchor. Shift then selects everything between the anchor
    // and the clicked tile, and leaves the anchor in place.
    Click(list, 3);
    Click(list, 1, 2);
    EXPECT_EQ(Selected(list), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(list->Anchor(), 3);
    // The new range 3 to 5 replaces the old one, so 1 and 2 drop out instead of joining it.
    Click(list, 5, 2);
    EXPECT_EQ(Selected(list), (std::vector<int>{3, 4, 5}));
    EXPECT_EQ(list->Anchor(), 3);

    Click(list, 4, 1); // Ctrl on a selected tile takes it out
    EXPECT_EQ(Selected(list), (std::vector<int>{3, 5}));
    Click(list, 0, 1);
    EXPECT_EQ(Selected(list), (std::vector<int>{0, 3, 5}));
    // A plain click drops the whole former selection and moves the anchor to the clicked tile.
    Click(list, 2);
    EXPECT_EQ(Selected(list), (std::vector<int>{2}));
    EXPECT_EQ(list->Anchor(), 2);
    // The selection is held in three places that must agree: the flag and colour of the tile, and
    // the flag in the list's record.
    for (int i = 0; i < 6; ++i) {
        auto* tile = static_cast<CAttachmentListElement*>(list->GetItemAt(i));
        EXPECT_EQ(tile->m_bSelected, i == 2) << i;
        EXPECT_EQ(tile->GetBkColor(), i == 2 ? kTileSelectedColor : kTileNormalColor) << i;
        EXPECT_EQ(list->Records()[i].bSelected, i == 2) << i;
    }

    // Hover colours a tile that is not selected; a selected one keeps its colour.
    auto* plain = static_cast<CAttachmentListElement*>(list->GetItemAt(0));
    auto* chosen = static_cast<CAttachmentListElement*>(list->GetItemAt(2));
    POINT p = CenterOf(plain), s = CenterOf(chosen);
    Offscreen::MouseMove(wnd->GetHWND(), p.x, p.y);
    EXPECT_EQ(plain->GetBkColor(), kTileHoverColor);
    Offscreen::MouseMove(wnd->GetHWND(), s.x, s.y);
    EXPECT_EQ(plain->GetBkColor(), kTileNormalColor);
    EXPECT_EQ(chosen->GetBkColor(), kTileSelectedColor);
    // This point lies well below the tile area, so the pointer leaves the list altogether.
    Offscreen::MouseMove(wnd->GetHWND(), 5, 280);
    EXPECT_EQ(chosen->GetBkColor(), kTileSelectedColor);

    // A release outside every tile keeps the selection.
    Offscreen::Click(wnd->GetHWND(), 690, 30);
    EXPECT_EQ(Selected(list), (std::vector<int>{2}));

    // The pointer now rests outside the tiles, so the picture shows the selected colour on tile 2
    // and no hover colour.
    Offscreen::Screenshot(wnd->GetHWND(), (root / "grid.png").string());
    frame_test::ExpectMatchesReference((root / "grid.png").string(), "grid_selection.png",
                                       "tests/compose/references");
}

TEST_F(AttachmentListTest, WheelGlidesBrakesClampsAndStopsAtTheTop)
{
    // Time now moves only through AdvanceClock, so the speeds below can be read before a timer
    // tick changes them.
    Offscreen::SetAutoAdvance(false);
    CAttachmentList* list = Open(440, 2, L"vscrollbar=\"true\"");
    for (int i = 0; i < 30; ++i)
        Add(list, L"w" + std::to_wstring(i) + L".txt");
    // The area has already grown when the second row began, so this height stays. Thirty tiles in
    // two columns need 15 rows of 48, far more than 120 pixels, which gives the list something to
    // scroll.
    wnd->Find(L"area")->SetFixedHeight(120);
    DuiPumpPending();
    ASSERT_GT(list->GetScrollRange().cy, 0);
    list->SetScrollPos({0, 30});
    DuiPumpPending();
    POINT c = CenterOf(list->GetItemAt(0));
    // At scroll position 30 the centre of tile 0 is 3 + 21 - 30 = -6, above the list's top edge. A
    // point 20 pixels inside the list is used instead, so that the wheel reaches it.
    c.y = list->GetPos().top + 20;

    Offscreen::Wheel(wnd->GetHWND(), c.x, c.y, 120);
    EXPECT_EQ(list->WheelSpeed(), 8);
    EXPECT_EQ(list->WheelTotal(), 10);
    EXPECT_EQ(list->WheelRemaining(), 10);
    Offscreen::Wheel(wnd->GetHWND(), c.x, c.y, -120); // brakes: residual 8, minus 12
    EXPECT_EQ(list->WheelSpeed(), -4);
    EXPECT_EQ(list->WheelTotal(), 10);
    // Many turns one way run into the limits: the speed stops at 100 and the total at 50. The 60
    // turns back first use up that speed and then reach -100.
    for (int i = 0; i < 40; ++i)
        Offscreen::Wheel(wnd->GetHWND(), c.x, c.y, 120);
    EXPECT_EQ(list->WheelSpeed(), 100);
    EXPECT_EQ(list->WheelTotal(), 50);
    for (int i = 0; i < 60; ++i)
        Offscreen::Wheel(wnd->GetHWND(), c.x, c.y, -120);
    EXPECT_EQ(list->WheelSpeed(), -100);

    // Upward from 30: the glide reaches the top and stops there, timer gone.
    list->SetScrollPos({0, 30});
    for (int i = 0; i < 30; ++i)
        Offscreen::Wheel(wnd->GetHWND(), c.x, c.y, 120);
    // The loop ends once the glide has stopped. Its bound of 80 steps of 50 ms keeps a glide that
    // never stops from hanging the test.
    for (int i = 0; i < 80 && list->WheelSpeed() != 0; ++i) {
        Offscreen::AdvanceClock(50);
        DuiPumpPending();
    }
    EXPECT_EQ(list->GetScrollPos().cy, 0);
    EXPECT_EQ(list->WheelSpeed(), 0);
    EXPECT_EQ(list->WheelRemaining(), 0);
    wnd->TakeLog();
    // A timer still running would move the list away from 20 within these 250 ms.
    list->SetScrollPos({0, 20});
    for (int i = 0; i < 5; ++i) {
        Offscreen::AdvanceClock(50);
        DuiPumpPending();
    }
    EXPECT_EQ(list->GetScrollPos().cy, 20) << "no tick after the stop";
}

TEST_F(AttachmentListTest, DragsTheSelectedCachedFilesAndReportsTheRest)
{
    CAttachmentList* list = Open(700);
    Add(list, L"first.txt");
    Add(list, L"second.txt");
    // This tile has no file behind it, so it can be selected but not dragged out.
    Add(list, L"gone.txt", false);
    Add(list, L"third.txt");
    Click(list, 1);
    Click(list, 2, 1);
    Click(list, 3, 1);
    const HWND h = wnd->GetHWND();
    POINT p = CenterOf(list->GetItemAt(1));
    // The press lands on a tile that is already selected and must not reduce the selection to it,
    // or third.txt would not be dragged along.
    Offscreen::MouseDown(h, p.x, p.y);
    Offscreen::MouseMove(h, p.x + 20, p.y);
    DuiPumpPending();
    // The record of the last drag may still hold files from an earlier test, so it need not be
    // empty. It only must not begin with this test's file.
    EXPECT_TRUE(Offscreen::LastDraggedFiles().empty() ||
                Offscreen::LastDraggedFiles().front() != Folder() + L"second.txt")
        << "exactly 20 pixels starts nothing";
    Offscreen::MouseMove(h, p.x + 21, p.y);
    DuiPumpPending();
    // The files come in tile order without the missing one, and the same list is put on the
    // clipboard.
    const std::vector<std::wstring> dragged = {Folder() + L"second.txt", Folder() + L"third.txt"};
    EXPECT_EQ(Offscreen::LastDraggedFiles(), dragged);
    std::vector<std::wstring> clip;
    ASSERT_TRUE(DuiGetClipboardFiles(clip));
    EXPECT_EQ(clip, dragged);
    // The missing file is reported only after the button is released, not while the drag is going
    // on.
    EXPECT_TRUE(boxes.empty());
    Offscreen::MouseUp(h, p.x + 21, p.y);
    DuiPumpPending();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], L"<10302>|<10203>gone.txt<10202><10301>");
    // After the release only the tile that was pressed stays selected.
    EXPECT_EQ(Selected(list), (std::vector<int>{1}));

    // Taking out the first tile keeps records and tiles in step.
    list->Remove(list->GetItemAt(0));
    DuiPumpPending();
    // third.txt moves from index 3 to 2, both in the records and in the tile's own index. A stale
    // index would make the next drag take the wrong file.
    ASSERT_EQ(list->Records().size(), 3u);
    EXPECT_EQ(list->Records()[2].strPath, Folder() + L"third.txt");
    EXPECT_EQ(static_cast<CAttachmentListElement*>(list->GetItemAt(2))->m_nIndex, 2);
    Click(list, 2);
    p = CenterOf(list->GetItemAt(2));
    Offscreen::MouseDown(h, p.x, p.y);
    // The pointer moves only downwards here, so the drag distance counts vertically as well.
    Offscreen::MouseMove(h, p.x, p.y + 30);
    Offscreen::MouseUp(h, p.x, p.y + 30);
    DuiPumpPending();
    EXPECT_EQ(Offscreen::LastDraggedFiles(), std::vector<std::wstring>{Folder() + L"third.txt"});
}

TEST_F(AttachmentListTest, LargeTileInADragGoesOnWithItsDownloadAndIsNamed)
{
    CAttachmentList* list = Open(700);
    Add(list, L"notes.txt");
    CAttachmentListElement* big = list->AddAttachment(
        {L"big.iso", L"9000000", L"http://127.0.0.1:9/link?shareLink=c&id=d-1&ulid=d-1&size=9000000", false},
        Folder(), false);
    ASSERT_TRUE(big && big->m_bLarge);
    std::vector<std::shared_ptr<CGrellinPacket>> resumed;
    AttachmentDownloadCalls& calls = GetAttachmentDownloadCalls();
    // The copy is put back at the end of the test, because the recorder set next refers to the
    // local vector.
    const AttachmentDownloadCalls kept = calls;
    calls.resume = [&](std::shared_ptr<CGrellinPacket>& p) {
        resumed.push_back(p);
        return true;
    };
    // A paused or failed download is resumed once, and a running one is left alone. Without a
    // download nothing is resumed. In all four cases the message names the large file.
    struct Case
    {
        const char* what;
        int status; // -1: no download bound
        size_t resumes;
    } cases[] = {{"paused", PACKET_STATUS_PAUSED, 1},
                 {"failed", PACKET_STATUS_FAILED, 1},
                 {"running", PACKET_STATUS_RUNNING, 0},
                 {"none", -1, 0}};
    const HWND h = wnd->GetHWND();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        resumed.clear();
        boxes.clear();
        std::shared_ptr<CGrellinPacket> p;
        if (c.status >= 0) {
            p = CGrellin::GetPacketTransfer();
            p->m_nTaskType = 2;
            // The status is set before binding, so the tile meets the packet already in the state
            // under test.
            p->m_nPacketStatus = c.status;
            BindTileToPacket(big, p, 2);
        }
        // The plain click clears what the case before left selected, and Ctrl then adds the large
        // tile.
        Click(list, 0);
        Click(list, 1, 1);
        const POINT at = CenterOf(list->GetItemAt(0));
        Offscreen::MouseDown(h, at.x, at.y);
        Offscreen::MouseMove(h, at.x + 30, at.y);
        Offscreen::MouseUp(h, at.x + 30, at.y);
        DuiPumpPending();
        EXPECT_EQ(Offscreen::LastDraggedFiles(), std::vector<std::wstring>{Folder() + L"notes.txt"});
        // A fatal check, because the first entry is read right after it.
        ASSERT_EQ(resumed.size(), c.resumes);
        if (c.resumes) {
            EXPECT_EQ(resumed[0], p);
        }
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_NE(boxes[0].find(L"<10201>big.iso<10202>"), std::wstring::npos) << WideToUtf8(boxes[0]);
        // Unbinding lets the next case start without a download, which the last case relies on.
        if (p)
            UnbindTile(big);
    }
    calls = kept;
}

} // namespace
