// Everything of the Windows API subset that platform/win offers, in one include.
// Windows, messages, timers and the clipboard are the toolkit's (platform/dui).
#pragma once

#include "platform/win/WinTypes.h"
#include "platform/win/Kernel.h"
#include "platform/win/Sync.h"
#include "platform/win/NamedObjects.h"
#include "platform/win/Threads.h"
#include "platform/win/Process.h"
#include "platform/win/Shell.h"
#include "platform/win/Files.h"
#include "platform/win/Module.h"
#include "platform/win/Registry.h"
#include "platform/win/Guid.h"
#include "platform/win/Debug.h"
#include "platform/win/Locale.h"
#include "platform/win/ErrorHandling.h"
