/*
 * Turns an address-book database into a tree and sends visitors over it. BuildAndWalkAddressBook
 * opens a source at the shared path, has the book make the root, fills it through FillTree and
 * puts a begin and an end event around the walk. The book object picks the source and node
 * classes, so both books share this route. The business book's Accept goes the other way: there
 * the database is the visitor and takes in a finished tree. The path is a single locked global,
 * which the two Update functions set before they walk.
 */
#include "contacts/data/AddressBook.h"

#include "contacts/data/AddressBookServices.h"
#include "contacts/data/DBOfBusiness.h"
#include "contacts/data/DBOfPersonal.h"

#include <atomic>
#include <cstdio>
#include <mutex>

namespace ZennortContactDll {

const wchar_t* const kRootText = L"根节点";

namespace {
std::mutex g_pathLock;
std::wstring g_addressBookPath;
std::atomic<int> g_bookCounter{0};

// Cuts the name to 29 characters and the id to 39. The id must not be null, while a null text
// gives an empty name.
BranchData RootData(const char* id, const wchar_t* text)
{
    BranchData b;
    std::wstring name = text ? text : L"";
    CopyField(b.Name, name.substr(0, 29));
    CopyField(b.Id, std::string(id).substr(0, 39));
    return b;
}
} // namespace

bool CAddressBook::BuildTree(ITreeNode**)
{
    std::shared_ptr<IDataSourceInterface> source = CreateDataSource();
    return source->Open(L"") && false;
}

IVisitorOfTree* CAddressBook::AsVisitor(IDataSourceInterface* source)
{
    // A cast across to another interface: the result is null if the source is not also a visitor.
    return dynamic_cast<IVisitorOfTree*>(source);
}

// Fills depth first: each branch is attached and then filled before its next sibling, and the
// leaves of a level follow all its branches. Below the top, a branch's own AccountEmail replaces
// the caller's account.
bool CAddressBook::FillTree(IDataSourceInterface* source, const char* parentId, bool withLeaves,
                            ITreeBranch* parent, bool topLevel, const std::wstring& account)
{
    BranchList branches;
    if (!source->LoadBranches(parentId, branches, topLevel, account))
        return false;
    for (const BranchData& b : branches) {
        CTreeBranch* branch = NewBranch(b);
        parent->AddChild(branch);
        FillTree(source, branch->GetId(), withLeaves, branch, false, b.AccountEmail);
    }
    if (withLeaves) {
        ContactList contacts;
        if (!source->LoadContacts(parentId, contacts, topLevel))
            return false;
        for (const ContactData& c : contacts)
            parent->AddChild(NewLeaf(c));
    }
    return true;
}

std::shared_ptr<IDataSourceInterface> CPersonalAddress::CreateDataSource()
{
    return std::make_shared<CDBOfPersonal>();
}

CTreeBranch* CPersonalAddress::NewRootBranch(const char* id, const wchar_t* text)
{
    return new CBranchOfPersonal(RootData(id ? id : "-1", text), true);
}

std::shared_ptr<IDataSourceInterface> CBusinessAddress::CreateDataSource()
{
    return std::make_shared<CDBOfBusiness>();
}

CTreeBranch* CBusinessAddress::NewRootBranch(const char* id, const wchar_t* text)
{
    char made[40];
    if (!id) {
        // Each root without an id gets a new number, "CompanyID_1" first. RootData copies the
        // text, so the local buffer need not outlive this call.
        snprintf(made, sizeof(made), "CompanyID_%d", ++g_bookCounter);
        id = made;
    }
    return new CBranchOfBusiness(RootData(id, text), true);
}

bool CBusinessAddress::Accept(ITreeNode* root)
{
    if (!root)
        return false;
    CDBOfBusiness db;
    if (!db.Open(GetAddressBookPath()))
        return false;
    // The begin event, the walk and the end event must come in this order, and the first one to
    // fail ends the storing.
    if (!db.Visit(root, kVisitBegin))
        return false;
    if (!root->Accept(&db, true))
        return false;
    return db.Visit(root, kVisitEnd);
}

void SetAddressBookPath(const std::wstring& path)
{
    // An empty path is ignored, and the one set before stays in force.
    if (path.empty())
        return;
    std::lock_guard<std::mutex> lock(g_pathLock);
    g_addressBookPath = path;
}

std::wstring GetAddressBookPath()
{
    std::lock_guard<std::mutex> lock(g_pathLock);
    return g_addressBookPath;
}

bool BuildAndWalkAddressBook(bool withLeaves, IVisitorOfTree* visitor, const std::wstring& account,
                             CAddressBook& book, ITreeNode** outRoot)
{
    std::shared_ptr<IDataSourceInterface> source = book.CreateDataSource();
    if (!source->Open(GetAddressBookPath()))
        return false;
    CTreeBranch* root = book.NewRootBranch(nullptr, kRootText);
    // From here the caller owns the tree, even if the result is false; when the source fails to
    // open, outRoot is not written.
    if (outRoot)
        *outRoot = root;
    // An empty book has nothing to fill and is still walked (events 3 and 5).
    bool ok = book.FillTree(source.get(), nullptr, withLeaves, root, true, account) || !root->HasChildren();
    if (ok && visitor) {
        visitor->Visit(root, kVisitBegin);
        ok = root->Accept(visitor, true) && visitor->Visit(root, kVisitEnd);
    } else {
        ok = false;
    }
    // With no taker for the root, the tree lasts only for the walk.
    if (!outRoot)
        DeleteTree(root);
    source->Close();
    return ok;
}

bool UpdatePersonalTree(IVisitorOfTree* visitor)
{
    CPersonalAddress book;
    // Must come before the walk, which reads the path back from the shared global.
    SetAddressBookPath(GetContactsDatabasePath());
    return BuildAndWalkAddressBook(false, visitor, L"", book, nullptr);
}

bool UpdateBusinessTree(IVisitorOfTree* visitor, const std::wstring& account)
{
    CBusinessAddress book;
    SetAddressBookPath(GetContactsDatabasePath());
    return BuildAndWalkAddressBook(false, visitor, account, book, nullptr);
}

bool VisitBusinessAddressBook(ITreeNode* root)
{
    CBusinessAddress book;
    return book.Accept(root);
}

} // namespace ZennortContactDll
