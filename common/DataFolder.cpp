#include "common/DataFolder.h"

#include "common/PathHelpers.h"
#include "common/ProgramFolder.h"
#include "common/StringConversion.h"
#include "platform/win/Shell.h"

#include <cerrno>
#include <cstdio>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* const kRewritten[] = {"AutoLogin.xml", "Update/VersionInfo.xml", "config/Body.html", nullptr};

std::mutex g_lock;
bool g_chosen = false;
std::string g_forProgramFolder; // the program folder the choice was made for
std::string g_dataFolder;
std::optional<bool> g_forcedReadOnly;

bool CanWrite(const std::string& path)
{
    // The effective user decides, as for the writes themselves; a read-only
    // file system answers EROFS also to root.
    return faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
}

// Writable only when the folder and every rewritten file already in it are,
// or the user's settings would be read from one place and lost on saving.
bool ProgramFolderWritable(const std::string& folder)
{
    if (g_forcedReadOnly)
        return !*g_forcedReadOnly;
    if (faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
        return false;
    for (const char* const* f = kRewritten; *f; ++f) {
        const std::string path = folder + *f;
        if (access(path.c_str(), F_OK) == 0 && !CanWrite(path))
            return false;
    }
    return true;
}

// Makes each missing folder of path with mode 0700.
bool MakePrivateFolders(const std::string& path)
{
    for (size_t at = 1; at <= path.size(); ++at) {
        if (at != path.size() && path[at] != '/')
            continue;
        const std::string part = path.substr(0, at);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Our folder: a directory owned by us, closed to others.
bool PrepareUserFolder(const std::string& folder)
{
    if (!MakePrivateFolders(folder))
        return false;
    struct stat st;
    if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid())
        return false;
    if ((st.st_mode & 077) != 0 && chmod(folder.c_str(), 0700) != 0)
        return false;
    return true;
}

bool CopyBytes(int from, int to)
{
    char buf[65536];
    for (;;) {
        ssize_t n = read(from, buf, sizeof buf);
        if (n == 0)
            return true;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        for (ssize_t done = 0; done < n;) {
            ssize_t w = write(to, buf + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                return false;
            done += w;
        }
    }
}

// Copies source to target unless target exists. The copy is written under a
// temporary name and linked into place, which fails instead of replacing a
// file that appeared meanwhile; a half-written file never carries the name.
void CopyIfMissing(const std::string& source, const std::string& target)
{
    if (access(target.c_str(), F_OK) == 0)
        return;
    const int in = open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return;
    const size_t slash = target.rfind('/');
    if (slash != std::string::npos && !MakePrivateFolders(target.substr(0, slash))) {
        close(in);
        return;
    }
    const std::string tmp = target + ".copy-" + std::to_string(getpid());
    const int out = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0) {
        close(in);
        return;
    }
    const bool copied = CopyBytes(in, out) && fsync(out) == 0;
    close(out);
    close(in);
    if (copied && link(tmp.c_str(), target.c_str()) != 0 && errno != EEXIST)
        DebugTraceA("data folder: %s not copied (%d)\n", target.c_str(), errno);
    unlink(tmp.c_str());
}

std::string Choose(const std::string& programFolder)
{
    if (programFolder.empty() || ProgramFolderWritable(programFolder))
        return programFolder;
    const std::string base = winport::UserDataFolder();
    const std::string folder = base.empty() ? std::string() : base + "/brannock";
    if (folder.empty() || !PrepareUserFolder(folder)) {
        // Nothing writable: writes fail where they would have failed anyway.
        std::fprintf(stderr, "BrannockClient: no data folder (%s)\n",
                     folder.empty() ? "no home" : folder.c_str());
        return programFolder;
    }
    const std::string data = folder + "/";
    for (const char* const* f = kRewritten; *f; ++f)
        CopyIfMissing(programFolder + *f, data + *f);
    return data;
}

} // namespace

std::string GetDataFolderA()
{
    const std::string programFolder = GetProgramFolderA();
    std::lock_guard<std::mutex> hold(g_lock);
    if (!g_chosen || g_forProgramFolder != programFolder) {
        g_dataFolder = Choose(programFolder);
        g_forProgramFolder = programFolder;
        g_chosen = true;
    }
    return g_dataFolder;
}

std::wstring GetDataFolderW()
{
    return Utf8ToWide(GetDataFolderA());
}

bool DataFolderIsProgramFolder()
{
    return GetDataFolderA() == GetProgramFolderA();
}

const char* const* ShippedRewrittenFiles()
{
    return kRewritten;
}

void ForceProgramFolderReadOnly(std::optional<bool> readOnly)
{
    std::lock_guard<std::mutex> hold(g_lock);
    g_forcedReadOnly = readOnly;
    g_chosen = false;
}
