// Ordering predicates of the panel's list sort and the search matchers.
#pragma once

#include "common/TextMatch.h"

#include "platform/win/Export.h"

#include <string>

namespace DuiLib {
class CControlUI;
}

// The text (or the user data) of the sub-control named by g_strSortColumn,
// at most 259 characters.
std::wstring SortKey(DuiLib::CControlUI* item, bool userData);
// <0, 0, >0 by UTF-16 code unit.
int CompareSortText(const std::wstring& a, const std::wstring& b);
// Shorter text first, equal lengths by code unit: digit texts by value.
int CompareSortNumber(const std::wstring& a, const std::wstring& b);

// Each compares the sub-control named by g_strSortColumn in two list items
// (containers); true when a goes before b. At most 259 characters count.
bool CompareItemTextAsc(DuiLib::CControlUI* a, DuiLib::CControlUI* b);
bool CompareItemTextDesc(DuiLib::CControlUI* a, DuiLib::CControlUI* b);
// Shorter text first, equal lengths by code unit: digit texts by value.
bool CompareItemTextNumericAsc(DuiLib::CControlUI* a, DuiLib::CControlUI* b);
bool CompareItemTextNumericDesc(DuiLib::CControlUI* a, DuiLib::CControlUI* b);
bool CompareItemUserDataNumericAsc(DuiLib::CControlUI* a, DuiLib::CControlUI* b);
bool CompareItemUserDataNumericDesc(DuiLib::CControlUI* a, DuiLib::CControlUI* b);

