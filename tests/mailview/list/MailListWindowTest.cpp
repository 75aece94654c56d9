// The mail list in an offscreen window over a folder of synthetic mails:
// selection by clicks and keys, sorting by captions, icon clicks, the compact
// layout and dragging mails out as .eml files.
#include "client/center/ControlCenterAccess.h"
#include "client/engine/center/ControlCenter.h"
#include "client/ui/mailview/EmailWnd.h"
#include "client/ui/mailview/MailList.h"
#include "client/ui/frame/UIText.h"
#include "client/engine/BuiltinTextTables.h"

#include "mailview/MailViewTestWindow.h"
#include "toolkit/ImageDiff.h"

#include "platform/dui/Clipboard.h"
#include "platform/dui/Dialogs.h"
#include "platform/dui/DragDrop.h"
#include "platform/dui/Offscreen.h"

#include <gtest/gtest.h>

#include <cairo.h>

#include <atomic>
#include <filesystem>
#include <fstream>

using namespace DuiLib;
using namespace toolkit_test;
namespace fs = std::filesystem;

namespace {

using CListWnd = mailview_test::CControlsWnd;

// The list's captions in English (the built-in Chinese ones without).
const std::pair<UINT, const wchar_t*> kEnglishCaptions[] = {
    {10015, L"Sender"},  {10016, L"Subject"},   {10017, L"Date"},     {10018, L"Size"},
    {10019, L"Sorting"}, {10020, L"Recipient"}, {10021, L"In folder"}};

// Each test starts from twelve fresh mails and a new window. The mails, the sort state, the
// captions and the header layout live in globals that outlast a test, so a test that changes the
// header layout or the selected folder puts them back itself.
class MailListWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Set before the window is created and cleared after it is deleted, so the pointer stays
        // valid for as long as the list lives.
        g_pEmailWnd = &panel;
        folder = fs::temp_directory_path() / ("maillist_" + std::to_string(getpid()));
        fs::remove_all(folder);
        g_EmailEnvelopVector.clear();
        // Mail i sits at vector index i with ID 100 + i and the date of May 1 + i. Sorted newest
        // first, row r therefore shows index 11 - r: row 0 is ID 111 and row 6 is mail 5.
        for (int i = 0; i < kMails; ++i) {
            MailEnvelope m;
            m.ID = 100 + i;
            m.mFrom = L"sender" + std::to_wstring(i);
            // Mails 0 to 2 share one subject, and its colon cannot stay in a file name; the drag
            // test needs both to check how the names are made.
            m.mSubject = i < 3 ? L"Re: x" : L"mail " + std::to_wstring(i);
            wchar_t date[32];
            swprintf(date, 32, L"2017-05-%02d 10:30:00", 1 + i);
            m.mCreateDate = date;
            // Sizes fall from 12000 to 1000 while the dates rise, so sorting by size, largest
            // first, exactly reverses the opening order.
            m.mSize = (kMails - i) * 1000;
            m.mIsRead = i % 2 == 0;
            if (i != 5) {
                // Every mail but one has its cached copy.
                fs::path cache = folder / ("m" + std::to_string(i));
                fs::create_directories(cache);
                std::ofstream(cache / ("m" + std::to_string(i) + ".eml")) << "Subject: " << i << "\r\n\r\n";
                // The field holds the cache directory with a trailing slash, not the file itself;
                // the copy inside is named after the directory, as in m3/m3.eml.
                m.mSourceSaveFile = cache.wstring() + L"/";
            }
            g_EmailEnvelopVector.push_back(m);
        }
        wnd = new CListWnd(mailview_test::kMailListLayout, L"MailListWnd",
                           {{L"MailList", [] { return new CMailList; }}});
        // At 700 pixels the rows use the one-line layout; tests of the compact one resize the
        // window first.
        ASSERT_NE(wnd->Create(nullptr, L"list", WS_POPUP, 0, 0, 0, 700, 520), nullptr);
        wnd->ShowWindow(true);
        list = wnd->Get<CMailList>(L"maillist");
        ASSERT_NE(list, nullptr);
        // The tables that map rows to vector indexes are reset and sorted before the rows are
        // shown. Tests that replace the mails repeat these three calls in the same order, since
        // the old mapping fits the old vector.
        list->ResetSortIndexTables();
        list->SortCurrentColumn();
        list->ShowRows(kMails, false);
        DuiPumpPending();
        // Drops the notifications logged while the window was set up, so a test sees those of its
        // own input.
        wnd->TakeLog();
    }
    void TearDown() override
    {
        // The captions are process-wide, so the built-in ones are restored for the next test. This
        // has to come before the window closes, because SwitchLanguage refreshes the header
        // through the list.
        if (captionsSwitched) {
            SwitchLanguage(false);
            ResetMailListHeaderLayout();
        }
        wnd->Close();
        // Lets messages still queued by the close run while the window object exists.
        DuiPumpPending();
        delete wnd;
        g_pEmailWnd = nullptr;
        // Screenshots and dragged copies are written below this folder too, so they go along with
        // the cached mails.
        fs::remove_all(folder);
    }

    // Takes the vertical middle of the row as it is laid out now, so a row far down a long list
    // must be scrolled into view first. The default x lies clear of the read and flag icons, where
    // a click would change the mail instead of the selection.
    POINT RowPoint(int row, int x = 300)
    {
        RECT r = list->GetItemAt(row)->GetPos();
        return {x, (r.top + r.bottom) / 2};
    }
    // Modifiers are sent as key messages around the click, released in the reverse order, so none
    // stays pressed for the next call. Pending messages are run before returning, and callers can
    // check the result at once.
    void Click(int row, bool ctrl = false, bool shift = false)
    {
        HWND h = wnd->GetHWND();
        if (ctrl)
            ::SendMessage(h, WM_KEYDOWN, VK_CONTROL, 1);
        if (shift)
            ::SendMessage(h, WM_KEYDOWN, VK_SHIFT, 1);
        POINT p = RowPoint(row);
        Offscreen::Click(h, p.x, p.y);
        if (shift)
            ::SendMessage(h, WM_KEYUP, VK_SHIFT, 1);
        if (ctrl)
            ::SendMessage(h, WM_KEYUP, VK_CONTROL, 1);
        DuiPumpPending();
    }
    std::set<int> Selected() const { return list->GetSelectedRows(); }
    // Goes from the row through the current sort order to the vector index and on to the ID, so
    // the answer for the same row changes when the sorting does.
    int32_t MailOfRow(int row) const { return g_EmailEnvelopVector[EnvelopeIndexOfRow(row)].ID; }

    // As the panel's language switch renews the captions.
    void SwitchLanguage(bool english)
    {
        // Tells TearDown to restore the captions, even if the test stops early.
        captionsSwitched = true;
        for (const auto& [id, word] : kEnglishCaptions)
            UIText.Set(id, english ? word : L"");
        // Derived texts are rebuilt from the words just set, so the loop has to run first; for
        // Chinese the built-in tables are stored instead. The header shows the change after
        // RefreshHeaderTexts.
        if (english)
            RebuildDerivedTexts();
        else
            StoreDerivedTextTables(BuiltinDerivedTextTables());
        list->RefreshHeaderTexts();
        DuiPumpPending();
    }
    CListHeaderItemUI* FolderCaption() const
    {
        return static_cast<CListHeaderItemUI*>(g_pMailListHeader->GetItemAt(kColFolder));
    }
    int FolderWidth() const
    {
        const RECT r = FolderCaption()->GetPos();
        return r.right - r.left;
    }
    // The folder caption's ink on the screen: one line, inside the item
    // less its text padding.
    void ExpectFolderCaptionWhole()
    {
        const std::string shot = (folder / "folder-caption.png").string();
        // A failed ASSERT returns from this helper alone; the calling test goes on with its next
        // step.
        ASSERT_TRUE(Offscreen::Screenshot(wnd->GetHWND(), shot));
        const RECT r = FolderCaption()->GetPos();
        const toolkit_test::DarkBox ink = toolkit_test::DarkBoxOfPng(shot, r.left, r.top, r.right, r.bottom);
        ASSERT_FALSE(ink.Empty()) << "no caption drawn";
        // The box encloses all dark pixels of the caption, so a wrapped second line would show up
        // as extra height.
        EXPECT_LE(ink.Height(), 18) << "more than one line";
        const RECT pad = FolderCaption()->GetTextPadding();
        // Both comparisons are strict: ink that touches the edge of the padding counts as cut.
        // With a right edge of 700 and a right padding of 5, the ink must end below 694.
        EXPECT_GT(ink.left, r.left + pad.left) << "cut at the left";
        EXPECT_LT(ink.right, r.right - pad.right - 1) << "cut at the right";
    }
    // Clicks the middle of the caption, away from the separator at its left edge, which would
    // start a drag. The folder column must be showing, and it stays the sort column until
    // HideFolderColumn sets the date again.
    void SortByFolder()
    {
        const RECT r = FolderCaption()->GetPos();
        Offscreen::Click(wnd->GetHWND(), (r.left + r.right) / 2, (r.top + r.bottom) / 2);
        DuiPumpPending();
        ASSERT_EQ(g_nMailSortColumn, kColFolder);
    }
    // Besides hiding the column, this writes the opening sort state straight into the globals and
    // refreshes the captions, so the next pass of a loop starts with the folder caption unsorted.
    void HideFolderColumn()
    {
        list->SetFolderMode(-1, 0);
        g_nMailSortColumn = kColDate;
        g_bMailSortDescending = true;
        list->RefreshHeaderTexts();
        DuiPumpPending();
    }

    static constexpr int kMails = 12;
    bool captionsSwitched = false;
    CEmailWnd panel;
    fs::path folder;
    // Created in SetUp and deleted by hand in TearDown; the list below is looked up in it by name
    // and is not deleted separately.
    CListWnd* wnd = nullptr;
    CMailList* list = nullptr;
};

