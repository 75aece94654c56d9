// Count-checked wide formatting into a caller's buffer. The program never
// calls setlocale, so numbers use the C locale's decimal point.
#pragma once

#include <cstddef>
#include <string>

// Formats into buffer (count characters, terminator included); the result is
// always terminated. Returns the characters written, -1 when cut short.
int SwprintfCount(wchar_t* buffer, size_t count, const wchar_t* format, ...);

// The same into a text of at most 259 characters.
std::wstring FormatCount(const wchar_t* format, ...);
