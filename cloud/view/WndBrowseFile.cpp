/*
 * Runs a file picker window in which a folder tree drives a file list. Window initialisation fills
 * the tree and selects a starting folder. A tree selection then refills the list, and opening a
 * folder in the list goes back through the tree, so both show the same place. Accepting leaves the
 * chosen paths in m_strResult, joined by "|", and closes with 1; cancelling closes with 2. The
 * last accepted folder and the sort column are globals that outlive a window, whereas the list of
 * drives is asked for again whenever it is needed.
 */
#include "cloud/view/WndBrowseFile.h"

#include "cloud/service/UlverinFileOps.h"
#include "cloud/service/UlverinListOrder.h"
#include "cloud/service/UlverinState.h"
#include "cloud/view/controls/CloudMessageBox.h"
#include "cloud/view/controls/ControlTexts.h"
#include "cloud/view/controls/CustomList.h"
#include "cloud/view/controls/DirectoryTree.h"

#include "platform/dui/UIRender.h"
#include "platform/win/Files.h"

#include <cwchar>

using namespace DuiLib;

// Written when the Select button succeeds and read by FillRoots, so the next picker of the process
// starts in the same folder. Empty means the personal folder.
std::wstring g_strBrowseLastFolder;
// Position of the header last clicked, -1 before the first click. OnHeaderClick compares with it
// to tell a repeated click from a new column.
int g_nSortColumn = -1;

