/*
 * Builds the item text of tree nodes and opens the nodes along a path, looking rows up by name
 * among those the tree holds at that moment.
 */
#include "filestore/TmTree.h"

#include "filestore/TamsickTexts.h"
#include "filestore/TmFiles.h"
#include "filestore/TmRecords.h"

namespace {

DirTreeLook FileBoxTreeLook()
{
    return DirTreeLook::FileBox();
}

} // namespace

std::wstring TreeItemText(const std::wstring& icon, const std::wstring& caption, bool blank)
{
    return L"{x 4}{i " + icon + L" 1 0}{x 4}" + (blank ? L" " : L"") +
           std::wstring(DuiLib::CRenderEngine::EscapeHtmlText(caption.c_str()));
}

CTmTree::CTmTree() : CDirectoryUI(FileBoxTreeLook()) {}

CTmTree::~CTmTree() = default;

CTreeDirElementUI* CTmTree::FindRow(const std::wstring& name) const
{
    for (int i = 0; i < GetCount(); ++i)
        if (auto* row = dynamic_cast<CTreeDirElementUI*>(GetItemAt(i)); row && name == row->GetName())
            return row;
    return nullptr;
}

bool CTmTree::ExpandToPath(const std::wstring& path, int kind)
{
    if (kind == kDrive) {
        if (CTreeDirElementUI* computer = FindRow(computerCaption))
            ExpandNode(computer->Node(), true);
        return true;
    }
    if (!path.empty() && (path.back() == L'\\' || path.back() == L'/'))
        return true;
    // Each prefix up to a separator is opened, the last part is not: "/a/b/c" opens "/a" and then
    // "/a/b". The search starts at 1 to pass over a leading slash. When a row is missing, the
    // nodes opened so far stay open.
    for (size_t p = path.find_first_of(L"\\/", 1); p != std::wstring::npos; p = path.find_first_of(L"\\/", p + 1)) {
        CTreeDirElementUI* row = FindRow(path.substr(0, p));
        if (!row)
            return false;
        ExpandNode(row->Node(), true);
    }
    return true;
}
