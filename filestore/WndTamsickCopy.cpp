// The panel's paste, copy and dropped files: the items go to a copy worker;
// its clash questions and its end come back on the user-interface thread.
#include "filestore/WndTamsick.h"

#include "filestore/TamsickTexts.h"
#include "filestore/ThreadExecuteCopyFiles.h"
#include "filestore/WndCopyProgress.h"
#include "filestore/TmFiles.h"
#include "filestore/TmList.h"
#include "filestore/TmTree.h"

#include "cloud/view/controls/CloudMessageBox.h"
#include "platform/dui/Clipboard.h"
#include "platform/dui/DragDrop.h"

using namespace DuiLib;

namespace {

// Turns a set of source paths and a target folder into one shared packet that a progress window
// and a worker thread both hold. Paste and file drop first check that the view shows a folder and
// that the items do not already lie in it, then go through StartCopy, which fills the packet, to
// RunCopyWorker, which starts the thread. While the copy runs, OnCopyClash answers with a number
// what to do with a taken name; at the end OnCopyDone brings the list and the tree up to date.
bool IsFolderKind(int kind)
{
    return kind == kPersonalFolder || kind == kDesktop || kind == kDrive;
}

// "/a/b" gives "/a"; "/a" and a path without a slash both give "/". A trailing slash counts as a
// separator, "/a/b/" giving "/a/b", so strip it first when the parent is wanted.
std::wstring FolderOf(const std::wstring& path)
{
    const size_t slash = path.find_last_of(L'/');
    return slash == std::wstring::npos || slash == 0 ? std::wstring(L"/") : path.substr(0, slash);
}

std::wstring WithoutTrailingSlash(std::wstring path)
{
    // The size test keeps the root "/" from shrinking to an empty path.
    while (path.size() > 1 && path.back() == L'/')
        path.pop_back();
    return path;
}

} // namespace

bool CWndTamsick::StartCopy(const std::vector<std::wstring>& sources, const std::wstring& folder, bool cut)
{
    if (sources.empty() || !m_pTree || m_pTree->GetCurSel() < 0)
        return false;
    auto packet = std::make_shared<CopyFileInfo>();
    packet->hostWindow = hostWindow;
    packet->sources = sources;
    packet->targetFolder = folder;
    packet->cut = cut;
    return RunCopyWorker(packet);
}

// The packet carries either sources with a target folder or a list of renames, and renames win
// when present. One of the two must hold an entry, because front() is taken below; StartCopy
// ensures it by refusing an empty source list.
bool CWndTamsick::RunCopyWorker(const std::shared_ptr<CopyFileInfo>& packet)
{
    const std::wstring first = packet->renames.empty() ? packet->sources.front() : packet->renames.front().first;
    const std::wstring to = packet->renames.empty() ? WithoutTrailingSlash(packet->targetFolder)
                                                    : FolderOf(packet->renames.front().second);
    auto* window =
        new CWndCopyProgress(packet, NodeNameOfPath(FolderOf(WithoutTrailingSlash(first))), NodeNameOfPath(to));
    // The progress window is optional: if it can't be created its object is deleted and the copy
    // still runs.
    if (window->Create(hostWindow, TmText(3501).c_str(), WS_POPUP | WS_VISIBLE, WS_EX_TOOLWINDOW)) {
        window->CenterWindow();
        window->ShowWindow(true, false);
        // Stored before the thread starts, so this write can't race with the worker.
        packet->progressWindow = window->GetHWND();
        copyProgressWindows.push_back(packet->progressWindow);
    } else {
        delete window;
    }
    auto* worker = new CThreadExecuteCopyFiles(packet, viewKind);
    workerThreads.push_back(worker);
    return worker->BeginThread();
}

