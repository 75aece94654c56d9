// The file list and the organisation tree as real windows under X: a frame
// drawn with the real mouse, the wheel, and the clipboard text read back by
// another X client.
#include "../CloudViewTestWindow.h"

#include "cloud/view/controls/BoundedHistory.h"
#include "cloud/view/controls/MenuWnd.h"

#include "platform/dui/Backend.h"
#include "toolkit/XClient.h"

#include <gtest/gtest.h>

using namespace DuiLib;
using namespace cloudview_test;
using namespace toolkit_test;

namespace {

// The left 200 pixels hold the two trees and the rest holds the list, so the tests aim at x 80 or
// 100 for a tree and 450 for the list. The drag box floats with no size until a drag places it.
// The names are the ones the tests look up.
const wchar_t kLayout[] = LR"(<?xml version="1.0" encoding="utf-8"?>
<Window size="640,400">
  <Font id="0" name="Noto Sans" size="12" default="true"/>
  <HorizontalLayout bkcolor="#FFFFFFFF">
    <VerticalLayout width="200">
      <OrgTree name="tree" height="240" vscrollbar="true"/>
      <CDirectoryUI name="dirs" itemhotbkcolor="#FFE8F0FB"/>
    </VerticalLayout>
    <VerticalLayout>
      <CustomList name="list" menu="true" vscrollbar="true" itemselectedbkcolor="#FFD5E6FA"><ListHeader height="24"/></CustomList>
      <HorizontalLayout name="dragbox" float="true" pos="0,0,0,0" bkcolor="#C02F6FC0">
        <Label name="dragname" textcolor="#FFFFFFFF"/>
      </HorizontalLayout>
    </VerticalLayout>
  </HorizontalLayout>
</Window>
)";

// Builds the xdotool arguments for a point in client coordinates. The tool needs screen
// coordinates, so the window must have its final place first. With --sync the tool waits until the
// pointer has moved.
std::vector<std::string> MoveTo(HWND h, POINT p)
{
    ClientToScreen(h, &p);
    return {"mousemove", "--sync", std::to_string(p.x), std::to_string(p.y)};
}

// The view's window at 100,80 with rows named "file N" in its list.
class CloudViewGtk : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // These tests need a real X display; without one the fatal failure keeps the body from
        // running.
        ASSERT_TRUE(UseGtkBackend()) << "no display";
        UseProgramSkin();
        h = wnd.Create(nullptr, L"Cloud view", WS_OVERLAPPEDWINDOW, 0, 100, 80, 640, 400);
        ASSERT_NE(h, nullptr);
        wnd.ShowWindow(true);
        list = wnd.Get<CCustomListUI>(L"list");
    }
    void TearDown() override
    {
        DestroyWindow(h);
        // Lets the messages of the destruction run while wnd, their receiver, still exists.
        DuiPumpPending();
    }
    // True once the rows are laid out and the window has its place.
    bool Fill(int rows)
    {
        // The columns come before the rows, since cells are addressed by column name.
        list->InsertHeaderItem(L"Name", L"Name", 0, 200);
        list->InsertHeaderItem(L"Size", L"Size", 1, 100);
        for (int i = 0; i < rows; ++i) {
            list->InsertRow(i, L"/x", L"row");
            list->SetNameCell(i, L"Name", (L"file " + std::to_wstring(i)).c_str(),
                              L"Ulverin\\UlverinWnd\\folder.png");
        }
        // Needs at least one row, as it waits for the last one to get a position. The window
        // manager places the window in its own time, and a click computed before that would miss,
        // so the second wait checks for 100,80.
        return PumpUntilTrue([&] { return list->BringRowIntoView(rows - 1)->GetPos().bottom > 0; }) &&
               PumpUntilTrue([&] {
                   RECT rc{};
                   GetWindowRect(h, &rc);
                   return rc.left == 100 && rc.top == 80;
               });
    }

    CViewWnd wnd{kLayout, L"CloudViewGtkWnd"};
    HWND h = nullptr;
    CCustomListUI* list = nullptr;
};

