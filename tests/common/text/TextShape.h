// Checks a text against a shape: "X" an upper-case hex digit, "x" a
// lower-case one, "9" a decimal digit, anything else itself.
#pragma once

#include <cctype>
#include <string>

inline bool MatchesShape(const std::string& text, const std::string& shape)
{
    if (text.size() != shape.size())
        return false;
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        bool ok = shape[i] == 'X'   ? std::isdigit(c) || (c >= 'A' && c <= 'F')
                  : shape[i] == 'x' ? std::isdigit(c) || (c >= 'a' && c <= 'f')
                  : shape[i] == '9' ? std::isdigit(c) != 0
                                    : c == static_cast<unsigned char>(shape[i]);
        if (!ok)
            return false;
    }
    return true;
}

inline const char* kGuidShape = "XXXXXXXX-XXXX-xxxx-XXXX-XXXXXXXXXXXX";
