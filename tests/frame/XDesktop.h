// A desktop for tests of real windows on the test display: a window manager
// (openbox), without which minimising, raising and the keyboard focus do not
// happen, and a tray (trayer) at the top left of the screen.
#pragma once

#include "shell/program/ProgramRun.h"
#include "toolkit/XClient.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

namespace frame_test {

inline const POINT kTrayIconPoint{14, 14}; // the first icon of the tray

inline void StopXClient(pid_t& pid)
{
    program_test::StopSpawned(pid);
}

using program_test::StartWindowManager;
using program_test::StartTray;

// A suite of real windows on the GTK backend under the window manager.
class OnWindowManager : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(DuiLib::UseGtkBackend()) << "no display";
        s_wm = StartWindowManager();
        ASSERT_GT(s_wm, 0) << "no window manager";
    }
    static void TearDownTestSuite() { StopXClient(s_wm); }

    static inline pid_t s_wm = 0;
};

// The shown windows of this process with exactly this title, as X ids.
inline std::string OwnWindowNamed(const std::string& title)
{
    // --all: without it xdotool takes any window of the pid or of the name.
    const std::string ids = program_test::RunOutput({"xdotool", "search", "--all", "--onlyvisible", "--pid",
                                                     std::to_string(getpid()), "--name", "^" + title + "$"});
    return ids.substr(0, ids.find('\n'));
}

} // namespace frame_test
