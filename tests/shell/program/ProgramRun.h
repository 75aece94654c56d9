// The real program run from a private copy of the program folder, with its
// own HOME, XDG folders and runtime folder, on the test's X display.
#pragma once

#include "WaitUntil.h"
#include "shell/program/WindowQuery.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace program_test {

namespace fs = std::filesystem;

inline std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void WriteFile(const std::string& path, const std::string& text)
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// A UTF-16LE log file as UTF-8 lines.
inline std::vector<std::string> ReadLogLines(const std::string& path)
{
    std::string raw = ReadFile(path);
    std::string utf8;
    size_t i = raw.size() >= 2 && static_cast<unsigned char>(raw[0]) == 0xFF ? 2 : 0;
    for (; i + 1 < raw.size(); i += 2) {
        unsigned cp = static_cast<unsigned char>(raw[i]) | (static_cast<unsigned char>(raw[i + 1]) << 8);
        if (cp >= 0xD800 && cp < 0xDC00 && i + 3 < raw.size()) {
            unsigned lo = static_cast<unsigned char>(raw[i + 2]) | (static_cast<unsigned char>(raw[i + 3]) << 8);
            cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
            i += 2;
        }
        if (cp < 0x80) {
            utf8 += static_cast<char>(cp);
        } else if (cp < 0x800) {
            utf8 += static_cast<char>(0xC0 | (cp >> 6));
            utf8 += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            utf8 += static_cast<char>(0xE0 | (cp >> 12));
            utf8 += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            utf8 += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            utf8 += static_cast<char>(0xF0 | (cp >> 18));
            utf8 += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            utf8 += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            utf8 += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    std::vector<std::string> lines;
    std::stringstream s(utf8);
    for (std::string line; std::getline(s, line);)
        if (!line.empty())
            lines.push_back(line.back() == '\r' ? line.substr(0, line.size() - 1) : line);
    return lines;
}

// Runs a program (searched on PATH) by argument vector, never through a
// shell; its standard output (trailing line ends removed), standard error
// dropped unless withErrors (then mixed in). status receives the exit code
// (-1 when it did not end normally).
inline std::string RunOutput(std::vector<std::string> args, int* status = nullptr, bool withErrors = false)
{
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    int fds[2];
    if (status)
        *status = -1;
    if (pipe(fds) != 0)
        return {};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    if (withErrors)
        posix_spawn_file_actions_adddup2(&fa, fds[1], 2);
    else
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    bool started = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&fa);
    close(fds[1]);
    std::string out;
    char buf[4096];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;)
        out.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int st = 0;
    if (started && waitpid(pid, &st, 0) == pid && status)
        *status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

inline bool Succeeds(std::vector<std::string> args)
{
    int status = -1;
    RunOutput(std::move(args), &status);
    return status == 0;
}

// Starts a program (searched on PATH) in the background, its output dropped;
// its pid, or 0.
inline pid_t Spawn(std::vector<std::string> args)
{
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    if (posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0)
        pid = 0;
    posix_spawn_file_actions_destroy(&fa);
    return pid;
}

inline void StopSpawned(pid_t& pid)
{
    if (pid > 0) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
    pid = 0;
}

inline void Xdotool(std::vector<std::string> args)
{
    args.insert(args.begin(), "xdotool");
    Succeeds(std::move(args));
}

// Permissions of a whole tree: write bits off, or the owner's back on.
inline void SetTreeWritable(const std::string& root, bool writable)
{
    std::error_code ec;
    const auto bits = writable ? fs::perms::owner_write : fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
    const auto how = writable ? fs::perm_options::add : fs::perm_options::remove;
    fs::permissions(root, bits, how, ec);
    for (const auto& e : fs::recursive_directory_iterator(root, ec))
        if (!e.is_symlink())
            fs::permissions(e.path(), bits, how, ec);
}

inline bool WaitFor(const std::function<bool()>& pred, int ms = 20000)
{
    return test_wait::WaitUntil(pred, std::chrono::milliseconds(ms), {}, std::chrono::milliseconds(20));
}

// openbox on the test's display, once it owns the screen (until then
// minimise and raise requests are lost); its pid, or 0.
inline pid_t StartWindowManager()
{
    pid_t wm = Spawn({"openbox", "--sm-disable"});
    if (wm > 0 && !WaitFor([] {
            return RunOutput({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}).find("window id") != std::string::npos;
        }))
        StopSpawned(wm);
    return wm;
}

// trayer as the tray at the top left of the screen, once it is shown; its
// pid, or 0.
inline pid_t StartTray()
{
    pid_t tray = Spawn({"trayer", "--edge", "top", "--align", "left", "--widthtype", "pixel", "--width", "120",
                        "--heighttype", "pixel", "--height", "28", "--SetDockType", "false", "--SetPartialStrut",
                        "false", "--transparent", "false"});
    if (tray > 0 && !WaitFor([] { return !RunOutput({"xdotool", "search", "--class", "trayer"}).empty(); }, 10000))
        StopSpawned(tray);
    return tray;
}

// One started program; a run still going when it is dropped (a failed
// case) is killed, so no window of it is left for the next case to find.
struct ProgramRun
{
    pid_t pid = 0;
    int status = -1;

    ProgramRun() = default;
    ProgramRun(const ProgramRun&) = delete;
    ProgramRun& operator=(const ProgramRun&) = delete;
    ProgramRun(ProgramRun&& o) noexcept : pid(o.pid), status(o.status) { o.pid = 0; }
    ProgramRun& operator=(ProgramRun&& o) noexcept
    {
        if (this != &o) {
            Kill();
            pid = o.pid;
            status = o.status;
            o.pid = 0;
        }
        return *this;
    }
    ~ProgramRun() { Kill(); }

    void Kill()
    {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            pid = 0;
        }
    }

    // True once the program has ended (its code then comes from Wait); false
    // when it still runs after ms. It is left running.
    bool Exited(int ms)
    {
        if (pid <= 0)
            return true;
        int st = 0;
        if (!test_wait::WaitUntil([&] { return waitpid(pid, &st, WNOHANG) != 0; },
                                  std::chrono::milliseconds(ms), {}, std::chrono::milliseconds(10)))
            return false;
        pid = 0;
        status = Code(st);
        return true;
    }

    // The exit code, or -1 when it did not end within ms (it is then killed).
    int Wait(int ms = 30000)
    {
        if (pid <= 0)
            return status;
        int st = 0;
        if (!test_wait::WaitUntil([&] { return waitpid(pid, &st, WNOHANG) != 0; },
                                  std::chrono::milliseconds(ms), {}, std::chrono::milliseconds(10))) {
            kill(pid, SIGKILL);
            waitpid(pid, &st, 0);
            pid = 0;
            ending = "still running after " + std::to_string(ms) + " ms, killed";
            return status = -1;
        }
        pid = 0;
        return status = Code(st);
    }
    // How the last Wait or Exited found the end, for a failure's message.
    std::string ending;

private:
    int Code(int st)
    {
        if (WIFEXITED(st)) {
            ending = "exit code " + std::to_string(WEXITSTATUS(st));
            return WEXITSTATUS(st);
        }
        ending = WIFSIGNALED(st) ? "ended by signal " + std::to_string(WTERMSIG(st)) : "ended oddly";
        return -1;
    }

public:
    bool Running() const { return pid > 0 && kill(pid, 0) == 0; }
};

