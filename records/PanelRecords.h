// What the main window hands the library panels.
#pragma once

#include "records/SecurityAccountInfo.h"

#include <string>

// What "UpdateSafe" hands the contacts panel: the security-center account and
// the contacts database it is to open.
struct UpdateSafeRecord : SecurityAccountInfo
{
    std::wstring strContactsDbPath;
};
