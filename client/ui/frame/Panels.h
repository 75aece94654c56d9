// The library panels as the main window sees them: each is its library's
// own class, built by the library's factory.
#pragma once

#include "client/engine/SecurityAccountInfo.h"
#include "cloud/view/UlverinWnd.h"
#include "contacts/view/ContactExports.h"
#include "filestore/WndTamsick.h"
#include "platform/dui/UIlib.h"

#include <string>

// What "UpdateSafe" hands the contacts panel: the security-center account and
// the contacts database it is to open.
struct UpdateSafeRecord : SecurityAccountInfo
{
    std::wstring strContactsDbPath;
};

// The contacts panel is the contacts library's own class.
using ZennortContactDll::CContactMainWnd;

