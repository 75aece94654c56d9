/*
 * Carries out the local file work of the cloud panel: copying, moving and deleting with the
 * shell's rules, checking names, opening documents and finding or ending programs. Its core maps a
 * node's display path to a place in the account's temp folder and frees that place before a
 * download. An unchanged copy of the node is deleted there, while another file is moved aside and
 * noted in g_movedAside, which SettleFilesMovedAside works off once the fetched copy has arrived.
 * Paths are wide strings at the interface and UTF-8 for system calls.
 */
#include "cloud/service/UlverinFileOps.h"

#include "cloud/service/CloudRecords.h"
#include "cloud/service/SqliteCloudStorage.h"
#include "cloud/service/UlverinHelpers.h"
#include "cloud/service/UlverinState.h"
#include "common/LocalFileTree.h"
#include "common/PathHelpers.h"
#include "common/ReaderProgram.h"
#include "common/StringConversion.h"
#include "platform/win/Process.h"
#include "platform/win/Shell.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <climits>
#include <cstdio>
#include <cstring>
#include <regex>
#include <thread>
#include <vector>

namespace {

std::wstring W(const std::string& text)
{
    return CommonFunction::Utf8ToUnicode(text);
}

bool Usable(const std::string& path)
{
    // PATH_MAX counts the terminating null, so a path of exactly that length is already too long.
    return !path.empty() && path.size() < PATH_MAX;
}

bool IsDir(const std::string& path)
{
    struct stat st;
    // lstat does not follow links: a link to a folder is no folder here, so it is not merged into.
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool Exists(const std::string& path)
{
    struct stat st;
    // A link counts as present even when its target is missing, since it still occupies the name.
    return lstat(path.c_str(), &st) == 0;
}

std::string BaseName(const std::string& path)
{
    // A path ending in "/" would give an empty name, so TargetOf trims it first.
    size_t sep = path.rfind('/');
    return sep == std::string::npos ? path : path.substr(sep + 1);
}

std::string Trimmed(std::string path)
{
    // A lone "/" stays, so the root never turns into an empty path.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

bool DeleteTree(const std::string& path)
{
    return DeleteLocalTree(path);
}

bool CopyTree(const std::string& from, const std::string& to)
{
    return CopyLocalTree(from, to);
}

// The shell's reading of a single target: an existing folder receives the source.
std::string TargetOf(const std::string& source, const std::string& target)
{
    // With "/b" an existing folder, "/a/x.txt" to "/b" becomes "/b/x.txt". A folder given as its
    // own target is not placed inside itself; the paths stay equal and TransferPaths refuses them.
    if (IsDir(target) && Trimmed(source) != Trimmed(target))
        return Trimmed(target) + "/" + BaseName(Trimmed(source));
    return Trimmed(target);
}

} // namespace

bool ShellDeletePath(const std::wstring& path)
{
    std::string p = Trimmed(WideToUtf8(path));
    if (!Usable(p) || !Exists(p))
        return false;
    return DeleteTree(p);
}

namespace {

// Both paths in file-system form, the target as the shell reads it; false
// for a missing source, a path beyond the system's limit or a copy onto itself.
bool TransferPaths(const std::wstring& source, const std::wstring& target, std::string& from, std::string& to)
{
    from = Trimmed(WideToUtf8(source));
    to = WideToUtf8(target);
    if (!Usable(from) || !Usable(to) || !Exists(from))
        return false;
    to = TargetOf(from, to);
    // Compared only after TargetOf: copying "/b/x.txt" to the folder "/b" also ends on the source
    // itself.
    return from != to;
}

} // namespace

bool ShellCopyPath(const std::wstring& source, const std::wstring& target)
{
    std::string from, to;
    return TransferPaths(source, target, from, to) && CopyTree(from, to);
}

bool ShellMovePath(const std::wstring& source, const std::wstring& target)
{
    std::string from, to;
    if (!TransferPaths(source, target, from, to))
        return false;
    // Reached when the receiving folder already holds one of the same name: "/a/docs" to "/b" with
    // "/b/docs" there. rename cannot replace a folder that has content. The source is deleted only
    // if the whole copy succeeded.
    if (IsDir(to) && IsDir(from)) {
        // Merge into the existing folder, then drop the emptied source.
        return CopyTree(from, to) && DeleteTree(from);
    }
    if (rename(from.c_str(), to.c_str()) == 0)
        return true;
    // Only a move between file systems falls back to copying. After other errors the source stays
    // where it was and the move fails.
    if (errno != EXDEV)
        return false;
    return CopyTree(from, to) && DeleteTree(from);
}

namespace {

// Nothing is at the target, and its folder is there (made as needed).
bool FreePlace(const std::wstring& target)
{
    const std::string to = Trimmed(WideToUtf8(target));
    if (!Usable(to) || Exists(to))
        return false;
    const size_t sep = to.rfind('/');
    std::error_code ec;
    // The folder is tested first because create_directories returns false when there was nothing
    // to make. No separator, or one at the start only, means there is no parent to create.
    return sep == std::string::npos || sep == 0 || IsDir(to.substr(0, sep)) ||
           std::filesystem::create_directories(to.substr(0, sep), ec);
}

} // namespace

bool CopyPathToFreePlace(const std::wstring& source, const std::wstring& target)
{
    // As nothing is at the target, the rule that an existing folder receives the source cannot
    // apply: the copy gets exactly the name given.
    return FreePlace(target) && ShellCopyPath(source, target);
}

bool MovePathToFreePlace(const std::wstring& source, const std::wstring& target)
{
    return FreePlace(target) && ShellMovePath(source, target);
}

bool IsSafePathComponent(const std::wstring& name)
{
    // A "/" would add a level to the path, and a null character would cut it short in system
    // calls.
    if (name.empty() || name.find(L'/') != std::wstring::npos || name.find(L'\0') != std::wstring::npos)
        return false;
    // All dots: "." and "..", and longer runs that lose a dot when trimmed.
    return name.find_first_not_of(L'.') != std::wstring::npos;
}

std::wstring GetPersonalFolderPath()
{
    // The account name becomes a folder name, so one such as ".." gives an empty result instead of
    // a path to another folder.
    if (!IsSafePathComponent(g_strCurrentAccountName))
        return std::wstring();
    return PathJoinW(PathJoinW(g_strDataDriveLetter, g_strCurrentAccountName), L"PersonalFolder");
}

std::wstring GetDesktopPath()
{
    wchar_t path[MAX_PATH] = {0};
    if (!SHGetSpecialFolderPathW(nullptr, path, CSIDL_DESKTOP, FALSE))
        return std::wstring();
    return path;
}

std::wstring MakeUniqueFolderName(const std::wstring& path)
{
    // Counting on past 99: an existing folder handed back would be merged into.
    std::wstring candidate;
    // A number is added even when the plain name is free: "/t/Docs" gives "/t/Docs(1)", or
    // "/t/Docs(2)" if that is taken.
    for (int n = 1; n <= 1000000; ++n) {
        candidate = path + L"(" + std::to_wstring(n) + L")";
        if (!Exists(WideToUtf8(candidate)))
            break;
    }
    return candidate;
}

std::wstring MakeUniqueFileName(const std::wstring& path)
{
    return CommonFunction::MakeUniqueFileName(path);
}

bool IsValidFileName(const std::wstring& name)
{
    // Built once and kept, as compiling a regex is costly. It also matches an empty name.
    static const std::wregex rule(L"^[^/\\\\:*?\"<>|]*$", std::regex::ECMAScript);
    if (name.find(L"..") != std::wstring::npos)
        return false;
    return std::regex_match(name, rule);
}

// Takes one dot off the end of each component after the first "/" and leaves out components that
// end up empty: "/t/a./b" becomes "/t/a/b". A component "..." would become "..", which is why
// IsSafePathComponent refuses names made of dots alone. Paths under four characters or without "/"
// stay as they are.
void TrimTrailingDots(std::wstring& path)
{
    if (path.size() < 4)
        return;
    size_t first = path.find(L'/');
    if (first == std::wstring::npos)
        return;
    std::wstring result = path.substr(0, first);
    for (std::wstring& piece : CommonFunction::tsplit(path.substr(first + 1), L"/")) {
        if (!piece.empty() && piece.back() == L'.')
            piece.pop_back();
        if (!piece.empty())
            result += L"/" + piece;
    }
    path = result;
}

bool IsReaderFileType(const std::wstring& path)
{
    static const wchar_t* const types[] = {L".txt",  L".doc", L".docx", L".xls", L".xlsx", L".ppt", L".pptx",
                                           L".pptm", L".vsd", L".vsdx", L".xml", L".ini",  L".INI", L".htm",
                                           L".html", L".jpg", L".JPG",  L".jpeg", L".JPEG", L".bmp", L".BMP",
                                           L".png",  L".PNG", L".gif",  L".ico", L".ICO",  L".tiff"};
    // The last dot of the whole path is used. In "/a.b/c" the extension reads ".b/c" and matches
    // nothing. Case counts, so only the upper-case forms listed are accepted.
    size_t dot = path.rfind(L'.');
    if (path.empty() || dot == std::wstring::npos)
        return false;
    std::wstring ext = path.substr(dot);
    for (const wchar_t* t : types)
        if (ext == t)
            return true;
    return false;
}

// Codes 14 and 16 go to the program the system associates with the file, 17 to the reader program
// if the extension is one of its types. Other codes do nothing.
void OpenDocumentFile(const std::string& path, int typeCode)
{
    std::wstring wide = W(path);
    if (typeCode == 14 || typeCode == 16) {
        HINSTANCE r = ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
        if (reinterpret_cast<intptr_t>(r) == SE_ERR_NOASSOC)
            UlverinMessageBox(UlverinText(302), nullptr, UlverinText(322), 0);
        return;
    }
    if (typeCode != 17)
        return;
    if (!IsReaderFileType(wide)) {
        UlverinMessageBox(UlverinText(302), nullptr, UlverinText(322), 0);
        return;
    }
    // The path is one argument: no shell reads it.
    winport::StartDetached(WideToUtf8(GetExeDirectory() + kReaderProgramPath), {path});
}

std::wstring ToTempDirPath(const std::wstring& displayPath)
{
    return LocalCopyPathIn(g_strAccountTempDir, displayPath);
}

// Replaces the first component of the display path with folder: with "/t/acc/", "Root\docs\a.txt"
// gives "/t/acc/docs/a.txt". The result is empty if there is no backslash, no folder, or a
// component that IsSafePathComponent refuses, so the path cannot climb out of folder through "..".
// Callers must check for empty.
std::wstring LocalCopyPathIn(const std::wstring& folder, const std::wstring& displayPath)
{
    size_t first = displayPath.find(L'\\');
    if (first == std::wstring::npos || folder.empty())
        return std::wstring();
    std::wstring local = folder;
    while (local.size() > 1 && local.back() == L'/')
        local.pop_back();
    size_t at = first + 1;
    while (true) {
        // Only an empty last part is skipped: "Root\docs\" gives the folder "docs", but the empty
        // part inside "Root\\a" makes the whole result empty.
        size_t next = displayPath.find(L'\\', at);
        std::wstring part = displayPath.substr(at, next == std::wstring::npos ? std::wstring::npos : next - at);
        // A trailing "\" names the folder itself.
        if (!(part.empty() && next == std::wstring::npos)) {
            if (!IsSafePathComponent(part))
                return std::wstring();
            local += L"/" + part;
        }
        if (next == std::wstring::npos)
            break;
        at = next + 1;
    }
    return local;
}

void ClearLocalPlace(const std::wstring& path)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path p(CommonFunction::UnicodeToUtf8(path));
    // The status of the entry itself: a link is removed as a link and what it points to stays.
    // Errors are not reported, so the place may still be taken afterwards.
    const fs::file_status st = fs::symlink_status(p, ec);
    if (ec || !fs::exists(st))
        return;
    if (fs::is_directory(st)) {
        fs::remove_all(p, ec);
        return;
    }
    if (fs::is_regular_file(st))
        fs::permissions(p, fs::perms::owner_write, fs::perm_options::add, ec);
    fs::remove(p, ec);
}

int64_t LocalWriteTime(const std::wstring& path)
{
    struct stat st;
    // 0 doubles as "no regular file here", also for folders and links. Callers test for it before
    // they compare times.
    if (lstat(WideToUtf8(path).c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return 0;
    return static_cast<int64_t>(st.st_mtime);
}

namespace {

// The node's linked copy is at local: its write time then, or 0.
int64_t LinkedCopyWriteTime(const CloudFileCache& row, const std::wstring& local)
{
    const int64_t written = LocalWriteTime(local);
    // Both the row's flag and its stored path must agree; a file that merely lies at the place
    // does not count as the node's copy.
    return row.m_nLocalCopy == 1 && row.m_strLocalPath == WideToUtf8(local) ? written : 0;
}

} // namespace

bool IsUnchangedLocalCopy(const CloudFileCache& row, const std::wstring& local)
{
    const int64_t written = LinkedCopyWriteTime(row, local);
    // Tested for equality, not for being newer: a file put back with an older time counts as
    // changed too.
    return written != 0 && row.m_nCopyWriteTime == written;
}

std::wstring LocalCopyPlaceOf(const std::wstring& displayPath)
{
    std::wstring local = ToTempDirPath(displayPath);
    TrimTrailingDots(local);
    return local;
}

namespace {

// Places of fetches handed on and the files moved aside from them, until
// the fetched copy is there. User-interface thread only.
std::vector<std::pair<std::string, std::string>> g_movedAside;

} // namespace

// Ends the wait for each fetch whose file has arrived. If its content equals the file moved aside,
// that one is renamed back over it, which removes the duplicate and keeps the earlier file's write
// time. If they differ, both stay. Either way the entry is dropped, so a pair is compared once.
void SettleFilesMovedAside()
{
    for (auto it = g_movedAside.begin(); it != g_movedAside.end();) {
        const std::string& place = it->first;
        const std::string& aside = it->second;
        // The transfer renames a finished copy into its place: nothing there
        // yet is a fetch still running (or one that failed).
        if (!Exists(place)) {
            ++it;
            continue;
        }
        if (SameLocalFileContent(place, aside))
            rename(aside.c_str(), place.c_str());
        // erase returns the following entry, so the iterator is advanced here or in the branch
        // above, never in the loop header.
        it = g_movedAside.erase(it);
    }
}

namespace {

CloudFileCache CachedRow(const std::wstring& accessPath)
{
    // An empty access path gives a blank row without asking the cache, and so without waiting for
    // a listing being written.
    CloudFileCache row;
    if (!accessPath.empty())
        CSqliteCloudStorage::SelectRowByAccessPath(row, WideToUtf8(accessPath));
    return row;
}

// Empties the place for a download and makes its parent folder. False means the path is unusable
// or what lies there could not be moved away; the caller must not fetch to it then.
bool FreePlaceOf(const std::wstring& local, const CloudFileCache& row)
{
    const std::string place = Trimmed(WideToUtf8(local));
    if (local.empty() || !Usable(place))
        return false;
    // Earlier fetches are settled first. Otherwise a finished one at this same place would be
    // moved or deleted before it was compared with its file aside.
    SettleFilesMovedAside();
    if (Exists(place)) {
        if (IsUnchangedLocalCopy(row, local)) {
            // Fetched over even when it stays: it holds nothing but the node's old bytes.
            ClearLocalPlace(local);
        } else {
            // Asked before the move, since afterwards nothing is left at the place to ask.
            const bool folder = IsDir(place);
            const std::wstring aside = folder ? MakeUniqueFolderName(local) : MakeUniqueFileName(local);
            if (!MovePathToFreePlace(local, aside))
                return false;
            // Folders are not noted, as settling compares the content of single files.
            if (!folder)
                g_movedAside.emplace_back(place, WideToUtf8(aside));
        }
    }
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(place).parent_path(), ec);
    return true;
}

} // namespace

bool FreeLocalCopyPlace(const std::wstring& local, const std::wstring& accessPath)
{
    // The node's row decides whether the file there may be deleted as its unchanged copy or has to
    // be moved aside.
    return FreePlaceOf(local, CachedRow(accessPath));
}

// Frees the place of a fetch whose node is not known. A path outside the temp folder is left
// untouched and reported as true, so the fetch may go on.
bool FreeLocalCopyPlaceOfFetch(const std::wstring& local)
{
    std::wstring folder = g_strAccountTempDir;
    while (folder.size() > 1 && folder.back() == L'/')
        folder.pop_back();
    // The "/" after the prefix matters: with the folder "/t/acc", the path "/t/accounts/x" begins
    // with the same text but lies outside.
    if (folder.empty() || local.size() <= folder.size() + 1 || local.compare(0, folder.size(), folder) != 0 ||
        local[folder.size()] != L'/')
        return true;
    // Every component below the folder: none may lead out of it.
    for (size_t from = folder.size() + 1;;) {
        const size_t at = local.find(L'/', from);
        if (!IsSafePathComponent(local.substr(from, at == std::wstring::npos ? at : at - from)))
            return true;
        if (at == std::wstring::npos)
            break;
        from = at + 1;
    }
    // With a blank row nothing passes for an unchanged copy, so whatever is there is moved aside
    // and not deleted.
    return FreePlaceOf(local, CloudFileCache());
}

// Returns where the download is to go, or empty if no place could be freed. Say the row recorded
// write time 100. A linked file still at 100 is deleted and its path reused; one at 160 has been
// worked on and stays, and the result is a new name beside it. A file the row does not link is
// moved aside.
std::wstring PrepareLocalCopyPlace(const std::wstring& displayPath, const std::wstring& accessPath)
{
    const std::wstring local = LocalCopyPlaceOf(displayPath);
    const CloudFileCache row = CachedRow(accessPath);
    const int64_t written = LinkedCopyWriteTime(row, local);
    // The node's copy worked on since its fetch is what an open shows: it
    // stays where it is, linked, and the download lands beside it.
    if (written != 0 && row.m_nCopyWriteTime != written) {
        const std::wstring beside = MakeUniqueFileName(local);
        return FreePlaceOf(beside, CloudFileCache()) ? beside : std::wstring();
    }
    return FreePlaceOf(local, row) ? local : std::wstring();
}

// Turns a local path back into display form, the reverse of LocalCopyPathIn: "/t/acc/docs/a.txt"
// becomes text 101 followed by "\docs\a.txt". A path outside the temp folder keeps its components
// and only has its slashes turned.
std::wstring ToRootCaptionPath(const std::wstring& localPath)
{
    std::wstring folder = g_strAccountTempDir;
    while (folder.size() > 1 && folder.back() == L'/')
        folder.pop_back();
    std::wstring rest = localPath;
    if (!folder.empty() && localPath.compare(0, folder.size(), folder) == 0 &&
        (localPath.size() == folder.size() || localPath[folder.size()] == L'/'))
        rest = UlverinText(101) + localPath.substr(folder.size());
    for (wchar_t& c : rest)
        if (c == L'/')
            c = L'\\';
    return rest;
}

namespace {

// This user's processes whose executable is exactly program.
std::vector<pid_t> ProcessesOf(const std::string& program)
{
    std::vector<pid_t> found;
    DIR* proc = opendir("/proc");
    if (!proc)
        return found;
    uid_t me = getuid();
    while (dirent* e = readdir(proc)) {
        char* end = nullptr;
        long pid = strtol(e->d_name, &end, 10);
        // Entries of /proc that are not plain numbers, such as "self", are no process folders.
        if (pid <= 0 || *end)
            continue;
        std::string base = std::string("/proc/") + e->d_name;
        struct stat st;
        if (stat(base.c_str(), &st) != 0 || st.st_uid != me)
            continue;
        char exe[PATH_MAX];
        // readlink adds no terminating null, so one byte is kept back for it. It fails for a
        // process that has just ended, which is then skipped.
        ssize_t n = readlink((base + "/exe").c_str(), exe, sizeof exe - 1);
        if (n <= 0)
            continue;
        exe[n] = 0;
        if (program == exe)
            found.push_back(static_cast<pid_t>(pid));
    }
    closedir(proc);
    return found;
}

bool Gone(pid_t pid)
{
    // A zombie has ended; its parent reaps it.
    std::string stat;
    FILE* f = fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
    if (!f)
        return true;
    char buf[512];
    size_t n = fread(buf, 1, sizeof buf - 1, f);
    fclose(f);
    buf[n] = 0;
    // The command name stands in parentheses and may contain ")" itself, so the last one is
    // searched: in "12 (a) b) Z 1" the state is the Z after it.
    const char* close = strrchr(buf, ')');
    return close && close[1] == ' ' && close[2] == 'Z';
}

} // namespace

bool FindProcessByExeName(const std::wstring& exeName)
{
    // The name is appended to the program folder; one with "/" in it could point to a program
    // elsewhere.
    if (!IsSafePathComponent(exeName))
        return false;
    return !ProcessesOf(WideToUtf8(GetExeDirectory() + exeName)).empty();
}

void KillCorvaneProcess()
{
    // Collected once, before signalling: an instance started later is neither signalled nor waited
    // for.
    std::vector<pid_t> pids = ProcessesOf(WideToUtf8(GetExeDirectory() + L"Corvane"));
    for (pid_t pid : pids)
        kill(pid, SIGTERM);
    // One deadline for all: every process has its signal before the waiting begins, so three of
    // them still take at most about three seconds. One that has not ended by then is left running,
    // as no stronger signal follows.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    for (pid_t pid : pids)
        while (!Gone(pid) && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
}
