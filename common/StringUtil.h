// Small string utilities shared by the program and the libraries.
#pragma once

#include <string>
#include <vector>

// Replaces every occurrence in place; inserted text is not searched again.
// An empty search text leaves the text unchanged.
void ReplaceAll(std::string& text, const std::string& search, const std::string& replacement);

// Every separator ends a piece; empty pieces are kept, so "" gives one empty
// piece and "a;" gives "a" and "". An empty separator gives the whole text.
std::vector<std::string> SplitString(const std::string& text, const std::string& separator);
std::vector<std::wstring> SplitStringW(const std::wstring& text, const std::wstring& separator);
void SplitStringW(std::vector<std::wstring>& pieces, const std::wstring& text, const std::wstring& separator);

// A new random GUID, "%08X-%04X-%04x-%02X%02X-%02X%02X%02X%02X%02X%02X".
std::string NewGuidString();
std::string IntToString(int value);
// The program folder without a trailing separator.
std::wstring GetExeDirW();

// The value of an upper-case hex digit, -1 for any other character.
int HexValue(char c);

// Text for an HTML text node or a quoted attribute value.
std::string HtmlEscape(const std::string& text);
// Reverses HtmlEscape and decodes numeric character references.
std::string HtmlUnescape(const std::string& text);

// The one test of "this text is a web link" (a share link of a large
// attachment): it begins with "http://" or "https://". A local path never is.
bool IsWebLink(const std::wstring& text);

// Equal texts, letters compared without case (towlower of each character).
bool EqualsNoCase(const std::wstring& a, const std::wstring& b);
