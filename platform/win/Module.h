// The program's own path and dynamic loading of libraries. Libraries are loaded by
// absolute path from the program folder (the folder of the executable) or below it,
// never through the system's search path: a bare name such as "PellomirEN" or
// "PellomirEN.dll" is looked up beside the program as "PellomirEN.so" or
// "libPellomirEN.so", and an absolute path outside the program folder is refused.
#pragma once

#include "platform/win/Kernel.h"
#include "platform/win/WinTypes.h"

#include <string>

// The executable's path (hModule null) or a loaded library's path. Returns the length
// copied without the NUL; a buffer too small gets the truncated, NUL-terminated path,
// the return value nSize and ERROR_INSUFFICIENT_BUFFER.
DWORD GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize);
DWORD GetModuleFileNameA(HMODULE hModule, LPSTR lpFilename, DWORD nSize);
inline DWORD GetModuleFileName(HMODULE hModule, LPWSTR lpFilename, DWORD nSize)
{
    return GetModuleFileNameW(hModule, lpFilename, nSize);
}
// The executable's own module for a null name; other names give null.
HMODULE GetModuleHandleW(LPCWSTR lpModuleName);
inline HMODULE GetModuleHandle(LPCWSTR lpModuleName)
{
    return GetModuleHandleW(lpModuleName);
}

HMODULE LoadLibraryW(LPCWSTR lpLibFileName);
HMODULE LoadLibraryA(LPCSTR lpLibFileName);
inline HMODULE LoadLibrary(LPCWSTR lpLibFileName)
{
    return LoadLibraryW(lpLibFileName);
}
FARPROC GetProcAddress(HMODULE hModule, LPCSTR lpProcName);
BOOL FreeLibrary(HMODULE hLibModule);

// Texts of a resource library (PellomirEN, PellomirCH). Such a library exports
//   extern "C" const wchar_t* BrannockResourceString(unsigned id);
// giving the text of an identifier, or null when it has none.
// Copies at most cchBufferMax - 1 characters and a NUL and returns the count copied
// (0 when the text is missing). With cchBufferMax 0 the buffer receives a pointer to
// the library's own read-only text instead, and the text's length is returned.
int LoadStringW(HINSTANCE hInstance, UINT uID, LPWSTR lpBuffer, int cchBufferMax);
inline int LoadString(HINSTANCE hInstance, UINT uID, LPWSTR lpBuffer, int cchBufferMax)
{
    return LoadStringW(hInstance, uID, lpBuffer, cchBufferMax);
}
// The same text as UTF-8: at most cchBufferMax - 1 bytes and a NUL, cut only
// between characters; returns the bytes copied (0 when the text is missing or
// the buffer has no room).
int LoadStringA(HINSTANCE hInstance, UINT uID, LPSTR lpBuffer, int cchBufferMax);

namespace winport {
// The folder of the running executable, without a trailing slash.
std::string ProgramFolderUtf8();
// The file `name` beside the library or program whose code or data holds
// `address` (a module that ships beside it, in the build folder and in a
// copied or installed program folder alike); the bare name when the loader
// cannot tell that file.
std::string FileBesideModuleOf(const void* address, const std::string& name);
} // namespace winport
