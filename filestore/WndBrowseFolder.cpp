/*
 * Lets the user pick a folder and a file name, and leaves the joined path in saveAsFilePath. The
 * tree leads: selecting a node calls ShowNode, which stores its key in m_selectedKey and refills
 * the list, while activating a list row goes back through the tree or opens the file. FindNode
 * turns a path into a node by opening the tree level by level. Confirm checks the choice, removes
 * a file that is to be replaced, and only then lets the dialog close with 1. The tree has to be
 * built before a folder can be selected.
 */
#include "filestore/WndBrowseFolder.h"

#include "filestore/TamsickTexts.h"
#include "filestore/ThreadListUpdate.h"
#include "filestore/TmFiles.h"
#include "filestore/TmList.h"
#include "filestore/TmRecords.h"
#include "filestore/TmTree.h"

#include "cloud/view/controls/CloudMessageBox.h"
#include "cloud/view/controls/Subfolders.h"
#include "common/PathHelpers.h"
#include "platform/win/Shell.h"

#include <sys/stat.h>
#include <unistd.h>

using namespace DuiLib;

// The constructor empties saveAsFilePath and only Confirm fills it, so it stays empty after a
// cancelled dialog. lastSaveFolder outlives the dialog and is read at the next opening.
std::wstring saveAsFilePath;
std::wstring lastSaveFolder;

namespace {

CWndBrowseFolder* g_shown = nullptr;

std::wstring Trimmed(std::wstring path)
{
    while (path.size() > 1 && path.back() == L'/')
        path.pop_back();
    return path;
}

// True when key is folder or lies below it.
bool Within(const std::wstring& key, const std::wstring& folder)
{
    const std::wstring f = Trimmed(folder);
    if (f.empty() || key.compare(0, f.size(), f) != 0)
        return false;
    // A matching prefix is not enough: /a/bc starts with /a/b but doesn't lie in it, so a slash
    // must follow. The root is an exception, because its own slash is already part of the prefix.
    return key.size() == f.size() || f == L"/" || key[f.size()] == L'/';
}

} // namespace

CWndBrowseFolder::CWndBrowseFolder(const std::wstring& fileName) : m_fileName(fileName)
{
    saveAsFilePath.clear();
}

CWndBrowseFolder::~CWndBrowseFolder()
{
    if (g_shown == this)
        g_shown = nullptr;
}

CWndBrowseFolder* CWndBrowseFolder::Shown()
{
    return g_shown;
}

// Creates the tree and list as the project's own classes; InitWindow finds them by name and casts
// to these types, and most of the dialog does nothing if a cast gives null.
CControlUI* CWndBrowseFolder::CreateControl(LPCTSTR pstrClass)
{
    const std::wstring c = pstrClass ? pstrClass : L"";
    if (c == L"TmTree")
        return new CTmTree;
    if (c == L"TmList")
        return new CTmList;
    return nullptr;
}

void CWndBrowseFolder::InitWindow()
{
    g_shown = this;
    m_pTree = dynamic_cast<CTmTree*>(Find(L"dir_tree"));
    m_pList = dynamic_cast<CTmList*>(Find(L"file_list"));
    m_pEditPath = Find(L"editFilePath");
    m_pEditName = Find(L"editFiletName");
    // Notify recognises the focus message of the list body by this name.
    if (m_pList && m_pList->GetList())
        m_pList->GetList()->SetName(L"ListBodyName");
    const std::pair<const wchar_t*, int> texts[] = {{L"title", 3157}, {L"btnOk", 3611}, {L"btnCancel", 3612}};
    for (const auto& [name, id] : texts)
        if (CControlUI* c = Find(name))
            c->SetText(TmText(id).c_str());
    if (auto* title = dynamic_cast<CLabelUI*>(Find(L"title")); title && skinColour)
        title->SetTextColor(skinColour);
    BuildTree();
    // The remembered folder may have been removed or unmounted since, in which case no node is
    // found and the dialog opens on Computer.
    if (lastSaveFolder.empty() || !SelectFolder(lastSaveFolder))
        SelectFolder(L"Computer");
    if (m_pEditName)
        m_pEditName->SetText(m_fileName.c_str());
}

