// The two entry points of the contacts library.
#pragma once

#include "contacts/view/ContactMainWnd.h"

namespace ZennortContactDll {

// Null host: a bare panel without layout, texts or notifications.
MAIL_EXPORT CContactMainWnd* GetContactMainWnd(DuiLib::CPaintManagerUI* host, int& language);
// kind 1 reads the organisation directory, any other the personal book. The
// record stays valid until the next call; a node the tree no longer holds
// gives an empty one.
MAIL_EXPORT AddressListItem* GetAddressListItem(const NodeRef& node, int kind);

} // namespace ZennortContactDll
