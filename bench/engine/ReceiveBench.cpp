// Receives N generated messages from the local test Dovecot and prints the
// envelope and body rates and the peak memory, as "name: value unit" lines.
// The envelope receive runs three times, each after a run of neomutt
// opening the same folder with a fresh header cache (A B A B A B, both once
// unmeasured first to warm the server), and the median of the three ratios
// is printed. Bodies are measured in the last run, twice: through the body
// worker, which pauses after every mail, and fetched and stored directly
// without that pause; the command-line sync tool (isync) pulls the same
// folder before that run, and the full-sync rate is printed beside its rate.
//   receive_bench <servers.env> [count ...]      (tests/servers/start writes the env file)
#include "client/engine/center/ControlCenter.h"
#include "client/engine/center/DownEmailThread.h"
#include "common/Logger.h"
#include "common/StringConversion.h"
#include "common/VolumeLetter.h"
#include "platform/win/Process.h"
#include "bench/Terminal.h"

#include <algorithm>
#include <cerrno>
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
#include <fcntl.h>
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

// neomutt opens the folder with a fresh header cache in a terminal of its own
// and quits once its index is shown: every header is fetched and cached by
// then. Returns mails/s, 0 on failure, -1 when it is not installed.
double RunHeaderPeer(std::map<std::string, std::string>& env, const std::string& root, const std::string& user,
                     int n)
{
    const std::string peer = winport::FindProgramOnPath("neomutt");
    if (peer.empty())
        return -1;
    const std::string dir = root + "/header-peer";
    fs::remove_all(dir);
    fs::create_directories(dir);
    {
        std::ofstream rc(dir + "/rc");
        rc << "set imap_user=\"" << user << "\"\nset imap_pass=\"bench" << env["MAIL_PASSWORD_SUFFIX"]
           << "\"\nset folder=\"imap://" << env["MAIL_HOST"] << ":" << env["IMAP_PORT"]
           << "/\"\nset spoolfile=\"+INBOX\"\nset header_cache=\"" << dir << "/cache\"\n"
           << "set ssl_starttls=no\nset ssl_force_tls=no\nset imap_check_subscribed=no\n"
           << "set mail_check_stats=no\nset quit=yes\n";
    }
    const std::string rcPath = dir + "/rc";
    const auto start = Clock::now();
    // A terminal of its own, read here: its screen is what the count is read from.
    int terminal = -1;
    const pid_t child = StartInTerminal({peer, "-n", "-F", rcPath, "-e", "push <quit>"}, terminal);
    std::string text;
    if (child > 0) {
        char buffer[65536];
        // Ends with EIO once the peer has closed its side.
        for (ssize_t got; (got = read(terminal, buffer, sizeof buffer)) > 0 || (got < 0 && errno == EINTR);)
            if (got > 0)
                text.append(buffer, static_cast<size_t>(got));
        close(terminal);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        fprintf(stderr, "header peer failed (status %d)\n", status);
        return 0;
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // The status line of its index names the count it holds.
    const size_t at = text.rfind("Msgs:");
    const int shown = at == std::string::npos ? 0 : atoi(text.c_str() + at + 5);
    fs::remove_all(dir);
    if (shown != n) {
        fprintf(stderr, "header peer showed %d of %d mails\n", shown, n);
        return 0;
    }
    return n / seconds;
}

struct EnvelopeRates
{
    double envelopes = 0;
    double stored = 0;
};

// One receive of the folder into a fresh database. bFull: the bodies too,
// with their lines, the full-sync figures against peerRate and the peak.
EnvelopeRates RunReceive(std::map<std::string, std::string>& env, const std::string& root, const std::string& user,
                         int n, bool bFull, double peerRate)
{
    EnvelopeRates rates;
    const std::string dbPath = root + "/bench-" + std::to_string(n) + ".sqlite";
    for (const char* suffix : {"", "-wal", "-shm"})
        fs::remove(dbPath + suffix);
    fs::remove_all(root + "/vol");
    fs::create_directories(root + "/vol");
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
    rates.envelopes = (mails.size() - 100) / envelopeSeconds;
    rates.stored = (mails.size() - 100) / storedSeconds;
    if (!bFull) {
        cc.StopRecvEmail(account.aEmailAddress);
        cc.Quit();
        return rates;
    }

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
    const double directRate = direct / (directSeconds > 0 ? directSeconds : 1e-9);
    printf("envelopes_stored_vs_peer_%d: %.2f ratio\n", n, peerRate > 0 ? rates.stored / peerRate : 0.0);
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
    return rates;
}

// RunReceive in a process of its own, so that the peak memory is that of one
// run; its rates come back through a pipe. Zero rates when it failed.
EnvelopeRates ForkedReceive(std::map<std::string, std::string>& env, const std::string& root,
                            const std::string& user, int n, bool bFull, double peerRate)
{
    int fds[2];
    if (pipe(fds) != 0)
        return {};
    fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        const EnvelopeRates rates = RunReceive(env, root, user, n, bFull, peerRate);
        fflush(stdout);
        const bool bSent = write(fds[1], &rates, sizeof rates) == static_cast<ssize_t>(sizeof rates);
        _exit(bSent ? 0 : 1);
    }
    close(fds[1]);
    EnvelopeRates rates;
    const bool bRead = child > 0 && read(fds[0], &rates, sizeof rates) == static_cast<ssize_t>(sizeof rates);
    close(fds[0]);
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0 || !bRead)
        return {};
    return rates;
}