TEST_F(MailListWindow, OpensNewestFirstAndSelectsByClicksAndKeys)
{
    EXPECT_EQ(g_nMailSortColumn, kColDate);
    EXPECT_TRUE(g_bMailSortDescending);
    EXPECT_EQ(MailOfRow(0), 100 + kMails - 1);
    // The sort arrow is part of the caption's text as an image name, so it can be checked with
    // Find, which gives -1 when it is absent.
    EXPECT_NE(g_pMailListHeader->GetItemAt(kColDate)->GetText().Find(L"listheaderdesc"), -1);

    // A plain click selects the row alone, reports itemselect and sets the anchor for the
    // Shift+clicks that follow.
    Click(3);
    EXPECT_EQ(Selected(), (std::set<int>{3}));
    auto log = wnd->TakeLog();
    EXPECT_NE(std::find(log.begin(), log.end(), L"itemselect:maillist"), log.end());

    Click(7, false, true);
    EXPECT_EQ(Selected(), (std::set<int>{3, 4, 5, 6, 7}));
    EXPECT_EQ(list->GetCurSel(), 7);
    // The range is measured again from the anchor at row 3, not from the last click at 7, so rows
    // 4 to 7 drop out.
    Click(1, false, true);
    EXPECT_EQ(Selected(), (std::set<int>{1, 2, 3}));

    Click(9, true);
    EXPECT_EQ(Selected(), (std::set<int>{1, 2, 3, 9}));
    // Ctrl toggles: row 9 was added by the click before, and row 2, already selected, is taken
    // out.
    Click(2, true);
    EXPECT_EQ(Selected(), (std::set<int>{1, 3, 9}));
    // This log covers the Shift and Ctrl clicks since the last TakeLog; neither kind reports
    // itemselect.
    log = wnd->TakeLog();
    EXPECT_EQ(std::find(log.begin(), log.end(), L"itemselect:maillist"), log.end());

    // A right click on a selected row keeps the selection; on another, it alone.
    POINT p = RowPoint(3);
    Offscreen::RightClick(wnd->GetHWND(), p.x, p.y);
    DuiPumpPending();
    EXPECT_EQ(Selected(), (std::set<int>{1, 3, 9}));
    p = RowPoint(6);
    Offscreen::RightClick(wnd->GetHWND(), p.x, p.y);
    DuiPumpPending();
    EXPECT_EQ(Selected(), (std::set<int>{6}));
    log = wnd->TakeLog();
    EXPECT_NE(std::find(log.begin(), log.end(), L"menu:maillist"), log.end());

    // Each key starts from the row the one before it reached, so the order matters: Home to 0, two
    // Downs to 2, Up to 1, End to 11, Up to 10.
    const struct {
        int vk;
        int row;
    } keys[] = {{VK_HOME, 0}, {VK_DOWN, 1}, {VK_DOWN, 2}, {VK_UP, 1}, {VK_END, kMails - 1}, {VK_UP, kMails - 2}};
    for (const auto& k : keys) {
        Offscreen::Key(wnd->GetHWND(), k.vk);
        DuiPumpPending();
        EXPECT_EQ(list->GetCurSel(), k.row) << k.vk;
        EXPECT_EQ(Selected(), (std::set<int>{k.row})) << k.vk;
    }
    // Emptied first, so the activation found below can only come from the Enter key.
    wnd->TakeLog();
    Offscreen::Key(wnd->GetHWND(), VK_RETURN);
    DuiPumpPending();
    log = wnd->TakeLog();
    EXPECT_NE(std::find(log.begin(), log.end(), L"itemactivate:i"), log.end());

    list->SelectAll();
    EXPECT_EQ(Selected().size(), static_cast<size_t>(kMails));
}

