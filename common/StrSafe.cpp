/*
 * Formats and copies wide text into caller buffers of fixed size. StringCchPrintfW only packs its
 * arguments for StringCchVPrintfW, which has FormatWideV build the whole text in memory first and
 * then copies as much as fits. FormatWideV in turn has WindowsWideFormatToLibc rewrite the format
 * before the C library sees it.
 */
#include "common/StrSafe.h"

#include <cstdio>
#include <cstdlib>
#include <cwchar>

#include <locale.h>

// Walks the format one specifier at a time and touches the conversion letter alone: "%-10s"
// becomes "%-10ls", "%S" becomes "%s", and "%%" is copied as it is.
std::wstring WindowsWideFormatToLibc(const wchar_t* format)
{
    std::wstring out;
    for (const wchar_t* p = format; *p; ++p) {
        out += *p;
        if (*p != L'%')
            continue;
        ++p;
        if (*p == L'%') {
            out += *p;
            continue;
        }
        // wcschr also finds the terminating zero, so the test of *p is what stops this loop at the
        // end of the format.
        while (*p && std::wcschr(L"-+ #0123456789.*", *p))
            out += *p++;
        // With an explicit size the letter is kept, so "%hs" and "%ls" pass through unchanged.
        bool sizeGiven = false;
        while (*p && std::wcschr(L"hlLqjzt", *p)) {
            sizeGiven = true;
            out += *p++;
        }
        if (!*p)
            break;
        if (!sizeGiven && (*p == L's' || *p == L'c'))
            out += L'l', out += *p;
        else if (!sizeGiven && *p == L'S')
            out += L's';
        else if (!sizeGiven && *p == L'C')
            out += L'c';
        else
            out += *p;
    }
    return out;
}

bool FormatWideV(const wchar_t* format, va_list args, std::wstring& out)
{
    out.clear();
    if (format == nullptr)
        return false;
    std::wstring fmt = WindowsWideFormatToLibc(format);
    // A memory stream takes text of any length; -1 then means a bad format
    // or an argument that does not convert, never a full buffer.
    wchar_t* buf = nullptr;
    size_t size = 0;
    FILE* stream = open_wmemstream(&buf, &size);
    if (stream == nullptr)
        return false;
    // Narrow arguments are ANSI text, which is UTF-8 here; read them so on
    // this thread only, leaving the process locale alone.
    static locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    locale_t previous = utf8 != static_cast<locale_t>(0) ? uselocale(utf8) : static_cast<locale_t>(0);
    // Formatting consumes a va_list, so a copy is used and the caller's list stays unread.
    va_list copy;
    va_copy(copy, args);
    int n = std::vfwprintf(stream, fmt.c_str(), copy);
    va_end(copy);
    if (previous != static_cast<locale_t>(0))
        uselocale(previous);
    // The stream must be closed before buf and size are read, since closing is what brings both up
    // to date.
    std::fclose(stream);
    if (n >= 0 && buf != nullptr)
        out.assign(buf, size);
    std::free(buf);
    return n >= 0;
}

HRESULT StringCchVPrintfW(wchar_t* dest, size_t cchDest, const wchar_t* format, va_list args)
{
    if (dest == nullptr || cchDest == 0 || cchDest > STRSAFE_MAX_CCH)
        return STRSAFE_E_INVALID_PARAMETER;
    std::wstring text;
    if (!FormatWideV(format, args, text)) {
        dest[0] = 0;
        return STRSAFE_E_INVALID_PARAMETER;
    }
    // One place is kept for the terminator: with cchDest 4 and "abcdef", n is 3, dest holds "abc"
    // and the cut is reported.
    size_t n = text.size() < cchDest ? text.size() : cchDest - 1;
    text.copy(dest, n);
    dest[n] = 0;
    return n < text.size() ? STRSAFE_E_INSUFFICIENT_BUFFER : S_OK;
}

HRESULT StringCchPrintfW(wchar_t* dest, size_t cchDest, const wchar_t* format, ...)
{
    va_list args;
    va_start(args, format);
    HRESULT hr = StringCchVPrintfW(dest, cchDest, format, args);
    va_end(args);
    return hr;
}

HRESULT StringCchCopyW(wchar_t* dest, size_t cchDest, const wchar_t* src)
{
    if (dest == nullptr || cchDest == 0 || cchDest > STRSAFE_MAX_CCH)
        return STRSAFE_E_INVALID_PARAMETER;
    // A null source leaves n at 0, giving an empty string and S_OK.
    size_t n = 0;
    if (src != nullptr)
        while (n < cchDest - 1 && src[n] != 0) {
            dest[n] = src[n];
            n++;
        }
    dest[n] = 0;
    return (src != nullptr && src[n] != 0) ? STRSAFE_E_INSUFFICIENT_BUFFER : S_OK;
}
