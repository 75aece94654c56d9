// Texts of the mail list's header and the security center's result messages.
// They start with the built-in Chinese values; the interface-text loader
// replaces them whole once a language is loaded. Readers on any thread get
// copies taken under a lock, so a text is always the whole old or new one.
#pragma once

#include <string>

inline constexpr int kMailListHeaderTextCount = 26;
inline constexpr int kMailListSortedCaptionCount = 12;
inline constexpr int kMailListSortMenuTextCount = 12;
inline constexpr int kSafeCenterResultTextCount = 42;

struct DerivedTextTables
{
    std::wstring mailListHeaderTexts[kMailListHeaderTextCount];
    // For the columns sender, subject, date, size, recipient, folder: entry 2k
    // sorted descending, 2k+1 ascending.
    std::wstring mailListSortedCaptions[kMailListSortedCaptionCount];
    std::wstring mailListSortMenuTexts[kMailListSortMenuTextCount];
    // Indexed by the security center's result code.
    std::wstring safeCenterResultTexts[kSafeCenterResultTextCount];
};

// The built-in values, as at program start.
DerivedTextTables BuiltinDerivedTextTables();
// A copy of the current tables, and their replacement in one step.
DerivedTextTables CurrentDerivedTextTables();
void StoreDerivedTextTables(const DerivedTextTables& tables);

// One entry; empty outside the table.
std::wstring MailListHeaderText(int index);
std::wstring MailListSortedCaption(int index);
std::wstring MailListSortMenuText(int index);
// The message of a result code; empty for a code outside 0 to 41.
std::wstring SafeCenterResultText(int code);
