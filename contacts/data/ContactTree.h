// The address-book tree: branches (groups, departments) own their children,
// leaves (contacts, persons) carry one record each.
#pragma once

#include "contacts/data/AddrData.h"

#include <vector>

namespace ZennortContactDll {

// Defines the nodes of the address-book tree and the visitor and enumerator contracts that walk
// it. A branch holds owning raw pointers to its children, and Accept hands the nodes to a visitor,
// whose false ends the walk. CBranchOf and CLeafOf add a record, copied in by value, and a kind
// fixed at compile time. A branch needs DeleteChildren before it is deleted, which DeleteTree does
// for a whole tree.
class ITreeNode;
class IVisitorOfTree;

template <typename T> class IEnumerator
{
public:
    // Valid only after MoveNext has returned true.
    virtual T* Current() = 0;
    // False past the last child; the enumerator has then deleted itself.
    virtual bool MoveNext() = 0;
    virtual void Reset() = 0;
    virtual ~IEnumerator() = default;
};

template <typename T> class IEnumerable
{
public:
    virtual IEnumerator<T>* GetEnumerator() = 0;
    virtual ~IEnumerable() = default;
};

// Accept sends kVisitNode only, so a visitor that collects between kVisitBegin and kVisitEnd needs
// them sent by the code that starts the walk.
enum TreeEvent
{
    kVisitNode = 0,
    kVisitBegin = 3,
    kVisitEnd = 5
};

class IVisitorOfTree
{
public:
    virtual bool Visit(ITreeNode* node, int event) = 0;

protected:
    // Protected, so a visitor cannot be deleted through this interface.
    ~IVisitorOfTree() = default;
};

class ITreeNode
{
public:
    virtual ~ITreeNode() = default;
    virtual bool IsHiddenRoot() const = 0;
    virtual ITreeNode* GetParent() const { return Parent; }
    virtual void SetParent(ITreeNode* parent) { Parent = parent; }
    virtual bool IsLeaf() const = 0;
    virtual const char* GetId() = 0;
    virtual int GetKind() const = 0;
    virtual bool Accept(IVisitorOfTree* visitor, bool withLeaves) = 0;
    // Callers cast the result by IsLeaf: a leaf holds ContactData, a branch BranchData. size may
    // be null.
    virtual _AddrData* GetData(size_t* size) = 0;
    virtual bool HasChildren() const = 0;
    virtual void DeleteChildren() = 0;

    void* Tag = nullptr;
    // A back link set by AddChild; it does not own the parent.
    ITreeNode* Parent = nullptr;
};

class ITreeLeaf : public ITreeNode
{
};

class ITreeBranch : public ITreeNode
{
public:
    virtual void AddChild(ITreeNode* child) = 0;
    virtual void RemoveChild(ITreeNode* child) = 0;
    virtual IEnumerator<ITreeNode>* GetEnumerator() = 0;
};

class CTreeBranch : public ITreeBranch, public IEnumerable<ITreeNode>
{
public:
    explicit CTreeBranch(bool hiddenRoot) : HiddenRoot(hiddenRoot) {}
    // Frees the child list only: the owner calls DeleteChildren first.
    ~CTreeBranch() override = default;

    bool IsHiddenRoot() const override { return HiddenRoot; }
    bool IsLeaf() const override { return false; }
    bool Accept(IVisitorOfTree* visitor, bool withLeaves) override;
    bool HasChildren() const override { return !Children.empty(); }
    void DeleteChildren() override;
    void AddChild(ITreeNode* child) override;
    void RemoveChild(ITreeNode* child) override;
    // Allocates on each call. Run it until MoveNext returns false, or delete it when stopping
    // early, but not both.
    IEnumerator<ITreeNode>* GetEnumerator() override { return new Enumerator(this); }

    const std::vector<ITreeNode*>& GetChildren() const { return Children; }

    class Enumerator : public IEnumerator<ITreeNode>
    {
    public:
        explicit Enumerator(CTreeBranch* branch) : m_branch(branch) {}
        ITreeNode* Current() override { return m_branch->Children[static_cast<size_t>(m_pos)]; }
        bool MoveNext() override;
        void Reset() override { m_pos = -1; }

    private:
        CTreeBranch* m_branch;
        // Starts before the first child: with two children MoveNext goes to 0, then 1, and returns
        // false at 2.
        long m_pos = -1;
    };

protected:
    bool HiddenRoot;
    std::vector<ITreeNode*> Children;
};

class CTreeLeaf : public ITreeLeaf
{
public:
    bool IsHiddenRoot() const override { return false; }
    bool IsLeaf() const override { return true; }
    // The parent branch applies withLeaves, so a leaf called directly is visited whatever the flag
    // says.
    bool Accept(IVisitorOfTree* visitor, bool) override { return visitor->Visit(this, kVisitNode); }
    bool HasChildren() const override { return false; }
    void DeleteChildren() override {}
};

template <int KindValue> class CBranchOf : public CTreeBranch
{
public:
    CBranchOf(const BranchData& data, bool hiddenRoot) : CTreeBranch(hiddenRoot), m_data(data) {}
    // Points into the node's own record, so it is valid only while the node lives.
    const char* GetId() override { return m_data.Id; }
    int GetKind() const override { return KindValue; }
    _AddrData* GetData(size_t* size) override
    {
        if (size)
            *size = sizeof(m_data);
        return &m_data;
    }
    BranchData& Data() { return m_data; }

private:
    BranchData m_data;
};

template <int KindValue> class CLeafOf : public CTreeLeaf
{
public:
    explicit CLeafOf(const ContactData& data) : m_data(data) {}
    const char* GetId() override { return m_data.Id; }
    int GetKind() const override { return KindValue; }
    _AddrData* GetData(size_t* size) override
    {
        if (size)
            *size = sizeof(m_data);
        return &m_data;
    }

private:
    ContactData m_data;
};

// Branches and leaves of one book share a kind; IsLeaf tells them apart.
constexpr int kPersonalNodeKind = 9;
constexpr int kBusinessNodeKind = 11;
using CBranchOfPersonal = CBranchOf<kPersonalNodeKind>;
using CBranchOfBusiness = CBranchOf<kBusinessNodeKind>;
using CLeafOfPersonal = CLeafOf<kPersonalNodeKind>;
using CLeafOfBusiness = CLeafOf<kBusinessNodeKind>;

// Deletes a whole tree: its children, then the root.
void DeleteTree(ITreeNode* root);

} // namespace ZennortContactDll
