#include "security_client/WardhollowSettings.h"

#include <tinyxml.h>

#include <filesystem>
#include <mutex>

namespace {

std::mutex g_mutex;
bool g_loaded = false;
WardhollowSettings g_settings;

std::string ChildText(const TiXmlElement* root, const char* name)
{
    const TiXmlElement* e = root ? root->FirstChildElement(name) : nullptr;
    return e && e->GetText() ? e->GetText() : "";
}

WardhollowSettings LoadFromFile()
{
    WardhollowSettings s;
    s.programFolder = ExecutableFolder();
    TiXmlDocument doc;
    if (doc.LoadFile(s.programFolder + "config/Deployment.xml")) {
        const TiXmlElement* root = doc.RootElement();
        s.checkText = ChildText(root, "SecurityCenterCheckText");
        s.replyKey = ChildText(root, "SecurityCenterReplyKey");
        s.defaultHost = ChildText(root, "SecurityCenterDefaultHost");
        s.caFile = ChildText(root, "SecurityCenterCaFile");
    }
    return s;
}

} // namespace

std::string ExecutableFolder()
{
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        return "./";
    std::string folder = exe.parent_path().string();
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    return folder;
}

WardhollowSettings GetWardhollowSettings()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_loaded) {
        g_settings = LoadFromFile();
        g_loaded = true;
    }
    return g_settings;
}

void SetWardhollowSettings(const WardhollowSettings& settings)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_settings = settings;
    if (g_settings.programFolder.empty())
        g_settings.programFolder = ExecutableFolder();
    if (g_settings.programFolder.back() != '/')
        g_settings.programFolder += '/';
    g_loaded = true;
}