TEST_F(MailListWindow, CaptionClicksSortAndTheSelectionFollowsTheMails)
{
    Click(2);
    Click(4, true);
    // The mails are remembered by ID because their rows change. Rows 2 and 4 hold IDs 109 and 107;
    // sorted by size, largest first, these stand at rows 9 and 7, and the second click brings them
    // back to 2 and 4.
    const std::set<int32_t> ids = {MailOfRow(2), MailOfRow(4)};
    auto selectedIds = [&] {
        std::set<int32_t> s;
        for (int r : Selected())
            s.insert(MailOfRow(r));
        return s;
    };
    CControlUI* size = g_pMailListHeader->GetItemAt(kColSize);
    RECT r = size->GetPos();
    const int x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
    // The first click on another column sorts it descending; the second one, on the same spot,
    // turns the direction round.
    Offscreen::Click(wnd->GetHWND(), x, y);
    DuiPumpPending();
    EXPECT_EQ(g_nMailSortColumn, kColSize);
    EXPECT_TRUE(g_bMailSortDescending);
    EXPECT_EQ(g_EmailEnvelopVector[EnvelopeIndexOfRow(0)].mSize, kMails * 1000);
    EXPECT_EQ(selectedIds(), ids);
    Offscreen::Click(wnd->GetHWND(), x, y);
    DuiPumpPending();
    EXPECT_FALSE(g_bMailSortDescending);
    EXPECT_EQ(g_EmailEnvelopVector[EnvelopeIndexOfRow(0)].mSize, 1000);
    EXPECT_EQ(selectedIds(), ids);
    EXPECT_NE(size->GetText().Find(L"listheaderasce"), -1);
    // The arrow has moved: the date caption, which had it at the start, must have lost it.
    EXPECT_EQ(g_pMailListHeader->GetItemAt(kColDate)->GetText().Find(L"listheaderdesc"), -1);
}

TEST_F(MailListWindow, IconClicksChangeTheMailAndNotTheSelection)
{
    auto* row = static_cast<CMailListContainerElement*>(list->GetItemAt(4));
    // The index is taken before the clicks, so the checks look at the same mail whatever the list
    // does. Row 4 is mail 7, which starts unread.
    const int32_t index = EnvelopeIndexOfRow(4);
    const bool read = g_EmailEnvelopVector[index].mIsRead;
    const bool flag = g_EmailEnvelopVector[index].mIsFlag;
    for (int tag : {kColRead, kColFlag}) {
        RECT r = row->Label(1, tag)->GetPos();
        Offscreen::Click(wnd->GetHWND(), (r.left + r.right) / 2, (r.top + r.bottom) / 2);
        DuiPumpPending();
    }
    EXPECT_EQ(g_EmailEnvelopVector[index].mIsRead, !read);
    EXPECT_EQ(g_EmailEnvelopVector[index].mIsFlag, !flag);
    EXPECT_TRUE(Selected().empty());
}

