// Code-page conversion of the Windows API subset, on iconv. The ANSI code
// page (CP_ACP) is UTF-8 on this system; 936 is GBK, 54936 GB18030, 1200
// UTF-16LE. Counts and the -1 "through the NUL" convention follow the Windows
// routines: an output size of 0 measures, a result of 0 is a failure.
#pragma once

#include "platform/win/WinTypes.h"

#ifndef CP_ACP
#define CP_ACP 0
#endif
#ifndef CP_OEMCP
#define CP_OEMCP 1
#endif
#ifndef CP_THREAD_ACP
#define CP_THREAD_ACP 3
#endif
#ifndef CP_UTF8
#define CP_UTF8 65001
#endif
#ifndef CP_GBK
#define CP_GBK 936
#endif
#ifndef CP_GB18030
#define CP_GB18030 54936
#endif
#ifndef CP_UTF16LE
#define CP_UTF16LE 1200
#endif
#ifndef CP_USASCII
#define CP_USASCII 20127
#endif
#ifndef MB_ERR_INVALID_CHARS
#define MB_ERR_INVALID_CHARS 0x00000008
#endif
#ifndef WC_ERR_INVALID_CHARS
#define WC_ERR_INVALID_CHARS 0x00000080
#endif

#ifndef LPBOOL_DEFINED
#define LPBOOL_DEFINED
typedef BOOL* LPBOOL;
#endif

// Bytes of the given code page to wide characters. Without
// MB_ERR_INVALID_CHARS an invalid byte becomes U+FFFD; with it the call fails.
int MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr, int cbMultiByte,
                        LPWSTR lpWideCharStr, int cchWideChar);

// Wide characters to bytes of the given code page. A character the code page
// cannot hold becomes the default character ("?" when none is given; U+FFFD
// for UTF-8, which takes no default character), and *lpUsedDefaultChar is set.
// With WC_ERR_INVALID_CHARS such a character makes the call fail.
int WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr, int cchWideChar,
                        LPSTR lpMultiByteStr, int cbMultiByte, LPCSTR lpDefaultChar,
                        LPBOOL lpUsedDefaultChar);
