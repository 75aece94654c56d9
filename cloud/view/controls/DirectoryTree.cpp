/*
 * Shows a tree of folders as rows of a flat toolkit list. Each row has a record holding its
 * parent, children, level and expanded state, and the records hang from a root record that has no
 * row. AddNode makes row and record together and UnlinkAndRemove takes both away, so list and
 * records stay in step. Expanding a row whose user data is a directory on disk reads its
 * subfolders the first time, and later only shows or hides the rows already there. A row's text is
 * markup rebuilt from its record, so a change of level, expander or expanded state shows only
 * after a rewrite.
 */
#include "cloud/view/controls/DirectoryTree.h"
#include "cloud/view/controls/TreeRows.h"

#include "platform/dui/UIManager.h"
#include "platform/dui/UIRender.h"
#include "platform/win/Files.h"

#include <algorithm>
#include <cwchar>
#include <filesystem>

using namespace DuiLib;
namespace fs = std::filesystem;

namespace {

constexpr int kRowHeight = 24;
constexpr size_t kNameChars = 259;
constexpr size_t kPathChars = 519;

std::wstring Cut(const std::wstring& s, size_t n)
{
    return s.size() > n ? s.substr(0, n) : s;
}

// Puts one slash between the parts: "/a" and "b" give "/a/b", "/" and "b" give "/b", and an empty
// folder gives just "b".
std::wstring Joined(const std::wstring& folder, const std::wstring& name)
{
    if (folder.empty() || folder.back() == L'/')
        return folder + name;
    return folder + L"/" + name;
}

bool IsDirectory(const std::wstring& path)
{
    // A path that can't be read counts as no directory: the failure value has all bits set, so
    // testing the directory bit alone would accept it.
    const DWORD a = ::GetFileAttributesW(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

// Calls each for every visible subfolder's name until it answers false. The
// entries are read one at a time, without a stat for each (a folder of
// thousands is listed once to expand it and once more per child to learn
// whether the child has an expander).
template <class F> void ForEachSubfolder(const std::wstring& folder, F each)
{
    // Errors go to codes instead of exceptions. A folder that can't be opened yields no names, and
    // a failed step ends the listing with the names already handed out.
    std::error_code ec;
    fs::directory_iterator it(fs::path(DuiToUtf8(folder)), ec);
    for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.empty() || name[0] == '.')
            continue;
        // Kept apart from the loop's error code, so one entry that can't be examined is skipped
        // without ending the listing.
        std::error_code kind;
        if (!it->is_directory(kind))
            continue;
        if (!each(DuiFromUtf8(name)))
            break;
    }
}

} // namespace

DirTreeNode* LastDescendant(DirTreeNode* node)
{
    return LastOfSubtree(node);
}

// Returns true when the event is used up; on false the caller passes it to the toolkit's own
// handling. A row with the mouse disabled hands mouse events to its owner list, or to the base
// element when it has none.
bool HandleTreeRowEvent(CListLabelElementUI* row, UINT& state, TEventUI& event)
{
    if (!row->IsMouseEnabled() && event.Type > UIEVENT__MOUSEBEGIN && event.Type < UIEVENT__MOUSEEND) {
        if (IListOwnerUI* owner = row->GetOwner())
            owner->DoEvent(event);
        else
            row->CListLabelElementUI::DoEvent(event);
        return true;
    }
    switch (event.Type) {
    case UIEVENT_MOUSEMOVE:
    case UIEVENT_BUTTONUP:
        return true;
    case UIEVENT_MOUSEENTER:
        if (row->IsEnabled()) {
            state |= UISTATE_HOT;
            row->Invalidate();
        }
        return true;
    case UIEVENT_MOUSELEAVE:
        if (state & UISTATE_HOT) {
            state &= ~UISTATE_HOT;
            row->Invalidate();
        }
        return true;
    case UIEVENT_BUTTONDOWN:
    case UIEVENT_RBUTTONDOWN:
        // The receiver decides whether the row is selected.
        if (row->IsEnabled()) {
            if (CPaintManagerUI* pm = row->GetManager())
                pm->SendNotify(row, DUI_MSGTYPE_ITEMCLICK, 0, 0);
            row->Invalidate();
        }
        return true;
    default:
        return false;
    }
}

