// File, folder and dialog helpers of the main program's windows. Paths are
// never cut to a fixed length. Dialog texts follow the system language
// (GetSystemDefaultLangID): English for 0x409, Chinese for 0x804.
#pragma once

#include "platform/dui/UIBase.h"
#include "platform/win/WinTypes.h"

#include <cstdint>
#include <string>
#include <vector>

namespace CommonFunction {

// Makes the folder before every "/" and then the whole path; the result is
// that of the last creation (so a path ending in "/" fails although every
// folder now exists).
BOOL CreateDirectoryTree(const std::wstring& path);
// A file or folder of exactly that name exists (a trailing "/" does not count).
bool PathExistsW(const wchar_t* path);

} // namespace CommonFunction

bool PathExists(DuiLib::CDuiString path);

// Deletes a file, or a folder with everything in it. A symbolic link is
// removed as a link, never followed. True when nothing is left of the path.
bool ShellDeletePath(std::wstring path);

// Multi-select open dialog with a Windows filter string ("Name\0*.eml\0\0");
// appends the chosen files, refusing each empty or unreadable one with
// message 10376.
void OpenFilesDialog(HWND owner, const wchar_t* filter, std::vector<std::wstring>& files);
// The same with "All Files(*.*)", without the size test.
void OpenAllFilesDialog(HWND owner, std::vector<std::wstring>& files);

// The chosen path, or empty. An existing file is confirmed with 10377 and
// kept: callers replace it only after their own write succeeded (temporary
// file and rename). A path that cannot be replaced so shows 10378 and the
// dialog opens again.
std::wstring SaveAsDialog(const std::wstring& proposedName, HWND owner);

// The chosen folder, or empty.
std::wstring ChooseFolderDialog(HWND owner);
bool BrowseForFolder(HWND owner, const DuiLib::CDuiString& title, DuiLib::CDuiString& folder);

// "" for 0, "%dB", then two decimals cut: "1.50KB", "3.20M", "1.00G", "2.00T".
std::wstring FormatFileSize(uint64_t size);
