// Where a process that should have done something waits, for a failure's
// message: its state letter and the kernel function it sleeps in, from /proc.
#pragma once

#include <cerrno>
#include <fcntl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace test_wait {

// A /proc file read whole, or "" once its process has gone: a process that
// ends after the file was opened fails the read (ESRCH), which the standard
// streams turn into an exception.
inline std::string ReadProcFile(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::string();
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<size_t>(n));
    close(fd);
    return n < 0 ? std::string() : text;
}

// "state S waiting in poll_schedule_timeout"; "gone" once it has no /proc entry.
inline std::string ProcessState(pid_t pid)
{
    const std::string proc = "/proc/" + std::to_string(pid);
    const std::string stat = ReadProcFile(proc + "/stat");
    // The name in parentheses may hold spaces; the state follows the last ')'.
    const size_t close = stat.rfind(')');
    if (pid <= 0 || close == std::string::npos || close + 2 >= stat.size())
        return "gone";
    std::string wchan = ReadProcFile(proc + "/wchan");
    wchan = wchan.substr(0, wchan.find_first_of(" \n"));
    return "state " + stat.substr(close + 2, 1) + (wchan.empty() ? "" : " waiting in " + wchan);
}

// True once this process has no child, running or ended and not yet
// reaped: every program it started and forgot (an opener, a reader) has
// ended, so whatever one wrote is written. Nothing is reaped here.
inline bool NoChildLeft()
{
    siginfo_t info{};
    return waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) == -1 && errno == ECHILD;
}

} // namespace test_wait
