// Paths, debug traces and whole-file reads and writes. Paths are POSIX paths
// with "/" separators; wide paths reach the file system as UTF-8.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <string>

// The separator every path helper writes.
inline constexpr char kPathSep = '/';
inline constexpr wchar_t kPathSepW = L'/';

// dir + name with exactly one separator between them; an empty dir gives name.
std::string PathJoinA(const std::string& dir, const std::string& name);
std::wstring PathJoinW(const std::wstring& dir, const std::wstring& name);
// The path with one trailing separator (an empty path stays empty).
std::string WithTrailingSepA(const std::string& path);
std::wstring WithTrailingSepW(const std::wstring& path);
// The file-system form of a wide path.
std::string NativePath(const std::wstring& path);

// True for a folder that is not a symbolic link. A trailing separator would
// make the system follow a link, so it is not looked at.
bool IsRealFolderPath(const std::string& nativePath);

// Formatted text to the debugger output (stderr while BRANNOCK_DEBUG is set),
// cut at 600 characters. In DebugTraceW, as in the wide Windows formatters,
// %s and %c take wide arguments and %S and %C narrow ones.
void DebugTraceA(const char* format, ...) __attribute__((format(printf, 1, 2)));
void DebugTraceW(const wchar_t* format, ...);
// DebugTraceA with another buffer size (the text is cut to one less).
void DebugTraceBoundedV(size_t bufferSize, const char* format, va_list args);
// Writes finished trace text as it stands.
void WriteDebugOutput(const std::string& text);

// The executable's full path, read from the kernel; empty when unknown.
std::string GetProgramPathA();
// The program folder with a trailing separator, computed once.
const std::string& GetModuleDirA();
const std::wstring& GetModuleDirW();

// Text after the last "."; empty when there is none.
std::wstring GetFileExtW(const std::wstring& name);
std::string GetFileExtA(const std::string& name);
// Text after the last separator; the whole path when there is none.
std::wstring GetFileNameW(const std::wstring& path);
// The path up to and including its last separator; empty when there is none.
std::wstring GetFileDirW(const std::wstring& path);
// Text after the first "@"; the whole text when there is none.
std::string TextAfterAt(const std::string& text);

// Deletes the plain files of a folder, its sub-folders too when recurse is
// set, and then the folder itself. Names beginning with "." stay. Symbolic
// links are removed as links, never followed. True when the folder is gone.
bool DeleteFolderRecursive(const std::wstring& path, bool recurse);

// Whole-file read (files over 100 MiB are refused) and write.
bool ReadFileBinary(const std::wstring& path, std::string& out);
bool WriteFileBinary(const std::wstring& path, const std::string& data);
