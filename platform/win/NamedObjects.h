// Mutexes and events shared between the processes of one user, made by giving a
// name to CreateMutex or CreateEvent (Sync.h). Within a process one name is one
// object. Across processes the object lives in small files of the user's runtime
// directory: ownership of a named mutex is an flock on its file (released by the
// system when the holder dies, which the next owner sees as WAIT_ABANDONED), and
// a named event's state sits in a shared mapping of its file. Waits that include
// named objects look at them every few milliseconds.
// CreateMutex/CreateEvent report ERROR_ALREADY_EXISTS when any process of the user
// holds the name open.
#pragma once

#include "platform/win/Sync.h"
#include "platform/win/WinTypes.h"

#include <string>

#define SYNCHRONIZE 0x00100000u
#define EVENT_MODIFY_STATE 0x0002u
#define EVENT_ALL_ACCESS 0x1F0003u
#define MUTEX_MODIFY_STATE 0x0001u
#define MUTEX_ALL_ACCESS 0x1F0001u

// Open an existing named object; null with ERROR_FILE_NOT_FOUND when no process holds it.
HANDLE OpenEventW(DWORD dwDesiredAccess, BOOL bInheritHandle, LPCWSTR lpName);
inline HANDLE OpenEvent(DWORD dwDesiredAccess, BOOL bInheritHandle, LPCWSTR lpName)
{
    return OpenEventW(dwDesiredAccess, bInheritHandle, lpName);
}
HANDLE OpenMutexW(DWORD dwDesiredAccess, BOOL bInheritHandle, LPCWSTR lpName);
inline HANDLE OpenMutex(DWORD dwDesiredAccess, BOOL bInheritHandle, LPCWSTR lpName)
{
    return OpenMutexW(dwDesiredAccess, bInheritHandle, lpName);
}

namespace winport {
// The folder of the named-object files: $XDG_RUNTIME_DIR/brannock, else
// /tmp/brannock-<uid>; created with mode 0700 and refused when another user owns it.
// Empty when it cannot be made.
std::string NamedObjectFolder();
} // namespace winport
