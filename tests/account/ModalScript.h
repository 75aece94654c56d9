// Runs a script inside a window's modal loop, as a user's input arrives
// while the window waits: the window is made, the script runs once the loop
// has started, and a script that stopped early closes the window with 0.
#pragma once

#include "platform/dui/UIlib.h"

#include <functional>

namespace account_test {

// The modal result; -1 when the window could not be made. beforeShow runs
// once the window is made, before it is shown and before the script's turn.
template <class Wnd>
int RunModalScript(Wnd& wnd, const wchar_t* windowName, const std::function<void(Wnd&, HWND)>& script,
                   const std::function<void(HWND)>& beforeShow = {})
{
    HWND h = wnd.Create(nullptr, windowName, 0x10CF0000, 0x110);
    if (!h)
        return -1;
    if (beforeShow)
        beforeShow(h);
    HWND driver = DuiCreateWindow(
        [&](HWND self, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
            if (msg != WM_USER)
                return DefWindowProc(self, msg, w, l);
            UpdateWindow(h);
            script(wnd, h);
            if (IsWindow(h))
                wnd.Close(0);
            return 0;
        },
        L"AccountTestDriver", L"", WS_POPUP, 0, nullptr, 0, 0, 1, 1, nullptr);
    PostMessage(driver, WM_USER, 0, 0);
    const int r = static_cast<int>(wnd.ShowModal());
    DestroyWindow(driver);
    return r;
}

} // namespace account_test
