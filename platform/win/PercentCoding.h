// Hex digits and "%XX" escapes, read the one way everywhere: the file URLs of
// the reading pane, the word processor's pictures and the security center's
// answers.
#pragma once

#include <string>
#include <string_view>

namespace winport {

// 0-15 for a hex digit of either case, -1 for anything else.
inline int HexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Every "%" followed by two hex digits becomes that byte; any other "%" stays
// as it is. With plusIsSpace (form encoding) a "+" becomes a space.
inline std::string PercentDecode(std::string_view text, bool plusIsSpace = false)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const int hi = text[i] == '%' && i + 2 < text.size() ? HexDigitValue(text[i + 1]) : -1;
        const int lo = hi >= 0 ? HexDigitValue(text[i + 2]) : -1;
        if (lo >= 0) {
            out += static_cast<char>(hi * 16 + lo);
            i += 2;
        } else if (plusIsSpace && text[i] == '+') {
            out += ' ';
        } else {
            out += text[i];
        }
    }
    return out;
}

} // namespace winport
