// The program's memory once a mail is shown, as a user meets it: an
// installation of 100,000 mails started from its folder as shipped, the
// sign-in answered, the inbox listed, the newest mail (plain text) clicked
// and then the one under it (HTML), each to its page painted in the reading
// pane. Printed as median (min-max) over the starts: the program's peak
// (VmHWM of its own process: resident pages, shared library pages counted
// whole) with the inbox listed and with both mails shown, the web engine's
// own processes beside it (their VmHWM and their proportional share, Pss),
// the clicks to the pages painted, and on the first start where the
// program's own resident pages lie. The peer, a terminal mail reader on the
// same mails in a local mbox, opens them the same way, its starts taken by
// turns with ours.
//   xvfb-run -a -s "-screen 0 1600x1000x24" build/bench/app_mail_shown_bench [starts]
// MAIL_BIN_DIR=<a program folder> measures another build of the program.
#include "AppBench.h"
#include "ProcessState.h"
#include "WaitUntil.h"
#include "bench/BenchTime.h"
#include "bench/Terminal.h"
#include "client/engine/maildb/MailDbUtil.h"
#include "client/message/EmailMessage.h"
#include "platform/win/Process.h"
#include "road/harness/BigInbox.h"
#include "road/harness/Road.h"

#include <gdk/gdk.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <optional>
#include <poll.h>
#include <sstream>
#include <unistd.h>