// ---- element

LPCTSTR CTreeDirElementUI::GetClass() const
{
    return _T("TreeDirElementUI");
}

LPVOID CTreeDirElementUI::GetInterface(LPCTSTR pstrName)
{
    // The pointer is cast to this exact class before it becomes a void pointer, because
    // NodeAtPoint casts it straight back to the same class.
    if (std::wcscmp(pstrName, _T("TreeDirElement")) == 0)
        return static_cast<CTreeDirElementUI*>(this);
    return CListLabelElementUI::GetInterface(pstrName);
}

void CTreeDirElementUI::DoEvent(TEventUI& event)
{
    if (!HandleTreeRowEvent(this, m_uButtonState, event))
        CListLabelElementUI::DoEvent(event);
}

// ---- tree

CDirectoryUI::CDirectoryUI(DirTreeLook look) : m_look(std::move(look)), m_pRoot(new DirTreeNode)
{
    // A tree has no columns: without items the header would take half the list.
    m_pHeader->SetVisible(false);
    m_pRoot->expanded = true;
    // Row texts are markup (indents, expander, icon), so the list has to draw them as such.
    SetItemShowHtml(true);
}

CDirectoryUI::~CDirectoryUI()
{
    DeleteRecords(m_pRoot);
}

// Frees records only, children before their parent; the row controls belong to the list.
void CDirectoryUI::DeleteRecords(DirTreeNode* node)
{
    for (DirTreeNode* c : node->children)
        DeleteRecords(c);
    delete node;
}

void CDirectoryUI::SetVisible(bool bVisible)
{
    if (IsVisible() != bVisible)
        CControlUI::SetVisible(bVisible);
}

void CDirectoryUI::DoEvent(TEventUI& event)
{
    if (!IsMouseEnabled() && event.Type > UIEVENT__MOUSEBEGIN && event.Type < UIEVENT__MOUSEEND) {
        if (m_pParent)
            m_pParent->DoEvent(event);
        else
            CVerticalLayoutUI::DoEvent(event);
        return;
    }
    CListUI::DoEvent(event);
}

static bool IsTreeRow(CControlUI* c)
{
    // Compares the class name exactly. Remove and RemoveAt rely on this test before they cast a
    // control to the row class.
    return c && std::wcscmp(c->GetClass(), _T("TreeDirElementUI")) == 0;
}

bool CDirectoryUI::Add(CControlUI* pControl)
{
    if (!IsTreeRow(pControl))
        return false;
    return CListUI::Add(pControl);
}

bool CDirectoryUI::AddAt(CControlUI* pControl, int iIndex)
{
    if (!IsTreeRow(pControl))
        return false;
    return CListUI::AddAt(pControl, iIndex);
}

bool CDirectoryUI::Remove(CControlUI* pControl, bool bDoNotDestroy)
{
    if (!IsTreeRow(pControl))
        return false;
    // A row with a record takes its whole subtree along, so no child record is left without its
    // parent.
    if (DirTreeNode* n = static_cast<CTreeDirElementUI*>(pControl)->Node())
        return RemoveNode(n);
    return CListUI::Remove(pControl, bDoNotDestroy);
}

bool CDirectoryUI::RemoveAt(int iIndex, bool bDoNotDestroy)
{
    CControlUI* c = GetItemAt(iIndex);
    if (!IsTreeRow(c))
        return false;
    if (DirTreeNode* n = static_cast<CTreeDirElementUI*>(c)->Node())
        return RemoveNode(n);
    return CListUI::RemoveAt(iIndex, bDoNotDestroy);
}

void CDirectoryUI::RemoveAll()
{
    CListUI::RemoveAll();
    DeleteRecords(m_pRoot);
    // A fresh root is needed at once, since AddNode falls back to it whenever no parent is given.
    m_pRoot = new DirTreeNode;
    m_pRoot->expanded = true;
}

