/*
 * Parses the built-in extension list into one process-wide map and answers lookups from it. The
 * first lookup runs the parser under call_once; later ones read the finished map without a lock.
 */
#include "client/message/MediaTypeTable.h"

#include <mutex>

void ParseMediaTypeText(const std::string& text, MediaTypeMap& table)
{
    size_t pos = 0;
    const size_t size = text.size();
    while (pos < size) {
        const char c = text[pos];
        if (c == ' ' || c == '\r' || c == '\n') {
            ++pos;
            continue;
        }
        const size_t eq = text.find('=', pos);
        // Leftover text without an equals sign ends the parse; the entries stored so far stay.
        if (eq == std::string::npos)
            break;
        size_t end = text.find_first_of("\r\n ", eq + 1);
        if (end == std::string::npos)
            end = size;
        table[text.substr(pos, eq - pos)] = text.substr(eq + 1, end - eq - 1);
        pos = end;
    }
}

const MediaTypeMap& MediaTypeTable()
{
    static MediaTypeMap table;
    static std::once_flag filled;
    std::call_once(filled, [] { ParseMediaTypeText(kMediaTypesText, table); });
    return table;
}

std::string LookupMediaType(const std::string& extension)
{
    const MediaTypeMap& table = MediaTypeTable();
    std::string key = extension;
    // Folds A to Z only, so the key does not depend on the locale.
    for (char& c : key)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    auto it = table.find(key);
    return it == table.end() ? std::string() : it->second;
}
