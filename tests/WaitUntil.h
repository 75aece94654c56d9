// Waiting for a condition with a deadline, which is what a test does instead
// of sleeping for a fixed time: the wait ends as soon as the condition holds,
// and the deadline only bounds a test that fails. The toolkit's loop-serving
// form is toolkit_test::PumpUntilTrue (toolkit/ToolkitTestWindow.h).
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace test_wait {

// Looks at done() until it holds, calling serve() (when given) before each
// look; false when the bound passed first. A look that costs (a database
// query, a server round, a program run) takes a longer pause, so that the
// looking does not slow what it waits for.
inline bool WaitUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds bound = std::chrono::seconds(30),
                      const std::function<void()>& serve = {},
                      std::chrono::milliseconds pause = std::chrono::milliseconds(2))
{
    const auto end = std::chrono::steady_clock::now() + bound;
    for (;;) {
        if (serve)
            serve();
        if (done())
            return true;
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(pause);
    }
}

} // namespace test_wait
