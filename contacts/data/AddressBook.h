// The two address books: a data source turned into a tree and walked by
// visitors (the panel's tree filler, the cache's storing visitor).
#pragma once

#include "contacts/data/ContactTree.h"
#include "contacts/data/DataSource.h"

#include <memory>
#include <string>

// An opaque pointer type is enough here, so the header needs no window header.
typedef struct HWND__* HWND;

namespace ZennortContactDll {

// Factory for one kind of book. FillTree holds the common algorithm, and the subclasses supply the
// source and the node types, so a personal tree is never built from business nodes.
class CAddressBook
{
public:
    virtual bool Accept(ITreeNode* root) = 0;
    virtual bool BuildTree(ITreeNode** root);
    virtual std::shared_ptr<IDataSourceInterface> CreateDataSource() = 0;
    // The result is the same object as source, seen through another interface, and lives no longer
    // than it.
    virtual IVisitorOfTree* AsVisitor(IDataSourceInterface* source);
    virtual int IsBusiness() const = 0;
    // With a null id the personal root gets "-1" and the business root a newly numbered id.
    virtual CTreeBranch* NewRootBranch(const char* id, const wchar_t* text) = 0;
    virtual ITreeNode* NewLeaf(const ContactData& data) = 0;
    // Returns a new heap node, which FillTree attaches to its parent at once.
    virtual CTreeBranch* NewBranch(const BranchData& data) = 0;
    virtual ~CAddressBook() = default;

    // The first call passes a null parentId and topLevel true; the recursion passes each branch's
    // id and false.
    bool FillTree(IDataSourceInterface* source, const char* parentId, bool withLeaves, ITreeBranch* parent,
                  bool topLevel, const std::wstring& account);

    HWND m_hTarget = nullptr;
};

class CPersonalAddress : public CAddressBook
{
public:
    // Nothing is stored for a personal tree; only the business book writes its tree back.
    bool Accept(ITreeNode*) override { return true; }
    std::shared_ptr<IDataSourceInterface> CreateDataSource() override;
    int IsBusiness() const override { return 0; }
    CTreeBranch* NewRootBranch(const char* id, const wchar_t* text) override;
    ITreeNode* NewLeaf(const ContactData& data) override { return new CLeafOfPersonal(data); }
    CTreeBranch* NewBranch(const BranchData& data) override { return new CBranchOfPersonal(data, false); }
};

class CBusinessAddress : public CAddressBook
{
public:
    // Stores the tree in the cache of the address-book path.
    bool Accept(ITreeNode* root) override;
    std::shared_ptr<IDataSourceInterface> CreateDataSource() override;
    int IsBusiness() const override { return 1; }
    CTreeBranch* NewRootBranch(const char* id, const wchar_t* text) override;
    ITreeNode* NewLeaf(const ContactData& data) override { return new CLeafOfBusiness(data); }
    CTreeBranch* NewBranch(const BranchData& data) override { return new CBranchOfBusiness(data, false); }
};

extern const wchar_t* const kRootText; // "根节点"

// One path serves both books, so the last non-empty call wins.
void SetAddressBookPath(const std::wstring& path);
std::wstring GetAddressBookPath();

// A null outRoot means the tree is deleted after the walk; otherwise the caller gets it and must
// free it.
bool BuildAndWalkAddressBook(bool withLeaves, IVisitorOfTree* visitor, const std::wstring& account,
                             CAddressBook& book, ITreeNode** outRoot);
bool UpdatePersonalTree(IVisitorOfTree* visitor);
bool UpdateBusinessTree(IVisitorOfTree* visitor, const std::wstring& account);
// Needs the path set beforehand, since Accept opens its database there.
bool VisitBusinessAddressBook(ITreeNode* root);

} // namespace ZennortContactDll
