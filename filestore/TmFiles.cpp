/*
 * Turns raw file system facts into the texts and pictures the list shows, and tidies path strings.
 * Pictures are cached as PNG files below the skin folder: a caller gets a path relative to that
 * folder, and MakeIcon fills the file only when it is absent, from the icon theme or else from a
 * picture of the skin. One lock covers that check and the writing. Drive lists and big drive
 * pictures both number the mounts by their place in LocalMounts, so the two must keep using the
 * same filter and order.
 */
#include "filestore/TmFiles.h"

#include "filestore/TamsickTexts.h"

#include "common/PathHelpers.h"
#include "common/ProgramFolder.h"
#include "common/StringConversion.h"
#include "platform/win/Files.h"
#include "platform/win/Shell.h"
#include "platform/dui/UIRender.h"

#include "cloud/view/controls/ThemeIcon.h"

#include <gtk/gtk.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>

namespace {

std::wstring W(const std::string& text)
{
    return DuiLib::DuiFromUtf8(text);
}

bool Exists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// Creates the missing folders above file one level at a time: for "/a/b/c.png" it tries "/", "/a/"
// and "/a/b/". The results of mkdir are ignored because a level may exist already; the last check
// alone decides.
bool EnsureFolderOf(const std::string& file)
{
    std::string dir = file.substr(0, file.rfind('/'));
    std::string part;
    std::istringstream in(dir);
    for (std::string piece; std::getline(in, piece, '/');) {
        part += piece + "/";
        mkdir(part.c_str(), 0755);
    }
    return Exists(dir);
}

// Held by each caller of MakeIcon, since two threads making one target would write the same
// ".part" file. It is not recursive, so code that holds it must call MakeIcon, not MakeNamedIcon.
std::mutex g_iconLock;


// Makes target from the theme's icon, else from the skin's stand-in picture.
void MakeIcon(GIcon* icon, int size, const std::string& target, const char* standIn)
{
    if (Exists(target) || !EnsureFolderOf(target))
        return;
    if (SaveThemeIcon(icon, size, target))
        return;
    std::ifstream in(WideToUtf8(GetSkinDirectory()) + standIn, std::ios::binary);
    if (!in)
        return;
    // The copy is written beside the target and then renamed, so a half-written picture does not
    // appear under the name that Exists takes as finished.
    std::string tmp = target + ".part";
    {
        std::ofstream out(tmp, std::ios::binary);
        out << in.rdbuf();
    }
    rename(tmp.c_str(), target.c_str());
}

void MakeNamedIcon(const char* name, int size, const std::string& target, const char* standIn)
{
    std::lock_guard<std::mutex> hold(g_iconLock);
    GIcon* icon = g_themed_icon_new(name);
    MakeIcon(icon, size, target, standIn);
    g_object_unref(icon);
}

// The drives' mounts, in mount-table order: number n is index n-1. FUSE
// file systems (the encrypted volume among them) and optical media are
// left out.
std::vector<MountEntry> LocalMounts()
{
    std::vector<MountEntry> mounts;
    for (const MountEntry& e : ReadBlockMounts())
        if (e.fsType.compare(0, 4, "fuse") != 0 && !IsOpticalMount(e))
            mounts.push_back(e);
    return mounts;
}

void ReplaceFirst(std::wstring& text, const std::wstring& word, int id)
{
    size_t at = text.find(word);
    if (at != std::wstring::npos)
        text.replace(at, word.size(), TmText(id));
}

} // namespace

