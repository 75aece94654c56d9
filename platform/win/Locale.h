// The system's default language, from the POSIX locale variables.
#pragma once

#include "platform/win/WinTypes.h"

typedef WORD LANGID;

// The Windows language identifier of the first set of LC_ALL, LC_MESSAGES and
// LANG ("zh_CN.UTF-8" 0x804, "de_DE" 0x407, "zh_TW" 0x404; a language alone
// or with a country not in the table takes its default country: "de" 0x407). "C", "POSIX" and no value
// count as 0x409 (English, United States); a language without a Windows
// identifier gives 0x1000 (LOCALE_CUSTOM_UNSPECIFIED).
LANGID GetSystemDefaultLangID();