// Builds the indent, then the expander or a gap of the same role, then the node's own text. At
// level 2 without children the text starts after 2 + 2 * 16 + 12 = 46 pixels.
std::wstring CDirectoryUI::RowText(const DirTreeNode* node) const
{
    std::wstring t = L"<x 2>";
    for (int i = 0; i < node->level; ++i)
        t += L"<x 16>";
    if (!node->hasChildren)
        t += L"<x 12>";
    else
        t += node->expanded ? m_look.expanded : m_look.collapsed;
    return t + node->text;
}

void CDirectoryUI::Rewrite(DirTreeNode* node)
{
    if (node && node->element)
        node->element->SetText(RowText(node).c_str());
}

DirTreeNode* CDirectoryUI::AddNode(LPCTSTR rowName, LPCTSTR userData, LPCTSTR text, bool hasChildren,
                                   int kind, DirTreeNode* parent)
{
    if (!parent)
        parent = m_pRoot;
    auto* element = new CTreeDirElementUI;
    auto* node = new DirTreeNode;
    node->level = parent->level + 1;
    node->hasChildren = hasChildren;
    node->kind = kind;
    node->text = text ? text : L"";
    node->element = element;
    element->SetName(rowName ? rowName : L"");
    element->SetUserData(userData ? userData : L"");
    // A row under a collapsed or hidden parent starts hidden; a parent that is the root has no row
    // to ask.
    if (parent != m_pRoot && (!parent->expanded || !parent->element->IsVisible()))
        element->SetInternVisible(false);
    element->SetText(RowText(node).c_str());
    element->SetFixedHeight(kRowHeight);
    element->SetTag(reinterpret_cast<UINT_PTR>(node));
    // The place is worked out before the node joins its parent's children. If the list refuses the
    // row, both objects are freed and the parent is unchanged.
    if (!AddAt(element, RowInsertionIndex(parent, m_pRoot))) {
        delete element;
        delete node;
        return nullptr;
    }
    node->parent = parent;
    parent->children.push_back(node);
    return node;
}

bool CDirectoryUI::UnlinkAndRemove(DirTreeNode* node)
{
    // Each call erases its node from the parent's children, which is what ends this loop.
    while (!node->children.empty())
        UnlinkAndRemove(node->children.back());
    // Calls the base list directly: this class's own RemoveAt would find the record and come back
    // here. The index is read now because removing the children has shifted rows.
    if (node->element)
        CListUI::RemoveAt(node->element->GetIndex());
    if (DirTreeNode* p = node->parent)
        p->children.erase(std::find(p->children.begin(), p->children.end(), node));
    delete node;
    return true;
}

bool CDirectoryUI::RemoveNode(DirTreeNode* node)
{
    if (!node || node == m_pRoot)
        return false;
    return UnlinkAndRemove(node);
}

void CDirectoryUI::RemoveChildren(DirTreeNode* node)
{
    if (!node || node == m_pRoot)
        return;
    while (!node->children.empty())
        UnlinkAndRemove(node->children.back());
}

bool HasSubdirectory(const std::wstring& directory)
{
    bool found = false;
    // The assignment makes the callback answer false, so the search stops at the first subfolder.
    ForEachSubfolder(directory, [&](const std::wstring&) { return !(found = true); });
    return found;
}

bool CDirectoryUI::HasSubdirectory(const std::wstring& path) const
{
    // Counts folder listings. Loading a folder with three visible subfolders adds four: one for
    // the folder and one for each child's expander test.
    ++const_cast<CDirectoryUI*>(this)->m_nSearches;
    return ::HasSubdirectory(path);
}

bool CDirectoryUI::IsLocalDirectory(const DirTreeNode* node) const
{
    return node && node->element && IsDirectory(Cut(std::wstring(node->element->GetUserData()), kNameChars));
}

void CDirectoryUI::ShowSubtreeRows(DirTreeNode* node)
{
    ::ShowSubtreeRows<DirTreeNode, CTreeDirElementUI>(this, node, m_pRoot);
}

