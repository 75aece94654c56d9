/*
 * Keeps list rows aligned under a header, sorts them and holds a multiple selection as row
 * numbers. The header items' positions are the shared measure: the body shifts them by the
 * horizontal offset and then lays out the rows, which copy each column's left and right edge to
 * their cells. Rows pass presses and keys to their owner, the list, which changes the selection
 * and marks the rows. The selection and each row's index are plain numbers, so code that erases or
 * reorders rows has to mend or clear them. In row mode, erasing and ordering belong to the row
 * source.
 */
#include "controls/baselist/BaseList.h"

#include "platform/dui/UIManager.h"
#include "platform/dui/UIRender.h"
#include "platform/dui/UIScrollBar.h"

#include <algorithm>

using namespace DuiLib;

namespace __BaseList {

namespace {

constexpr int kRowHeight = 30;

} // namespace

// The row interface is no base of CControlUI, so this is a run-time cast across the object; a
// control that is no row gives null, and callers test for that.
CBaseIItem* AsItem(CControlUI* control)
{
    return control ? dynamic_cast<CBaseIItem*>(control) : nullptr;
}

// ---- body

CBaseListBodyUI::CBaseListBodyUI(CListUI* owner) : CListBodyUI(owner) {}

bool CBaseListBodyUI::Add(CControlUI* control)
{
    if (!CListBodyUI::Add(control))
        return false;
    // A row added at the end may be out of order, so the next SortItems with the same key must
    // sort and not just reverse.
    m_nLastSortKey = -1;
    return true;
}

void CBaseListBodyUI::LayOutRows(RECT rc, bool bNeedInvalidate)
{
    // The toolkit's vertical layout knows no row width: it would drop the
    // horizontal bar, so the bar sits out the layout.
    DuiLib::CScrollBarUI* bar = m_pHorizontalScrollBar;
    if (bar)
        bar->SetInternVisible(false);
    CListBodyUI::SetPos(rc, bNeedInvalidate);
    if (bar)
        bar->SetInternVisible(true);
}

// Lays out the rows twice when there is a visible header. The first pass settles the view area,
// from which the bar's range and the header's offset are worked out; the second lets the cells
// pick up the moved header items. Without a header or a bar, or when called from within itself,
// one plain pass is enough.
void CBaseListBodyUI::SetPos(RECT rc, bool bNeedInvalidate)
{
    DuiLib::CScrollBarUI* bar = m_pHorizontalScrollBar;
    CListHeaderUI* header = m_pOwner ? m_pOwner->GetHeader() : nullptr;
    if (!bar || !header || !header->IsVisible() || m_bLayingOut) {
        LayOutRows(rc, bNeedInvalidate);
        return;
    }
    // Showing or hiding the bar below can call SetPos again; the flag turns that inner call into a
    // plain pass and so ends the recursion.
    m_bLayingOut = true;
    LayOutRows(rc, bNeedInvalidate);
    // Rows are as wide as the header's columns: a narrower view scrolls
    // sideways over them.
    int width = 0;
    for (int i = 0; i < header->GetCount(); ++i)
        if (header->GetItemAt(i)->IsVisible())
            width += header->GetItemAt(i)->GetFixedWidth();
    const RECT area = ChildArea();
    const int view = area.right - area.left;
    // With columns of 200, 150 and 100 in a view 400 wide, the width is 450 and the bar gets a
    // range of 50.
    if (width > view) {
        bar->SetScrollRange(width - view);
        if (!bar->IsVisible())
            bar->SetVisible(true);
        const int h = bar->GetFixedHeight() > 0 ? bar->GetFixedHeight() : 12;
        bar->SetPos({area.left, area.bottom - h, area.right, area.bottom}, false);
    } else if (bar->IsVisible()) {
        // The offset goes back to 0 before the bar hides, so that a view that has become wide
        // enough does not stay shifted.
        bar->SetScrollPos(0);
        bar->SetVisible(false);
    }
    // The header is laid out unscrolled by the list: it moves by the offset,
    // and the rows' cells follow it.
    TListInfoUI* info = m_pOwner->GetListInfo();
    // The cap keeps the writes to rcColumn within indexes 0 to 31.
    info->nColumns = std::min(header->GetCount(), 32);
    // With the header at 10 and an offset of 50, the first column starts at -40; if it is 200
    // wide, the second starts at 160. Counting from the header's own left edge, and not from the
    // items' old places, keeps repeated layouts from adding up the shift.
    int x = header->GetPos().left - (bar->IsVisible() ? bar->GetScrollPos() : 0);
    for (int i = 0; i < info->nColumns; ++i) {
        CControlUI* item = header->GetItemAt(i);
        if (!item->IsVisible() || item->IsFloat())
            continue;
        RECT r = item->GetPos();
        const int w = r.right - r.left;
        r.left = x;
        r.right = x + w;
        item->SetPos(r, false);
        info->rcColumn[i] = r;
        x += w;
    }
    LayOutRows(rc, false);
    m_bLayingOut = false;
}

// A purely vertical move is left to the base class. A sideways move sets the bars, shifts the
// header items by the distance moved and then lays out the rows again, because the cells take
// their edges from those items.
void CBaseListBodyUI::SetScrollPos(SIZE size)
{
    const SIZE old = GetScrollPos();
    // Up and down, the layout's own scroll places only the rows that come
    // into view: a frame costs what it shows, not the length of the list.
    if (size.cx == old.cx || !m_pHorizontalScrollBar || !m_pHorizontalScrollBar->IsVisible()) {
        CListBodyUI::SetScrollPos({old.cx, size.cy});
        return;
    }
    if (m_pVerticalScrollBar && m_pVerticalScrollBar->IsVisible())
        m_pVerticalScrollBar->SetScrollPos(size.cy);
    if (m_pHorizontalScrollBar && m_pHorizontalScrollBar->IsVisible())
        m_pHorizontalScrollBar->SetScrollPos(size.cx);
    // Read back from the bars, as they may stop short of the position asked for; the header must
    // move only by the real distance.
    const SIZE now = GetScrollPos();
    const int dx = now.cx - old.cx, dy = now.cy - old.cy;
    if (dx != 0 && m_pOwner) {
        CListHeaderUI* header = m_pOwner->GetHeader();
        if (!header)
            return;
        // The header moves first: rows align their cells to its items.
        TListInfoUI* info = m_pOwner->GetListInfo();
        info->nColumns = std::min(header->GetCount(), 32);
        // The items of a hidden header would fail the visibility test in the loop below, so they
        // are made visible internally for the shift and hidden again after it.
        const bool hidden = !header->IsVisible();
        if (hidden)
            for (int i = 0; i < header->GetCount(); ++i)
                header->GetItemAt(i)->SetInternVisible(true);
        for (int i = 0; i < info->nColumns; ++i) {
            CControlUI* item = header->GetItemAt(i);
            if (!item->IsVisible() || item->IsFloat())
                continue;
            RECT rc = item->GetPos();
            rc.left -= dx;
            rc.right -= dx;
            item->SetPos(rc, false);
            info->rcColumn[i] = rc;
        }
        if (hidden)
            for (int i = 0; i < header->GetCount(); ++i)
                header->GetItemAt(i)->SetInternVisible(false);
        header->Invalidate();
    }
    if (dx == 0 && dy == 0)
        return;
    // The rows are laid out again from the new offset.
    SetPos(m_rcItem, false);
    Invalidate();
}

void CBaseListBodyUI::Renumber()
{
    for (size_t i = 0; i < m_items.size(); ++i)
        if (CBaseIItem* item = AsItem(m_items[i]))
            item->SetIndex(static_cast<int>(i));
}

// Swaps rows from both ends towards the middle, together with their indexes, so each index still
// matches its place. With 5 rows, 0 and 4 change places, then 1 and 3, and row 2 stays. A pair in
// which either control is no row is left alone.
void CBaseListBodyUI::ReverseItems()
{
    const size_t n = m_items.size();
    for (size_t k = 0; k < n / 2; ++k) {
        CBaseIItem *a = AsItem(m_items[k]), *b = AsItem(m_items[n - 1 - k]);
        if (!a || !b)
            continue;
        const int ia = a->GetIndex();
        a->SetIndex(b->GetIndex());
        b->SetIndex(ia);
        std::swap(m_items[k], m_items[n - 1 - k]);
    }
    NeedUpdate();
}

void CBaseListBodyUI::SortItems(int key, BaseListCompareFunc compare)
{
    // The same key a second time means the opposite direction; the rows are already in order, so
    // turning them round is enough and compare is not called.
    if (key == m_nLastSortKey) {
        ReverseItems();
        return;
    }
    if (compare) {
        // A stable sort of the rows among the places rows hold; other
        // controls stay where they are.
        std::vector<size_t> places;
        // If rows hold places 0, 2 and 3 and another control holds 1, the sorted rows go back to
        // 0, 2 and 3.
        std::vector<CControlUI*> rows;
        for (size_t i = 0; i < m_items.size(); ++i)
            if (AsItem(m_items[i])) {
                places.push_back(i);
                rows.push_back(m_items[i]);
            }
        // compare is above 0 when its first argument belongs after its second, so asking it with b
        // first tells whether a comes before b. Equal rows give false both ways and keep their
        // order.
        std::stable_sort(rows.begin(), rows.end(),
                         [&](CControlUI* a, CControlUI* b) { return compare(b, a, key) > 0; });
        for (size_t i = 0; i < rows.size(); ++i)
            m_items[places[i]] = rows[i];
        // The rows still carry the indexes of their old places, and the list selects by index.
        Renumber();
    }
    m_nLastSortKey = key;
    NeedUpdate();
}

// ---- row

CBaseListContainerElementUI::CBaseListContainerElementUI()
{
    SetFixedHeight(kRowHeight);
}

LPCTSTR CBaseListContainerElementUI::GetClass() const
{
    return _T("BaseListContainerElementUI");
}

LPVOID CBaseListContainerElementUI::GetInterface(LPCTSTR name)
{
    if (std::wcscmp(name, _T("BaseListContainerElement")) == 0)
        return static_cast<CBaseListContainerElementUI*>(this);
    return CHorizontalLayoutUI::GetInterface(name);
}

UINT CBaseListContainerElementUI::GetControlFlags() const
{
    return UIFLAG_WANTRETURN;
}

bool CBaseListContainerElementUI::Activate()
{
    if (!CHorizontalLayoutUI::Activate())
        return false;
    if (m_pManager)
        m_pManager->SendNotify(this, _T("itemactivate"));
    return true;
}

void CBaseListContainerElementUI::Select(bool selected)
{
    // A disabled row keeps its mark as it is, for setting and clearing alike.
    if (!IsEnabled())
        return;
    m_bSelected = selected;
    Invalidate();
}

// Needs the owner set first, since the header's columns decide the number of cells. The cells are
// made only once, but FillCells runs on each call.
bool CBaseListContainerElementUI::InitItem()
{
    if (!EnsureCells())
        return false;
    FillCells();
    return true;
}

// Makes one cell per header column, or none at all: on a failure the cells already added are
// removed and the count goes back to 0, so a later call starts afresh.
bool CBaseListContainerElementUI::EnsureCells()
{
    if (!m_pOwner)
        return false;
    if (m_nCellCount > 0)
        return true;
    const int count = m_pOwner->GetColumnCount();
    m_nCellCount = count;
    for (int i = 0; i < count; ++i) {
        CHorizontalLayoutUI* cell = nullptr;
        try {
            cell = CreateCell();
            if (!cell || !Add(cell)) {
                // A cell that was not added has no parent to free it; deleting null is harmless
                // when CreateCell gave none.
                delete cell;
                RemoveAll();
                m_nCellCount = 0;
                return false;
            }
        } catch (...) {
            RemoveAll();
            m_nCellCount = 0;
            return false;
        }
        cell->SetFixedWidth(m_pOwner->GetColumnWidth(i));
        cell->SetFixedHeight(kRowHeight);
    }
    return true;
}

CHorizontalLayoutUI* CBaseListContainerElementUI::CreateCell()
{
    auto* cell = new CHorizontalLayoutUI;
    // Clicks on a cell's empty part belong to the row.
    cell->SetMouseEnabled(false);
    return cell;
}

bool CBaseListContainerElementUI::AddToCell(CControlUI* control, int column)
{
    if (!control || column < 0 || column >= m_nCellCount)
        return false;
    auto* cell = dynamic_cast<CContainerUI*>(GetItemAt(column));
    return cell && cell->Add(control);
}

// The horizontal layout places the cells first; then each takes its left and right from the header
// column and keeps its top and bottom. A cell laid out at 0 to 200 under a header item at -40 to
// 160 thus ends up at -40 to 160. The header items must have been moved before this runs.
void CBaseListContainerElementUI::SetPos(RECT rc, bool)
{
    CHorizontalLayoutUI::SetPos(rc, true);
    if (!m_pOwner)
        return;
    for (int i = 0; i < m_nCellCount && i < GetCount(); ++i) {
        RECT column;
        if (!m_pOwner->GetColumnRect(i, column))
            continue;
        CControlUI* cell = GetItemAt(i);
        RECT r = cell->GetPos();
        r.left = column.left;
        r.right = column.right;
        cell->SetPos(r, false);
    }
}

void CBaseListContainerElementUI::SetVisible(bool visible)
{
    CHorizontalLayoutUI::SetVisible(visible);
    if (!IsVisible())
        m_bSelected = false;
}

void CBaseListContainerElementUI::SetEnabled(bool enable)
{
    CHorizontalLayoutUI::SetEnabled(enable);
    // Drops the hot state, which would otherwise still be there when the row is enabled again.
    if (!IsEnabled())
        m_uButtonState = 0;
}

void CBaseListContainerElementUI::DoEvent(TEventUI& event)
{
    if (!IsMouseEnabled() && event.Type > UIEVENT__MOUSEBEGIN && event.Type < UIEVENT__MOUSEEND) {
        CHorizontalLayoutUI::DoEvent(event);
        return;
    }
    switch (event.Type) {
    case UIEVENT_BUTTONDOWN:
        // The list changes its selection before the notification goes out, so a listener to
        // itemclick finds the new selection.
        if (m_pOwner)
            m_pOwner->OnItemEvent(this, event);
        if (m_pManager)
            m_pManager->SendNotify(this, _T("itemclick"));
        Invalidate();
        return;
    case UIEVENT_RBUTTONDOWN:
        // A right click on a selected row keeps a multiple selection.
        if (!m_bSelected && m_pOwner)
            m_pOwner->OnItemEvent(this, event);
        if (m_pManager)
            m_pManager->SendNotify(this, _T("itemclick"));
        Invalidate();
        return;
    case UIEVENT_BUTTONUP:
        // The release ends here. Passed on to the parents, it could reach the list, whose DoEvent
        // clears the selection on a button release.
        return;
    case UIEVENT_CONTEXTMENU:
        if (m_pManager)
            m_pManager->SendNotify(this, _T("menu"), event.wParam, event.lParam);
        return;
    case UIEVENT_KEYDOWN:
    case UIEVENT_SCROLLWHEEL:
        if (m_pOwner)
            m_pOwner->OnItemEvent(this, event);
        return;
    case UIEVENT_DBLCLICK:
        if (IsEnabled()) {
            Activate();
            Invalidate();
        }
        return;
    case UIEVENT_MOUSEENTER:
        if (IsEnabled()) {
            m_uButtonState |= UISTATE_HOT;
            Invalidate();
        }
        return;
    case UIEVENT_MOUSELEAVE:
        if (m_uButtonState & UISTATE_HOT) {
            m_uButtonState &= ~UISTATE_HOT;
            Invalidate();
        }
        return;
    default:
        CHorizontalLayoutUI::DoEvent(event);
    }
}

// Later tests override earlier ones: disabled wins over selected, selected over hot, and hot over
// the plain colour. A colour of 0 draws nothing. With alternate backgrounds on, rows with an odd
// index get neither the plain colour nor the image.
void CBaseListContainerElementUI::DrawItemBk(HDC hDC)
{
    TListInfoUI* info = m_pOwner->GetListInfo();
    if (!info)
        return;
    const bool plain = !info->bAlternateBk || m_nIndex % 2 == 0;
    DWORD color = plain ? info->dwBkColor : 0;
    if (m_uButtonState & UISTATE_HOT)
        color = info->dwHotBkColor;
    if (m_bSelected)
        color = info->dwSelectedBkColor;
    if (!IsEnabled())
        color = info->dwDisabledBkColor;
    if (color != 0)
        CRenderEngine::DrawColor(hDC, m_rcItem, GetAdjustColor(color));
    if (plain)
        DrawImageOrClear(hDC, m_sBkImage);
}

void CBaseListContainerElementUI::DoPaint(HDC hDC, const RECT& rcPaint)
{
    RECT both;
    if (!::IntersectRect(&both, &rcPaint, &m_rcItem))
        return;
    if (m_pOwner)
        DrawItemBk(hDC);
    CContainerUI::DoPaint(hDC, rcPaint);
}

// ---- list

CBaseListUI::CBaseListUI()
{
    // Replaces the body made by the base class with one that knows columns and sorting. The
    // vertical layout's Remove and Add are named outright because the list's own versions deal
    // with header and rows, not with the body itself.
    CVerticalLayoutUI::Remove(m_pList);
    m_pList = new CBaseListBodyUI(this);
    CVerticalLayoutUI::Add(m_pList);
}

int CBaseListUI::GetColumnCount()
{
    return m_pHeader ? m_pHeader->GetCount() : 0;
}

int CBaseListUI::GetColumnWidth(int column)
{
    if (!m_pHeader || column < 0 || column >= m_pHeader->GetCount())
        return -1;
    return m_pHeader->GetItemAt(column)->GetFixedWidth();
}

bool CBaseListUI::GetColumnRect(int column, RECT& rect)
{
    if (!m_pHeader || column < 0 || column >= m_pHeader->GetCount())
        return false;
    // The item's present position, with any sideways scrolling already in it, unlike the fixed
    // width given by GetColumnWidth.
    rect = m_pHeader->GetItemAt(column)->GetPos();
    return true;
}

bool CBaseListUI::AddItem(CControlUI* row)
{
    CBaseIItem* item = AsItem(row);
    // In row mode the source makes the rows' controls.
    if (!item || IsRowMode())
        return false;
    // The order matters: InitItem asks the owner for the columns, and GetCount is the new row's
    // number only as long as the row is not yet in the body.
    item->SetOwner(this);
    item->SetIndex(GetCount());
    item->InitItem();
    return m_pList && m_pList->Add(row);
}

void CBaseListUI::EraseRows(const std::vector<int>& ascending)
{
    if (IsRowMode() || !m_pList)
        return;
    // Going from the back keeps the remaining numbers valid: for 2 and 5, row 5 goes first and row
    // 2 is still row 2. Taken the other way, the old row 5 would have become 4.
    for (auto it = ascending.rbegin(); it != ascending.rend(); ++it)
        m_pList->RemoveAt(*it);
    // Rows before the first erased one keep their numbers, so renumbering starts there.
    for (int i = ascending.empty() ? 0 : ascending.front(); i < GetCount(); ++i)
        if (CBaseIItem* item = AsItem(GetItemAt(i)))
            item->SetIndex(i);
}

// Works on the old numbers alone and touches no controls. The list must be ascending for the
// binary searches. With rows 1, 4 and 6 selected and 2 and 4 erased, 1 stays 1, 4 drops out and 6
// becomes 4, as two erased rows lay before it. If the current row was erased, the last one kept in
// selection order takes over, or -1 if none is left.
void CBaseListUI::SelectionAfterErase(const std::vector<int>& ascending)
{
    auto shifted = [&](int row) {
        return row - static_cast<int>(std::lower_bound(ascending.begin(), ascending.end(), row) - ascending.begin());
    };
    auto erased = [&](int row) { return std::binary_search(ascending.begin(), ascending.end(), row); };
    const bool currentGone = m_iCurSel >= 0 && erased(m_iCurSel);
    std::vector<int> kept;
    for (int row : m_vecSelected)
        if (!erased(row))
            kept.push_back(shifted(row));
    m_vecSelected.swap(kept);
    m_setSelected = std::unordered_set<int>(m_vecSelected.begin(), m_vecSelected.end());
    if (currentGone)
        m_iCurSel = m_vecSelected.empty() ? -1 : m_vecSelected.back();
    else if (m_iCurSel >= 0)
        m_iCurSel = shifted(m_iCurSel);
}

bool CBaseListUI::RemoveItem(CControlUI* row)
{
    CBaseIItem* item = AsItem(row);
    const int index = item ? GetItemIndex(row) : -1;
    if (index < 0 || !m_pList)
        return false;
    const std::vector<int> gone{index};
    SelectionAfterErase(gone);
    EraseRows(gone);
    return true;
}

bool CBaseListUI::RemoveSelectedItems()
{
    if (!m_pList)
        return false;
    std::vector<int> gone = m_vecSelected;
    // The selection is in the order of selecting, while EraseRows needs ascending numbers.
    std::sort(gone.begin(), gone.end());
    m_vecSelected.clear();
    m_setSelected.clear();
    EraseRows(gone);
    m_iCurSel = -1;
    return true;
}

void CBaseListUI::SortByHeader(CControlUI* headerItem, BaseListCompareFunc compare)
{
    if (!headerItem || !m_pHeader)
        return;
    const int key = m_pHeader->GetItemIndex(headerItem);
    if (key < 0)
        return;
    if (IsRowMode()) {
        // The selection holds row numbers, which would mean other rows once the order changes; the
        // same goes for the other branch.
        ClearSelection();
        // The first click on column 2 asks for its order with reverse false, the next one with
        // reverse true. After ForgetSortKey the key is -1, so a click sorts again.
        OrderRows(key, key == m_nRowSortKey);
        m_nRowSortKey = key;
        return;
    }
    auto* body = dynamic_cast<CBaseListBodyUI*>(m_pList);
    if (!compare || !body)
        return;
    ClearSelection();
    body->SortItems(key, compare);
}

void CBaseListUI::MarkRow(int row, bool selected)
{
    if (CBaseIItem* item = AsItem(GetItemAt(row)))
        item->Select(selected);
}

void CBaseListUI::MarkBoundRow(CControlUI* control, int row)
{
    CBaseIItem* item = AsItem(control);
    if (!item)
        return;
    // The control may have shown another row before, so both its number and its mark are brought
    // up to date. Select repaints, hence it is called only when the mark differs.
    item->SetIndex(row);
    const bool selected = IsRowSelected(row);
    if (item->IsSelected() != selected)
        item->Select(selected);
}

// Unmarks the rows that have a control and then forgets all numbers. With nothing selected it
// returns early and leaves the current row as it is.
void CBaseListUI::ClearSelection()
{
    if (m_vecSelected.empty())
        return;
    for (int row : m_vecSelected)
        MarkRow(row, false);
    m_vecSelected.clear();
    m_setSelected.clear();
    m_iCurSel = -1;
}

std::vector<CControlUI*> CBaseListUI::GetSelection() const
{
    std::vector<CControlUI*> controls;
    for (int row : m_vecSelected)
        if (CControlUI* c = GetItemAt(row))
            controls.push_back(c);
    return controls;
}

void CBaseListUI::AddToSelection(int row)
{
    // The set refuses duplicates, so a row stands only once in the vector, which keeps the order
    // of selecting.
    if (m_setSelected.insert(row).second)
        m_vecSelected.push_back(row);
}

// Keeps the row's mark, the set, the vector and the current row in step. Selecting makes the row
// current; deselecting hands that role to the row selected last among the rest. After selecting 3,
// 7 and 5, deselecting 5 makes 7 current.
void CBaseListUI::SetRowSelected(int row, bool selected)
{
    if (row < 0 || row >= GetCount())
        return;
    MarkRow(row, selected);
    if (!selected) {
        // A row that was not in the set is not in the vector either, and erasing at the end
        // position that find would return is not allowed.
        if (m_setSelected.erase(row) == 0)
            return;
        m_vecSelected.erase(std::find(m_vecSelected.begin(), m_vecSelected.end(), row));
        m_iCurSel = m_vecSelected.empty() ? -1 : m_vecSelected.back();
        return;
    }
    AddToSelection(row);
    m_iCurSel = row;
}

void CBaseListUI::SetItemSelected(CControlUI* row, bool selected)
{
    if (CBaseIItem* item = AsItem(row))
        SetRowSelected(item->GetIndex(), selected);
}

bool CBaseListUI::RemoveFromSelection(CControlUI* row)
{
    CBaseIItem* item = AsItem(row);
    if (!item || !IsRowSelected(item->GetIndex()))
        return false;
    SetRowSelected(item->GetIndex(), false);
    return true;
}

bool CBaseListUI::IsInSelection(CControlUI* row) const
{
    CBaseIItem* item = AsItem(row);
    return item && IsRowSelected(item->GetIndex());
}

void CBaseListUI::OnItemEvent(CControlUI* row, TEventUI& event)
{
    CBaseIItem* item = AsItem(row);
    if (!item || item->GetIndex() < 0 || !row->IsVisible() || !row->IsEnabled())
        return;
    if (event.Type == UIEVENT_KEYDOWN)
        OnKeyDown(event);
    else if (event.Type == UIEVENT_SCROLLWHEEL)
        OnScrollWheel(event);
    else if (m_bMultiSelect)
        SelectWithModifiers(item->GetIndex(), event.wKeyState);
    else
        SelectSingle(item->GetIndex());
}

void CBaseListUI::SelectSingle(int index)
{
    // Taken before ClearSelection, which sets the current row to -1; listeners get the new and the
    // previous row.
    const int previous = m_iCurSel;
    ClearSelection();
    SetRowSelected(index, true);
    EnsureVisible(m_iCurSel);
    if (m_pManager)
        m_pManager->SendNotify(this, _T("itemselect"), m_iCurSel, previous);
}

void CBaseListUI::SelectWithModifiers(int index, WORD keyState)
{
    const bool ctrl = (keyState & MK_CONTROL) != 0, shift = (keyState & MK_SHIFT) != 0;
    if (shift) {
        // The current row is the fixed end of the range and has to be saved before the selection
        // is cleared.
        const int anchor = m_iCurSel;
        if (!ctrl)
            ClearSelection();
        // With anchor 2 and a press on 5, rows 2 to 5 are selected. With no current row the anchor
        // is -1, which is raised to 0, so a press on 3 selects rows 0 to 3.
        const int from = std::max(0, std::min(anchor, index)), to = std::min(std::max(anchor, index), GetCount() - 1);
        for (int i = from; i <= to; ++i) {
            MarkRow(i, true);
            AddToSelection(i);
            m_iCurSel = i;
        }
        // Without Ctrl the anchor stays current, so a further Shift press on 4 gives rows 2 to 4.
        // With Ctrl the range joins the existing selection and its last row becomes current.
        if (!ctrl)
            m_iCurSel = anchor;
        EnsureVisible(to);
        // Here the two values are the ends of the range, not the new and the previous row as for a
        // single selection.
        if (m_pManager)
            m_pManager->SendNotify(this, _T("itemselect"), from, to);
        return;
    }
    if (ctrl) {
        // Ctrl on a selected row takes only that row out and sends no itemselect.
        if (IsRowSelected(index)) {
            SetRowSelected(index, false);
            EnsureVisible(index);
            return;
        }
        const int previous = m_iCurSel;
        SetRowSelected(index, true);
        if (m_pManager)
            m_pManager->SendNotify(this, _T("itemselect"), index, previous);
        EnsureVisible(index);
        return;
    }
    SelectSingle(index);
}

// Used by the keys: like SelectSingle, but without a notification. A number out of range changes
// nothing, so Home and End do nothing in an empty list, where End asks for row -1.
void CBaseListUI::SelectOnly(int index)
{
    if (index < 0 || index >= GetCount())
        return;
    ClearSelection();
    SetRowSelected(index, true);
    EnsureVisible(m_iCurSel);
}

void CBaseListUI::OnKeyDown(TEventUI& event)
{
    switch (event.chKey) {
    case VK_PRIOR:
        PageUp();
        break;
    case VK_NEXT:
        PageDown();
        break;
    case VK_END:
        SelectOnly(GetCount() - 1);
        break;
    case VK_HOME:
        SelectOnly(0);
        break;
    case VK_UP:
        if (m_iCurSel - 1 >= 0)
            SelectOnly(m_iCurSel - 1);
        break;
    case VK_DOWN:
        // Without a current row, Down does nothing, and at the last row the selection stays.
        if (m_iCurSel >= 0 && m_iCurSel + 1 < GetCount())
            SelectOnly(m_iCurSel + 1);
        break;
    default:
        break;
    }
}

void CBaseListUI::OnScrollWheel(TEventUI& event)
{
    // The low word of wParam carries a scroll bar code, not a wheel distance.
    switch (LOWORD(event.wParam)) {
    case SB_LINEUP:
        LineUp();
        break;
    case SB_LINEDOWN:
        LineDown();
        break;
    default:
        break;
    }
}

void CBaseListUI::DoEvent(TEventUI& event)
{
    switch (event.Type) {
    case UIEVENT_BUTTONDOWN:
    case UIEVENT_BUTTONUP:
    case UIEVENT_RBUTTONDOWN:
        // Rows handle their own presses, so one that arrives here was not meant for a row and
        // clears the selection. No itemselect is sent for this.
        ClearSelection();
        CListUI::DoEvent(event);
        return;
    case UIEVENT_KEYDOWN:
        OnKeyDown(event);
        return;
    case UIEVENT_SCROLLWHEEL:
        OnScrollWheel(event);
        return;
    default:
        CListUI::DoEvent(event);
    }
}

} // namespace __BaseList
