// Text, number and time helpers of the cloud-disk library.
#pragma once

#include "common/CommonFunction.h"
#include "common/StringUtil.h"
#include "common/UlverinCharConvert.h"

#include <cstdint>
#include <string>
#include <vector>

using CommonFunction::WStringToInt64;

// Pieces between separators; splitting stops at the first empty piece:
// "a||b" gives "a", "|a" gives nothing, "a|" gives "a".
std::vector<std::string> TokenizeString(const std::string& text, char separator);
// "%08X-%04X-%04x-%02X%02X-%02X%02X%02X%02X%02X%02X"; empty without a GUID.
std::wstring CreateGuidString();
// Local time "%Y/%m/%d %H:%M".
std::wstring FormatNowTime();
std::wstring FormatTime64(int64_t seconds);
// A date the service sent in milliseconds, as the panel shows it: nothing
// for a node sent without one, not the epoch.
std::wstring FormatNodeDate(int64_t milliseconds);
// A document's size as the panel shows it: the service's size text, or the
// logical size when the service listed none.
std::wstring DocumentSizeText(const std::string& viewSize, int64_t logicSize);
std::string Int64ToString(int64_t value);
std::wstring Int64ToWString(int64_t value);
// The leading decimal number; 0 when the text does not start with one.
int StringToInt(const std::string& text);
int64_t StringToInt64(const std::string& text);
// The host program's folder, ending with the path separator.
std::wstring GetExeDirectory();
// Display paths separate with "|", local paths with "/".
void PipesToBackslashes(std::wstring& text);
// Only a message filter asks; it is a no-op here.
inline bool IsVistaOrLater()
{
    return true;
}
