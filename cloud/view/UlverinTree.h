// The panel's folder tree: the directory tree of the control set under the
// panel's own class name.
#pragma once

#include "cloud/view/controls/DirectoryTree.h"

class CUlverinTree : public CDirectoryUI
{
public:
    CUlverinTree() : CDirectoryUI(DirTreeLook::Cloud()) {}
    // The node whose row is named name (a display path); null when none.
    DirTreeNode* FindNodeByName(const std::wstring& name) const;
    // Replaces a node's caption and redraws its row.
    void SetNodeText(DirTreeNode* node, const std::wstring& text);
};
