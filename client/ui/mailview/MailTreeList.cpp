/*
 * Shows a tree inside a flat list control. The list holds the rows in depth-first order, while
 * separate nodes hold the nesting; a row's tag points to its node and the node points back.
 * Folding hides rows without removing them, so positions are always worked out over hidden rows
 * too. Wheel turns become a slowing scroll driven by a timer.
 */
#include "client/ui/mailview/MailTreeList.h"

#include <cmath>
#include <cstdlib>
#include <cwchar>

using namespace DuiLib;

namespace {

constexpr UINT kWheelTimer = 10;
constexpr UINT kWheelTick = 50;

bool IsPlainRow(CControlUI* c)
{
    return c && std::wcscmp(c->GetClass(), L"ListLabelElementUI") == 0;
}

// The list's row index of a plain or custom row.
int IndexOfRow(CControlUI* row)
{
    auto* item = static_cast<IListItemUI*>(row->GetInterface(L"ListItem"));
    return item ? item->GetIndex() : -1;
}

} // namespace

const wchar_t* TreeExpanderIcon(bool expanded)
{
    return expanded ? L"<i EmailWnd/treebexpand.png> " : L"<i EmailWnd/treeexpand.png> ";
}

// Frees the nodes below it but not their rows, which have to be released separately.
MailTreeNode::~MailTreeNode()
{
    for (MailTreeNode* c : children)
        delete c;
}

CMailTreeList::CMailTreeList() : m_pRoot(new MailTreeNode)
{
    SetItemShowHtml(true);
    SetContextMenuUsed(true);
}

CMailTreeList::~CMailTreeList()
{
    delete m_pRoot;
    // Rows still in the list are ours even when the owner turned the
    // list's own destruction off.
    std::vector<CControlUI*> rows;
    if (!GetList()->IsAutoDestroy())
        for (int i = 0; i < GetCount(); ++i)
            rows.push_back(GetItemAt(i));
    CListUI::RemoveAll();
    for (CControlUI* r : rows)
        delete r;
    // The list's own header and body go with it whatever the owner set.
    GetList()->SetAutoDestroy(true);
    SetAutoDestroy(true);
}

// Null for a row whose tag is 0: one outside the tree, or one already handed to FreeLater.
MailTreeNode* CMailTreeList::NodeOfRow(CControlUI* row)
{
    return row ? reinterpret_cast<MailTreeNode*>(row->GetTag()) : nullptr;
}

MailTreeNode* CMailTreeList::LastDescendant(MailTreeNode* node)
{
    while (!node->children.empty())
        node = node->children.back();
    return node;
}

MailTreeNode* CMailTreeList::InsertNode(CControlUI* row, MailTreeNode* parent, const CDuiString& text,
                                        bool expanded, int height)
{
    if (!parent)
        parent = m_pRoot;
    auto* node = new MailTreeNode;
    node->level = parent->level + 1;
    node->expanded = expanded;
    node->text = text;
    node->row = row;
    // Looking at the direct parent is enough: a closed ancestor further up has already made that
    // parent invisible.
    if (parent != m_pRoot && (!parent->expanded || !parent->row || !parent->row->IsVisible()))
        row->SetInternVisible(false);
    row->SetText(RowHtml(node));
    row->SetFixedHeight(height);
    row->SetTag(reinterpret_cast<UINT_PTR>(node));
    int pos = 0;
    // A later child goes below the whole subtree of the last sibling, a first child right below
    // its parent. With the parent at 4 and descendants at 5 and 6, the new row gets 7. This keeps
    // every subtree one unbroken run of rows.
    if (!parent->children.empty())
        pos = IndexOfRow(LastDescendant(parent)->row) + 1;
    else if (parent != m_pRoot)
        pos = IndexOfRow(parent->row) + 1;
    // The base call skips this class's own AddAt, which would refuse custom rows. On failure the
    // row is deleted as well, so the caller must not use it again; the node is not linked to its
    // parent yet, so nothing needs undoing there.
    if (!CListUI::AddAt(row, pos)) {
        delete node;
        delete row;
        return nullptr;
    }
    node->parent = parent;
    parent->children.push_back(node);
    return node;
}

