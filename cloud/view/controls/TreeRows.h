// What the two trees drawn in a list share: where a new node's row goes and
// which rows of a subtree show. Node has children, parent, expanded and
// element (the row, answering GetIndex, IsVisible and Node()).
#pragma once

#include "platform/dui/UIList.h"

template <class Node> Node* LastOfSubtree(Node* node)
{
    while (node && !node->children.empty())
        node = node->children.back();
    return node;
}

// After the parent's row when it has no children yet (0 under the root),
// else after its last descendant's row; the rows keep their own indices.
template <class Node> int RowInsertionIndex(Node* parent, const Node* root)
{
    if (!parent->children.empty())
        return LastOfSubtree(parent)->element->GetIndex() + 1;
    return parent == root ? 0 : parent->element->GetIndex() + 1;
}

// Each row below node shows exactly when its parent is expanded and shown.
template <class Node, class Row> void ShowSubtreeRows(DuiLib::CListUI* list, Node* node, const Node* root)
{
    if (node->children.empty())
        return;
    const int first = node->children.front()->element->GetIndex();
    const int last = LastOfSubtree(node)->element->GetIndex();
    for (int i = first; i <= last; ++i) {
        auto* row = static_cast<Row*>(list->GetItemAt(i));
        Node* n = row ? row->Node() : nullptr;
        if (!n || !n->parent)
            continue;
        const bool parentShown = n->parent == root || n->parent->element->IsVisible();
        row->SetInternVisible(n->parent->expanded && parentShown);
    }
}
