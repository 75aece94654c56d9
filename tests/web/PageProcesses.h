// The page processes WebKit started for this program's views (not its
// network process), to stop, resume or end them as a busy machine or a
// crash would.
#pragma once

#include "ProcessState.h"

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

namespace web_test {

inline std::vector<pid_t> PageProcesses()
{
    std::vector<pid_t> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::string line = test_wait::ReadProcFile((entry.path() / "stat").string());
        line = line.substr(0, line.find('\n'));
        const size_t close = line.rfind(')');
        if (close == std::string::npos || line.find("(WebKitWebProces") == std::string::npos)
            continue;
        char state = 0;
        int parent = 0;
        if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &parent) == 2 && parent == getpid())
            found.push_back(static_cast<pid_t>(std::stoi(name)));
    }
    return found;
}

inline void SignalPages(int signal)
{
    for (pid_t pid : PageProcesses())
        kill(pid, signal);
}

// The page processes stopped while it lives (as one may resume them earlier).
class StoppedPages
{
public:
    StoppedPages() { SignalPages(SIGSTOP); }
    ~StoppedPages() { SignalPages(SIGCONT); }
    StoppedPages(const StoppedPages&) = delete;
    StoppedPages& operator=(const StoppedPages&) = delete;
};

} // namespace web_test
