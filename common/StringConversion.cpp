#include "common/StringConversion.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <vector>

#include "platform/win/CodePage.h"
#include "platform/win/Utf8Codec.h"

namespace {

std::wstring ToWide(unsigned codePage, const char* text, DWORD flags)
{
    if (!text || !*text)
        return std::wstring();
    int n = MultiByteToWideChar(codePage, flags, text, -1, nullptr, 0);
    if (n <= 0)
        return std::wstring();
    std::vector<wchar_t> buf(n + 1, 0);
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

constexpr wchar_t kReplacement = 0xFFFD;

// UTF-8 and the 32-bit wide form convert directly: no converter to open per
// call. Same results as the code-page road: up to the first NUL, each byte
// that starts no well-formed sequence becomes one U+FFFD.
std::wstring Utf8ToWideDirect(const char* text)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    const auto* end = p + std::strlen(text);
    std::wstring out;
    out.reserve(end - p);
    while (p < end) {
        // Runs of ASCII, most of any mail, are widened in one step.
        const auto* run = p;
        while (p < end && *p < 0x80)
            ++p;
        if (p > run)
            out.append(run, p);
        if (p == end)
            break;
        wchar_t v = 0;
        const size_t len = winport::Utf8SequenceAt(p, end, v);
        out.push_back(len ? v : kReplacement);
        p += len ? len : 1;
    }
    return out;
}

// Up to the first NUL; a surrogate or a value past 0x7FFFFFFF becomes U+FFFD's bytes.
std::string WideToUtf8Direct(const wchar_t* text)
{
    const wchar_t* end = text + std::wcslen(text);
    std::string out;
    out.reserve(end - text);
    while (text < end) {
        const wchar_t* run = text;
        while (text < end && static_cast<uint32_t>(*text) < 0x80)
            ++text;
        if (text > run) {
            const size_t at = out.size();
            out.resize(at + (text - run));
            char* d = &out[at];
            for (; run < text; ++run)
                *d++ = static_cast<char>(*run);
        }
        if (text == end)
            break;
        if (!winport::AppendUtf8(static_cast<uint32_t>(*text), out))
            winport::AppendUtf8(kReplacement, out);
        ++text;
    }
    return out;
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
    int size = static_cast<int>(text.size());
    int n = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
    if (n <= 0)
        return std::wstring();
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
    return WideToUtf8Direct(text.c_str());
}

std::wstring Utf8ToWide(const std::string& text)
{
    return Utf8ToWideDirect(text.c_str());
}

std::string Utf8ToAnsi(const std::string& text)
{
    std::wstring wide = Utf8ToWideDirect(text.c_str());
    return FromWide(CP_ACP, wide.c_str(), 0);
}

std::string AnsiToUtf8(const std::string& text)
{
    std::wstring wide = ToWide(CP_ACP, text.c_str(), 0);
    return WideToUtf8Direct(wide.c_str());
}

std::string WideToAnsiPtr(const wchar_t* text)
{
    return FromWide(CP_ACP, text, 0);
}

char* WideToAnsiNew(const wchar_t* text)
{
    std::string s = FromWide(CP_ACP, text, 0);
    char* out = new char[s.size() + 1];
    std::memcpy(out, s.c_str(), s.size() + 1);
    return out;
}

std::string CStringConversion::AnsiToUtf8(const std::string& text) const
{
    return ::AnsiToUtf8(text);
}

std::string CStringConversion::Utf8ToAnsi(const std::string& text) const
{
    return ::Utf8ToAnsi(text);
}
