// Conversions between wide text, the ANSI code page (UTF-8 on this system)
// and UTF-8. Each stops at the input's first NUL and returns an empty string
// when the input is empty or cannot be converted.
#pragma once

#include <string>

std::string WideToAnsi(const std::wstring& text);
std::wstring AnsiToWide(const std::string& text);
std::string WideToUtf8(const std::wstring& text);
std::wstring Utf8ToWide(const std::string& text);
std::string Utf8ToAnsi(const std::string& text);
std::string AnsiToUtf8(const std::string& text);
std::string WideToAnsiPtr(const wchar_t* text);
// A new[]-allocated NUL-terminated copy; the caller releases it with delete[].
// An empty or unconvertible input gives a buffer holding only the NUL.
char* WideToAnsiNew(const wchar_t* text);

// Wide text to/from bytes of any code page (CP_ACP, CP_UTF8, 936, ...).
// Invalid input is replaced (U+FFFD, or "?" in the target code page), as the
// system routines do without flags.
std::string WideToCodePage(unsigned codePage, const wchar_t* text);
std::wstring CodePageToWide(unsigned codePage, const char* text);
// The same, but an input that does not convert exactly gives an empty result.
std::string WideToCodePageStrict(unsigned codePage, const std::wstring& text);
std::wstring CodePageToWideStrict(unsigned codePage, const std::string& text);

// The converter the stored-text cipher and the web requests use.
class CStringConversion
{
public:
    virtual ~CStringConversion() = default;
    std::string AnsiToUtf8(const std::string& text) const;
    std::string Utf8ToAnsi(const std::string& text) const;
};
