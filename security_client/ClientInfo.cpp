/*
 * Gathers facts about the program, system, user and terminal into one process-wide cache.
 * FillClientInfo runs the readers only for entries that are still empty and returns a copy taken
 * under the mutex, which ResetClientInfo takes too. An entry whose source fails stays empty, so
 * the next call tries it again.
 */
#include "security_client/ClientInfo.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <pwd.h>
#include <sys/utsname.h>
#include <tinyxml.h>
#include <unistd.h>

#include <fstream>
#include <mutex>

#include "security_client/WardhollowCrypto.h"
#include "security_client/WardhollowSettings.h"

namespace {

std::mutex g_mutex;
ClientInfoCache g_cache;

std::string Trim(std::string s)
{
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ' || s.back() == '\r'))
        s.pop_back();
    return s;
}

// PRETTY_NAME or NAME of os-release.
std::string OsReleaseName()
{
    for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
        std::ifstream in(path);
        std::string line, name;
        // PRETTY_NAME returns at once, but NAME is only remembered, because PRETTY_NAME may still
        // follow it. A file with neither leads on to the next path.
        while (std::getline(in, line)) {
            auto take = [&](const char* key) {
                std::string k = std::string(key) + "=";
                // The key must start the line, so NAME does not match inside PRETTY_NAME=. A line
                // NAME="Abc" gives Abc.
                if (line.rfind(k, 0) != 0)
                    return std::string();
                std::string v = line.substr(k.size());
                // The length check keeps a lone quote from counting as both the opening and the
                // closing one.
                if (v.size() >= 2 && v.front() == '"' && v.back() == '"')
                    v = v.substr(1, v.size() - 2);
                return v;
            };
            std::string pretty = take("PRETTY_NAME");
            if (!pretty.empty())
                return pretty;
            std::string plain = take("NAME");
            if (!plain.empty())
                name = plain;
        }
        if (!name.empty())
            return name;
    }
    return "";
}

} // namespace

bool ReadProgramVersion(std::string& version)
{
    TiXmlDocument doc;
    if (!doc.LoadFile(GetWardhollowSettings().dataFolder + "Update/VersionInfo.xml"))
        return false;
    const TiXmlElement* root = doc.RootElement();
    if (!root || !root->FirstChildElement("UpdateServerAddress"))
        return false;
    const TiXmlElement* ver = root->FirstChildElement("AppVer");
    if (!ver)
        return false;
    // An empty AppVer still succeeds with an empty version, so FillClientInfo reads the file again
    // next time.
    version = ver->GetText() ? ver->GetText() : "";
    return true;
}

void ReadSystemInfo(std::string& osBuild, std::string& localAddress, std::string& userName,
                    std::string& osName)
{
    struct utsname uts
    {
    };
    if (uname(&uts) == 0) {
        osBuild = uts.release;
        osName = OsReleaseName();
        if (osName.empty())
            osName = uts.sysname;
    }
    char host[256] = {0};
    // The spared last byte stays zero, so a host name cut to fit is still terminated.
    if (gethostname(host, sizeof(host) - 1) == 0) {
        addrinfo hints{};
        // Restricting the lookup to IPv4 is what makes the cast to sockaddr_in below valid.
        hints.ai_family = AF_INET;
        addrinfo* res = nullptr;
        if (getaddrinfo(host, nullptr, &hints, &res) == 0 && res) {
            char text[INET_ADDRSTRLEN] = {0};
            auto* sin = reinterpret_cast<sockaddr_in*>(res->ai_addr);
            if (inet_ntop(AF_INET, &sin->sin_addr, text, sizeof(text)))
                localAddress = text;
            freeaddrinfo(res);
        }
    }
    passwd pw{};
    passwd* found = nullptr;
    char buf[4096];
    if (getpwuid_r(geteuid(), &pw, buf, sizeof(buf), &found) == 0 && found) {
        std::string name = found->pw_name;
        // A name over 79 bytes is dropped, not cut: 79 bytes pass, 80 give an empty name.
        userName = name.size() <= 79 ? name : "";
    }
}

bool ReadDiskIdText(std::string& diskText)
{
    diskText.clear();
    for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        std::ifstream in(path);
        std::string line;
        if (std::getline(in, line))
            diskText = Trim(line);
        if (!diskText.empty())
            break;
    }
    // With this fallback the text is never empty, so FillClientInfo can derive TerminalId on the
    // first call.
    if (diskText.empty())
        diskText = "we need a temp string";
    return true;
}

ClientInfoCache FillClientInfo(bool withVersion)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    ClientInfoCache& c = g_cache;
    if (withVersion && c.programVersion.empty())
        ReadProgramVersion(c.programVersion);
    // One empty entry rereads all four, so entries already filled may be replaced by fresh values.
    if (c.osName.empty() || c.osBuild.empty() || c.userName.empty() || c.localAddress.empty())
        ReadSystemInfo(c.osBuild, c.localAddress, c.userName, c.osName);
    if (c.diskText.empty() || c.TerminalId.empty()) {
        ReadDiskIdText(c.diskText);
        c.TerminalId = Md5Hex(c.diskText);
    }
    return c;
}

void ResetClientInfo()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_cache = ClientInfoCache();
}
