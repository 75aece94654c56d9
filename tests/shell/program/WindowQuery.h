// The program's read-only window listing (platform/dui/RoadQuery.cpp, in
// builds with tests): with BRANNOCK_ROAD_QUERY naming a folder each process
// answers on <folder>/<pid>.sock.
#pragma once

#include <sys/socket.h>
#include <sys/time.h>
#include <sys/types.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <sstream>
#include <string>

namespace program_test {

// One listing of a process's windows, or empty when it does not answer.
inline std::string AskWindows(const std::string& socketPath)
{
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (socketPath.size() >= sizeof(addr.sun_path))
        return {};
    std::strcpy(addr.sun_path, socketPath.c_str());
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return {};
    timeval tv{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    std::string out;
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        send(fd, "list\n", 5, MSG_NOSIGNAL) == 5) {
        char buf[65536];
        for (ssize_t n; (n = recv(fd, buf, sizeof buf, 0)) > 0;)
            out.append(buf, static_cast<size_t>(n));
    }
    close(fd);
    return out;
}

// Whether the shown window titled title (plain ASCII) last painted a text
// holding text (any text when empty). A window is mapped and focused before
// its first paint, and only that paint readies its controls (the focus in
// an edit): keys typed earlier are lost, and a person sees nothing to type
// into yet.
inline bool HasPainted(const std::string& queryDir, pid_t pid, const std::string& title,
                       const std::string& text = "")
{
    std::istringstream lines(AskWindows(queryDir + "/" + std::to_string(pid) + ".sock"));
    bool inWindow = false;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("W\t", 0) == 0) {
            // W, shown, x, y, w, h, title, class
            std::istringstream f(line);
            std::string field[7];
            for (auto& s : field)
                std::getline(f, s, '\t');
            inWindow = field[1] == "1" && field[6] == title;
        } else if (inWindow && line.rfind("T\t", 0) == 0 &&
                   line.substr(line.rfind('\t') + 1).find(text) != std::string::npos) {
            // T, x, y, w, h, text (its tabs escaped)
            return true;
        }
    }
    return false;
}

} // namespace program_test
