#include "common/ThreadEmailLogin.h"

#include "platform/win/Kernel.h"

#include "WaitUntil.h"

#include <gtest/gtest.h>

// Both ends of the worker's life: woken with an account text, or destroyed
// while it still waits. Neither may hang or leave the thread running.
TEST(ThreadEmailLogin, EndsWhenWokenAndWhenDestroyedWaiting)
{
    {
        CThreadEmailLogin waiting;
        EXPECT_TRUE(waiting.IsRunning());
    }
    CThreadEmailLogin worker;
    worker.SetText(L"new.account@example.com");
    worker.SetWorkEvent();
    EXPECT_TRUE(test_wait::WaitUntil([&] { return !worker.IsRunning(); }, std::chrono::seconds(10)));
}