namespace {

// 1401 to 1405, English until the resource library gives its own.
std::wstring g_texts[5] = {L"Please select need to upload files", L"Close",
                           L"Use Ctrl, Shift key to select multiple", L"Select", L"Cancel"};

// Sent by the picker to itself. lParam carries a heap-allocated std::wstring that the handler in
// HandleMessage must delete.
constexpr UINT kOpenListFolder = WM_APP + 0x139;
// Exclusive limit: CollectSelection refuses this size itself, so the largest accepted file has
// 3,221,225,471 bytes.
constexpr uint64_t kLargestFile = 0xC0000000ull;

// Tree captions are markup such as {x 4} and {i ...}. Names from the disk or the language texts
// are escaped before they are joined to it, or their own characters could be read as tags.
std::wstring Escaped(const std::wstring& text)
{
    return std::wstring(CRenderEngine::EscapeHtmlText(text.c_str()));
}

bool IsDirectoryPath(const std::wstring& path)
{
    // The failure value has all bits set, the directory bit too. Without the first test a missing
    // path would pass for a folder.
    const DWORD a = ::GetFileAttributesW(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

std::wstring EntryName(const std::wstring& path)
{
    // "/home/a/b.txt" gives "b.txt"; a path without a slash comes back whole, and one ending in a
    // slash gives an empty name.
    const size_t slash = path.find_last_of(L'/');
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

// The drive list names its pictures from the program folder; the toolkit
// reads them from the skin folder.
std::wstring SkinRelative(const std::wstring& picture)
{
    // The search is pinned to position 0, so "skin/" is cut off at the start but kept further
    // inside: "skin/a/disk.png" becomes "a/disk.png".
    return picture.rfind(L"skin/", 0) == 0 ? picture.substr(5) : picture;
}

} // namespace

// drives may be empty, in which case the picker shows no drives. It is stored as a function and
// called anew for the tree, for the drive list and for OpenPath.
CWndBrowseFile::CWndBrowseFile(const std::wstring& computerName, DriveSource drives)
    : m_strComputerName(computerName), m_drives(std::move(drives))
{
    // Same order as g_texts: InitWindow reads the texts by position, so both arrays must change
    // together.
    const int ids[5] = {1401, 1402, 1403, 1404, 1405};
    ReloadControlTexts(g_texts, ids, 5);
}

namespace {
// Not an owner. InitWindow sets it and the destructor clears it, so it still names a picker that
// has closed but not yet been destroyed.
CWndBrowseFile* g_shownPicker = nullptr;
} // namespace

CWndBrowseFile::~CWndBrowseFile()
{
    // A picker opened later may have taken the place already; destroying the older one must not
    // unregister it.
    if (g_shownPicker == this)
        g_shownPicker = nullptr;
}

CWndBrowseFile* CWndBrowseFile::Shown()
{
    return g_shownPicker;
}

CControlUI* CWndBrowseFile::CreateControl(LPCTSTR pstrClass)
{
    const std::wstring c = pstrClass ? pstrClass : L"";
    if (c == L"CDirectoryUI")
        return new CDirectoryUI;
    if (wcscasecmp(c.c_str(), L"WndBrowseFileCustomList") == 0)
        return new CCustomListUI;
    return nullptr;
}

LRESULT CWndBrowseFile::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    // Swallowed, so a double click on the caption area does not reach the default handling, which
    // would maximise or restore the window.
    if (msg == WM_NCLBUTTONDBLCLK)
        return 0;
    if (msg == kOpenListFolder) {
        auto* path = reinterpret_cast<std::wstring*>(lParam);
        OpenListFolder(*path);
        delete path;
        return 0;
    }
    return WindowImplBase::HandleMessage(msg, wParam, lParam);
}

void CWndBrowseFile::InitWindow()
{
    // From here on Shown returns this window. The tree and list lookups below give null when the
    // layout lacks the control or has another class there, which is why later methods test both
    // pointers.
    g_shownPicker = this;
    CPaintManagerUI& pm = m_PaintManager;
    m_pTree = dynamic_cast<CDirectoryUI*>(pm.FindControl(L"browsefile_dir_tree"));
    m_pList = dynamic_cast<CCustomListUI*>(pm.FindControl(L"browsefile_file_list"));
    if (auto* title = dynamic_cast<CLabelUI*>(pm.FindControl(L"browsefile_title"))) {
        title->SetText(g_texts[0].c_str());
        // A colour of 0 counts as none and keeps the one from the layout.
        if (const DWORD color = GetControlSkinColor())
            title->SetTextColor(color);
    }
    if (CControlUI* c = pm.FindControl(L"browsefile_closebtn"))
        c->SetToolTip(g_texts[1].c_str());
    if (CControlUI* c = pm.FindControl(L"browsefile_prompt2"))
        c->SetText(g_texts[2].c_str());
    if (CControlUI* c = pm.FindControl(L"browsefile_btnSelect"))
        c->SetText(g_texts[3].c_str());
    if (CControlUI* c = pm.FindControl(L"browsefile_btnCancel"))
        c->SetText(g_texts[4].c_str());
    // The inner list body gets a name of its own so that Notify can recognise its focus message.
    if (m_pList && m_pList->GetList())
        m_pList->GetList()->SetName(L"browsefile_ListBodyName");
}

void CWndBrowseFile::Notify(TNotifyUI& msg)
{
    const std::wstring type(msg.sType);
    const std::wstring name = msg.pSender ? std::wstring(msg.pSender->GetName()) : std::wstring();
    if (type == DUI_MSGTYPE_WINDOWINIT) {
        FillRoots();
    } else if (type == DUI_MSGTYPE_CLICK) {
        if (name == L"browsefile_closebtn" || name == L"browsefile_btnCancel") {
            Close(2);
        } else if (name == L"browsefile_btnSelect") {
            // A refused selection has already shown its message; the window stays open for another
            // choice.
            if (CollectSelection()) {
                CControlUI* row = m_pTree ? m_pTree->GetItemAt(m_pTree->GetCurSel()) : nullptr;
                g_strBrowseLastFolder = row ? std::wstring(row->GetUserData()) : std::wstring();
                Close(1);
            }
        }
    } else if (type == DUI_MSGTYPE_SETFOCUS) {
        // Focus arriving in the list body drops the selection. Code that selects rows must
        // therefore not move the focus there afterwards.
        if (name == L"browsefile_ListBodyName" && m_pList)
            m_pList->ClearSelection();
    } else if (type == DUI_MSGTYPE_ITEMCLICK) {
        if (msg.pSender && std::wcscmp(msg.pSender->GetClass(), L"TreeDirElementUI") == 0)
            OnTreeClick(msg);
    } else if (type == DUI_MSGTYPE_ITEMACTIVATE) {
        if (!msg.pSender)
            return;
        if (std::wcscmp(msg.pSender->GetClass(), L"TreeDirElementUI") == 0) {
            if (DirTreeNode* node = static_cast<CTreeDirElementUI*>(msg.pSender)->Node())
                m_pTree->ExpandNode(node, !node->expanded);
        } else if (std::wcscmp(msg.pSender->GetClass(), L"ListContainerElementUIEx") == 0) {
            OnListActivate(msg.pSender);
        }
    } else if (type == DUI_MSGTYPE_ITEMSELECT) {
        if (msg.pSender && msg.pSender == m_pTree)
            OnTreeSelect();
    } else if (type == DUI_MSGTYPE_HEADERCLICK) {
        OnHeaderClick(msg);
    } else if (type == L"cus_frameselect") {
        if (msg.pSender == m_pList)
            m_pList->SetFocus();
    }
}

LRESULT CWndBrowseFile::ResponseCombinationKeyEvent(WPARAM wParam)
{
    if (wParam != 'A')
        return FALSE;
    if (m_pList && m_pList->GetCount() > 0)
        m_pList->SelectAllRows();
    // The focus goes to the tree and not to the list, whose body clears the selection when it
    // gains focus.
    if (m_pTree)
        m_pTree->SetFocus();
    return TRUE;
}

// ---- the tree

void CWndBrowseFile::FillRoots()
{
    if (!m_pTree)
        return;
    // The roots are the personal folder, the computer and the desktop, with the drives below the
    // computer. "Computer" is a marker and not a path; OnTreeSelect compares with it to choose the
    // drive view.
    m_pTree->RemoveAll();
    const std::wstring personalName = UlverinText(159);
    const std::wstring personal = GetPersonalFolderPath();
    m_pPersonal = m_pTree->AddNode(
        personalName.c_str(), personal.c_str(),
        (L"{x 4}{i Ulverin\\UlverinWnd\\person.png 1 0}{x 4}" + Escaped(personalName)).c_str(),
        HasSubdirectory(personal), 7);
    DirTreeNode* computer = m_pTree->AddNode(
        m_strComputerName.c_str(), L"Computer",
        (L"{x 4}{i Ulverin\\CacheImg\\computer.png 1 0}{x 4} " + Escaped(m_strComputerName)).c_str(), true,
        5);
    const std::wstring desktopName = UlverinText(160);
    const std::wstring desktop = GetDesktopPath();
    m_pTree->AddNode(desktopName.c_str(), desktop.c_str(),
                     (L"{x 4}{i Ulverin\\UlverinWnd\\desktop.png 1 0}{x 4}" + Escaped(desktopName)).c_str(),
                     HasSubdirectory(desktop), 6);
    if (computer) {
        // Drives are marked as having children without looking into them, unlike the personal
        // folder and the desktop, which are checked for a subdirectory.
        for (const LocalDriveInfo& d : m_drives ? m_drives() : std::vector<LocalDriveInfo>())
            m_pTree->AddNode(
                d.m_strRoot.c_str(), d.m_strRoot.c_str(),
                (L"{x 4}{i " + SkinRelative(d.m_strIcon) + L" 1 0}{x 4} " + Escaped(d.m_strLabel)).c_str(),
                true, 7, computer);
        m_pTree->ExpandNode(computer, true);
    }
    // OpenPath fails when a folder on the way is gone or its drive is no longer listed; the picker
    // then starts in the personal folder.
    if (g_strBrowseLastFolder.empty() || !OpenPath(g_strBrowseLastFolder))
        SelectNode(m_pPersonal);
    m_pTree->NeedUpdate();
}

DirTreeNode* CWndBrowseFile::NodeByRowName(const std::wstring& name) const
{
    // Searches the rows the tree holds now, so a folder can be found after its parent has been
    // expanded. The first match wins.
    for (int i = 0; i < m_pTree->GetCount(); ++i)
        if (auto* row = dynamic_cast<CTreeDirElementUI*>(m_pTree->GetItemAt(i));
            row && row->GetName() == name.c_str())
            return row->Node();
    return nullptr;
}

bool CWndBrowseFile::SelectNode(DirTreeNode* node)
{
    // Accepts null, so callers can pass the result of NodeByRowName straight in.
    if (!node || !node->element)
        return false;
    m_pTree->SelectItem(node->element->GetIndex());
    return true;
}

bool CWndBrowseFile::OpenPath(const std::wstring& path)
{
    if (!m_pTree || path.empty())
        return false;
    // A path ending in a slash is looked up directly as a row name, without the walk below.
    if (path.back() == L'/')
        return SelectNode(NodeByRowName(path));
    if (path[0] != L'/')
        return false;
    // The walk starts at the drive that holds the path, whose row name is its
    // mount folder; each further component then names its own row.
    std::wstring drive;
    // The longest matching root wins: with "/" and "/media/usb/", the path "/media/usb/a" starts
    // at the second.
    for (const LocalDriveInfo& d : m_drives ? m_drives() : std::vector<LocalDriveInfo>())
        if (path.rfind(d.m_strRoot, 0) == 0 && d.m_strRoot.size() > drive.size())
            drive = d.m_strRoot;
    DirTreeNode* node = drive.empty() ? nullptr : NodeByRowName(drive);
    if (!node)
        return false;
    m_pTree->ExpandNode(node, true);
    // Expands one level per component, because the next lookup needs the rows of that level. For
    // "/home/a/docs" on drive "/", the slashes at 5 and 7 give "/home" and "/home/a"; the full
    // path is selected after the loop.
    for (size_t slash = path.find(L'/', drive.size()); slash != std::wstring::npos;
         slash = path.find(L'/', slash + 1)) {
        node = NodeByRowName(path.substr(0, slash));
        if (!node)
            return false;
        m_pTree->ExpandNode(node, true);
    }
    return SelectNode(NodeByRowName(path));
}

void CWndBrowseFile::OnTreeClick(TNotifyUI& msg)
{
    auto* row = static_cast<CTreeDirElementUI*>(msg.pSender);
    DirTreeNode* node = row->Node();
    if (!node)
        return;
    // The range is measured from the row's left edge. A click inside it expands or collapses the
    // node and leaves the selection alone, so the list is not reloaded.
    const int x = msg.ptMouse.x - row->GetPos().left;
    const auto range = m_pTree->GetExpanderRange(node);
    if (x >= range.first && x < range.second)
        m_pTree->ExpandNode(node, !node->expanded);
    else
        m_pTree->SelectItem(row->GetIndex());
}

void CWndBrowseFile::OnTreeSelect()
{
    CControlUI* row = m_pTree->GetItemAt(m_pTree->GetCurSel());
    if (!row || !m_pList)
        return;
    // Set before the list is filled: OnListActivate reads it to tell drive rows from folder
    // contents. The header is rebuilt too, since the two views have different columns.
    m_strCurrentFolder = row->GetUserData();
    m_pList->GetHeader()->RemoveAll();
    m_pList->RemoveAll();
    m_pList->GetHeader()->SetVisible(true);
    if (m_strCurrentFolder == L"Computer")
        ShowDrives();
    else
        ShowFolder(m_strCurrentFolder);
}

// ---- the list

void CWndBrowseFile::AddHeaderItem(int textId, LPCTSTR name, int index, int width)
{
    m_pList->InsertHeaderItem(UlverinText(textId).c_str(), name, index, width);
}

void CWndBrowseFile::ShowDrives()
{
    AddHeaderItem(138, L"Name", 0, 170);
    AddHeaderItem(161, L"Type", 1, 100);
    AddHeaderItem(162, L"TotalSize", 2, 100);
    AddHeaderItem(163, L"FreeSize", 3, 100);
    int i = 0;
    for (const LocalDriveInfo& d : m_drives ? m_drives() : std::vector<LocalDriveInfo>()) {
        // A refused row does not advance i, so the next drive takes its number and the rows stay
        // without gaps.
        if (m_pList->InsertRow(i, d.m_strRoot.c_str(), L"") < 0)
            continue;
        m_pList->SetNameCell(i, L"Name", d.m_strLabel.c_str(),
                             i == 0 ? L"Ulverin\\CacheImg\\disk1.png" : L"Ulverin\\CacheImg\\disk2.png");
        m_pList->SetCellText(i, 1, L"Type", L"left", d.m_strType.c_str(), L"");
        m_pList->SetCellText(i, 2, L"TotalSize", L"right", d.m_strTotal.c_str(), L"");
        m_pList->SetCellText(i, 3, L"FreeSize", L"right", d.m_strFree.c_str(), L"");
        ++i;
    }
}

void CWndBrowseFile::ShowFolder(const std::wstring& path)
{
    AddHeaderItem(138, L"Name", 0, 140);
    AddHeaderItem(139, L"LastWriteTime", 1, 160);
    AddHeaderItem(161, L"Type", 2, 100);
    AddHeaderItem(140, L"Size", 3, 100);
    // No personal folder (no account yet): an empty path names no folder.
    if (path.empty())
        return;
    // This text in the Type cell is what IsFolderRow recognises a folder by; both places must use
    // the same text.
    const std::wstring folderType = UlverinText(148);
    int i = 0;
    for (const std::wstring& folder : ListSubdirectories(path)) {
        if (m_pList->InsertRow(i, folder.c_str(), L"") < 0)
            continue;
        LocalFileInfo info(folder);
        m_pList->SetNameCell(i, L"Name", EntryName(folder).c_str(), L"Ulverin\\UlverinWnd\\folder.png");
        m_pList->SetCellText(i, 1, L"LastWriteTime", L"left", info.GetWriteTimeText().c_str(), L"");
        m_pList->SetCellText(i, 2, L"Type", L"left", folderType.c_str(), L"");
        ++i;
    }
    // Files continue the numbering after the folders.
    for (const std::wstring& file : ListFiles(path)) {
        if (m_pList->InsertRow(i, file.c_str(), L"") < 0)
            continue;
        LocalFileItem item(file);
        m_pList->SetNameCell(i, L"Name", EntryName(file).c_str(), item.GetIconPath().c_str());
        m_pList->SetCellText(i, 1, L"LastWriteTime", L"left", item.GetWriteTimeText().c_str(), L"");
        m_pList->SetCellText(i, 2, L"Type", L"left", item.GetTypeName().c_str(), L"");
        m_pList->SetCellText(i, 3, L"Size", L"right", item.GetSizeText().c_str(), L"");
        ++i;
    }
}

bool CWndBrowseFile::IsFolderRow(int row) const
{
    // Drive rows carry the drive's type here instead, so OnListActivate tests for the "Computer"
    // view separately.
    return m_pList->RowCell(row, L"Type") == UlverinText(148);
}

void CWndBrowseFile::OnListActivate(CControlUI* control)
{
    const int row = m_pList ? m_pList->GetItemIndex(control) : -1;
    if (row < 0)
        return;
    if (m_strCurrentFolder == L"Computer" || IsFolderRow(row)) {
        // Showing the folder empties the list, this row too: after the row's
        // own handling is done.
        ::PostMessage(m_hWnd, kOpenListFolder, 0, reinterpret_cast<LPARAM>(new std::wstring(m_pList->RowUserData(row))));
        return;
    }
    // A file opened by double click becomes the whole result, a single path without a separator.
    m_strResult = m_pList->RowUserData(row);
    Close(1);
}

void CWndBrowseFile::OpenListFolder(const std::wstring& path)
{
    CControlUI* current = m_pTree ? m_pTree->GetItemAt(m_pTree->GetCurSel()) : nullptr;
    DirTreeNode* node = current ? static_cast<CTreeDirElementUI*>(current)->Node() : nullptr;
    if (!node)
        return;
    // Expanding first makes sure the subfolders have rows to search. The empty test that follows
    // is needed because front() on an empty container is undefined.
    m_pTree->ExpandNode(node, true);
    if (node->children.empty())
        return;
    // The search is limited to the rows below the current node, since the same path may also
    // appear under another root. Selecting the row makes OnTreeSelect refill the list.
    const int first = node->children.front()->element->GetIndex();
    const int last = LastDescendant(node)->element->GetIndex();
    for (int i = first; i <= last; ++i)
        if (CControlUI* c = m_pTree->GetItemAt(i); c && c->GetUserData() == path.c_str()) {
            m_pTree->SelectItem(i);
            return;
        }
}

void CWndBrowseFile::OnHeaderClick(TNotifyUI& msg)
{
    if (!m_pList || !msg.pSender)
        return;
    m_pList->ClearSelection();
    const int index = m_pList->GetHeader()->GetItemIndex(msg.pSender);
    if (index < 0)
        return;
    // A second click on the same column reverses the order; another column starts ascending.
    m_bAscending = index == g_nSortColumn ? !m_bAscending : true;
    g_nSortColumn = index;
    // The header's name, not its caption, identifies the cells to sort by and tells size columns
    // from text.
    g_strSortColumn = msg.pSender->GetName().GetData();
    SortList();
}

void CWndBrowseFile::SortList()
{
    // "Size", "TotalSize" and "FreeSize" compare as numbers; the first column is compared as text
    // whatever its name.
    const bool byNumber = g_nSortColumn != 0 && g_strSortColumn.find(L"Size") != std::wstring::npos;
    // Folders go first ascending and last descending; each group keeps its
    // own stable order by the column (at most 259 characters count).
    std::vector<int> group;
    std::vector<std::wstring> keys;
    for (int i = 0; i < m_pList->GetCount(); ++i) {
        // Ascending, a folder gets 0 and a file 1; descending, the folder gets 1 and the file 0.
        // Groups and keys are read before rows move, and the comparison below indexes them by
        // those earlier row numbers.
        group.push_back(IsFolderRow(i) == m_bAscending ? 0 : 1);
        keys.push_back(m_pList->RowCell(i, g_strSortColumn.c_str()).substr(0, 259));
    }
    m_pList->SortRows([&](int a, int b) {
        if (group[a] != group[b])
            return group[a] < group[b];
        const int c = byNumber ? CompareSortNumber(keys[a], keys[b]) : CompareSortText(keys[a], keys[b]);
        // Both directions are strict, so equal keys give false either way. Negating the ascending
        // result for descending order would break the ordering a sort requires.
        return m_bAscending ? c < 0 : c > 0;
    });
}

bool CWndBrowseFile::CollectSelection()
{
    m_strResult.clear();
    if (!m_pList)
        return false;
    const std::wstring caption = UlverinText(302);
    for (int index : m_pList->GetSelectedIndices()) {
        const std::wstring path = m_pList->RowUserData(index);
        // Folders are skipped, not refused: selecting all rows of a mixed folder yields its files.
        if (IsDirectoryPath(path))
            continue;
        // Gone since the list was read: said so, not taken for an empty file.
        if (!PathFileExistsW(path.c_str())) {
            ShowMessageBox(caption.c_str(), nullptr, (UlverinText(362) + L"\n" + path).c_str(), 0);
            return false;
        }
        LocalFileItem item(path);
        // Both halves are needed: high 1 and low 0 is 4,294,967,296 bytes, which the limit
        // refuses, while the low half alone would look like an empty file.
        const uint64_t size =
            (static_cast<uint64_t>(item.m_findData.nFileSizeHigh) << 32) | item.m_findData.nFileSizeLow;
        if (size >= kLargestFile) {
            ShowMessageBox(caption.c_str(), nullptr, UlverinText(327).c_str(), 0);
            return false;
        }
        if (size == 0) {
            ShowMessageBox(caption.c_str(), nullptr, UlverinText(353).c_str(), 0);
            return false;
        }
        m_strResult += path + L"|";
    }
    // Drops the separator after the last path: "/a/x|/a/y|" becomes "/a/x|/a/y".
    if (m_strResult.size() > 1)
        m_strResult.pop_back();
    // Reached with nothing selected or with folders alone.
    if (m_strResult.empty()) {
        ShowMessageBox(caption.c_str(), nullptr, UlverinText(328).c_str(), 0);
        return false;
    }
    return true;
}
