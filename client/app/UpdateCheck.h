// The program's share of self-update: putting a downloaded updater in place
// at start-up, and the once-per-run check thread that refreshes the
// published service addresses, keeps VersionInfo.xml and the SM9 body
// template in line with them and offers a newer version.
#pragma once

#include "platform/dui/WinUser.h"
#include "client/app/UpdateCheckMessages.h"
#include "platform/win/WinTypes.h"

#include <functional>
#include <mutex>
#include <string>

// Folder of the files the program writes (VersionInfo.xml, config/Body.html,
// update/), with a trailing "/".
std::string UpdateDataFolder();
// The user-interface texts of the prompt (10308 caption, 10319 and 10320
// around the version).
std::wstring UpdatePromptText(unsigned id);

// Moves update/temp/ into update/ and removes it; true when nothing had to
// be done or the move succeeded.
bool UpdateUpdater();
// Fills CommonServerAddresses from the security center (section "common")
// and rewrites the update-server address of VersionInfo.xml when it differs.
// False when the check should stop.
bool RefreshServerAddresses();
// Points the first link of config/Body.html at SecureMailLinkTarget().
void UpdateSm9MailTemplate();
// True when the update server offers a newer version; version then holds
// its four numbers.
bool CheckNewVersion(std::wstring& version);
// The update server's answer (JSON with "appver"): true when it offers a
// version newer than localVersion, whose four numbers version then holds.
bool NewerVersionOffered(const std::wstring& answer, const std::string& localVersion, std::wstring& version);

// What the prompt waits for; read on the update thread while it polls and on
// the user-interface thread when the prompt is shown.
struct UpdatePromptState
{
    bool mailViewExists = true;
    bool signedIn = true;
    bool signInWindowExists = false;
    bool signInWindowBusy = false;
    bool mainWindowExists = true;
    bool accountChosen = true;
    HWND signInWindow = nullptr;
    HWND mainWindow = nullptr;
};

struct UpdateCheckHost
{
    // Must be safe to call from the update thread. Unset: ready at once.
    std::function<UpdatePromptState()> readState;
    // The main window's close handling; runs on the user-interface thread.
    std::function<void()> closeProgram;
};

class CUpdateCheckThread
{
public:
    CUpdateCheckThread() = default;
    ~CUpdateCheckThread() { Stop(); }
    CUpdateCheckThread(const CUpdateCheckThread&) = delete;
    CUpdateCheckThread& operator=(const CUpdateCheckThread&) = delete;

    // On the user-interface thread: makes the hidden window the prompt is
    // posted to, then starts the thread. False when either fails.
    bool Start(UpdateCheckHost host);
    // Asks the thread to end and waits for it (its waits end at once, its
    // requests are bounded); then the hidden window goes.
    void Stop();
    bool Running() const;
    // 111111 once the thread has ended.
    DWORD ExitCode() const;

    static constexpr DWORD kExitCode = 111111;
    static constexpr UINT kPromptMessage = kUpdatePromptMessage;
    static constexpr int kRequestTimeoutMs = 10000;

private:
    static unsigned __stdcall UpdateCheckThread(void* self);
    void Run();
    // False when the quit event came first.
    bool WaitForPrompt();
    bool Quit(DWORD ms);
    UpdatePromptState ReadState() const;
    LRESULT HandleMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    void ShowPrompt();

    UpdateCheckHost m_host;
    HANDLE m_quit = nullptr;
    HANDLE m_thread = nullptr;
    HWND m_window = nullptr;
    bool m_inPrompt = false;
    bool m_stopped = false;
    mutable std::mutex m_lock;
    std::wstring m_version;
    DWORD m_exitCode = 0;
};
