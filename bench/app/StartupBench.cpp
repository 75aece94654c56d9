// Start-up of BrannockClient with a prepared profile (its volume made by a
// first run): time to the main window over ten starts, the step durations
// of Log/Time1.log, and how long a second start takes to hand over and exit;
// beside a bare toolkit window started the same way. Run under xvfb-run.
#include "shell/program/ProgramRun.h"
#include "bench/BenchTime.h"

#include <algorithm>
#include <cstdio>

using namespace program_test;

namespace {

double Median(std::vector<double> v)
{
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

std::string WaitWindow(const std::string& title, int ms = 30000)
{
    std::string id;
    WaitFor([&] { return !(id = FindWindowNamed(title)).empty(); }, ms);
    return id;
}

void CloseMainWindow(const std::string& id, ProgramRun& run)
{
    ClickMainWindowClose(id);
    if (run.Wait(30000) != 0)
        std::fprintf(stderr, "the program did not end normally\n");
}

// Milliseconds between consecutive timing lines of one start, by step name.
void AddStepDurations(const std::vector<std::string>& lines, std::map<std::string, std::vector<double>>& steps,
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
        if (std::sscanf(text.c_str() + c + colon.size(), "%d\xEF\xBC\x9A%d\xEF\xBC\x9A%d.%d", &h, &m, &s, &ms) != 4)
            continue;
        long t = ((h * 60L + m) * 60 + s) * 1000 + ms;
        if (previous >= 0) {
            if (!steps.count(previousName))
                order.push_back(previousName);
            steps[previousName].push_back(static_cast<double>(t - previous));
        }
        previous = t;
        previousName = text.substr(0, c);
        if (auto p = previousName.find("pFrame:0x"); p != std::string::npos)
            previousName = previousName.substr(0, p) + "pFrame:%p";
    }
}

} // namespace

int main()
{
    setenv("MAIL_BIN_DIR", PROGRAM_FOLDER, 1);
    if (!Succeeds({"xdpyinfo"})) {
        std::fprintf(stderr, "run under xvfb-run\n");
        return 1;
    }
    const int runs = 10;
    Profile profile("bench");
    {
        // Prepares the profile: the first start makes the volume.
        ProgramRun run = profile.Start();
        std::string id = WaitWindow("Zennort", 60000);
        if (id.empty()) {
            std::fprintf(stderr, "the program shows no window\n");
            return 1;
        }
        CloseMainWindow(id, run);
    }

    std::vector<double> toWindow, secondStart, bare;
    std::map<std::string, std::vector<double>> steps;
    std::vector<std::string> order;
    for (int i = 0; i < runs; ++i) {
        std::size_t before = ReadLogLines(profile.Log("Time1")).size();
        Clock::time_point t0 = Clock::now();
        ProgramRun run = profile.Start();
        std::string id = WaitWindow("Zennort");
        Clock::time_point t1 = Clock::now();
        if (id.empty())
            return 1;
        toWindow.push_back(Ms(t0, t1));

        Clock::time_point s0 = Clock::now();
        ProgramRun second = profile.Start();
        second.Wait(10000);
        secondStart.push_back(Ms(s0, Clock::now()));

        CloseMainWindow(id, run);
        std::vector<std::string> lines = ReadLogLines(profile.Log("Time1"));
        lines.erase(lines.begin(), lines.begin() + static_cast<long>(std::min(before, lines.size())));
        lines.erase(std::remove_if(lines.begin(), lines.end(),
                                   [](const std::string& l) { return l.find("FindWindow") != std::string::npos; }),
                    lines.end());
        AddStepDurations(lines, steps, order);
    }
    for (int i = 0; i < runs; ++i) {
        Clock::time_point t0 = Clock::now();
        pid_t pid = 0;
        char* argv[] = {const_cast<char*>(BARE_WINDOW), nullptr};
        posix_spawn(&pid, BARE_WINDOW, nullptr, nullptr, argv, environ);
        std::string id = WaitWindow("BareWindow");
        bare.push_back(Ms(t0, Clock::now()));
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }

    std::printf("startup_to_window: %.0f ms (median of %d; goal below 1500)\n", Median(toWindow), runs);
    std::printf("bare_toolkit_window: %.0f ms (peer, same measurement)\n", Median(bare));
    std::printf("second_start_exit: %.0f ms (goal below 150)\n", Median(secondStart));
    std::printf("steps (median ms from this line to the next in Time1):\n");
    for (const std::string& name : order)
        std::printf("  %-40s %6.0f\n", name.c_str(), Median(steps[name]));
    return 0;
}
