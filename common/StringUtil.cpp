/*
 * Offers small text helpers for replacing, splitting, HTML escaping, comparing and GUID text. They
 * are independent of each other, apart from the shared Split template behind the splitting
 * functions and AppendUtf8 behind HtmlUnescape. The one lasting state is the last GUID text, which
 * a mutex guards.
 */
#include "common/StringUtil.h"

#include <cstdio>
#include <cwctype>
#include <mutex>

#include "common/PathHelpers.h"
#include "common/StringConversion.h"
#include "platform/win/Guid.h"

void ReplaceAll(std::string& text, const std::string& search, const std::string& replacement)
{
    if (search.empty())
        return;
    size_t pos = 0;
    while ((pos = text.find(search, pos)) != std::string::npos) {
        text.replace(pos, search.size(), replacement);
        // Skipping the inserted text is what ends the loop when the replacement contains the
        // search text, as in "a" replaced by "aa".
        pos += replacement.size();
    }
}

namespace {

template <class S> std::vector<S> Split(const S& text, const S& separator)
{
    std::vector<S> pieces;
    if (separator.empty()) {
        pieces.push_back(text);
        return pieces;
    }
    // The added separator closes the last piece like the others: "a;b" with ";" becomes "a;b;" and
    // gives "a" and "b", while "" becomes ";" and gives one empty piece.
    S whole = text + separator;
    size_t pos = 0;
    while (pos < whole.size()) {
        size_t next = whole.find(separator, pos);
        pieces.push_back(whole.substr(pos, next - pos));
        pos = next + separator.size();
    }
    return pieces;
}

} // namespace

std::vector<std::string> SplitString(const std::string& text, const std::string& separator)
{
    return Split(text, separator);
}

std::vector<std::wstring> SplitStringW(const std::wstring& text, const std::wstring& separator)
{
    return Split(text, separator);
}

void SplitStringW(std::vector<std::wstring>& pieces, const std::wstring& text, const std::wstring& separator)
{
    pieces = Split(text, separator);
}

std::string NewGuidString()
{
    // Without a GUID the previous text is handed out again.
    static std::mutex lock;
    // Empty until the first success, so a failure before that returns an empty string.
    static std::string last;
    GUID g;
    if (FAILED(CoCreateGuid(&g))) {
        std::lock_guard<std::mutex> hold(lock);
        return last;
    }
    char buf[64];
    std::snprintf(buf, sizeof buf, "%08X-%04X-%04x-%02X%02X-%02X%02X%02X%02X%02X%02X", g.Data1, g.Data2,
                  g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6],
                  g.Data4[7]);
    // The lock is held until the return value has been copied from last, so another thread cannot
    // change the text midway.
    std::lock_guard<std::mutex> hold(lock);
    last = buf;
    return last;
}

std::string IntToString(int value)
{
    return std::to_string(value);
}

std::wstring GetExeDirW()
{
    std::wstring dir = GetModuleDirW();
    // pop_back removes the last character without looking at it, so this relies on GetModuleDirW
    // ending its result with a separator. On an empty string pop_back would be undefined.
    if (!dir.empty())
        dir.pop_back();
    return dir;
}

// Works in a single pass, so the "&" of an inserted entity is not escaped again.
std::string HtmlEscape(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

namespace {

// Zero, surrogates and values above 0x10FFFF become U+FFFD. A zero would otherwise vanish, because
// WideToUtf8 stops at the first NUL.
void AppendUtf8(std::string& out, unsigned long cp)
{
    if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        cp = 0xFFFD;
    out += WideToUtf8(std::wstring(1, static_cast<wchar_t>(cp)));
}

} // namespace

// Decoded text is not read again, so "&amp;lt;" gives "&lt;" and not "<".
std::string HtmlUnescape(const std::string& text)
{
    static const std::pair<const char*, char> named[] = {
        {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const size_t semi = text[i] == '&' ? text.find(';', i + 1) : std::string::npos;
        // At most 9 characters may stand between "&" and ";". That admits "&#1114111;", the
        // largest code point, and keeps the number short enough for stoul not to overflow.
        if (semi == std::string::npos || semi - i > 10) {
            out += text[i];
            continue;
        }
        const std::string entity = text.substr(i + 1, semi - i - 1);
        bool done = false;
        if (entity.size() > 1 && entity[0] == '#') {
            const bool hex = entity[1] == 'x' || entity[1] == 'X';
            const std::string digits = entity.substr(hex ? 2 : 1);
            // stoul throws when it finds no digits and accepts signs and blanks, so the digits are
            // checked beforehand.
            if (!digits.empty() && digits.find_first_not_of(hex ? "0123456789abcdefABCDEF" : "0123456789") ==
                                       std::string::npos) {
                AppendUtf8(out, std::stoul(digits, nullptr, hex ? 16 : 10));
                done = true;
            }
        } else {
            for (const auto& [name, ch] : named)
                if (entity == name) {
                    out += ch;
                    done = true;
                }
        }
        // For an unknown entity only the "&" is copied and reading goes on behind it, so a later
        // entity is still found: "&x&lt;" gives "&x<".
        if (done)
            i = semi;
        else
            out += text[i];
    }
    return out;
}

bool IsWebLink(const std::wstring& text)
{
    return text.rfind(L"http://", 0) == 0 || text.rfind(L"https://", 0) == 0;
}

bool EqualsNoCase(const std::wstring& a, const std::wstring& b)
{
    // Equal lengths also keep b[i] within range in the loop below.
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::towlower(a[i]) != std::towlower(b[i]))
            return false;
    return true;
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}
