// Steps on a cloud-disk panel as a user takes them, for the panel's own tests
// and for those that meet the panel inside the main window (which reach only
// the toolkit and the control set, not the library's own classes).
#pragma once

#include "cloud/view/controls/CustomList.h"
#include "cloud/view/controls/DirectoryTree.h"

#include "platform/dui/Offscreen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace cloudpanel_test {

// Opens the node's closed parents and clicks the node's caption in host.
inline void ClickTreeNode(HWND host, CDirectoryUI& tree, DirTreeNode* node)
{
    ASSERT_NE(node, nullptr);
    std::vector<DirTreeNode*> parents;
    for (DirTreeNode* p = node->parent; p && p->element; p = p->parent)
        parents.insert(parents.begin(), p);
    for (DirTreeNode* p : parents)
        if (!p->expanded)
            tree.ExpandNode(p, true);
    ::UpdateWindow(host);
    const RECT r = node->element->GetPos();
    DuiLib::Offscreen::Click(host, r.left + 60, (r.top + r.bottom) / 2);
    DuiPumpPending();
}

// The names of the list's rows, in their order.
inline std::vector<std::wstring> ListRowNames(CCustomListUI& list)
{
    std::vector<std::wstring> names;
    for (int i = 0; i < list.GetCount(); ++i)
        names.push_back(list.RowCell(i, L"Name"));
    return names;
}

} // namespace cloudpanel_test
