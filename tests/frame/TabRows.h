// What choosing each tab button gives (English pictures): the page of
// "switch", the frame's panel number and the other tabs' normal pictures.
#pragma once

#include <cwchar>

namespace frame_test {

struct TabRow
{
    const wchar_t* tab;
    int page, panel;
    const wchar_t *ulverin, *tamsick, *addressbook;
};

inline const TabRow kTabRows[] = {
    {L"tabmail", 0, 0, L"EN_Picture/tabUlverin1.png", L"EN_Picture/tabTamsick1.png",
     L"EN_Picture/tabaddressbook.png"},
    {L"tabUlverin", 1, 2, L"EN_Picture/tabUlverin1.png", L"EN_Picture/tabTamsickh1.png",
     L"EN_Picture/tabaddressbook.png"},
    {L"tabTamsick", 2, 1, L"EN_Picture/tabUlverin.png", L"EN_Picture/tabTamsick1.png",
     L"EN_Picture/tabaddressbook1.png"},
    {L"tabaddressbook", 3, 3, L"EN_Picture/tabUlverin.png", L"EN_Picture/tabTamsick1.png",
     L"EN_Picture/tabaddressbook1.png"},
};

inline const TabRow& TabRowOf(const wchar_t* tab)
{
    for (const TabRow& r : kTabRows)
        if (std::wcscmp(r.tab, tab) == 0)
            return r;
    return kTabRows[0];
}

} // namespace frame_test
