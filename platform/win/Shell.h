// The shell calls: opening a web address or a document with the desktop's
// default application (xdg-open), the user's special folders, program shortcuts
// (".desktop" files in place of ".lnk" links) and the connection state.
#pragma once

#include "platform/win/Kernel.h"
#include "platform/win/WinTypes.h"

#include <string>

// Show commands (the toolkit uses the same values).
#ifndef SW_HIDE
#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_NORMAL 1
#define SW_SHOW 5
#endif

#define SE_ERR_FNF 2
#define SE_ERR_ACCESSDENIED 5
#define SE_ERR_NOASSOC 31

// "open" (or no verb) of an http(s) address, or of an existing document or folder,
// through xdg-open. Programs are never started this way: a program file (see
// winport::IsProgramFile), parameters or another verb give SE_ERR_ACCESSDENIED;
// start programs with winport::StartProcess. Returns a value above 32 on success.
HINSTANCE ShellExecuteW(HWND hwnd, LPCWSTR lpOperation, LPCWSTR lpFile, LPCWSTR lpParameters,
                        LPCWSTR lpDirectory, INT nShowCmd);
inline HINSTANCE ShellExecute(HWND hwnd, LPCWSTR lpOperation, LPCWSTR lpFile, LPCWSTR lpParameters,
                              LPCWSTR lpDirectory, INT nShowCmd)
{
    return ShellExecuteW(hwnd, lpOperation, lpFile, lpParameters, lpDirectory, nShowCmd);
}

#define CSIDL_DESKTOP 0x0000
#define CSIDL_PROGRAMS 0x0002
#define CSIDL_PERSONAL 0x0005
#define CSIDL_APPDATA 0x001a
#define CSIDL_LOCAL_APPDATA 0x001c

// The desktop (XDG_DESKTOP_DIR of user-dirs.dirs, else ~/Desktop), the programs menu
// (~/.local/share/applications), documents (~/Documents), and the configuration and
// data folders. The folder is made when fCreate is set.
BOOL SHGetSpecialFolderPathW(HWND hwnd, LPWSTR pszPath, int csidl, BOOL fCreate);
inline BOOL SHGetSpecialFolderPath(HWND hwnd, LPWSTR pszPath, int csidl, BOOL fCreate)
{
    return SHGetSpecialFolderPathW(hwnd, pszPath, csidl, fCreate);
}

#define INTERNET_CONNECTION_MODEM 0x01u
#define INTERNET_CONNECTION_LAN 0x02u
#define INTERNET_CONNECTION_OFFLINE 0x20u

// True when a network interface other than loopback is up and has an address.
BOOL InternetGetConnectedState(LPDWORD lpdwFlags, DWORD dwReserved);
// Tests fix the probe's answer: 1 online, 0 offline, -1 the interfaces again.
void SetConnectedStateForTesting(int state);

namespace winport {

// True for a file the desktop could run: an execute bit; program content by
// its first bytes (ELF, PE, Mach-O, "#!"); a program, installer, shortcut or
// script by extension; or a program MIME type from the content-type probe.
bool IsProgramFile(const std::string& path);
// The desktop's MIME type of a file, "" when unknown. The toolkit layer sets
// it at load; without one only the other tests apply.
using ContentTypeProbe = std::string (*)(const std::string& path);
void SetContentTypeProbe(ContentTypeProbe probe);

// The user's data folder: XDG_DATA_HOME when it is absolute, else
// ~/.local/share; empty without a home. Not cut at MAX_PATH.
std::string UserDataFolder();

// Writes (replacing) "<folder>/<name>.desktop" that starts target in workingFolder.
// False when the file cannot be written or a text holds a control character.
bool WriteShortcut(const std::wstring& folder, const std::wstring& name, const std::wstring& target,
                   const std::wstring& workingFolder, const std::wstring& description);

// The Exec value of a desktop entry that starts one program path with no arguments.
std::string DesktopExecValue(const std::string& program);

} // namespace winport
