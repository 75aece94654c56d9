// The two entry points of the contacts library.
#pragma once

#include "contacts/view/ContactMainWnd.h"
#include "records/WindowPosts.h"

#include <vector>

namespace ZennortContactDll {

// Null host: a bare panel without layout, texts or notifications.
MAIL_EXPORT CContactMainWnd* GetContactMainWnd(DuiLib::CPaintManagerUI* host, int& language);
// kind 1 reads the organisation directory, any other the personal book. The
// record stays valid until the next call; a node the tree no longer holds
// gives an empty one.
MAIL_EXPORT AddressListItem* GetAddressListItem(const NodeRef& node, int kind);
// The book roots answered to the windows that asked (kMsgAddressBookRoots):
// each answer is a copy held by its token until the window takes it, or drops
// what is left addressed to it when it goes.
MAIL_EXPORT WindowPosts<std::vector<NodeRef>>& BookRootPosts();

} // namespace ZennortContactDll
