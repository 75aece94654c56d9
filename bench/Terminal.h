// A peer program run in a terminal of its own, as a user runs it: its
// screen is read from the terminal's side, keys are written to it.
#pragma once

#include <pty.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

// args[0] is the program's path; a 40x120 xterm. The child's pid, or -1;
// terminal is the side to read and write.
inline pid_t StartInTerminal(const std::vector<std::string>& args, int& terminal)
{
    struct winsize size
    {
    };
    size.ws_row = 40;
    size.ws_col = 120;
    terminal = -1;
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t child = forkpty(&terminal, nullptr, nullptr, &size);
    if (child == 0) {
        setenv("TERM", "xterm", 1);
        execv(argv[0], argv.data());
        _exit(127);
    }
    return child;
}
