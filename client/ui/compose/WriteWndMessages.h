// The messages a compose window gets. Besides these: kMsgPageReady and
// kMsgPageCopiedText (client/ui/frame/bridge/PageMessages.h),
// kMsgPasteDataReady (client/ui/frame/MainFrameWndMessages.h),
// kMsgAddressBookRoots (records/PanelMessages.h) and the menu's WM_MENUCLICK.
#pragma once

#include "platform/dui/WinUser.h"

// No payload: the window's upload notices wait in its queue.
inline constexpr UINT kWriteUploadNotices = WM_USER + 1102;
// lParam: token of a WriteSendResult (WriteSendPosts).
inline constexpr UINT kWriteSendResult = WM_USER + 1525;
// wParam 1 stored, 0 refused.
inline constexpr UINT kWriteDraftStored = WM_USER + 1530;
// No payload: the saver has stored its queue.
inline constexpr UINT kWriteDraftIdle = WM_USER + 1531;
// lParam: token of the address lists.
inline constexpr UINT kWriteHistoryLoaded = WM_USER + 1532;
// lParam: token of the books' rows.
inline constexpr UINT kWriteBookRows = WM_USER + 1533;
