// Text conversions of the contacts library. Unlike the shared ones they
// throw std::runtime_error on failure: "Error in conversion.", "Invalid
// UTF-8 sequence." or "La falla!" (the second pass disagreed).
#pragma once

#include <string>

namespace ZennortContactDll {

std::wstring ConvertAnsiToWide(const std::string& text);
std::string ConvertAnsiToUtf8(const std::string& text);
std::string ConvertWideToUtf8(const std::wstring& text);
std::wstring ConvertUtf8ToWide(const std::string& text);
std::string ConvertWideToOem(const std::wstring& text);
std::string ConvertUtf8ToOem(const std::string& text);

// The wide form of a UTF-8 column value; null reads as empty.
inline std::wstring Utf8Column(const char* value)
{
    if (!value || !*value)
        return std::wstring();
    // Plain ASCII (most columns of most records) widens as it is.
    const char* end = value;
    while (*end && static_cast<unsigned char>(*end) < 0x80)
        ++end;
    return *end ? ConvertUtf8ToWide(value) : std::wstring(value, end);
}

} // namespace ZennortContactDll
