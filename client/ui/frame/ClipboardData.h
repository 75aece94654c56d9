// The lock around the converted clipboard items: the clipboard conversion,
// the compose and signature editors and the main window's WM_USER+1303 take it.
#pragma once

#include <mutex>

inline std::recursive_mutex g_csClipboardData;
