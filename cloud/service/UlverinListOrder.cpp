#include "cloud/service/UlverinListOrder.h"

#include "cloud/service/UlverinState.h"
#include "platform/dui/UIContainer.h"

#include <cctype>
#include <string>
#include <algorithm>
#include <cstdint>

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
int CompareSortText(std::wstring_view a, std::wstring_view b)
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

namespace {

// A character's place in CompareSortText's order, above 0 (0 ends a text);
// 0 for values that are no character, which take the slow way.
uint64_t Rank(wchar_t c)
{
    const int64_t v = static_cast<int64_t>(c);
    if (v < 0 || v > 0x10FFFF)
        return 0;
    // Beyond the basic plane a character sorts as its lead unit 0xD800, after
    // 0xD800 itself and before 0xD801.
    if (v < 0xD800)
        return v + 1;
    if (v == 0xD800)
        return 0xD801;
    if (v > 0xFFFF)
        return 0xD801 + (v - 0xFFFF);
    return 0x10D801 + (v - 0xD800);
}

struct Keyed
{
    // Three 21-bit ranks a word; fifteen characters hold a whole date
    // ("2026/12/20 23:15") past the shared "20".
    static constexpr size_t kWords = 5;
    static constexpr size_t kChars = 3 * kWords;
    uint64_t words[kWords] = {};
    uint32_t at = 0;
    uint16_t length = 0;
    bool slow = false;
};

} // namespace

std::vector<size_t> SortedOrder(const std::vector<std::wstring_view>& given, bool shorterFirst, bool ascending)
{
    std::vector<size_t> order(given.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    if (given.size() < 2)
        return order;
    // The keys back to back: the comparisons that read past the copied
    // characters read one buffer, not texts spread over the heap.
    size_t total = 0;
    for (const std::wstring_view& k : given)
        total += k.size();
    std::wstring texts;
    texts.reserve(total);
    for (const std::wstring_view& k : given)
        texts.append(k);
    std::vector<std::wstring_view> keys;
    keys.reserve(given.size());
    for (size_t i = 0, at = 0; i < given.size(); at += given[i].size(), ++i)
        keys.push_back(std::wstring_view(texts).substr(at, given[i].size()));
    size_t shared = keys[0].size();
    for (const std::wstring_view& k : keys) {
        size_t n = 0;
        while (n < shared && n < k.size() && k[n] == keys[0][n])
            ++n;
        shared = n;
    }
    std::vector<Keyed> keyed(keys.size());
    for (size_t i = 0; i < keys.size(); ++i) {
        Keyed& e = keyed[i];
        const std::wstring_view k = keys[i];
        e.at = static_cast<uint32_t>(i);
        e.length = static_cast<uint16_t>(std::min<size_t>(k.size(), 0xFFFF));
        for (size_t j = 0; j < Keyed::kChars && shared + j < k.size(); ++j) {
            const uint64_t r = Rank(k[shared + j]);
            e.slow |= r == 0;
            e.words[j / 3] |= r << (42 - 21 * (j % 3));
        }
        e.slow |= k.size() > 0xFFFF;
    }
    auto compare = [&](const Keyed& x, const Keyed& y) {
        if (shorterFirst && x.length != y.length)
            return x.length < y.length ? -1 : 1;
        if (!x.slow && !y.slow) {
            for (size_t w = 0; w < Keyed::kWords; ++w)
                if (x.words[w] != y.words[w])
                    return x.words[w] < y.words[w] ? -1 : 1;
            // Both end within the copied characters: equal.
            if (x.length <= shared + Keyed::kChars && y.length <= shared + Keyed::kChars)
                return 0;
        }
        return shorterFirst ? CompareSortNumber(keys[x.at], keys[y.at]) : CompareSortText(keys[x.at], keys[y.at]);
    };
    auto less = [&](const Keyed& x, const Keyed& y) {
        const int c = compare(x, y);
        return ascending ? c < 0 : c > 0;
    };
    // A listing comes newest first: its date sort is one pass.
    if (!std::is_sorted(keyed.begin(), keyed.end(), less))
        std::stable_sort(keyed.begin(), keyed.end(), less);
    for (size_t i = 0; i < keyed.size(); ++i)
        order[i] = keyed[i].at;
    return order;
}

int CompareSortNumber(std::wstring_view a, std::wstring_view b)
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

