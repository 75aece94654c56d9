/*
 * Runs gocryptfs and fusermount as child processes to create, mount and unmount an encrypted
 * folder, and reads /proc to learn what is mounted or open. Mount state is not cached: each check
 * reads the kernel's mount table again, and mounting and unmounting are judged by that table, not
 * by an exit code alone. The state shared between calls is the map of guards, used under its
 * mutex. GuardMount belongs after a mount, EndGuard after the unmount.
 */
#include "platform/volume/VolumeTools.h"

#include "platform/win/CodePage.h"
#include "platform/win/Kernel.h"
#include "platform/win/Process.h"
#include "platform/win/Sync.h"

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace volume {
namespace {

// The first executable candidate wins, so the order of the list is the preference; an empty result
// makes RunAndWait fail.
std::string FirstExisting(std::initializer_list<const char*> candidates)
{
    for (const char* c : candidates)
        if (::access(c, X_OK) == 0)
            return c;
    return std::string();
}

std::wstring Widen(const std::string& s)
{
    if (s.empty())
        return std::wstring();
    int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring w(n > 0 ? n : 0, L'\0');
    if (n > 0)
        MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
    return w;
}

// "/mnt/v//" becomes "/mnt/v", while "/" stays as it is. Paths need one form, as they are compared
// as text and used as map keys.
std::string Trimmed(const std::string& path)
{
    std::string p = path;
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    return p;
}

// Runs program with args and waits for it; true when it exited with 0.
bool RunAndWait(const std::string& program, const std::vector<std::string>& args)
{
    if (program.empty())
        return false;
    std::vector<std::wstring> wargs;
    for (const auto& a : args)
        wargs.push_back(Widen(a));
    HANDLE h = winport::StartProcess(Widen(program), wargs);
    if (!h)
        return false;
    WaitForSingleObject(h, INFINITE);
    // Preset to failure, so an exit code that cannot be read does not count as success.
    DWORD code = 1;
    GetExitCodeProcess(h, &code);
    CloseHandle(h);
    return code == 0;
}

// The password in a fresh 0600 file, removed when the holder goes.
class PassFile
{
public:
    // An empty Path() is the only sign of failure, so callers test it before starting the tool.
    // The object must live until the tool has ended, because its destructor removes the file.
    explicit PassFile(const std::string& password)
    {
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        std::string dir = (runtime && *runtime && ::access(runtime, W_OK) == 0) ? runtime : "/tmp";
        std::string templ = dir + "/brannock-vol-XXXXXX";
        // mkstemp writes the final name over the X characters, so it needs a writable, NUL-ended
        // copy.
        std::vector<char> buf(templ.begin(), templ.end());
        buf.push_back('\0');
        int fd = ::mkstemp(buf.data());
        if (fd < 0)
            return;
        ::fchmod(fd, 0600);
        std::string text = password + "\n";
        bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        ::close(fd);
        m_path = buf.data();
        if (!ok) {
            ::unlink(m_path.c_str());
            m_path.clear();
        }
    }
    ~PassFile()
    {
        if (!m_path.empty())
            ::unlink(m_path.c_str());
    }
    PassFile(const PassFile&) = delete;
    PassFile& operator=(const PassFile&) = delete;
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

// Creates missing parents first, each with mode 0700. An existing path succeeds only if it is a
// folder.
bool MakeFolder(const std::string& path)
{
    std::string p = Trimmed(path);
    struct stat st
    {
    };
    if (::stat(p.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode);
    size_t slash = p.rfind('/');
    // The parent's result is not needed: if it failed, the mkdir below fails too. The test slash >
    // 0 ends the recursion under the root.
    if (slash != std::string::npos && slash > 0)
        MakeFolder(p.substr(0, slash));
    return ::mkdir(p.c_str(), 0700) == 0;
}

} // namespace

std::string GocryptfsPath()
{
    return FirstExisting({"/usr/bin/gocryptfs", "/bin/gocryptfs"});
}

std::string FusermountPath()
{
    return FirstExisting({"/usr/bin/fusermount3", "/bin/fusermount3", "/usr/bin/fusermount"});
}

bool IsMountPoint(const std::string& path)
{
    std::string want = Trimmed(path);
    char resolved[4096];
    // The mount table lists resolved paths, so a path through a symbolic link would not match as
    // given. If resolving fails, the trimmed path is compared.
    if (::realpath(want.c_str(), resolved))
        want = resolved;
    std::ifstream in("/proc/self/mountinfo");
    std::string line;
    while (std::getline(in, line)) {
        // Fields: id parent major:minor root mount-point ...
        std::istringstream fields(line);
        std::string id, parent, dev, root, mountPoint;
        fields >> id >> parent >> dev >> root >> mountPoint;
        // mountinfo escapes blanks and a few other bytes as octal.
        std::string decoded;
        for (size_t i = 0; i < mountPoint.size(); ++i) {
            // A blank is listed as "\040": the three digits read as octal give 32, and i skips
            // them.
            if (mountPoint[i] == '\\' && i + 3 < mountPoint.size()) {
                decoded.push_back(
                    static_cast<char>(std::strtol(mountPoint.substr(i + 1, 3).c_str(), nullptr, 8)));
                i += 3;
            } else {
                decoded.push_back(mountPoint[i]);
            }
        }
        if (decoded == want)
            return true;
    }
    return false;
}

bool CreateContainer(const std::string& cipherDir, const std::string& password)
{
    if (password.empty() || !MakeFolder(cipherDir))
        return false;
    PassFile pass(password);
    if (pass.Path().empty())
        return false;
    return RunAndWait(GocryptfsPath(), {"-init", "-q", "-passfile", pass.Path(), Trimmed(cipherDir)});
}

bool MountContainer(const std::string& cipherDir, const std::string& mountPoint, const std::string& password)
{
    if (password.empty() || !MakeFolder(mountPoint))
        return false;
    // Refuses a folder already in use, since the final check could not tell an older mount from
    // the new one.
    if (IsMountPoint(mountPoint))
        return false;
    PassFile pass(password);
    if (pass.Path().empty())
        return false;
    // -nosyslog: the daemon's messages would go to a syslog that may not exist.
    bool ran = RunAndWait(GocryptfsPath(), {"-q", "-nosyslog", "-passfile", pass.Path(), Trimmed(cipherDir),
                                            Trimmed(mountPoint)});
    return ran && IsMountPoint(mountPoint);
}

// Tries at least once, even with tryMs 0, then about every 100 ms until the time is up. Each try
// is judged by the mount table.
Unmount UnmountVolume(const std::string& mountPoint, int tryMs)
{
    if (!IsMountPoint(mountPoint))
        return Unmount::NotMounted;
    const std::string mp = Trimmed(mountPoint);
    const ULONGLONG start = GetTickCount64();
    for (;;) {
        RunAndWait(FusermountPath(), {"-u", "-q", mp});
        if (!IsMountPoint(mp))
            return Unmount::Done;
        if (GetTickCount64() - start >= static_cast<ULONGLONG>(tryMs))
            break;
        // Busy: a file the kernel or a child still holds may close soon.
        Sleep(100);
    }
    // The -z option takes the mount out of the tree at once, although files on it may still be
    // open.
    RunAndWait(FusermountPath(), {"-u", "-z", "-q", mp});
    return IsMountPoint(mp) ? Unmount::Failed : Unmount::Detached;
}

bool UnmountContainer(const std::string& mountPoint)
{
    const Unmount result = UnmountVolume(mountPoint);
    return result != Unmount::Failed;
}

std::vector<std::string> OpenFilesUnder(const std::string& mountPoint)
{
    std::vector<std::string> files;
    // The closing slash keeps "/mnt/vol" from matching "/mnt/vol2/a".
    const std::string prefix = Trimmed(mountPoint) + "/";
    DIR* d = ::opendir("/proc/self/fd");
    if (!d)
        return files;
    while (dirent* e = ::readdir(d)) {
        if (e->d_name[0] == '.')
            continue;
        char target[4096];
        const std::string link = std::string("/proc/self/fd/") + e->d_name;
        // readlink adds no NUL, so the string below is built from n.
        const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
        if (n <= 0)
            continue;
        const std::string path(target, static_cast<size_t>(n));
        if (path.compare(0, prefix.size(), prefix) == 0)
            files.push_back(path);
    }
    ::closedir(d);
    return files;
}

namespace {

std::mutex g_guardsLock;
// Nothing is written to these pipes. The descriptor just has to stay open: its closing, by
// EndGuard or by the end of this process, is the guard's signal.
std::map<std::string, int> g_guards; // mount point -> the write end of its guard's pipe

} // namespace

void GuardMount(const std::string& mountPoint)
{
    const std::string mp = Trimmed(mountPoint);
    const std::string tool = FusermountPath();
    std::lock_guard<std::mutex> hold(g_guardsLock);
    if (tool.empty() || g_guards.count(mp))
        return;
    int fds[2];
    // Close-on-exec keeps programs started later from holding the write end, which would delay the
    // signal past this process's end.
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return;
    // Everything the child needs is made before the fork: after it, only
    // async-signal-safe calls.
    std::vector<std::string> args = {tool, "-u", "-z", "-q", mp};
    // These pointers lead into args, which must not change before the execv.
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const long maxFd = ::sysconf(_SC_OPEN_MAX);
    // The child keeps only its read end above descriptor 2. With fds[0] 7 and fds[1] 8 it closes 3
    // to 6, then 8 and up. Its own copy of the write end must go, or the read below would never
    // see the end of the pipe.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setsid();
        const int null = ::open("/dev/null", O_RDWR);
        for (int fd = 0; fd < 3; ++fd)
            ::dup2(null, fd);
            // No file, socket or display connection of the program stays open
            // in the guard.
#ifdef SYS_close_range
        const bool closed =
            (fds[0] == 3 || ::syscall(SYS_close_range, 3u, static_cast<unsigned>(fds[0] - 1), 0u) == 0) &&
            ::syscall(SYS_close_range, static_cast<unsigned>(fds[0] + 1), ~0u, 0u) == 0;
#else
        const bool closed = false;
#endif
        // Runs when close_range is unavailable or failed: closes one by one, up to 4096 if the
        // limit is unknown.
        for (long fd = 3; !closed && fd < (maxFd > 0 ? maxFd : 4096); ++fd)
            if (fd != fds[0])
                ::close(static_cast<int>(fd));
        char byte;
        // Blocks until the last write end is closed; read then returns 0 and the child becomes
        // fusermount.
        while (::read(fds[0], &byte, 1) > 0) {
        }
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(fds[0]);
    if (pid < 0) {
        ::close(fds[1]);
        return;
    }
    g_guards[mp] = fds[1];
}

// Closing the pipe wakes the guard, which then runs its lazy unmount. Called while the volume is
// still mounted, this would detach it.
void EndGuard(const std::string& mountPoint)
{
    std::lock_guard<std::mutex> hold(g_guardsLock);
    auto it = g_guards.find(Trimmed(mountPoint));
    if (it == g_guards.end())
        return;
    ::close(it->second);
    g_guards.erase(it);
}

bool IsDeadMount(const std::string& mountPoint)
{
    if (!IsMountPoint(mountPoint))
        return false;
    struct stat st
    {
    };
    // errno is read only after stat has failed; other errors, such as a denied access, do not
    // count as a dead mount.
    return ::stat(Trimmed(mountPoint).c_str(), &st) != 0 && errno == ENOTCONN;
}

} // namespace volume
