#include "client/ui/account/UiRelay.h"

#include "client/app/ControlCenterAccess.h"
#include "client/engine/center/IControlCenter.h"
#include "platform/dui/UIlib.h"

#include <atomic>
#include <future>
#include <memory>
#include <thread>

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

void RunOnUiThreadAndWait(std::function<void()> fn)
{
    if (DuiIsUiThread()) {
        fn();
        return;
    }
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> ran = done->get_future();
    // A relay that drops the call destroys the promise, which ends the wait.
    RunOnUiThread([fn = std::move(fn), done]() mutable {
        fn();
        done->set_value();
    });
    try {
        ran.get();
    } catch (const std::future_error&) {
    }
}

void RunCenterCall(std::shared_ptr<std::atomic<bool>> alive, std::function<bool(IControlCenter&)> call,
                   std::function<void(bool)> report)
{
    std::thread([alive = std::move(alive), call = std::move(call), report = std::move(report)]() mutable {
        bool ok = false;
        try {
            IControlCenter* center = GetControlCenter();
            ok = center && call(*center);
        } catch (...) {
            ok = false;
        }
        RunOnUiThread([alive, ok, report = std::move(report)]() {
            if (alive->load())
                report(ok);
        });
    }).detach();
}
