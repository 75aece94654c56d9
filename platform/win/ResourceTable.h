// The string table of a resource library: rows sorted by identifier, found
// by binary search. Header only, so each library keeps its copy inside.
#pragma once

#include <algorithm>
#include <cstddef>
#include <iterator>

namespace winport {

struct ResourceText
{
    unsigned id;
    const wchar_t* text;
};

template <std::size_t N> constexpr bool ResourceIdsAscend(const ResourceText (&rows)[N])
{
    for (std::size_t i = 1; i < N; ++i)
        if (rows[i - 1].id >= rows[i].id)
            return false;
    return true;
}

// The text of id, or null when the table has none.
template <std::size_t N> const wchar_t* FindResourceText(const ResourceText (&rows)[N], unsigned id)
{
    const ResourceText* end = std::end(rows);
    const ResourceText* it = std::lower_bound(std::begin(rows), end, id,
                                              [](const ResourceText& row, unsigned wanted) { return row.id < wanted; });
    return it != end && it->id == id ? it->text : nullptr;
}

} // namespace winport
