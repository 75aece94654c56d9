// Entry of the mail client: one instance, the language and its texts, the
// crash filter, shortcuts, the updater, the toolkit, the update check, the
// encrypted volume's mount (on a thread of its own, beside the main window's
// making and first paint), then the main window's loop. Every step leaves a
// timing line in Log/Time1.log so that a slow start can be traced.
#include "client/app/CrashDump.h"
#include "client/settings/ConfigFile.h"
#include "client/app/DialogTexts.h"
#include "client/app/Shortcut.h"
#include "client/app/UpdateCheck.h"
#include "client/app/entry/ProcessObjects.h"
#include "client/center/ControlCenterAccess.h"
#include "client/engine/center/IControlCenter.h"
#include "client/secure/ComponentRegistration.h"
#include "client/secure/EncryptVolume.h"
#include "client/ui/frame/MainFrameWnd.h"
#include "client/ui/frame/SafeMailWnd.h"
#include "client/ui/mailview/EmailWnd.h"
#include "client/ui/frame/UIText.h"
#include "client/ui/small/MailViewInstall.h"
#include "client/ui/frame/MessageBox.h"
#include "client/transfer/GrellinWnd.h"
#include "client/transfer/TaskProcessingCenter.h"
#include "client/ui/compose/WriteWndTransfers.h"
#include "client/transfer/TransferRequests.h"
#include "client/ui/mailview/MailAction.h"
#include "client/transfer/TransferTexts.h"
#include "common/DeploymentSettings.h"
#include "common/Logger.h"
#include "common/VolumeLetter.h"
#include "platform/dui/UIlib.h"
#include "platform/volume/VolumeTools.h"
#include "platform/win/Com.h"
#include "platform/win/Locale.h"
#include "platform/win/Module.h"
#include "platform/win/NamedObjects.h"

#include <pango/pangocairo.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cwchar>
#include <fcntl.h>
#include <mutex>
#include <new>
#include <poll.h>
#include <string>
#include <thread>
#include <unistd.h>

using namespace DuiLib;

namespace {

HANDLE g_hSingleInstanceMutex = nullptr;
bool g_bSingleInstanceChecked = false;
bool g_bSingleInstanceFailed = false;

void TimeLine(const wchar_t* step)
{
    LogTimeLine(L"Time1", step);
}

std::wstring TableText(unsigned id)
{
    return UIText[id];
}

// Settled from AutoLogin.xml, else from the system (and then stored). Only 0
// and 1 have texts: anything else becomes English.
void SettleLanguage()
{
    std::wstring value;
    if (ReadConfigValue("\\AutoLogin.xml", L"iLanguage", value)) {
        int flag = static_cast<int>(std::wcstol(value.c_str(), nullptr, 10));
        g_nLanguage = (flag == 0 || flag == 1) ? flag : 1;
        return;
    }
    g_nLanguage = GetSystemDefaultLangID() == 0x804 ? 0 : 1;
    WriteConfigValue("\\AutoLogin.xml", L"iLanguage", std::to_wstring(g_nLanguage.load()));
}

// What the update prompt waits for, read on the update thread.
UpdatePromptState ReadPromptState()
{
    UpdatePromptState state;
    CEmailWnd* view = g_pEmailWnd.load();
    state.mailViewExists = view != nullptr;
    state.signedIn = view && view->m_bSafeCenterLogin.load() == 1;
    CSafeMailWnd* signIn = g_pSafeMailWnd.load();
    state.signInWindowExists = signIn != nullptr;
    state.signInWindowBusy = signIn && signIn->m_bLoggingIn.load() == 1;
    state.signInWindow = nullptr; // the sign-in window has no system window yet
    CMainFrameWnd* frame = g_pFrame.load();
    state.mainWindowExists = frame != nullptr;
    state.mainWindow = frame ? frame->GetHWND() : nullptr;
    {
        std::lock_guard<std::mutex> lock(g_CurrentAccountNameLock);
        state.accountChosen = !g_CurrentAccountName.empty();
    }
    return state;
}

// The task centre and its hidden transfer-list window, in the frame's language.
void StartTransfers()
{
    SetTransferLanguage(g_nLanguage);
    TransferHost host;
    host.openEml = [](const std::wstring& path) {
        if (!g_pFrame.load())
            return false;
        OpenEmlInMailView(path);
        return true;
    };
    host.showMessage = [](int textId) {
        CMainFrameWnd* frame = g_pFrame.load();
        ShowMessageBox(UIText[10308], frame ? frame->GetHWND() : nullptr, UIText[static_cast<UINT>(textId)],
                       kMsgBoxNotice);
    };
    CTaskProcessingCenter::GetInstance()->SetHost(std::move(host));
    UseTransferCenter(CTaskProcessingCenter::GetInstance());
    // The mail view's downloads, uploads and resumes go to the task centre.
    g_pfnAddDownloadFileTask = [](CDowndLoadInfo& request, bool withCookie) {
        return AddDownloadFileTask(request, withCookie);
    };
    g_pfnAddUploadFileTask = [](const std::wstring& accountKey, const std::vector<std::wstring>& files) {
        return AddUploadFileTask(accountKey, files, nullptr, std::vector<void*>(files.size(), nullptr));
    };
    g_pfnResumeGrellinTask = [](std::shared_ptr<CGrellinPacket>& packet) {
        return CTaskProcessingCenter::GetInstance()->ResumeGrellinTask(packet);
    };
    g_pfnHideTransferWindow = [] {
        CGrellinWnd* wnd = CTaskProcessingCenter::GetInstance()->GetTransferWnd();
        if (wnd && ::IsWindow(wnd->GetHWND()))
            wnd->ShowWindow(false);
        else
            LogTransferWindowMissing();
    };
}

// SIGTERM, SIGHUP and SIGINT (a shutdown, the session's end, Ctrl+C) run the
// exit steps on the window thread: the engine's quit with its queued sends
// and drafts, then the unmount. When they have not ended the program within
// kBoundMs, the volume is detached here and the program ends, so a stuck
// exit never leaves it mounted.
class SignalExit
{
public:
    static constexpr int kBoundMs = 20000;

