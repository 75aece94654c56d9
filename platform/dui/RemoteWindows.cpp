// Windows of other processes. Each process with titled top-level windows on a
// display lists them in a file of the runtime folder and listens on a unix
// socket beside it; another process of the user reads the lists and sends the
// few calls that may cross (placement, z-order) to the owner, which carries
// them out on its user-interface thread. Offscreen windows stay private.
#include "platform/dui/UIRender.h"
#include "platform/dui/WindowSystemEnd.h"
#include "platform/dui/WindowSystemInternal.h"
#include "platform/win/NamedObjects.h"

#include <gtk/gtk.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace DuiLib {

namespace {

const uint32_t kMagic = 0x57494E31; // "WIN1"
// Limit for each single send or read on a connection, used by both sides.
const int kCallTimeoutMs = 2000;
// Below the caller's timeout, so that a busy owner answers "no" in time.
const DWORD kUiTimeoutMs = 1500;

// These numbers travel between processes that may have been started from different builds, so
// existing values must keep their meaning.
enum Op : uint32_t
{
    OpQuery = 1,
    OpGetPlacement = 2,
    OpSetPlacement = 3,
    OpSetWindowPos = 4,
};

// Sent as raw memory, so both processes must agree on the layout. Fixed-width fields in this order
// make 64 bytes without padding; changing them should go with a new magic, or the two ends would
// misread each other.
struct Request
{
    uint32_t magic;
    uint32_t op;
    uint64_t handle;
    int64_t after;
    int32_t v[10];
};

struct Reply
{
    uint32_t magic;
    int32_t ok;
    int32_t v[10];
};

// The order of the ten values is the wire format and must mirror FromInts: v[1] is showCmd, and
// v[6] to v[9] are left, top, right and bottom.
void ToInts(const WINDOWPLACEMENT& wp, int32_t* v)
{
    const RECT& r = wp.rcNormalPosition;
    int32_t a[10] = {static_cast<int32_t>(wp.flags),
                     static_cast<int32_t>(wp.showCmd),
                     wp.ptMinPosition.x,
                     wp.ptMinPosition.y,
                     wp.ptMaxPosition.x,
                     wp.ptMaxPosition.y,
                     r.left,
                     r.top,
                     r.right,
                     r.bottom};
    std::memcpy(v, a, sizeof(a));
}

WINDOWPLACEMENT FromInts(const int32_t* v)
{
    WINDOWPLACEMENT wp{};
    // The length is not sent; the receiving side fills in its own.
    wp.length = sizeof(WINDOWPLACEMENT);
    wp.flags = static_cast<UINT>(v[0]);
    wp.showCmd = static_cast<UINT>(v[1]);
    wp.ptMinPosition = {v[2], v[3]};
    wp.ptMaxPosition = {v[4], v[5]};
    wp.rcNormalPosition = {v[6], v[7], v[8], v[9]};
    return wp;
}

// Empty when the folder cannot be made safely.
std::string Folder()
{
    std::string base = winport::NamedObjectFolder();
    if (base.empty())
        return {};
    std::string dir = base + "/windows";
    struct stat st
    {
    };
    // The second lstat fills st after the folder has been made. lstat does not follow a symbolic
    // link, so a link in this place fails the directory test below.
    if (lstat(dir.c_str(), &st) != 0 && (mkdir(dir.c_str(), 0700) != 0 || lstat(dir.c_str(), &st) != 0))
        return {};
    // Group and others may have no rights at all: 0700 & 0077 is 0 and passes, while 0755 & 0077
    // leaves 055 and is refused.
    if (!S_ISDIR(st.st_mode) || st.st_uid != getuid() || (st.st_mode & 0077) != 0)
        return {};
    return dir;
}

// A process that has not opened the display yet (a second start looking for
// the first one's window) goes by the display it would open.
std::string DisplayName()
{
    GdkDisplay* d = gdk_display_get_default();
    const char* name = d ? gdk_display_get_name(d) : std::getenv("DISPLAY");
    return name ? name : "";
}

// Titles may hold any character: tabs, line ends and % are escaped.
std::string Escape(const std::string& s)
{
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    // A tab becomes %09 and a percent sign %25. The bytes are read as unsigned so that UTF-8 bytes
    // from 0x80 up do not count as below 0x20 and pass unchanged.
    for (unsigned char c : s) {
        if (c < 0x20 || c == '%') {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else
            out += static_cast<char>(c);
    }
    return out;
}

std::string Unescape(const std::string& s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        // A percent sign without two characters after it is copied as it stands.
        if (s[i] == '%' && i + 2 < s.size()) {
            out += static_cast<char>(std::strtol(s.substr(i + 1, 2).c_str(), nullptr, 16));
            i += 2;
        } else
            out += s[i];
    }
    return out;
}

std::string ListPath(const std::string& dir, pid_t pid)
{
    return dir + "/" + std::to_string(pid) + ".list";
}

std::string SocketPath(const std::string& dir, pid_t pid)
{
    return dir + "/" + std::to_string(pid) + ".sock";
}

// Moves all n bytes or fails (timeout, peer gone).
bool Transfer(int fd, char* p, size_t n, bool sending)
{
    while (n > 0) {
        // MSG_NOSIGNAL turns a closed peer into an error return; otherwise SIGPIPE could end the
        // process. A timeout also comes back as a negative result and fails the transfer.
        ssize_t r = sending ? send(fd, p, n, MSG_NOSIGNAL) : read(fd, p, n);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        p += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}

template <class T> bool ReadAll(int fd, T& v)
{
    return Transfer(fd, reinterpret_cast<char*>(&v), sizeof(v), false);
}

template <class T> bool WriteAll(int fd, const T& v)
{
    return Transfer(fd, const_cast<char*>(reinterpret_cast<const char*>(&v)), sizeof(v), true);
}

void SetTimeouts(int fd, int ms)
{
    timeval tv{ms / 1000, (ms % 1000) * 1000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv));
}

// ---- the owner's side ----

std::mutex g_pubMu;
// g_pubMu guards this and the other owner-side variables below. The listener thread gets its
// descriptor as an argument and does not read this one.
int g_listenFd = -1;
std::string g_dir; // of our own files, once published
bool g_exiting = false;
// Joined at the end, while the window system it serves from still stands.
std::thread* g_listener = nullptr;
// A forked child has the listener's socket but not its thread: only the
// process that listens ends them.
pid_t g_listenerPid = 0;

// The window a caller may reach: one of our published ones.
bool Reachable(HWND h)
{
    for (const auto& w : DuiTitledTopLevels())
        if (w.h == h)
            return true;
    return false;
}

// Runs on the listener thread. The handle is only a number from the caller until Reachable has
// matched it against our own windows; an unmatched handle or an unknown op leaves ok at 0.
Reply Serve(const Request& q)
{
    Reply r{kMagic, 0, {}};
    HWND h = reinterpret_cast<HWND>(static_cast<uintptr_t>(q.handle));
    if (!Reachable(h))
        return r;
    switch (q.op) {
    case OpQuery:
        // A minimized window counts as present; a hidden one answers no, so the caller's search
        // goes on.
        r.ok = IsWindowVisible(h) || IsIconic(h);
        break;
    case OpGetPlacement: {
        WINDOWPLACEMENT wp{};
        r.ok = GetWindowPlacement(h, &wp);
        ToInts(wp, r.v);
        break;
    }
    case OpSetPlacement: {
        WINDOWPLACEMENT wp = FromInts(q.v);
        auto done = std::make_shared<bool>(false); // outlives us if the task runs late
        // The window may close between the check above and the moment the task runs, so the task
        // asks IsWindow again. *done is read only if the run call returned true.
        r.ok = DuiRunOnUiThread([h, wp, done] { *done = IsWindow(h) && SetWindowPlacement(h, &wp); },
                                kUiTimeoutMs) &&
               *done;
        break;
    }
    case OpSetWindowPos: {
        // The value is carried as signed, so special values such as HWND_TOPMOST (-1) arrive
        // unchanged.
        HWND after = reinterpret_cast<HWND>(static_cast<intptr_t>(q.after));
        int x = q.v[0], y = q.v[1], cx = q.v[2], cy = q.v[3];
        UINT flags = static_cast<UINT>(q.v[4]);
        auto done = std::make_shared<bool>(false);
        // The z-order part is a raise: present the window as far as the system lets us.
        r.ok = DuiRunOnUiThread(
                   [=] {
                       *done = IsWindow(h) && SetWindowPos(h, after, x, y, cx, cy, flags);
                       // Either flag, SWP_NOZORDER or SWP_NOACTIVATE, is enough to leave the
                       // foreground window alone.
                       if (*done && !(flags & (SWP_NOZORDER | SWP_NOACTIVATE)) && IsWindowVisible(h) &&
                           !IsIconic(h))
                           SetForegroundWindow(h);
                   },
                   kUiTimeoutMs) &&
               *done;
        break;
    }
    }
    return r;
}

// Handles one request and one reply per connection. The kernel supplies the peer's user id, so
// another user's process is dropped before a byte is read. The timeouts matter because the
// listener serves one connection at a time and a silent peer would hold up the rest.
void ServeConnection(int fd)
{
    ucred cred{};
    socklen_t len = sizeof(cred);
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != getuid())
        return;
    SetTimeouts(fd, kCallTimeoutMs);
    Request q{};
    if (!ReadAll(fd, q) || q.magic != kMagic)
        return;
    Reply r = Serve(q);
    WriteAll(fd, r);
}

