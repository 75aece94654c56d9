// Rows dragged onto a folder row or a tree node: within one file system the
// item is moved under a free name, onto another it is copied by a worker;
// an attachment dragged onto a folder node is copied there.
#include "filestore/WndTamsick.h"

#include "filestore/TamsickTexts.h"
#include "filestore/TmFiles.h"
#include "filestore/TmList.h"
#include "filestore/TmCopy.h"
#include "filestore/TmTree.h"

#include "filestore/RecycleBinCommands.h"
#include "cloud/view/controls/CloudMessageBox.h"
#include "common/CommonFunction.h"
#include "common/PathHelpers.h"
#include "platform/win/Files.h"

#include <cerrno>
#include <cstdio>

using namespace DuiLib;

namespace {

// Carries out a drop that the list has recorded as a dragged row, a drop kind and a target.
// OnCustomDrag sends it to DropOnListRow or DropOnTreeNode, which refuse unsuitable targets and
// work out the destination folder. MoveDraggedItem then renames the item on disk and only after
// that adjusts the tree and the list, so a failed rename leaves both as they were. Attachments
// take their own path and are copied at once on the calling thread.
bool IsFolderKind(int kind)
{
    return kind == kPersonalFolder || kind == kDesktop || kind == kDrive;
}

void Refuse(int text)
{
    ShowMessageBox(TmText(3302).c_str(), nullptr, TmText(text).c_str(), 0);
}

std::wstring WithoutTrailingSlash(std::wstring path)
{
    while (path.size() > 1 && path.back() == L'/')
        path.pop_back();
    return path;
}

// A folder is recognised by the text in its Type cell, so this holds only while the cell was
// filled with the same wording, in the same language, as TmText(3128) returns now.
bool IsFolderRow(const CTmList& list, int row)
{
    return list.RowCell(row, L"Type") == TmText(3128);
}

} // namespace

void CWndTamsick::OnCustomDrag()
{
    // Drop kind 0 means a list row. Any other kind is taken as a tree row, and the cast below
    // ignores a target that isn't one.
    if (!m_pList || m_pList->m_iDropKind < 0 || !m_pList->m_pDropTarget || m_pList->DraggedRow() < 0)
        return;
    const int dragged = m_pList->DraggedRow();
    if (m_pList->m_iDropKind == 0)
        DropOnListRow(dragged, m_pList->DropRow());
    else if (auto* node = dynamic_cast<CTreeDirElementUI*>(m_pList->m_pDropTarget))
        DropOnTreeNode(node, dragged);
}

// True means that the item was moved and its row is gone. False covers a bad name, a failed rename
// and also a copy handed to a worker. targetNode may be null when the caller knows no tree node
// for the target folder.
bool CWndTamsick::MoveDraggedItem(int dragged, const std::wstring& targetFolder, DirTreeNode* targetNode)
{
    const std::wstring name = m_pList->RowUserData(dragged);
    if (!IsPlainPathComponent(name))
        return false;
    const std::wstring source = JoinPath(currentKey, name);
    const bool folder = IsFolderRow(*m_pList, dragged);
    // A rename can't cross file systems, so this has to be settled before trying one.
    if (!SameFileSystem(source, targetFolder)) {
        // Across file systems a drag copies; the row stays.
        StartCopy({source}, targetFolder, false);
        return false;
    }
    std::wstring dest = JoinPath(targetFolder, name);
    // A rename may silently replace an existing file, so a taken name is changed first.
    if (PathFileExistsW(dest.c_str()))
        dest = folder ? MakeUniqueFolderPath(dest) : CommonFunction::MakeUniqueFileName(dest);
    if (std::rename(NativePath(source).c_str(), NativePath(dest).c_str()) != 0) {
        DebugTraceA("DragFile failed,the last error code is %d\n", errno);
        DebugTraceA("tsSourcePath=%s, tsDestPath=%s\n", NativePath(source).c_str(), NativePath(dest).c_str());
        return false;
    }
    if (folder && m_pTree) {
        if (CTreeDirElementUI* old = m_pTree->FindRow(NodeNameOfPath(source)))
            m_pTree->RemoveNode(old->Node());
        // Only a node whose children are already loaded gets the moved folder as a new child; its
        // expander is updated in both cases.
        if (targetNode && targetNode->loaded) {
            const std::wstring shown = TreeItemText(L"Tamsick\\MainWnd\\folder.png", GetFileNameW(dest), true);
            m_pTree->AddNode(NodeNameOfPath(dest).c_str(), dest.c_str(), shown.c_str(), HasSubdirectory(dest),
                             targetNode->kind, targetNode);
        }
        if (targetNode)
            m_pTree->UpdateExpander(targetNode);
        // The folder on show may just have lost its last sub-folder, so its expander is worked out
        // again as well.
        if (m_pTree->GetCurSel() >= 0)
            if (auto* current = dynamic_cast<CTreeDirElementUI*>(m_pTree->GetItemAt(m_pTree->GetCurSel())))
                m_pTree->UpdateExpander(current->Node());
        m_pTree->NeedUpdate();
    }
    // The index leaves the selection first, while it still stands for this row.
    m_pList->RemoveSelectedIndex(dragged);
    m_pList->RemoveAt(dragged);
    return true;
}

