/*
 * Writes the same shortcut into two shell folders. CreateShortcut runs WriteInto for each, which
 * finds the folder, checks it and hands it to CreateShortcutFile. A failure in one folder does not
 * stop the other, and the result does not report it.
 */
#include "client/app/Shortcut.h"

#include "common/PathHelpers.h"
#include "common/StringConversion.h"
#include "platform/win/Shell.h"

#include <sys/stat.h>

namespace {

bool IsFolder(const wchar_t* path)
{
    struct stat st;
    // stat follows links, so a desktop that is a link to a folder is accepted.
    return stat(NativePath(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void WriteInto(int csidl, bool mayCreate)
{
    wchar_t folder[MAX_PATH] = L"";
    if (!SHGetSpecialFolderPathW(nullptr, folder, csidl, mayCreate ? TRUE : FALSE) || !IsFolder(folder))
        return;
    if (CreateShortcutFile(folder))
        DebugTraceW(L"创建成功\n");
}

} // namespace

int CreateShortcut()
{
    WriteInto(CSIDL_DESKTOP, false);
    // The applications folder of a fresh profile may not exist yet.
    WriteInto(CSIDL_PROGRAMS, true);
    return 0;
}

bool CreateShortcutFile(const wchar_t* folder)
{
    if (!folder)
        return false;
    const std::string program = GetProgramPathA();
    if (program.empty())
        return false;
    return winport::WriteShortcut(folder, L"Zennort", Utf8ToWide(program), GetModuleDirW(),
                                  L"BrannockClient");
}
