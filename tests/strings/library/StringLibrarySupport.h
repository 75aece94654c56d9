// What the string-library tests share: the identifiers both libraries hold
// and a library's whole text of an identifier.
#pragma once

#include "platform/win/CodePage.h"
#include "platform/win/Module.h"

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace strings_test {

inline std::vector<unsigned> FixtureIdentifiers()
{
    const char* dir = std::getenv("MAIL_FIXTURES");
    std::ifstream in(std::string(dir ? dir : "tests/fixtures") + "/strings/identifiers.txt");
    std::vector<unsigned> ids;
    unsigned id = 0;
    while (in >> id)
        ids.push_back(id);
    return ids;
}

// The whole text, uncut; empty when the library has none.
inline std::wstring WholeText(HMODULE library, unsigned id)
{
    LPCWSTR text = nullptr;
    int length = LoadStringW(library, id, reinterpret_cast<LPWSTR>(&text), 0);
    return length > 0 && text ? std::wstring(text, length) : std::wstring();
}

inline std::string Utf8(const std::wstring& text)
{
    int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string bytes(size > 0 ? size : 0, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, bytes.data(), size, nullptr, nullptr);
    bytes.resize(size > 0 ? size - 1 : 0);
    return bytes;
}

} // namespace strings_test
