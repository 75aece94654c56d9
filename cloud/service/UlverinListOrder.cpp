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

