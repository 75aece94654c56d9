// A small panel library loaded by the layer tests the way the program loads
// its panel libraries: by name from the program folder. It builds a window
// under the host's window and uses the host's logger, settings and toolkit.
#pragma once

#include "platform/dui/WinUser.h"
#include "platform/win/Export.h"
#include "platform/win/WinTypes.h"

#include <string>

class CLogger;

extern "C" {
// Creates the panel's child window under host; null when host is no window.
MAIL_EXPORT HWND ProbeCreatePanel(HWND host);
MAIL_EXPORT void ProbeDestroyPanel();
// Starts a worker that posts msg (wParam 1) and then sends msg (wParam 2) to
// host, stores what the send returned and sets done (an event of the host).
// Returns the worker's thread handle; the caller closes it.
MAIL_EXPORT HANDLE ProbeStartWorker(HWND host, UINT msg, HANDLE done);
MAIL_EXPORT LRESULT ProbeLastSendResult();
// An auto-reset event made by the library, set once by its own thread
// (ProbeDestroyPanel waits for that thread).
MAIL_EXPORT HANDLE ProbeMakeSignalledEvent();
MAIL_EXPORT CLogger* ProbeLogger(const wchar_t* name);
// The deployment value of key as the library reads it ("" when missing).
MAIL_EXPORT bool ProbeDeploymentValue(const char* key, char* out, int size);
MAIL_EXPORT bool ProbeResourcePath(wchar_t* out, int size);
}

// The panel's own message: answered with the panel's parent window.
constexpr UINT WM_PROBE_PARENT = WM_USER + 0x321;

typedef HWND (*PFN_ProbeCreatePanel)(HWND);
typedef void (*PFN_ProbeDestroyPanel)();
typedef HANDLE (*PFN_ProbeStartWorker)(HWND, UINT, HANDLE);
typedef LRESULT (*PFN_ProbeLastSendResult)();
typedef HANDLE (*PFN_ProbeMakeSignalledEvent)();
typedef CLogger* (*PFN_ProbeLogger)(const wchar_t*);
typedef bool (*PFN_ProbeDeploymentValue)(const char*, char*, int);
typedef bool (*PFN_ProbeResourcePath)(wchar_t*, int);
