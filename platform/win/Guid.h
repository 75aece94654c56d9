// GUIDs: random (version 4) from the kernel's random generator.
#pragma once

#include "platform/win/Kernel.h"
#include "platform/win/WinTypes.h"

// S_OK with a new GUID; E_FAIL (and the GUID zeroed) when the generator cannot be read.
HRESULT CoCreateGuid(GUID* pguid);
