/*
 * Converts text between the bytes of a code page and wchar_t strings. Both public functions look
 * up an iconv name for the code page, reject bad arguments with 0, build the whole result in a
 * local string, and only then measure it or copy it out, so a failed call leaves the caller's text
 * buffer untouched. UTF-8 goes through the winport codec; the other code pages go through the
 * Iconv wrapper, whose run() stops at bad input so that the caller can substitute one unit and
 * resume.
 */
#include "platform/win/CodePage.h"
#include "platform/win/Utf8Codec.h"

#include <iconv.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

// iconv name of a code page; nullptr for one we do not know.
const char* CharsetOf(UINT codePage)
{
    switch (codePage) {
    case CP_ACP:
    case CP_OEMCP:
    case CP_THREAD_ACP:
    case CP_UTF8:
        return "UTF-8";
    case CP_GBK:
        return "GBK";
    case CP_GB18030:
        return "GB18030";
    case CP_UTF16LE:
        return "UTF-16LE";
    case CP_USASCII:
        return "ASCII";
    case 1252:
        return "CP1252";
    case 28591:
        return "ISO-8859-1";
    default:
        return nullptr;
    }
}

// Width in bytes of one code unit of the byte side (UTF-16LE has two).
size_t UnitOf(UINT codePage)
{
    return codePage == CP_UTF16LE ? 2 : 1;
}

// The code page must already have a name from CharsetOf: strcmp on nullptr is undefined, so both
// callers check the name first.
bool IsUtf8(UINT codePage)
{
    return std::strcmp(CharsetOf(codePage), "UTF-8") == 0;
}

// Owns one conversion descriptor; copying is deleted because two owners would close it twice.
// Check ok() before run() or reset().
class Iconv
{
public:
    Iconv(const char* to, const char* from) : m_cd(iconv_open(to, from)) {}
    ~Iconv()
    {
        if (ok())
            iconv_close(m_cd);
    }
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;
    bool ok() const { return m_cd != reinterpret_cast<iconv_t>(-1); }
    void reset() { iconv(m_cd, nullptr, nullptr, nullptr, nullptr); }

    // Converts as much as it can; returns false with errno set when stopped.
    bool run(const char*& in, size_t& inLeft, std::string& out)
    {
        char buf[1024];
        // iconv advances in and inLeft itself, so after a stop they point at the offending input.
        // E2BIG only means buf is full; its content is already appended and the loop goes on.
        while (inLeft > 0) {
            char* dst = buf;
            size_t dstLeft = sizeof buf;
            size_t r = iconv(m_cd, const_cast<char**>(&in), &inLeft, &dst, &dstLeft);
            out.append(buf, dst - buf);
            if (r == static_cast<size_t>(-1) && errno != E2BIG)
                return false;
        }
        // With no input left, this call writes out whatever a stateful encoding still holds and
        // returns the descriptor to its initial state.
        char* dst = buf;
        size_t dstLeft = sizeof buf;
        iconv(m_cd, nullptr, nullptr, &dst, &dstLeft);
        out.append(buf, dst - buf);
        return true;
    }

private:
    iconv_t m_cd;
};

// Length of a NUL-terminated byte text counted in code units, NUL included.
size_t TerminatedUnits(const char* s, size_t unit)
{
    size_t n = 0;
    while (true) {
        // A unit ends the text only if all its bytes are zero: for unit 2, the bytes 41 00 00 00
        // give 2 units, as the first zero belongs to the letter.
        bool zero = true;
        for (size_t i = 0; i < unit; ++i)
            zero = zero && s[n * unit + i] == 0;
        ++n;
        if (zero)
            return n;
    }
}

// UTF-8 skips iconv; an invalid byte becomes U+FFFD on its own, as on
// the iconv road.
bool DecodeUtf8(const unsigned char* s, size_t n, bool strict, std::wstring& out)
{
    // Each pass consumes at least one byte and appends one character, so n is an upper bound.
    out.reserve(n);
    const unsigned char* end = s + n;
    while (s < end) {
        wchar_t v = 0;
        const size_t len = winport::Utf8SequenceAt(s, end, v);
        if (!len && strict)
            return false;
        out.push_back(len ? v : 0xFFFD);
        s += len ? len : 1;
    }
    return true;
}

// False for a strict conversion that met a unit with no UTF-8 form.
bool EncodeUtf8(const wchar_t* s, size_t n, bool strict, std::string& out)
{
    out.reserve(n);
    for (size_t i = 0; i < n; ++i)
        if (!winport::AppendUtf8(static_cast<uint32_t>(s[i]), out)) {
            if (strict)
                return false;
            out += "\xEF\xBF\xBD";
        }
    return true;
}

} // namespace

int MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr, int cbMultiByte,
                        LPWSTR lpWideCharStr, int cchWideChar)
{
    const char* charset = CharsetOf(CodePage);
    if (!charset || !lpMultiByteStr || cbMultiByte == 0 || cbMultiByte < -1 || cchWideChar < 0 ||
        (cchWideChar > 0 && !lpWideCharStr))
        return 0;
    size_t unit = UnitOf(CodePage);
    // With -1 the NUL is converted and counted too; with an explicit length no NUL is added.
    size_t inLen =
        cbMultiByte == -1 ? TerminatedUnits(lpMultiByteStr, unit) * unit : static_cast<size_t>(cbMultiByte);
    const bool strict = (dwFlags & MB_ERR_INVALID_CHARS) != 0;

    std::string bytes;
    std::wstring wide;
    const wchar_t* result = nullptr;
    size_t count = 0;
    if (IsUtf8(CodePage)) {
        if (!DecodeUtf8(reinterpret_cast<const unsigned char*>(lpMultiByteStr), inLen, strict, wide))
            return 0;
        result = wide.data();
        count = wide.size();
    } else {
        Iconv cv("WCHAR_T", charset);
        if (!cv.ok())
            return 0;
        const char* in = lpMultiByteStr;
        size_t left = inLen;
        while (!cv.run(in, left, bytes)) {
            // An invalid or cut sequence: one code unit becomes U+FFFD.
            if (strict)
                return 0;
            // run() appends raw wchar_t bytes, so the replacement goes in the same form.
            const wchar_t repl = 0xFFFD;
            bytes.append(reinterpret_cast<const char*>(&repl), sizeof repl);
            // A lone last byte of UTF-16LE is shorter than a unit: 41 00 42 gives "A", then U+FFFD
            // with skip 1, and left ends at 0 rather than wrapping.
            size_t skip = left < unit ? left : unit;
            in += skip;
            left -= skip;
            cv.reset();
        }
        result = reinterpret_cast<const wchar_t*>(bytes.data());
        count = bytes.size() / sizeof(wchar_t);
    }
    if (count > static_cast<size_t>(INT32_MAX))
        return 0;
    // Measuring runs the full conversion, so invalid input fails here just as it would when
    // copying.
    if (cchWideChar == 0)
        return static_cast<int>(count);
    if (count > static_cast<size_t>(cchWideChar))
        return 0;
    std::memcpy(lpWideCharStr, result, count * sizeof(wchar_t));
    return static_cast<int>(count);
}

int WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr, int cchWideChar,
                        LPSTR lpMultiByteStr, int cbMultiByte, LPCSTR lpDefaultChar, LPBOOL lpUsedDefaultChar)
{
    const char* charset = CharsetOf(CodePage);
    if (!charset || !lpWideCharStr || cchWideChar == 0 || cchWideChar < -1 || cbMultiByte < 0 ||
        (cbMultiByte > 0 && !lpMultiByteStr))
        return 0;
    // UTF-8 takes no default character, as on Windows.
    if (IsUtf8(CodePage) && (lpDefaultChar || lpUsedDefaultChar))
        return 0;
    size_t inLen = cchWideChar == -1 ? std::wcslen(lpWideCharStr) + 1 : static_cast<size_t>(cchWideChar);
    const bool strict = (dwFlags & WC_ERR_INVALID_CHARS) != 0;
    if (lpUsedDefaultChar)
        *lpUsedDefaultChar = FALSE;

    // The substitute must be in the target encoding: FD FF is U+FFFD in little-endian order, and
    // UTF-16LE uses it even when a default character is given.
    std::string replacement;
    if (IsUtf8(CodePage))
        replacement = "\xEF\xBF\xBD";
    else if (CodePage == CP_UTF16LE)
        replacement = std::string("\xFD\xFF", 2);
    else if (lpDefaultChar && *lpDefaultChar)
        replacement.assign(lpDefaultChar, 1);
    else
        replacement = "?";

    std::string out;
    if (IsUtf8(CodePage)) {
        if (!EncodeUtf8(lpWideCharStr, inLen, strict, out))
            return 0;
    } else {
        Iconv cv(charset, "WCHAR_T");
        if (!cv.ok())
            return 0;
        const char* in = reinterpret_cast<const char*>(lpWideCharStr);
        size_t left = inLen * sizeof(wchar_t);
        // For ASCII, "a", a euro sign and "b" yield "a", a stop at the euro sign, the replacement,
        // then "b": "a?b", 3 bytes.
        while (!cv.run(in, left, out)) {
            if (strict || left < sizeof(wchar_t))
                return 0;
            out += replacement;
            if (lpUsedDefaultChar)
                *lpUsedDefaultChar = TRUE;
            in += sizeof(wchar_t);
            left -= sizeof(wchar_t);
            cv.reset();
        }
    }
    if (out.size() > static_cast<size_t>(INT32_MAX))
        return 0;
    if (cbMultiByte == 0)
        return static_cast<int>(out.size());
    if (out.size() > static_cast<size_t>(cbMultiByte))
        return 0;
    std::memcpy(lpMultiByteStr, out.data(), out.size());
    return static_cast<int>(out.size());
}
