// Receives N generated messages from the local test Dovecot and prints the
// envelope and body rates and the peak memory, as "name: value unit" lines.
// Bodies are measured twice: through the body worker, which pauses after
// every mail, and fetched and stored directly without that pause. The
// command-line sync tool (isync) pulls the same folder first, in the same
// run, and the rates are printed beside its rate.
//   receive_bench <servers.env> [count ...]      (tests/servers/start writes the env file)
#include "client/engine/center/ControlCenter.h"
#include "client/engine/center/DownEmailThread.h"
#include "common/Logger.h"
#include "common/StringConversion.h"
#include "common/VolumeLetter.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <random>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

std::map<std::string, std::string> ReadEnv(const std::string& path)
{
    std::map<std::string, std::string> values;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        const size_t eq = line.find('=');
        if (eq != std::string::npos)
            values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return values;
}

struct Counter
{
    std::mutex lock;
    std::atomic<int> accountDone{0};
    std::atomic<int> bodies{0};
    Clock::time_point firstBody, lastBody;
    static void Callback(MailTaskResult r, void* context)
    {
        auto* self = static_cast<Counter*>(context);
        if (r.code == kTaskAccountDone)
            ++self->accountDone;
        if (r.code == kTaskMailCached && r.value > 0) {
            std::lock_guard<std::mutex> hold(self->lock);
            if (self->bodies++ == 0)
                self->firstBody = Clock::now();
            self->lastBody = Clock::now();
        }
    }
};

