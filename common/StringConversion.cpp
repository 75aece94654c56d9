/*
 * Converts text between wide, ANSI, UTF-8 and other code pages. The code page functions go through
 * ToWide and FromWide, which call the system routine once to measure and once to fill, while the
 * plain UTF-8 functions use the winport codec. Utf8ToAnsi and AnsiToUtf8 have no direct route and
 * pass through wide text. CStringConversion only forwards to the free functions.
 */
#include "common/StringConversion.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <vector>

#include "platform/win/CodePage.h"
#include "platform/win/Utf8Codec.h"

namespace {

// The length -1 makes the routine count the terminator too, so "abc" measures as 4. The result is
// then built from the pointer, which drops that terminator again.
std::wstring ToWide(unsigned codePage, const char* text, DWORD flags)
{
    if (!text || !*text)
        return std::wstring();
    int n = MultiByteToWideChar(codePage, flags, text, -1, nullptr, 0);
    if (n <= 0)
        return std::wstring();
    std::vector<wchar_t> buf(n + 1, 0);
    // The second call must write exactly the measured count; anything else is treated as a failed
    // conversion.
    if (MultiByteToWideChar(codePage, flags, text, -1, buf.data(), n) != n)
        return std::wstring();
    return std::wstring(buf.data());
}

std::string FromWide(unsigned codePage, const wchar_t* text, DWORD flags)
{
    if (!text || !*text)
        return std::string();
    int n = WideCharToMultiByte(codePage, flags, text, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 0)
        return std::string();
    std::vector<char> buf(n + 1, 0);
    if (WideCharToMultiByte(codePage, flags, text, -1, buf.data(), n, nullptr, nullptr) != n)
        return std::string();
    return std::string(buf.data());
}

} // namespace

std::string WideToCodePage(unsigned codePage, const wchar_t* text)
{
    return FromWide(codePage, text, 0);
}

std::wstring CodePageToWide(unsigned codePage, const char* text)
{
    return ToWide(codePage, text, 0);
}

// The flag makes the system routine fail on invalid input instead of replacing it, and FromWide
// turns that failure into an empty string.
std::string WideToCodePageStrict(unsigned codePage, const std::wstring& text)
{
    return FromWide(codePage, text.c_str(), WC_ERR_INVALID_CHARS);
}

std::wstring CodePageToWideStrict(unsigned codePage, const std::string& text)
{
    if (codePage != 1200)
        return ToWide(codePage, text.c_str(), MB_ERR_INVALID_CHARS);
    // UTF-16 bytes hold zero bytes and the string ends with only one: convert
    // by length, never by searching for a two-byte NUL past the end.
    if (text.empty() || text.size() > static_cast<size_t>(INT_MAX))
        return std::wstring();
    // The cast cannot overflow, because texts longer than INT_MAX have already been turned away.
    int size = static_cast<int>(text.size());
    int n = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
    if (n <= 0)
        return std::wstring();
    // With an explicit length no terminator is counted, so n is the exact text size and zero
    // characters inside the text are kept.
    std::wstring out(static_cast<size_t>(n), L'\0');
    if (MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text.data(), size, out.data(), n) != n)
        return std::wstring();
    return out;
}

std::string WideToAnsi(const std::wstring& text)
{
    return FromWide(CP_ACP, text.c_str(), 0);
}

std::wstring AnsiToWide(const std::string& text)
{
    return ToWide(CP_ACP, text.c_str(), 0);
}

std::string WideToUtf8(const std::wstring& text)
{
    return winport::WideToUtf8(text.c_str());
}

std::wstring Utf8ToWide(const std::string& text)
{
    return winport::Utf8ToWide(text.c_str());
}

std::string Utf8ToAnsi(const std::string& text)
{
    std::wstring wide = winport::Utf8ToWide(text.c_str());
    // If the first step gave nothing, wide is empty and FromWide returns an empty string without
    // calling the system.
    return FromWide(CP_ACP, wide.c_str(), 0);
}

std::string AnsiToUtf8(const std::string& text)
{
    std::wstring wide = ToWide(CP_ACP, text.c_str(), 0);
    return winport::WideToUtf8(wide.c_str());
}

std::string WideToAnsiPtr(const wchar_t* text)
{
    return FromWide(CP_ACP, text, 0);
}

char* WideToAnsiNew(const wchar_t* text)
{
    std::string s = FromWide(CP_ACP, text, 0);
    char* out = new char[s.size() + 1];
    // The extra byte copies the terminator along with the text.
    std::memcpy(out, s.c_str(), s.size() + 1);
    return out;
}

std::string CStringConversion::AnsiToUtf8(const std::string& text) const
{
    // The leading :: selects the free function; without it the member would call itself forever.
    return ::AnsiToUtf8(text);
}

std::string CStringConversion::Utf8ToAnsi(const std::string& text) const
{
    return ::Utf8ToAnsi(text);
}
