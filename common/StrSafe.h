// Bounded wide formatting and copying with the contract of the Windows SDK
// functions of the same names: the destination is always terminated, a cut
// result is reported, and a bad size writes nothing.
//
// Formats follow the Windows wide conventions: %s and %c take wide
// arguments, %S and %C narrow ones (the C library reads them the other way).
#pragma once

#include "platform/win/WinTypes.h"

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>

#define STRSAFE_E_INVALID_PARAMETER ((HRESULT)(int32_t)0x80070057u)
#define STRSAFE_E_INSUFFICIENT_BUFFER ((HRESULT)(int32_t)0x8007007Au)
#define STRSAFE_MAX_CCH 0x7FFFFFFF

// A rejected format gives an empty text and STRSAFE_E_INVALID_PARAMETER.
// Sizes of 0 or above STRSAFE_MAX_CCH are refused.
HRESULT StringCchPrintfW(wchar_t* pszDest, size_t cchDest, const wchar_t* pszFormat, ...);
HRESULT StringCchVPrintfW(wchar_t* pszDest, size_t cchDest, const wchar_t* pszFormat, va_list argList);
HRESULT StringCchCopyW(wchar_t* pszDest, size_t cchDest, const wchar_t* pszSrc);

// The whole formatted text, unbounded; false (and an empty text) when the
// format or an argument is rejected.
bool FormatWideV(const wchar_t* pszFormat, va_list argList, std::wstring& out);
// A Windows wide format rewritten for the C library's wide formatter.
std::wstring WindowsWideFormatToLibc(const wchar_t* pszFormat);