TEST_F(MailListWindow, NarrowRowsTakeTheCompactLayout)
{
    // The switch lies between 374 and 375 pixels. The sequence crosses it in both directions, so a
    // row already built in one layout has to change to the other and back.
    const struct {
        int width;
        int height;
    } cases[] = {{374, 55}, {375, 30}, {300, 55}, {700, 30}};
    for (const auto& c : cases) {
        ::SetWindowPos(wnd->GetHWND(), nullptr, 0, 0, c.width, 520, SWP_NOMOVE | SWP_NOZORDER);
        DuiPumpPending();
        RECT r = list->GetItemAt(0)->GetPos();
        EXPECT_EQ(r.bottom - r.top, c.height) << c.width;
        // The compact layout swaps the columns' captions for a single sorting caption, so exactly
        // one of these two is visible at each width.
        EXPECT_EQ(g_pMailListHeader->GetItemAt(kColSorting)->IsVisible(), c.height == 55) << c.width;
        EXPECT_EQ(g_pMailListHeader->GetItemAt(kColSender)->IsVisible(), c.height == 30) << c.width;
    }
}

// A row scrolled into view for the first time, or for the first time since
// the layout changed, places its labels itself: asking for a new layout of the
// list would lay out every row of the folder again at each step.
TEST_F(MailListWindow, RowsScrolledInLayOutOnlyThemselves)
{
    const int n = 3000;
    {
        // The vector is replaced under the panel's lock for the mail list, which is released
        // before the sorting and the messages below run.
        std::lock_guard<std::recursive_mutex> hold(panel.m_csMailList);
        g_EmailEnvelopVector.resize(n);
        for (int i = 0; i < n; ++i) {
            MailEnvelope m;
            m.ID = i + 1;
            m.mSubject = L"s" + std::to_wstring(i);
            m.mCreateDate = L"2016-01-01 00:00:00";
            g_EmailEnvelopVector[i] = MailRow(m);
        }
    }
    list->EnableScrollBar(true, false);
    // The tables still describe the twelve mails of SetUp and must be rebuilt before 3000 rows are
    // mapped through them.
    list->ResetSortIndexTables();
    list->SortCurrentColumn();
    list->ShowRows(n, false);
    DuiPumpPending();
    // Rows first built in view, then rows built in the other layout; last,
    // the frequent-folder group's mode, whose rows show their folder.
    const struct {
        int width;
        int line; // the line that shows the subject
        int rowHeight;
        int firstRow;
        // Mode 2 shows the folder column and mode 0 does not.
        int folderMode;
    } cases[] = {{700, 1, 30, 0, 0},    {360, 2, 55, 1500, 0}, {700, 1, 30, 1500, 0},
                 {360, 2, 55, 0, 0},    {700, 1, 30, 0, 2},    {700, 1, 30, 1500, 2},
                 {700, 1, 30, 2000, 0}, {700, 1, 30, 0, 0}};
    HWND h = wnd->GetHWND();
    for (const auto& c : cases) {
        list->SetFolderMode(c.folderMode, 0);
        ::SetWindowPos(h, nullptr, 0, 0, c.width, 520, SWP_NOMOVE | SWP_NOZORDER);
        DuiPumpPending();
        // The scroll position is in pixels, so it depends on the layout: row 1500 starts at 45000
        // in the wide one and at 82500 in the compact one.
        list->SetScrollPos({0, c.firstRow * c.rowHeight});
        DuiPumpPending();
        for (int step = 0; step < 20; ++step) {
            list->PageDown();
            // Has to be read before the messages are pumped, since a pending layout would be done
            // there and the request would no longer show.
            EXPECT_FALSE(wnd->PM().IsUpdateNeeded()) << c.width << " step " << step;
            DuiPumpPending();
        }
        // The rows now in view were built during the steps and sit where they belong.
        const RECT body = list->GetList()->GetPos();
        const int scroll = list->GetScrollPos().cy;
        int inView = 0;
        // Starts with the row cut by the upper edge and ends at the first one below the body. With
        // rows of 30 and a scroll of 45310, it begins at row 1510, whose top is 10 pixels above
        // the body.
        for (int r = scroll / c.rowHeight; r < n && r * c.rowHeight - scroll < body.bottom - body.top; ++r) {
            auto* row = static_cast<CMailListContainerElement*>(list->GetItemAt(r));
            // A row's labels are built when it comes into view; without the box there is nothing
            // to measure, so the test stops here.
            ASSERT_NE(row->m_pBox, nullptr) << c.width << " row " << r;
            ++inView;
            const RECT rr = row->GetPos();
            EXPECT_EQ(rr.top, body.top + r * c.rowHeight - scroll) << c.width << " row " << r;
            EXPECT_EQ(rr.bottom - rr.top, c.rowHeight) << c.width << " row " << r;
            const RECT label = row->Label(c.line, kColSubject)->GetPos();
            EXPECT_TRUE(label.top >= rr.top && label.bottom <= rr.bottom && label.right > label.left)
                << c.width << " row " << r;
            // Compact rows do not line up with the columns, so the comparison with the header is
            // made for the wide layout alone.
            if (c.line == 1) {
                EXPECT_EQ(label.left, g_pMailListHeader->GetItemAt(kColSubject)->GetPos().left);
                // A row shows the folder only under a shown folder column.
                EXPECT_EQ(row->Label(1, kColFolder)->IsVisible(), c.folderMode == 2)
                    << c.width << " mode " << c.folderMode << " row " << r;
            }
        }
        // Guards against a loop that found no rows and so checked nothing.
        EXPECT_GT(inView, 5) << c.width;
    }
}

