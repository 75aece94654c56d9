// Shared steps of the text-table tests: a clean table, snapshots of every
// entry and derived table, and which string libraries are mapped.
#pragma once

#include "client/engine/BuiltinTextTables.h"
#include "client/ui/frame/UIText.h"
#include "platform/win/Module.h"

#include <fstream>
#include <map>
#include <string>

namespace uitext_test {

// Frees the library and puts every entry and derived table back to the program's start.
inline void ResetTexts()
{
    if (g_hEmailPellomir) {
        FreeLibrary(g_hEmailPellomir);
        g_hEmailPellomir = nullptr;
    }
    for (UINT id : CUITextTable::Ids())
        UIText.Set(id, L"");
    StoreDerivedTextTables(BuiltinDerivedTextTables());
    g_nLanguage = 0;
}

inline std::map<UINT, std::wstring> EntrySnapshot()
{
    std::map<UINT, std::wstring> s;
    for (UINT id : CUITextTable::Ids())
        s[id] = UIText[id];
    return s;
}

inline bool SameTables(const DerivedTextTables& a, const DerivedTextTables& b)
{
    auto same = [](const auto& x, const auto& y) {
        return std::equal(std::begin(x), std::end(x), std::begin(y));
    };
    return same(a.mailListHeaderTexts, b.mailListHeaderTexts) &&
           same(a.mailListSortedCaptions, b.mailListSortedCaptions) &&
           same(a.mailListSortMenuTexts, b.mailListSortMenuTexts) &&
           same(a.safeCenterResultTexts, b.safeCenterResultTexts);
}

// Mapped files of this process whose path ends with "/<file>".
inline int MappedCount(const std::string& file)
{
    std::ifstream maps("/proc/self/maps");
    std::string line;
    int n = 0;
    const std::string tail = "/" + file;
    while (std::getline(maps, line))
        if (line.size() >= tail.size() && line.compare(line.size() - tail.size(), tail.size(), tail) == 0)
            ++n;
    return n;
}

// The library's own text of an identifier, read with a handle of the test's own.
inline std::wstring LibraryText(HMODULE library, UINT id)
{
    wchar_t buffer[260];
    LoadStringW(library, id, buffer, 260);
    return buffer;
}

} // namespace uitext_test
