// What a worker's test hook (a plain function) shares with its test: one
// state of type State, its lock and its change signal. The cloud panel's
// and the mail list's tests use it.
#pragma once

#include <condition_variable>
#include <mutex>

namespace cloudpanel_test {

template <class State> struct HookState
{
    static State& Get()
    {
        static State s;
        return s;
    }
    static std::mutex& Mutex()
    {
        static std::mutex m;
        return m;
    }
    static std::condition_variable& Changed()
    {
        static std::condition_variable c;
        return c;
    }
    // Changes the state under its lock and wakes the waiting hook.
    template <class F> static void Change(F change)
    {
        {
            std::lock_guard<std::mutex> lock(Mutex());
            change(Get());
        }
        Changed().notify_all();
    }
    template <class F> static auto Read(F read)
    {
        std::lock_guard<std::mutex> lock(Mutex());
        return read(Get());
    }
};

} // namespace cloudpanel_test