double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t m = values.size() / 2;
    return values.size() % 2 ? values[m] : (values[m - 1] + values[m]) / 2;
}

// One size: the server warmed by one unmeasured run of each, then the peer
// and ours by turns; the last of ours takes the bodies as well.
int RunOne(std::map<std::string, std::string>& env, const std::string& root, const std::string& user,
           const std::string& maildir, const struct stat& st, int n)
{
    constexpr int kRounds = 3;
    Generate(maildir, n, st.st_uid, st.st_gid);
    const bool bPeer = RunHeaderPeer(env, root, user, n) >= 0;
    if (!bPeer)
        printf("header_peer_%d: peer not installed (neomutt)\n", n);
    if (ForkedReceive(env, root, user, n, false, 0).stored <= 0)
        return 1;
    std::vector<double> ours, oursStored, peers, ratios;
    for (int round = 0; round < kRounds; ++round) {
        double peerRate = 0;
        if (bPeer) {
            peerRate = RunHeaderPeer(env, root, user, n);
            if (peerRate <= 0)
                return 1;
            printf("header_peer_%d_run%d: %.0f messages/s\n", n, round + 1, peerRate);
            peers.push_back(peerRate);
        }
        const bool bLast = round == kRounds - 1;
        long syncPeak = 0;
        double syncRate = 0;
        if (bLast) {
            syncRate = RunPeerSync(env, root, user, n, syncPeak);
            printf("peer_sync_%d: %.0f messages/s\n", n, syncRate);
            printf("peer_peak_rss_%d: %ld KiB\n", n, syncPeak);
        }
        const EnvelopeRates rates = ForkedReceive(env, root, user, n, bLast, syncRate);
        if (rates.stored <= 0)
            return 1;
        printf("envelopes_%d_run%d: %.0f messages/s\n", n, round + 1, rates.envelopes);
        printf("envelopes_stored_%d_run%d: %.0f messages/s\n", n, round + 1, rates.stored);
        ours.push_back(rates.envelopes);
        oursStored.push_back(rates.stored);
        if (bPeer)
            ratios.push_back(rates.stored / peerRate);
        fflush(stdout);
    }
    printf("envelopes_%d: %.0f messages/s\n", n, Median(ours));
    printf("envelopes_stored_%d: %.0f messages/s\n", n, Median(oursStored));
    if (bPeer) {
        printf("header_peer_%d: %.0f messages/s\n", n, Median(peers));
        printf("envelopes_stored_vs_header_peer_%d: %.2f ratio (median of %d)\n", n, Median(ratios), kRounds);
    }
    fflush(stdout);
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
