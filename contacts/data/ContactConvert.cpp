/*
 * Converts text between wide, ANSI, UTF-8 and OEM forms through two shared helpers that measure
 * first and convert second. Narrow-to-narrow conversions go by way of wide text, so a throw from
 * either half reaches the caller. Text is passed as NUL-terminated, so anything after an embedded
 * NUL is dropped.
 */
#include "contacts/data/ContactConvert.h"

#include "platform/win/CodePage.h"
#include "platform/win/Kernel.h"

#include <stdexcept>
#include <vector>

namespace ZennortContactDll {
namespace {

constexpr DWORD kNoUnicodeTranslation = 1113;

std::wstring ToWide(unsigned codePage, const std::string& text)
{
    // The length -1 counts the terminator too: "abc" measures 4 and empty text 1.
    int n = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text.c_str(), -1, nullptr, 0);
    // Through the NUL, so only bytes that do not convert measure 0.
    if (n == 0)
        throw std::runtime_error("Invalid UTF-8 sequence.");
    std::vector<wchar_t> buffer(static_cast<size_t>(n), 0);
    if (MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text.c_str(), -1, buffer.data(), n) != n)
        throw std::runtime_error("La falla!");
    // Built from the pointer, so the counted terminator stays out of the string's length.
    return std::wstring(buffer.data());
}

// invalidMessage only picks the wording: with it, error 1113 reads "Invalid UTF-8 sequence.";
// otherwise a failed measure reads "Error in conversion."
std::string FromWide(unsigned codePage, const std::wstring& text, bool invalidMessage)
{
    int n = WideCharToMultiByte(codePage, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (n == 0)
        throw std::runtime_error(invalidMessage && GetLastError() == kNoUnicodeTranslation
                                     ? "Invalid UTF-8 sequence."
                                     : "Error in conversion.");
    std::vector<char> buffer(static_cast<size_t>(n), 0);
    if (WideCharToMultiByte(codePage, 0, text.c_str(), -1, buffer.data(), n, nullptr, nullptr) != n)
        throw std::runtime_error("La falla!");
    return std::string(buffer.data());
}

} // namespace

std::wstring ConvertAnsiToWide(const std::string& text)
{
    return ToWide(CP_ACP, text);
}
std::string ConvertAnsiToUtf8(const std::string& text)
{
    return ConvertWideToUtf8(ConvertAnsiToWide(text));
}
std::string ConvertWideToUtf8(const std::wstring& text)
{
    return FromWide(CP_UTF8, text, false);
}
std::wstring ConvertUtf8ToWide(const std::string& text)
{
    return ToWide(CP_UTF8, text);
}
std::string ConvertWideToOem(const std::wstring& text)
{
    return FromWide(CP_OEMCP, text, true);
}
std::string ConvertUtf8ToOem(const std::string& text)
{
    return ConvertWideToOem(ConvertUtf8ToWide(text));
}

} // namespace ZennortContactDll
