// GTK 3 backend: real top-level windows.
#include "platform/dui/Backend.h"

namespace DuiLib {

IBackend* CreateGtkBackend()
{
    return nullptr;
}

} // namespace DuiLib
