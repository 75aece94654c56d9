#include "common/ProgramFolder.h"

#include <unistd.h>

#include <climits>
#include <mutex>

namespace {

std::mutex g_lock;
std::string g_override;

std::string ExecutableFolder()
{
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
    if (n <= 0)
        return std::string();
    std::string path(buf, static_cast<size_t>(n));
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

} // namespace

std::string GetProgramFolderA()
{
    std::lock_guard<std::mutex> lock(g_lock);
    if (!g_override.empty())
        return g_override;
    static const std::string folder = ExecutableFolder();
    return folder;
}

void OverrideProgramFolder(const std::string& folder)
{
    std::lock_guard<std::mutex> lock(g_lock);
    g_override = folder;
    if (!g_override.empty() && g_override.back() != '/')
        g_override += '/';
}