TEST_F(MailListWindow, DragsTheSelectedMailsOutAsFiles)
{
    // Rows 9, 10, 11 hold the three "Re: x" mails (oldest last); row 6 is the one without a copy.
    Click(6);
    // Adding rows 9, 10 and 11 with Ctrl gives mails 2, 1 and 0, whose cached copies lie in m2, m1
    // and m0.
    Click(9, true);
    Click(10, true);
    Click(11, true);
    // A file of the user's already stands where row 10's copy would go.
    const fs::path users = folder / "m1" / "Re__ x(1).eml";
    std::ofstream(users) << "the user's";
    HWND h = wnd->GetHWND();
    POINT p = RowPoint(9);
    Offscreen::MouseDown(h, p.x, p.y);
    // Exactly 20 pixels is still a click; the move to 21 below is what starts the drag.
    Offscreen::MouseMove(h, p.x + 20, p.y);
    DuiPumpPending();
    EXPECT_FALSE(list->m_bDragPrepared);
    // The answer must be queued before that move, because the message box about the mail without a
    // copy opens while the drag is being prepared.
    Offscreen::QueueMessageBoxAnswer(IDOK);
    Offscreen::MouseMove(h, p.x + 21, p.y);
    DuiPumpPending();
    Offscreen::MouseUp(h, p.x + 21, p.y);
    DuiPumpPending();
    std::vector<std::wstring> names;
    for (const auto& f : Offscreen::LastDraggedFiles()) {
        names.push_back(fs::path(f).filename().wstring());
        EXPECT_TRUE(fs::exists(f)) << f;
    }
    // The files come in row order. The colon turns into two underscores, and repeated names are
    // numbered within the drag: row 9 has the plain name, row 10 gets (1) and row 11 gets (2).
    // Mail 5 adds no file.
    EXPECT_EQ(names, (std::vector<std::wstring>{L"Re__ x.eml", L"Re__ x(1).eml", L"Re__ x(2).eml"}));
    std::vector<std::wstring> clip;
    // The drag also leaves the same files, in the same order, on the clipboard.
    ASSERT_TRUE(DuiGetClipboardFiles(clip));
    EXPECT_EQ(clip, Offscreen::LastDraggedFiles());
    ASSERT_FALSE(Offscreen::DialogCalls().empty());
    const auto& box = Offscreen::DialogCalls().back();
    EXPECT_EQ(box.kind, L"message");
    EXPECT_NE(box.text.find(L"mail 5 \n"), std::wstring::npos);

    // A Ctrl+click deletes only a copy the drag made.
    const std::wstring made = Offscreen::LastDraggedFiles()[0];
    // The click takes row 9 out of the selection, and its dragged copy in m2 goes with it; the
    // cached m2.eml it came from must stay.
    Click(9, true);
    EXPECT_FALSE(fs::exists(made));
    EXPECT_TRUE(fs::exists(folder / "m2" / "m2.eml"));
    // Row 10's name was already taken by the user's file, so the drag did not make it and
    // deselecting the row must leave it alone.
    Click(10, true);
    EXPECT_TRUE(fs::exists(users));
    EXPECT_TRUE(fs::exists(folder / "m1" / "m1.eml"));
}

TEST_F(MailListWindow, TheMoreMailsRowFollowsTheLastMail)
{
    panel.m_nOlderMailCount = 3;
    // The extra row comes after the mails, at index 12, and is not one of the mails counted by the
    // first argument.
    list->ShowRows(kMails, true);
    DuiPumpPending();
    ASSERT_TRUE(Offscreen::Screenshot(wnd->GetHWND(), (folder / "more.png").string()));
    auto* more = static_cast<CMailListContainerElement*>(list->GetItemAt(kMails));
    EXPECT_TRUE(more->IsVisible());
    EXPECT_TRUE(more->m_bMoreRow);
    EXPECT_FALSE(static_cast<CMailListContainerElement*>(list->GetItemAt(kMails - 1))->m_bMoreRow);
    Click(0); // the keys go to the list once it has the focus
    Offscreen::Key(wnd->GetHWND(), VK_END);
    DuiPumpPending();
    // End stops at the last mail, row 11, and does not move on to the extra row at 12.
    EXPECT_EQ(list->GetCurSel(), kMails - 1);
}

