// Where a process that should have done something waits, for a failure's
// message: its state letter and the kernel function it sleeps in, from /proc.
#pragma once

#include <sys/types.h>

#include <fstream>
#include <iterator>
#include <string>

namespace test_wait {

// "state S waiting in poll_schedule_timeout"; "gone" once it has no /proc entry.
inline std::string ProcessState(pid_t pid)
{
    const std::string proc = "/proc/" + std::to_string(pid);
    std::ifstream statFile(proc + "/stat");
    const std::string stat((std::istreambuf_iterator<char>(statFile)), std::istreambuf_iterator<char>());
    // The name in parentheses may hold spaces; the state follows the last ')'.
    const size_t close = stat.rfind(')');
    if (pid <= 0 || close == std::string::npos || close + 2 >= stat.size())
        return "gone";
    std::string wchan;
    std::ifstream(proc + "/wchan") >> wchan;
    return "state " + stat.substr(close + 2, 1) + (wchan.empty() ? "" : " waiting in " + wchan);
}

} // namespace test_wait
