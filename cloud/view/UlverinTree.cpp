/*
 * Finds a tree row's node by its name, and changes a node's text together with the row that shows
 * it.
 */
#include "cloud/view/UlverinTree.h"

DirTreeNode* CUlverinTree::FindNodeByName(const std::wstring& name) const
{
    for (int i = 0; i < GetCount(); ++i) {
        auto* row = static_cast<CTreeDirElementUI*>(GetItemAt(i));
        if (row && row->GetName() == name.c_str())
            return row->Node();
    }
    return nullptr;
}

void CUlverinTree::SetNodeText(DirTreeNode* node, const std::wstring& text)
{
    // A node without a row keeps its old text.
    if (!node || !node->element)
        return;
    node->text = text;
    node->element->SetText(RowText(node).c_str());
}
