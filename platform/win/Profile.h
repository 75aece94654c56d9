// GetPrivateProfileString: reads one value of an INI file (UTF-8, a BOM
// allowed). Sections and keys match without regard to ASCII letter case;
// blanks around names and values are dropped, one pair of quotes around a
// value too. Comments start with ';' or '#'.
#pragma once

#include "platform/win/WinTypes.h"

// Copies the value (or defaultValue when the file, section or key is missing)
// into buffer, cut to size - 1 characters and zero-terminated; returns the
// characters copied.
DWORD GetPrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR defaultValue, LPWSTR buffer, DWORD size,
                               LPCWSTR fileName);
inline DWORD GetPrivateProfileString(LPCWSTR section, LPCWSTR key, LPCWSTR defaultValue, LPWSTR buffer,
                                     DWORD size, LPCWSTR fileName)
{
    return GetPrivateProfileStringW(section, key, defaultValue, buffer, size, fileName);
}
