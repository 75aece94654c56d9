// Hands work from a worker thread to the user-interface thread, whether or
// not the window that started the worker still exists.
#pragma once

#include <atomic>
#include <functional>
#include <memory>

class IControlCenter;

// Once on the user-interface thread before the first hand-over.
void InitUiRelay();
// True when work of the calling thread must be handed to the user-interface
// thread: the relay exists and the caller is another thread. Before the
// relay exists no thread serves it, and the caller makes its windows itself.
bool OffUiThread();
// Any thread; fn runs later on the user-interface thread's loop. False, with
// fn dropped, when there is no relay to take it.
bool RunOnUiThread(std::function<void()> fn);
// Runs fn on the user-interface thread and returns once it has run (at once
// when called there); false without running it when it could not be handed
// over. The hand-over is served by every wait and nested loop of that
// thread, so the caller may be a thread it waits on, but it must not hold a
// lock that thread takes.
bool RunOnUiThreadAndWait(std::function<void()> fn);

// Off the user-interface thread (OffUiThread) hands fn over and returns
// true: waiting for it to have run when the caller takes a result from it,
// else going on at once. False on the user-interface thread: run fn there.
bool HandToUiThread(std::function<void()> fn, bool wait);

// Runs call with the engine on a new thread (false without an engine or when
// it throws), then report with its answer on the user-interface thread,
// unless alive was cleared meanwhile.
void RunCenterCall(std::shared_ptr<std::atomic<bool>> alive, std::function<bool(IControlCenter&)> call,
                   std::function<void(bool)> report);
