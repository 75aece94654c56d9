// Wide text <-> UTF-8 for the settings files and the HTTP client. "ANSI" is
// UTF-8 on this system, so these are also the ANSI conversions. Invalid
// input bytes become U+FFFD; conversion stops at the first NUL.
#pragma once

#include <string>

namespace wideutf8 {

std::string ToUtf8(const std::wstring& text);
std::wstring FromUtf8(const std::string& text);

} // namespace wideutf8
