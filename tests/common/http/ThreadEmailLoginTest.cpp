#include "common/ThreadEmailLogin.h"

#include "platform/win/Kernel.h"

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
    for (int i = 0; i < 10000 && worker.IsRunning(); ++i)
        Sleep(1);
    EXPECT_FALSE(worker.IsRunning());
}
