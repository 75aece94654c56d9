// The file box's helpers for local files: size and time texts, type names
// translated into the interface language, the cached type and drive
// pictures, the drives under Computer and the folder-path tidying.
#pragma once

#include "cloud/view/controls/Subfolders.h"
#include "common/LocalDrives.h"
#include <cstdint>
#include <string>
#include <vector>

#include "platform/win/Files.h"

struct LocalDriveInfo
{
    std::wstring displayName;
    std::wstring typeText;
    std::wstring rootPath; // the mount point, ending with "/"
    std::wstring totalText;
    std::wstring freeText;
    std::wstring iconPath; // relative to the skin folder
};

// Local last-write time, "%4d-%02d-%02d %02d:%02d".
std::wstring FormatWriteTime(const WIN32_FIND_DATAW& data);
uint64_t FindDataSize(const WIN32_FIND_DATAW& data);
bool IsHiddenName(const std::wstring& name);

// The shared MIME database's description of the file's content type.
std::wstring ShellTypeName(const std::wstring& path);
// Word replacement (folder and search lists); wholeLastTwo: the recycle
// bin's rule, "Folder" and "File" only as the whole text.
std::wstring TranslateTypeName(const std::wstring& type, bool wholeLastTwo);
// The translated type name of a file (LocalFileItem::GetTypeName).
std::wstring GetTypeName(const std::wstring& path);

// "Tamsick/CacheImg/<ext>.png" or ".../Big_Icon_<ext>.png" relative to the
// skin folder, made from the icon theme on first need. Only a short run of
// letters and digits counts as an extension; anything else is "File".
std::wstring GetCachedShellIconPath(const std::wstring& fileName, bool large);
std::wstring IconExtension(const std::wstring& fileName);
// "Tamsick/CacheImg/Big_Icon_Disk_<n>.png" of the drive mounted at rootPath.
std::wstring GetBigDriveIconPath(const std::wstring& rootPath);
// The skin folder below the program folder, ending with "/".
std::wstring GetSkinDirectory();

// Mounted local file systems (fixed disks and removable media), numbered
// from 1 in mount-table order; network, optical and pseudo file systems and
// the encrypted volume's own mount are left out, as is a drive whose free
// space cannot be read.
std::vector<LocalDriveInfo> ListLocalDrives();
// 0 when the Computer picture could not be written, else 1; caption the
// text of the Computer node.
int GetComputerCaption(std::wstring& caption);

// Trailing dots of every component after the first are removed and empty
// components dropped: "/a./b../." -> "/a/b".
void NormalizeFolderPath(std::wstring& path);
// The XDG desktop folder.
std::wstring GetDesktopPath();
// Folder plus name with one "/" between.
std::wstring JoinPath(const std::wstring& folder, const std::wstring& name);
