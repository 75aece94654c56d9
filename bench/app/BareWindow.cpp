// The peer of the start-up benchmark: the toolkit's GTK backend and one
// plain titled window, nothing else.
#include "platform/dui/UIlib.h"

#include <cstdio>

using namespace DuiLib;

namespace {

class CBareWnd : public CWindowWnd
{
protected:
    LPCTSTR GetWindowClassName() const override { return L"BareWindow"; }
    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override
    {
        if (uMsg == WM_CLOSE) {
            ::DestroyWindow(m_hWnd);
            return 0;
        }
        return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
    }
};

} // namespace

int main()
{
    if (!UseGtkBackend()) {
        std::fprintf(stderr, "app_bare_window: no display\n");
        return 1;
    }
    CBareWnd wnd;
    wnd.Create(nullptr, L"BareWindow", 0x10CF0000, 0, 0, 0, 960, 640);
    wnd.CenterWindow();
    wnd.ShowModal();
    return 0;
}