uint64_t FindDataSize(const WIN32_FIND_DATAW& data)
{
    return (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

std::wstring FormatWriteTime(const WIN32_FIND_DATAW& data)
{
    // As an example, 116444736000000000 ticks make 11644473600 seconds, which less the seconds
    // from 1601 to 1970 is 0: the start of 1970 in UTC, then shown in local time.
    const uint64_t ticks =
        (static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime;
    // File times count 100 ns from 1601.
    const time_t secs = static_cast<time_t>(ticks / 10000000ULL) - 11644473600LL;
    struct tm local;
    localtime_r(&secs, &local);
    wchar_t text[64];
    swprintf(text, 64, L"%4d-%02d-%02d %02d:%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
             local.tm_hour, local.tm_min);
    return text;
}

bool IsHiddenName(const std::wstring& name)
{
    return !name.empty() && name[0] == L'.';
}

std::wstring ShellTypeName(const std::wstring& path)
{
    std::wstring result;
    gboolean uncertain = FALSE;
    // Only the name is given, with no data, so the file's content plays no part and a misleading
    // extension gives a misleading description.
    gchar* type = g_content_type_guess(WideToUtf8(GetFileNameW(path)).c_str(), nullptr, 0, &uncertain);
    if (type) {
        if (gchar* description = g_content_type_get_description(type)) {
            result = W(description);
            g_free(description);
        }
        g_free(type);
    }
    return result.substr(0, 79);
}

std::wstring TranslateTypeName(const std::wstring& type, bool wholeLastTwo)
{
    static const std::pair<const wchar_t*, int> english[] = {
        {L"Document", 3163},     {L"Worksheet", 3164}, {L"Enable macros Powerpoint", 3176},
        {L"Presentation", 3165}, {L"Slide show", 3166}, {L"txtfile", 3167}, {L"Drawing", 3177}};
    // Longer phrases stand before the words they contain: with 文档 tried first, 文本文档 would have its
    // last two characters replaced and no longer match.
    static const std::pair<const wchar_t*, int> chinese[] = {
        {L"文本文档", 3167}, {L"文档", 3163},       {L"工作表", 3164}, {L"启用了宏的演示文稿", 3176},
        {L"演示文稿", 3165}, {L"幻灯片放映", 3166}, {L"绘图", 3177}};
    if (languageFlag != 0 && languageFlag != 1)
        return type;
    std::wstring text = type;
    for (auto [word, id] : languageFlag == 0 ? english : chinese)
        ReplaceFirst(text, word, id);
    const wchar_t* folder = languageFlag == 0 ? L"Folder" : L"文件夹";
    const wchar_t* file = languageFlag == 0 ? L"File" : L"文件";
    if (wholeLastTwo) {
        if (text == folder)
            text = TmText(3128);
        if (text == file)
            text = TmText(3175);
    } else {
        // Folder goes first because 文件夹 begins with 文件; the other way round the file word would be
        // replaced inside it.
        ReplaceFirst(text, folder, 3128);
        ReplaceFirst(text, file, 3175);
    }
    return text;
}

std::wstring GetTypeName(const std::wstring& path)
{
    // The shell's names: whole "Folder" and "File" only.
    return TranslateTypeName(ShellTypeName(path), true);
}

std::wstring GetSkinDirectory()
{
    return DuiLib::DuiFromUtf8(GetProgramFolderA()) + L"skin/";
}

std::wstring IconExtension(const std::wstring& fileName)
{
    const std::wstring name = GetFileNameW(fileName);
    const size_t dot = name.rfind(L'.');
    // The last dot counts, so "a.tar.gz" gives "gz"; no dot, a dot at the very end or more than 16
    // characters after it give an empty result.
    if (dot == std::wstring::npos || dot + 1 >= name.size() || name.size() - dot - 1 > 16)
        return std::wstring();
    std::wstring ext = name.substr(dot + 1);
    for (wchar_t c : ext)
        if (!((c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9')))
            return std::wstring();
    return ext;
}

std::wstring GetCachedShellIconPath(const std::wstring& fileName, bool large)
{
    std::wstring ext = IconExtension(fileName);
    // "File" is also the cache name for files without a usable extension, so further down it
    // selects the generic text icon instead of a type lookup.
    if (ext.empty())
        ext = L"File";
    const std::wstring relative = std::wstring(L"Tamsick/CacheImg/") + (large ? L"Big_Icon_" : L"") + ext + L".png";
    const std::string file = WideToUtf8(GetSkinDirectory() + relative);
    std::lock_guard<std::mutex> hold(g_iconLock);
    if (Exists(file))
        return relative;
    gboolean uncertain = FALSE;
    gchar* type = ext == L"File"
                      ? nullptr
                      : g_content_type_guess(WideToUtf8(L"x." + ext).c_str(), nullptr, 0, &uncertain);
    GIcon* icon = type ? g_content_type_get_icon(type) : g_themed_icon_new("text-x-generic");
    MakeIcon(icon, large ? 48 : 16, file, large ? "Tamsick/MainWnd/Big_File.png" : "Tamsick/MainWnd/file.png");
    if (icon)
        g_object_unref(icon);
    g_free(type);
    return relative;
}

std::wstring GetBigDriveIconPath(const std::wstring& rootPath)
{
    // Stays 0 when no mount matches, which gives Big_Icon_Disk_0.png. rootPath must end with "/",
    // as ListLocalDrives writes it, for the comparison to succeed.
    int number = 0;
    const std::vector<MountEntry> mounts = LocalMounts();
    for (size_t i = 0; i < mounts.size(); ++i)
        if (WithTrailingSepW(W(mounts[i].target)) == rootPath)
            number = static_cast<int>(i) + 1;
    const std::wstring relative = L"Tamsick/CacheImg/Big_Icon_Disk_" + std::to_wstring(number) + L".png";
    MakeNamedIcon("drive-harddisk", 48, WideToUtf8(GetSkinDirectory() + relative),
                  "Tamsick/MainWnd/Big_Computer.png");
    return relative;
}

std::vector<LocalDriveInfo> ListLocalDrives()
{
    std::vector<LocalDriveInfo> drives;
    const std::map<std::string, std::string> labels = ReadDeviceLabels();
    int number = 0;
    for (const MountEntry& m : LocalMounts()) {
        // Counted before the space check, so a skipped drive keeps its number and the later ones
        // still agree with GetBigDriveIconPath: if the second of three fails, the third stays 3.
        ++number;
        struct statvfs vfs;
        if (statvfs(m.target.c_str(), &vfs) != 0)
            continue;
        const bool removable = IsRemovableDevice(m.device);
        LocalDriveInfo info;
        auto label = labels.find(m.device);
        const std::string leaf = m.target == "/" ? "/" : m.target.substr(m.target.rfind('/') + 1);
        info.displayName = W(label != labels.end() ? label->second : leaf);
        info.typeText = TmText(3127);
        info.rootPath = WithTrailingSepW(W(m.target));
        info.totalText = FormatSizeGB(static_cast<uint64_t>(vfs.f_blocks) * vfs.f_frsize);
        // f_bavail leaves out blocks reserved for the superuser, so the figure is what an ordinary
        // user can fill.
        info.freeText = FormatSizeGB(static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize);
        info.iconPath = L"Tamsick/CacheImg/disk" + std::to_wstring(number) + L".png";
        MakeNamedIcon(removable ? "drive-removable-media" : "drive-harddisk", 16,
                      WideToUtf8(GetSkinDirectory() + info.iconPath), "Tamsick/MainWnd/disk.png");
        drives.push_back(info);
    }
    return drives;
}

int GetComputerCaption(std::wstring& caption)
{
    caption = TmText(3107);
    const std::string file = WideToUtf8(GetSkinDirectory()) + "Tamsick/CacheImg/computer.png";
    std::lock_guard<std::mutex> hold(g_iconLock);
    // MakeIcon leaves an existing file alone, so the old picture is removed first to have it made
    // afresh from the current theme on each call.
    remove(file.c_str());
    GIcon* icon = g_themed_icon_new("computer");
    MakeIcon(icon, 16, file, "Tamsick/MainWnd/computer.png");
    g_object_unref(icon);
    return Exists(file) ? 1 : 0;
}

void NormalizeFolderPath(std::wstring& path)
{
    // Paths of up to three characters are left untouched, so "/a." keeps its dot.
    if (path.size() < 4)
        return;
    std::wstring result = path[0] == L'/' ? L"" : path.substr(0, path.find(L'/'));
    std::wstring rest = path[0] == L'/' ? path.substr(1) : path.substr(std::min(path.size(), path.find(L'/')));
    std::wistringstream in(rest);
    for (std::wstring part; std::getline(in, part, L'/');) {
        // Components made only of dots end up empty and are dropped; ".." does not go up a level,
        // so "/a/../b" becomes "/a/b".
        while (!part.empty() && part.back() == L'.')
            part.pop_back();
        if (!part.empty())
            result += L"/" + part;
    }
    path = result.empty() ? L"/" : result;
}

std::wstring GetDesktopPath()
{
    wchar_t path[4096] = {};
    SHGetSpecialFolderPathW(nullptr, path, CSIDL_DESKTOP, FALSE);
    return path;
}

std::wstring JoinPath(const std::wstring& folder, const std::wstring& name)
{
    if (folder.empty() || folder.back() == L'/')
        return folder + name;
    return folder + L"/" + name;
}