TEST_F(MailListWindow, SeparatorDragsMoveOneBoundaryAndResizesKeepTheirShares)
{
    // Starts from the default column widths, since shares left by an earlier drag would change the
    // numbers below.
    ResetMailListHeaderLayout();
    HWND h = wnd->GetHWND();
    list->NeedUpdate();
    ASSERT_TRUE(Offscreen::Screenshot(h, (folder / "columns.png").string()));
    auto col = [](int c) { return g_pMailListHeader->GetItemAt(c)->GetPos(); };
    auto width = [&](int c) { return static_cast<int>(col(c).right - col(c).left); };
    // Presses at the given point, moves by dx and releases there, running the messages after the
    // move and after the release so the new widths can be read at once.
    auto drag = [&](POINT from, int dx) {
        Offscreen::MouseDown(h, from.x, from.y);
        Offscreen::MouseMove(h, from.x + dx, from.y);
        DuiPumpPending();
        Offscreen::MouseUp(h, from.x + dx, from.y);
        DuiPumpPending();
    };
    const int sizeWidth = width(kColSize);
    const RECT sizeBefore = col(kColSize);
    // Subject's separator far to the right: the date column stops at 70.
    drag({col(kColSubject).right - 2, (col(kColSubject).top + col(kColSubject).bottom) / 2}, 300);
    EXPECT_EQ(width(kColDate), 70);
    // The boundary between subject and date moves alone: size neither shifts nor changes its
    // width, and what date loses goes to subject.
    EXPECT_EQ(col(kColSize).left, sizeBefore.left);
    EXPECT_EQ(width(kColSize), sizeWidth);
    EXPECT_EQ(col(kColSubject).right, col(kColDate).left);
    // The rows follow the header.
    auto* row = static_cast<CMailListContainerElement*>(list->GetItemAt(0));
    EXPECT_EQ(row->Label(1, kColSubject)->GetPos().right, col(kColSubject).right);

    // A wider window divides by the shares the drag left.
    const double shares[4] = {1.0 * width(kColSender), 1.0 * width(kColSubject), 1.0 * width(kColDate),
                              1.0 * width(kColSize)};
    const double total = shares[0] + shares[1] + shares[2] + shares[3];
    ::SetWindowPos(h, nullptr, 0, 0, 900, 520, SWP_NOMOVE | SWP_NOZORDER);
    DuiPumpPending();
    const double wider = width(kColSender) + width(kColSubject) + width(kColDate) + width(kColSize);
    EXPECT_GT(wider, total + 150);
    // The shares are compared as fractions of the four columns' sum, with 0.01 left for rounding
    // to whole pixels. Index c - 1 relies on the sender column being number 1 and the four columns
    // following one another.
    for (int c = kColSender; c <= kColSize; ++c)
        EXPECT_NEAR(width(c) / wider, shares[c - 1] / total, 0.01) << c;
    EXPECT_EQ(col(kColCloud).right, g_pMailListHeader->GetPos().right);

    // The folder column shows at the right edge, at least as wide as its
    // minimum; dragged to 500 it comes back at 200.
    list->SetFolderMode(2, 0);
    DuiPumpPending();
    const RECT header = g_pMailListHeader->GetPos();
    EXPECT_GE(width(kColFolder), 70);
    EXPECT_EQ(col(kColFolder).right, header.right);
    EXPECT_EQ(col(kColCloud).right, col(kColFolder).left);
    // The folder column's right edge is fixed to the header's, so its separator is on the left and
    // dragging it to the left widens it.
    drag({col(kColFolder).left + 2, (header.top + header.bottom) / 2}, -450);
    EXPECT_EQ(width(kColFolder), 200);
    EXPECT_EQ(col(kColFolder).right, header.right);
    EXPECT_EQ(col(kColCloud).right, col(kColFolder).left);
    list->SetFolderMode(-1, 0);
    DuiPumpPending();
    EXPECT_EQ(col(kColCloud).right, header.right);
    // The dragged widths outlast the window, so they are reset for the tests that follow.
    ResetMailListHeaderLayout();
}

// The engine as it reports one mail being sent.
class SendingCenter : public CControlCenter
{
public:
    using CControlCenter::CControlCenter;
    // Counts each question, also those about other mails, so the test can tell how often the rows
    // are painted. It returns false for a mail that is not being sent, which leaves its row
    // without a bar.
    bool GetSendProgress(uint32_t& current, uint32_t& total, int32_t mailId) override
    {
        ++asked;
        if (mailId != sending)
            return false;
        current = done;
        total = 4000;
        return true;
    }
    std::atomic<int> asked{0};
    // The fixture's IDs start at 100, so 0 matches none of its mails and means that nothing is
    // being sent.
    int32_t sending = 0;
    uint32_t done = 1000;
};

// Rows are found by the stride, which may be larger than the width times 4. The mask drops the top
// byte and leaves red, green and blue as 0xRRGGBB. The point must lie inside the picture, as it is
// not checked.
uint32_t PixelAt(const std::string& png, int x, int y)
{
    cairo_surface_t* s = cairo_image_surface_create_from_png(png.c_str());
    const unsigned char* data = cairo_image_surface_get_data(s);
    const uint32_t px = *reinterpret_cast<const uint32_t*>(data + y * cairo_image_surface_get_stride(s) + x * 4);
    cairo_surface_destroy(s);
    return px & 0xFFFFFF;
}

