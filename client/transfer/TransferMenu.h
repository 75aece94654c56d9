// The transfer-list window's pop-up menus, shown where the cursor is.
#pragma once

#include "platform/dui/PopupMenu.h"

struct TransferMenu
{
    HMENU hMenu = nullptr;
    POINT pt{0, 0}; // screen point where it was last shown
};

// Shows the menu at the cursor with the owner receiving its command; false
// without a menu, an owner or a cursor position.
bool TrackMenuAtCursor(TransferMenu& menu, HWND owner);