void Listen(int listenFd)
{
    for (;;) {
        int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            return;
        }
        {
            std::lock_guard<std::mutex> lock(g_pubMu);
            // A connection accepted while the process is ending is closed unanswered, because
            // serving it would need the window system that is being taken down.
            if (g_exiting) {
                close(fd);
                return;
            }
        }
        ServeConnection(fd);
        close(fd);
    }
}

// Runs from DuiEndWindowSystemThreads and again at exit; the second run finds no listener left to
// join. Setting g_exiting first also stops later publications, even if nothing was ever published.
void RemoveOwnFiles()
{
    std::thread* listener = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_pubMu);
        g_exiting = true;
        if (g_dir.empty() || g_listenerPid != getpid())
            return;
        unlink(ListPath(g_dir, getpid()).c_str());
        unlink(SocketPath(g_dir, getpid()).c_str());
        // Wakes the listener out of accept4, which then fails and ends its loop. The descriptor
        // itself is closed only after the join, so its number cannot be reused while the thread
        // still holds it.
        if (g_listenFd >= 0)
            shutdown(g_listenFd, SHUT_RDWR);
        std::swap(listener, g_listener);
    }
    // A call in hand ends within its user-interface wait.
    if (listener) {
        // The join happens without g_pubMu, because the listener takes that lock after each accept
        // and would otherwise wait for us while we wait for it.
        listener->join();
        delete listener;
        std::lock_guard<std::mutex> lock(g_pubMu);
        close(g_listenFd);
        g_listenFd = -1;
    }
}

