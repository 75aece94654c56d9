// The body worker's queue: small before large, one entry per mail and list,
// and a mail may be queued again once it has left the list by any way.
#include "client/engine/center/DownEmailThread.h"

#include "OneAccountDatabase.h"
#include "WaitUntil.h"
#include "WorkerPace.h"
#include "WorkerStop.h"
#include "client/engine/center/ControlCenter.h"
#include "client/engine/maildb/EmailDatabase.h"
#include "client/engine/protocol/EmailErrors.h"
#include "common/StringConversion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <list>
#include <random>
#include <unistd.h>
#include <vector>

namespace {

EmailFetchTask Task(int32_t id, int32_t size, const std::wstring& account = L"a@example.test")
{
    EmailFetchTask task;
    task.envelope.ID = id;
    task.envelope.mSize = size;
    task.strAccount = account;
    task.strFolder = L"INBOX";
    return task;
}

TEST(DownEmailQueue, SmallBeforeLargeAndOneEntryPerMail)
{
    CDownEmailThread worker;
    EXPECT_TRUE(worker.AddTask(Task(1, kLargeMailSize)));
    EXPECT_TRUE(worker.AddTask(Task(2, kLargeMailSize - 1)));
    EXPECT_FALSE(worker.AddTask(Task(3, kMaxFetchSize)));
    EXPECT_FALSE(worker.AddTask(Task(2, 10)));
    // Same id in the other folder is another task.
    EmailFetchTask other = Task(2, 10);
    other.strFolder = L"Sent";
    EXPECT_TRUE(worker.AddTask(other));
    EXPECT_EQ(worker.PendingCount(), 3u);
    EmailFetchTask next;
    ASSERT_TRUE(worker.GetNextTask(next));
    EXPECT_EQ(next.envelope.ID, 2);
    ASSERT_TRUE(worker.GetNextTask(next));
    EXPECT_EQ(next.strFolder, L"Sent");
    ASSERT_TRUE(worker.GetNextTask(next));
    EXPECT_EQ(next.envelope.ID, 1);
    EXPECT_FALSE(worker.GetNextTask(next));
}

TEST(DownEmailQueue, MailLeavingTheListCanBeQueuedAgain)
{
    struct Case
    {
        const char* name;
        std::function<void(CDownEmailThread&)> remove;
    };
    const std::vector<Case> cases = {
        {"taken",
         [](CDownEmailThread& w) {
             EmailFetchTask t;
             w.GetNextTask(t);
         }},
        {"removed", [](CDownEmailThread& w) { w.RemoveQueuedTask(Task(7, 10)); }},
        {"account stopped", [](CDownEmailThread& w) { w.StopAccountRecvEmail(L"a@example.test"); }},
        {"all stopped", [](CDownEmailThread& w) { w.StopAccountRecvEmail(L"ALL"); }},
        {"cleared", [](CDownEmailThread& w) { w.ClearFetchList(); }},
    };
    for (const Case& c : cases) {
        CDownEmailThread worker;
        ASSERT_TRUE(worker.AddTask(Task(7, 10))) << c.name;
        c.remove(worker);
        EXPECT_EQ(worker.PendingCount(), 0u) << c.name;
        EXPECT_TRUE(worker.AddTask(Task(7, 10))) << c.name;
        EXPECT_FALSE(worker.AddTask(Task(7, 10))) << c.name;
    }
}

TEST(DownEmailQueue, QueuingAFolderAgainAddsNothingAndKeepsTheOrder)
{
    // As a second start-up load queues every bodiless mail once more.
    CDownEmailThread worker;
    const int n = 2000;
    for (int pass = 0; pass < 2; ++pass) {
        for (int id = 1; id <= n; ++id) {
            EmailFetchTask task = Task(id, id % 3 ? 10 : kLargeMailSize);
            task.strFolder = id % 2 ? L"INBOX" : L"Sent";
            EXPECT_EQ(worker.AddTask(task), pass == 0) << id;
        }
    }
    EXPECT_EQ(worker.PendingCount(), static_cast<size_t>(n));
    // One removed from the middle of each list.
    EmailFetchTask small = Task(500, 10);
    small.strFolder = L"Sent";
    EXPECT_TRUE(worker.RemoveQueuedTask(small));
    EmailFetchTask large = Task(999, kLargeMailSize);
    EXPECT_TRUE(worker.RemoveQueuedTask(large));
    EXPECT_FALSE(worker.RemoveQueuedTask(large));
    std::vector<int32_t> order;
    for (EmailFetchTask next; worker.GetNextTask(next);)
        order.push_back(next.envelope.ID);
    std::vector<int32_t> expected;
    for (bool bLarge : {false, true})
        for (int id = 1; id <= n; ++id)
            if ((id % 3 == 0) == bLarge && id != 500 && id != 999)
                expected.push_back(id);
    EXPECT_EQ(order, expected);
}

// A mail taken out and queued again waits behind those queued before it,
// as a mail queued for the first time does.
TEST(DownEmailQueue, AMailQueuedAgainGoesBehindTheOthers)
{
    CDownEmailThread worker;
    for (int id = 1; id <= 4; ++id)
        ASSERT_TRUE(worker.AddTask(Task(id, 10)));
    ASSERT_TRUE(worker.RemoveQueuedTask(Task(2, 10)));
    ASSERT_TRUE(worker.AddTask(Task(2, 10)));
    // Queued as small, it is not queued again as large.
    EXPECT_FALSE(worker.AddTask(Task(3, kLargeMailSize)));
    std::vector<int32_t> order;
    for (EmailFetchTask next; worker.GetNextTask(next);)
        order.push_back(next.envelope.ID);
    EXPECT_EQ(order, (std::vector<int32_t>{1, 3, 4, 2}));
}

// The queue's table against a plain list, over random adds, removals,
// takes and account stops: the same tasks, in the same order.
TEST(DownEmailQueue, TheQueueAgreesWithAPlainListOverRandomChanges)
{
    CDownEmailThread worker;
    std::list<EmailFetchTask> plain;
    std::mt19937 random(7);
    const std::wstring accounts[] = {L"a@example.test", L"b@example.test"};
    auto find = [&](const EmailFetchTask& t) {
        return std::find_if(plain.begin(), plain.end(), [&](const EmailFetchTask& p) { return SameFetchTask(p, t); });
    };
    for (int step = 0; step < 20000; ++step) {
        EmailFetchTask t = Task(static_cast<int32_t>(random() % 600) + 1, 10, accounts[random() % 2]);
        t.strFolder = random() % 3 ? L"INBOX" : L"Sent";
        const unsigned what = random() % 100;
        if (what < 55) {
            const bool bNew = find(t) == plain.end();
            ASSERT_EQ(worker.AddTask(t), bNew) << step;
            if (bNew)
                plain.push_back(t);
        } else if (what < 85) {
            auto at = find(t);
            ASSERT_EQ(worker.RemoveQueuedTask(t), at != plain.end()) << step;
            if (at != plain.end())
                plain.erase(at);
        } else if (what < 99) {
            EmailFetchTask next;
            ASSERT_EQ(worker.GetNextTask(next), !plain.empty()) << step;
            if (!plain.empty()) {
                ASSERT_TRUE(SameFetchTask(next, plain.front())) << step;
                plain.pop_front();
            }
        } else {
            worker.StopAccountRecvEmail(t.strAccount);
            plain.remove_if([&](const EmailFetchTask& p) { return p.strAccount == t.strAccount; });
        }
        ASSERT_EQ(worker.PendingCount(), plain.size()) << step;
    }
    for (const EmailFetchTask& expected : plain) {
        EmailFetchTask next;
        ASSERT_TRUE(worker.GetNextTask(next));
        EXPECT_TRUE(SameFetchTask(next, expected));
    }
    EmailFetchTask none;
    EXPECT_FALSE(worker.GetNextTask(none));
}

TEST(DownEmailQueue, StoppingOneAccountKeepsTheOthers)
{
    CDownEmailThread worker;
    worker.AddTask(Task(1, 10, L"a@example.test"));
    worker.AddTask(Task(2, 10, L"b@example.test"));
    worker.StopAccountRecvEmail(L"a@example.test");
    EXPECT_EQ(worker.PendingCount(), 1u);
    EXPECT_FALSE(worker.AddTask(Task(2, 10, L"b@example.test")));
    EmailFetchTask next;
    ASSERT_TRUE(worker.GetNextTask(next));
    EXPECT_EQ(next.strAccount, L"b@example.test");
}

TEST(DownEmailQueue, AMailOfAnAccountWithoutAServerNameIsAnsweredAtOnceAndNotKeptForRetries)
{
    const std::filesystem::path dir = center_test::ScratchFolder("down_queue");
    const std::wstring address = L"noserver@example.test";
    const std::string dbPath = center_test::OneAccountDatabase(dir, address);
    ASSERT_FALSE(testing::Test::HasFailure());
    {
        CControlCenter center(dbPath);
        center.Init();
        // Past the worker's hold at program start.
        CDownEmailThread::s_nWakeCount = 10;
        std::atomic<int32_t> answer{0};
        EmailFetchTask task = Task(77, 10, address);
        task.envelope.mUidl = L"1";
        task.pfnCallback = [](MailTaskResult result, void* context) {
            static_cast<std::atomic<int32_t>*>(context)->store(result.value);
        };
        task.pContext = &answer;
        ASSERT_TRUE(center.DownEmailThread().AddTask(task));
        center.DownEmailThread().Wake();
        ASSERT_TRUE(test_wait::WaitUntil([&] { return answer.load() != 0; }));
        EXPECT_EQ(answer.load(), static_cast<int32_t>(EmailError::OpenFailed));
        EXPECT_EQ(center.DownEmailThread().PendingCount(), 0u);
        center.Quit();
    }
    std::filesystem::remove_all(dir);
}

// While it lives, a worker woken goes into a start-up pause longer than any
// wait of a test, which only a stop ends; the worker's settings come back after.
struct HeldAtStart : center_test::PacedWorker
{
    HeldAtStart() : PacedWorker({.holdPauseMs = 120000, .wakes = 0}) {}
};

// Runs check on a center of one account whose INBOX holds four mails, in the
// model and the file, with their bodies queued in that order and no one to
// tell. The worker is held in its start-up pause, so only check takes from
// the queue.
void WithFourQueuedMails(const char* scratch, const std::wstring& address,
                         const std::function<void(CControlCenter&, const std::vector<int32_t>&)>& check)
{
    const std::filesystem::path dir = center_test::ScratchFolder(scratch);
    const std::string dbPath = center_test::OneAccountDatabase(dir, address);
    ASSERT_FALSE(testing::Test::HasFailure());
    const HeldAtStart held;
    {
        CControlCenter center(dbPath);
        center.Init();
        // The start-up body pass ends by waking the worker, which the hold then
        // keeps in its pause: the mails below are queued by this case alone.
        ASSERT_TRUE(test_wait::WaitUntil([] { return CDownEmailThread::s_nWakeCount.load() >= 1; }));
        int32_t accountId = 0, folderId = 0;
        {
            std::lock_guard<std::recursive_mutex> lock(center.Model().Mutex());
            EmailAccount* account = nullptr;
            EmailFolder* inbox = nullptr;
            ASSERT_TRUE(center.Model().FindEmailAccount(address, account));
            ASSERT_TRUE(center.Model().FindFolderOfAccount(*account, L"INBOX", inbox));
            accountId = account->account.Id;
            folderId = inbox->ID;
        }
        std::vector<int32_t> ids;
        for (int i = 0; i < 4; ++i) {
            MailEnvelope mail;
            mail.mSubject = L"queued " + std::to_wstring(i);
            mail.mCreateDate = L"2026-06-0" + std::to_wstring(i + 1) + L" 10:00:00";
            ASSERT_TRUE(center.Database().QueueInsertEmail(mail, "", accountId, folderId));
            ASSERT_TRUE(test_wait::WaitUntil([&] { return center.Database().PendingWrites() == 0; }));
            ASSERT_TRUE(center.Model().AppendEmail(address, L"INBOX", mail));
            ASSERT_TRUE(center.DownEmailThread().AddHeldTask(mail.ID, 10, address, L"INBOX"));
            ids.push_back(mail.ID);
        }
        check(center, ids);
        center.Quit();
    }
    std::filesystem::remove_all(dir);
}

// A mail deleted while queued leaves the queue at once, not at its turn,
// and the mails queued around it keep their turns.
TEST(DownEmailQueue, ADeletedMailLeavesTheQueueAtOnce)
{
    const std::wstring address = L"delete@example.test";
    WithFourQueuedMails("down_delete", address, [&](CControlCenter& center, const std::vector<int32_t>& ids) {
        ASSERT_TRUE(center.DeleteEmail(address, ids[1], L"INBOX"));
        EXPECT_EQ(center.DownEmailThread().PendingCount(), 3u);
        std::vector<int32_t> order;
        for (EmailFetchTask next; center.DownEmailThread().GetNextTask(next);)
            order.push_back(next.envelope.ID);
        EXPECT_EQ(order, (std::vector<int32_t>{ids[0], ids[2], ids[3]}));
    });
}

// A mail moved while its body waits is fetched from its new folder in this
// run: a queued task goes to the end under the new folder, none is left under
// the old one, and a failed task keeps its turn under the new folder.
TEST(DownEmailQueue, AMovedMailKeepsItsFetchUnderItsNewFolder)
{
    const std::wstring address = L"move@example.test";
    WithFourQueuedMails("down_move", address, [&](CControlCenter& center, const std::vector<int32_t>& ids) {
        // The fourth waits for a retry.
        EmailFetchTask failed;
        failed.envelope.ID = ids[3];
        failed.strAccount = address;
        failed.strFolder = L"INBOX";
        ASSERT_TRUE(center.DownEmailThread().RemoveQueuedTask(failed));
        center.DownEmailThread().AddFailedTask(failed);
        ASSERT_TRUE(center.MoveEmail(address, ids[1], L"INBOX", L"Archive"));
        ASSERT_TRUE(center.MoveEmail(address, ids[3], L"INBOX", L"Archive"));
        using Fetch = std::pair<int32_t, std::wstring>;
        std::vector<Fetch> order;
        for (EmailFetchTask next; center.DownEmailThread().GetNextTask(next);)
            order.emplace_back(next.envelope.ID, next.strFolder);
        EXPECT_EQ(order, (std::vector<Fetch>{{ids[0], L"INBOX"}, {ids[2], L"INBOX"}, {ids[1], L"Archive"}}));
        EmailFetchTask retry;
        ASSERT_TRUE(center.DownEmailThread().TakeFailedTask(retry, 0));
        EXPECT_EQ(Fetch(retry.envelope.ID, retry.strFolder), Fetch(ids[3], L"Archive"));
    });
}

// The send's move of a mail the SMTP server took (here at the start after
// it) takes the mail's queued fetch to the sent folder, as the user's move does.
TEST(DownEmailQueue, ASentMailKeepsItsFetchUnderTheSentFolder)
{
    const std::wstring address = L"sent@example.test";
    const std::filesystem::path dir = center_test::ScratchFolder("down_sent");
    const std::string dbPath = center_test::OneAccountDatabase(dir, address);
    ASSERT_FALSE(testing::Test::HasFailure());
    const HeldAtStart held;
    {
        CControlCenter center(dbPath);
        MailAccountInfo account;
        account.aEmailAddress = address;
        ASSERT_TRUE(center.Database().GetAccount(account));
        int32_t outbox = 0;
        ASSERT_TRUE(center.Database().InsertFolder(kOutboxFolder, account.Id, 0, outbox));
        MailEnvelope mail;
        mail.mSubject = L"taken by the server";
        mail.mSourceSaveFile = Utf8ToWide((dir / "cache" / "sent-mail").string());
        std::filesystem::create_directories(dir / "cache" / "sent-mail");
        std::ofstream(dir / "cache" / "sent-mail" / "smtp-accepted").close();
        ASSERT_TRUE(center.Database().QueueInsertEmail(mail, "", account.Id, outbox));
        ASSERT_TRUE(test_wait::WaitUntil([&] { return center.Database().PendingWrites() == 0; }));
        // Queued while the mail waited in the outbox.
        ASSERT_TRUE(center.DownEmailThread().AddHeldTask(mail.ID, 10, address, kOutboxFolder));
        center.Init();
        MailEnvelope moved;
        EmailAccount* owner = nullptr;
        EmailFolder* folder = nullptr;
        ASSERT_TRUE(center.Model().FindEmailByID(mail.ID, owner, folder, moved));
        ASSERT_NE(moved.mFolderPath, kOutboxFolder);
        std::vector<std::pair<int32_t, std::wstring>> order;
        for (EmailFetchTask next; center.DownEmailThread().GetNextTask(next);)
            order.emplace_back(next.envelope.ID, next.strFolder);
        EXPECT_EQ(order, (std::vector<std::pair<int32_t, std::wstring>>{{mail.ID, moved.mFolderPath}}));
        center.Quit();
    }
    std::filesystem::remove_all(dir);
}

// The program's end stops the worker while it holds back at start-up: the
// stop ends the pause it is in. The pause is made longer than the wait here,
// so a pause the stop does not end shows as a stop that does not come.
TEST(DownEmailQueue, TheStopEndsTheWorkersPauseAtStartUp)
{
    const std::filesystem::path dir = center_test::ScratchFolder("down_pause");
    const std::string dbPath = center_test::OneAccountDatabase(dir, L"pause@example.test");
    ASSERT_FALSE(testing::Test::HasFailure());
    const HeldAtStart held;
    {
        CControlCenter center(dbPath);
        center.DownEmailThread().Wake();
        // Woken once: it is in (or going into) its first pause.
        ASSERT_TRUE(test_wait::WaitUntil([] { return CDownEmailThread::s_nWakeCount.load() >= 1; }));
        EXPECT_TRUE(center_test::StopsWithin(center.DownEmailThread(), std::chrono::seconds(60)))
            << "the stop did not end the worker's pause";
        EXPECT_EQ(CDownEmailThread::s_nWakeCount.load(), 1);
        center.Quit();
    }
    std::filesystem::remove_all(dir);
}

} // namespace
