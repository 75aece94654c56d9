// The records that cross from the contacts library to the host: a node of
// the panel's group tree and one entry of the recipient tree.
#pragma once

#include "contacts/data/AddrData.h"
#include "platform/dui/UIlib.h"

#include <cstdint>
#include <list>
#include <mutex>
#include <string>
#include <vector>

namespace ZennortContactDll {

class CTreeDirElementUI;

class Node
{
public:
    Node() = default;
    Node(const Node& other);
    Node& operator=(const Node& other);
    virtual ~Node() = default;

    BranchData* BranchRecord() const { return static_cast<BranchData*>(Branch.Get()); }

    std::vector<Node*> SubNodes;
    Node* ParentNode = nullptr;
    unsigned char Expanded = 0;
    unsigned char ChildrenLoaded = 0;
    unsigned char HasChildren = 0;
    int32_t BookKind = 0;
    int32_t Level = 0;
    DuiLib::CDuiString Text;
    CTreeDirElementUI* Element = nullptr;
    std::string IdText;
    SharedAddrData Branch;
};

} // namespace ZennortContactDll

struct AddressListItem
{
    const wchar_t* Text = L"";
    int32_t Type = 0;
    std::list<AddressListItem> Items;
};

namespace ZennortContactDll {

struct EmailText
{
    wchar_t Text[275];
};

// Book kinds of the tree's nodes.
constexpr int kFrequentKind = 8;
constexpr int kPersonalKind = 9;
constexpr int kAllContactsKind = 10;
constexpr int kCorporateKind = 11;

// Taken by every tree rebuild and by GetAddressListItem, which walks the
// panel's nodes from the compose window's worker.
std::recursive_mutex& TreeLock();
// A node as it leaves the library: its address and the number the tree gave
// it. A node freed and another made at the same address has another number,
// so a kept reference to the old one is refused.
struct NodeRef
{
    Node* node = nullptr;
    uint64_t serial = 0;
};

// Nodes the tree controls hold now; under TreeLock. Each registration gives
// the node a new number.
void RegisterLiveNode(const Node* node, bool live);
// The reference of a node the tree holds now; an empty one otherwise.
NodeRef LiveNodeRef(Node* node);
bool IsLiveNode(const NodeRef& ref);

extern int languageFlag;
extern DWORD skinColour;
extern DuiLib::CPaintManagerUI* hostPaintManager;
extern int selectedNodeKind;
extern bool SkipAccountSync;
// The panel's frequent contacts, for the add-members dialog.
std::vector<ContactData> CopyFrequentContacts();
void SetFrequentContactsCopy(const std::vector<ContactData>& contacts);



} // namespace ZennortContactDll
