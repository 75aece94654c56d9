// The panel's delete, restore and empty commands. They ask and change the
// list on the user-interface thread; the file and database steps are those
// of RecycleBinCommands.
#include "filestore/WndTamsick.h"

#include "filestore/RecycleBinCommands.h"
#include "filestore/TamsickTexts.h"
#include "filestore/ThreadUpdateLanguage.h"
#include "filestore/TmFiles.h"
#include "filestore/TmList.h"
#include "filestore/TmRecords.h"
#include "filestore/TmTree.h"

#include "cloud/view/controls/CloudMessageBox.h"
#include "platform/win/Files.h"

#include <algorithm>

using namespace DuiLib;

namespace {

// "%s%d%s" of the two texts and the count for several rows, the single text for one.
std::wstring CountQuestion(size_t count, int before, int after, int single)
{
    if (count == 1)
        return TmText(single);
    return TmText(before) + std::to_wstring(count) + TmText(after);
}

// Any result other than 1 counts as a refusal, so closing the box changes nothing.
bool AskOk(const std::wstring& text)
{
    return ShowMessageBox(TmText(3302).c_str(), nullptr, text.c_str(), 1) == 1;
}

// Returns a sorted copy, so callers can clear the selection and still walk the rows from the last
// to the first. A null list gives no rows, and the callers' test for empty rows therefore also
// guards their later use of m_pList.
std::vector<int> SelectedRows(CTmList* list)
{
    std::vector<int> rows;
    if (list)
        rows.assign(list->GetSelectedIndices().begin(), list->GetSelectedIndices().end());
    std::sort(rows.begin(), rows.end());
    return rows;
}

std::wstring ItemPath(const CTmList& list, int row)
{
    return JoinPath(currentKey, list.RowUserData(row));
}

} // namespace

// The folder stays empty when there is no drive letter or the account name can't serve as a path
// component. Callers must test for that: restoring and emptying then do nothing, and deleting from
// the personal folder reports a refusal.
RecycleBinPlace CWndTamsick::RecycleBinPlaceOfAccount() const
{
    RecycleBinPlace place;
    if (!driveLetter.empty() && IsPlainPathComponent(accountName))
        place.folder = driveLetter + accountName + L"/RecycleBin";
    place.dbPath = recycleDbPath;
    return place;
}

// Queues the command and lets a message to a helper window start it, so that it runs from the
// message loop and not inside the caller's own handler.
void CWndTamsick::PostRecycleCommand(int command)
{
    if (m_bClosing)
        return;
    if (!m_pCommandRelay) {
        m_pCommandRelay = new CLanguageRelayWnd([this] { RunPendingRecycleCommands(); });
        m_pCommandRelay->Create(nullptr, L"TamsickCommandRelay", WS_POPUP, 0, 0, 0, 0, 0);
    }
    // The message carries no command, so the queue must be filled before it is posted. One message
    // may drain several commands; the later ones then find the queue empty.
    m_pendingRecycle.push_back(command);
    PostMessage(m_pCommandRelay->GetHWND(), CLanguageRelayWnd::kReload, 0, 0);
}

void CWndTamsick::RunPendingRecycleCommands()
{
    // A message may arrive while a command is still running, for instance while its question is on
    // screen. This call then leaves, and the loop already running takes the new command from the
    // queue.
    if (m_bRecycleRunning)
        return;
    m_bRecycleRunning = true;
    while (!m_pendingRecycle.empty() && !m_bClosing) {
        const int next = m_pendingRecycle.front();
        // Taken off the queue before it runs, so commands added meanwhile line up behind it.
        m_pendingRecycle.erase(m_pendingRecycle.begin());
        switch (next) {
        case kDeleteSelection:
            // The location is the one on show when the command runs, not when it was queued.
            MoveSelectionToRecycleBin(viewKind);
            RefreshSelectedTreeNode();
            ShowNoSelectionStatus();
            break;
        case kRestoreSelection:
            RestoreSelection();
            RefreshPersonalFolderNode();
            break;
        case kCompleteDeleteSelection:
            CompleteDeleteSelection();
            ShowNoSelectionStatus();
            break;
        case kEmptyRecycleBin:
            EmptyRecycleBin();
            break;
        default:
            break;
        }
    }
    m_bRecycleRunning = false;
}

// Items of the personal folder go to the recycle bin in one call for all; those of the desktop and
// the drives are deleted for good, one by one. The two cases ask different questions.
void CWndTamsick::MoveSelectionToRecycleBin(int kind)
{
    const std::vector<int> rows = SelectedRows(m_pList);
    if (rows.empty() || (kind != kPersonalFolder && kind != kDesktop && kind != kDrive))
        return;
    const bool keep = kind == kPersonalFolder;
    const std::wstring question =
        keep ? CountQuestion(rows.size(), 3305, 3306, 3307) : CountQuestion(rows.size(), 3308, 3309, 3310);
    if (!AskOk(question))
        return;
    const RecycleBinPlace place = RecycleBinPlaceOfAccount();
    // candidates and paths grow together, so results[k] below belongs to row candidates[k]. If
    // rows 2, 5 and 7 are selected and row 5 is skipped, candidates is {2, 7} and results[1]
    // speaks of row 7.
    std::vector<int> gone, candidates;
    std::vector<std::wstring> paths;
    for (int i : rows) {
        if (i >= m_pList->GetCount() || !IsPlainPathComponent(m_pList->RowUserData(i)))
            continue;
        if (keep) {
            candidates.push_back(i);
            paths.push_back(ItemPath(*m_pList, i));
        } else if (DeletePathPermanently(ItemPath(*m_pList, i))) {
            gone.push_back(i);
        }
    }
    bool refused = false;
    if (keep && !paths.empty()) {
        // Without a bin folder nothing is moved: every path is given the refused result, which
        // leads to the message at the end.
        const std::vector<RecycleResult> results =
            place.folder.empty() ? std::vector<RecycleResult>(paths.size(), RecycleResult::kRowNotWritten)
                                 : MoveAllToRecycleBin(place, paths);
        for (size_t k = 0; k < results.size(); ++k) {
            if (results[k] == RecycleResult::kKept)
                gone.push_back(candidates[k]);
            refused = refused || results[k] == RecycleResult::kRowNotWritten;
        }
    }
    m_pList->ClearSelection();
    // gone is in ascending order and is removed from its end. Taking row 2 out first would turn
    // row 5 into row 4.
    for (auto it = gone.rbegin(); it != gone.rend(); ++it)
        m_pList->RemoveAt(*it);
    // One message stands for all refused items, whose rows stay in the list.
    if (refused)
        ShowMessageBox(TmText(3301).c_str(), nullptr, TmText(3319).c_str(), 0);
}

