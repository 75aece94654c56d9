// Recording stand-ins for the programs an opened attachment goes to (the
// desktop's opener, the reader): each start appends one line, the program's
// name and each argument in [ ].
#pragma once

#include "WaitUntil.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace compose_test {

inline std::string ReadAll(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Writes into log, or with an empty log into the file $RECORDER_LOG names:
// the reader's path lies beside every test program, so test programs that
// run at once share one recorder there and each reads its own log.
inline void WriteRecorder(const std::filesystem::path& program, const std::filesystem::path& log = {})
{
    namespace fs = std::filesystem;
    fs::create_directories(program.parent_path());
    const fs::path temp = program.string() + ".new" + std::to_string(getpid());
    const std::string target = log.empty() ? "\"$RECORDER_LOG\"" : "'" + log.string() + "'";
    std::ofstream(temp)
        << "#!/bin/sh\nline=\"$(basename \"$0\")\"\nfor a in \"$@\"; do line=\"$line [$a]\"; done\n"
           "printf '%s\\n' \"$line\" >> "
        << target << "\n";
    fs::permissions(temp, fs::perms::owner_all);
    fs::rename(temp, program);
}

// Lines a recorder wrote; waits (bounded, generous under load) for count of them.
inline std::vector<std::string> RecordedLines(const std::filesystem::path& log, size_t count)
{
    std::vector<std::string> lines;
    const bool all = test_wait::WaitUntil(
        [&] {
            lines.clear();
            std::istringstream in(ReadAll(log));
            for (std::string line; std::getline(in, line);)
                lines.push_back(line);
            return lines.size() >= count;
        },
        std::chrono::seconds(30), {}, std::chrono::milliseconds(10));
    return all ? lines : std::vector<std::string>{};
}

} // namespace compose_test
