// The messages the mail view's host window (the main window) gets from the
// view's workers and the engine's callbacks. Records travel by token
// (EmailWndReadPaneRecords.h), never as a pointer.
#pragma once

#include "client/ui/frame/bridge/PageMessages.h"
#include "platform/dui/WinUser.h"

// kMsgPageReady (WM_USER+1002): the reading pane's page loaded, or the mail
// it asked for arrived or failed (wParam a PageReady kind, lParam the id).

// wParam: token of a MailShowContent; lParam: the content's kind.
inline constexpr UINT kMsgShowMailContent = WM_USER + 1444;
// wParam: token of a SecureMailContent; lParam: the content's kind. Also to
// a detail window, which decrypts through the same worker.
inline constexpr UINT kMsgSecureMailDone = WM_USER + 1448;
// wParam: the receive code (1 folder list ready, 2 folder done, 3 account
// done); lParam: the result's value.
inline constexpr UINT kMsgReceiveProgress = WM_USER + 1305;
// No payload: open the first folder of the tree.
inline constexpr UINT kMsgOpenFirstFolder = WM_USER + 2404;
