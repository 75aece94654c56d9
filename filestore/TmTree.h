// The navigation tree of the panel: the control set's folder tree with the
// file box's pictures, and the opening of the nodes along a display path.
#pragma once

#include "cloud/view/controls/DirectoryTree.h"

#include <string>

// A node's item text: its picture, an optional blank and the caption
// escaped, built whole whatever the caption's length.
std::wstring TreeItemText(const std::wstring& icon, const std::wstring& caption, bool blank);

class CTmTree : public CDirectoryUI
{
public:
    CTmTree();
    ~CTmTree() override;

    // Opens every node named by a prefix of path up to a separator; false
    // when one is missing. A drive's path (kind 7) opens Computer only.
    bool ExpandToPath(const std::wstring& path, int kind);
    // The row whose name is name; null when none.
    CTreeDirElementUI* FindRow(const std::wstring& name) const;
};
