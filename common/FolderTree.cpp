/*
 * Moves or deletes whole folder trees, one level per call, recursing into real sub-folders.
 * Entries are examined with lstat or IsRealFolderPath, so that a symbolic link is treated as an
 * entry of its own. Wide paths are used for building names and for the trace, native ones for the
 * system calls.
 */
#include "common/FolderTree.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "common/PathHelpers.h"
#include "common/StringConversion.h"

namespace fs = std::filesystem;

namespace {

} // namespace

bool MoveFolderTree(std::wstring source, std::wstring target)
{
    source = WithTrailingSepW(source);
    target = WithTrailingSepW(target);
    std::string nativeSource = NativePath(source);
    if (!IsRealFolderPath(nativeSource))
        return true;
    std::error_code ec;
    fs::directory_iterator it(nativeSource, ec), end;
    if (ec)
        return true;
    for (; it != end; it.increment(ec)) {
        if (ec)
            break;
        std::string name = it->path().filename().string();
        if (name.empty() || name[0] == '.')
            continue;
        std::wstring wname = Utf8ToWide(name);
        std::wstring from = source + wname;
        std::wstring to = target + wname;
        std::string nativeFrom = NativePath(from);
        std::string nativeTo = NativePath(to);
        if (IsRealFolderPath(nativeFrom)) {
            // The result is not looked at because the folder may exist already; the check that
            // follows decides whether there is a real folder to move into.
            mkdir(nativeTo.c_str(), 0755);
            // A link in the target is not a folder of the tree.
            if (IsRealFolderPath(nativeTo))
                MoveFolderTree(from + kPathSepW, to + kPathSepW);
            else
                DebugTraceW(L"移动目录失败, %s -> %s\n", from.c_str(), to.c_str());
            continue;
        }
        struct stat st;
        if (lstat(nativeTo.c_str(), &st) == 0) {
            // Only regular files get here because chmod follows links and would change the file a
            // link points to.
            if (S_ISREG(st.st_mode))
                chmod(nativeTo.c_str(), S_IRUSR | S_IWUSR);
            if (unlink(nativeTo.c_str()) != 0)
                DebugTraceW(L"删除文件失败, filename:%s, errno:%d\n", to.c_str(), errno);
        }
        // rename works within one file system only, so a target on another one ends in the false
        // below. So does a folder in the target bearing the file's name, which unlink cannot
        // remove.
        if (rename(nativeFrom.c_str(), nativeTo.c_str()) != 0) {
            DebugTraceW(L"移动文件失败, %s -> %s, errno:%d\n", from.c_str(), to.c_str(), errno);
            return false;
        }
    }
    return true;
}

bool DeleteFolderTree(const wchar_t* folder)
{
    if (!folder || !*folder)
        return false;
    std::wstring dir = WithTrailingSepW(folder);
    std::string native = NativePath(dir);
    if (IsRealFolderPath(native)) {
        std::error_code ec;
        for (fs::directory_iterator it(native, ec), end; !ec && it != end; it.increment(ec)) {
            std::string name = it->path().filename().string();
            std::string child = native + name;
            struct stat st;
            if (lstat(child.c_str(), &st) != 0)
                continue;
            if (S_ISDIR(st.st_mode)) {
                // Only folders are spared for a leading "."; a file such as ".cache" goes on to
                // the tests below and is removed.
                if (name[0] == '.')
                    continue;
                DeleteFolderTree((dir + Utf8ToWide(name)).c_str());
                continue;
            }
            // A file without write permission is read-only and stays.
            if (S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR))
                continue;
            unlink(child.c_str());
        }
    }
    // rmdir removes only an empty folder, so whatever was kept decides the result. One read-only
    // file in a/b keeps b and therefore a, and both calls return false, although the other files
    // are gone.
    return rmdir(NativePath(std::wstring(folder)).c_str()) == 0;
}