// One private installation and user profile.
class Profile
{
public:
    explicit Profile(const std::string& tag)
    {
        char pattern[] = "/tmp/brannock-e2e-XXXXXX";
        root = mkdtemp(pattern);
        bin = root + "/bin/";
        home = root + "/home";
        runtime = root + "/run";
        fs::create_directories(home + "/Desktop");
        fs::create_directories(runtime);
        chmod(runtime.c_str(), 0700);
        query = runtime + "/query";
        fs::create_directories(query);
        env["BRANNOCK_ROAD_QUERY"] = query;
        const char* src = std::getenv("MAIL_BIN_DIR");
        fs::copy(src ? src : "build/bin", bin, fs::copy_options::recursive);
        for (const char* skip : {"Log", "VorUzur.sqlite", "VorUzur.sqlite-wal", "VorUzur.sqlite-shm", "temp"})
            fs::remove_all(bin + skip);
        env["HOME"] = home;
        env["XDG_DATA_HOME"] = home + "/.local/share";
        env["XDG_CONFIG_HOME"] = home + "/.config";
        env["XDG_RUNTIME_DIR"] = runtime;
        env["LANG"] = "en_US.UTF-8";
        env["LC_ALL"] = "";
        env["LC_MESSAGES"] = "";
        // No start-up sign-in unless a test brings a security center.
        SetDeployment("StartUpSignIn", "false");
        (void)tag;
    }