// Under g_pubMu.
bool StartListening(const std::string& dir)
{
    std::string path = SocketPath(dir, getpid());
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The path must fit with its NUL; a longer one cannot be bound, so nothing is published.
    if (path.size() >= sizeof(addr.sun_path))
        return false;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    unlink(path.c_str()); // a dead process with our pid left it
    // The mode is set before listen, so no connection can be made until only the user has access.
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || chmod(path.c_str(), 0600) != 0 ||
        listen(fd, 8) != 0) {
        close(fd);
        unlink(path.c_str());
        return false;
    }
    g_listenFd = fd;
    g_dir = dir;
    try {
        g_listener = new std::thread(Listen, fd);
        g_listenerPid = getpid();
    } catch (const std::system_error&) {
        // Everything is undone, so with g_listenFd back at -1 the next publication tries again.
        close(fd);
        unlink(path.c_str());
        g_listenFd = -1;
        return false;
    }
    std::atexit(RemoveOwnFiles);
    return true;
}

// ---- the caller's side ----

struct RemoteRef
{
    pid_t pid;
    uint64_t handle;
};

std::mutex g_refMu;
std::map<uintptr_t, RemoteRef> g_refs;
// Odd values: never one of our own handles, which are multiples of four.
uintptr_t g_nextRef = 0x7F000001;

// Gives the same value for the same window each time, so repeated searches return equal handles.
// Steps of four keep the values odd: 0x7F000001, then 0x7F000005. Entries stay for the life of the
// process.
HWND RefFor(pid_t pid, uint64_t handle)
{
    std::lock_guard<std::mutex> lock(g_refMu);
    for (auto& [h, ref] : g_refs)
        if (ref.pid == pid && ref.handle == handle)
            return reinterpret_cast<HWND>(h);
    uintptr_t h = g_nextRef;
    g_nextRef += 4;
    g_refs[h] = {pid, handle};
    return reinterpret_cast<HWND>(h);
}

