// The receive's step that tells a folder's new mails from the server's UID
// list, on a real database file with one large folder the user never opened:
// the server holds every stored mail and a few new ones. Prints the peak
// memory before and after the step, the step's time, the UIDs found new and
// the rows the model read, as "name: value unit" lines.
//   receive_uids_bench <database> [mails] [new]
// A database file that is not there is made (mails in INBOX, their bodies
// in a folder beside it) and the bench ends; one that is there is copied and the step runs on the copy, so
// that runs of several builds read the same file.
#include "BigMailbox.h"
#include "client/engine/center/ControlCenter.h"
#include "client/engine/maildb/EmailDatabase.h"
#include "common/Logger.h"
#include "common/StringConversion.h"
#include "common/VolumeLetter.h"
#include "mailview/panel/BulkMails.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

const wchar_t kAddress[] = L"bench@example.test";

bool MakeDatabase(const std::string& path, int mails)
{
    {
        CEmailDatabase db(path);
        MailAccountInfo account;
        account.aEmailAddress = kAddress;
        account.aPop3IMAP = account.aSmtp = L"127.0.0.1";
        account.aPop3IMAPPort = account.aSmtpPort = 1;
        int32_t inbox = 0;
        if (!db.InsertAccount(account, "") || !db.InsertFolder(L"INBOX", account.Id, 0, inbox) ||
            account.Id != 1 || inbox != 1)
            return false;
    }
    // UIDs 1 to mails, every body present: the start's pass over missing
    // bodies queues none while the step runs.
    mailview_test::InsertMailsBySql(path, 1, 1, mails, "never opened", "bench@example.test", 1);
    const fs::path cache = fs::path(path).parent_path() / "present";
    fs::create_directories(cache);
    SetBodiesPresent(path, cache.string());
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: receive_uids_bench <database> [mails] [new]\n");
        return 2;
    }
    const std::string source = argv[1];
    const int mails = argc > 2 ? atoi(argv[2]) : 1000000;
    const int fresh = argc > 3 ? atoi(argv[3]) : 5;
    if (!fs::exists(source)) {
        if (!MakeDatabase(source, mails)) {
            fprintf(stderr, "database not made\n");
            return 1;
        }
        printf("made: %s\n", source.c_str());
        return 0;
    }
    const fs::path root = fs::temp_directory_path() / ("receive-uids-bench-" + std::to_string(getpid()));
    fs::create_directories(root / "vol" / "DazeroVevor");
    CLogger::SetBaseFolder(Utf8ToWide(root.string()));
    g_wstrVolumeLetter = Utf8ToWide((root / "vol").string()) + L"/";
    g_strVolumeLetter = (root / "vol").string() + "/";
    const std::string dbPath = (root / "VorUzur.sqlite").string();
    fs::copy_file(source, dbPath);
    {
        CControlCenter center(dbPath);
        center.DownEmailThread().StopThread();
        center.Init();
        // The server's list as the receive has it: every stored mail and the new ones.
        ImapUidList uids;
        for (int i = 1; i <= mails + fresh; ++i)
            uids[i] = std::to_string(i);
        const long before = PeakKiB();
        printf("peak_rss_before_step_%d: %ld KiB\n", mails, before);
        const auto start = Clock::now();
        const bool ok = center.SelectNewFolderUids(kAddress, L"INBOX", uids);
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        const long after = PeakKiB();
        printf("peak_rss_after_step_%d: %ld KiB\n", mails, after);
        printf("peak_rss_growth_%d: %ld KiB\n", mails, after - before);
        printf("step_time_%d: %.1f ms\n", mails, ms);
        printf("new_uids_%d: %zu%s\n", mails, ok ? uids.size() : 0, ok ? "" : " (step failed)");
        printf("rows_read_%d: %zu\n", mails, center.Model().RowsRead());
        center.Quit();
    }
    fs::remove_all(root);
    return 0;
}
