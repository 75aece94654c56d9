// A desktop for tests of real windows on the test display: a window manager
// (openbox), without which minimising, raising and the keyboard focus do not
// happen, and a tray (trayer) at the top left of the screen.
#pragma once

#include "shell/program/ProgramRun.h"
#include "toolkit/XClient.h"

#include <signal.h>
#include <sys/wait.h>

namespace frame_test {

inline const POINT kTrayIconPoint{14, 14}; // the first icon of the tray

inline void StopXClient(pid_t& pid)
{
    if (pid > 0) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
    pid = 0;
}

// Started and owning the screen; 0 when it did not come up.
inline pid_t StartWindowManager()
{
    pid_t wm = toolkit_test::StartXClient("openbox", {"--sm-disable"});
    const bool up =
        wm > 0 && program_test::WaitFor(
                      [] {
                          return program_test::RunOutput({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"})
                                     .find("window id") != std::string::npos;
                      },
                      20000);
    if (!up)
        StopXClient(wm);
    return wm;
}

inline pid_t StartTray()
{
    pid_t tray = toolkit_test::StartXClient(
        "trayer", {"--edge", "top", "--align", "left", "--widthtype", "pixel", "--width", "120",
                   "--heighttype", "pixel", "--height", "28", "--SetDockType", "false", "--SetPartialStrut",
                   "false", "--transparent", "false"});
    const bool up =
        tray > 0 &&
        program_test::WaitFor(
            [] {
                return !program_test::RunOutput({"xdotool", "search", "--class", "trayer"}).empty();
            },
            10000);
    if (!up)
        StopXClient(tray);
    return tray;
}

// The shown windows of this process with exactly this title, as X ids.
inline std::string OwnWindowNamed(const std::string& title)
{
    const std::string ids = program_test::RunOutput({"xdotool", "search", "--onlyvisible", "--pid",
                                                     std::to_string(getpid()), "--name", "^" + title + "$"});
    return ids.substr(0, ids.find('\n'));
}

} // namespace frame_test