void CWndTamsick::CopySelectionToClipboard(bool copy)
{
    // The rows stay: a cut moves the items only when they are pasted.
    if (!m_pList || m_pList->GetSelectedIndices().empty() || !IsFolderKind(viewKind))
        return;
    ClipboardContent content;
    content.cut = !copy;
    for (int i : m_pList->GetSelectedIndices())
        if (const std::wstring name = m_pList->RowUserData(i); i < m_pList->GetCount() && IsPlainPathComponent(name))
            content.files.push_back(JoinPath(currentKey, name));
    // With no usable row the clipboard keeps what it held.
    if (!content.files.empty())
        DuiSetClipboard(content);
}

void CWndTamsick::PasteFromClipboard()
{
    if (!IsFolderKind(viewKind))
        return;
    std::vector<std::wstring> files;
    bool cut = false;
    if (!DuiGetClipboardFiles(files, &cut) || files.empty())
        return;
    // The first path decides for the whole list. Pasting "/a/b/x" into "/a/b/" is refused, since
    // both sides reduce to "/a/b".
    if (FolderOf(WithoutTrailingSlash(files.front())) == WithoutTrailingSlash(currentKey)) {
        ShowMessageBox(TmText(3302).c_str(), hostWindow, TmText(3323).c_str(), 0);
        return;
    }
    // StartCopy makes the same test, but it has to pass here first: otherwise a cut would be wiped
    // from the clipboard without being pasted.
    if (!m_pTree || m_pTree->GetCurSel() < 0)
        return;
    // A cut is pasted once.
    if (cut)
        DuiEmptyClipboard();
    StartCopy(files, currentKey, cut);
}

LRESULT CWndTamsick::OnDropFiles(WPARAM drop, LPARAM, bool& handled)
{
    handled = true;
    auto* h = reinterpret_cast<HDROP>(drop);
    std::vector<std::wstring> files;
    // The index 0xFFFFFFFF asks for the number of files instead of a name.
    const UINT count = h ? DragQueryFileW(h, 0xFFFFFFFF, nullptr, 0) : 0;
    for (UINT i = 0; i < count; ++i) {
        // The length comes without the terminating null, hence the extra character in the buffer
        // and the resize after the call.
        const UINT length = DragQueryFileW(h, i, nullptr, 0);
        std::wstring path(length + 1, L'\0');
        DragQueryFileW(h, i, path.data(), length + 1);
        path.resize(length);
        files.push_back(path);
    }
    // The handle is released before the checks below, so none of their returns can leak it.
    if (h)
        DragFinish(h);
    if (!IsFolderKind(viewKind)) {
        ShowMessageBox(TmText(3302).c_str(), hostWindow, TmText(3324).c_str(), 0);
        return 0;
    }
    if (files.empty())
        return 0;
    if (FolderOf(WithoutTrailingSlash(files.front())) == WithoutTrailingSlash(currentKey)) {
        ShowMessageBox(TmText(3302).c_str(), hostWindow, TmText(3323).c_str(), 0);
        return 0;
    }
    StartCopy(files, currentKey, false);
    return 0;
}

LRESULT CWndTamsick::OnCopyClash(const std::wstring& name)
{
    // Cover replaces, Copy keeps both; Cancel leaves this item alone.
    const std::wstring text = name + L"\n" + TmText(3342);
    // The return value 1 only says that the box was answered; which button it was stands in
    // g_nMessageBoxChoice. Choice 0 becomes 1 (replace), choice 2 stays 2 (keep both), and
    // everything else becomes 0 (skip).
    if (ShowMessageBox(TmText(3302).c_str(), hostWindow, text.c_str(), 2) != 1)
        return 0;
    return g_nMessageBoxChoice == 0 ? 1 : g_nMessageBoxChoice == 2 ? 2 : 0;
}

void CWndTamsick::OnCopyDone(const std::wstring& folder)
{
    // The user may have moved to another folder during the copy, so the list is read again only if
    // it still shows the target. The tree is refreshed either way.
    if (WithoutTrailingSlash(folder) == WithoutTrailingSlash(currentKey) && m_pTree && m_pTree->GetCurSel() >= 0)
        RequestListUpdate(viewKind, currentTitle, currentKey);
    RefreshSelectedTreeNode();
}
