// A library that loads but has no text lookup.
#include "platform/win/Export.h"

extern "C" MAIL_EXPORT int NotAResourceLibrary()
{
    return 7;
}
