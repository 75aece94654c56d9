/*
 * Shows a tree of contact groups as a flat list, one row per node. Node and row point at each
 * other, through Element and the row's tag, so AddNode and RemoveNode create and drop them as a
 * pair and keep the live-node register in step. Expanding a node changes which descendant rows are
 * visible and rewrites their markup, in which indentation and arrow are part of the text. Mouse
 * events pass from a row to the tree, which turns wheel notches into a scroll that slows down on a
 * timer.
 */
#include "contacts/view/DirectoryTree.h"

#include "cloud/view/controls/TreeRows.h"
#include "contacts/data/ContactTree.h"
#include "platform/dui/UIManager.h"
#include "platform/dui/UIRender.h"

#include <cmath>
#include <cwchar>

using namespace DuiLib;

namespace ZennortContactDll {

namespace {

// Relative to the skin folder: a leading separator would make the path absolute.
const wchar_t kExpanded[] = L"<i ZennortContacts\\ContactMainWnd\\expanded.png >";
const wchar_t kCollapsed[] = L"<i ZennortContacts\\ContactMainWnd\\noexpand.png >";
const wchar_t kGroupPicture[] = L"<i ZennortContacts\\ContactMainWnd\\Group0.png > ";

// Goes by the class name, and is what makes the static_cast to CTreeDirElementUI in Remove and
// RemoveAt valid.
bool IsTreeItem(CControlUI* c)
{
    return c && std::wcscmp(c->GetClass(), _T("TreeDirElementUI")) == 0;
}

} // namespace
} // namespace ZennortContactDll

// The group tree's nodes carry the library's own link names.
template <> struct TreeLinks<ZennortContactDll::Node>
{
    using Node = ZennortContactDll::Node;
    static const std::vector<Node*>& Children(const Node* n) { return n->SubNodes; }
    static Node* Parent(const Node* n) { return n->ParentNode; }
    static bool Expanded(const Node* n) { return n->Expanded != 0; }
    static ZennortContactDll::CTreeDirElementUI* Element(const Node* n) { return n->Element; }
    template <class Row> static Node* Of(Row* row) { return row->GetNode(); }
};

