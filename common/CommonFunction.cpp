/*
 * Gathers free helper functions for converting text, parsing numbers, querying files and
 * processes, and building time, size and name texts. They keep no shared state here, so calls need
 * no set order. Where a function fills an output argument and returns false, that argument keeps
 * its old value; number parsers answer 0 instead. The size formatter and the size parser use the
 * same 1024-based units, so a text made by one can be read by the other, less the decimals cut
 * off.
 */
#include "common/CommonFunction.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <cwchar>
#include <cwctype>
#include <filesystem>
#include <sstream>

#include "common/PathHelpers.h"
#include "common/StringConversion.h"
#include "platform/win/CodePage.h"

namespace fs = std::filesystem;

namespace CommonFunction {

std::wstring Utf8ToUnicode(const std::string& text)
{
    return Utf8ToWide(text);
}

std::string UnicodeToUtf8(const std::wstring& text)
{
    return WideToUtf8(text);
}

std::string UnicodeToAnsi(const std::wstring& text)
{
    return WideToAnsi(text);
}

std::wstring AnsiToUnicode(const std::string& text)
{
    return AnsiToWide(text);
}

// Wide text is the middle step between the two byte encodings.
std::string Utf8ToAnsiString(const std::string& text)
{
    return UnicodeToAnsi(Utf8ToUnicode(text));
}

std::string AnsiToUtf8String(const std::string& text)
{
    return UnicodeToUtf8(AnsiToUnicode(text));
}

std::string WideToMbs(const std::wstring& text)
{
    return WideToCodePageStrict(CP_ACP, text);
}

std::wstring MbsToWide(const std::string& text)
{
    return CodePageToWideStrict(CP_ACP, text);
}

std::wstring UInt64ToWString(uint64_t value)
{
    return std::to_wstring(value);
}

std::wstring IntToWString(int value)
{
    return std::to_wstring(value);
}

std::string IntToStdString(int value)
{
    return std::to_string(value);
}

// Leading blanks are skipped and reading stops at the first character that does not fit, so
// "12abc" gives 12. Text without a number, or a value out of range, gives 0, which callers cannot
// tell from a real "0".
int64_t WStringToInt64(const std::wstring& text)
{
    std::wistringstream in(text);
    long long v = 0;
    in >> v;
    return in.fail() ? 0 : v;
}

uint64_t WStringToUInt64(const std::wstring& text)
{
    std::wistringstream in(text);
    // The stream would wrap a negative number around; it is no count.
    wchar_t first = 0;
    in >> std::ws;
    first = static_cast<wchar_t>(in.peek());
    if (first == L'-')
        return 0;
    unsigned long long v = 0;
    in >> v;
    return in.fail() ? 0 : v;
}

// Each character of separators splits on its own. Splitting ends at the first empty piece: with
// "|", "a||b" gives only "a", and a leading separator gives nothing. One trailing separator adds
// no empty piece, so "a|b|" gives "a" and "b".
std::vector<std::wstring> tsplit(const std::wstring& text, const std::wstring& separators)
{
    std::vector<std::wstring> pieces;
    if (text.empty())
        return pieces;
    size_t pos = 0;
    size_t next;
    while ((next = text.find_first_of(separators, pos)) != std::wstring::npos) {
        if (next == pos)
            return pieces;
        pieces.push_back(text.substr(pos, next - pos));
        pos = next + 1;
    }
    if (pos < text.size())
        pieces.push_back(text.substr(pos));
    return pieces;
}

// The result has no trailing separator, and is empty when the program path contains none.
std::string GetExeDirA()
{
    std::string path = GetProgramPathA();
    size_t sep = path.rfind(kPathSep);
    return sep == std::string::npos ? std::string() : path.substr(0, sep);
}

bool StrContains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// Walks /proc, where each running process has a directory named by its number, and compares the
// file name behind its "exe" link.
bool IsHolliskSafeMailRunning()
{
    std::error_code ec;
    fs::directory_iterator it("/proc", ec), end;
    if (ec)
        return false;
    for (; it != end; it.increment(ec)) {
        if (ec)
            return false;
        const std::string pid = it->path().filename().string();
        if (pid.empty() || !std::all_of(pid.begin(), pid.end(), ::isdigit))
            continue;
        // A separate error code, so that one process whose link cannot be read is skipped without
        // ending the walk.
        std::error_code lec;
        std::string name = fs::read_symlink(it->path() / "exe", lec).filename().string();
        if (lec)
            continue;
        std::transform(name.begin(), name.end(), name.begin(), ::tolower);
        if (name == "hollisksafemail.exe" || name == "hollisksafemail")
            return true;
    }
    return false;
}

// Only a regular file has a size here; a folder or a missing path gives false.
bool GetFileSize64(const std::wstring& path, uint64_t& size)
{
    struct stat st;
    if (stat(NativePath(path).c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    size = static_cast<uint64_t>(st.st_size);
    return true;
}

bool FileSizeEquals(const std::wstring& path, uint64_t size)
{
    uint64_t actual = 0;
    return GetFileSize64(path, actual) && actual == size;
}

bool FileSizeLess(const std::wstring& first, const std::wstring& second)
{
    // The zeros matter: a file whose size cannot be read keeps 0 and so counts as empty in the
    // comparison.
    uint64_t a = 0, b = 0;
    GetFileSize64(first, a);
    GetFileSize64(second, b);
    return a < b;
}

// Compares by value, so "9" comes before "10". Text that does not start with a number counts as 0.
bool NumericStringLess(const std::wstring& first, const std::wstring& second)
{
    return std::strtol(WideToMbs(first).c_str(), nullptr, 10) <
           std::strtol(WideToMbs(second).c_str(), nullptr, 10);
}

// Gives the modification time in UTC, while GetLocalTimeStamp uses local time, so the two texts
// are not directly comparable.
bool GetFileTimeString(const std::string& path, std::string& out)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return false;
    struct tm t;
    if (!gmtime_r(&st.st_mtim.tv_sec, &t))
        return false;
    char buf[128];
    // tm counts years from 1900 and months from 0. The milliseconds are not padded: 45 ms ends in
    // ":45", not ":045".
    std::snprintf(buf, sizeof buf, "%d-%02d-%02d_%02d:%02d:%02d:%d", t.tm_year + 1900, t.tm_mon + 1,
                  t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, static_cast<int>(st.st_mtim.tv_nsec / 1000000));
    out = buf;
    return true;
}

std::string GetLocalTimeStamp()
{
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    struct tm t;
    localtime_r(&now.tv_sec, &t);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d_%02d:%02d:%02d:%d", t.tm_year + 1900, t.tm_mon + 1,
                  t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, static_cast<int>(now.tv_nsec / 1000000));
    return buf;
}

void FormatFileSizeA(uint64_t size, std::string& out)
{
    const uint64_t KB = 1024, MB = KB << 10, GB = MB << 10, TB = GB << 10;
    char buf[20] = {};
    // Cut, not rounded, to two decimals; 128 bits keep size * 100 exact.
    auto cut = [](unsigned __int128 scaled, uint64_t unit) {
        // The argument is the size times 100, so whole division cuts after two decimals: 2047
        // bytes give 204700 / 1024 = 199, shown as "1.99KB".
        return static_cast<float>(scaled / unit) / 100;
    };
    // A size of 0 gives empty text, not "0B".
    if (size == 0)
        buf[0] = 0;
    else if (size < KB)
        std::snprintf(buf, sizeof buf, "%dB", static_cast<int>(size));
    else if (size < MB)
        std::snprintf(buf, sizeof buf, "%.2fKB", cut(static_cast<unsigned __int128>(size) * 100, KB));
    else if (size < GB)
        std::snprintf(buf, sizeof buf, "%.2fM", cut(static_cast<unsigned __int128>(size / KB) * 100, KB));
    else if (size < TB)
        std::snprintf(buf, sizeof buf, "%.2fG", cut(static_cast<unsigned __int128>(size / KB) * 100, MB));
    else
        std::snprintf(buf, sizeof buf, "%.2fT", cut(static_cast<unsigned __int128>(size / KB) * 100, GB));
    out = buf;
}

std::string FormatFileSizeA(uint64_t size)
{
    std::string out;
    FormatFileSizeA(size, out);
    return out;
}

namespace {

// 0 means "not a unit", which the parser uses as its test. Lower case letters are not units.
uint64_t UnitFactor(wchar_t c)
{
    switch (c) {
    case L'K':
        return 1024ull;
    case L'M':
        return 1024ull << 10;
    case L'G':
        return 1024ull << 20;
    case L'T':
        return 1024ull << 30;
    default:
        return 0;
    }
}

} // namespace

// Accepts a bare number, "12B", "1.50KB" or "1.50M". Empty text succeeds with size 0, matching
// what the formatter writes for 0.
bool ParseFileSizeText(const wchar_t* text, uint64_t& size)
{
    if (!text)
        return false;
    std::wstring t(text);
    if (t.size() >= 128)
        return false;
    uint64_t factor = 1;
    size_t b = t.find(L'B');
    if (b != std::wstring::npos) {
        if (b == 0)
            return false;
        wchar_t before = t[b - 1];
        if (std::iswdigit(before))
            t.resize(b);
        else if (UnitFactor(before)) {
            // For "1.50KB", B is at 5 and K before it; cutting to 4 characters leaves "1.50", and
            // 1.5 * 1024 = 1536.
            factor = UnitFactor(before);
            t.resize(b - 1);
        } else
            return false;
    } else if (!t.empty() && UnitFactor(t.back())) {
        // "1.50M" as the size text writes it: the unit without "B".
        factor = UnitFactor(t.back());
        t.pop_back();
    }
    double v = std::wcstod(t.c_str(), nullptr) * static_cast<double>(factor);
    // Written as a negation so that NaN, which wcstod can return, also becomes 0.
    if (!(v >= 0))
        v = 0;
    // As a double the limit is 2^64; converting a value that large to uint64_t would be undefined,
    // so it is capped first.
    size = v >= 18446744073709551615.0 ? UINT64_MAX : static_cast<uint64_t>(v);
    return true;
}

// The given path itself is not tested: "/a/b.txt" becomes "/a/b(1).txt" even if it is free. The
// name is only looked up, not created.
std::wstring MakeUniqueFileName(const std::wstring& path)
{
    // The number goes before the extension of the file name, never into a
    // folder name.
    size_t sep = path.rfind(kPathSepW);
    size_t dot = path.rfind(L'.');
    // In "/a.d/file" the last dot belongs to the folder, so the number goes at the end:
    // "/a.d/file(1)".
    if (dot != std::wstring::npos && sep != std::wstring::npos && dot < sep)
        dot = std::wstring::npos;
    std::wstring stem = dot == std::wstring::npos ? path : path.substr(0, dot);
    std::wstring ext = dot == std::wstring::npos ? std::wstring() : path.substr(dot);
    std::wstring candidate;
    // Counting on past 99 so that an existing file is never handed back.
    for (int n = 1; n <= 1000000; ++n) {
        candidate = stem + L"(" + std::to_wstring(n) + L")" + ext;
        if (access(NativePath(candidate).c_str(), F_OK) != 0)
            break;
    }
    return candidate;
}

void DebugTraceShortA(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    DebugTraceBoundedV(300, format, args);
    va_end(args);
}

// "report.pdf" gives "pdf.png" in the icon folder, with the letter case kept. A name with no dot,
// or ending in one, gets "File.png".
std::wstring GetFileTypeIconPng(const std::wstring& name)
{
    size_t dot = name.rfind(L'.');
    std::wstring ext = (dot == std::wstring::npos || dot + 1 == name.size()) ? L"File" : name.substr(dot + 1);
    // A "." in a folder name is no extension, and the result stays in "Icon".
    if (ext.find(kPathSepW) != std::wstring::npos)
        ext = L"File";
    return PathJoinW(L"Icon", ext + L".png");
}

} // namespace CommonFunction
