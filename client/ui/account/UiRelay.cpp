#include "client/ui/account/UiRelay.h"

#include "platform/dui/UIlib.h"

#include <atomic>
#include <memory>

namespace {

std::atomic<HWND> s_hRelay{nullptr};

LRESULT RelayProc(HWND self, UINT msg, WPARAM w, LPARAM l)
{
    if (msg != WM_USER)
        return DefWindowProc(self, msg, w, l);
    std::unique_ptr<std::function<void()>> fn(reinterpret_cast<std::function<void()>*>(l));
    (*fn)();
    return 0;
}

} // namespace

void InitUiRelay()
{
    if (!s_hRelay.load())
        s_hRelay = DuiCreateWindow(RelayProc, L"AccountUiRelay", L"", WS_POPUP, 0, nullptr, 0, 0, 1, 1, nullptr);
}

void RunOnUiThread(std::function<void()> fn)
{
    auto* heap = new std::function<void()>(std::move(fn));
    if (!::PostMessage(s_hRelay.load(), WM_USER, 0, reinterpret_cast<LPARAM>(heap)))
        delete heap;
}
