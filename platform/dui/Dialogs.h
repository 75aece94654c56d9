// The open, save and choose-folder dialogs (GTK file chooser) and the plain
// message box. They wait in the toolkit loop, so posted messages and timers
// keep flowing. Offscreen, each call is recorded and answered from a queue
// that tests fill (Offscreen::QueueDialogAnswer); without an answer it is
// cancelled.
#pragma once

#include "platform/dui/WinUser.h"

#include <string>
#include <vector>

#define MB_OK 0x00000000u
#define MB_OKCANCEL 0x00000001u
#define MB_ABORTRETRYIGNORE 0x00000002u
#define MB_YESNOCANCEL 0x00000003u
#define MB_YESNO 0x00000004u
#define MB_RETRYCANCEL 0x00000005u
#define MB_ICONHAND 0x00000010u
#define MB_ICONERROR MB_ICONHAND
#define MB_ICONQUESTION 0x00000020u
#define MB_ICONEXCLAMATION 0x00000030u
#define MB_ICONWARNING MB_ICONEXCLAMATION
#define MB_ICONASTERISK 0x00000040u
#define MB_ICONINFORMATION MB_ICONASTERISK
#define MB_DEFBUTTON2 0x00000100u
#define MB_TOPMOST 0x00040000u

int MessageBoxW(HWND hWnd, LPCWSTR lpText, LPCWSTR lpCaption, UINT uType);
inline int MessageBox(HWND hWnd, LPCWSTR lpText, LPCWSTR lpCaption, UINT uType)
{
    return MessageBoxW(hWnd, lpText, lpCaption, uType);
}

namespace DuiLib {

struct FileDialogFilter
{
    std::wstring name;     // "Mail files"
    std::wstring patterns; // "*.eml;*.msg"
};

// A Windows filter string ("Mail\0*.eml\0All\0*.*\0\0", given with its length)
// as filters.
std::vector<FileDialogFilter> DuiParseFilterString(const wchar_t* filter, size_t length);

bool DuiOpenFileDialog(HWND owner, const std::wstring& title, const std::vector<FileDialogFilter>& filters,
                       bool multiSelect, std::vector<std::wstring>& paths, const std::wstring& folder = L"");
// Asks before an existing file is replaced, unless the caller asks itself
// (confirmOverwrite false).
bool DuiSaveFileDialog(HWND owner, const std::wstring& title, const std::vector<FileDialogFilter>& filters,
                       const std::wstring& defaultName, std::wstring& path, const std::wstring& folder = L"",
                       bool confirmOverwrite = true);
bool DuiChooseFolderDialog(HWND owner, const std::wstring& title, std::wstring& path,
                           const std::wstring& folder = L"");

namespace Offscreen {

struct DialogCall
{
    std::wstring kind; // "open", "save", "folder", "message"
    std::wstring title;
    std::wstring text; // message text, or the default file name
    std::vector<FileDialogFilter> filters;
    bool multiSelect = false;
    UINT type = 0; // message box type
};

std::vector<DialogCall>& DialogCalls();
// The next file dialog returns paths (empty: cancelled).
void QueueDialogAnswer(std::vector<std::wstring> paths);
// The next message box returns id (IDOK, IDYES, ...).
void QueueMessageBoxAnswer(int id);

} // namespace Offscreen

} // namespace DuiLib
