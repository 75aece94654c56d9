// The cloud-disk library's conversion object: no state, built on the stack.
// "Multibyte" text is the system's multibyte encoding, the ANSI code page
// (UTF-8 here), so that it pairs with the ANSI conversions its callers chain.
#pragma once

#include <string>

class CUlverinCharConvert
{
public:
    virtual ~CUlverinCharConvert() = default;
    // Empty when a character cannot be converted.
    std::string WideToMbs(const std::wstring& text) const;
    std::wstring MbsToWide(const std::string& text) const;
    std::string WideToAnsi(const wchar_t* text) const;
    std::wstring AnsiToWide(const char* text) const;
    std::string WideToUtf8(const std::wstring& text) const;
    std::wstring Utf8ToWide(const std::string& text) const;
};