void WaitFor(const std::function<bool()>& done)
{
    while (!done())
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

// Writes the messages straight into the user's Maildir, as delivered mail:
// sizes spread from 2 KB to 200 KB (most small), a fifth with an attachment.
void Generate(const std::string& maildir, int count, uid_t uid, gid_t gid)
{
    for (const char* sub : {"cur", "new", "tmp"}) {
        fs::remove_all(maildir + "/" + sub);
        fs::create_directories(maildir + "/" + sub);
        chown((maildir + "/" + sub).c_str(), uid, gid);
    }
    for (const char* f : {"dovecot.index", "dovecot.index.cache", "dovecot.index.log", "dovecot-uidlist"})
        fs::remove(maildir + "/" + f);
    std::mt19937 random(31);
    // Log-uniform between the two ends.
    std::uniform_real_distribution<double> logSize(std::log(2000.0), std::log(200000.0));
    std::string line(76, 'x');
    for (int i = 0; i < count; ++i) {
        const size_t size = static_cast<size_t>(std::exp(logSize(random)));
        const bool attach = i % 5 == 4;
        // Written in tmp and named with its size in cur, as a delivery agent
        // does: the server reads sizes from the names.
        const std::string base = std::to_string(1700000000 + i) + ".M" + std::to_string(i) + ".bench";
        const std::string name = maildir + "/tmp/" + base;
        std::ofstream out(name, std::ios::binary);
        out << "From: Sender " << i << " <s" << i << "@example.test>\r\nTo: bench@example.test\r\n"
            << "Subject: bench message " << i << "\r\nDate: Tue, 1 Jul 2014 09:05:03 +0800\r\n"
            << "Message-Id: <bench-" << i << "@example.test>\r\nMIME-Version: 1.0\r\n";
        size_t written = 300;
        if (attach) {
            out << "Content-Type: multipart/mixed; boundary=\"b" << i << "\"\r\n\r\n"
                << "--b" << i << "\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n"
                << "See the attached file.\r\n"
                << "--b" << i << "\r\nContent-Type: application/octet-stream; name=\"file" << i
                << ".bin\"\r\nContent-Transfer-Encoding: base64\r\n"
                << "Content-Disposition: attachment; filename=\"file" << i << ".bin\"\r\n\r\n";
            for (; written < size; written += 78)
                out << std::string(76, 'Q') << "\r\n";
            out << "--b" << i << "--\r\n";
        } else {
            out << "Content-Type: text/plain; charset=utf-8\r\n\r\n";
            for (; written < size; written += 78) {
                line[random() % line.size()] = static_cast<char>('a' + random() % 26);
                out << line << "\r\n";
            }
        }
        out.close();
        chown(name.c_str(), uid, gid);
        fs::rename(name, maildir + "/cur/" + base + ",S=" + std::to_string(fs::file_size(name)) + ":2,");
    }
}

// The command-line sync tool pulls the same folder into a local Maildir;
// its rate is the peer of ours. Returns mails/s, 0 on failure.
double RunPeerSync(std::map<std::string, std::string>& env, const std::string& root, const std::string& user,
                   int n, long& peakKiB)
{
    const std::string local = root + "/peer-" + std::to_string(n);
    fs::remove_all(local);
    fs::create_directories(local);
    const std::string config = root + "/peer-" + std::to_string(n) + ".rc";
    {
        std::ofstream rc(config);
        rc << "IMAPAccount bench\nHost " << env["MAIL_HOST"] << "\nPort " << env["IMAP_PORT"] << "\nUser "
           << user << "\nPass bench" << env["MAIL_PASSWORD_SUFFIX"] << "\nSSLType None\nAuthMechs LOGIN\n\n"
           << "IMAPStore far\nAccount bench\n\nMaildirStore near\nPath " << local << "/\nInbox " << local
           << "/INBOX\n\nChannel bench\nFar :far:\nNear :near:\nPatterns INBOX\nSync Pull\nCreate Near\n"
           << "SyncState *\n";
    }
    const auto start = Clock::now();
    const pid_t child = fork();
    if (child == 0) {
        execlp("mbsync", "mbsync", "-q", "-c", config.c_str(), "bench", static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    struct rusage usage
    {
    };
    if (child < 0 || wait4(child, &status, 0, &usage) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        fprintf(stderr, "peer sync failed (status %d)\n", status);
        return 0;
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    peakKiB = usage.ru_maxrss;
    size_t got = 0;
    for (const char* sub : {"/INBOX/cur", "/INBOX/new"})
        if (fs::exists(local + sub))
            got += std::distance(fs::directory_iterator(local + sub), fs::directory_iterator());
    fs::remove_all(local);
    return got / seconds;
}

// One size in its own process, so that the peak memory is that of this size only.
int RunOne(std::map<std::string, std::string>& env, const std::string& root, const std::string& user,
           const std::string& maildir, const struct stat& st, int n)
{
    Generate(maildir, n, st.st_uid, st.st_gid);
    long peerPeak = 0;
    const double peerRate = RunPeerSync(env, root, user, n, peerPeak);
    const std::string dbPath = root + "/bench-" + std::to_string(n) + ".sqlite";
    fs::remove(dbPath);
    MailAccountInfo account;
    account.aEmailAddress = Utf8ToWide(user);
    account.aPassword = Utf8ToWide("bench" + env["MAIL_PASSWORD_SUFFIX"]);
    account.aPop3IMAP = Utf8ToWide(env["MAIL_HOST"]);
    account.aPop3IMAPPort = atoi(env["IMAP_PORT"].c_str());
    {
        CEmailDatabase db(dbPath);
        db.InsertAccount(account, "");
    }
    Counter counter;
    CControlCenter cc(dbPath);
    cc.Init();
    // A first receive takes the newest 100; the count task takes the rest.
    cc.RecvEmail(account.aEmailAddress, &Counter::Callback, &counter, L"", 0);
    WaitFor([&] { return counter.accountDone.load() >= 1; });
    WaitFor([&] { return !cc.IsRecvBusy(); });
    const int before = counter.accountDone;
    const auto start = Clock::now();
    cc.RecvEmailByNum(account.aEmailAddress, &Counter::Callback, &counter, L"INBOX", n);
    WaitFor([&] { return counter.accountDone.load() > before; });
    const double envelopeSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::list<MailEnvelope> mails;
    cc.GetEmailList(account.aEmailAddress, L"INBOX", mails);
    // Until every row is written: the database writer works behind the receive.
    WaitFor([&] { return cc.Database().PendingWrites() == 0; });
    const double storedSeconds = std::chrono::duration<double>(Clock::now() - start).count();

    // The body worker as it runs: it pauses 100 ms after every mail by design.
    const int workerSample = std::min<int>(100, static_cast<int>(mails.size()));
    WaitFor([&] { return counter.bodies.load() >= workerSample; });
    double workerSeconds;
    int workerBodies;
    {
        std::lock_guard<std::mutex> hold(counter.lock);
        workerSeconds = std::chrono::duration<double>(counter.lastBody - counter.firstBody).count();
        workerBodies = counter.bodies.load() - 1;
    }
    cc.StopRecvEmail(account.aEmailAddress);

    // The same fetch, parse and store without the pause, over mails spread
    // across the folder, in the worker's batches.
    CEmailAccounts holder;
    MailAccountInfo info;
    cc.GetAccountPara(account.aEmailAddress, info);
    holder.SetAccount(info);
    // Every body up to 10,000 mails (a full sync), a spread sample above.
    const size_t directSample = std::min<size_t>(10000, mails.size());
    const size_t step = mails.size() / directSample;
    std::vector<const MailEnvelope*> sample;
    for (auto it = mails.begin(); sample.size() < directSample; std::advance(it, step))
        sample.push_back(&*it);
    // The mail the user opens while the download runs: one far from the front.
    const MailEnvelope* opened = sample[sample.size() * 3 / 4];
    struct OpenWatch
    {
        std::atomic<bool> done{false};
        Clock::time_point back;
    } watch;
    Clock::time_point openedAt;
    auto openCallback = [](MailTaskResult r, void* context) {
        auto* w = static_cast<OpenWatch*>(context);
        if (r.code == kTaskMailCached) {
            w->back = Clock::now();
            w->done = true;
        }
    };
    size_t direct = 0, batches = 0;
    double saveSeconds = 0, allSeconds = 0;
    const auto directStart = Clock::now();
    for (size_t i = 0; i < sample.size();) {
        std::vector<std::string> uids;
        std::map<std::string, const MailEnvelope*> byUid;
        int64_t bytes = 0;
        for (; i < sample.size() && uids.size() < kBodyBatchCount &&
               (uids.empty() || bytes + sample[i]->mSize <= kBodyBatchBytes);
             ++i) {
            if (sample[i] == opened)
                continue;
            bytes += sample[i]->mSize;
            uids.push_back(WideToUtf8(sample[i]->mUidl));
            byUid[uids.back()] = sample[i];
        }
        if (uids.empty())
            continue;
        const auto t0 = Clock::now();
        holder.FetchEmailBodies(info, L"INBOX", uids, [&](const std::string& uid, std::string& raw) {
            const auto t1 = Clock::now();
            EmailFetchTask task{*byUid[uid], account.aEmailAddress, L"INBOX", nullptr, nullptr};
            direct += cc.SaveFetchedEmail(raw, task);
            saveSeconds += std::chrono::duration<double>(Clock::now() - t1).count();
        });
        allSeconds += std::chrono::duration<double>(Clock::now() - t0).count();
        if (++batches == 10) {
            int32_t id = opened->ID;
            openedAt = Clock::now();
            cc.RecvEmailByID(account.aEmailAddress, L"INBOX", id, openCallback, &watch);
        }
    }
    const double directSeconds = std::chrono::duration<double>(Clock::now() - directStart).count();
    holder.Disconnect();
    if (openedAt == Clock::time_point()) {
        int32_t id = opened->ID;
        openedAt = Clock::now();
        cc.RecvEmailByID(account.aEmailAddress, L"INBOX", id, openCallback, &watch);
    }
    WaitFor([&] { return watch.done.load(); });
    const double openedMs = std::chrono::duration<double, std::milli>(watch.back - openedAt).count();
    const double batchMs = directSeconds * 1000 / (batches ? batches : 1);

    struct rusage usage
    {
    };
    getrusage(RUSAGE_SELF, &usage);
    const double storedRate = (mails.size() - 100) / storedSeconds;
    const double directRate = direct / (directSeconds > 0 ? directSeconds : 1e-9);
    printf("peer_sync_%d: %.0f messages/s\n", n, peerRate);
    printf("peer_peak_rss_%d: %ld KiB\n", n, peerPeak);
    printf("envelopes_%d: %.0f messages/s\n", n, (mails.size() - 100) / envelopeSeconds);
    printf("envelopes_stored_%d: %.0f messages/s\n", n, storedRate);
    printf("envelopes_stored_vs_peer_%d: %.2f ratio\n", n, peerRate > 0 ? storedRate / peerRate : 0.0);
    if (directSample == mails.size()) {
        const double full = n / (storedSeconds + directSeconds);
        printf("full_sync_%d: %.0f messages/s\n", n, full);
        printf("full_sync_vs_peer_%d: %.2f ratio\n", n, peerRate > 0 ? full / peerRate : 0.0);
    }
    printf("bodies_worker_%d: %.1f messages/s\n", n,
           workerBodies / (workerSeconds > 0 ? workerSeconds : 1e-9));
    printf("bodies_unpaced_%d: %.0f messages/s\n", n, directRate);
    printf("body_batch_%d: %.0f ms\n", n, batchMs);
    // Where a batch's time goes: the fetch over the connection, and parse and store.
    printf("body_fetch_share_%d: %.2f ratio\n", n, allSeconds > 0 ? (allSeconds - saveSeconds) / allSeconds : 0.0);
    printf("user_fetch_during_download_%d: %.0f ms\n", n, openedMs);
    printf("user_fetch_vs_batch_%d: %.2f ratio\n", n, batchMs > 0 ? openedMs / batchMs : 0.0);
    printf("peak_rss_%d: %ld KiB\n", n, usage.ru_maxrss);
    fflush(stdout);
    cc.Quit();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: %s <servers.env> [count ...]\n", argv[0]);
        return 2;
    }
    auto env = ReadEnv(argv[1]);
    std::vector<int> counts;
    for (int i = 2; i < argc; ++i)
        counts.push_back(atoi(argv[i]));
    if (counts.empty())
        counts = {10000, 100000};
    const std::string user = "bench@example.test";
    const std::string maildir = env["MAIL_HOME"] + "/" + user + "/Maildir";
    struct stat st
    {
    };
    if (stat(maildir.c_str(), &st) != 0) {
        fprintf(stderr, "no Maildir for %s\n", user.c_str());
        return 1;
    }
    const std::string root =
        (fs::temp_directory_path() / ("receive-bench-" + std::to_string(getpid()))).string();
    fs::create_directories(root + "/vol");
    g_wstrVolumeLetter = Utf8ToWide(root + "/vol/");
    g_strVolumeLetter = root + "/vol/";
    CLogger::SetBaseFolder(Utf8ToWide(root));

    int rc = 0;
    for (int n : counts) {
        fflush(stdout);
        const pid_t child = fork();
        if (child == 0)
            _exit(RunOne(env, root, user, maildir, st, n));
        int status = 0;
        if (child < 0 || waitpid(child, &status, 0) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            rc = 1;
    }
    fs::remove_all(root);
    return rc;
}
