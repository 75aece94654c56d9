// Conversion, file and format helpers shared by the program's windows, the
// transfer code and the libraries. None of them throws; failure gives an
// empty result, false or 0.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace CommonFunction {

// Each converts up to the input's first NUL.
std::wstring Utf8ToUnicode(const std::string& text);
std::string UnicodeToUtf8(const std::wstring& text);
std::string UnicodeToAnsi(const std::wstring& text);
std::wstring AnsiToUnicode(const std::string& text);
std::string Utf8ToAnsiString(const std::string& text);
std::string AnsiToUtf8String(const std::string& text);
// The system's multibyte text (the ANSI code page); empty when a character
// cannot be converted.
std::string WideToMbs(const std::wstring& text);
std::wstring MbsToWide(const std::string& text);

std::wstring UInt64ToWString(uint64_t value);
std::wstring IntToWString(int value);
std::string IntToStdString(int value);
// The number the text starts with (after blanks); 0 when there is none.
int64_t WStringToInt64(const std::wstring& text);
uint64_t WStringToUInt64(const std::wstring& text);

// The pieces between separator characters. Splitting stops at the first
// empty piece: "a;;b" gives "a", ";a" gives nothing.
std::vector<std::wstring> tsplit(const std::wstring& text, const std::wstring& separators);

// The program's folder without a trailing separator.
std::string GetExeDirA();
bool StrContains(const std::string& text, const std::string& part);
// True when a process of the user runs the secure-mail viewer.
bool IsHolliskSafeMailRunning();

bool GetFileSize64(const std::wstring& path, uint64_t& size);
bool FileSizeEquals(const std::wstring& path, uint64_t size);
// Sort predicates of the compose window's attachment list.
bool FileSizeLess(const std::wstring& first, const std::wstring& second);
bool NumericStringLess(const std::wstring& first, const std::wstring& second);

// The file's last-write time in UTC, "%d-%02d-%02d_%02d:%02d:%02d:%d".
bool GetFileTimeString(const std::string& path, std::string& out);
// The local time now, "%04d-%02d-%02d_%02d:%02d:%02d:%d".
std::string GetLocalTimeStamp();

// "" for 0, "%dB" below 1024, then two decimals, cut: "1.50KB", "3.20M",
// "1.00G", "2.00T".
void FormatFileSizeA(uint64_t size, std::string& out);
std::string FormatFileSizeA(uint64_t size);
// Reads a size text such as "12.50KB", "500B", "1.50M" or "7" back into bytes.
bool ParseFileSizeText(const wchar_t* text, uint64_t& size);
// The path with "(n)" before the file's extension, for the first n from 1 on
// that names no existing file.
std::wstring MakeUniqueFileName(const std::wstring& path);

// Formatted text to the debugger output, cut at 299 characters.
void DebugTraceShortA(const char* format, ...) __attribute__((format(printf, 1, 2)));

// "Icon/<extension>.png" relative to the skin folder ("Icon/File.png" for a
// name without extension).
std::wstring GetFileTypeIconPng(const std::wstring& name);

} // namespace CommonFunction
