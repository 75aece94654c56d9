// Hands work from a worker thread to the user-interface thread, whether or
// not the window that started the worker still exists.
#pragma once

#include <functional>

// Once on the user-interface thread before the first RunOnUiThread.
void InitUiRelay();
// Any thread; fn runs later on the user-interface thread's loop.
void RunOnUiThread(std::function<void()> fn);
