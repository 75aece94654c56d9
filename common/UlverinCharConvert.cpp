/*
 * Forwards each conversion to the shared string helpers; the multibyte pair takes the strict
 * code-page variants, the other conversions the plain ones.
 */
#include "common/UlverinCharConvert.h"

#include "common/StringConversion.h"
#include "platform/win/CodePage.h"

std::string CUlverinCharConvert::WideToMbs(const std::wstring& text) const
{
    return WideToCodePageStrict(CP_ACP, text);
}

std::wstring CUlverinCharConvert::MbsToWide(const std::string& text) const
{
    return CodePageToWideStrict(CP_ACP, text);
}

std::string CUlverinCharConvert::WideToAnsi(const wchar_t* text) const
{
    return WideToAnsiPtr(text);
}

std::wstring CUlverinCharConvert::AnsiToWide(const char* text) const
{
    return CodePageToWide(CP_ACP, text);
}

std::string CUlverinCharConvert::WideToUtf8(const std::wstring& text) const
{
    // The leading :: reaches the free function; without it the member would call itself without
    // end.
    return ::WideToUtf8(text);
}

std::wstring CUlverinCharConvert::Utf8ToWide(const std::string& text) const
{
    return ::Utf8ToWide(text);
}