TEST_F(MailListWindow, SendingFolderRowsDrawTheirProgressOnATimer)
{
    SendingCenter center((folder / "progress.sqlite").string());
    // The global points to a local object here, so it is set back to null at the end, before the
    // object goes.
    SetControlCenter(&center);
    center.sending = MailOfRow(1);
    {
        std::lock_guard<std::mutex> hold(g_CurrentAccountNameLock);
        g_CurrentAccountName = L"sender@example.test";
        g_SelectedFolderName = kSendingFolderName;
    }
    list->Invalidate();
    const std::string shot = (folder / "sending.png").string();
    ASSERT_TRUE(Offscreen::Screenshot(wnd->GetHWND(), shot));
    const RECT r = list->GetItemAt(1)->GetPos();
    const int y = (r.top + r.bottom) / 2;
    const int w = r.right - r.left;
    // A quarter of the row is green, the rest and the other rows are not.
    auto green = [](uint32_t px) { return ((px >> 8) & 0xFF) > 0xA0 && ((px >> 16) & 0xFF) < 0x60; };
    // 1000 of 4000 is a quarter, so the bar reaches past an eighth of the row and ends before its
    // middle.
    EXPECT_TRUE(green(PixelAt(shot, r.left + w / 8, y)));
    EXPECT_FALSE(green(PixelAt(shot, r.left + w / 2, y)));
    const RECT r0 = list->GetItemAt(0)->GetPos();
    EXPECT_FALSE(green(PixelAt(shot, r0.left + w / 8, (r0.top + r0.bottom) / 2)));
    // Nothing started the timer explicitly: painting a row with a bar did.
    EXPECT_TRUE(list->IsSendProgressTicking());

    // Ten ticks a second repaint it, and the bar grows with the send.
    center.done = 3000;
    const int before = center.asked;
    // The clock is simulated: ten steps of 100 ms make one second without waiting. The screenshot
    // in each step makes the list paint, and painting is what asks for the progress.
    for (int i = 0; i < 10; ++i) {
        Offscreen::AdvanceClock(100);
        DuiPumpPending();
        ASSERT_TRUE(Offscreen::Screenshot(wnd->GetHWND(), shot));
    }
    EXPECT_GE(center.asked - before, 10 * 1);
    // At least one question a step, so 10, and at most two for each of the 12 rows, so 240; more
    // would mean that a tick paints over and over.
    EXPECT_LE(center.asked - before, 10 * kMails * 2);
    // 3000 of 4000 is three quarters: the middle is now covered, and seven eighths is not yet.
    EXPECT_TRUE(green(PixelAt(shot, r.left + w / 2, y)));
    EXPECT_FALSE(green(PixelAt(shot, r.left + w * 7 / 8, y)));

    // Sent: the ticking stops after a tick without a bar.
    center.sending = 0;
    // More than one step is needed, because the timer ends on a tick that follows a paint without
    // a bar.
    for (int i = 0; i < 3; ++i) {
        Offscreen::AdvanceClock(100);
        DuiPumpPending();
        ASSERT_TRUE(Offscreen::Screenshot(wnd->GetHWND(), shot));
    }
    EXPECT_FALSE(list->IsSendProgressTicking());
    EXPECT_FALSE(green(PixelAt(shot, r.left + w / 8, y)));
    // Another folder draws no bar.
    center.sending = MailOfRow(1);
    {
        std::lock_guard<std::mutex> hold(g_CurrentAccountNameLock);
        g_SelectedFolderName = L"INBOX";
    }
    list->Invalidate();
    ASSERT_TRUE(Offscreen::Screenshot(wnd->GetHWND(), shot));
    EXPECT_FALSE(green(PixelAt(shot, r.left + w / 8, y)));
    EXPECT_FALSE(list->IsSendProgressTicking());
    SetControlCenter(nullptr);
    // Held to the end of the test while the names are cleared, so later tests do not start in a
    // selected folder.
    std::lock_guard<std::mutex> hold(g_CurrentAccountNameLock);
    g_CurrentAccountName.clear();
    g_SelectedFolderName.clear();
}

// The folder column as it shows holds its caption whole on one line, sorted
// by it or not, in Chinese (the built-in captions) and in English.
TEST_F(MailListWindow, TheFolderCaptionShowsWholeOnOneLine)
{
    ResetMailListHeaderLayout();
    for (const bool inEnglish : {false, true}) {
        SCOPED_TRACE(inEnglish ? "english" : "chinese");
        SwitchLanguage(inEnglish);
        list->SetFolderMode(2, 0);
        DuiPumpPending();
        // Unsorted comes first, because the sorting click stays in effect until the column is
        // hidden. The sorted caption also has to fit its arrow, so it needs more room.
        for (const bool sorted : {false, true}) {
            SCOPED_TRACE(sorted ? "sorted by it" : "not sorted by it");
            if (sorted)
                SortByFolder();
            ExpectFolderCaptionWhole();
        }
        HideFolderColumn();
    }
}

// A language switch while the folder column shows: the column takes the
// new caption's width, as if shown anew, unless the user dragged it.
TEST_F(MailListWindow, TheShownFolderColumnFollowsItsCaptionAcrossALanguageSwitch)
{
    ResetMailListHeaderLayout();
    // Indexed by the language flag: 0 is Chinese, 1 is English.
    int fresh[2] = {0, 0}; // newly shown, in Chinese and in English
    for (const bool english : {false, true}) {
        SwitchLanguage(english);
        list->SetFolderMode(2, 0);
        DuiPumpPending();
        fresh[english] = FolderWidth();
        HideFolderColumn();
    }
    // With equal widths, a column that ignored the switch would pass the checks below unnoticed.
    ASSERT_NE(fresh[0], fresh[1]) << "the captions need the same width";
    HWND h = wnd->GetHWND();
    for (const bool english : {false, true}) {
        for (const bool dragged : {false, true}) {
            SCOPED_TRACE(std::string(english ? "english" : "chinese") + " to the other" +
                         (dragged ? ", dragged" : ""));
            SwitchLanguage(english);
            list->SetFolderMode(2, 0);
            DuiPumpPending();
            // After a pass with a drag, this also shows that a column hidden and shown again has
            // forgotten its dragged width.
            ASSERT_EQ(FolderWidth(), fresh[english]);
            int kept = 0;
            if (dragged) {
                // Its separator, at its left edge, 40 pixels to the left.
                const RECT r = FolderCaption()->GetPos();
                const int y = (r.top + r.bottom) / 2;
                Offscreen::MouseDown(h, r.left + 2, y);
                Offscreen::MouseMove(h, r.left + 2 - 40, y);
                DuiPumpPending();
                Offscreen::MouseUp(h, r.left + 2 - 40, y);
                DuiPumpPending();
                kept = FolderWidth();
                // The drag asks for 40 more pixels; the limit of 30 leaves a little room in where
                // the separator lands.
                ASSERT_GT(kept, fresh[english] + 30);
            }
            SwitchLanguage(!english);
            // An untouched column takes the other language's fresh width, while a dragged one
            // keeps what the user gave it.
            EXPECT_EQ(FolderWidth(), dragged ? kept : fresh[!english]);
            EXPECT_EQ(FolderCaption()->GetPos().right, g_pMailListHeader->GetPos().right);
            EXPECT_EQ(g_pMailListHeader->GetItemAt(kColCloud)->GetPos().right,
                      FolderCaption()->GetPos().left);
            ExpectFolderCaptionWhole();
            SortByFolder();
            ExpectFolderCaptionWhole();
            // A resize keeps whichever width it has.
            const int width = FolderWidth();
            ::SetWindowPos(h, nullptr, 0, 0, 760, 520, SWP_NOMOVE | SWP_NOZORDER);
            DuiPumpPending();
            // Unlike the sender, subject, date and size columns, which share out the window's
            // width, this one stays as it is at 760.
            EXPECT_EQ(FolderWidth(), width);
            ::SetWindowPos(h, nullptr, 0, 0, 700, 520, SWP_NOMOVE | SWP_NOZORDER);
            DuiPumpPending();
            HideFolderColumn();
        }
    }
}