// The second argument of each AddNode is the key that FindNode and ShowNode later read back as
// user data: a path, or the word Computer, which is no path and so gets special treatment. The
// Computer node is opened at once, so its drives are visible from the start.
void CWndBrowseFolder::BuildTree()
{
    if (!m_pTree)
        return;
    m_pTree->RemoveAll();
    const std::wstring personal = GetPersonalFolderPath();
    if (!personal.empty())
        m_pTree->AddNode(TmText(3104).c_str(), personal.c_str(),
                         TreeItemText(L"Tamsick/MainWnd/person.png", TmText(3104), false).c_str(),
                         HasSubdirectory(personal), kDrive);
    std::wstring caption;
    GetComputerCaption(caption);
    DirTreeNode* computer =
        m_pTree->AddNode(computerCaption.c_str(), L"Computer",
                         TreeItemText(L"Tamsick/CacheImg/computer.png", computerCaption, true).c_str(), true, kComputer);
    const std::wstring desktop = GetDesktopPath();
    m_pTree->AddNode(TmText(3106).c_str(), desktop.c_str(),
                     TreeItemText(L"Tamsick/MainWnd/desktop.png", TmText(3106), false).c_str(), HasSubdirectory(desktop),
                     kDesktop);
    for (const LocalDriveInfo& d : ListLocalDrives())
        m_pTree->AddNode(d.rootPath.c_str(), d.rootPath.c_str(), TreeItemText(d.iconPath, d.displayName, true).c_str(),
                         true, kDrive, computer);
    m_pTree->ExpandNode(computer, true);
}

DirTreeNode* CWndBrowseFolder::FindNode(const std::wstring& key)
{
    if (!m_pTree)
        return nullptr;
    // Down from the top node holding key most closely, opening each node
    // on the way; the names of POSIX paths carry no drive prefix to go by.
    const std::wstring wanted = Trimmed(key);
    // Each round picks the node whose key is the longest one holding the wanted path, opens it and
    // goes on with its children. For /home/u/docs, with a personal folder /home/u and a drive /,
    // the scores are 8 and 2, so the search goes down through the personal folder and finds docs
    // among its children.
    DirTreeNode* node = nullptr;
    std::vector<DirTreeNode*> level = m_pTree->GetRoot()->children;
    for (;;) {
        DirTreeNode* next = nullptr;
        size_t best = 0;
        for (DirTreeNode* n : level) {
            if (!n->element)
                continue;
            const std::wstring k = Trimmed(std::wstring(n->element->GetUserData()));
            if (k == wanted)
                return n;
            // Computer's key can't hold a path, so its drives compete directly with the top nodes.
            if (n->kind == kComputer) {
                for (DirTreeNode* drive : n->children)
                    if (drive->element && Within(wanted, std::wstring(drive->element->GetUserData())) &&
                        Trimmed(std::wstring(drive->element->GetUserData())).size() + 1 > best) {
                        next = drive;
                        best = Trimmed(std::wstring(drive->element->GetUserData())).size() + 1;
                    }
            } else if (Within(wanted, k) && k.size() + 1 > best) {
                next = n;
                best = k.size() + 1;
            }
        }
        // No node leads any closer, so the folder has none in the tree; this also ends the loop.
        if (!next || next == node)
            return nullptr;
        node = next;
        // Needed for drives: they were only scored above, not compared with the wanted path for
        // equality.
        if (Trimmed(std::wstring(node->element->GetUserData())) == wanted)
            return node;
        m_pTree->ExpandNode(node, true);
        level = node->children;
    }
}

bool CWndBrowseFolder::SelectFolder(const std::wstring& key)
{
    DirTreeNode* node = FindNode(key);
    if (!node || !node->element)
        return false;
    // ShowNode is called directly afterwards, so path and rows are filled whatever SelectItem
    // itself reports.
    m_pTree->SelectItem(m_pTree->GetItemIndex(node->element));
    ShowNode(node);
    return true;
}

