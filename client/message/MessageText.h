// Text helpers of message building and parsing: UTF-8 checks, file names
// for the message cache, header cleaning, HTML escaping and charset decoding.
#pragma once

#include "common/StringUtil.h"

#include <set>
#include <string>

// Well-formed lead and continuation bytes (sequences of up to 6 bytes); an
// empty text is UTF-8.
bool IsUtf8Text(const std::string& text);

// Every byte below 32 and each of < > : " / \ | ? * becomes "_"; bytes of 128
// and above stay, so UTF-8 survives.
void SanitizeFileName(std::string& name);

// A name that stays inside its folder: sanitised, never empty, "." or "..",
// and at most kMaxCacheNameBytes bytes (cut on a UTF-8 boundary, keeping the
// extension).
inline constexpr size_t kMaxCacheNameBytes = 200;
std::string SafeCacheFileName(std::string name);

// The name, or "stem (2).ext", "stem (3).ext", ... when it is taken; the
// result is added to the taken set. Compared without case, since cache
// folders may be copied to file systems that ignore it.
std::string UniqueCacheFileName(const std::string& name, std::set<std::string>& taken);

// Of a folder path with or without a trailing separator: the mail name (last
// component), the mail folder (with trailing separator) and the Embedded
// folder (the path up to its second separator, then "Embedded"). False for
// fewer than two separators or an empty last component.
bool SplitMailStorePath(const std::wstring& folder, std::wstring& embeddedFolder, std::wstring& mailName,
                        std::wstring& mailFolder);

// True when every character is NUL, space, tab, CR or LF (also when empty).
bool IsBlankText(const std::wstring& text);

// A decoded header text fit for one display or log line: CR, LF and other
// control characters become spaces.
std::wstring CleanHeaderText(const std::wstring& text);

// Bytes in the named charset to UTF-8 by iconv, failing on an unknown
// charset or any byte the charset does not define. The mail library
// converts through ICU, which lacks some charsets that old mail declares
// (ANSI_X3.110-1983, ISO-646 variants).
bool IconvToUtf8(const std::string& bytes, const std::string& charsetName, std::string& out);

// Bytes in the named charset to UTF-8. GB2312 is read as its superset
// GB18030, since mail labelled GB2312 often carries GBK characters. An
// unknown charset falls back to code page 936.
std::string DecodeToUtf8(std::string bytes, const std::string& charsetName);
// Charsets whose first 128 codes are ASCII itself, and text of those codes alone.
bool KeepsAscii(const std::string& charset);
bool IsAsciiText(const std::string& text);

// The local month as "yyyymm", the month folder of built and imported mail.
std::string CurrentMonthText();
