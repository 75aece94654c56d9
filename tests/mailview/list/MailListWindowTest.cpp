// The mail list in an offscreen window over a folder of synthetic mails:
// selection by clicks and keys, sorting by captions, icon clicks, the compact
// layout and dragging mails out as .eml files.
#include "client/ui/mailview/EmailWnd.h"
#include "client/ui/mailview/MailList.h"

#include "mailview/MailViewTestWindow.h"

#include "platform/dui/Clipboard.h"
#include "platform/dui/Dialogs.h"
#include "platform/dui/DragDrop.h"
#include "platform/dui/Offscreen.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace DuiLib;
using namespace toolkit_test;
namespace fs = std::filesystem;

namespace {

using CListWnd = mailview_test::CControlsWnd;

class MailListWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_pEmailWnd = &panel;
        folder = fs::temp_directory_path() / ("maillist_" + std::to_string(getpid()));
        fs::remove_all(folder);
        g_EmailEnvelopVector.clear();
        for (int i = 0; i < kMails; ++i) {
            MailEnvelope m;
            m.ID = 100 + i;
            m.mFrom = L"sender" + std::to_wstring(i);
            m.mSubject = i < 3 ? L"Re: x" : L"mail " + std::to_wstring(i);
            wchar_t date[32];
            swprintf(date, 32, L"2017-05-%02d 10:30:00", 1 + i);
            m.mCreateDate = date;
            m.mSize = (kMails - i) * 1000;
            m.mIsRead = i % 2 == 0;
            if (i != 5) {
                // Every mail but one has its cached copy.
                fs::path cache = folder / ("m" + std::to_string(i));
                fs::create_directories(cache);
                std::ofstream(cache / ("m" + std::to_string(i) + ".eml")) << "Subject: " << i << "\r\n\r\n";
                m.mSourceSaveFile = cache.wstring() + L"/";
            }
            g_EmailEnvelopVector.push_back(m);
        }
        wnd = new CListWnd(mailview_test::kMailListLayout, L"MailListWnd",
                           {{L"MailList", [] { return new CMailList; }}});
        ASSERT_NE(wnd->Create(nullptr, L"list", WS_POPUP, 0, 0, 0, 700, 520), nullptr);
        wnd->ShowWindow(true);
        list = wnd->Get<CMailList>(L"maillist");
        ASSERT_NE(list, nullptr);
        list->ResetSortIndexTables();
        list->SortCurrentColumn();
        list->ShowRows(kMails, false);
        DuiPumpPending();
        wnd->TakeLog();
    }
    void TearDown() override
    {
        wnd->Close();
        DuiPumpPending();
        delete wnd;
        g_pEmailWnd = nullptr;
        fs::remove_all(folder);
    }

    POINT RowPoint(int row, int x = 300)
    {
        RECT r = list->GetItemAt(row)->GetPos();
        return {x, (r.top + r.bottom) / 2};
    }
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
    int32_t MailOfRow(int row) const { return g_EmailEnvelopVector[EnvelopeIndexOfRow(row)].ID; }

    static constexpr int kMails = 12;
    CEmailWnd panel;
    fs::path folder;
    CListWnd* wnd = nullptr;
    CMailList* list = nullptr;
};

TEST_F(MailListWindow, OpensNewestFirstAndSelectsByClicksAndKeys)
{
    EXPECT_EQ(g_nMailSortColumn, kColDate);
    EXPECT_TRUE(g_bMailSortDescending);
    EXPECT_EQ(MailOfRow(0), 100 + kMails - 1);
    EXPECT_NE(g_pMailListHeader->GetItemAt(kColDate)->GetText().Find(L"listheaderdesc"), -1);

    Click(3);
    EXPECT_EQ(Selected(), (std::set<int>{3}));
    auto log = wnd->TakeLog();
    EXPECT_NE(std::find(log.begin(), log.end(), L"itemselect:maillist"), log.end());

    Click(7, false, true);
    EXPECT_EQ(Selected(), (std::set<int>{3, 4, 5, 6, 7}));
    EXPECT_EQ(list->GetCurSel(), 7);
    Click(1, false, true);
    EXPECT_EQ(Selected(), (std::set<int>{1, 2, 3}));

    Click(9, true);
    EXPECT_EQ(Selected(), (std::set<int>{1, 2, 3, 9}));
    Click(2, true);
    EXPECT_EQ(Selected(), (std::set<int>{1, 3, 9}));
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
    EXPECT_EQ(g_pMailListHeader->GetItemAt(kColDate)->GetText().Find(L"listheaderdesc"), -1);
}

TEST_F(MailListWindow, IconClicksChangeTheMailAndNotTheSelection)
{
    auto* row = static_cast<CMailListContainerElement*>(list->GetItemAt(4));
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
    const struct {
        int width;
        int height;
    } cases[] = {{374, 55}, {375, 30}, {300, 55}, {700, 30}};
    for (const auto& c : cases) {
        ::SetWindowPos(wnd->GetHWND(), nullptr, 0, 0, c.width, 520, SWP_NOMOVE | SWP_NOZORDER);
        DuiPumpPending();
        RECT r = list->GetItemAt(0)->GetPos();
        EXPECT_EQ(r.bottom - r.top, c.height) << c.width;
        EXPECT_EQ(g_pMailListHeader->GetItemAt(kColSorting)->IsVisible(), c.height == 55) << c.width;
        EXPECT_EQ(g_pMailListHeader->GetItemAt(kColSender)->IsVisible(), c.height == 30) << c.width;
    }
}

TEST_F(MailListWindow, DragsTheSelectedMailsOutAsFiles)
{
    // Rows 9, 10, 11 hold the three "Re: x" mails (oldest last); row 6 is the one without a copy.
    Click(6);
    Click(9, true);
    Click(10, true);
    Click(11, true);
    HWND h = wnd->GetHWND();
    POINT p = RowPoint(9);
    Offscreen::MouseDown(h, p.x, p.y);
    Offscreen::MouseMove(h, p.x + 20, p.y);
    DuiPumpPending();
    EXPECT_FALSE(list->m_bDragPrepared);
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
    EXPECT_EQ(names, (std::vector<std::wstring>{L"Re__ x.eml", L"Re__ x(1).eml", L"Re__ x(2).eml"}));
    std::vector<std::wstring> clip;
    ASSERT_TRUE(DuiGetClipboardFiles(clip));
    EXPECT_EQ(clip, Offscreen::LastDraggedFiles());
    ASSERT_FALSE(Offscreen::DialogCalls().empty());
    const auto& box = Offscreen::DialogCalls().back();
    EXPECT_EQ(box.kind, L"message");
    EXPECT_NE(box.text.find(L"mail 5 \n"), std::wstring::npos);

    // A Ctrl+click deletes only a copy the drag made.
    const std::wstring made = Offscreen::LastDraggedFiles()[0];
    Click(9, true);
    EXPECT_FALSE(fs::exists(made));
    EXPECT_TRUE(fs::exists(folder / "m2" / "m2.eml"));
}

TEST_F(MailListWindow, TheMoreMailsRowFollowsTheLastMail)
{
    panel.m_nOlderMailCount = 3;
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
    EXPECT_EQ(list->GetCurSel(), kMails - 1);
}

TEST_F(MailListWindow, BadInput)
{
    g_EmailEnvelopVector.clear();
    wnd->TakeLog();
    list->SelectAll();
    EXPECT_TRUE(wnd->TakeLog().empty());
    EXPECT_TRUE(Selected().empty());
}

} // namespace
