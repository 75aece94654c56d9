/*
 * Finds patterns by direct comparison, with "?" standing for any one character. KmpFind searches
 * for one pattern anywhere in the text, case included. WildcardMatch lowers the ASCII letters of
 * both texts, splits the pattern at its stars and uses the same search, KmpFindN, to place the
 * middle segments from left to right.
 */
#include "common/TextMatch.h"

#include <string>

namespace {

// "?" is special on the pattern side only, so the arguments cannot be swapped.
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
        // Runs of stars shrink to one, so no segment between two stars is empty.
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
        // Reached only for the part before the first star, which must match from the start of the
        // text.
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
        // Also keeps the last segment from overlapping text already used: "ab*b" fails on "ab",
        // where 0 characters are left and 1 is needed.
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
        // The leftmost place is enough, as it leaves the most text for later segments. For "a*b*c"
        // on "axbxc", ti goes from 1 to 3 and the final "c" then matches at 4.
        int found = KmpFindN(text.data() + ti, text.size() - ti, seg, segLen);
        if (found < 0)
            return false;
        ti += static_cast<size_t>(found) + segLen;
        pi = segEnd;
    }
    return true;
}