namespace road {
namespace {

int g_starts = 3;

// The HTML mail's banner colour, looked for in the pane to know it is painted.
constexpr unsigned kBannerRgb = 0x2a6fdb;

const char kPlainText[] = "Dear all,\n\nthe minutes of Tuesday's meeting are below.\n\n"
                          "1. The budget stands as proposed.\n2. The next meeting is on the 14th.\n\n"
                          "Regards,\nSender\n";

const char kHtmlBody[] =
    "<html><head><style>td{font-family:sans-serif;padding:8px}</style></head><body>"
    "<table width=\"100%\" cellspacing=\"0\"><tr><td bgcolor=\"#2a6fdb\" style=\"color:#ffffff;font-size:20px\">"
    "<b>Quarterly letter</b></td></tr>"
    "<tr><td><p>Dear reader,</p><p>our <i>quarterly</i> figures are in: <a href=\"https://example.test/q\">read "
    "them</a>.</p><ul><li>one</li><li>two</li><li>three</li></ul>"
    "<img src=\"https://example.test/logo.png\" width=\"120\" height=\"40\" alt=\"logo\"></td></tr></table>"
    "</body></html>";

// A field of /proc/<pid>/<file> in MB ("VmHWM:" of status, "Pss:" of smaps_rollup).
double ProcMb(pid_t pid, const char* file, const char* field)
{
    const std::string text = test_wait::ReadProcFile("/proc/" + std::to_string(pid) + "/" + file);
    const size_t at = text.find(field);
    return at == std::string::npos ? -1 : std::strtod(text.c_str() + at + std::strlen(field), nullptr) / 1024.0;
}

// The processes whose parent is pid.
std::vector<pid_t> Children(pid_t pid)
{
    std::vector<pid_t> out;
    DIR* d = opendir("/proc");
    if (!d)
        return out;
    while (dirent* e = readdir(d)) {
        const pid_t p = static_cast<pid_t>(std::atoi(e->d_name));
        if (p <= 0)
            continue;
        const std::string stat = test_wait::ReadProcFile("/proc/" + std::to_string(p) + "/stat");
        const size_t close = stat.rfind(')');
        int parent = 0;
        if (close != std::string::npos && std::sscanf(stat.c_str() + close + 2, "%*c %d", &parent) == 1 &&
            parent == pid)
            out.push_back(p);
    }
    closedir(d);
    return out;
}

std::string Comm(pid_t pid)
{
    std::string c = test_wait::ReadProcFile("/proc/" + std::to_string(pid) + "/comm");
    while (!c.empty() && c.back() == '\n')
        c.pop_back();
    return c;
}

// Where a process's resident pages lie: anonymous and file-backed, and the
// mappings that hold the most, by file (anonymous ones by their kind).
std::string ResidentBreakdown(pid_t pid, size_t top)
{
    std::ifstream smaps("/proc/" + std::to_string(pid) + "/smaps");
    std::map<std::string, long> byName;
    std::string line, name;
    long anon = 0, file = 0, size = 0;
    std::vector<std::pair<long, long>> anonymous; // resident, size
    while (std::getline(smaps, line)) {
        unsigned long a, b;
        char perms[8];
        if (std::sscanf(line.c_str(), "%lx-%lx %7s", &a, &b, perms) == 3 && line.find(':') > line.find(' ')) {
            // Fields: address perms offset dev inode [path]
            std::istringstream in(line);
            std::string f;
            for (int i = 0; i < 5; ++i)
                in >> f;
            std::getline(in, name);
            name.erase(0, name.find_first_not_of(' '));
            if (name.empty())
                name = "[anonymous]";
            continue;
        }
        long kb = 0;
        if (std::sscanf(line.c_str(), "Size: %ld kB", &kb) == 1)
            size = kb;
        if (std::sscanf(line.c_str(), "Rss: %ld kB", &kb) == 1) {
            if (name == "[anonymous]" && kb >= 1024)
                anonymous.emplace_back(kb, size);
            byName[name] += kb;
            (name[0] == '/' && name.rfind("/memfd:", 0) != 0 && name.rfind("/SYSV", 0) != 0 ? file : anon) += kb;
        }
    }
    std::vector<std::pair<long, std::string>> sorted;
    for (const auto& [n, kb] : byName)
        sorted.emplace_back(kb, n);
    std::sort(sorted.rbegin(), sorted.rend());
    char s[256];
    std::snprintf(s, sizeof s, "    resident %ld MB: file-backed %ld MB, anonymous and shared memory %ld MB\n",
                  (anon + file) / 1024, file / 1024, anon / 1024);
    std::string out = s;
    for (size_t i = 0; i < std::min(top, sorted.size()); ++i) {
        std::snprintf(s, sizeof s, "    %7.1f MB  %s\n", sorted[i].first / 1024.0, sorted[i].second.c_str());
        out += s;
    }
    // The big anonymous mappings by their size tell arenas, stacks and heaps apart.
    std::sort(anonymous.rbegin(), anonymous.rend());
    out += "    anonymous mappings of 1 MB or more (resident/size MB):";
    for (const auto& [kb, sz] : anonymous) {
        std::snprintf(s, sizeof s, " %.1f/%.0f", kb / 1024.0, sz / 1024.0);
        out += s;
    }
    return out + "\n";
}

// True when the screen shows the colour somewhere in the region.
bool RegionHolds(const Box& r, unsigned rgb)
{
    GdkPixbuf* pb = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), r.x, r.y, r.w, r.h);
    if (!pb)
        return false;
    const int n = gdk_pixbuf_get_n_channels(pb), stride = gdk_pixbuf_get_rowstride(pb);
    const guchar* px = gdk_pixbuf_get_pixels(pb);
    bool found = false;
    for (int y = 0; y < r.h && !found; ++y)
        for (int x = 0; x < r.w && !found; ++x) {
            const guchar* p = px + y * stride + x * n;
            found = ((unsigned(p[0]) << 16) | (unsigned(p[1]) << 8) | p[2]) == rgb;
        }
    g_object_unref(pb);
    return found;
}

