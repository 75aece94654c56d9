#include "cloud/service/UlverinListOrder.h"

#include "cloud/service/UlverinState.h"
#include "platform/dui/UIContainer.h"

#include <cctype>
#include <string>

using namespace DuiLib;

// The value the predicates compare, cut as the 260-character buffer cuts it.
std::wstring SortKey(CControlUI* item, bool userData)
{
    auto* box = dynamic_cast<CContainerUI*>(item);
    if (!box)
        return std::wstring();
    std::wstring value;
    if (userData) {
        if (CControlUI* sub = box->FindSubControl(g_strSortColumn.c_str()))
            value = sub->GetUserData();
    } else {
        value = box->GetSubControlText(g_strSortColumn.c_str());
    }
    if (value.size() > 259)
        value.resize(259);
    return value;
}

// By UTF-16 code unit, as the system compares wide texts there.
int CompareSortText(const std::wstring& a, const std::wstring& b)
{
    size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        unsigned ca = static_cast<unsigned>(a[i]) & 0xFFFF, cb = static_cast<unsigned>(b[i]) & 0xFFFF;
        // Characters beyond the basic plane are two units there; their lead
        // unit orders them above every other unit but the trail units.
        if (a[i] > 0xFFFF)
            ca = 0xD800;
        if (b[i] > 0xFFFF)
            cb = 0xD800;
        if (ca != cb)
            return ca < cb ? -1 : 1;
        if (a[i] != b[i])
            return a[i] < b[i] ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

int CompareSortNumber(const std::wstring& a, const std::wstring& b)
{
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    return CompareSortText(a, b);
}

bool CompareItemTextAsc(CControlUI* a, CControlUI* b)
{
    return CompareSortText(SortKey(a, false), SortKey(b, false)) < 0;
}

bool CompareItemTextDesc(CControlUI* a, CControlUI* b)
{
    return CompareSortText(SortKey(a, false), SortKey(b, false)) > 0;
}

bool CompareItemTextNumericAsc(CControlUI* a, CControlUI* b)
{
    return CompareSortNumber(SortKey(a, false), SortKey(b, false)) < 0;
}

bool CompareItemTextNumericDesc(CControlUI* a, CControlUI* b)
{
    return CompareSortNumber(SortKey(a, false), SortKey(b, false)) > 0;
}

bool CompareItemUserDataNumericAsc(CControlUI* a, CControlUI* b)
{
    return CompareSortNumber(SortKey(a, true), SortKey(b, true)) < 0;
}

bool CompareItemUserDataNumericDesc(CControlUI* a, CControlUI* b)
{
    return CompareSortNumber(SortKey(a, true), SortKey(b, true)) > 0;
}

namespace {

bool Same(char p, char t)
{
    return p == '?' || p == t;
}

int KmpFindN(const char* text, size_t textLen, const char* pattern, size_t patLen)
{
    if (patLen == 0)
        return 0;
    if (textLen < patLen)
        return -1;
    // A failure table cannot stand for "?" (a shift it proposes may skip a
    // match), so every start is tried.
    for (size_t start = 0; start + patLen <= textLen; ++start) {
        size_t j = 0;
        while (j < patLen && Same(pattern[j], text[start + j]))
            ++j;
        if (j == patLen)
            return static_cast<int>(start);
    }
    return -1;
}

} // namespace

int KmpFind(const char* text, const char* pattern)
{
    if (!text || !pattern)
        return -1;
    return KmpFindN(text, std::char_traits<char>::length(text), pattern, std::char_traits<char>::length(pattern));
}

bool WildcardMatch(const char* patternIn, const char* textIn)
{
    if (!patternIn || !textIn)
        return false;
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    std::string pattern, text;
    for (const char* p = patternIn; *p; ++p) {
        if (*p == '*' && !pattern.empty() && pattern.back() == '*')
            continue;
        pattern.push_back(lower(*p));
    }
    for (const char* t = textIn; *t; ++t)
        text.push_back(lower(*t));
    if (pattern.empty())
        return text.empty();

    size_t pi = 0, ti = 0;
    while (pi < pattern.size()) {
        char pc = pattern[pi];
        if (pc != '*') {
            if (ti >= text.size() || !Same(pc, text[ti]))
                return false;
            ++pi;
            ++ti;
            if (pi == pattern.size())
                return ti == text.size();
            continue;
        }
        if (pi + 1 == pattern.size())
            return true;
        size_t segEnd = pattern.find('*', pi + 1);
        bool last = segEnd == std::string::npos;
        if (last)
            segEnd = pattern.size();
        size_t segLen = segEnd - (pi + 1);
        const char* seg = pattern.data() + pi + 1;
        if (text.size() - ti < segLen)
            return false;
        if (last) {
            // The final segment must end the text.
            size_t at = text.size() - segLen;
            for (size_t i = 0; i < segLen; ++i)
                if (!Same(seg[i], text[at + i]))
                    return false;
            return true;
        }
        int found = KmpFindN(text.data() + ti, text.size() - ti, seg, segLen);
        if (found < 0)
            return false;
        ti += static_cast<size_t>(found) + segLen;
        pi = segEnd;
    }
    return true;
}
