// Ordering predicates of the panel's list sort and the search matchers.
#pragma once

#include "common/TextMatch.h"

#include "platform/win/Export.h"

#include <string>
#include <string_view>
#include <vector>

namespace DuiLib {
class CControlUI;
}

// The text (or the user data) of the sub-control named by g_strSortColumn,
// at most 259 characters.
std::wstring SortKey(DuiLib::CControlUI* item, bool userData);
// <0, 0, >0 by UTF-16 code unit.
int CompareSortText(std::wstring_view a, std::wstring_view b);
// Shorter text first, equal lengths by code unit: digit texts by value.
int CompareSortNumber(std::wstring_view a, std::wstring_view b);
// The places of keys in the order a stable sort by CompareSortText gives
// (shorterFirst: by CompareSortNumber); descending reverses each comparison.
// The keys stay where they are: most comparisons read a copy of their first
// characters past the prefix all keys share.
std::vector<size_t> SortedOrder(const std::vector<std::wstring_view>& keys, bool shorterFirst, bool ascending);

// Each compares the sub-control named by g_strSortColumn in two list items
// (containers); true when a goes before b. At most 259 characters count.
bool CompareItemTextAsc(DuiLib::CControlUI* a, DuiLib::CControlUI* b);
bool CompareItemTextDesc(DuiLib::CControlUI* a, DuiLib::CControlUI* b);
// Shorter text first, equal lengths by code unit: digit texts by value.
bool CompareItemTextNumericAsc(DuiLib::CControlUI* a, DuiLib::CControlUI* b);
bool CompareItemTextNumericDesc(DuiLib::CControlUI* a, DuiLib::CControlUI* b);
bool CompareItemUserDataNumericAsc(DuiLib::CControlUI* a, DuiLib::CControlUI* b);
bool CompareItemUserDataNumericDesc(DuiLib::CControlUI* a, DuiLib::CControlUI* b);