// The same mails as an mbox file for the peer, the two newest with the bodies ours show.
void WriteMbox(const std::string& path, int n)
{
    std::ofstream out(path, std::ios::binary);
    for (int i = 0; i < n; ++i) {
        const mailview_test::BulkMail m = BigInboxMail(i);
        const std::time_t t = 1704067200 + static_cast<std::time_t>(i) * 60;
        std::tm tm{};
        gmtime_r(&t, &tm);
        char from[64], date[64];
        std::strftime(from, sizeof from, "%a %b %e %H:%M:%S %Y", &tm);
        std::strftime(date, sizeof date, "%a, %d %b %Y %H:%M:%S +0000", &tm);
        const bool html = i == n - 2;
        out << "From s@example.test " << from << "\nFrom: " << m.from << "\nTo: hilda@example.test\nSubject: "
            << m.subject << "\nDate: " << date << "\nMessage-ID: <" << i << "@example.test>\n"
            << "Status: " << (m.read ? "RO" : "O") << "\nMIME-Version: 1.0\nContent-Type: text/"
            << (html ? "html" : "plain") << "; charset=utf-8\n\n"
            << (html ? kHtmlBody : i == n - 1 ? kPlainText : "Held.") << "\n\n";
    }
}

// The peer in a terminal of its own: its index shown, the newest mail opened,
// back to the index, the next one opened; its peak read then. -1 when it is
// not installed, 0 when it failed.
double RunPeer(const std::string& mbox, const std::string& dir)
{
    const std::string peer = winport::FindProgramOnPath("neomutt");
    if (peer.empty())
        return -1;
    {
        std::ofstream rc(dir + "/rc");
        rc << "set folder=\"" << dir << "\"\nset spoolfile=\"" << mbox << "\"\nset sort=reverse-date\nset mbox_type=mbox\nset quit=yes\nset mark_old=no\n"
              "set read_only=yes\nset pager_stop=yes\nset wait_key=no\n";
    }
    int terminal = -1;
    const pid_t child = StartInTerminal({peer, "-n", "-F", dir + "/rc", "-R", "-f", mbox}, terminal);
    if (child < 0)
        return 0;
    std::string screen;
    // Reads what it prints until the text comes after `from`, or it ends.
    auto waitText = [&](size_t from, const std::string& text, int ms) {
        const Clock::time_point end = Clock::now() + std::chrono::milliseconds(ms);
        while (screen.find(text, from) == std::string::npos) {
            const int left = static_cast<int>(Ms(Clock::now(), end));
            pollfd p{terminal, POLLIN, 0};
            if (left <= 0 || poll(&p, 1, left) <= 0)
                return false;
            char buffer[65536];
            const ssize_t got = read(terminal, buffer, sizeof buffer);
            if (got <= 0 && errno != EINTR)
                return false;
            if (got > 0)
                screen.append(buffer, static_cast<size_t>(got));
        }
        return true;
    };
    auto press = [&](const char* keys) {
        const size_t at = screen.size();
        if (write(terminal, keys, std::strlen(keys)) < 0)
            return std::string::npos;
        return at;
    };
    double peak = 0;
    // Its index shows the mail count once every mail is read.
    if (waitText(0, "Msgs:" + std::to_string(kBigInboxMails), 120000)) {
        size_t at = press("\r");
        if (waitText(at, "Tuesday", 30000)) {
            at = press("qj\r");
            if (waitText(at, "text/html", 30000))
                peak = ProcMb(child, "status", "VmHWM:");
        }
    }
    press("qq");
    if (peak == 0)
        std::fprintf(stderr, "the peer did not show both mails; its screen ends: %s\n",
                     screen.substr(screen.size() > 400 ? screen.size() - 400 : 0).c_str());
    const bool ended = test_wait::WaitUntil([&] { return waitpid(child, nullptr, WNOHANG) == child; },
                                            std::chrono::seconds(10));
    if (!ended) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
    }
    close(terminal);
    return peak;
}

class MailShown : public Road
{
protected:
    RoadOptions Options() const override
    {
        RoadOptions o;
        // The mails stored, a first start, then every start on a busy machine.
        o.seconds = 300 + 150 * g_starts;
        return o;
    }

