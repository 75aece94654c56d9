// A fixture around one test window built from layout XML text, shown and
// laid out before the test, closed after it.
#pragma once

#include "toolkit/ToolkitTestWindow.h"

#include <gtest/gtest.h>

namespace toolkit_test {

class LayoutWindowTest : public ::testing::Test
{
protected:
    // Fatal failure when the window cannot be made.
    void Open(const wchar_t* layout, int x, int y, int cx, int cy)
    {
        wnd = new CTestWnd(layout);
        ASSERT_NE(wnd->Create(nullptr, L"test", WS_POPUP, 0, x, y, cx, cy), nullptr);
        wnd->ShowWindow(true);
        DuiPumpPending();
    }
    // Lays out and paints what is pending, as the window system would.
    void Paint()
    {
        InvalidateRect(*wnd, nullptr, FALSE);
        UpdateWindow(*wnd);
        DuiPumpPending();
    }
    void TearDown() override
    {
        if (!wnd)
            return;
        wnd->Close();
        DuiPumpPending();
        delete wnd;
        wnd = nullptr;
    }

    CTestWnd* wnd = nullptr;
};

} // namespace toolkit_test
