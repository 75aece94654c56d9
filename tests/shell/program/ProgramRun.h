// The real program run from a private copy of the program folder, with its
// own HOME, XDG folders and runtime folder, on the test's X display.
#pragma once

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

// Runs a command and returns its standard output (trailing newline removed).
inline std::string Output(const std::string& command)
{
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0)
            out.append(buf, n);
        pclose(p);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

inline bool WaitFor(const std::function<bool()>& pred, int ms = 20000)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        if (pred())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return pred();
}

struct ProgramRun
{
    pid_t pid = 0;
    int status = -1;

    // The exit code, or -1 when it did not end within ms (it is then killed).
    int Wait(int ms = 30000)
    {
        if (pid <= 0)
            return status;
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        int st = 0;
        while (waitpid(pid, &st, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > end) {
                kill(pid, SIGKILL);
                waitpid(pid, &st, 0);
                pid = 0;
                return status = -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        pid = 0;
        return status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    }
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
        const char* src = std::getenv("MAIL_BIN_DIR");
        fs::copy(src ? src : "build/bin", bin, fs::copy_options::recursive);
        for (const char* skip : {"Log", "VorUzur.sqlite", "temp"})
            fs::remove_all(bin + skip);
        env["HOME"] = home;
        env["XDG_DATA_HOME"] = home + "/.local/share";
        env["XDG_CONFIG_HOME"] = home + "/.config";
        env["XDG_RUNTIME_DIR"] = runtime;
        env["LANG"] = "en_US.UTF-8";
        env["LC_ALL"] = "";
        env["LC_MESSAGES"] = "";
        (void)tag;
    }
    ~Profile()
    {
        if (roMount)
            std::system(("umount '" + bin.substr(0, bin.size() - 1) + "'").c_str());
        else if (readOnly)
            std::system(("chmod -R u+w '" + bin + "'").c_str());
        // A volume left mounted by a failed case must not outlive it.
        for (const auto& m : Mounts())
            std::system(("fusermount3 -uz '" + m + "' 2>/dev/null || fusermount -uz '" + m + "' 2>/dev/null").c_str());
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
        if (geteuid() != 0)
            return std::system(("chmod -R a-w '" + bin + "'").c_str()) == 0;
        const std::string dir = bin.substr(0, bin.size() - 1);
        roMount = std::system(("mount --bind '" + dir + "' '" + dir + "' && mount -o remount,ro,bind '" + dir +
                               "' '" + dir + "'")
                                  .c_str()) == 0;
        return roMount;
    }

    std::string root, bin, home, runtime;
    std::map<std::string, std::string> env;
    bool readOnly = false;
    bool roMount = false;
};

// The program's main window on the display: its X id, or empty.
inline std::string FindMainWindow()
{
    return Output("xdotool search --onlyvisible --name '^Zennort$' 2>/dev/null | head -n1");
}

struct Geometry
{
    int x = 0, y = 0, w = 0, h = 0;
};

inline Geometry WindowGeometry(const std::string& id)
{
    Geometry g;
    std::string out = Output("xdotool getwindowgeometry --shell " + id);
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

} // namespace program_test
