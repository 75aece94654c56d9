// What a test hears of a receive through the engine's task callback, and one
// receive of an account waited for.
#pragma once

#include "client/engine/center/ControlCenter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

// Upper bound for waits on the servers; reaching it fails the test instead of hanging it.
constexpr auto kPatience = std::chrono::seconds(240);

struct Recorder
{
    std::mutex lock;
    std::condition_variable changed;
    std::vector<MailTaskResult> results;
    // Accounts received through this recorder; a recorder serves one center.
    std::set<std::wstring> received;

    static void Callback(MailTaskResult result, void* context)
    {
        auto* self = static_cast<Recorder*>(context);
        std::lock_guard<std::mutex> hold(self->lock);
        self->results.push_back(result);
        self->changed.notify_all();
    }
    size_t Count(int32_t code)
    {
        std::lock_guard<std::mutex> hold(lock);
        size_t n = 0;
        for (const MailTaskResult& r : results)
            n += r.code == code;
        return n;
    }
    bool WaitCount(int32_t code, size_t wanted)
    {
        std::unique_lock<std::mutex> hold(lock);
        return changed.wait_for(hold, kPatience, [&] {
            size_t n = 0;
            for (const MailTaskResult& r : results)
                n += r.code == code;
            return n >= wanted;
        });
    }
    std::vector<MailTaskResult> Take()
    {
        std::lock_guard<std::mutex> hold(lock);
        return std::exchange(results, {});
    }
};

// The first receive of an IMAP account in a center gives one account-done
// result more, after its first folder.
constexpr size_t kFirstImapDoneResults = 2;

// One receive of an account; waits for its account-done result(s).
std::vector<MailTaskResult> Receive(CControlCenter& cc, Recorder& rec, const std::wstring& account,
                                    bool bPop3)
{
    rec.Take();
    size_t wanted = bPop3 ? 2 : 1;
    if (!bPop3 && rec.received.insert(account).second)
        wanted = kFirstImapDoneResults;
    EXPECT_TRUE(cc.RecvEmail(account, &Recorder::Callback, &rec, L"", 0));
    EXPECT_TRUE(rec.WaitCount(kTaskAccountDone, wanted));
    return rec.Take();
}

} // namespace
