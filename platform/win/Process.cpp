#include "platform/win/Process.h"
#include "platform/win/KernelObject.h"

#include <cerrno>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

using namespace winport;

namespace {

struct ProcessObject : HANDLE__
{
    explicit ProcessObject(pid_t p) : HANDLE__(Kind::Process), pid(p) {}
    ~ProcessObject() override
    {
        // Reap a child that has ended meanwhile; one still running is left alone.
        if (!ended)
            Poll();
    }
    pid_t pid;
    bool ended = false;
    DWORD exitCode = STILL_ACTIVE;

    bool Polled() const override { return true; }
    bool TryAcquire(DWORD, bool&) override
    {
        Poll();
        return ended;
    }
    void Poll()
    {
        if (ended)
            return;
        int status = 0;
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) {
            ended = true;
            exitCode = WIFEXITED(status) ? static_cast<DWORD>(WEXITSTATUS(status))
                                         : 128u + static_cast<DWORD>(WTERMSIG(status));
        } else if (r < 0 && errno == ECHILD) {
            ended = true;
            exitCode = 0;
        }
    }
};

} // namespace

namespace winport {

int Spawn(const std::string& path, const std::vector<std::string>& args, pid_t& pid)
{
    std::vector<std::string> argv8;
    argv8.push_back(path);
    argv8.insert(argv8.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv8)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    return posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv.data(), environ);
}

HANDLE StartProcess(const std::wstring& program, const std::vector<std::wstring>& args, DWORD* processId)
{
    const std::string path = ToUtf8(program);
    if (path.empty() || path.find('/') == std::string::npos) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    std::vector<std::string> args8;
    for (const auto& a : args)
        args8.push_back(ToUtf8(a));
    pid_t pid = 0;
    if (int rc = Spawn(path, args8, pid)) {
        SetLastError(ErrorFromErrno(rc));
        return nullptr;
    }
    if (processId)
        *processId = static_cast<DWORD>(pid);
    SetLastError(ERROR_SUCCESS);
    return Register(new ProcessObject(pid));
}

bool StartDetached(const std::string& path, const std::vector<std::string>& args)
{
    pid_t pid = 0;
    if (Spawn(path, args, pid) != 0)
        return false;
    // Nobody waits for the program: reap it when it ends.
    std::thread([pid] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return true;
}

} // namespace winport

BOOL GetExitCodeProcess(HANDLE hProcess, LPDWORD lpExitCode)
{
    std::lock_guard<std::mutex> lk(ObjectLock());
    auto* p = dynamic_cast<ProcessObject*>(LookupLocked(hProcess));
    if (!p || !lpExitCode) {
        SetLastError(p ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return FALSE;
    }
    p->Poll();
    *lpExitCode = p->exitCode;
    return TRUE;
}
