// The mounted drives of this machine as the local-file views list them, and
// the size texts of their listings.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// One block-device line of the mount table (device resolved, escapes undone).
struct MountEntry
{
    std::string device;
    std::string target;
    std::string fsType;
};

// The block-device mounts of /proc/self/mounts in table order, one line per
// device (bind mounts show a device again).
std::vector<MountEntry> ReadBlockMounts();
bool IsOpticalMount(const MountEntry& mount);
bool IsRemovableDevice(const std::string& device);
// Resolved device path to its file-system label.
std::map<std::string, std::string> ReadDeviceLabels();

// Gibibytes with one decimal, then "GB": "931.5GB".
std::wstring FormatSizeGB(uint64_t bytes);
// Kibibytes rounded up, "," every three digits, then "KB": 1234567 -> "1,206KB".
std::wstring FormatSizeKB(uint64_t bytes);