void CMailTreeList::ReleaseRow(CControlUI* row)
{
    // The list's own removal by index: its Remove would come back here.
    int i = GetItemIndex(row);
    if (i >= 0)
        CListUI::RemoveAt(i, true);
    FreeLater(row);
}

void CMailTreeList::FreeLater(CControlUI* row)
{
    // Cleared first, because the row may outlive its node while it waits for cleanup. Deletion is
    // delayed where a manager exists, so that a removal begun in the row's own event does not
    // destroy it under the running handler.
    row->SetTag(0);
    if (m_pManager)
        m_pManager->AddDelayedCleanup(row);
    else
        delete row;
}

bool CMailTreeList::RemoveRow(CControlUI* row)
{
    // A row with a node takes its whole subtree along; one without goes alone, and only if it is
    // in this list.
    if (MailTreeNode* node = NodeOfRow(row))
        return RemoveNode(node);
    if (GetItemIndex(row) < 0)
        return false;
    ReleaseRow(row);
    return true;
}

bool CMailTreeList::RemoveNode(MailTreeNode* node)
{
    if (!node || node == m_pRoot)
        return false;
    // Each call unlinks the child from this node's list, which is what moves front() on and ends
    // the loop.
    while (!node->children.empty())
        RemoveNode(node->children.front());
    if (node->row) {
        ReleaseRow(node->row);
        node->row = nullptr;
    }
    if (node->parent)
        node->parent->children.remove(node);
    delete node;
    return true;
}

void CMailTreeList::SetNodeText(MailTreeNode* node, const CDuiString& text)
{
    if (!node || node == m_pRoot)
        return;
    node->text = text;
    if (node->row)
        node->row->SetText(RowHtml(node));
}

void CMailTreeList::SetChildVisible(MailTreeNode* node, bool expand)
{
    if (!node || node == m_pRoot || node->expanded == expand)
        return;
    node->expanded = expand;
    if (node->row)
        node->row->SetText(RowHtml(node));
    // Under a hidden node only the flag and icon change; the rows follow when an ancestor is
    // opened and walks over them.
    if (!node->row || !node->row->IsVisible() || node->children.empty())
        return;
    int first = IndexOfRow(node->children.front()->row);
    int last = IndexOfRow(LastDescendant(node)->row);
    // Parents come before children in the list, so a parent's visibility is settled before it is
    // read here. Opening a node thus shows a closed child but leaves that child's own rows hidden.
    for (int i = first; i >= 0 && i <= last; ++i) {
        CControlUI* row = GetItemAt(i);
        MailTreeNode* n = NodeOfRow(row);
        if (!n || !n->parent)
            continue;
        MailTreeNode* p = n->parent;
        row->SetInternVisible(p->expanded && (p == m_pRoot || (p->row && p->row->IsVisible())));
    }
    NeedUpdate();
}

SIZE CMailTreeList::GetExpanderSizeX(MailTreeNode* node) const
{
    if (!node || node == m_pRoot || node->level >= 3)
        return {0, 0};
    // Both members are x positions, the left and right edge of the expander: 24 to 48 at level 1,
    // 48 to 72 at level 2.
    return {24 * node->level, 24 * node->level + 24};
}

void CMailTreeList::SetVisible(bool bVisible)
{
    if (IsVisible() == bVisible)
        return;
    // Goes past the container's version, which would pass the visibility on to the rows and
    // overwrite what folding has set.
    CControlUI::SetVisible(bVisible);
}

void CMailTreeList::SetInternVisible(bool bVisible)
{
    CControlUI::SetInternVisible(bVisible);
}

bool CMailTreeList::Add(CControlUI* pControl)
{
    return IsPlainRow(pControl) && CListUI::Add(pControl);
}

bool CMailTreeList::AddAt(CControlUI* pControl, int iIndex)
{
    return IsPlainRow(pControl) && CListUI::AddAt(pControl, iIndex);
}

