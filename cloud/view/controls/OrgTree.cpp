/*
 * Shows a tree with check boxes as a flat list: a record holds each node's parent, children,
 * folding and check state, and its row shows them as markup text. Row and record point at each
 * other through the row's tag and the record's element, so both are made and removed together. A
 * change goes to the record first, then RowText rebuilds the row. Checking a node sets its subtree
 * and recomputes its ancestors. The mouse wheel scrolls with a slowing glide driven by a timer.
 */
#include "cloud/view/controls/OrgTree.h"

#include "cloud/view/controls/DirectoryTree.h"
#include "cloud/view/controls/TreeRows.h"

#include "platform/dui/UIManager.h"
#include "platform/dui/UIRender.h"

#include <algorithm>
#include <cmath>
#include <cwchar>

using namespace DuiLib;

namespace FriendShare {

namespace {

constexpr int kRowHeight = 24;
// GetExpanderRange and GetCheckRange compute positions from these widths, while RowText writes the
// same widths as markup; change both together.
constexpr int kOffset = 2;
constexpr int kIndent = 16;
constexpr int kExpanderWidth = 12;
constexpr int kCheckWidth = 16;

// Indexed by check state: 0 none, 1 some, 2 all.
const wchar_t* const kCheckImages[3] = {
    L"{x 4}{i Ulverin\\UlverinWnd\\unselected.png 1 0}",
    L"{x 4}{i Ulverin\\UlverinWnd\\partselected.png 1 0}",
    L"{x 4}{i Ulverin\\UlverinWnd\\fullselected.png 1 0}",
};

bool IsTreeRow(CControlUI* c)
{
    return c && std::wcscmp(c->GetClass(), _T("CustomTreeNodeUI")) == 0;
}

} // namespace

LPCTSTR CCustomTreeNodeUI::GetClass() const
{
    return _T("CustomTreeNodeUI");
}

LPVOID CCustomTreeNodeUI::GetInterface(LPCTSTR pstrName)
{
    if (std::wcscmp(pstrName, _T("CustomTreeNode")) == 0)
        return static_cast<CCustomTreeNodeUI*>(this);
    return CListLabelElementUI::GetInterface(pstrName);
}

void CCustomTreeNodeUI::DoEvent(TEventUI& event)
{
    if (!HandleTreeRowEvent(this, m_uButtonState, event))
        CListLabelElementUI::DoEvent(event);
}

CCustomTreeUI::CCustomTreeUI() : m_pRoot(new ShareTreeNode)
{
    // A tree has no columns: without items the header would take half the list.
    m_pHeader->SetVisible(false);
    // The root stands above the top-level nodes and gets no row, so methods test for it before
    // they touch a node's element.
    m_pRoot->expanded = true;
    m_pRoot->leaf = false;
    SetItemShowHtml(true);
}

CCustomTreeUI::~CCustomTreeUI()
{
    if (m_pManager)
        m_pManager->KillTimer(this, kWheelTimer);
    std::vector<ShareTreeNode*> stack{m_pRoot};
    while (!stack.empty()) {
        ShareTreeNode* n = stack.back();
        stack.pop_back();
        stack.insert(stack.end(), n->children.begin(), n->children.end());
        delete n;
    }
}

void CCustomTreeUI::SetVisible(bool bVisible)
{
    // CControlUI's version leaves the rows' internal visibility alone, which is what hides the
    // rows of folded nodes.
    if (IsVisible() != bVisible)
        CControlUI::SetVisible(bVisible);
}

bool CCustomTreeUI::Add(CControlUI* pControl)
{
    return IsTreeRow(pControl) && CListUI::Add(pControl);
}

bool CCustomTreeUI::AddAt(CControlUI* pControl, int iIndex)
{
    return IsTreeRow(pControl) && CListUI::AddAt(pControl, iIndex);
}

bool CCustomTreeUI::Remove(CControlUI* pControl, bool bDoNotDestroy)
{
    if (!IsTreeRow(pControl))
        return false;
    // A row with a record takes its whole subtree with it; bDoNotDestroy counts only for a row
    // without one.
    if (ShareTreeNode* n = static_cast<CCustomTreeNodeUI*>(pControl)->Node())
        return RemoveNode(n);
    return CListUI::Remove(pControl, bDoNotDestroy);
}

bool CCustomTreeUI::RemoveAt(int iIndex, bool bDoNotDestroy)
{
    CControlUI* c = GetItemAt(iIndex);
    if (!IsTreeRow(c))
        return false;
    if (ShareTreeNode* n = static_cast<CCustomTreeNodeUI*>(c)->Node())
        return RemoveNode(n);
    return CListUI::RemoveAt(iIndex, bDoNotDestroy);
}

void CCustomTreeUI::RemoveAll()
{
    CListUI::RemoveAll();
    // The rows are gone with the list's; only the records are left to free.
    std::vector<ShareTreeNode*> stack(m_pRoot->children.begin(), m_pRoot->children.end());
    while (!stack.empty()) {
        ShareTreeNode* n = stack.back();
        stack.pop_back();
        stack.insert(stack.end(), n->children.begin(), n->children.end());
        delete n;
    }
    m_pRoot->children.clear();
}

std::wstring CCustomTreeUI::RowText(const ShareTreeNode* node) const
{
    std::wstring t = L"<x 2>";
    for (int i = 0; i < node->level; ++i)
        t += L"<x 16>";
    // A childless node gets a 12-pixel gap in place of the expander, to keep the check boxes of
    // one level aligned.
    if (node->children.empty())
        t += L"<x 12>";
    else
        t += node->expanded ? L"<i expanded_ulverin.png >" : L"<i noexpand_ulverin.png >";
    t += kCheckImages[node->check == 0 ? 0 : node->check == 2 ? 2 : 1];
    // Names come from the directory service: shown as typed.
    return t + node->picture + std::wstring(CRenderEngine::EscapeHtmlText(node->text.c_str()));
}

void CCustomTreeUI::UpdateNodeText(ShareTreeNode* node)
{
    if (node && node->element)
        node->element->SetText(RowText(node).c_str());
}

ShareTreeNode* CCustomTreeUI::AddNode(ShareTreeNode* parent, LPCTSTR rowName, LPCTSTR picture, LPCTSTR text,
                                      bool group)
{
    if (!parent)
        parent = m_pRoot;
    auto* element = new CCustomTreeNodeUI;
    auto* node = new ShareTreeNode;
    node->level = parent->level + 1;
    node->group = group;
    // Only a full check is inherited. The parent's state then stays right without a recount: full
    // plus a full child is full, partial plus an unchecked one is partial.
    node->check = parent->check == 2 ? 2 : 0;
    node->picture = picture ? picture : L"";
    node->text = text ? text : L"";
    node->element = element;
    element->SetName(rowName ? rowName : L"");
    if (parent != m_pRoot && (!parent->expanded || !parent->element->IsVisible()))
        element->SetInternVisible(false);
    element->SetText(RowText(node).c_str());
    element->SetFixedHeight(kRowHeight);
    element->SetTag(reinterpret_cast<UINT_PTR>(node));
    // The row goes in before the record is linked, so its place is found from the old subtree and
    // a refusal needs no undoing beyond the two deletes.
    if (!AddAt(element, RowInsertionIndex(parent, m_pRoot))) {
        delete element;
        delete node;
        return nullptr;
    }
    node->parent = parent;
    parent->children.push_back(node);
    if (parent != m_pRoot && parent->leaf) {
        parent->leaf = false;
        UpdateNodeText(parent);
    }
    return node;
}

void CCustomTreeUI::DeleteSubtree(ShareTreeNode* node)
{
    for (ShareTreeNode* c : node->children)
        DeleteSubtree(c);
    // The base method is called because the override would come back through RemoveNode. The index
    // is read afresh, as removing the children's rows shifts others.
    if (node->element)
        CListUI::RemoveAt(node->element->GetIndex());
    delete node;
}

bool CCustomTreeUI::RemoveNode(ShareTreeNode* node)
{
    if (!node || node == m_pRoot || !node->parent)
        return false;
    ShareTreeNode* parent = node->parent;
    // Unlinked first, because DeleteSubtree frees the record but leaves the parent's list alone.
    parent->children.erase(std::find(parent->children.begin(), parent->children.end(), node));
    DeleteSubtree(node);
    if (parent != m_pRoot && parent->children.empty()) {
        parent->leaf = true;
        UpdateNodeText(parent);
    }
    return true;
}

void CCustomTreeUI::ExpandNode(ShareTreeNode* node, bool expand)
{
    if (!node || node == m_pRoot || !node->element->IsVisible() || node->expanded == expand)
        return;
    node->expanded = expand;
    node->opened = true;
    UpdateNodeText(node);
    ShowSubtreeRows<ShareTreeNode, CCustomTreeNodeUI>(this, node, m_pRoot);
    NeedUpdate();
}

int CCustomTreeUI::ComputeCheckState(const ShareTreeNode* node)
{
    // Without children the node's own state stands. Otherwise one partial child, or a mix of 0 and
    // 2, gives 1; children all at 0 give 0 and all at 2 give 2.
    if (node->children.empty())
        return node->check;
    bool zero = false, other = false;
    for (const ShareTreeNode* c : node->children) {
        if (c->check == 1)
            return 1;
        (c->check == 0 ? zero : other) = true;
    }
    if (zero && other)
        return 1;
    return other ? 2 : 0;
}

void CCustomTreeUI::SetCheckState(int state, ShareTreeNode* node)
{
    if (!node || node->check == state)
        return;
    node->check = state;
    UpdateNodeText(node);
    std::vector<ShareTreeNode*> stack(node->children.begin(), node->children.end());
    while (!stack.empty()) {
        ShareTreeNode* n = stack.back();
        stack.pop_back();
        if (n->check != state) {
            n->check = state;
            UpdateNodeText(n);
        }
        stack.insert(stack.end(), n->children.begin(), n->children.end());
    }
    // Ancestors are recounted from the bottom up, since each reads its children's states. With two
    // children at 0, setting one to 2 makes the parent 1, and setting the other makes it 2.
    for (ShareTreeNode* up = node->parent; up && up != m_pRoot; up = up->parent) {
        const int s = ComputeCheckState(up);
        if (s != up->check) {
            up->check = s;
            UpdateNodeText(up);
        }
    }
    NeedUpdate();
}

std::pair<int, int> CCustomTreeUI::GetExpanderRange(ShareTreeNode* node) const
{
    if (!node || node == m_pRoot)
        return {0, 0};
    // At level 1 the expander is drawn from 18 to 30; the range is 14 to 34, four pixels wider on
    // either side, and ends where GetCheckRange begins.
    const int start = kIndent * node->level + kOffset - 4;
    return {start, start + kExpanderWidth + 8};
}

std::pair<int, int> CCustomTreeUI::GetCheckRange(ShareTreeNode* node) const
{
    if (!node || node == m_pRoot)
        return {0, 0};
    const int start = kIndent * node->level + kExpanderWidth + kOffset + 4;
    return {start, start + kCheckWidth};
}

int CCustomTreeUI::CurrentShift() const
{
    if (m_nTotal == 0)
        return 0;
    // The shift falls with the square of the remaining share: step 8 and total 10 give 8 at the
    // start, then 6, 5, 3, 2, 2, 1 and 0.
    const double f = static_cast<double>(m_nRemaining) / m_nTotal;
    return static_cast<int>(f * f * m_nStepSize);
}

void CCustomTreeUI::EndWheelScroll()
{
    m_nStepSize = m_nTotal = m_nRemaining = 0;
    if (m_pManager)
        m_pManager->KillTimer(this, kWheelTimer);
}

void CCustomTreeUI::DoEvent(TEventUI& event)
{
    if (!IsMouseEnabled() && event.Type > UIEVENT__MOUSEBEGIN && event.Type < UIEVENT__MOUSEEND) {
        if (m_pParent)
            m_pParent->DoEvent(event);
        else
            CVerticalLayoutUI::DoEvent(event);
        return;
    }
    if (event.Type == UIEVENT_SCROLLWHEEL) {
        // A new turn adds to the speed still left; one against the movement counts 12 instead of
        // 8, so it reverses sooner. From shift 6, another turn the same way gives 14.
        const int now = CurrentShift();
        const WORD dir = LOWORD(event.wParam);
        if (dir == 0)
            m_nStepSize = now + (m_nStepSize >= 0 ? 8 : 12);
        else if (dir == 1)
            m_nStepSize = now - (m_nStepSize > 0 ? 12 : 8);
        m_nStepSize = std::clamp(m_nStepSize, -100, 100);
        // Step 8 runs for at most 5 * 2 = 10 ticks, the limit of 100 for 5 * 10 = 50. A step of 0
        // gives 0, and the next tick ends the glide.
        m_nTotal = m_nRemaining = 5 * static_cast<int>(std::sqrt(std::abs(m_nStepSize)));
        if (m_pManager)
            m_pManager->SetTimer(this, kWheelTimer, 50);
        return;
    }
    if (event.Type == UIEVENT_TIMER && event.wParam == kWheelTimer) {
        if (m_nRemaining == 0) {
            EndWheelScroll();
            return;
        }
        --m_nRemaining;
        const int shift = CurrentShift();
        const SIZE pos = GetScrollPos();
        const SIZE range = GetScrollRange();
        // A positive shift moves towards the top, a negative one towards the bottom. A shift of 0,
        // or a position already at that end, stops the glide early.
        if (shift > 0 && pos.cy != 0)
            SetScrollPos({pos.cx, std::max<LONG>(0, pos.cy - shift)});
        else if (shift < 0 && pos.cy < range.cy)
            SetScrollPos({pos.cx, std::min<LONG>(range.cy, pos.cy - shift)});
        else
            EndWheelScroll();
        return;
    }
    CListUI::DoEvent(event);
}

} // namespace FriendShare