bool RefOf(HWND h, RemoteRef& out)
{
    std::lock_guard<std::mutex> lock(g_refMu);
    auto it = g_refs.find(reinterpret_cast<uintptr_t>(h));
    if (it == g_refs.end())
        return false;
    out = it->second;
    return true;
}

enum class CallResult
{
    Ok,
    Gone, // nobody listens: the publication is stale
    Failed,
};

// Ok means only that a well-formed reply arrived; whether the owner did what was asked is in r.ok.
// The socket is non-blocking for the connect, so a full backlog fails at once and does not stall
// the caller.
CallResult Call(pid_t pid, const Request& q, Reply& r)
{
    std::string dir = Folder();
    if (dir.empty())
        return CallResult::Failed;
    std::string path = SocketPath(dir, pid);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof(addr.sun_path))
        return CallResult::Failed;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return CallResult::Failed;
    CallResult result = CallResult::Failed;
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        // A full backlog (EAGAIN) is a busy owner, not a dead one.
        if (errno == ECONNREFUSED || errno == ENOENT)
            result = CallResult::Gone;
        close(fd);
        return result;
    }
    int flags = fcntl(fd, F_GETFL);
    // Back to blocking mode, where the timeouts apply; otherwise the read would fail at once,
    // before the owner could answer.
    fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    SetTimeouts(fd, kCallTimeoutMs);
    if (WriteAll(fd, q) && ReadAll(fd, r) && r.magic == kMagic)
        result = CallResult::Ok;
    close(fd);
    return result;
}

bool Alive(pid_t pid)
{
    // Signal 0 is not delivered and only tests for the process; EPERM means that it exists but
    // belongs to someone else.
    return kill(pid, 0) == 0 || errno == EPERM;
}

void Forget(const std::string& dir, pid_t pid)
{
    unlink(ListPath(dir, pid).c_str());
    unlink(SocketPath(dir, pid).c_str());
}

struct Listed
{
    uint64_t handle;
    std::wstring cls;
    std::wstring title;
};

// The windows a list file names, when it is for our display.
bool ReadList(const std::string& path, const std::string& display, std::vector<Listed>& out)
{
    std::ifstream f(path);
    std::string line;
    if (!std::getline(f, line) || line != display)
        return false;
    while (std::getline(f, line)) {
        // For "3f0", "Main" and "Inbox" separated by tabs, a is 3 and b is 8: the class is the 4
        // characters from index 4 and the title starts at 9. Escaped titles hold no tabs, so the
        // second one always ends the class. Lines with fewer than two are skipped.
        size_t a = line.find('\t'), b = a == std::string::npos ? a : line.find('\t', a + 1);
        if (b == std::string::npos)
            continue;
        Listed w;
        w.handle = std::strtoull(line.substr(0, a).c_str(), nullptr, 16);
        w.cls = DuiFromUtf8(Unescape(line.substr(a + 1, b - a - 1)));
        w.title = DuiFromUtf8(Unescape(line.substr(b + 1)));
        out.push_back(std::move(w));
    }
    return true;
}

bool Remote(HWND h, RemoteRef& ref)
{
    return RefOf(h, ref);
}

} // namespace

void DuiEndWindowSystemThreads()
{
    RemoveOwnFiles();
}

// Writes the whole list anew on each call. A process without titled windows does not start
// listening, but once it listens an empty list is still written, so closed windows disappear from
// it.
void DuiRemotePublish()
{
    if (GetBackend()->IsOffscreen())
        return;
    std::string dir = Folder();
    if (dir.empty())
        return;
    auto windows = DuiTitledTopLevels();
    std::lock_guard<std::mutex> lock(g_pubMu);
    if (g_exiting || (g_listenFd < 0 && (windows.empty() || !StartListening(dir))))
        return;
    std::ostringstream text;
    text << DisplayName() << "\n";
    for (const auto& w : windows)
        text << std::hex << reinterpret_cast<uintptr_t>(w.h) << "\t" << Escape(DuiToUtf8(w.cls)) << "\t"
             << Escape(DuiToUtf8(w.title)) << "\n";
    // Readers see the old list or the new one, never half of one.
    std::string path = ListPath(dir, getpid()), tmp = path + ".tmp";
    // The temporary name ends in .tmp, so DuiRemoteFind, which looks for .list, passes over it.
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return;
    std::string s = text.str();
    // A short write counts as failure: the temporary file is removed and the previous list stays
    // in force.
    bool ok = write(fd, s.data(), s.size()) == static_cast<ssize_t>(s.size());
    close(fd);
    if (!ok || rename(tmp.c_str(), path.c_str()) != 0)
        unlink(tmp.c_str());
}

