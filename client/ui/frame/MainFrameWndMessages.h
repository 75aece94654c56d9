// The messages the main window gets. Besides these: the mail view's
// (client/ui/mailview/EmailWndMessages.h), the library panels'
// (records/PanelMessages.h), the file box's (filestore/WndTamsickMessages.h), the
// cloud panel's (cloud/view/UlverinWnd.h) and the menu's WM_MENUCLICK.
#pragma once

#include "client/ui/frame/bridge/PageMessages.h"
#include "platform/dui/WinUser.h"

// Sent by a transfer worker. lParam: a const std::shared_ptr<CGrellinPacket>*
// valid while the send lasts (SendTransferPacket).
inline constexpr UINT kMsgTransferPacket = WM_USER + 1103;
// No payload: the clipboard reader has new data in g_sSelfData.
inline constexpr UINT kMsgClipboardDataReady = WM_USER + 1301;
// To a visible compose or signature window, sent. No payload: the
// clipboard data is ready to paste.
inline constexpr UINT kMsgPasteDataReady = WM_USER + 1302;
// Posted by a closing compose window. lParam: its window handle. Handles are
// never reused, so a window gone meanwhile matches none the view lists, even
// where a new window took its address.
inline constexpr UINT kMsgWriteWndClosed = WM_USER + 1304;
// No payload: bind the security-center account's contacts.
inline constexpr UINT kMsgBindUserContacts = WM_USER + 1501;
// Posted from any thread. wParam: the signal that asked; exit without asking.
inline constexpr UINT kMsgExitWithoutAsking = WM_USER + 2601;
// Posted at the frame's first paint: the mail view's held start. No payload.
inline constexpr UINT kMsgStartView = WM_USER + 2603;
