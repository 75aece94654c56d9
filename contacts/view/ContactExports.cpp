/*
 * Hands out the contacts panel and turns an address book node into a tree of recipients.
 * GetAddressListItem takes the tree lock, checks that the node is still registered, then walks it
 * with FillAddressListItem, which reads addresses through connections opened for that one call.
 * Nodes are known by address plus serial number, so a reference kept across a rebuild is
 * recognised as stale. The returned record and the email texts gathered for it live in globals
 * that the next call clears.
 */
#include "contacts/view/ContactExports.h"

#include "contacts/data/AddressBookServices.h"
#include "contacts/data/DBOfBusiness.h"
#include "contacts/data/DBOfPersonal.h"

#include <cstdlib>
#include <list>
#include <new>
#include <unordered_map>

namespace ZennortContactDll {

int languageFlag = 0;
DWORD skinColour = 0;
DuiLib::CPaintManagerUI* hostPaintManager = nullptr;
int selectedNodeKind = 0;
bool SkipAccountSync = false;

namespace {

std::mutex g_frequentLock;
std::vector<ContactData> FrequentContactsCopy;
AddressListItem g_recipients;
// A list of lists: growing it moves none of the texts already stored, so pointers into them hold
// until the next clear.
std::list<std::list<EmailText>> EmailStore;

// The lookups of one GetAddressListItem call, on connections of their own.
struct Lookups
{
    CDBOfPersonal personal;
    CDBOfBusiness business;
    bool personalOpen = false;
    bool businessOpen = false;
};

void AddEmails(AddressListItem& item, const std::vector<std::wstring>& emails)
{
    if (emails.empty())
        return;
    std::list<EmailText>& stored = EmailStore.emplace_back();
    for (const std::wstring& e : emails) {
        EmailText& t = stored.emplace_back();
        CopyField(t.Text, e);
    }
    for (EmailText& t : stored) {
        AddressListItem& a = item.Items.emplace_back();
        a.Text = t.Text;
        a.Type = 0;
    }
}

// Works depth first: the node's own addresses go in ahead of its sub nodes, and each sub node
// becomes a nested item. Type 1 marks a node and type 0 an address.
void FillAddressListItem(AddressListItem& item, Node* node, int kind, Lookups& db)
{
    item.Text = node->Text.GetData();
    item.Type = 1;
    std::vector<std::wstring> emails;
    if (kind == 1) {
        const BranchData* b = node->BranchRecord();
        const std::wstring account = b ? b->AccountEmail : L"";
        if (db.businessOpen && db.business.GetDepartmentEmails(account, node->IdText.c_str(), emails))
            AddEmails(item, emails);
    } else if (node->Level > 0 && db.personalOpen) {
        const int group = node->IdText.empty() ? 0 : std::atoi(node->IdText.c_str());
        if (db.personal.GetPersonalGroupEmails(emails, group))
            AddEmails(item, emails);
    }
    for (Node* sub : node->SubNodes) {
        AddressListItem child;
        FillAddressListItem(child, sub, kind, db);
        item.Items.push_back(std::move(child));
    }
}

} // namespace

// Recursive because GetAddressListItem holds it while IsLiveNode takes it again on the same
// thread.
std::recursive_mutex& TreeLock()
{
    static std::recursive_mutex lock;
    return lock;
}

namespace {

std::unordered_map<const Node*, uint64_t>& LiveNodes()
{
    static std::unordered_map<const Node*, uint64_t> nodes;
    return nodes;
}

uint64_t g_lastSerial = 0;

} // namespace

// A fresh serial is given at each registration. If a node at some address had serial 5 and a later
// one there gets 9, a reference holding 5 no longer matches.
void RegisterLiveNode(const Node* node, bool live)
{
    std::lock_guard<std::recursive_mutex> lock(TreeLock());
    if (live)
        LiveNodes()[node] = ++g_lastSerial;
    else
        LiveNodes().erase(node);
}

NodeRef LiveNodeRef(Node* node)
{
    std::lock_guard<std::recursive_mutex> lock(TreeLock());
    auto it = LiveNodes().find(node);
    return it == LiveNodes().end() ? NodeRef{} : NodeRef{node, it->second};
}

bool IsLiveNode(const NodeRef& ref)
{
    std::lock_guard<std::recursive_mutex> lock(TreeLock());
    auto it = LiveNodes().find(ref.node);
    return it != LiveNodes().end() && it->second == ref.serial;
}

// Returned by value, so the caller reads its copy without the lock.
std::vector<ContactData> CopyFrequentContacts()
{
    std::lock_guard<std::mutex> lock(g_frequentLock);
    return FrequentContactsCopy;
}

void SetFrequentContactsCopy(const std::vector<ContactData>& contacts)
{
    std::lock_guard<std::mutex> lock(g_frequentLock);
    FrequentContactsCopy = contacts;
}

CContactMainWnd* GetContactMainWnd(DuiLib::CPaintManagerUI* host, int& language)
{
    return new (std::nothrow) CContactMainWnd(host, language);
}

WindowPosts<std::vector<NodeRef>>& BookRootPosts()
{
    static WindowPosts<std::vector<NodeRef>> posts;
    return posts;
}

AddressListItem* GetAddressListItem(const NodeRef& node, int kind)
{
    // A tree rebuild waits until the walk is done, so no node goes under it.
    std::lock_guard<std::recursive_mutex> lock(TreeLock());
    // Nothing of the last node stays, not even its text.
    g_recipients = AddressListItem{};
    EmailStore.clear();
    // Roots handed out before a rebuild are gone, even where a new node took
    // the address: they give an empty record.
    if (!node.node || !IsLiveNode(node))
        return &g_recipients;
    Lookups db;
    const std::wstring path = GetContactsDatabasePath();
    if (!path.empty()) {
        // The books open independently: where one fails, its flag stays false and its nodes are
        // listed without addresses.
        db.personalOpen = db.personal.Open(path);
        db.businessOpen = db.business.Open(path);
    }
    FillAddressListItem(g_recipients, node.node, kind, db);
    return &g_recipients;
}

} // namespace ZennortContactDll
