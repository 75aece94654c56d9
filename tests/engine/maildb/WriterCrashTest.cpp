// A process killed while its writer is in the middle of a batch: the file
// stays sound, nothing reported written is lost and the rows that are there
// are a prefix of what was queued, in queue order.
#include "MailDbTestUtil.h"

#include <csignal>
#include <sys/wait.h>

namespace {

TEST_F(MailDbTest, AKillMidBatchLosesNothingReportedWritten)
{
    {
        CEmailDatabase init(m_path);
    } // the tables, before the child starts
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(pipeFds[0]);
        CEmailDatabase db(m_path);
        for (int32_t queued = 0;;) {
            for (int i = 0; i < 500; ++i, ++queued) {
                MailEnvelope m = SampleMail(queued);
                db.QueueInsertEmail(m, std::string(2000, 'b'), 1, 3);
            }
            // Reports every other round, so that a batch is always running
            // when the kill comes.
            if (queued % 1000 == 0) {
                if (!test_wait::WaitUntil([&] { return db.PendingWrites() == 0; }))
                    _exit(2);
                if (write(pipeFds[1], &queued, sizeof queued) != sizeof queued)
                    _exit(1);
            }
        }
    }
    close(pipeFds[1]);
    int32_t reported = 0;
    for (int rounds = 0; rounds < 5; ++rounds)
        ASSERT_EQ(read(pipeFds[0], &reported, sizeof reported), static_cast<ssize_t>(sizeof reported));
    // Into the next batch: the kill's moment, chosen by time since the other
    // process shows nothing of its writer's progress.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    close(pipeFds[0]);

    auto raw = Raw();
    CppSQLite3Query check = raw->execQuery("PRAGMA integrity_check");
    EXPECT_STREQ(check.getStringField(0), "ok");
    const int rows = Count("SELECT COUNT(*) FROM Email");
    EXPECT_GE(rows, reported);
    EXPECT_EQ(Count("SELECT MAX(ID) - MIN(ID) + 1 FROM Email"), rows);
}

} // namespace