void CDirectoryUI::ExpandNode(DirTreeNode* node, bool expand)
{
    if (!node || node == m_pRoot || node->expanded == expand)
        return;
    // Set before any loading, since AddNode reads the parent's flag to decide whether new rows
    // show. The branches below put it back to false when there is nothing to expand.
    node->expanded = expand;
    if (!IsLocalDirectory(node)) {
        // A node that is no directory on disk has just the children added by callers; without them
        // it stays collapsed.
        if (node->children.empty()) {
            node->expanded = false;
            return;
        }
        if (!node->element->IsVisible())
            return;
        Rewrite(node);
        ShowSubtreeRows(node);
    } else {
        // A folder loaded once keeps its rows: expanding it again reads nothing.
        if (!node->loaded && !HasSubdirectory(std::wstring(node->element->GetUserData()))) {
            node->expanded = false;
            return;
        }
        Rewrite(node);
        if (!expand || node->loaded) {
            ShowSubtreeRows(node);
        } else {
            // Rows added under the folder before its first load are dropped, so the listing
            // doesn't double them.
            RemoveChildren(node);
            LoadSubfolders(node);
        }
    }
    node->loaded = true;
    NeedUpdate();
}

void CDirectoryUI::LoadSubfolders(DirTreeNode* node)
{
    if (!node || node == m_pRoot || !node->element)
        return;
    const std::wstring path = Cut(std::wstring(node->element->GetUserData()), kPathChars);
    if (!IsDirectory(path))
        return;
    ++m_nSearches;
    const std::wstring rowName(node->element->GetName());
    ForEachSubfolder(path, [&](const std::wstring& entry) {
        const std::wstring name = Cut(entry, kNameChars);
        // Two paths run in parallel: the child's user data extends the disk path, its name extends
        // the parent row's name.
        const std::wstring child = Cut(Joined(path, name), kPathChars);
        // Folder names are plain text in the row's markup.
        const std::wstring shown = L"{x 4}{i " + m_look.folderIcon + L" 1 0}{x 4} " +
                                   std::wstring(CRenderEngine::EscapeHtmlText(name.c_str()));
        AddNode(Joined(rowName, name).c_str(), child.c_str(), shown.c_str(), HasSubdirectory(child),
                node->kind, node);
        return true;
    });
}

// Reads the folder again from disk. The child records are all made anew, so pointers to former
// descendants are invalid afterwards. A collapsed node stays collapsed, its new rows hidden.
void CDirectoryUI::RefreshNode(DirTreeNode* node)
{
    if (!node || node == m_pRoot || !IsLocalDirectory(node))
        return;
    RemoveChildren(node);
    LoadSubfolders(node);
    if (node->children.empty()) {
        node->expanded = false;
        node->hasChildren = false;
    } else {
        node->hasChildren = true;
    }
    Rewrite(node);
    NeedUpdate();
}

// Corrects the expander only; unlike RefreshNode it neither adds nor removes rows.
void CDirectoryUI::UpdateExpander(DirTreeNode* node)
{
    if (!node || node == m_pRoot || !IsLocalDirectory(node))
        return;
    if (HasSubdirectory(std::wstring(node->element->GetUserData()))) {
        node->hasChildren = true;
    } else {
        node->hasChildren = false;
        node->expanded = false;
    }
    Rewrite(node);
}

std::pair<int, int> CDirectoryUI::GetExpanderRange(DirTreeNode* node) const
{
    if (!node || node == m_pRoot)
        return {0, 0};
    // Horizontal span around the expander, which RowText places at 2 + 16 * level. At level 2 it
    // starts at 34 and the span is 30 to 50.
    return {16 * node->level - 2, 16 * node->level + 18};
}

CTreeDirElementUI* CDirectoryUI::NodeAtPoint(int x, int y) const
{
    if (!m_pManager)
        return nullptr;
    // The control found may be nested inside a row, so the search climbs through the parents until
    // one answers as a tree row.
    for (CControlUI* c = m_pManager->FindControl(POINT{x, y}); c; c = c->GetParent())
        if (void* e = c->GetInterface(_T("TreeDirElement")))
            return static_cast<CTreeDirElementUI*>(e);
    return nullptr;
}