void CMailTreeList::RemoveAll()
{
    // Collected before the removal, as the list cannot name them afterwards. They are freed here
    // only if the list does not destroy its rows itself; otherwise they would be freed twice.
    std::vector<CControlUI*> rows;
    for (int i = 0; i < GetCount(); ++i)
        rows.push_back(GetItemAt(i));
    bool ownDestroy = GetList()->IsAutoDestroy();
    CListUI::RemoveAll();
    if (!ownDestroy)
        for (CControlUI* r : rows)
            FreeLater(r);
    // Every node pointer held outside is invalid from here on.
    delete m_pRoot;
    m_pRoot = new MailTreeNode;
}

int CMailTreeList::StepNow() const
{
    if (m_nScrollSteps == 0)
        return 0;
    // The step shrinks with the square of the share of ticks left. A first line down gives a delta
    // of -8 and 10 ticks, so the steps are 6, 5, 3, 2, 2 and 1 before rounding down to 0 ends the
    // scroll.
    double f = static_cast<double>(m_nStepsLeft) / m_nScrollSteps;
    return static_cast<int>(f * f * m_nScrollDelta);
}

void CMailTreeList::DoEvent(TEventUI& event)
{
    // The list passes the mouse on while it is disabled; the wheel too.
    if (!IsMouseEnabled() && event.Type > UIEVENT__MOUSEBEGIN && event.Type < UIEVENT__MOUSEEND) {
        CListUI::DoEvent(event);
        return;
    }
    if (event.Type == UIEVENT_TIMER && event.wParam == kWheelTimer) {
        if (m_nStepsLeft > 0) {
            --m_nStepsLeft;
            int d = StepNow();
            SIZE pos = GetScrollPos();
            // Stops early at either end of the range or once the step is 0. A positive step
            // scrolls up.
            if ((d > 0 && pos.cy != 0) || (d < 0 && pos.cy != GetScrollRange().cy)) {
                SetScrollPos({pos.cx, pos.cy - d});
                return;
            }
        }
        // Clearing the state keeps a finished scroll from adding speed to the next wheel turn.
        m_nScrollDelta = 0;
        m_nScrollSteps = m_nStepsLeft = 0;
        if (m_pManager)
            m_pManager->KillTimer(this, kWheelTimer);
        return;
    }
    if (event.Type == UIEVENT_SCROLLWHEEL) {
        // What is left of the running scroll is carried into the new one, so quick turns add up.
        // Turning against the last direction adds 12 instead of 8, to reverse sooner.
        int carry = StepNow();
        switch (LOWORD(event.wParam)) {
        case SB_LINEUP:
            m_nScrollDelta = carry + (m_nScrollDelta < 0 ? 12 : 8);
            break;
        case SB_LINEDOWN:
            m_nScrollDelta = carry - (m_nScrollDelta > 0 ? 12 : 8);
            break;
        default:
            break;
        }
        if (m_nScrollDelta > 100)
            m_nScrollDelta = 100;
        if (m_nScrollDelta < -100)
            m_nScrollDelta = -100;
        // The limit of 100 above caps this at 50 ticks, 2.5 seconds at 50 ms each.
        m_nScrollSteps = m_nStepsLeft = 5 * static_cast<unsigned>(std::sqrt(std::abs(m_nScrollDelta)));
        if (m_pManager)
            m_pManager->SetTimer(this, kWheelTimer, kWheelTick);
        return;
    }
    CListUI::DoEvent(event);
}

void CMailTreeList::PaintLocked(HDC hDC, const RECT& rcPaint, std::recursive_mutex* lock)
{
    // Stays empty when no lock is given; otherwise it is held until the paint returns, even after
    // an exception.
    std::unique_lock<std::recursive_mutex> hold;
    if (lock)
        hold = std::unique_lock<std::recursive_mutex>(*lock);
    try {
        CContainerUI::DoPaint(hDC, rcPaint);
    } catch (...) {
        // A half-drawn tree is better than a paint that never ends.
    }
}
