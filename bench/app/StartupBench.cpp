// Start-up of BrannockClient as a user meets it, driven through the user
// roads' harness (tests/road/harness): an installation used before, started
// from its folder as shipped, the sign-in answered, the inbox opened, ended
// by the main window's close and its question. Two profiles, an empty inbox
// and one of 100,000 mails (and, when asked for, one of 1,000,000); each start of ours is followed by a start of a
// bare toolkit window the same way (the peer). Printed per profile as median
// (min-max) over the starts: start (the spawn) to the main window, to the
// sign-in window, the sign-in answered to signed in, start to the inbox's
// first rows on the screen as the user sees them (the view opens the inbox
// by itself once signed in; no click; then the query's word that the top one
// is the newest mail; with no mails, the query's blank list under the
// header), the same without the user's part (the spawn to the sign-in
// window and the answer to the rows, added), a click on the shown inbox to
// its rows in the query, a click on the newest mail to its subject painted in
// the reading pane (the start's first page), the program's peak memory (VmHWM:
// resident pages, shared library pages counted whole) with the inbox listed
// and again before the exit, a mail shown, a second start's
// hand-over, the close to the end, and the steps Log/Time1.log times (after
// the sign-in window only the engine's steps on the mail cache, which run at
// the mount's end). Outside the timing: the mails stored
// and a first start (it makes the volume).
//   xvfb-run -a -s "-screen 0 1600x1000x24" build/bench/app_startup_bench [starts]
#include "AppBench.h"
#include "ProcessState.h"
#include "bench/BenchTime.h"
#include "road/harness/BigInbox.h"
#include "road/harness/Road.h"

#include <gdk/gdk.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>

namespace road {
namespace {

int g_starts = 5;

double PeakMb(pid_t pid)
{
    const std::string status = test_wait::ReadProcFile("/proc/" + std::to_string(pid) + "/status");
    const size_t at = status.find("VmHWM:");
    return at == std::string::npos ? -1 : std::strtod(status.c_str() + at + 6, nullptr) / 1024.0;
}

// Milliseconds between consecutive timing lines of one start, by step name.
void AddStepDurations(const std::vector<std::string>& lines, std::map<std::string, Series>& steps,
                      std::vector<std::string>& order)
{
    const std::string colon = "\xEF\xBC\x9A";
    long previous = -1;
    std::string previousName;
    for (const std::string& line : lines) {
        auto dash = line.find("] - ");
        if (dash == std::string::npos)
            continue;
        std::string text = line.substr(dash + 4);
        auto c = text.find(colon);
        if (c == std::string::npos)
            continue;
        int h, m, s, ms;
        if (std::sscanf(text.c_str() + c + colon.size(), "%d\xEF\xBC\x9A%d\xEF\xBC\x9A%d.%d", &h, &m, &s,
                        &ms) != 4)
            continue;
        long t = ((h * 60L + m) * 60 + s) * 1000 + ms;
        if (previous >= 0) {
            if (!steps.count(previousName))
                order.push_back(previousName);
            steps[previousName].Add(static_cast<double>(t - previous));
        }
        previous = t;
        previousName = text.substr(0, c);
        if (auto p = previousName.find("pFrame:0x"); p != std::string::npos)
            previousName = previousName.substr(0, p) + "pFrame:%p";
    }
}

class StartUp : public Road
{
protected:
    RoadOptions Options() const override
    {
        RoadOptions o;
        // The mails stored, a first start, then every start on a busy machine.
        o.seconds = 300 + 120 * g_starts;
        return o;
    }

    // The inbox's first rows: the newest mail on top; with no mails, the
    // list's header over nothing.
    bool RowsPainted(int mails)
    {
        const std::vector<Painted> painted = MailListPainted();
        const std::vector<std::string> rows = BigInboxRows(painted);
        if (mails == 0)
            return rows.empty() && std::any_of(painted.begin(), painted.end(),
                                               [](const Painted& p) { return p.text == "Subject"; });
        return !rows.empty() && rows.front() == BigInboxSubject(BigInboxNumber(mails - 1));
    }

    // A band across the mail list's first row, under its header, read from
    // the query before the sign-in is answered, while the list is empty (a
    // listing of a filled list may walk its row controls on the program's
    // interface thread, which would hold the paint it waits for).
    std::optional<Box> FirstRowBand()
    {
        std::optional<Box> band;
        WaitFor([&] {
            const std::optional<Window> w = FindWindow("Zennort");
            const Control* list = w ? w->Find("MailList") : nullptr;
            if (!list)
                return false;
            for (const Painted& p : MailListPainted())
                if (p.text == "Subject")
                    band = Box{list->box.x + 4, p.box.y + p.box.h + 8, list->box.w - 24, 12};
            return band.has_value();
        });
        return band;
    }

    // The main window's close, its question answered as a user does; true
    // once the program has ended with 0.
    bool Close()
    {
        return Click("Zennort", "closebtn") && AnswerPrompt("btnOk") && WaitProgramEnd(60000) == 0;
    }