namespace ZennortContactDll {

Node::Node(const Node& other)
{
    *this = other;
}

// Only the branch record is duplicated. SubNodes, ParentNode and Element are copied as plain
// pointers, so the copy refers to the original's children and row without owning them, and it is
// not entered in the live-node register.
Node& Node::operator=(const Node& other)
{
    if (this == &other)
        return *this;
    SubNodes = other.SubNodes;
    ParentNode = other.ParentNode;
    Expanded = other.Expanded;
    ChildrenLoaded = other.ChildrenLoaded;
    HasChildren = other.HasChildren;
    BookKind = other.BookKind;
    Level = other.Level;
    Text = other.Text;
    Element = other.Element;
    IdText = other.IdText;
    // A copy always holds a record of its own.
    const BranchData* source = other.BranchRecord();
    Branch = SharedAddrData(source ? new BranchData(*source) : new BranchData);
    return *this;
}

// ---- item

CTreeDirElementUI::CTreeDirElementUI()
{
    SetFixedHeight(24);
}

LPCTSTR CTreeDirElementUI::GetClass() const
{
    return _T("TreeDirElementUI");
}

LPVOID CTreeDirElementUI::GetInterface(LPCTSTR pstrName)
{
    if (std::wcscmp(pstrName, _T("TreeDirElement")) == 0)
        return static_cast<CTreeDirElementUI*>(this);
    return CListLabelElementUI::GetInterface(pstrName);
}

// Handles the mouse itself instead of passing it to the base class: a click is notified on press,
// and the release is swallowed.
void CTreeDirElementUI::DoEvent(TEventUI& event)
{
    if (!IsMouseEnabled() && event.Type > UIEVENT__MOUSEBEGIN && event.Type < UIEVENT__MOUSEEND) {
        if (m_pOwner)
            m_pOwner->DoEvent(event);
        else
            CListLabelElementUI::DoEvent(event);
        return;
    }
    switch (event.Type) {
    case UIEVENT_MOUSELEAVE:
        m_uButtonState &= ~UISTATE_HOT;
        Invalidate();
        return;
    case UIEVENT_MOUSEENTER:
        if (IsEnabled()) {
            // The tree reads the row index from lParam and keeps it as its last hot row, so it has
            // to be set before the event is passed on.
            event.lParam = GetIndex();
            if (m_pOwner)
                m_pOwner->DoEvent(event);
            m_uButtonState |= UISTATE_HOT;
            Invalidate();
        }
        return;
    case UIEVENT_BUTTONDOWN:
        if (IsEnabled()) {
            if (m_pManager)
                m_pManager->SendNotify(this, DUI_MSGTYPE_ITEMCLICK, 0, 0);
            Invalidate();
        }
        return;
    case UIEVENT_BUTTONUP:
        return;
    case UIEVENT_RBUTTONDOWN:
        if (IsEnabled()) {
            if (m_pOwner)
                m_pOwner->DoEvent(event);
            Invalidate();
        }
        return;
    default:
        CListLabelElementUI::DoEvent(event);
    }
}

// ---- tree

CDirectoryUI::CDirectoryUI() : m_pRoot(new Node)
{
    m_pHeader->SetVisible(false);
    // Top-level nodes take their parent's level plus one, so -1 here gives them level 0 and no
    // indentation.
    m_pRoot->Level = -1;
    m_pRoot->Expanded = 1;
    // Row texts contain markup for gaps and pictures; for the same reason node texts go through
    // Escaped.
    SetItemShowHtml(true);
}

CDirectoryUI::~CDirectoryUI()
{
    if (m_pManager)
        m_pManager->KillTimer(this, kScrollTimer);
    // Freed now: a tree dies with its paint manager, whose delayed-cleanup
    // list is already gone by then, so rows handed to it would leak.
    m_pList->SetDelayedDestroy(false);
    CListUI::RemoveAll();
    // The rows are gone already, so just the nodes are left to free.
    DeleteNodes(m_pRoot);
}

// For tearing down the whole tree: children go first, and neither the rows nor the parent's
// SubNodes are updated. Leaving the vector alone is what keeps this loop over it valid; to take
// out a single branch use RemoveNode.
void CDirectoryUI::DeleteNodes(Node* node)
{
    for (Node* c : node->SubNodes)
        DeleteNodes(c);
    RegisterLiveNode(node, false);
    delete node;
}

// A base gap of 2 plus 16 per level: level 2 gives 2 + 16 + 16 = 34.
std::wstring CDirectoryUI::Indent(int level)
{
    std::wstring s = L"<x 2>";
    for (int i = 0; i < level; ++i)
        s += L"<x 16>";
    return s;
}

std::wstring CDirectoryUI::Escaped(const CDuiString& text)
{
    return CRenderEngine::EscapeHtmlText(text.GetData()).GetData();
}

bool CDirectoryUI::HoldsItem(CControlUI* item) const
{
    return item && IsTreeItem(item) && GetItemIndex(item) >= 0;
}

void CDirectoryUI::SetVisible(bool bVisible)
{
    if (IsVisible() != bVisible)
        CListUI::SetVisible(bVisible);
}

// A control of another class is refused before the list sees it, so on false it still belongs to
// the caller.
bool CDirectoryUI::Add(CControlUI* pControl)
{
    return IsTreeItem(pControl) && CListUI::Add(pControl);
}

bool CDirectoryUI::AddAt(CControlUI* pControl, int iIndex)
{
    return IsTreeItem(pControl) && CListUI::AddAt(pControl, iIndex);
}

// A row with a node takes its whole branch along and is removed through RemoveNode, where
// bDoNotDestroy has no effect. The flag counts only for a row without a node.
bool CDirectoryUI::Remove(CControlUI* pControl, bool bDoNotDestroy)
{
    if (!IsTreeItem(pControl))
        return false;
    if (Node* n = static_cast<CTreeDirElementUI*>(pControl)->GetNode())
        return RemoveNode(n);
    return CListUI::Remove(pControl, bDoNotDestroy);
}

bool CDirectoryUI::RemoveAt(int iIndex, bool bDoNotDestroy)
{
    CControlUI* c = GetItemAt(iIndex);
    if (!IsTreeItem(c))
        return false;
    if (Node* n = static_cast<CTreeDirElementUI*>(c)->GetNode())
        return RemoveNode(n);
    return CListUI::RemoveAt(iIndex, bDoNotDestroy);
}

// RemoveNode takes the same lock again, which the recursive mutex permits. Each call also erases
// its node from SubNodes, so the loop ends; the root itself stays.
void CDirectoryUI::RemoveAll()
{
    std::lock_guard<std::recursive_mutex> lock(TreeLock());
    while (!m_pRoot->SubNodes.empty())
        RemoveNode(m_pRoot->SubNodes.back());
    CListUI::RemoveAll();
    m_pRoot->Expanded = 1;
    m_pRoot->Element = nullptr;
}

// A null parent means the root. Text, name and user data may be null and become empty, and a
// source's record is copied, so the node does not depend on the source afterwards.
Node* CDirectoryUI::AddNode(LPCTSTR text, LPCTSTR name, LPCTSTR userData, bool hasChildren, int bookKind,
                            Node* parent, ITreeNode* source)
{
    if (!parent)
        parent = m_pRoot;
    auto* item = new CTreeDirElementUI;
    auto* node = new Node;
    node->ParentNode = parent;
    node->Level = parent->Level + 1;
    node->HasChildren = hasChildren ? 1 : 0;
    node->BookKind = bookKind;
    node->Text = text ? text : L"";
    node->Element = item;
    if (source) {
        size_t size = 0;
        if (auto* data = dynamic_cast<BranchData*>(source->GetData(&size)))
            node->Branch = SharedAddrData(new BranchData(*data));
        node->IdText = source->GetId() ? source->GetId() : "";
    }
    item->SetTag(reinterpret_cast<UINT_PTR>(node));
    item->SetName(name ? name : L"");
    item->SetUserData(userData ? userData : L"");
    item->SetText((Indent(node->Level) + L"<x 12>" + Escaped(node->Text)).c_str());
    // A row starts hidden if its parent is collapsed or itself out of sight, so adding below a
    // closed branch shows nothing.
    if (parent != m_pRoot && (!parent->Expanded || !parent->Element->IsVisible()))
        item->SetInternVisible(false);

    // The position is worked out before the node joins its parent's SubNodes. On failure nothing
    // links to the node or the row yet, so both can simply be deleted.
    if (!CListUI::AddAt(item, RowInsertionIndex(parent, m_pRoot))) {
        delete item;
        delete node;
        return nullptr;
    }
    parent->SubNodes.push_back(node);
    RegisterLiveNode(node, true);
    return node;
}

// Removes the branch from the bottom up. Null and the root are refused.
bool CDirectoryUI::RemoveNode(Node* node)
{
    if (!node || node == m_pRoot)
        return false;
    std::lock_guard<std::recursive_mutex> lock(TreeLock());
    while (!node->SubNodes.empty())
        RemoveNode(node->SubNodes.back());
    if (node->Element) {
        // The tag is cleared first so the row no longer leads to a node about to be deleted. The
        // call names CListUI because this class's own Remove would come back here.
        node->Element->SetTag(0);
        CListUI::Remove(node->Element);
        node->Element = nullptr;
    }
    RegisterLiveNode(node, false);
    if (Node* p = node->ParentNode) {
        auto& v = p->SubNodes;
        for (auto it = v.begin(); it != v.end(); ++it)
            if (*it == node) {
                v.erase(it);
                break;
            }
    }
    delete node;
    return true;
}

// With rewrite, each row handed over gets new text. A node without children gets the group
// picture; one with children gets an arrow if it is the corporate record with PersonUid "1" or if
// its first child has children. Other rows keep their text.
void CDirectoryUI::ShowDescendants(Node* node, bool rewrite)
{
    ShowSubtreeRows<Node, CTreeDirElementUI>(this, node, m_pRoot, [&](CTreeDirElementUI* item, Node* n) {
        if (!rewrite)
            return;
        std::wstring picture;
        if (n->SubNodes.empty())
            picture = kGroupPicture;
        else if (n->BookKind == kCorporateKind && n->BranchRecord() &&
                 std::strcmp(n->BranchRecord()->PersonUid, "1") == 0)
            picture = kCollapsed;
        else if (!n->SubNodes.front()->SubNodes.empty())
            picture = kCollapsed;
        else
            return;
        if (n->Expanded && !n->SubNodes.empty())
            picture = kExpanded;
        // The gaps add up to Indent of the row's own level: below a node of level 1, a row of
        // level 3 gets 2 + 16, one more 16 from the loop and the last 16, in all 50.
        std::wstring text = Indent(node->Level);
        for (int d = node->Level + 1; d < n->Level; ++d)
            text += L"<x 16>";
        item->SetText((text + L"<x 16>" + picture + Escaped(n->Text)).c_str());
    });
}

// Does nothing if the state is already as asked. The flag is stored before the visibility test, so
// a node that is out of sight remembers its state although no row is redrawn.
void CDirectoryUI::ExpandNode(Node* node, bool expand)
{
    if (!node || node == m_pRoot || (node->Expanded != 0) == expand)
        return;
    node->Expanded = expand ? 1 : 0;
    // User data here names a group or department, never a folder.
    if (!node->Element || !node->Element->IsVisible())
        return;
    node->Element->SetText(
        (Indent(node->Level) + (expand ? kExpanded : kCollapsed) + Escaped(node->Text)).c_str());
    ShowDescendants(node, true);
    node->ChildrenLoaded = 1;
    NeedUpdate();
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
    if (event.Type == UIEVENT_SCROLLWHEEL) {
        OnWheel(LOWORD(event.wParam));
        return;
    }
    if (event.Type == UIEVENT_TIMER && event.wParam == kScrollTimer) {
        OnScrollTimer();
        return;
    }
    if (event.Type == UIEVENT_MOUSEENTER)
        m_nLastHot = static_cast<int>(event.lParam);
    CListUI::DoEvent(event);
}

// A new notch adds to the speed still left, f * f * delta. From rest, one notch up gives 0 + 8 =
// 8; a second at once gives 8 + 8 = 16. Turning against the motion counts 12 rather than 8, so it
// brakes faster.
void CDirectoryUI::OnWheel(int code)
{
    int current = 0;
    if (m_nSteps > 0) {
        const double f = static_cast<double>(m_nStepsLeft) / m_nSteps;
        current = static_cast<int>(f * f * m_nDelta);
    }
    if (code == SB_LINEUP)
        m_nDelta = current + (m_nDelta < 0 ? 12 : 8);
    else if (code == SB_LINEDOWN)
        m_nDelta = current - (m_nDelta > 0 ? 12 : 8);
    if (m_nDelta > 100)
        m_nDelta = 100;
    if (m_nDelta < -100)
        m_nDelta = -100;
    // Faster scrolls last longer: delta 8 gives 2 * 5 = 10 steps, the cap of 100 gives 10 * 5 =
    // 50. A delta of 0 gives no steps, and the next tick stops the timer.
    m_nSteps = static_cast<int>(std::sqrt(static_cast<double>(std::abs(m_nDelta)))) * 5;
    m_nStepsLeft = m_nSteps;
    if (m_pManager)
        m_pManager->SetTimer(this, kScrollTimer, 50);
}

// Each tick moves by the squared share of steps left, and a positive d moves towards the top.
// Delta 8 over 10 steps moves 6, 5, 3, 2, 2 and 1, 19 in all; the next d is cut to 0, which ends
// the scroll early, as does reaching either end.
void CDirectoryUI::OnScrollTimer()
{
    if (m_nStepsLeft > 0 && m_nSteps > 0) {
        --m_nStepsLeft;
        const double f = static_cast<double>(m_nStepsLeft) / m_nSteps;
        const int d = static_cast<int>(f * f * m_nDelta);
        SIZE pos = GetScrollPos();
        SIZE range = GetScrollRange();
        if ((d > 0 && pos.cy != 0) || (d < 0 && pos.cy < range.cy)) {
            pos.cy -= d;
            SetScrollPos(pos);
            return;
        }
    }
    // Cleared together so that the next notch starts from rest.
    m_nDelta = m_nSteps = m_nStepsLeft = 0;
    if (m_pManager)
        m_pManager->KillTimer(this, kScrollTimer);
}

} // namespace ZennortContactDll