void CWndTamsick::DropOnListRow(int dragged, int target)
{
    if (target < 0 || dragged == target)
        return;
    if (viewKind == kAttachmentCenter || viewKind == kAttachmentSearch) {
        Refuse(3338);
        return;
    }
    if (!IsFolderKind(viewKind))
        return;
    const std::wstring targetName = m_pList->RowUserData(target);
    if (!IsFolderRow(*m_pList, target) || !IsPlainPathComponent(targetName)) {
        Refuse(3338);
        return;
    }
    // No tree node is known for a list row, so a moved folder only loses its old node and gets no
    // new one here.
    MoveDraggedItem(dragged, JoinPath(currentKey, targetName), nullptr);
}

void CWndTamsick::DropOnTreeNode(CTreeDirElementUI* target, int dragged)
{
    DirTreeNode* node = target->Node();
    if (!node)
        return;
    switch (node->kind) {
    case kRootLocation:
    case kAttachmentCenter:
    case kRecycleBin:
    case kComputer:
        Refuse(3338);
        return;
    default:
        if (!IsFolderKind(node->kind))
            return;
    }
    // Stripped so that the comparisons with the current folder and the source below don't fail
    // over a trailing slash.
    const std::wstring targetPath = WithoutTrailingSlash(target->GetUserData().GetData());
    if (viewKind == kAttachmentCenter || viewKind == kAttachmentSearch) {
        // An attachment row isn't an entry of a folder on show, so its file is looked up by the
        // row's name; an empty result ends the drop with a message.
        const std::wstring source = AttachmentSourcePath(m_pList->RowName(dragged));
        if (source.empty()) {
            Refuse(3334);
            return;
        }
        std::wstring dest = JoinPath(targetPath, GetFileNameW(source));
        // CopyFileW is called with FALSE and would overwrite an existing file, so a free name is
        // picked first.
        if (PathFileExistsW(dest.c_str()))
            dest = CommonFunction::MakeUniqueFileName(dest);
        if (!CopyFileW(source.c_str(), dest.c_str(), FALSE))
            Refuse(3339);
        return;
    }
    if (!IsFolderKind(viewKind)) {
        Refuse(3338);
        return;
    }
    // The test below adds a slash to both sides so that only whole path parts match: the source
    // "/a/b" refuses the targets "/a/b" and "/a/b/c" but lets "/a/bc" through.
    const std::wstring source = JoinPath(currentKey, m_pList->RowUserData(dragged));
    // Onto the folder being shown, onto the item itself or into its own sub-folder.
    if (targetPath == WithoutTrailingSlash(currentKey) ||
        (targetPath + L"/").compare(0, source.size() + 1, source + L"/") == 0) {
        Refuse(3340);
        return;
    }
    MoveDraggedItem(dragged, targetPath, node);
}
