/*
 * Gathers drive data from the kernel's text interfaces (the mount table, sysfs and the by-label
 * links) and formats sizes for display. Device paths are resolved through RealPath in both
 * ReadBlockMounts and ReadDeviceLabels, so a mount's device can be looked up directly in the label
 * map.
 */
#include "common/LocalDrives.h"

#include <dirent.h>

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

namespace {

// "\040" and the like in /proc/self/mounts and the by-label names.
std::string UnescapeMount(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // Three digits after a backslash are one octal byte: "\040" gives 0*64 + 4*8 + 0 = 32, a
        // space.
        if (text[i] == '\\' && i + 3 < text.size() && isdigit(static_cast<unsigned char>(text[i + 1])) &&
            isdigit(static_cast<unsigned char>(text[i + 2])) && isdigit(static_cast<unsigned char>(text[i + 3]))) {
            out.push_back(static_cast<char>((text[i + 1] - '0') * 64 + (text[i + 2] - '0') * 8 + (text[i + 3] - '0')));
            i += 3;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

std::string ReadLine(const std::string& path)
{
    std::ifstream in(path);
    std::string text;
    std::getline(in, text);
    return text;
}

std::string RealPath(const std::string& path)
{
    // A path that cannot be resolved comes back unchanged, so callers always have a name to work
    // with.
    char buf[PATH_MAX];
    return realpath(path.c_str(), buf) ? std::string(buf) : path;
}

} // namespace

std::vector<MountEntry> ReadBlockMounts()
{
    std::vector<MountEntry> mounts;
    std::ifstream table("/proc/self/mounts");
    std::set<std::string> seen;
    for (std::string line; std::getline(table, line);) {
        std::istringstream fields(line);
        MountEntry e;
        fields >> e.device >> e.target >> e.fsType;
        if (e.device.compare(0, 5, "/dev/") != 0)
            continue;
        // Unescaped only after the split at blanks, and resolved before the duplicate test, so two
        // names of one device count once and the first line wins.
        e.device = RealPath(UnescapeMount(e.device));
        e.target = UnescapeMount(e.target);
        if (seen.insert(e.device).second)
            mounts.push_back(e);
    }
    return mounts;
}

bool IsOpticalMount(const MountEntry& mount)
{
    return mount.fsType == "iso9660" || mount.fsType == "udf" || mount.device.find("/dev/sr") == 0;
}

bool IsRemovableDevice(const std::string& device)
{
    // For "/dev/sdb1" this is the sysfs folder of sdb1, whose parent folder is that of the disk
    // sdb.
    const std::string sys = RealPath("/sys/class/block/" + device.substr(device.rfind('/') + 1));
    // A partition carries the flag on its disk.
    return ReadLine(sys + "/removable") == "1" || ReadLine(sys + "/../removable") == "1";
}

std::map<std::string, std::string> ReadDeviceLabels()
{
    std::map<std::string, std::string> labels;
    DIR* dir = opendir("/dev/disk/by-label");
    if (!dir)
        return labels;
    while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            labels[RealPath("/dev/disk/by-label/" + name)] = UnescapeMount(name);
    }
    closedir(dir);
    return labels;
}

std::wstring FormatSizeGB(uint64_t bytes)
{
    wchar_t text[64];
    swprintf(text, 64, L"%.1f%ls", static_cast<double>(bytes) / 1024.0 / 1024.0 / 1024.0, L"GB");
    return text;
}

std::wstring FormatSizeKB(uint64_t bytes)
{
    // Rounds up without adding 1023 first, which could overflow for sizes near the uint64_t
    // maximum.
    const uint64_t kb = bytes / 1024 + (bytes % 1024 ? 1 : 0);
    std::wstring digits = std::to_wstring(kb);
    // Works from the right, so an inserted comma does not shift the places still to come:
    // "1234567" becomes "1234,567", then "1,234,567".
    for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3)
        digits.insert(static_cast<size_t>(i), L",");
    return digits + L"KB";
}
