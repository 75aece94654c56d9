// The threads of this process as the system lists them, so that a test can
// tell that the threads a step started have really ended (a joined thread
// leaves the list; one let go may still run).
#pragma once

#include <dirent.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <string>

namespace test_threads {

// Thread id -> its name.
inline std::map<int, std::string> LiveThreads()
{
    std::map<int, std::string> out;
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d)) {
            const int id = std::atoi(e->d_name);
            if (id <= 0)
                continue;
            std::ifstream f(std::string("/proc/self/task/") + e->d_name + "/comm");
            std::string name;
            std::getline(f, name);
            out[id] = name;
        }
        closedir(d);
    }
    return out;
}

// The threads alive now that were not in before, as "id name" lines.
inline std::string ThreadsSince(const std::map<int, std::string>& before)
{
    std::string text;
    for (const auto& [id, name] : LiveThreads())
        if (!before.count(id))
            text += std::to_string(id) + " " + name + "\n";
    return text;
}

} // namespace test_threads
