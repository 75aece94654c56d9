#include "security_client/WardhollowSettings.h"

#include <mutex>
#include <optional>

#include "common/DeploymentSettings.h"
#include "common/ProgramFolder.h"

namespace {

// Built-in values of the deployment, used when its file does not set them.
const char kCheckText[] = "Wh0-Chk-7Qz";
const char kReplyKey[] = "Wardhollow-ReplyKey-2401";
const char kDefaultHost[] = "sc.brannock.invalid";

std::mutex g_mutex;
std::optional<WardhollowSettings> g_fixed;

// The host's program folder, so that a test pointing it elsewhere moves the
// library's files along.
std::string ProgramFolder()
{
    std::string folder = GetProgramFolderA();
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    return folder;
}

} // namespace

WardhollowSettings GetWardhollowSettings()
{
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (g_fixed)
            return *g_fixed;
    }
    WardhollowSettings s;
    s.checkText = DeploymentSettings::GetString("SecurityCenterCheckText", kCheckText);
    s.replyKey = DeploymentSettings::GetString("SecurityCenterReplyKey", kReplyKey);
    s.defaultHost = DeploymentSettings::GetString("SecurityCenterDefaultHost", kDefaultHost);
    s.caFile = DeploymentSettings::GetString("SecurityCenterCaFile", "");
    s.programFolder = ProgramFolder();
    return s;
}

void SetWardhollowSettings(const WardhollowSettings& settings)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_fixed = settings;
    if (g_fixed->programFolder.empty())
        g_fixed->programFolder = ProgramFolder();
    if (g_fixed->programFolder.back() != '/')
        g_fixed->programFolder += '/';
}

void ClearWardhollowSettings()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_fixed.reset();
}
