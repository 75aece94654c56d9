// The engine's memory when bodies are fetched in the background for mails of
// a folder the user never opened: a real database file with one large folder
// (never shown) and a small shown one, the engine started on it, then
// fetched bodies stored one after another as the body worker stores them.
// Prints the peak memory after the start and after the bodies, the folders
// and rows the model read, and the time per body, as "name: value unit" lines.
//   body_fetch_bench [mails in the large folder] [bodies]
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
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

const wchar_t kAddress[] = L"bench@example.test";

} // namespace

int main(int argc, char** argv)
{
    const int mails = argc > 1 ? atoi(argv[1]) : 100000;
    const int bodies = argc > 2 ? atoi(argv[2]) : 200;
    const fs::path root = fs::temp_directory_path() / ("body-fetch-bench-" + std::to_string(getpid()));
    fs::create_directories(root / "vol" / "DazeroVevor");
    CLogger::SetBaseFolder(Utf8ToWide(root.string()));
    g_wstrVolumeLetter = Utf8ToWide((root / "vol").string()) + L"/";
    g_strVolumeLetter = (root / "vol").string() + "/";
    const std::string dbPath = (root / "VorUzur.sqlite").string();
    const std::string cache = (root / "vol" / "DazeroVevor" / "present").string();
    fs::create_directories(cache);
    {
        CEmailDatabase db(dbPath);
        MailAccountInfo account;
        account.aEmailAddress = kAddress;
        account.aPop3IMAP = account.aSmtp = L"127.0.0.1";
        account.aPop3IMAPPort = account.aSmtpPort = 1;
        int32_t inbox = 0, archive = 0;
        // Account 1, folders 1 and 2 in a new file.
        if (!db.InsertAccount(account, "") || !db.InsertFolder(L"INBOX", account.Id, 0, inbox) ||
            !db.InsertFolder(L"Archive", account.Id, 0, archive) || account.Id != 1 || inbox != 1 || archive != 2) {
            fprintf(stderr, "database not made\n");
            return 1;
        }
    }
    mailview_test::InsertMailsBySql(dbPath, 1, 1, 1000, "shown", "bench@example.test", 1);
    mailview_test::InsertMailsBySql(dbPath, 1, 2, mails, "never opened", "bench@example.test", 1001);
    SetBodiesPresent(dbPath, cache);
    const std::string raw = "From: a@example.test\r\nTo: bench@example.test\r\nSubject: body\r\n"
                            "Date: Mon, 1 Dec 2025 10:00:00 +0000\r\nMIME-Version: 1.0\r\n"
                            "Content-Type: text/html; charset=utf-8\r\n\r\n<p>" +
                            std::string(3000, 'x') + "</p>\r\n";
    {
        CControlCenter center(dbPath);
        center.Init();
        std::list<MailEnvelope> shown;
        center.GetEmailList(kAddress, L"INBOX", shown);
        printf("peak_rss_after_start_%d: %ld KiB\n", mails, PeakKiB());
        const auto start = Clock::now();
        // Spread over the large folder, as a pass over its missing bodies takes them.
        for (int i = 0; i < bodies; ++i) {
            const int32_t id = 1001 + static_cast<int32_t>(static_cast<int64_t>(i) * mails / bodies);
            HeldMail row;
            if (center.Database().ReadHeldMail(id, row) == 0)
                continue;
            EmailFetchTask task{row.Envelope(kAddress, L"Archive"), kAddress, L"Archive", nullptr, nullptr};
            center.SaveFetchedEmail(raw, task);
        }
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        printf("peak_rss_after_%d_bodies_%d: %ld KiB\n", bodies, mails, PeakKiB());
        printf("folders_read_%d: %zu\n", mails, center.Model().FoldersRead());
        printf("rows_read_%d: %zu\n", mails, center.Model().RowsRead());
        printf("body_store_mean_%d: %.2f ms\n", mails, bodies ? ms / bodies : 0.0);
        center.Quit();
    }
    fs::remove_all(root);
    return 0;
}