    bool RowsPainted()
    {
        const std::vector<std::string> rows = BigInboxRows(MailListPainted());
        return !rows.empty() && rows.front() == BigInboxSubject(BigInboxNumber(kBigInboxMails - 1));
    }

    // The middle of the mail list's rows that show these subjects, top to bottom.
    std::vector<Box> RowBoxes(const std::vector<std::string>& subjects)
    {
        std::vector<Box> out;
        for (const std::string& s : subjects)
            for (const Painted& p : MailListPainted())
                if (p.text == s) {
                    out.push_back(p.box);
                    break;
                }
        return out;
    }

    bool Close()
    {
        return Click("Zennort", "closebtn") && AnswerPrompt("btnOk") && WaitProgramEnd(60000) == 0;
    }

    // The two newest mails get bodies: the newest a plain-text one, as the
    // receiver stores it, the next an HTML one.
    void StoreBodies()
    {
        const std::string path = Install().DataFolder() + "VorUzur.sqlite";
        CppSQLite3DB sql;
        sql.open(path.c_str());
        CppSQLite3Statement st = sql.compileStatement("UPDATE Email SET mZipHtml = ? WHERE ID = ?");
        st.bind(1, maildb::EncodeBody(PlainTextBodyHtml(kPlainText)));
        st.bind(2, kBigInboxMails);
        st.execDML();
        st.reset();
        st.bind(1, maildb::EncodeBody(kHtmlBody));
        st.bind(2, kBigInboxMails - 1);
        st.execDML();
        st.finalize();
        sql.close();
    }

