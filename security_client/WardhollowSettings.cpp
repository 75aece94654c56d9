#include "security_client/WardhollowSettings.h"

#include <mutex>
#include <optional>

#include "common/DataFolder.h"
#include "common/DeploymentSettings.h"

namespace {

// Built-in values of the deployment, used when its file does not set them.
const char kCheckText[] = "Wh0-Chk-7Qz";
const char kReplyKey[] = "Wardhollow-ReplyKey-2401";
const char kDefaultHost[] = "sc.brannock.invalid";

std::mutex g_mutex;
std::optional<WardhollowSettings> g_fixed;

std::string WithSlash(std::string folder)
{
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    return folder;
}

// The host's data folder, so that a test pointing the program folder
// elsewhere moves the library's files along.
std::string DataFolder()
{
    return WithSlash(GetDataFolderA());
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
    s.dataFolder = DataFolder();
    return s;
}

void SetWardhollowSettings(const WardhollowSettings& settings)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_fixed = settings;
    g_fixed->dataFolder = g_fixed->dataFolder.empty() ? DataFolder() : WithSlash(g_fixed->dataFolder);
}

void ClearWardhollowSettings()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_fixed.reset();
}
