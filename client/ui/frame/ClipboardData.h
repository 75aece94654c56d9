// The lock around the converted clipboard items: the clipboard conversion,
// the compose and signature editors and the main window's kMsgPageCopiedText take it.
#pragma once

#include <mutex>

inline std::recursive_mutex g_csClipboardData;