    void Measure()
    {
        const std::string user = "hilda";
        MailAccount account;
        account.user = user;
        PrepareSignedIn({account});
        ASSERT_FALSE(HasFailure());
        StoreMails(user, "INBOX", kBigInboxMails, BigInboxMail);
        ASSERT_FALSE(HasFailure());
        StoreBodies();
        const std::string peerDir = Install().root + "/peer";
        fs::create_directories(peerDir);
        WriteMbox(peerDir + "/inbox", kBigInboxMails);

        // The first start makes the volume.
        ASSERT_TRUE(StartAndSignIn()) << ProgramState();
        ASSERT_TRUE(WaitFor([&] { return RowsPainted(); }, 120000)) << "the inbox shows no rows";
        ASSERT_TRUE(Close()) << ProgramState();

        const std::string plainSubject = BigInboxSubject(BigInboxNumber(kBigInboxMails - 1));
        const std::string htmlSubject = BigInboxSubject(BigInboxNumber(kBigInboxMails - 2));
        Series listed, shown, rss, webPeak, webPss, toPlain, toPlainText, toHtml, peerPeak;
        std::vector<std::string> webNames;
        std::string breakdown, listedBreakdown;
        for (int i = 0; i < g_starts; ++i) {
            SCOPED_TRACE("start " + std::to_string(i + 1));
            ASSERT_TRUE(StartAndSignIn()) << ProgramState();
            ASSERT_TRUE(WaitFor([&] { return RowsPainted(); }, 120000)) << "the inbox shows other rows";
            listed.Add(ProcMb(ProgramPid(), "status", "VmHWM:"));
            if (i == 0)
                listedBreakdown = ResidentBreakdown(ProgramPid(), 8);
            const std::vector<Box> rows = RowBoxes({plainSubject, htmlSubject});
            ASSERT_EQ(rows.size(), 2u) << "the two newest mails are not listed";
            const std::optional<Control> pane = WaitControl("Zennort", "right_detail");
            ASSERT_TRUE(pane.has_value()) << "no reading pane";
            const Box subject{pane->box.x + 12, pane->box.y + 12, std::min(160, pane->box.w - 24), 20};
            ASSERT_TRUE(RegionIsPlain(subject)) << "the reading pane shows something before the click";

            Clock::time_point t = Clock::now();
            ClickAt(rows[0].cx(), rows[0].cy());
            ASSERT_TRUE(WaitFor([&] { return !RegionIsPlain(subject); }, 60000))
                << "the reading pane shows no mail";
            toPlain.Add(Ms(t, Clock::now()));
            // Its first lines under the header.
            const Box body{pane->box.x + 12, pane->box.y + 215, std::min(200, pane->box.w - 24), 40};
            ASSERT_TRUE(WaitFor([&] { return !RegionIsPlain(body); }, 60000))
                << "the reading pane shows no text under the header";
            toPlainText.Add(Ms(t, Clock::now()));
            if (i == 0)
                Shot("plain");
            t = Clock::now();
            ClickAt(rows[1].cx(), rows[1].cy());
            ASSERT_TRUE(WaitFor([&] { return RegionHolds(pane->box, kBannerRgb); }, 60000))
                << "the reading pane does not show the HTML mail";
            toHtml.Add(Ms(t, Clock::now()));
            if (i == 0)
                Shot("html");

            shown.Add(ProcMb(ProgramPid(), "status", "VmHWM:"));
            rss.Add(ProcMb(ProgramPid(), "status", "VmRSS:"));
            double peakSum = 0, pssSum = 0;
            std::string names;
            for (pid_t c : Children(ProgramPid()))
                if (Comm(c).rfind("WebKit", 0) == 0) {
                    peakSum += ProcMb(c, "status", "VmHWM:");
                    pssSum += ProcMb(c, "smaps_rollup", "Pss:");
                    names += (names.empty() ? "" : ", ") + Comm(c);
                }
            webPeak.Add(peakSum);
            webPss.Add(pssSum);
            if (i == 0) {
                webNames.push_back(names);
                breakdown = ResidentBreakdown(ProgramPid(), 16);
            }
            ASSERT_TRUE(Close()) << ProgramState();

            const double p = RunPeer(peerDir + "/inbox", peerDir);
            if (p > 0)
                peerPeak.Add(p);
            else if (p < 0 && i == 0)
                std::printf("peer not installed (neomutt)\n");
        }

        std::printf("\n%s: %d mails in the inbox, %d starts, median (min-max), program folder %s\n",
                    Name().c_str(), kBigInboxMails, g_starts, std::getenv("MAIL_BIN_DIR"));
        std::printf("  peak_memory (VmHWM, the inbox listed):        %s\n", listed.Text("MB").c_str());
        std::printf("  peak_memory (VmHWM, plain and HTML mail shown): %s  peer %s (neomutt, the same mails "
                    "in a local mbox, both shown)\n",
                    shown.Text("MB").c_str(), peerPeak.Text("MB").c_str());
        std::printf("  resident then (VmRSS):                        %s\n", rss.Text("MB").c_str());
        std::printf("  web engine's processes (%s): VmHWM summed %s, Pss summed %s\n",
                    webNames.empty() ? "-" : webNames[0].c_str(), webPeak.Text("MB").c_str(),
                    webPss.Text("MB").c_str());
        std::printf("  click_to_plain_mail_subject_painted (the first page): %s\n", toPlain.Text("ms").c_str());
        std::printf("  click_to_plain_mail_text_painted:             %s\n", toPlainText.Text("ms").c_str());
        std::printf("  click_to_html_mail_painted:                   %s\n", toHtml.Text("ms").c_str());
        std::printf("  the program's own resident pages, the inbox listed (first start):\n%s", listedBreakdown.c_str());
        std::printf("  the program's own resident pages, both mails shown (first start):\n%s", breakdown.c_str());
        std::fflush(stdout);
    }
};

TEST_F(MailShown, MailShownBigInbox)
{
    Measure();
}

} // namespace
} // namespace road

int main(int argc, char** argv)
{
    // The web engine's sandbox cannot start as root in this container.
    setenv("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", "1", 0);
    return road::RunAppBench(argc, argv, road::g_starts, PROGRAM_FOLDER, SOURCE_FOLDER);
}
