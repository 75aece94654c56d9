/*
 * Wraps the toolkit's file and folder choosers and adds checks on the real file system. Wide paths
 * go through NativePath before a system call, and messages take their texts from DialogText. The
 * open dialogs append to the caller's list, while the save dialog loops until it has a usable path
 * or the user gives up. Nothing is written to a chosen file here.
 */
#include "client/app/FileDialogs.h"

#include "client/app/DialogTexts.h"
#include "common/CommonFunction.h"
#include "common/PathHelpers.h"
#include "common/StringConversion.h"
#include "platform/dui/Dialogs.h"
#include "platform/win/Files.h"
#include "platform/win/Locale.h"

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

using DuiLib::FileDialogFilter;

namespace {

bool English()
{
    return GetSystemDefaultLangID() == 0x409;
}

bool Chinese()
{
    return GetSystemDefaultLangID() == 0x804;
}

void Message(HWND owner, unsigned id, UINT type)
{
    MessageBoxW(owner, DialogText(id).c_str(), DialogText(10308).c_str(), type);
}

// Opens and has at least one byte.
bool HasContent(const std::wstring& path)
{
    const int fd = open(NativePath(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // Asks the open descriptor, not the path, so the file that was opened is the one measured.
    // Folders, pipes and devices fail the regular-file test.
    struct stat st;
    const bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
    close(fd);
    return ok;
}

// A caller can put a new file there by a rename in the same folder.
bool Replaceable(const std::string& path)
{
    struct stat st;
    // lstat looks at a link itself, so a link to a folder counts as replaceable: a rename replaces
    // the link.
    if (lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode))
        return false;
    const size_t slash = path.rfind('/');
    // The folder part of the path: "a.txt" gives ".", "/a.txt" gives "/" and "/x/a.txt" gives
    // "/x".
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    // A rename needs write and search permission on the folder, not on the file. AT_EACCESS tests
    // the effective user, whose rights the rename will use.
    return faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

int RemoveEntry(const char* path, const struct stat*, int type, struct FTW*)
{
    // FTW_DP is a folder whose contents were already visited, so rmdir finds it empty. A non-zero
    // result stops the walk.
    return type == FTW_DP ? rmdir(path) : unlink(path);
}

} // namespace

namespace CommonFunction {

BOOL CreateDirectoryTree(const std::wstring& path)
{
    // Starts at 1 so that a leading "/" makes no empty path, and passes over the separator after a
    // drive colon: "C:\a\b" makes "C:\a" here and the whole path below. Results are ignored, since
    // a folder that already exists also reports failure.
    for (size_t i = 1; i < path.size(); ++i)
        if ((path[i] == L'/' || path[i] == L'\\') && path[i - 1] != L':')
            CreateDirectoryW(path.substr(0, i).c_str(), nullptr);
    return CreateDirectoryW(path.c_str(), nullptr);
}

bool PathExistsW(const wchar_t* path)
{
    if (!path || !*path)
        return false;
    const std::wstring p = path;
    if (p.back() == L'/' || p.back() == L'\\')
        return false;
    struct stat st;
    // lstat also finds a link whose target is gone.
    return lstat(NativePath(p).c_str(), &st) == 0;
}

} // namespace CommonFunction

bool PathExists(DuiLib::CDuiString path)
{
    return CommonFunction::PathExistsW(path.c_str());
}

bool ShellDeletePath(std::wstring path)
{
    const std::string native = NativePath(path);
    struct stat st;
    if (native.empty() || lstat(native.c_str(), &st) != 0)
        return false;
    // A link to a folder is not a folder to lstat, so it is unlinked here and its target stays.
    if (!S_ISDIR(st.st_mode))
        return unlink(native.c_str()) == 0;
    // Depth first, links as links: nothing outside the tree is touched.
    nftw(native.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
    // The walk's own result is not used; whether the top folder is gone tells if all of it could
    // be deleted.
    return lstat(native.c_str(), &st) != 0;
}

void OpenFilesDialog(HWND owner, const wchar_t* filter, std::vector<std::wstring>& files)
{
    size_t length = 0;
    // Looks for the two nulls that end the filter. For "A\0B\0\0" it stops at 3, and length + 2 =
    // 5 passes the characters with both nulls.
    while (filter && (filter[length] || filter[length + 1]))
        ++length;
    std::vector<std::wstring> chosen;
    if (!DuiLib::DuiOpenFileDialog(owner, L"", DuiLib::DuiParseFilterString(filter, filter ? length + 2 : 0),
                                   true, chosen))
        return;
    for (const std::wstring& path : chosen) {
        // Tested file by file: a refused one shows its message and the rest are still added.
        if (HasContent(path))
            files.push_back(path);
        else
            Message(owner, 10376, MB_OK);
    }
}

void OpenAllFilesDialog(HWND owner, std::vector<std::wstring>& files)
{
    // Stays empty for a system language other than English or Chinese, so the chooser then gets no
    // filter.
    std::vector<FileDialogFilter> filters;
    if (English())
        filters = {{L"All Files(*.*)", L"*.*"}, {L"All files(*.*)", L"*.*"}};
    else if (Chinese())
        filters = {{L"All Files(*.*)", L"*.*"}, {L"所有文件(*.*)", L"*.*"}};
    std::vector<std::wstring> chosen;
    if (DuiLib::DuiOpenFileDialog(owner, L"", filters, true, chosen))
        files.insert(files.end(), chosen.begin(), chosen.end());
}

std::wstring SaveAsDialog(const std::wstring& proposedName, HWND owner)
{
    const size_t dot = proposedName.rfind(L'.');
    std::vector<FileDialogFilter> filters;
    // The filter comes from the last dot: "report.pdf" gives "File(*.pdf)" with "*.pdf" in
    // English. A name with no dot, or only a leading one such as ".profile", gets no filter.
    if (dot != std::wstring::npos && dot != 0) {
        const std::wstring ext = proposedName.substr(dot + 1);
        const std::wstring name = English()   ? L"File(*." + ext + L")"
                                  : Chinese() ? L"文件(*." + ext + L")"
                                              : L"";
        filters.push_back({name, L"*." + ext});
    }
    const std::wstring title = English() ? L"Save as" : Chinese() ? L"另存为" : L"";
    std::wstring name = proposedName, folder;
    for (;;) {
        std::wstring path;
        // The chooser does not ask about an existing file; this function does.
        if (!DuiLib::DuiSaveFileDialog(owner, title, filters, name, path, folder, false) || path.empty())
            return L"";
        const std::string native = NativePath(path);
        struct stat st;
        // Nothing of that name exists, so there is nothing to confirm. A link with no target does
        // count as existing.
        if (lstat(native.c_str(), &st) != 0)
            return path;
        // Declining the replacement ends the whole dialog with an empty path; it does not return
        // to the chooser.
        if (MessageBoxW(owner, DialogText(10377).c_str(), DialogText(10308).c_str(), MB_OKCANCEL) != IDOK)
            return L"";
        if (Replaceable(native))
            return path;
        Message(owner, 10378, MB_OK);
        // The next round opens with the refused name and its folder, so the user only has to
        // change the name.
        name = GetFileNameW(path);
        folder = GetFileDirW(path);
    }
}

std::wstring ChooseFolderDialog(HWND owner)
{
    const std::wstring title = English() ? L"Choose path " : Chinese() ? L"选择路径" : L"";
    std::wstring folder;
    return DuiLib::DuiChooseFolderDialog(owner, title, folder) ? folder : L"";
}

bool BrowseForFolder(HWND owner, const DuiLib::CDuiString& title, DuiLib::CDuiString& folder)
{
    std::wstring chosen;
    // On cancel the caller's folder is left as it was.
    if (!DuiLib::DuiChooseFolderDialog(owner, title, chosen))
        return false;
    folder = chosen.c_str();
    return true;
}

std::wstring FormatFileSize(uint64_t size)
{
    return Utf8ToWide(CommonFunction::FormatFileSizeA(size));
}