// Each step sends real X input and then pumps until the effect shows, because the events reach the
// window asynchronously.
TEST_F(CloudViewGtk, RealMouseWheelAndClipboard)
{
    std::vector<std::wstring> notes;
    // Keeps just the frame notification, so a non-empty list means that the drawn frame was
    // reported.
    wnd.onNotify = [&](TNotifyUI& m) {
        if (m.sType == L"cus_frameselect")
            notes.push_back(m.sType);
    };
    auto* tree = wnd.Get<FriendShare::CCustomTreeUI>(L"tree");
    // Sixty rows are far more than the 240 pixel high tree can show, which gives the wheel
    // something to scroll.
    for (int i = 0; i < 60; ++i)
        tree->AddNode(nullptr, L"p", L"", (L"Person " + std::to_wstring(i)).c_str(), false);
    ASSERT_TRUE(Fill(10));

    // A frame from row 1 to row 4 with the real mouse.
    auto rowAt = [&](int i) {
        RECT r = list->BringRowIntoView(i)->GetPos();
        return POINT{450, (r.top + r.bottom) / 2};
    };
    ASSERT_EQ(Xdotool(MoveTo(h, rowAt(1))), 0);
    ASSERT_EQ(Xdotool({"mousedown", "1"}), 0);
    // The pointer passes through row 3 before row 4, so the frame grows in steps as it does under
    // a hand.
    ASSERT_EQ(Xdotool(MoveTo(h, {480, rowAt(3).y})), 0);
    ASSERT_EQ(Xdotool(MoveTo(h, {500, rowAt(4).y})), 0);
    // Checked with the button still down: the selection follows the frame while it is drawn and
    // does not wait for the release.
    ASSERT_TRUE(PumpUntilTrue([&] { return list->GetSelectedIndices().size() == 4; }));
    ASSERT_EQ(Xdotool({"mouseup", "1"}), 0);
    EXPECT_TRUE(PumpUntilTrue([&] { return !notes.empty(); }));
    EXPECT_EQ((std::vector<int>(list->GetSelectedIndices().begin(), list->GetSelectedIndices().end())),
              (std::vector<int>{1, 2, 3, 4}));

    // The wheel over the tree scrolls it smoothly down.
    ASSERT_EQ(Xdotool(MoveTo(h, {100, 100})), 0);
    // Button 5 is the wheel turned down in X, here three notches.
    ASSERT_EQ(Xdotool({"click", "--repeat", "3", "5"}), 0);
    // The scrolling is animated, so a moved position is not enough. Waiting for no steps left also
    // shows that the animation ends.
    EXPECT_TRUE(PumpUntilTrue([&] { return tree->GetScrollPos().cy > 0 && tree->StepsLeft() == 0; }));

    // Clipboard text as another program reads it.
    CopyTextToClipboard("https://share.example/s/abc");
    // Under X the clipboard's owner hands out the text on request, so another client gets it only
    // if this process really offers it.
    std::string out;
    EXPECT_EQ(Xclip({"-selection", "clipboard", "-o"}, "", &out), 0);
    EXPECT_EQ(out, "https://share.example/s/abc");
    // Copying an empty text must replace the earlier one, not leave it there.
    CopyTextToClipboard("");
    EXPECT_EQ(Xclip({"-selection", "clipboard", "-o"}, "", &out), 0);
    EXPECT_EQ(out, "");
}

// A row dragged with the real mouse onto a folder of the tree: the drag
// picture follows the pointer, the drop names the folder and the row.
TEST_F(CloudViewGtk, RealDragOfARowOntoATreeFolder)
{
    auto* dirs = wnd.Get<CDirectoryUI>(L"dirs");
    DirTreeNode* a = dirs->AddNode(L"a", L"cloud:a", L"Folder A", false, 16);
    dirs->AddNode(L"b", L"cloud:b", L"Folder B", false, 16);
    // The list needs all three for a drag: the tree that takes the drop, the control that follows
    // the pointer, and the switch that allows it.
    list->m_pDropTree = dirs;
    list->m_pDragControl = wnd.Find(L"dragbox");
    list->m_bEnableDrag = true;
    // A start value that means no drop has been reported yet; the wait after the release relies on
    // it.
    int kind = -2;
    CControlUI *target = nullptr, *row = nullptr;
    wnd.onNotify = [&](TNotifyUI& m) {
        if (m.sType == L"customdrag") {
            // Copied during the notification, while the list's fields describe this drop.
            kind = list->m_iDropKind;
            target = list->m_pDropTarget;
            row = list->m_pDragRow;
        }
    };
    ASSERT_TRUE(Fill(6));
    // The folder needs its place in the tree before its rectangle can be used as the drop point.
    ASSERT_TRUE(PumpUntilTrue([&] { return a->element->GetPos().bottom > 0; }));
    const RECT from = list->BringRowIntoView(2)->GetPos();
    const RECT to = a->element->GetPos();
    ASSERT_EQ(Xdotool(MoveTo(h, {from.left + 60, (from.top + from.bottom) / 2})), 0);
    ASSERT_EQ(Xdotool({"mousedown", "1"}), 0);
    // The press alone starts the drag, so this is awaited before the pointer moves.
    ASSERT_TRUE(PumpUntilTrue([&] { return list->IsDragging(); }));
    const POINT mid{from.left + 20, (from.top + from.bottom) / 2 + 30};
    ASSERT_EQ(Xdotool(MoveTo(h, mid)), 0);
    EXPECT_TRUE(PumpUntilTrue([&] {
        const RECT box = list->m_pDragControl->GetPos();
        // The box keeps a fixed offset from the pointer, 25 pixels left and 95 up. A pointer at
        // 220,150 puts its corner at 195,55.
        return box.left == mid.x - 25 && box.top == mid.y - 95;
    }));
    EXPECT_EQ(std::wstring(wnd.Find(L"dragname")->GetText()), L"file 2");
    ASSERT_EQ(Xdotool(MoveTo(h, {80, (to.top + to.bottom) / 2})), 0);
    ASSERT_EQ(Xdotool({"mouseup", "1"}), 0);
    EXPECT_TRUE(PumpUntilTrue([&] { return kind != -2; }));
    EXPECT_EQ(kind, 1);
    // The drop has to name the row control of Folder A and the list's own item 2, not copies of
    // them.
    EXPECT_EQ(target, a->element);
    EXPECT_EQ(row, list->GetItemAt(2));
    EXPECT_FALSE(list->IsDragging());
}

