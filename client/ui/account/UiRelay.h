// Hands work from a worker thread to the user-interface thread, whether or
// not the window that started the worker still exists.
#pragma once

#include <atomic>
#include <functional>
#include <memory>

class IControlCenter;

// Once on the user-interface thread before the first RunOnUiThread.
void InitUiRelay();
// Any thread; fn runs later on the user-interface thread's loop.
void RunOnUiThread(std::function<void()> fn);
// Runs fn on the user-interface thread and returns once it has run (at
// once when called there); returns without running it when it could not be
// handed over.
void RunOnUiThreadAndWait(std::function<void()> fn);

// Runs call with the engine on a new thread (false without an engine or when
// it throws), then report with its answer on the user-interface thread,
// unless alive was cleared meanwhile.
void RunCenterCall(std::shared_ptr<std::atomic<bool>> alive, std::function<bool(IControlCenter&)> call,
                   std::function<void(bool)> report);
