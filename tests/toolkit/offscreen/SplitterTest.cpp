// A layout with a separator is a splitter: dragged by its grip it takes a new
// fixed size within its parent, and says so once the drag ends.
#include "toolkit/ToolkitTestWindow.h"

#include "platform/dui/Offscreen.h"

#include <gtest/gtest.h>

using namespace DuiLib;
using namespace toolkit_test;

namespace {

// Runs a table of drags, each in a fresh 600 by 300 window, so no case starts from a size another
// left behind. The mouse is pressed, moved in two steps and released. The notification count is
// read before and after the release, the size only after the window has been updated again.
struct Drag
{
    const char* what;
    const wchar_t* layout;
    POINT from, to;
    int width, height; // the dragged container's size after the drag
    int moved;         // "separatormoved" notifications
};

TEST(Splitter, ASeparatorsGripDragsItsContainersSizeWithinItsParent)
{
    // The grip is the right 8 pixels of the 200 wide container, x from 192 to 200, so a press at
    // 196 is on it and one at 100 is not.
    const wchar_t* beside = LR"(<Window size="600,300"><HorizontalLayout>
        <VerticalLayout name="split" width="200" inset="0,0,8,0" sepwidth="8"><Button name="in" text="x"/></VerticalLayout>
        <VerticalLayout name="other"/></HorizontalLayout></Window>)";
    // The negative sepheight puts the grip on the top edge: 100 high at the bottom of 300, the
    // container has it at y from 200 to 208.
    const wchar_t* below = LR"(<Window size="600,300"><VerticalLayout>
        <VerticalLayout name="other"/>
        <VerticalLayout name="split" height="100" inset="0,8,0,0" sepheight="-8"><Button name="in" text="x"/></VerticalLayout>
        </VerticalLayout></Window>)";
    // The size changes by the distance dragged: 196 to 296 gives 200 + 100 = 300. To 599 would
    // give 603, but 600 / 4 = 150 stays with the neighbour, so it stops at 450.
    const Drag drags[] = {
        {"right edge, wider", beside, {196, 150}, {296, 150}, 300, 300, 1},
        {"right edge, narrower", beside, {196, 150}, {146, 160}, 150, 300, 1},
        // The neighbour keeps a quarter of the parent, at most 200 pixels.
        {"right edge, to the far end", beside, {196, 150}, {599, 150}, 450, 300, 1},
        {"right edge, past the start", beside, {196, 150}, {0, 150}, 16, 300, 1},
        {"inside, no grip", beside, {100, 150}, {300, 150}, 200, 300, 0},
        {"top edge, higher", below, {300, 203}, {300, 103}, 600, 200, 1},
        {"top edge, to the top", below, {300, 203}, {300, 0}, 600, 225, 1},
    };
    for (const Drag& d : drags) {
        CTestWnd wnd(d.layout);
        ASSERT_NE(wnd.Create(nullptr, L"splitter", WS_POPUP, 0, 0, 0, 600, 300), nullptr) << d.what;
        wnd.ShowWindow(true);
        DuiPumpPending();
        int moved = 0;
        wnd.onNotify = [&](TNotifyUI& msg) {
            if (msg.sType == DUI_MSGTYPE_SEPARATORMOVED && msg.pSender == wnd.Find(L"split"))
                ++moved;
        };
        UpdateWindow(wnd.GetHWND());
        Offscreen::MouseDown(wnd.GetHWND(), d.from.x, d.from.y);
        Offscreen::MouseMove(wnd.GetHWND(), (d.from.x + d.to.x) / 2, (d.from.y + d.to.y) / 2);
        Offscreen::MouseMove(wnd.GetHWND(), d.to.x, d.to.y);
        EXPECT_EQ(moved, 0) << d.what << ": not before the drag ends";
        Offscreen::MouseUp(wnd.GetHWND(), d.to.x, d.to.y);
        DuiPumpPending();
        UpdateWindow(wnd.GetHWND());
        const RECT rc = wnd.Find(L"split")->GetPos();
        EXPECT_EQ(rc.right - rc.left, d.width) << d.what;
        EXPECT_EQ(rc.bottom - rc.top, d.height) << d.what;
        EXPECT_EQ(moved, d.moved) << d.what;
        wnd.Close();
        DuiPumpPending();
    }
}

} // namespace
