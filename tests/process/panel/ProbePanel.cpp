/*
 * Exercises a host from inside a loaded library through plain exported functions. One panel object
 * and one signalling-thread handle are kept in globals between calls, so ProbeDestroyPanel has to
 * run before the library is unloaded. A worker started by ProbeStartWorker messages the host from
 * its own thread and leaves the reply in an atomic, which ProbeLastSendResult reads. The remaining
 * functions return what the library itself sees of the logger, settings and resource path.
 */
#include "process/panel/ProbePanel.h"

#include "common/DeploymentSettings.h"
#include "common/Logger.h"
#include "platform/dui/UIBase.h"
#include "platform/dui/UIManager.h"
#include "platform/win/Kernel.h"
#include "platform/win/Sync.h"
#include "platform/win/Threads.h"

#include <atomic>
#include <cstring>
#include <cwchar>

namespace {

class CProbePanelWnd : public DuiLib::CWindowWnd
{
protected:
    LPCTSTR GetWindowClassName() const override { return L"ProbePanelWnd"; }
    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override
    {
        if (uMsg == WM_PROBE_PARENT)
            return reinterpret_cast<LRESULT>(GetParent(m_hWnd));
        return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
    }
};

CProbePanelWnd* g_panel = nullptr;
// The signalling thread runs our code: it must end before the library goes.
HANDLE g_signalThread = nullptr;
std::atomic<LRESULT> g_lastSend{0};

struct WorkerArgs
{
    HWND host;
    UINT msg;
    HANDLE done;
};

unsigned __stdcall Worker(void* p)
{
    // The thread owns the block it was given: it copies the fields out and frees it at once.
    WorkerArgs args = *static_cast<WorkerArgs*>(p);
    delete static_cast<WorkerArgs*>(p);
    PostMessage(args.host, args.msg, 1, static_cast<LPARAM>(GetCurrentThreadId()));
    // Blocks until the host window's thread has handled the message, so that thread must keep
    // processing messages while it waits for done. The result is stored before the event is set,
    // so a host woken by done reads the new value.
    g_lastSend = SendMessage(args.host, args.msg, 2, static_cast<LPARAM>(GetCurrentThreadId()));
    SetEvent(args.done);
    return 7;
}

// Signals a little later, so that the host's wait on the event is a real one.
unsigned __stdcall Signal(void* p)
{
    Sleep(20);
    SetEvent(static_cast<HANDLE>(p));
    return 0;
}

} // namespace

HWND ProbeCreatePanel(HWND host)
{
    // One panel at a time: a second call returns null until ProbeDestroyPanel has run.
    if (!IsWindow(host) || g_panel)
        return nullptr;
    g_panel = new CProbePanelWnd;
    HWND h = g_panel->Create(host, L"probe panel", WS_CHILD, 0, 0, 0, 120, 80);
    if (!h) {
        delete g_panel;
        g_panel = nullptr;
    }
    return h;
}

void ProbeDestroyPanel()
{
    if (g_signalThread) {
        WaitForSingleObject(g_signalThread, INFINITE);
        CloseHandle(g_signalThread);
        g_signalThread = nullptr;
    }
    if (!g_panel)
        return;
    if (IsWindow(g_panel->GetHWND()))
        DestroyWindow(g_panel->GetHWND());
    delete g_panel;
    g_panel = nullptr;
}

HANDLE ProbeStartWorker(HWND host, UINT msg, HANDLE done)
{
    auto* args = new WorkerArgs{host, msg, done};
    uintptr_t h = _beginthreadex(nullptr, 0, Worker, args, 0, nullptr);
    // No thread started, so nobody else will free the arguments.
    if (!h)
        delete args;
    return reinterpret_cast<HANDLE>(h);
}

LRESULT ProbeLastSendResult()
{
    return g_lastSend;
}

HANDLE ProbeMakeSignalledEvent()
{
    HANDLE event = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    HANDLE thread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, Signal, event, 0, nullptr));
    if (g_signalThread)
        CloseHandle(g_signalThread);
    g_signalThread = thread;
    return event;
}

CLogger* ProbeLogger(const wchar_t* name)
{
    return GetLogger(name);
}

bool ProbeDeploymentValue(const char* key, char* out, int size)
{
    std::string value = DeploymentSettings::GetString(key, "");
    // Leaves room for the terminator: with size 4, "abc" fits and "abcd" returns false with out
    // untouched.
    if (size <= 0 || value.size() >= static_cast<size_t>(size))
        return false;
    std::memcpy(out, value.c_str(), value.size() + 1);
    return true;
}

bool ProbeResourcePath(wchar_t* out, int size)
{
    DuiLib::CDuiString path = DuiLib::CPaintManagerUI::GetResourcePath();
    if (size <= 0 || path.GetLength() >= size)
        return false;
    std::wcscpy(out, path.GetData());
    return true;
}
