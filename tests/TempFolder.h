// A fresh folder under the temporary folder for one test process, removed
// with everything in it when the process exits normally: stores, uploads and
// volumes would otherwise fill the disk run after run.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

namespace test_temp {

class MadeFolders
{
public:
    void Add(const std::string& path)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_paths.push_back(path);
    }
    ~MadeFolders()
    {
        // A forked child that exits leaves its parent's folders alone.
        if (getpid() != m_owner)
            return;
        std::error_code ec;
        for (const std::string& path : m_paths)
            std::filesystem::remove_all(path, ec);
    }

private:
    const pid_t m_owner = getpid();
    std::mutex m_mutex;
    std::vector<std::string> m_paths;
};

// Throws std::runtime_error when the folder cannot be made.
inline std::string MakeFolder(const std::string& prefix)
{
    static MadeFolders made;
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "XXXXXX")).string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed for " + pattern);
    made.Add(pattern);
    return pattern;
}

} // namespace test_temp
