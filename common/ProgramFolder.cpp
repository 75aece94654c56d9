/*
 * Returns the program folder or its override, guarded by a lock; callers get a copy, so a later
 * override cannot change text they hold.
 */
#include "common/ProgramFolder.h"

#include "common/PathHelpers.h"

#include <mutex>

namespace {

std::mutex g_lock;
std::string g_override;

} // namespace

std::string GetProgramFolderA()
{
    std::lock_guard<std::mutex> lock(g_lock);
    return g_override.empty() ? GetModuleDirA() : g_override;
}

void OverrideProgramFolder(const std::string& folder)
{
    std::lock_guard<std::mutex> lock(g_lock);
    g_override = folder.empty() ? folder : WithTrailingSepA(folder);
}