// Far past the tables' old 50,000 entries: sort by a caption, scroll to the
// end, and select and drag the 60,001st mail.
TEST_F(MailListWindow, AHugeFolderSortsScrollsSelectsAndDrags)
{
    const int n = 120000;
    const fs::path cache = folder / "big";
    fs::create_directories(cache);
    std::ofstream(cache / "big.eml") << "Subject: big\r\n\r\n";
    {
        std::lock_guard<std::recursive_mutex> hold(panel.m_csMailList);
        g_EmailEnvelopVector.clear();
        g_EmailEnvelopVector.reserve(n);
        for (int i = 0; i < n; ++i) {
            MailEnvelope m;
            m.ID = i + 1;
            // Counting from 1000000 gives all subjects the same number of digits, so sorting them
            // as text gives the order of the numbers. Ascending, row r then holds index r and ID r
            // + 1.
            m.mSubject = L"s" + std::to_wstring(1000000 + i);
            m.mCreateDate = L"2016-01-01 00:00:00";
            m.mSize = i;
            // Just this mail can be dragged; its copy follows the rule that the file is named
            // after its directory.
            if (i == 60000)
                m.mSourceSaveFile = cache.wstring() + L"/";
            g_EmailEnvelopVector.push_back(std::move(m));
        }
    }
    list->EnableScrollBar(true, false);
    list->ResetSortIndexTables();
    list->SortCurrentColumn();
    list->ShowRows(n, false);
    DuiPumpPending();
    HWND h = wnd->GetHWND();
    // The subject caption: descending, then ascending.
    RECT cap = g_pMailListHeader->GetItemAt(kColSubject)->GetPos();
    for (int i = 0; i < 2; ++i) {
        Offscreen::Click(h, (cap.left + cap.right) / 2, (cap.top + cap.bottom) / 2);
        DuiPumpPending();
    }
    ASSERT_EQ(g_nMailSortColumn, kColSubject);
    ASSERT_FALSE(g_bMailSortDescending);
    EXPECT_EQ(MailOfRow(0), 1);
    EXPECT_EQ(MailOfRow(60000), 60001);
    EXPECT_EQ(MailOfRow(n - 1), n);
    // The way back, from ID to row, must agree with MailOfRow beyond 50,000 too.
    EXPECT_EQ(list->RowOfMail(60001), 60000);
    Click(0);
    Offscreen::Key(h, VK_END);
    DuiPumpPending();
    EXPECT_EQ(list->GetCurSel(), n - 1);
    EXPECT_TRUE(list->GetItemAt(n - 1)->IsVisible());

    // Row positions hold for rows that have been laid out in view, so the scrolling must come
    // before Click and RowPoint use them.
    list->EnsureVisible(60000);
    ASSERT_TRUE(Offscreen::Screenshot(h, (folder / "huge.png").string()));
    Click(60000);
    EXPECT_EQ(Selected(), (std::set<int>{60000}));
    POINT p = RowPoint(60000);
    Offscreen::MouseDown(h, p.x, p.y);
    // 30 pixels is past the 20 that still count as a click, so a single move starts the drag.
    Offscreen::MouseMove(h, p.x + 30, p.y);
    DuiPumpPending();
    Offscreen::MouseUp(h, p.x + 30, p.y);
    DuiPumpPending();
    ASSERT_EQ(Offscreen::LastDraggedFiles().size(), 1u);
    // The copy takes its name from the subject, 1000000 + 60000, and is placed beside big.eml in
    // the mail's cache directory.
    EXPECT_EQ(fs::path(Offscreen::LastDraggedFiles()[0]), cache / "s1060000.eml");
    std::lock_guard<std::recursive_mutex> hold(panel.m_csMailList);
    g_EmailEnvelopVector.clear();
}

TEST_F(MailListWindow, BadInput)
{
    // The mails go, but ShowRows is not called again, so the list still has its twelve rows.
    // SelectAll must then select nothing and send no notification.
    g_EmailEnvelopVector.clear();
    wnd->TakeLog();
    list->SelectAll();
    EXPECT_TRUE(wnd->TakeLog().empty());
    EXPECT_TRUE(Selected().empty());
}

} // namespace