// A null or empty class matches every window, and so does a null title, but an empty title matches
// only an empty one. A match in a list is just a hint: the owner is asked before a handle is
// returned, so a window that has closed since is passed over.
HWND DuiRemoteFind(LPCTSTR cls, LPCTSTR title)
{
    std::string display = DisplayName();
    if (display.empty())
        return nullptr;
    std::string dir = Folder();
    if (dir.empty())
        return nullptr;
    std::vector<pid_t> pids;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string name = e->d_name;
            if (name.size() > 5 && name.compare(name.size() - 5, 5, ".list") == 0) {
                // atol stops at the dot, so "1234.list" gives 1234; a name that does not start
                // with a number gives 0 and is dropped.
                pid_t pid = static_cast<pid_t>(std::atol(name.c_str()));
                if (pid > 0 && pid != getpid())
                    pids.push_back(pid);
            }
        }
        closedir(d);
    }
    for (pid_t pid : pids) {
        if (!Alive(pid)) {
            Forget(dir, pid);
            continue;
        }
        std::vector<Listed> listed;
        if (!ReadList(ListPath(dir, pid), display, listed))
            continue;
        for (const auto& w : listed) {
            if (cls && *cls && w.cls != cls)
                continue;
            if (title && w.title != title)
                continue;
            Request q{kMagic, OpQuery, w.handle, 0, {}};
            Reply r{};
            CallResult c = Call(pid, q, r);
            if (c == CallResult::Gone) {
                Forget(dir, pid);
                // The other windows in this list have the same owner, so asking about them is
                // pointless. A call that merely failed keeps the files and goes on to the next
                // window.
                break;
            }
            if (c == CallResult::Ok && r.ok)
                return RefFor(pid, w.handle);
        }
    }
    return nullptr;
}

// Tells only that the handle was given out by RefFor, not that its owner still runs.
bool DuiIsRemote(HWND h)
{
    RemoteRef ref{};
    return Remote(h, ref);
}

// *wp is written only on success.
BOOL DuiRemoteGetPlacement(HWND h, WINDOWPLACEMENT* wp)
{
    RemoteRef ref{};
    if (!wp || !Remote(h, ref))
        return FALSE;
    Request q{kMagic, OpGetPlacement, ref.handle, 0, {}};
    Reply r{};
    if (Call(ref.pid, q, r) != CallResult::Ok || !r.ok)
        return FALSE;
    *wp = FromInts(r.v);
    return TRUE;
}

// FALSE can also mean that the owner was too busy to answer in time; the task it queued may still
// run later.
BOOL DuiRemoteSetPlacement(HWND h, const WINDOWPLACEMENT* wp)
{
    RemoteRef ref{};
    if (!wp || !Remote(h, ref))
        return FALSE;
    Request q{kMagic, OpSetPlacement, ref.handle, 0, {}};
    ToInts(*wp, q.v);
    Reply r{};
    return Call(ref.pid, q, r) == CallResult::Ok && r.ok;
}

BOOL DuiRemoteSetWindowPos(HWND h, HWND after, int x, int y, int cx, int cy, UINT flags)
{
    RemoteRef ref{};
    if (!Remote(h, ref))
        return FALSE;
    // v[0] to v[4] carry x, y, cx, cy and the flags, in the order Serve reads them; the rest stay
    // zero.
    Request q{kMagic,
              OpSetWindowPos,
              ref.handle,
              static_cast<int64_t>(reinterpret_cast<intptr_t>(after)),
              {x, y, cx, cy, static_cast<int32_t>(flags)}};
    Reply r{};
    return Call(ref.pid, q, r) == CallResult::Ok && r.ok;
}

} // namespace DuiLib
