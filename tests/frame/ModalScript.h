// Runs a test's script inside a window's own modal loop, where the user
// meets the window; a script that stops early still ends the loop.
#pragma once

#include "platform/dui/UIlib.h"

#include <functional>

namespace frame_test {

template <class Window> void RunInModalLoop(Window& wnd, const std::function<void()>& script)
{
    const HWND h = wnd.GetHWND();
    HWND driver = DuiCreateWindow(
        [&](HWND self, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
            if (msg != WM_USER)
                return DefWindowProc(self, msg, w, l);
            script();
            if (IsWindow(h))
                DestroyWindow(h);
            return 0;
        },
        L"ModalScriptDriver", L"", WS_POPUP, 0, nullptr, 0, 0, 1, 1, nullptr);
    PostMessage(driver, WM_USER, 0, 0);
    wnd.ShowModal();
    DestroyWindow(driver);
}

} // namespace frame_test