// A right click on a list row opens the menu at the pointer, as the panel
// does (on the context-menu event, or already while the button is down); a
// real click on an item then reaches the menu, not the list's window.
TEST_F(CloudViewGtk, RealClickOnAMenuItemPostsItsName)
{
    std::vector<std::wstring> posted;
    // The item's name arrives as an array made with new[] that the receiver owns, so it is copied
    // into posted and then freed here. The message number is kept relative to WM_USER.
    wnd.onUser = [&](UINT msg, WPARAM w, LPARAM) -> LRESULT {
        auto* name = reinterpret_cast<wchar_t*>(w);
        posted.push_back(std::to_wstring(msg - WM_USER) + L" " + name);
        delete[] name;
        return 0;
    };
    HWND menuWnd = nullptr;
    const wchar_t* opener = DUI_MSGTYPE_MENU;
    wnd.onNotify = [&](TNotifyUI& m) {
        // The opener changes with the case, and the handler sees it by reference. The second test
        // stops further notifications of the same click from opening another menu.
        if (m.sType != opener || menuWnd)
            return;
        POINT pt{};
        // Taken in screen coordinates, since the menu is a window of its own and not a child of
        // the list's window.
        GetCursorPos(&pt);
        auto* menu = new ::CMenuWnd(L"Ulverin\\menu\\ulverinmenu.xml");
        menu->Init(list, L"ulverinMenu", 160, 66, pt.x, pt.y);
        menu->AddItem(L"open", L"Ulverin\\UlverinWnd\\folder.png", L"Open", true);
        menu->AddItem(L"rename", L"", L"Rename", true);
        menu->AddItem(L"delete", L"", L"Delete", true);
        menu->ShowWindow(true, true);
        menuWnd = menu->GetHWND();
    };
    ASSERT_TRUE(Fill(5));
    struct Case
    {
        const char* what;
        const wchar_t* opener;
        int row;
    } cases[] = {{"on the context menu", DUI_MSGTYPE_MENU, 1},
                 {"on the right press", DUI_MSGTYPE_ITEMSELECT, 3}};
    for (const Case& c : cases) {
        posted.clear();
        // Reset so that the handler may open a menu again and the waits below do not see the
        // handle of the closed one.
        menuWnd = nullptr;
        opener = c.opener;
        RECT row = list->BringRowIntoView(c.row)->GetPos();
        ASSERT_EQ(Xdotool(MoveTo(h, {row.left + 60, (row.top + row.bottom) / 2})), 0);
        ASSERT_EQ(Xdotool({"mousedown", "3"}), 0);
        // The result is ignored on purpose: in the context-menu case the menu may open only after
        // the release. The short wait lets the other case open it while the button is down.
        PumpUntilTrue([&] { return menuWnd != nullptr; }, 1);
        ASSERT_EQ(Xdotool({"mouseup", "3"}), 0);
        ASSERT_TRUE(PumpUntilTrue([&] { return menuWnd && IsWindowVisible(menuWnd); })) << c.what;
        RECT menuRect{};
        ASSERT_TRUE(PumpUntilTrue([&] {
            GetWindowRect(menuWnd, &menuRect);
            // The window can be visible before it has its size, and the click position is taken
            // from this rectangle. 160 is the width given to Init.
            return menuRect.right - menuRect.left == 160;
        }));
        // The second item, "rename", by the real pointer.
        ASSERT_EQ(Xdotool({"mousemove", "--sync", std::to_string(menuRect.left + 60),
                           std::to_string(menuRect.top + 1 + 33)}),
                  0);
        // The pointer is 34 pixels below the menu's top. With 66 pixels for three items, each has
        // 22, so 1 + 22 + 11 is the middle of the second.
        ASSERT_EQ(Xdotool({"click", "1"}), 0);
        EXPECT_TRUE(PumpUntilTrue([&] { return !IsWindow(menuWnd); })) << c.what;
        // Exactly one message, from the item under the pointer. A click that went through to the
        // list's window would leave this empty.
        EXPECT_EQ(posted, (std::vector<std::wstring>{L"2201 rename"})) << c.what;
        // The flag must fall with the menu, and the next case starts from that state.
        EXPECT_FALSE(g_bMenuAlive) << c.what;
    }
}

} // namespace
