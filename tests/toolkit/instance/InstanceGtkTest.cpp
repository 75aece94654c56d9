// A second start under X: the named mutex tells that another instance runs,
// and its minimised window is found, read and restored across processes.
#include "platform/dui/WindowSystemEnd.h"
#include "platform/win/Windows.h"
#include "toolkit/XClient.h"
#include "WaitUntil.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <set>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

using namespace DuiLib;
using namespace toolkit_test;

namespace {

bool Exists(const std::string& path)
{
    struct stat st
    {
    };
    return lstat(path.c_str(), &st) == 0;
}

// What xprop says about the window named title (empty when there is none).
std::string Xprop(const std::string& title)
{
    std::string ids = TempPath("ids"), props = TempPath("props");
    WaitXClient(StartXClient("xdotool", {"search", "--onlyvisible", "--name", "^" + title + "$"}, "", ids));
    std::ifstream f(ids);
    std::string id;
    std::getline(f, id);
    std::string out;
    if (!id.empty() && WaitXClient(StartXClient("xprop", {"-id", id}, "", props)) == 0) {
        std::ifstream p(props);
        std::stringstream s;
        s << p.rdbuf();
        out = s.str();
    }
    unlink(ids.c_str());
    unlink(props.c_str());
    return out;
}

TEST(Instance, SecondStartRestoresTheRunningWindowAndForgetsADeadOne)
{
    ASSERT_TRUE(UseGtkBackend()) << "no display";
    const char* peerPath = std::getenv("INSTANCE_PEER");
    ASSERT_NE(peerPath, nullptr);
    const std::string name = "Zennort-test-" + std::to_string(getpid());
    const std::wstring wname = DuiFromUtf8(name);
    pid_t peer = StartXClient(peerPath, {name});
    ASSERT_GT(peer, 0);

    HWND found = nullptr;
    ASSERT_TRUE(PumpUntilTrue([&] { return (found = FindWindow(nullptr, wname.c_str())) != nullptr; }, 20));
    EXPECT_FALSE(IsWindow(found)); // not one of ours
    EXPECT_EQ(FindWindow(L"NoSuchClass", wname.c_str()), nullptr);
    EXPECT_EQ(FindWindow(L"DuiTestWnd", wname.c_str()), found);

    // The peer holds the mutex: we see it exist and cannot take it.
    HANDLE m = CreateMutex(nullptr, TRUE, wname.c_str());
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_EQ(WaitForSingleObject(m, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    CloseHandle(m);

    WINDOWPLACEMENT wp{};
    wp.length = sizeof(wp);
    ASSERT_TRUE(GetWindowPlacement(found, &wp));
    EXPECT_EQ(wp.showCmd, static_cast<UINT>(SW_SHOWMINIMIZED));
    EXPECT_EQ(Xprop(name), ""); // not mapped while minimised

    wp.showCmd = SW_SHOWNORMAL;
    ASSERT_TRUE(SetWindowPlacement(found, &wp));
    ASSERT_TRUE(SetWindowPos(found, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE));
    ASSERT_TRUE(GetWindowPlacement(found, &wp));
    EXPECT_EQ(wp.showCmd, static_cast<UINT>(SW_SHOWNORMAL));
    std::string props;
    EXPECT_TRUE(PumpUntilTrue([&] { return !(props = Xprop(name)).empty(); }));
    EXPECT_EQ(props.find("Iconic"), std::string::npos) << props;
    EXPECT_EQ(props.find("_NET_WM_STATE_HIDDEN"), std::string::npos) << props;

    // A peer that does not answer fails the call in bounded time.
    kill(peer, SIGSTOP);
    EXPECT_FALSE(SetWindowPos(found, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE));

    // Killed: its window and its publication are gone, the mutex is free.
    kill(peer, SIGKILL);
    waitpid(peer, nullptr, 0);
    const std::string list = winport::NamedObjectFolder() + "/windows/" + std::to_string(peer) + ".list";
    EXPECT_TRUE(Exists(list)); // a killed process cleans nothing up itself
    EXPECT_EQ(FindWindow(nullptr, wname.c_str()), nullptr);
    EXPECT_FALSE(Exists(list));
    EXPECT_FALSE(Exists(winport::NamedObjectFolder() + "/windows/" + std::to_string(peer) + ".sock"));
    EXPECT_FALSE(GetWindowPlacement(found, &wp));
    EXPECT_FALSE(SetWindowPos(found, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE));
    m = CreateMutex(nullptr, TRUE, wname.c_str());
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(WaitForSingleObject(m, 0), static_cast<DWORD>(WAIT_OBJECT_0));
    ReleaseMutex(m);
    CloseHandle(m);
}

// Titles with tabs, line ends and % survive the list file.
TEST(Instance, OwnTitledWindowsArePublishedWithEscapedTitles)
{
    ASSERT_TRUE(UseGtkBackend()) << "no display";
    CTestWnd wnd;
    const std::wstring title = L"邮件\t50%\nnew";
    ASSERT_NE(wnd.Create(nullptr, title.c_str(), WS_OVERLAPPEDWINDOW, 0, 10, 10, 200, 100), nullptr);
    const std::string list = winport::NamedObjectFolder() + "/windows/" + std::to_string(getpid()) + ".list";
    std::ifstream f(list);
    std::stringstream s;
    s << f.rdbuf();
    EXPECT_NE(s.str().find("%0950%25%0Anew\n"), std::string::npos) << s.str();
    EXPECT_EQ(FindWindow(nullptr, title.c_str()), wnd.GetHWND());
    wnd.Close();
    DuiPumpPending();
}

// The sockets this process holds open, by inode.
std::set<std::string> OpenSockets()
{
    std::set<std::string> found;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (dirent* e = readdir(d)) {
            char target[64] = {};
            const std::string link = std::string("/proc/self/fd/") + e->d_name;
            if (readlink(link.c_str(), target, sizeof(target) - 1) > 0 && std::strncmp(target, "socket:", 7) == 0)
                found.insert(target);
        }
        closedir(d);
    }
    return found;
}

// A caller of our listener that has sent nothing yet, once the listener has
// taken its call (ours and the listener's end of it are open); -1 on failure.
// Sockets are told apart by inode, not counted: the listener may still be
// closing its end of an earlier call while this one starts.
int CallOwnListener(const std::string& path)
{
    const std::set<std::string> before = OpenSockets();
    const int caller = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (caller < 0 || path.size() >= sizeof(addr.sun_path))
        return -1;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    const auto taken = [&] {
        int fresh = 0;
        for (const std::string& s : OpenSockets())
            fresh += before.count(s) == 0;
        return fresh >= 2;
    };
    if (connect(caller, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || !PumpUntilTrue(taken, 20)) {
        close(caller);
        return -1;
    }
    return caller;
}

// A forked child has our listener's socket but not its thread: its end of
// the window system neither waits for that thread nor shuts our socket.
TEST(Instance, AForkedChildsEndLeavesTheListenerServing)
{
    ASSERT_TRUE(UseGtkBackend()) << "no display";
    CTestWnd wnd;
    ASSERT_NE(wnd.Create(nullptr, L"forked end", WS_OVERLAPPEDWINDOW, 0, 10, 10, 200, 100), nullptr);
    const std::string own = winport::NamedObjectFolder() + "/windows/" + std::to_string(getpid());
    ASSERT_TRUE(Exists(own + ".sock"));
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        DuiEndWindowSystemThreads();
        _exit(0);
    }
    int status = -1;
    const bool ended =
        test_wait::WaitUntil([&] { return waitpid(child, &status, WNOHANG) == child; }, std::chrono::seconds(20));
    if (!ended) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
    }
    ASSERT_TRUE(ended) << "the child waited for a thread it does not have";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(Exists(own + ".sock"));
    const int caller = CallOwnListener(own + ".sock");
    EXPECT_GE(caller, 0) << std::strerror(errno);
    if (caller >= 0)
        close(caller);
    wnd.Close();
    DuiPumpPending();
}

// The window system's end waits for a call another process has in hand on
// our windows, so that none is served while the process takes down what it
// uses. Last: nothing is published after it.
TEST(Instance, TheEndWaitsForACallInHand)
{
    ASSERT_TRUE(UseGtkBackend()) << "no display";
    CTestWnd wnd;
    ASSERT_NE(wnd.Create(nullptr, L"end of the window system", WS_OVERLAPPEDWINDOW, 0, 10, 10, 200, 100),
              nullptr);
    const std::string own = winport::NamedObjectFolder() + "/windows/" + std::to_string(getpid());
    ASSERT_TRUE(Exists(own + ".sock"));

    // The listener sits in its read of this call.
    const int caller = CallOwnListener(own + ".sock");
    ASSERT_GE(caller, 0) << std::strerror(errno);

    DuiEndWindowSystemThreads();
    // The listener has let the call go before the end returned.
    char byte = 0;
    EXPECT_EQ(recv(caller, &byte, 1, MSG_DONTWAIT), 0) << std::strerror(errno);
    close(caller);
    EXPECT_FALSE(Exists(own + ".sock"));
    EXPECT_FALSE(Exists(own + ".list"));
    wnd.Close();
    DuiPumpPending();
}

} // namespace
