// The file list and the organisation tree as real windows under X: a frame
// drawn with the real mouse, the wheel, and the clipboard text read back by
// another X client.
#include "../CloudViewTestWindow.h"

#include "cloud/view/controls/BoundedHistory.h"

#include "platform/dui/Backend.h"
#include "toolkit/XClient.h"

#include <gtest/gtest.h>

using namespace DuiLib;
using namespace cloudview_test;
using namespace toolkit_test;

namespace {

const wchar_t kLayout[] = LR"(<?xml version="1.0" encoding="utf-8"?>
<Window size="640,400">
  <Font id="0" name="Noto Sans" size="12" default="true"/>
  <HorizontalLayout bkcolor="#FFFFFFFF">
    <OrgTree name="tree" width="200" vscrollbar="true"/>
    <CustomList name="list" vscrollbar="true" itemselectedbkcolor="#FFD5E6FA"><ListHeader height="24"/></CustomList>
  </HorizontalLayout>
</Window>
)";

std::vector<std::string> MoveTo(HWND h, POINT p)
{
    ClientToScreen(h, &p);
    return {"mousemove", "--sync", std::to_string(p.x), std::to_string(p.y)};
}

TEST(CloudViewGtk, RealMouseWheelAndClipboard)
{
    ASSERT_TRUE(UseGtkBackend()) << "no display";
    UseProgramSkin();
    CViewWnd wnd(kLayout, L"CloudViewGtkWnd");
    HWND h = wnd.Create(nullptr, L"Cloud view", WS_OVERLAPPEDWINDOW, 0, 100, 80, 640, 400);
    ASSERT_NE(h, nullptr);
    wnd.ShowWindow(true);
    std::vector<std::wstring> notes;
    wnd.onNotify = [&](TNotifyUI& m) {
        if (m.sType == L"cus_frameselect")
            notes.push_back(m.sType);
    };
    auto* list = wnd.Get<CCustomListUI>(L"list");
    auto* tree = wnd.Get<FriendShare::CCustomTreeUI>(L"tree");
    list->InsertHeaderItem(L"Name", L"Name", 0, 200);
    list->InsertHeaderItem(L"Size", L"Size", 1, 100);
    for (int i = 0; i < 10; ++i) {
        list->InsertRow(i, L"/x", L"row");
        list->SetNameCell(i, L"Name", (L"file " + std::to_wstring(i)).c_str(), L"Ulverin\\UlverinWnd\\folder.png");
    }
    for (int i = 0; i < 60; ++i)
        tree->AddNode(nullptr, L"p", L"", (L"Person " + std::to_wstring(i)).c_str(), false);
    ASSERT_TRUE(PumpUntilTrue([&] { return list->GetItemAt(5)->GetPos().bottom > 0; }));
    ASSERT_TRUE(PumpUntilTrue([&] {
        RECT rc{};
        GetWindowRect(h, &rc);
        return rc.left == 100 && rc.top == 80;
    }));

    // A frame from row 1 to row 4 with the real mouse.
    auto rowAt = [&](int i) {
        RECT r = list->GetItemAt(i)->GetPos();
        return POINT{450, (r.top + r.bottom) / 2};
    };
    ASSERT_EQ(Xdotool(MoveTo(h, rowAt(1))), 0);
    ASSERT_EQ(Xdotool({"mousedown", "1"}), 0);
    ASSERT_EQ(Xdotool(MoveTo(h, {480, rowAt(3).y})), 0);
    ASSERT_EQ(Xdotool(MoveTo(h, {500, rowAt(4).y})), 0);
    ASSERT_TRUE(PumpUntilTrue([&] { return list->GetSelectedIndices().size() == 4; }));
    ASSERT_EQ(Xdotool({"mouseup", "1"}), 0);
    EXPECT_TRUE(PumpUntilTrue([&] { return !notes.empty(); }));
    EXPECT_EQ((std::vector<int>(list->GetSelectedIndices().begin(), list->GetSelectedIndices().end())),
              (std::vector<int>{1, 2, 3, 4}));

    // The wheel over the tree scrolls it smoothly down.
    ASSERT_EQ(Xdotool(MoveTo(h, {100, 100})), 0);
    ASSERT_EQ(Xdotool({"click", "--repeat", "3", "5"}), 0);
    EXPECT_TRUE(PumpUntilTrue([&] { return tree->GetScrollPos().cy > 0 && tree->StepsLeft() == 0; }));

    // Clipboard text as another program reads it.
    CopyTextToClipboard("https://share.example/s/abc");
    std::string out;
    EXPECT_EQ(Xclip({"-selection", "clipboard", "-o"}, "", &out), 0);
    EXPECT_EQ(out, "https://share.example/s/abc");
    CopyTextToClipboard("");
    EXPECT_EQ(Xclip({"-selection", "clipboard", "-o"}, "", &out), 0);
    EXPECT_EQ(out, "");
    DestroyWindow(h);
    DuiPumpPending();
}

} // namespace
