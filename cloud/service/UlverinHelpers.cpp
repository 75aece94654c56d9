/*
 * Turns numbers, dates, sizes and GUIDs into text and reads leading numbers back. The date
 * functions meet in FormatLocal, the number functions in the templates Decimal and Leading, which
 * pin the classic locale. No function keeps state between calls; PipesToBackslashes works on its
 * argument in place.
 */
#include "cloud/service/UlverinHelpers.h"

#include "platform/win/Guid.h"

#include <charconv>
#include <cstdio>
#include <ctime>
#include <sstream>

std::vector<std::string> TokenizeString(const std::string& text, char separator)
{
    std::vector<std::string> pieces;
    size_t start = 0;
    // A separator at the very end leaves start at the text's size, so the loop ends without adding
    // an empty last piece.
    while (start < text.size()) {
        size_t at = text.find(separator, start);
        if (at == std::string::npos) {
            pieces.push_back(text.substr(start));
            break;
        }
        if (at == start)
            break;
        pieces.push_back(text.substr(start, at - start));
        start = at + 1;
    }
    return pieces;
}

std::wstring CreateGuidString()
{
    GUID g{};
    if (CoCreateGuid(&g) != S_OK)
        return std::wstring();
    char text[40];
    // The third group is in lower-case hex, the others in upper case. The 36 characters and the
    // terminator fit the buffer.
    snprintf(text, sizeof text, "%08X-%04X-%04x-%02X%02X-%02X%02X%02X%02X%02X%02X", g.Data1, g.Data2, g.Data3,
             g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    return CUlverinCharConvert().MbsToWide(text);
}

namespace {

std::wstring FormatLocal(time_t when)
{
    tm local{};
    localtime_r(&when, &local);
    // As strftime's "%Y/%m/%d %H:%M", written straight as wide text: a listing
    // formats a date a row.
    auto two = [](std::wstring& out, int n) {
        out.push_back(static_cast<wchar_t>(L'0' + n / 10 % 10));
        out.push_back(static_cast<wchar_t>(L'0' + n % 10));
    };
    // The year as to_chars writes it: the wide to_wstring goes through a
    // formatted print, most of a listing's date.
    char year[24];
    // Added in 64 bits, so that a very large tm_year does not overflow int.
    const auto end = std::to_chars(year, year + sizeof year, 1900LL + local.tm_year).ptr;
    std::wstring text;
    // Twelve characters follow the year, as in "/12/20 23:15".
    text.reserve(static_cast<size_t>(end - year) + 12);
    text.assign(year, end);
    text.push_back(L'/');
    two(text, local.tm_mon + 1);
    text.push_back(L'/');
    two(text, local.tm_mday);
    text.push_back(L' ');
    two(text, local.tm_hour);
    text.push_back(L':');
    two(text, local.tm_min);
    return text;
}

// The classic locale keeps digit grouping out: 1234567 does not become "1,234,567" under another
// global locale.
template <typename Out, typename Value> Out Decimal(Value value)
{
    std::basic_ostringstream<typename Out::value_type> out;
    out.imbue(std::locale::classic());
    out << value;
    return out.str();
}

// Leading white space is skipped and reading stops at the first character that does not fit: "
// 12abc" gives 12. A number too large for the type fails the read and gives 0, not the largest
// value.
template <typename Number, typename Text> Number Leading(const Text& text)
{
    std::basic_istringstream<typename Text::value_type> in(text);
    in.imbue(std::locale::classic());
    Number n = 0;
    if (!(in >> n))
        return 0;
    return n;
}

} // namespace

std::wstring FormatNowTime()
{
    return FormatLocal(time(nullptr));
}

std::wstring FormatTime64(int64_t seconds)
{
    return FormatLocal(static_cast<time_t>(seconds));
}

std::wstring FormatNodeDate(int64_t milliseconds)
{
    // The division drops the part of a second: 1999 ms is second 1.
    return milliseconds > 0 ? FormatTime64(milliseconds / 1000) : std::wstring();
}

std::wstring DocumentSizeText(const std::string& viewSize, int64_t logicSize)
{
    if (!viewSize.empty())
        return CommonFunction::Utf8ToUnicode(viewSize);
    if (logicSize <= 0)
        return L"0B";
    // Zero and negative sizes have returned above, so the cast to unsigned cannot turn one into a
    // huge size.
    return CommonFunction::Utf8ToUnicode(CommonFunction::FormatFileSizeA(static_cast<uint64_t>(logicSize)));
}

std::string Int64ToString(int64_t value)
{
    return Decimal<std::string>(value);
}

std::wstring Int64ToWString(int64_t value)
{
    return Decimal<std::wstring>(value);
}

int StringToInt(const std::string& text)
{
    return Leading<int>(text);
}

int64_t StringToInt64(const std::string& text)
{
    return Leading<int64_t>(text);
}

std::wstring GetExeDirectory()
{
    return GetExeDirW() + L"/";
}

void PipesToBackslashes(std::wstring& text)
{
    // "a|b" becomes "a/b"; the length stays the same.
    for (wchar_t& c : text)
        if (c == L'|')
            c = L'/';
}
