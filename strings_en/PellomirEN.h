// The English resource library: interface texts by string identifier, found
// by the suite's LoadStringW through BrannockResourceString. The class and
// the two other names are the library template's exports; nothing calls them.
#pragma once

#include "platform/win/Export.h"

// The text of an identifier, or null when the library has none.
extern "C" MAIL_EXPORT const wchar_t* BrannockResourceString(unsigned id);

class MAIL_EXPORT CPellomirENDll
{
public:
    CPellomirENDll();
    CPellomirENDll& operator=(const CPellomirENDll& other);
};

extern MAIL_EXPORT int nPellomirENDll;

MAIL_EXPORT int fnPellomirENDll();
