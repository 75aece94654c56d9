// The messages a mail detail window gets. Besides these: kMsgPageReady and
// kMsgSecureMailDone (EmailWndMessages.h) and the menu's WM_MENUCLICK.
#pragma once

#include "client/ui/mailview/EmailWndMessages.h"
#include "platform/dui/WinUser.h"

// No payload: the window's transfer packets changed (m_spPackets).
inline constexpr UINT kMsgDetailTransferPackets = WM_USER + 1104;
// No payload: the list's flag was clicked; the page's flag follows.
inline constexpr UINT kMsgDetailReloadFlag = WM_USER + 1545;