// Makes node the current choice and reads its rows. There are two list layouts, one for drives
// under Computer and one for folder contents; every other node kind uses the second.
void CWndBrowseFolder::ShowNode(DirTreeNode* node)
{
    if (!node || !node->element || !m_pList)
        return;
    m_selectedKey = node->element->GetUserData().GetData();
    if (m_pEditPath)
        m_pEditPath->SetText(node->element->GetName());
    m_shownKind = node->kind == kComputer ? kComputer : kDrive;
    m_pList->SetColumns(m_shownKind);
    m_pList->m_bEnableDrag = false;
    RowBatch rows;
    if (m_shownKind == kComputer)
        for (const LocalDriveInfo& d : ListLocalDrives())
            rows.push_back(MakeDriveRow(d));
    else
        ReadFolderRows(m_selectedKey, nullptr, [&](ListRowRecord* r) { rows.push_back(r); }, nullptr);
    // The records belong to this method and are deleted straight after, so AddRows must not hold
    // on to these pointers.
    m_pList->AddRows(rows, m_shownKind);
    for (ListRowRecord* r : rows)
        delete r;
}

void CWndBrowseFolder::OnListActivate(int index)
{
    auto* current = m_pTree ? dynamic_cast<CTreeDirElementUI*>(m_pTree->GetItemAt(m_pTree->GetCurSel())) : nullptr;
    if (!m_pList || index < 0 || index >= m_pList->GetCount() || !current || !current->Node())
        return;
    // Opened first so that the subfolders have nodes by the time SelectFolder looks for one.
    m_pTree->ExpandNode(current->Node(), true);
    const std::wstring data = m_pList->RowUserData(index);
    if (m_shownKind == kComputer) {
        SelectFolder(data);
        return;
    }
    // Outside Computer a row carries a bare name. Checking that it is a single component keeps the
    // joined path inside m_selectedKey.
    if (!IsPlainPathComponent(data))
        return;
    const std::wstring path = JoinPath(m_selectedKey, data);
    // A row whose type column shows this text is entered through the tree; other rows are opened
    // by the shell.
    if (m_pList->RowCell(index, L"Type") == TmText(3128)) {
        SelectFolder(path);
        return;
    }
    // The one opening rule refuses programs.
    const INT_PTR r = reinterpret_cast<INT_PTR>(ShellExecuteW(GetHWND(), L"open", path.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    if (r == SE_ERR_NOASSOC || r == SE_ERR_ACCESSDENIED)
        ShowMessageBox(TmText(3302).c_str(), GetHWND(), TmText(3337).c_str(), 0);
}

bool CWndBrowseFolder::Confirm()
{
    // Computer is a list of drives and can't hold a file, so a real folder has to be chosen.
    if (m_selectedKey.empty() || m_selectedKey == L"Computer") {
        ShowMessageBox(TmText(3302).c_str(), GetHWND(), TmText(3320).c_str(), 0);
        return false;
    }
    const std::wstring name = m_pEditName ? std::wstring(m_pEditName->GetText()) : m_fileName;
    // The name is one component inside the chosen folder, never a path.
    if (!IsPlainPathComponent(name)) {
        ShowMessageBox(TmText(3302).c_str(), GetHWND(), TmText(3325).c_str(), 0);
        return false;
    }
    std::wstring folder = m_selectedKey;
    NormalizeFolderPath(folder);
    m_fileName = name;
    const std::wstring target = JoinPath(folder, name);
    struct stat st;
    const std::string native = NativePath(target);
    // lstat also finds a link whose target is missing, and the unlink below then removes the link
    // and not what it points to.
    if (lstat(native.c_str(), &st) == 0) {
        if (ShowMessageBox(TmText(3302).c_str(), GetHWND(), TmText(3321).c_str(), 1) != 1)
            return false;
        if (!S_ISDIR(st.st_mode) && !(st.st_mode & S_IWUSR))
            chmod(native.c_str(), st.st_mode | S_IWUSR);
        // A directory is never replaced: the test short-circuits to the message without trying
        // unlink. An existing file is gone before the dialog closes, so the caller finds the name
        // free.
        if (S_ISDIR(st.st_mode) || unlink(native.c_str()) != 0) {
            ShowMessageBox(TmText(3302).c_str(), GetHWND(), TmText(3322).c_str(), 0);
            return false;
        }
    }
    saveAsFilePath = target;
    auto* current = m_pTree ? dynamic_cast<CTreeDirElementUI*>(m_pTree->GetItemAt(m_pTree->GetCurSel())) : nullptr;
    // Remembers the node selected in the tree, which can differ from the folder saved to. If a
    // drive /media/x was picked in the list under Computer, the file goes to /media/x but Computer
    // is remembered.
    lastSaveFolder = current ? std::wstring(current->GetUserData()) : m_selectedKey;
    m_selectedKey = lastSaveFolder;
    return true;
}

// Handles the messages by their text type and passes none on to the base class.
void CWndBrowseFolder::Notify(TNotifyUI& msg)
{
    const std::wstring type = msg.sType;
    const std::wstring name = msg.pSender ? msg.pSender->GetName().GetData() : L"";
    if (type == L"click") {
        if (name == L"closebtn" || name == L"btnCancel")
            Close(2);
        else if (name == L"btnOk" && Confirm())
            Close(1);
    } else if (type == L"itemclick" && m_pTree && msg.pSender && msg.pSender->GetParent() &&
               dynamic_cast<CTreeDirElementUI*>(msg.pSender)) {
        auto* row = static_cast<CTreeDirElementUI*>(msg.pSender);
        DirTreeNode* node = row->Node();
        if (!node)
            return;
        // Within the expander's span, measured from the row's left edge, a click opens or closes
        // the node; elsewhere it selects. The end is exclusive: with a span of 10 to 26, x = 25
        // toggles and x = 26 selects.
        const auto range = m_pTree->GetExpanderRange(node);
        const int x = msg.ptMouse.x - row->GetPos().left;
        if (node->hasChildren && x >= range.first && x < range.second)
            m_pTree->ExpandNode(node, !node->expanded);
        else
            m_pTree->SelectItem(m_pTree->GetItemIndex(row));
    } else if (type == L"itemselect" && msg.pSender == m_pTree) {
        // A node whose key is already the current choice is skipped, which saves reading the
        // folder a second time.
        if (auto* row = dynamic_cast<CTreeDirElementUI*>(m_pTree->GetItemAt(m_pTree->GetCurSel())))
            if (row->Node() && std::wstring(row->GetUserData()) != m_selectedKey)
                ShowNode(row->Node());
    } else if (type == L"itemselect" && msg.pSender == m_pList && m_shownKind == kComputer) {
        // Picking a drive makes it the target at once, although the tree stays on Computer.
        if (const int row = m_pList->GetCurSel(); row >= 0 && row < m_pList->GetCount()) {
            m_selectedKey = m_pList->RowUserData(row);
            if (m_pEditPath)
                m_pEditPath->SetText(m_selectedKey.c_str());
        }
    } else if (type == L"setfocus" && name == L"ListBodyName" && m_pList) {
        // Focus on the list body drops the row selection. Under Computer the choice must then fall
        // back too, or OK would still use the drive picked before.
        if (m_pList->GetCurSel() >= 0)
            m_pList->SelectItem(-1);
        auto* row = m_pTree ? dynamic_cast<CTreeDirElementUI*>(m_pTree->GetItemAt(m_pTree->GetCurSel())) : nullptr;
        if (row && row->Node() && row->Node()->kind == kComputer) {
            m_selectedKey = L"Computer";
            if (m_pEditPath)
                m_pEditPath->SetText(row->GetName());
        }
    } else if (type == L"itemactivate") {
        // A tree row toggles when activated. A message sent by the tree itself gives a null cast
        // and ends here, so it isn't taken for a list row.
        if (msg.pSender == m_pTree || dynamic_cast<CTreeDirElementUI*>(msg.pSender)) {
            auto* row = dynamic_cast<CTreeDirElementUI*>(msg.pSender);
            if (row && row->Node())
                m_pTree->ExpandNode(row->Node(), !row->Node()->expanded);
        } else if (m_pList) {
            const int index = m_pList->GetItemIndex(msg.pSender);
            if (index >= 0)
                OnListActivate(index);
        }
    } else if (type == L"headerclick" && m_pList) {
        m_pList->SortByHeaderItem(msg.pSender, m_shownKind);
    }
}
