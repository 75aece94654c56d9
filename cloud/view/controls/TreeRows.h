// What the trees drawn in a list share: where a new node's row goes and
// which rows of a subtree show. TreeLinks names a node's links; the default
// reads children, parent, expanded and element (the row, answering
// GetIndex, IsVisible and Node()), and a tree with other names specialises it.
#pragma once

#include "platform/dui/UIList.h"

template <class Node> struct TreeLinks
{
    static const auto& Children(const Node* n) { return n->children; }
    static Node* Parent(const Node* n) { return n->parent; }
    static bool Expanded(const Node* n) { return n->expanded; }
    static auto* Element(const Node* n) { return n->element; }
    template <class Row> static Node* Of(Row* row) { return row->Node(); }
};

template <class Node> Node* LastOfSubtree(Node* node)
{
    using L = TreeLinks<Node>;
    while (node && !L::Children(node).empty())
        node = L::Children(node).back();
    return node;
}

// After the parent's row when it has no children yet (0 under the root),
// else after its last descendant's row; the rows keep their own indices.
template <class Node> int RowInsertionIndex(Node* parent, const Node* root)
{
    using L = TreeLinks<Node>;
    if (!L::Children(parent).empty())
        return L::Element(LastOfSubtree(parent))->GetIndex() + 1;
    return parent == root ? 0 : L::Element(parent)->GetIndex() + 1;
}

struct NoRowVisit
{
    template <class Row, class Node> void operator()(Row*, Node*) const {}
};

// Each row below node shows exactly when its parent is expanded and shown;
// visit(row, node) then sees every row of the subtree.
template <class Node, class Row, class Visit = NoRowVisit>
void ShowSubtreeRows(DuiLib::CListUI* list, Node* node, const Node* root, Visit visit = {})
{
    using L = TreeLinks<Node>;
    if (L::Children(node).empty())
        return;
    const int first = L::Element(L::Children(node).front())->GetIndex();
    const int last = L::Element(LastOfSubtree(node))->GetIndex();
    for (int i = first; i <= last; ++i) {
        auto* row = static_cast<Row*>(list->GetItemAt(i));
        Node* n = row ? L::template Of<Row>(row) : nullptr;
        if (!n || !L::Parent(n))
            continue;
        const Node* p = L::Parent(n);
        const bool parentShown = p == root || L::Element(p)->IsVisible();
        row->SetInternVisible(L::Expanded(p) && parentShown);
        visit(row, n);
    }
}
