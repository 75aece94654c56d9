/*
 * Walks and frees the address-book tree. Accept visits a branch before its children, in the order
 * they were added, and the first refusal ends the whole walk.
 */
#include "contacts/data/ContactTree.h"

#include <algorithm>

namespace ZennortContactDll {

bool CTreeBranch::Enumerator::MoveNext()
{
    ++m_pos;
    if (m_pos < static_cast<long>(m_branch->Children.size()))
        return true;
    delete this;
    return false;
}

bool CTreeBranch::Accept(IVisitorOfTree* visitor, bool withLeaves)
{
    // A hidden root is not shown to the visitor, but its children are.
    if (!HiddenRoot && !visitor->Visit(this, kVisitNode))
        return false;
    IEnumerator<ITreeNode>* it = GetEnumerator();
    it->Reset();
    if (!it->MoveNext())
        return true;
    do {
        ITreeNode* child = it->Current();
        if ((withLeaves || !child->IsLeaf()) && !child->Accept(visitor, withLeaves)) {
            // A walk cut short never reaches the self-delete in MoveNext, so the enumerator is
            // freed here.
            delete it;
            return false;
        }
    } while (it->MoveNext());
    return true;
}

void CTreeBranch::DeleteChildren()
{
    for (ITreeNode* child : Children) {
        // Grandchildren go first, since a branch's destructor does not free them.
        child->DeleteChildren();
        delete child;
    }
    Children.clear();
}

void CTreeBranch::AddChild(ITreeNode* child)
{
    child->SetParent(this);
    Children.push_back(child);
}

void CTreeBranch::RemoveChild(ITreeNode* child)
{
    auto it = std::find(Children.begin(), Children.end(), child);
    if (it == Children.end())
        return;
    child->DeleteChildren();
    delete child;
    Children.erase(it);
}

void DeleteTree(ITreeNode* root)
{
    if (!root)
        return;
    root->DeleteChildren();
    delete root;
}

} // namespace ZennortContactDll