    void Measure(int mails)
    {
        // The big inbox road's user: the bench runs servers of its own.
        const std::string user = "hilda";
        MailAccount account;
        account.user = user;
        PrepareSignedIn({account});
        ASSERT_FALSE(HasFailure());
        StoreMails(user, "INBOX", mails, BigInboxMail);
        ASSERT_FALSE(HasFailure());

        // The first start makes the volume.
        ASSERT_TRUE(StartAndSignIn()) << ProgramState();
        ASSERT_TRUE(ClickTreeRow("Inbox"));
        ASSERT_TRUE(WaitFor([&] { return RowsPainted(mails); }, 120000)) << "the inbox shows no rows";
        Shot("first-start");
        ASSERT_TRUE(Close()) << ProgramState();

        Series window, signIn, signedIn, clickToQuery, listing, answeredToRows, rows, rowsLessTyping, firstMail,
            listedPeak, peak, second, exit;
        Series peerWindow, peerPainted, peerPeak;
        std::map<std::string, Series> steps;
        std::vector<std::string> order;
        const std::string time1 = Install().Log("Time1");
        for (int i = 0; i < g_starts; ++i) {
            SCOPED_TRACE("start " + std::to_string(i + 1));
            const size_t logged = program_test::ReadLogLines(time1).size();
            const Clock::time_point t0 = Clock::now();
            ASSERT_TRUE(StartProgram());
            std::optional<Clock::time_point> tWindow, tSignIn;
            WaitFor(
                [&] {
                    for (const Window& w : Windows()) {
                        if (!w.shown)
                            continue;
                        if (w.title == "Zennort" && !tWindow)
                            tWindow = Clock::now();
                        if (w.title == "SafeMailWnd" && w.Find("zennort_password") && !tSignIn)
                            tSignIn = Clock::now();
                    }
                    return tWindow && tSignIn;
                },
                60000);
            ASSERT_TRUE(tWindow && tSignIn) << ProgramState();
            const std::optional<Box> band = FirstRowBand();
            ASSERT_TRUE(band.has_value()) << "the mail list shows no header";
            ASSERT_TRUE(AnswerSignIn()) << ProgramState();
            const Clock::time_point tAnswered = Clock::now();
            // The rows as the screen shows them, with no click and no query
            // meanwhile; with no mails the list stays blank under its header.
            if (mails > 0)
                ASSERT_TRUE(WaitFor([&] { return !RegionIsPlain(*band); }, 120000))
                    << "the inbox shows no rows by itself";
            const Clock::time_point tScreen = Clock::now();
            ASSERT_TRUE(WaitSignedIn()) << ProgramState();
            const Clock::time_point tSignedIn = Clock::now();
            ASSERT_TRUE(WaitFor([&] { return RowsPainted(mails); }, 120000)) << "the inbox shows other rows";
            const Clock::time_point tListed = Clock::now();
            const Clock::time_point tPainted = mails > 0 ? tScreen : tListed;
            // A click on the inbox shown, to its rows in the query.
            ASSERT_TRUE(ClickTreeRow("Inbox"));
            const Clock::time_point tClicked = Clock::now();
            ASSERT_TRUE(WaitFor([&] { return RowsPainted(mails); }, 120000)) << "the inbox shows no rows";
            const Clock::time_point tRows = Clock::now();
            Windows();
            listing.Add(Ms(tRows, Clock::now()));
            listedPeak.Add(PeakMb(ProgramPid()));
            if (i == 0)
                Shot("rows");
            // The newest mail clicked, to its subject painted in the reading
            // pane (the first page of the start: the web view is made then).
            if (mails > 0) {
                const std::optional<Control> pane = WaitControl("Zennort", "right_detail");
                ASSERT_TRUE(pane.has_value()) << "no reading pane";
                const Box subject{pane->box.x + 12, pane->box.y + 12, std::min(160, pane->box.w - 24), 20};
                ASSERT_TRUE(RegionIsPlain(subject)) << "the reading pane shows something before the click";
                const Clock::time_point tMail = Clock::now();
                ClickAt(band->cx(), band->cy());
                ASSERT_TRUE(WaitFor([&] { return !RegionIsPlain(subject); }, 60000))
                    << "the reading pane shows no mail";
                firstMail.Add(Ms(tMail, Clock::now()));
                if (i == 0)
                    Shot("mail");
            }
            // The start's own lines: each is written as it happens.
            std::vector<std::string> lines = program_test::ReadLogLines(time1);
            lines.erase(lines.begin(), lines.begin() + static_cast<long>(std::min(logged, lines.size())));
            AddStepDurations(lines, steps, order);
            window.Add(Ms(t0, *tWindow));
            signIn.Add(Ms(t0, *tSignIn));
            signedIn.Add(Ms(tAnswered, tSignedIn));
            clickToQuery.Add(Ms(tClicked, tRows));
            answeredToRows.Add(Ms(tAnswered, tPainted));
            rows.Add(Ms(t0, tPainted));
            // What the user waits for: the spawn to the sign-in window and
            // the answer to the rows, without the password's typing.
            rowsLessTyping.Add(Ms(t0, *tSignIn) + Ms(tAnswered, tPainted));
            // A second start hands over to the running one and ends.
            const Clock::time_point s0 = Clock::now();
            const pid_t again = StartBeside(Install().bin + "BrannockClient");
            ASSERT_GT(again, 0);
            int st = 0;
            const bool ended = WaitFor([&] { return waitpid(again, &st, WNOHANG) == again; }, 10000);
            ASSERT_TRUE(ended && WIFEXITED(st)) << "the second start did not end";
            second.Add(Ms(s0, Clock::now()));
            peak.Add(PeakMb(ProgramPid()));
            const Clock::time_point tClose = Clock::now();
            ASSERT_TRUE(Close()) << ProgramState();
            exit.Add(Ms(tClose, Clock::now()));

            // The peer, started the same way, seen the same way.
            const Clock::time_point p0 = Clock::now();
            const pid_t bare = StartBeside(BARE_WINDOW);
            ASSERT_GT(bare, 0);
            std::optional<Clock::time_point> pShown, pPainted;
            WaitFor(
                [&] {
                    for (const Window& w : Windows())
                        if (w.shown && w.title == "BareWindow") {
                            if (!pShown)
                                pShown = Clock::now();
                            if (!pPainted &&
                                std::any_of(w.painted.begin(), w.painted.end(),
                                            [](const Painted& p) { return p.text == "BareWindow"; }))
                                pPainted = Clock::now();
                        }
                    return pShown && pPainted;
                },
                30000);
            const double bareMb = PeakMb(bare);
            kill(bare, SIGTERM);
            waitpid(bare, nullptr, 0);
            ASSERT_TRUE(pShown && pPainted) << "the bare window never showed its text";
            peerWindow.Add(Ms(p0, *pShown));
            peerPainted.Add(Ms(p0, *pPainted));
            peerPeak.Add(bareMb);
        }

        std::printf("\n%s: %d mails in the inbox, %d starts, median (min-max), ours beside the bare toolkit "
                    "window started the same way, runs interleaved\n",
                    Name().c_str(), mails, g_starts);
        std::printf("  start_to_main_window:            %-24s peer %s\n", window.Text("ms").c_str(),
                    peerWindow.Text("ms").c_str());
        std::printf("  start_to_sign_in_window:         %s\n", signIn.Text("ms").c_str());
        std::printf("  sign_in_answered_to_signed_in:   %s%s\n", signedIn.Text("ms").c_str(),
                    mails > 0 ? " (looked at once the rows were painted)" : "");
        std::printf("  sign_in_answered_to_painted_rows: %s\n", answeredToRows.Text("ms").c_str());
        std::printf("  start_to_painted_rows:           %-24s peer, to its text painted: %s\n",
                    rows.Text("ms").c_str(), peerPainted.Text("ms").c_str());
        std::printf("  start_to_painted_rows_less_typing: %s (to the sign-in window, then answered to the rows)\n",
                    rowsLessTyping.Text("ms").c_str());
        std::printf("  shown_inbox_click_to_rows_in_query: %s (one listing then: %s)\n",
                    clickToQuery.Text("ms").c_str(), listing.Text("ms").c_str());
        std::printf("  newest_mail_click_to_its_subject_painted: %s\n", firstMail.Text("ms").c_str());
        std::printf("  peak_memory (VmHWM, the inbox listed): %-18s peer %s\n", listedPeak.Text("MB").c_str(),
                    peerPeak.Text("MB").c_str());
        if (mails > 0)
            std::printf("  peak_memory (VmHWM before exit, a mail shown): %s\n", peak.Text("MB").c_str());
        std::printf("  second_start_to_its_end:         %s\n", second.Text("ms").c_str());
        std::printf("  close_to_ended:                  %s\n", exit.Text("ms").c_str());
        std::printf("  steps of Log/Time1.log (from this line to the next):\n");
        for (const std::string& name : order)
            std::printf("    %-44s %s\n", name.c_str(), steps[name].Text("ms").c_str());
        std::fflush(stdout);
    }
};

TEST_F(StartUp, StartupEmpty)
{
    Measure(0);
}

TEST_F(StartUp, StartupBigInbox)
{
    Measure(kBigInboxMails);
}

// About 1 GB of the machine's memory: run when asked for
// (--gtest_also_run_disabled_tests --gtest_filter='*Million').
TEST_F(StartUp, DISABLED_StartupMillion)
{
    Measure(1000000);
}

} // namespace
} // namespace road

int main(int argc, char** argv)
{
    return road::RunAppBench(argc, argv, road::g_starts, PROGRAM_FOLDER, SOURCE_FOLDER);
}
