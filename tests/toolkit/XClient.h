// Other X clients (xdotool, xclip, a second test process) started by
// argument vector while our own loop keeps serving: we may be the selection
// owner or the drop target they talk to.
#pragma once

#include "toolkit/ToolkitTestWindow.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace toolkit_test {

inline std::string TempPath(const std::string& name)
{
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir ? dir : "/tmp") + "/dui-x-" + std::to_string(getpid()) + "-" + name;
}

// Starts program (searched on PATH) with args; stdin and stdout go to the
// given files when not empty. 0 when it could not start.
inline pid_t StartXClient(const std::string& program, std::vector<std::string> args,
                          const std::string& inPath = "", const std::string& outPath = "")
{
    args.insert(args.begin(), program);
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (!inPath.empty())
        posix_spawn_file_actions_addopen(&fa, 0, inPath.c_str(), O_RDONLY, 0);
    if (!outPath.empty())
        posix_spawn_file_actions_addopen(&fa, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, program.c_str(), &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    return rc == 0 ? pid : 0;
}

// Waits for a started client, serving the toolkit loop; its exit code, -1
// when it did not end normally within seconds (it is then stopped).
inline int WaitXClient(pid_t pid, int seconds = 30)
{
    if (pid <= 0)
        return -1;
    int status = 0;
    if (!test_wait::WaitUntil([&] { return waitpid(pid, &status, WNOHANG) != 0; },
                              std::chrono::seconds(seconds), [] { DuiPumpPending(); },
                              std::chrono::milliseconds(5))) {
        kill(pid, SIGTERM);
        waitpid(pid, &status, 0);
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline int RunXClient(const std::string& program, std::vector<std::string> args)
{
    return WaitXClient(StartXClient(program, std::move(args)));
}

inline int Xdotool(std::vector<std::string> args)
{
    return RunXClient("xdotool", std::move(args));
}

// xdotool from a worker, while the user-interface thread runs a nested loop
// (a pop-up menu); it does not serve the toolkit loop itself.
inline int XdotoolBlocking(std::vector<std::string> args)
{
    pid_t pid = StartXClient("xdotool", std::move(args));
    int status = 0;
    if (pid <= 0 || waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Where the pointer is on the screen; false when xdotool cannot tell.
inline bool PointerAt(POINT& at)
{
    const std::string out = TempPath("pointer");
    const bool told = WaitXClient(StartXClient("xdotool", {"getmouselocation", "--shell"}, "", out)) == 0;
    std::ifstream in(out);
    bool x = false, y = false;
    for (std::string line; told && std::getline(in, line);) {
        if (line.rfind("X=", 0) == 0)
            x = (at.x = std::atol(line.c_str() + 2), true);
        else if (line.rfind("Y=", 0) == 0)
            y = (at.y = std::atol(line.c_str() + 2), true);
    }
    std::remove(out.c_str());
    return x && y;
}

// Moves the pointer to a point of the screen and waits until it is there.
// xdotool's wait is for the pointer to move, which it never does when it is
// there already (it gives up after many seconds).
inline int PointerTo(POINT screen)
{
    POINT at{};
    if (PointerAt(at) && at.x == screen.x && at.y == screen.y)
        return 0;
    return Xdotool({"mousemove", "--sync", std::to_string(screen.x), std::to_string(screen.y)});
}

// Presses at from, moves in steps (a drag needs motion to find its target)
// and lets go at to. With accepted, the release waits until it says the
// target took the drag: released before the target's answer, a drag is
// cancelled. False when that never came.
inline bool DragPointer(POINT from, POINT to, const std::function<bool()>& accepted = {})
{
    if (PointerTo(from) != 0 || Xdotool({"mousedown", "1"}) != 0)
        return false;
    for (int i = 1; i <= 10; ++i)
        if (PointerTo({from.x + (to.x - from.x) * i / 10, from.y + (to.y - from.y) * i / 10}) != 0)
            return false;
    bool ok = PointerTo({to.x + 2, to.y + 2}) == 0;
    if (ok && accepted) {
        // Each motion over the target asks it again.
        int step = 0;
        ok = PumpUntilTrue([&] {
            if (accepted())
                return true;
            PointerTo({to.x + (++step % 2) * 2, to.y + 2});
            return accepted();
        });
    }
    return Xdotool({"mouseup", "1"}) == 0 && ok;
}

// Runs xclip with in as its input; its output goes to *out.
inline int Xclip(const std::vector<std::string>& args, const std::string& in, std::string* out)
{
    std::string inPath = TempPath("clip-in"), outPath = TempPath("clip-out");
    std::ofstream(inPath, std::ios::binary) << in;
    int rc = WaitXClient(StartXClient("xclip", args, inPath, outPath));
    if (out) {
        std::ifstream f(outPath, std::ios::binary);
        std::stringstream s;
        s << f.rdbuf();
        *out = s.str();
    }
    unlink(inPath.c_str());
    unlink(outPath.c_str());
    return rc;
}

} // namespace toolkit_test