void CWndTamsick::RestoreSelection()
{
    const std::vector<int> rows = SelectedRows(m_pList);
    const RecycleBinPlace place = RecycleBinPlaceOfAccount();
    if (rows.empty() || place.folder.empty())
        return;
    // Handed to the restore call, which uses it to ask about a clash; folders and files have their
    // own wording around the name.
    auto ask = [](bool folder, const std::wstring& name) {
        return AskOk(TmText(folder ? 3311 : 3313) + name + TmText(folder ? 3312 : 3314));
    };
    // From the last row up, the clash questions too, so that removing one
    // moves none still to come.
    std::vector<int> listed;
    std::vector<std::wstring> guids;
    for (auto it = rows.rbegin(); it != rows.rend(); ++it)
        if (*it < m_pList->GetCount()) {
            listed.push_back(*it);
            // The row's name is the key by which the bin knows the item. listed and guids stay in
            // step, so results[k] belongs to row listed[k].
            guids.push_back(m_pList->RowName(*it));
        }
    const std::vector<RestoreResult> results = RestoreAllFromRecycleBin(place, guids, ask);
    for (size_t k = 0; k < listed.size(); ++k)
        if (results[k] == RestoreResult::kRestored) {
            m_pList->RemoveSelectedIndex(listed[k]);
            m_pList->RemoveAt(listed[k]);
        }
}

void CWndTamsick::CompleteDeleteSelection()
{
    const std::vector<int> rows = SelectedRows(m_pList);
    const RecycleBinPlace place = RecycleBinPlaceOfAccount();
    // The command comes through the queue, so the view may have changed since it was chosen; rows
    // of another location must not be taken for bin items.
    if (rows.empty() || place.folder.empty() || viewKind != kRecycleBin)
        return;
    if (!AskOk(CountQuestion(rows.size(), 3308, 3309, 3310)))
        return;
    std::vector<std::wstring> guids;
    for (int i : rows)
        if (i < m_pList->GetCount())
            guids.push_back(m_pList->RowName(i));
    // The call returns the keys that are still there, and their rows are kept below.
    const std::vector<std::wstring> left = DeleteKeptItems(place, guids);
    m_pList->ClearSelection();
    // Going from the last row up keeps the remaining indices valid, so each name is still read
    // from the right row.
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
        if (*it < m_pList->GetCount() && std::find(left.begin(), left.end(), m_pList->RowName(*it)) == left.end())
            m_pList->RemoveAt(*it);
    }
}

void CWndTamsick::EmptyRecycleBin()
{
    const RecycleBinPlace place = RecycleBinPlaceOfAccount();
    if (!m_pList || place.folder.empty() || viewKind != kRecycleBin)
        return;
    // With no row shown nothing the user sees is lost, but kept items left
    // without their rows still go.
    const size_t count = static_cast<size_t>(m_pList->GetCount());
    if (count > 0 && !AskOk(TmText(3308) + std::to_wstring(count) + TmText(3309)))
        return;
    const std::vector<std::wstring> left = EmptyRecycleBinFolder(place);
    m_pList->ClearSelection();
    // Rows are matched by key and not simply all removed, because items that could not be deleted
    // must stay visible.
    for (int i = m_pList->GetCount() - 1; i >= 0; --i) {
        if (std::find(left.begin(), left.end(), m_pList->RowName(i)) == left.end())
            m_pList->RemoveAt(i);
    }
    ShowNoSelectionStatus();
}

void CWndTamsick::RefreshSelectedTreeNode()
{
    if (!m_pTree || m_pTree->GetCurSel() < 0)
        return;
    if (auto* row = dynamic_cast<CTreeDirElementUI*>(m_pTree->GetItemAt(m_pTree->GetCurSel())))
        if (row->Node())
            m_pTree->RefreshNode(row->Node());
    m_pTree->NeedUpdate();
    // Repaints at once instead of waiting for the next paint message.
    if (hostWindow)
        UpdateWindow(hostWindow);
}

void CWndTamsick::RefreshPersonalFolderNode()
{
    // The node is found by its position, index 2, and not by its kind, so this relies on the order
    // in which the tree's first rows are built. The count test keeps that index in range.
    if (!m_pTree || m_pTree->GetCount() < 3)
        return;
    if (auto* row = dynamic_cast<CTreeDirElementUI*>(m_pTree->GetItemAt(2)))
        if (row->Node())
            m_pTree->RefreshNode(row->Node());
    m_pTree->NeedUpdate();
    m_pTree->SelectItem(0, false);
    if (hostWindow)
        UpdateWindow(hostWindow);
}