    // One key of the copy's config/Deployment.xml, replaced or added.
    void SetDeployment(const std::string& key, const std::string& value)
    {
        const std::string path = bin + "config/Deployment.xml";
        std::string xml = ReadFile(path);
        const std::string open = "<" + key + ">", close = "</" + key + ">";
        const size_t at = xml.find(open);
        if (at != std::string::npos && xml.find(close, at) != std::string::npos) {
            const size_t end = xml.find(close, at);
            xml.replace(at + open.size(), end - at - open.size(), value);
        } else {
            const size_t root = xml.rfind("</Deployment>");
            const std::string element = "    " + open + value + close + "\n";
            if (root == std::string::npos)
                xml = "<Deployment>\n" + element + "</Deployment>\n";
            else
                xml.insert(root, element);
        }
        WriteFile(path, xml);
    }
    ~Profile()
    {
        if (roMount)
            Succeeds({"umount", bin.substr(0, bin.size() - 1)});
        else if (readOnly)
            SetTreeWritable(bin, true);
        // A volume left mounted by a failed case must not outlive it.
        for (const auto& m : Mounts())
            if (!Succeeds({"fusermount3", "-uz", m}))
                Succeeds({"fusermount", "-uz", m});
        if (std::getenv("PROGRAM_TEST_KEEP"))
            return; // left for a look after a failure
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    ProgramRun Start(const std::string& stdoutPath = "", const std::string& stderrPath = "") const
    {
        std::vector<std::string> vars;
        for (char** e = environ; *e; ++e) {
            std::string v = *e;
            std::string key = v.substr(0, v.find('='));
            if (!env.count(key))
                vars.push_back(v);
        }
        for (const auto& [k, v] : env)
            if (!v.empty())
                vars.push_back(k + "=" + v);
        std::vector<char*> envp;
        for (auto& v : vars)
            envp.push_back(v.data());
        envp.push_back(nullptr);
        std::string program = bin + "BrannockClient";
        char* argv[] = {program.data(), nullptr};
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        std::string out = stdoutPath.empty() ? root + "/stdout.txt" : stdoutPath;
        std::string err = stderrPath.empty() ? root + "/stderr.txt" : stderrPath;
        posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        ProgramRun run;
        if (posix_spawn(&run.pid, program.c_str(), &fa, nullptr, argv, envp.data()) != 0)
            run.pid = 0;
        posix_spawn_file_actions_destroy(&fa);
        return run;
    }

    // Where the program writes: the program folder, or the data folder when
    // that is read-only.
    std::string DataFolder() const { return readOnly ? env.at("XDG_DATA_HOME") + "/brannock/" : bin; }
    std::string Log(const std::string& name) const { return DataFolder() + "Log/" + name + ".log"; }

    // Mounted encrypted volumes of this profile.
    std::vector<std::string> Mounts() const
    {
        std::vector<std::string> out;
        std::ifstream in("/proc/mounts");
        for (std::string dev, point, type, rest; in >> dev >> point >> type && std::getline(in, rest);)
            if (point.rfind(root, 0) == 0 && type.rfind("fuse", 0) == 0)
                out.push_back(point);
        return out;
    }

    // chmod does not stop root: root gets a read-only bind mount instead.
    bool MakeReadOnly()
    {
        readOnly = true;
        if (geteuid() != 0) {
            SetTreeWritable(bin, false);
            return true;
        }
        const std::string dir = bin.substr(0, bin.size() - 1);
        roMount = Succeeds({"mount", "--bind", dir, dir});
        if (roMount && !Succeeds({"mount", "-o", "remount,ro,bind", dir, dir})) {
            Succeeds({"umount", dir});
            roMount = false;
        }
        return roMount;
    }

    std::string root, bin, home, runtime, query;
    std::map<std::string, std::string> env;
    bool readOnly = false;
    bool roMount = false;
};

// The first shown window with exactly this title: its X id, or empty.
inline std::string FindWindowNamed(const std::string& title)
{
    std::string ids = RunOutput({"xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"});
    return ids.substr(0, ids.find('\n'));
}

// The program's main window on the display: its X id, or empty.
inline std::string FindMainWindow()
{
    return FindWindowNamed("Zennort");
}

// The main window of one process.
inline std::string FindMainWindowOf(pid_t pid)
{
    std::string ids = RunOutput(
        {"xdotool", "search", "--all", "--onlyvisible", "--pid", std::to_string(pid), "--name", "^Zennort$"});
    return ids.substr(0, ids.find('\n'));
}

struct Geometry
{
    int x = 0, y = 0, w = 0, h = 0;
};

inline Geometry WindowGeometry(const std::string& id)
{
    Geometry g;
    std::string out = RunOutput({"xdotool", "getwindowgeometry", "--shell", id});
    std::stringstream s(out);
    for (std::string line; std::getline(s, line);) {
        auto eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        std::string k = line.substr(0, eq);
        int v = std::atoi(line.c_str() + eq + 1);
        if (k == "X")
            g.x = v;
        else if (k == "Y")
            g.y = v;
        else if (k == "WIDTH")
            g.w = v;
        else if (k == "HEIGHT")
            g.h = v;
    }
    return g;
}

// The window's geometry once it holds still: a window just shown is placed
// by the window manager and may still move or grow. The last look after ms.
inline Geometry SettledGeometry(const std::string& id, int ms = 10000)
{
    Geometry last = WindowGeometry(id);
    test_wait::WaitUntil(
        [&] {
            const Geometry now = WindowGeometry(id);
            const bool still = now.x == last.x && now.y == last.y && now.w == last.w && now.h == last.h;
            last = now;
            return still && now.w > 0 && now.h > 0;
        },
        std::chrono::milliseconds(ms), {}, std::chrono::milliseconds(150));
    return last;
}

// The user types the password into the shown sign-in window box once it
// shows its page, and presses Enter; false when it never painted.
inline bool TypeSignInPassword(const Profile& profile, pid_t pid, const std::string& box, const std::string& password)
{
    if (!WaitFor([&] { return HasPainted(profile.query, pid, "SafeMailWnd"); }, 60000))
        return false;
    Xdotool({"windowactivate", "--sync", box});
    Xdotool({"type", "--delay", "30", password});
    Xdotool({"key", "Return"});
    return true;
}

// The user presses the main window's caption close button.
inline void ClickMainWindowClose(const std::string& id)
{
    Geometry g = WindowGeometry(id);
    Succeeds({"xdotool", "mousemove", std::to_string(g.x + g.w - 22), std::to_string(g.y + 22), "click", "1"});
}

} // namespace program_test
