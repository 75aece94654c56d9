// UTF-8 read and written without iconv: this system's own code page, and by
// far the most converted. Both take what glibc's converter takes (no
// overlong forms or surrogates; the old five- and six-byte forms up to
// 0x7FFFFFFF), so the direct roads and the iconv road agree.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <string>

namespace winport {

// Length of the well-formed sequence at p (before end), 0 if none starts there.
inline size_t Utf8SequenceAt(const unsigned char* p, const unsigned char* end, wchar_t& value)
{
    const unsigned char c = p[0];
    if (c < 0x80) {
        value = c;
        return 1;
    }
    // Smallest second byte of the shortest lead of each length: lower ones are overlong.
    static const unsigned char kLowest[] = {0, 0, 0x80, 0xA0, 0x90, 0x88, 0x84};
    size_t len;
    if (c >= 0xC2 && c <= 0xDF)
        len = 2;
    else if (c >= 0xE0 && c <= 0xEF)
        len = 3;
    else if (c >= 0xF0 && c <= 0xF7)
        len = 4;
    else if (c >= 0xF8 && c <= 0xFB)
        len = 5;
    else if (c >= 0xFC && c <= 0xFD)
        len = 6;
    else
        return 0;
    const bool shortest = c == (0xFF << (8 - len) & 0xFF);
    const unsigned char lo = shortest ? kLowest[len] : 0x80;
    const unsigned char hi = c == 0xED ? 0x9F : 0xBF;
    if (static_cast<size_t>(end - p) < len || p[1] < lo || p[1] > hi)
        return 0;
    uint32_t v = c & (0xFF >> (len + 1));
    for (size_t i = 1; i < len; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return 0;
        v = (v << 6) | (p[i] & 0x3F);
    }
    value = static_cast<wchar_t>(v);
    return len;
}

// Whether text is well-formed UTF-8 of Unicode's range (no overlong forms,
// surrogates or values past U+10FFFF). The XML reader steps over a
// multi-byte character by its lead byte alone and so reads past the end of
// text cut inside one: outside input is checked before it is parsed.
inline bool IsWellFormedUtf8(const std::string& text)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    for (size_t i = 0; i < n;) {
        const unsigned char c = p[i];
        const size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (len == 0 || i + len > n)
            return false;
        unsigned cp = len == 1 ? c : c & (0x3F >> (len - 1));
        for (size_t k = 1; k < len; ++k) {
            if ((p[i + k] & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        static const unsigned kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += len;
    }
    return true;
}

// Appends v's bytes; false (nothing appended) for a surrogate or a value
// past 0x7FFFFFFF, which have no form.
inline bool AppendUtf8(uint32_t v, std::string& out)
{
    if ((v >= 0xD800 && v <= 0xDFFF) || v > 0x7FFFFFFF)
        return false;
    if (v < 0x80) {
        out.push_back(static_cast<char>(v));
        return true;
    }
    size_t len = 2;
    while (len < 6 && v >= (1u << (5 * len + 1)))
        ++len;
    out.push_back(static_cast<char>((0xFF << (8 - len)) | (v >> (6 * (len - 1)))));
    for (size_t i = len - 1; i-- > 0;)
        out.push_back(static_cast<char>(0x80 | ((v >> (6 * i)) & 0x3F)));
    return true;
}

inline constexpr wchar_t kUtf8Replacement = 0xFFFD;

// UTF-8 and the 32-bit wide form convert directly: no converter to open per
// call. Same results as the code-page road: up to the first NUL, each byte
// that starts no well-formed sequence becomes one U+FFFD.
inline std::wstring Utf8ToWide(const char* text)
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
        const size_t len = Utf8SequenceAt(p, end, v);
        out.push_back(len ? v : kUtf8Replacement);
        p += len ? len : 1;
    }
    return out;
}

// Whether Utf8ToWide and WideToUtf8 in turn give the text back as it is: no
// NUL, and every sequence well-formed. Readers that keep UTF-8 take such text
// as it comes and send only the rest the wide way.
inline bool Utf8ReadsBackSame(const char* text, size_t n)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    const auto* end = p + n;
    while (p < end) {
        if (*p != 0 && *p < 0x80) {
            ++p;
            continue;
        }
        wchar_t v = 0;
        const size_t len = *p ? Utf8SequenceAt(p, end, v) : 0;
        if (len == 0)
            return false;
        p += len;
    }
    return true;
}

// Up to the first NUL; a surrogate or a value past 0x7FFFFFFF becomes U+FFFD's bytes.
inline std::string WideToUtf8(const wchar_t* text)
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
        if (!AppendUtf8(static_cast<uint32_t>(*text), out))
            AppendUtf8(kUtf8Replacement, out);
        ++text;
    }
    return out;
}

} // namespace winport