    ~SignalExit() { Stop(); }

    void Start()
    {
        if (::pipe2(s_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
            return;
        struct sigaction sa = {};
        sa.sa_handler = [](int sig) {
            const int saved = errno;
            const char byte = static_cast<char>(sig);
            ssize_t ignored = ::write(s_pipe[1], &byte, 1);
            (void)ignored;
            errno = saved;
        };
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        for (int sig : {SIGTERM, SIGHUP, SIGINT})
            sigaction(sig, &sa, nullptr);
        m_thread = std::thread([this] { Run(); });
    }

    // The program's own end: the watch stops.
    void Stop()
    {
        if (!m_thread.joinable())
            return;
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_ended = true;
        }
        m_changed.notify_all();
        const char byte = 0;
        ssize_t ignored = ::write(s_pipe[1], &byte, 1);
        (void)ignored;
        m_thread.join();
    }

private:
    void Run()
    {
        pollfd p = {s_pipe[0], POLLIN, 0};
        char sig = 0;
        for (;;) {
            if (::poll(&p, 1, -1) < 0 && errno != EINTR)
                return;
            if (::read(s_pipe[0], &sig, 1) == 1)
                break;
        }
        if (sig == 0)
            return;
        GetLogger(L"Quit")->Info(L"signal %d: the exit steps", static_cast<int>(sig));
        CMainFrameWnd* frame = g_pFrame.load();
        if (frame && frame->GetHWND())
            ::PostMessage(frame->GetHWND(), CMainFrameWnd::kExitWithoutAsking, static_cast<WPARAM>(sig), 0);
        std::unique_lock<std::mutex> hold(m_lock);
        if (m_changed.wait_for(hold, std::chrono::milliseconds(frame ? kBoundMs : 0),
                               [&] { return m_ended; }))
            return;
        GetLogger(L"Quit")->Error(
            L"signal %d: the exit steps did not end within %d ms; the volume is detached",
            static_cast<int>(sig), kBoundMs);
        volume::UnmountVolume(g_strVolumeLetter, 0);
        ::_exit(128 + sig);
    }

    static int s_pipe[2];
    std::thread m_thread;
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_ended = false;
};

int SignalExit::s_pipe[2] = {-1, -1};

} // namespace

bool IsProcessRunning()
{
    if (!g_bSingleInstanceChecked) {
        g_bSingleInstanceChecked = true;
        g_hSingleInstanceMutex = CreateMutexW(nullptr, TRUE, L"Zennort");
        g_bSingleInstanceFailed = g_hSingleInstanceMutex == nullptr;
    }
    if (!g_hSingleInstanceMutex)
        return true;
    if (GetLastError() != ERROR_ALREADY_EXISTS)
        return false;
    if (HWND hWnd = FindWindow(nullptr, L"Zennort")) {
        WINDOWPLACEMENT placement{};
        placement.length = sizeof(placement);
        GetWindowPlacement(hWnd, &placement);
        // Brought forward in the state it had: a maximised window stays so,
        // a minimised one comes back as it was before.
        if (placement.showCmd != SW_SHOWMAXIMIZED)
            placement.showCmd = SW_SHOWNORMAL;
        SetWindowPlacement(hWnd, &placement);
        SetWindowPos(hWnd, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE);
    }
    CloseHandle(g_hSingleInstanceMutex);
    g_hSingleInstanceMutex = nullptr;
    return true;
}

// The mount's key derivation and daemon take most of the start: they run
// beside the main window's making and the mail view's start with its
// sign-in window. What reads or writes the volume waits for the mount's end:
// the engine's steps on the mail cache, clicks and keys in the mail view
// (CMainFrameWnd::s_bViewWaitsForMount), the sign-in's follow-ups.
void StartMountEncryptVolumeStep()
{
    CMainFrameWnd::s_bViewWaitsForMount = true;
    IControlCenter* center = GetControlCenter();
    if (center)
        center->SetVolumeReady(false);
    StartEncryptVolumeMount([center] {
        // Whatever its result, as the mail view's follow-ups (the cloud and
        // contacts accounts, the watch program) are: the engine's steps
        // first, so that nothing the mounted flag lets through meets the
        // cache before its sweep.
        if (center)
            center->SetVolumeReady(true);
        g_bVolumeMounted = true;
    });
}

int wWinMain(HINSTANCE hInstance, HINSTANCE, LPWSTR, int)
{
    if (IsProcessRunning()) {
        if (g_bSingleInstanceFailed) {
            DWORD error = GetLastError();
            std::fprintf(stderr, "BrannockClient: the single-instance lock cannot be made (error %u)\n",
                         static_cast<unsigned>(error));
            GetLogger(L"Time1")->Error(L"_tWinMain single-instance mutex failed: %u",
                                       static_cast<unsigned>(error));
            return 1;
        }
        TimeLine(L"_tWinMain IsProcessRunning FindWindow");
        return 0;
    }

    // Fontconfig's start (tens of milliseconds, on pango's own thread once
    // the font map is made) runs beside the language's and the toolkit's;
    // the frame's first font waits for it.
    pango_cairo_font_map_get_default();

    SettleLanguage();
    SetUITextSource(&TableText);
    LoadLanguageResources();

    TimeLine(L"_tWinMain CreateShortcut");
    InstallCrashFilter();
    CreateShortcut();
    TimeLine(L"_tWinMain IsProcessRunning");

    TimeLine(L"_tWinMain UpdateUpdater");
    UpdateUpdater();

    TimeLine(L"_tWinMain SetInstance");
    if (!UseGtkBackend()) {
        std::fprintf(stderr, "BrannockClient: no display can be opened\n");
        GetLogger(L"Time1")->Error(L"_tWinMain no display");
        return 1;
    }
    CPaintManagerUI::SetInstance(hInstance);
    CPaintManagerUI::SetResourcePath((CPaintManagerUI::GetInstancePath() + L"skin").c_str());

    UpdateCheckHost host;
    host.readState = &ReadPromptState;
    host.closeProgram = [] {
        if (CMainFrameWnd* frame = g_pFrame.load())
            frame->OnCloseButton();
    };
    CUpdateCheckThread& updateThread = UpdateCheckThreadObject();
    updateThread.Start(std::move(host));

    SignalExit signalExit;
    signalExit.Start();

    TimeLine(L"_tWinMain InitEncryptVolume");
    ChooseVolumeDriveLetter();
    StartMountEncryptVolumeStep();

    InstallSmallWindowsInMailView();
    // The mail view asks for the security-center sign-in once it is shown; an
    // unattended installation (the program's own end-to-end runs) turns it off.
    CEmailWnd::s_bStartUpSignIn = DeploymentSettings::GetBool("StartUpSignIn", true);
    TimeLine(L"_tWinMain CMainFrameWnd");
    CMainFrameWnd* pFrame = new (std::nothrow) CMainFrameWnd();
    {
        wchar_t line[128];
        std::swprintf(line, 128, L"_tWinMain CMainFrameWnd pFrame:%p", static_cast<void*>(pFrame));
        TimeLine(line);
    }
    if (!pFrame) {
        TimeLine(L"_tWinMain CMainFrameWnd !pFrame");
        updateThread.Stop();
        WaitEncryptVolumeMount();
        return 1;
    }
    if (!pFrame->CreateMain()) {
        // Without its layout the window cannot exist; an empty loop would hang.
        std::fprintf(stderr, "BrannockClient: the main window cannot be created (MainFrame.xml)\n");
        GetLogger(L"Time1")->Error(L"_tWinMain CMainFrameWnd Create failed");
        updateThread.Stop();
        // The mount's end looks at the frame.
        WaitEncryptVolumeMount();
        delete pFrame;
        CEncryptVolume::UnMountVolume();
        return 1;
    }
    TimeLine(L"_tWinMain CenterWindow");
    pFrame->CenterWindow();
    TimeLine(L"_tWinMain g_pFrame = pFrame");
    g_pFrame = pFrame;
    StartTransfers();
    TimeLine(L"_tWinMain CMainFrameWnd ShowModal");
    HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    TimeLine(L"CoInitializeEx");
    TimeLine(L"_tWinMain RegisterSoap");
    RegisterSoapComponents();
    pFrame->ShowModal();
    // Running transfers pause and are stored before the program ends.
    CTaskProcessingCenter::GetInstance()->Shutdown();
    // The update thread and the mount's end may still post to the main
    // window: they end first.
    updateThread.Stop();
    WaitEncryptVolumeMount();
    delete pFrame;
    signalExit.Stop();
    if (SUCCEEDED(com))
        CoUninitialize();
    EndProcessObjects();
    GetLogger(L"Time1")->Debug(L"_tWinMain正常结束 ");
    return 0;
}

int main()
{
    return wWinMain(GetModuleHandleW(nullptr), nullptr, nullptr, SW_SHOWNORMAL);
}
