// Built-in texts of the mail list's header and the security center's result
// messages; the language loader replaces them once a language is loaded.
// Read and written on the user-interface thread only.
#pragma once

#include <string>

inline constexpr int kMailListHeaderTextCount = 26;
inline constexpr int kMailListSortedCaptionCount = 12;
inline constexpr int kMailListSortMenuTextCount = 12;
inline constexpr int kSafeCenterResultTextCount = 42;

extern std::wstring MailListHeaderTexts[kMailListHeaderTextCount];
// For the columns sender, subject, date, size, recipient, folder: entry 2k
// sorted descending, 2k+1 ascending.
extern std::wstring MailListSortedCaptions[kMailListSortedCaptionCount];
extern std::wstring MailListSortMenuTexts[kMailListSortMenuTextCount];
// Indexed by the security center's result code.
extern std::wstring SafeCenterResultTexts[kSafeCenterResultTextCount];

// The message of a result code; empty for a code outside the table.
std::wstring SafeCenterResultText(int code);
