// Files and folders of the Windows API subset on POSIX paths ("/" separators).
// Attributes: a folder is FILE_ATTRIBUTE_DIRECTORY, a file without write permission
// FILE_ATTRIBUTE_READONLY, a name starting with "." FILE_ATTRIBUTE_HIDDEN.
// Searches match the last path component case-insensitively, with "*" and "?",
// "*.*" matching every name; a folder search lists "." and "..".
#pragma once

#include "platform/win/Kernel.h"
#include "platform/win/WinTypes.h"

#include <string>

#define FILE_ATTRIBUTE_READONLY 0x00000001u
#define FILE_ATTRIBUTE_HIDDEN 0x00000002u
#define FILE_ATTRIBUTE_SYSTEM 0x00000004u
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010u
#define FILE_ATTRIBUTE_ARCHIVE 0x00000020u
#define FILE_ATTRIBUTE_NORMAL 0x00000080u
#define INVALID_FILE_ATTRIBUTES 0xFFFFFFFFu

#define MOVEFILE_REPLACE_EXISTING 0x00000001u
#define MOVEFILE_COPY_ALLOWED 0x00000002u
#define MOVEFILE_DELAY_UNTIL_REBOOT 0x00000004u
#define MOVEFILE_WRITE_THROUGH 0x00000008u

struct WIN32_FIND_DATAW
{
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD dwReserved0;
    DWORD dwReserved1;
    WCHAR cFileName[MAX_PATH];
    WCHAR cAlternateFileName[14];
};
typedef WIN32_FIND_DATAW WIN32_FIND_DATA;
typedef WIN32_FIND_DATAW* LPWIN32_FIND_DATAW;
typedef WIN32_FIND_DATAW* LPWIN32_FIND_DATA;

// INVALID_HANDLE_VALUE with ERROR_FILE_NOT_FOUND (nothing matched) or
// ERROR_PATH_NOT_FOUND (no such folder). Names longer than MAX_PATH - 1 are left out.
HANDLE FindFirstFileW(LPCWSTR lpFileName, LPWIN32_FIND_DATAW lpFindFileData);
inline HANDLE FindFirstFile(LPCWSTR lpFileName, LPWIN32_FIND_DATAW lpFindFileData)
{
    return FindFirstFileW(lpFileName, lpFindFileData);
}
// FALSE with ERROR_NO_MORE_FILES after the last entry.
BOOL FindNextFileW(HANDLE hFindFile, LPWIN32_FIND_DATAW lpFindFileData);
inline BOOL FindNextFile(HANDLE hFindFile, LPWIN32_FIND_DATAW lpFindFileData)
{
    return FindNextFileW(hFindFile, lpFindFileData);
}
BOOL FindClose(HANDLE hFindFile);
// The find data of one path, as a listing of its folder gives it (links
// followed where they lead somewhere); FALSE when it cannot be read.
BOOL GetFindDataW(LPCWSTR path, LPWIN32_FIND_DATAW data);

// Copies content, permissions and modification time.
BOOL CopyFileW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName, BOOL bFailIfExists);
inline BOOL CopyFile(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName, BOOL bFailIfExists)
{
    return CopyFileW(lpExistingFileName, lpNewFileName, bFailIfExists);
}
// Fails when the target exists; a file (not a folder) moves across file systems by copy.
BOOL MoveFileW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName);
inline BOOL MoveFile(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName)
{
    return MoveFileW(lpExistingFileName, lpNewFileName);
}
// MOVEFILE_DELAY_UNTIL_REBOOT does not exist here and fails with ERROR_NOT_SUPPORTED.
BOOL MoveFileExW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName, DWORD dwFlags);
inline BOOL MoveFileEx(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName, DWORD dwFlags)
{
    return MoveFileExW(lpExistingFileName, lpNewFileName, dwFlags);
}
// A read-only file is not deleted (ERROR_ACCESS_DENIED), as on the original.
BOOL DeleteFileW(LPCWSTR lpFileName);
inline BOOL DeleteFile(LPCWSTR lpFileName)
{
    return DeleteFileW(lpFileName);
}
BOOL CreateDirectoryW(LPCWSTR lpPathName, LPSECURITY_ATTRIBUTES lpSecurityAttributes);
inline BOOL CreateDirectory(LPCWSTR lpPathName, LPSECURITY_ATTRIBUTES lpSecurityAttributes)
{
    return CreateDirectoryW(lpPathName, lpSecurityAttributes);
}
BOOL RemoveDirectoryW(LPCWSTR lpPathName);
inline BOOL RemoveDirectory(LPCWSTR lpPathName)
{
    return RemoveDirectoryW(lpPathName);
}
DWORD GetFileAttributesW(LPCWSTR lpFileName);
inline DWORD GetFileAttributes(LPCWSTR lpFileName)
{
    return GetFileAttributesW(lpFileName);
}
// Only FILE_ATTRIBUTE_READONLY has an effect: it clears or restores the write permissions.
BOOL SetFileAttributesW(LPCWSTR lpFileName, DWORD dwFileAttributes);
inline BOOL SetFileAttributes(LPCWSTR lpFileName, DWORD dwFileAttributes)
{
    return SetFileAttributesW(lpFileName, dwFileAttributes);
}
BOOL PathFileExistsW(LPCWSTR pszPath);
inline BOOL PathFileExists(LPCWSTR pszPath)
{
    return PathFileExistsW(pszPath);
}
// Space of the file system that holds the folder; any out pointer may be null.
BOOL GetDiskFreeSpaceExW(LPCWSTR lpDirectoryName, PULARGE_INTEGER lpFreeBytesAvailableToCaller,
                         PULARGE_INTEGER lpTotalNumberOfBytes, PULARGE_INTEGER lpTotalNumberOfFreeBytes);
inline BOOL GetDiskFreeSpaceEx(LPCWSTR lpDirectoryName, PULARGE_INTEGER lpFreeBytesAvailableToCaller,
                               PULARGE_INTEGER lpTotalNumberOfBytes, PULARGE_INTEGER lpTotalNumberOfFreeBytes)
{
    return GetDiskFreeSpaceExW(lpDirectoryName, lpFreeBytesAvailableToCaller, lpTotalNumberOfBytes,
                               lpTotalNumberOfFreeBytes);
}

// Narrow (UTF-8) forms.
BOOL CopyFileA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName, BOOL bFailIfExists);
BOOL MoveFileA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName);
BOOL DeleteFileA(LPCSTR lpFileName);
BOOL CreateDirectoryA(LPCSTR lpPathName, LPSECURITY_ATTRIBUTES lpSecurityAttributes);
BOOL RemoveDirectoryA(LPCSTR lpPathName);
DWORD GetFileAttributesA(LPCSTR lpFileName);
BOOL PathFileExistsA(LPCSTR pszPath);

namespace winport {
// Takes every execute bit off a file, so that a copy of outside content can
// never be run. False when the file cannot be changed.
bool RemoveExecuteBits(const std::wstring& path);
} // namespace winport
