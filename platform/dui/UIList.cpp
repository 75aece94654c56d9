/*
 * Builds a list control from a header and a scrolling body, plus the row classes that paint in it.
 * Rows are either controls added to the body or, in row mode, a small pool of controls that a row
 * source fills for the rows in view. Events a row or the body does not use go to the list, which
 * handles keys and the wheel. On layout the list copies the header's column positions into its
 * shared row settings, then lays out the body again; rows read those settings while painting. The
 * list holds the selected index and each row a matching flag.
 */
#include "platform/dui/UIList.h"
#include "platform/dui/UIScrollBar.h"

#include <algorithm>
#include <climits>
#include <cwchar>

namespace DuiLib {

namespace {
// Reads a leading decimal number as wcstol does: "12px" gives 12, and text with no number gives 0.
int ToInt(LPCTSTR v)
{
    return static_cast<int>(std::wcstol(v, nullptr, 10));
}

// The interface travels as a void pointer, so this cast must name the very type the row classes
// cast to in GetInterface; with several base classes another type could mean another address. A
// null control gives null, so callers can pass the result of a lookup straight in.
IListItemUI* AsItem(CControlUI* c)
{
    return c ? static_cast<IListItemUI*>(c->GetInterface(DUI_CTR_LISTITEM)) : nullptr;
}

// Background of a row from the list's settings; shared by both row kinds.
void PaintRowBk(CControlUI* row, HDC hDC, TListInfoUI* info, int index, UINT state, bool selected,
                bool enabled, CDuiString& ownBkImage)
{
    // A row without an owner has no settings and paints no background.
    if (!info)
        return;
    const RECT& rc = row->GetPos();
    // Later tests override earlier ones: disabled beats selected, selected beats hot, hot beats
    // normal. The winner is taken even when it is 0, and 0 means no fill, so a selected row with
    // no selected colour set is left unfilled although a normal colour exists.
    DWORD color = 0;
    // With alternate backgrounds on, even rows get the normal colour and odd rows start from 0,
    // which leaves them unfilled unless a state colour applies.
    if (!info->bAlternateBk || index % 2 == 0)
        color = info->dwBkColor;
    if (state & UISTATE_HOT)
        color = info->dwHotBkColor;
    if (selected)
        color = info->dwSelectedBkColor;
    if (!enabled)
        color = info->dwDisabledBkColor;
    if (color)
        CRenderEngine::DrawColor(hDC, rc, color);
    // Returns whether the image was drawn. One that fails is emptied in place, so later paints do
    // not try it again; for the list's own images that string is shared, so the image is gone for
    // the other rows too.
    auto draw = [&](std::wstring& img) {
        if (img.empty())
            return false;
        if (!row->DrawImage(hDC, img.c_str())) {
            img.clear();
            return false;
        }
        return true;
    };
    // A state image that draws replaces the rest of the background, the separator line included. A
    // missing or failing one falls through to the ordinary images below.
    if (!enabled) {
        if (draw(info->sDisabledImage))
            return;
    } else if (selected) {
        if (draw(info->sSelectedImage))
            return;
    } else if (state & UISTATE_HOT) {
        if (draw(info->sHotImage))
            return;
    }
    // The row's own image comes before the list's. If it fails to draw, the helper empties it, and
    // the next test then sees an empty string and falls back to the list's image. After an own
    // image the line is still drawn on top.
    if (!ownBkImage.IsEmpty() && (!info->bAlternateBk || index % 2 == 0))
        draw(ownBkImage);
    if (ownBkImage.IsEmpty() && draw(info->sBkImage))
        return;
    // Rectangles exclude their bottom edge, so bottom - 1 is the last pixel row inside: a row from
    // 0 to 30 gets its line at 29.
    if (info->dwLineColor)
        CRenderEngine::DrawLine(hDC, {rc.left, rc.bottom - 1, rc.right, rc.bottom - 1}, 1, info->dwLineColor);
}

// Uses the same precedence as the row background, so text and fill agree on the state. There is no
// fallback: a state colour of 0 is returned as 0.
DWORD RowTextColor(TListInfoUI* info, UINT state, bool selected, bool enabled)
{
    DWORD c = info->dwTextColor;
    if (state & UISTATE_HOT)
        c = info->dwHotTextColor;
    if (selected)
        c = info->dwSelectedTextColor;
    if (!enabled)
        c = info->dwDisabledTextColor;
    return c;
}
} // namespace

// Changes the settings and nothing else; the caller must ask for the layout or repaint. The false
// result for an unknown name lets CListUI::SetAttribute try the name elsewhere.
bool DuiSetListInfoAttribute(TListInfoUI& info, LPCTSTR n, LPCTSTR v)
{
    std::wstring name(n);
    if (name == L"itemfont")
        info.nFont = ToInt(v);
    else if (name == L"itemalign")
        DuiApplyAlign(info.uTextStyle, v);
    else if (name == L"itemendellipsis") {
        if (DuiParseBool(v))
            info.uTextStyle |= DT_END_ELLIPSIS;
        else
            info.uTextStyle &= ~DT_END_ELLIPSIS;
    } else if (name == L"itemtextpadding")
        info.rcTextPadding = DuiParseRect(v);
    else if (name == L"itemtextcolor")
        info.dwTextColor = DuiParseColor(v);
    else if (name == L"itembkcolor")
        info.dwBkColor = DuiParseColor(v);
    else if (name == L"itembkimage")
        info.sBkImage = v;
    else if (name == L"itemaltbk")
        info.bAlternateBk = DuiParseBool(v);
    else if (name == L"itemselectedtextcolor")
        info.dwSelectedTextColor = DuiParseColor(v);
    else if (name == L"itemselectedbkcolor")
        info.dwSelectedBkColor = DuiParseColor(v);
    else if (name == L"itemselectedimage")
        info.sSelectedImage = v;
    else if (name == L"itemhottextcolor")
        info.dwHotTextColor = DuiParseColor(v);
    else if (name == L"itemhotbkcolor")
        info.dwHotBkColor = DuiParseColor(v);
    else if (name == L"itemhotimage")
        info.sHotImage = v;
    else if (name == L"itemdisabledtextcolor")
        info.dwDisabledTextColor = DuiParseColor(v);
    else if (name == L"itemdisabledbkcolor")
        info.dwDisabledBkColor = DuiParseColor(v);
    else if (name == L"itemdisabledimage")
        info.sDisabledImage = v;
    else if (name == L"itemlinecolor")
        info.dwLineColor = DuiParseColor(v);
    else if (name == L"itemshowhtml")
        info.bShowHtml = DuiParseBool(v);
    else
        return false;
    return true;
}

// ---- list

CListUI::CListUI()
{
    // Both members are set before the first Add, because Add reads m_pHeader to count the columns.
    m_pList = new CListBodyUI(this);
    m_pHeader = new CListHeaderUI;
    Add(m_pHeader);
    // Calls the base version on purpose: the list's own Add would hand the body to m_pList->Add,
    // that is, to itself.
    CVerticalLayoutUI::Add(m_pList);
    m_ListInfo.rcTextPadding = {8, 0, 8, 0};
    // A row's text cut by its box ends with the ellipsis.
    m_ListInfo.uTextStyle |= DT_END_ELLIPSIS;
}

LPCTSTR CListUI::GetClass() const
{
    return _T("ListUI");
}

UINT CListUI::GetControlFlags() const
{
    return UIFLAG_TABSTOP;
}

LPVOID CListUI::GetInterface(LPCTSTR pstrName)
{
    // Each pointer is cast to its interface before it turns into a void pointer. Returning plain
    // this would give callers the wrong address for a base class that does not sit at the start of
    // the object.
    if (std::wcscmp(pstrName, DUI_CTR_LIST) == 0)
        return static_cast<CListUI*>(this);
    if (std::wcscmp(pstrName, _T("IList")) == 0)
        return static_cast<IListUI*>(this);
    if (std::wcscmp(pstrName, DUI_CTR_LISTOWNER) == 0)
        return static_cast<IListOwnerUI*>(this);
    return CVerticalLayoutUI::GetInterface(pstrName);
}

CContainerUI* CListUI::GetList() const
{
    return m_pList;
}

// In row mode a row outside the bound range has no control and the result is null, even for a
// valid index. Callers must test it.
CControlUI* CListUI::GetItemAt(int iIndex) const
{
    if (IsRowMode())
        return m_pList->BoundControl(iIndex);
    return m_pList->GetItemAt(iIndex);
}

// The number depends on the kind of control: the header's place in the outer layout, a header
// item's column, or a row's index. In row mode a parked control gives -1. pControl must not be
// null.
int CListUI::GetItemIndex(CControlUI* pControl) const
{
    if (pControl->GetInterface(DUI_CTR_LISTHEADER))
        return CVerticalLayoutUI::GetItemIndex(pControl);
    if (std::wcsstr(pControl->GetClass(), L"ListHeaderItem"))
        return m_pHeader->GetItemIndex(pControl);
    if (IsRowMode())
        return m_pList->BoundRow(pControl);
    return m_pList->GetItemIndex(pControl);
}

bool CListUI::SetItemIndex(CControlUI* pControl, int iIndex)
{
    if (pControl->GetInterface(DUI_CTR_LISTHEADER))
        return CVerticalLayoutUI::SetItemIndex(pControl, iIndex);
    if (pControl->GetInterface(DUI_CTR_LISTHEADERITEM))
        return m_pHeader->SetItemIndex(pControl, iIndex);
    if (IsRowMode())
        return false;
    int old = m_pList->GetItemIndex(pControl);
    if (old < 0 || !m_pList->SetItemIndex(pControl, iIndex))
        return false;
    // A move renumbers the rows between the two places, so numbering restarts at the lower one:
    // moving row 5 to 2, or row 2 to 5, both start at 2.
    Reindex(std::min(old, iIndex));
    return true;
}

// In row mode this is the count given to SetRowCount, not the number of controls, which stays near
// what fits in the view.
int CListUI::GetCount() const
{
    return IsRowMode() ? m_nRows : m_pList->GetCount();
}

// RemoveAll runs before the new source is stored, so the old content is cleared in the mode that
// created it. The count starts at 0 again, so SetRowCount must follow, and not precede, this call.
void CListUI::SetRowSource(IListRowSourceUI* pSource)
{
    if (pSource == m_pRowSource)
        return;
    RemoveAll();
    m_pRowSource = pSource;
    m_nRows = 0;
    NeedUpdate();
}

// Negative counts become 0. A layout is requested even when the count is unchanged, and that
// layout binds the visible rows again, so the same call also refreshes rows whose data changed.
void CListUI::SetRowCount(int nRows)
{
    if (!IsRowMode())
        return;
    nRows = std::max(nRows, 0);
    // A selection past the new end is dropped without a notification: with row 7 selected, a count
    // of 5 leaves -1.
    if (m_iCurSel >= nRows)
        m_iCurSel = -1;
    // No control answers for a row that is gone, even before the next layout.
    if (nRows < m_nRows)
        m_pList->DropRowsFrom(nRows);
    m_nRows = nRows;
    NeedUpdate();
}

int CListUI::FindSelectable(int iIndex, bool bForward) const
{
    if (!IsRowMode())
        return CVerticalLayoutUI::FindSelectable(iIndex, bForward);
    // Every row is selectable, in view or not.
    if (m_nRows == 0)
        return -1;
    // Clamping keeps the arrow keys at the ends: with 5 rows and row 4 selected, Down asks for 5
    // and gets 4 again. The empty list had to be answered above, because clamp needs a low bound
    // no greater than the high one.
    return std::clamp(iIndex, 0, m_nRows - 1);
}

// Rows keep their own number and use it to report selection, to choose alternate backgrounds and
// to ask for callback text. It must therefore be renewed after an insert, a removal or a move.
// Controls in the body that are not rows are skipped but still use up a number.
void CListUI::Reindex(int from)
{
    for (int i = std::max(from, 0); i < m_pList->GetCount(); ++i)
        if (IListItemUI* item = AsItem(m_pList->GetItemAt(i)))
            item->SetIndex(i);
}

bool CListUI::Add(CControlUI* pControl)
{
    if (!pControl)
        return false;
    if (pControl->GetInterface(DUI_CTR_LISTHEADER)) {
        // An empty header, such as the one made in the constructor, gives way to the one being
        // added. During the constructor's own call both are the same control and nothing is
        // swapped.
        if (m_pHeader != pControl && m_pHeader && m_pHeader->GetCount() == 0) {
            CVerticalLayoutUI::Remove(m_pHeader);
            m_pHeader = static_cast<CListHeaderUI*>(pControl);
        }
        // The cap bounds the loops in SetPos and in the text rows that write and read rcColumn.
        m_ListInfo.nColumns = std::min(m_pHeader->GetCount(), UILIST_MAX_COLUMNS);
        return CVerticalLayoutUI::AddAt(pControl, 0);
    }
    // Header items may be added to the list directly; they land in the header and the column count
    // follows.
    if (pControl->GetInterface(DUI_CTR_LISTHEADERITEM)) {
        bool ok = m_pHeader->Add(pControl);
        m_ListInfo.nColumns = std::min(m_pHeader->GetCount(), UILIST_MAX_COLUMNS);
        return ok;
    }
    if (IListItemUI* item = AsItem(pControl)) {
        // The source makes the rows of a list in row mode.
        if (IsRowMode())
            return false;
        item->SetOwner(this);
        // The count before the add is the position the new row will have, so the third row gets 2.
        item->SetIndex(GetCount());
    }
    return m_pList->Add(pControl);
}

bool CListUI::AddAt(CControlUI* pControl, int iIndex)
{
    if (!pControl)
        return false;
    // The index is ignored for the header and its items: the header goes to the top of the list
    // and items are passed to the header's Add.
    if (pControl->GetInterface(DUI_CTR_LISTHEADER) || pControl->GetInterface(DUI_CTR_LISTHEADERITEM))
        return Add(pControl);
    if (IsRowMode())
        return false;
    if (!m_pList->AddAt(pControl, iIndex))
        return false;
    if (IListItemUI* item = AsItem(pControl))
        item->SetOwner(this);
    Reindex(iIndex);
    // A row inserted at or before the selected one pushes it down: with row 3 selected, an insert
    // at 3 makes it 4 and an insert at 4 leaves it at 3.
    if (m_iCurSel >= iIndex)
        ++m_iCurSel;
    return true;
}

bool CListUI::Remove(CControlUI* pControl, bool bDoNotDestroy)
{
    if (pControl->GetInterface(DUI_CTR_LISTHEADER))
        return CVerticalLayoutUI::Remove(pControl, bDoNotDestroy);
    if (pControl->GetInterface(DUI_CTR_LISTHEADERITEM))
        return m_pHeader->Remove(pControl, bDoNotDestroy);
    if (IsRowMode())
        return false;
    int i = m_pList->GetItemIndex(pControl);
    if (i < 0)
        return false;
    // Goes through RemoveAt so that the remaining numbers and the selection are put right.
    return RemoveAt(i, bDoNotDestroy);
}

bool CListUI::RemoveAt(int iIndex, bool bDoNotDestroy)
{
    if (IsRowMode())
        return false;
    if (!m_pList->RemoveAt(iIndex, bDoNotDestroy))
        return false;
    Reindex(iIndex);
    // The row that moves into the gap is selected next, or the new last row when the end was
    // removed: with 5 rows, removing row 4 tries row 3.
    if (iIndex == m_iCurSel && m_iCurSel >= 0) {
        // Must be cleared first. SelectItem returns at once when the index equals m_iCurSel, and
        // here the old number already belongs to a different row that has not been marked as
        // selected.
        m_iCurSel = -1;
        SelectItem(FindSelectable(std::min(iIndex, GetCount() - 1), false));
    } else if (iIndex < m_iCurSel) {
        --m_iCurSel;
    }
    return true;
}

// In row mode the source stays set and only the count and the pool go, so SetRowCount can fill the
// list again. No selection notification is sent.
void CListUI::RemoveAll()
{
    m_iCurSel = -1;
    m_iExpandedItem = -1;
    if (IsRowMode()) {
        m_nRows = 0;
        m_pList->DropPool();
        NeedUpdate();
        return;
    }
    m_pList->RemoveAll();
}

bool CListUI::SelectItem(int iIndex, bool bTakeFocus)
{
    // This test also ends the mutual calls between list and row: Select(true) on a row calls
    // SelectItem with the row's index, and by then m_iCurSel already holds it. Selecting the
    // current row again therefore neither scrolls, takes focus nor notifies.
    if (iIndex == m_iCurSel)
        return true;
    int iOldSel = m_iCurSel;
    if (IsRowMode()) {
        // The old row may have scrolled away and have no control, in which case nothing needs
        // unmarking; BindRows sets the flag whenever a row gets a control.
        if (IListItemUI* old = AsItem(GetItemAt(m_iCurSel)))
            old->Select(false);
        m_iCurSel = -1;
        // An index outside the rows, such as -1, clears the selection and returns false.
        if (iIndex < 0 || iIndex >= m_nRows)
            return false;
        m_iCurSel = iIndex;
        // Comes after m_iCurSel is set and before the control is looked up: scrolling binds the
        // row to a control and BindRows compares against m_iCurSel. If a layout is pending the
        // lookup may still give null, and the later binding marks the row.
        EnsureVisible(iIndex);
        CControlUI* c = GetItemAt(iIndex);
        if (IListItemUI* item = AsItem(c))
            item->Select(true);
        // The list takes the keys: a row control may be rebound or parked.
        if (bTakeFocus)
            SetFocus();
        if (m_pManager)
            m_pManager->SendNotify(this, DUI_MSGTYPE_ITEMSELECT, m_iCurSel, iOldSel);
        return true;
    }
    if (m_iCurSel >= 0) {
        if (IListItemUI* old = AsItem(GetItemAt(m_iCurSel)))
            old->Select(false);
        m_iCurSel = -1;
    }
    if (iIndex < 0)
        return false;
    CControlUI* c = GetItemAt(iIndex);
    // By this point the old selection is already cleared, so asking for a hidden or disabled row
    // leaves the list with nothing selected.
    if (!c || !c->IsVisible() || !c->IsEnabled())
        return false;
    IListItemUI* item = AsItem(c);
    if (!item)
        return false;
    // Stored before Select, because the row calls back into SelectItem with this index. It is
    // undone if the row refuses.
    m_iCurSel = iIndex;
    if (!item->Select(true)) {
        m_iCurSel = -1;
        return false;
    }
    EnsureVisible(m_iCurSel);
    if (bTakeFocus)
        c->SetFocus();
    if (m_pManager)
        m_pManager->SendNotify(this, DUI_MSGTYPE_ITEMSELECT, m_iCurSel, iOldSel);
    return true;
}

void CListUI::EnsureVisible(int iIndex)
{
    // Scrolls only while something is selected, whichever row is asked for.
    if (m_iCurSel < 0)
        return;
    if (IsRowMode() && (iIndex < 0 || iIndex >= m_nRows))
        return;
    // In row mode the target may have no control yet, so the list stands in to pass the null test;
    // only the plain path below uses c as a row.
    CControlUI* c = IsRowMode() ? this : GetItemAt(iIndex);
    if (!c)
        return;
    // While a layout is pending the body's size and scroll range are stale:
    // scroll once the layout has been done.
    if (m_pList->IsUpdateNeeded() || IsUpdateNeeded() || (m_pManager && m_pManager->IsUpdateNeeded())) {
        // A single request is kept, so a later one replaces it.
        m_iPendingVisible = iIndex;
        return;
    }
    // Forgets an older postponed request, which would otherwise scroll away from this row after
    // the next layout.
    m_iPendingVisible = -1;
    if (IsRowMode()) {
        m_pList->ShowRow(iIndex);
        return;
    }
    // Works out the visible height: the body without its inset and without a visible horizontal
    // scroll bar.
    RECT rcItem = m_pList->GetPos();
    RECT inset = m_pList->GetInset();
    rcItem.top += inset.top;
    rcItem.bottom -= inset.bottom;
    if (CScrollBarUI* h = m_pList->GetHorizontalScrollBar())
        if (h->IsVisible())
            rcItem.bottom -= h->GetFixedHeight();
    // The row's offset comes from the body's last layout, whatever the number of rows.
    SIZE pos = m_pList->GetScrollPos();
    RECT row{};
    // A hidden or floating row, or one without a laid-out position, has no offset to scroll to.
    if (!c->IsVisible() || c->IsFloat() || !m_pList->GetLaidOutRect(iIndex, row))
        return;
    const RECT pad = c->GetPadding();
    const int top = row.top - pad.top;
    const int bottom = row.bottom + pad.bottom;
    int viewH = rcItem.bottom - rcItem.top;
    // Moves by the least amount that shows the row with its padding. With offset 100 and a view of
    // 200, a row at 280 to 320 gives 320 - 300 = 20, one at 60 to 90 gives -40, and one fully
    // inside gives 0.
    int dy = 0;
    if (top < pos.cy)
        dy = top - pos.cy;
    else if (bottom > pos.cy + viewH)
        dy = bottom - (pos.cy + viewH);
    if (dy)
        Scroll(0, dy);
}

// The body calls this at the end of its layout. The stored index is cleared before the call
// because EnsureVisible may postpone the request again and store it anew.
void CListUI::ApplyPendingVisible()
{
    int index = m_iPendingVisible;
    m_iPendingVisible = -1;
    if (index >= 0)
        EnsureVisible(index);
}

void CListUI::Scroll(int dx, int dy)
{
    if (dx == 0 && dy == 0)
        return;
    SIZE sz = m_pList->GetScrollPos();
    m_pList->SetScrollPos({sz.cx + dx, sz.cy + dy});
}

int CListUI::GetChildPadding() const
{
    return m_pList->GetChildPadding();
}

void CListUI::SetChildPadding(int iPadding)
{
    m_pList->SetChildPadding(iPadding);
}

void CListUI::SetItemFont(int index)
{
    m_ListInfo.nFont = index;
    // The font and the text padding enter the row height in EstimateSize, so they need a new
    // layout. The colour and image setters below only ask for a repaint.
    NeedUpdate();
}
void CListUI::SetItemTextStyle(UINT uStyle)
{
    m_ListInfo.uTextStyle = uStyle;
    NeedUpdate();
}
void CListUI::SetItemTextPadding(RECT rc)
{
    m_ListInfo.rcTextPadding = rc;
    NeedUpdate();
}
void CListUI::SetItemTextColor(DWORD c)
{
    m_ListInfo.dwTextColor = c;
    Invalidate();
}
void CListUI::SetItemBkColor(DWORD c)
{
    m_ListInfo.dwBkColor = c;
    Invalidate();
}
void CListUI::SetItemBkImage(LPCTSTR s)
{
    m_ListInfo.sBkImage = s;
    Invalidate();
}
void CListUI::SetAlternateBk(bool b)
{
    m_ListInfo.bAlternateBk = b;
    Invalidate();
}
void CListUI::SetSelectedItemTextColor(DWORD c)
{
    m_ListInfo.dwSelectedTextColor = c;
    Invalidate();
}
void CListUI::SetSelectedItemBkColor(DWORD c)
{
    m_ListInfo.dwSelectedBkColor = c;
    Invalidate();
}
void CListUI::SetSelectedItemImage(LPCTSTR s)
{
    m_ListInfo.sSelectedImage = s;
    Invalidate();
}
void CListUI::SetHotItemTextColor(DWORD c)
{
    m_ListInfo.dwHotTextColor = c;
    Invalidate();
}
void CListUI::SetHotItemBkColor(DWORD c)
{
    m_ListInfo.dwHotBkColor = c;
    Invalidate();
}
void CListUI::SetHotItemImage(LPCTSTR s)
{
    m_ListInfo.sHotImage = s;
    Invalidate();
}
void CListUI::SetDisabledItemTextColor(DWORD c)
{
    m_ListInfo.dwDisabledTextColor = c;
    Invalidate();
}
void CListUI::SetDisabledItemBkColor(DWORD c)
{
    m_ListInfo.dwDisabledBkColor = c;
    Invalidate();
}
void CListUI::SetDisabledItemImage(LPCTSTR s)
{
    m_ListInfo.sDisabledImage = s;
    Invalidate();
}
void CListUI::SetItemLineColor(DWORD c)
{
    m_ListInfo.dwLineColor = c;
    Invalidate();
}
void CListUI::SetItemShowHtml(bool b)
{
    if (m_ListInfo.bShowHtml == b)
        return;
    m_ListInfo.bShowHtml = b;
    NeedUpdate();
}

// Unless several rows may be expanded, the remembered row is collapsed before another opens. The
// row classes here answer false to Expand, so a row that can open has to override it.
bool CListUI::ExpandItem(int iIndex, bool bExpand)
{
    if (m_iExpandedItem >= 0 && !m_ListInfo.bMultiExpandable) {
        if (IListItemUI* item = AsItem(GetItemAt(m_iExpandedItem)))
            item->Expand(false);
        m_iExpandedItem = -1;
    }
    if (bExpand) {
        IListItemUI* item = AsItem(GetItemAt(iIndex));
        if (!item || !item->Expand(true))
            return false;
        m_iExpandedItem = iIndex;
    }
    NeedUpdate();
    return true;
}

// Runs in a fixed order: the base lays out header and body, the columns are read from the header's
// items, and the body is then laid out again with those columns known.
void CListUI::SetPos(RECT rc, bool bNeedInvalidate)
{
    CVerticalLayoutUI::SetPos(rc, bNeedInvalidate);
    if (!m_pHeader)
        return;
    m_ListInfo.nColumns = std::min(m_pHeader->GetCount(), UILIST_MAX_COLUMNS);
    if (!m_pHeader->IsVisible()) {
        // Columns still follow the header's items when it is hidden.
        for (int i = 0; i < m_pHeader->GetCount(); ++i)
            m_pHeader->GetItemAt(i)->SetInternVisible(true);
        // A hidden header gets the list's width and no height. That is enough, because text rows
        // take only left and right from the columns and use their own top and bottom.
        m_pHeader->SetPos({rc.left, 0, rc.right, 0}, false);
    }
    for (int i = 0; i < m_ListInfo.nColumns; ++i) {
        CControlUI* c = m_pHeader->GetItemAt(i);
        if (!c->IsVisible())
            continue;
        m_ListInfo.rcColumn[i] = c->GetPos();
    }
    // Undoes the temporary showing of the items above, once their positions have been copied.
    if (!m_pHeader->IsVisible())
        for (int i = 0; i < m_pHeader->GetCount(); ++i)
            m_pHeader->GetItemAt(i)->SetInternVisible(false);
    // Same rectangle as before; the call is for its effect, a second layout with the current
    // columns.
    m_pList->SetPos(m_pList->GetPos(), bNeedInvalidate);
}

void CListUI::DoEvent(TEventUI& event)
{
    // With the mouse switched off, mouse events go to the parent as if the list were not there.
    // The range test relies on mouse events lying between the two marker values.
    if (!IsMouseEnabled() && event.Type > UIEVENT__MOUSEBEGIN && event.Type < UIEVENT__MOUSEEND) {
        if (m_pParent)
            m_pParent->DoEvent(event);
        else
            CVerticalLayoutUI::DoEvent(event);
        return;
    }
    switch (event.Type) {
    case UIEVENT_SETFOCUS:
    case UIEVENT_KILLFOCUS:
        m_bFocused = event.Type == UIEVENT_SETFOCUS;
        return;
    case UIEVENT_KEYDOWN:
        switch (event.chKey) {
        case VK_UP:
            // With nothing selected m_iCurSel is -1, so Down asks for row 0 and Up for -2, which
            // row mode clamps to row 0.
            SelectItem(FindSelectable(m_iCurSel - 1, false), true);
            return;
        case VK_DOWN:
            SelectItem(FindSelectable(m_iCurSel + 1, true), true);
            return;
        case VK_PRIOR:
            // The page keys scroll the body and leave the selection where it is; Home and End move
            // the selection.
            PageUp();
            return;
        case VK_NEXT:
            PageDown();
            return;
        case VK_HOME:
            SelectItem(FindSelectable(0, true), true);
            return;
        case VK_END:
            SelectItem(FindSelectable(GetCount() - 1, false), true);
            return;
        case VK_RETURN:
            // In row mode the selected row may have been scrolled out and have no control to
            // activate. Scrolling to it binds one; the null test below covers the case where a
            // pending layout delays that.
            if (m_iCurSel != -1 && IsRowMode())
                EnsureVisible(m_iCurSel);
            if (m_iCurSel != -1)
                if (CControlUI* c = GetItemAt(m_iCurSel))
                    c->Activate();
            return;
        }
        break;
    case UIEVENT_SCROLLWHEEL:
        if (LOWORD(event.wParam) == SB_LINEUP) {
            // With scroll-select on, a wheel step moves the selection by one row instead of
            // scrolling.
            if (m_bScrollSelect)
                SelectItem(FindSelectable(m_iCurSel - 1, false), true);
            else
                LineUp();
        } else {
            if (m_bScrollSelect)
                SelectItem(FindSelectable(m_iCurSel + 1, true), true);
            else
                LineDown();
        }
        return;
    default:
        break;
    }
    CVerticalLayoutUI::DoEvent(event);
}

void CListUI::SetAttribute(LPCTSTR n, LPCTSTR v)
{
    // Names are tried in turn: the list's own, then the shared row settings, then the scroll bar
    // names, which go to the body because the body does the scrolling, and last the base layout.
    std::wstring name(n), val(v);
    if (name == L"header")
        m_pHeader->SetVisible(val != L"hidden");
    else if (name == L"headerbkimage")
        m_pHeader->SetBkImage(v);
    else if (name == L"scrollselect")
        SetScrollSelect(DuiParseBool(v));
    else if (name == L"multiexpanding")
        SetMultiExpanding(DuiParseBool(v));
    else if (DuiSetListInfoAttribute(m_ListInfo, n, v))
        NeedUpdate();
    else if (name == L"vscrollbar" || name == L"hscrollbar" || name == L"vscrollbarstyle" ||
             name == L"hscrollbarstyle" || name == L"scrollstepsize")
        m_pList->SetAttribute(n, v);
    else
        CVerticalLayoutUI::SetAttribute(n, v);
}

// The list itself does not scroll; this and the scrolling methods below pass the request to the
// body.
SIZE CListUI::GetScrollPos() const
{
    return m_pList->GetScrollPos();
}
SIZE CListUI::GetScrollRange() const
{
    return m_pList->GetScrollRange();
}
void CListUI::SetScrollPos(SIZE szPos)
{
    m_pList->SetScrollPos(szPos);
}
void CListUI::LineUp()
{
    m_pList->LineUp();
}
void CListUI::LineDown()
{
    m_pList->LineDown();
}
void CListUI::PageUp()
{
    m_pList->PageUp();
}
void CListUI::PageDown()
{
    m_pList->PageDown();
}
void CListUI::HomeUp()
{
    m_pList->HomeUp();
}
void CListUI::EndDown()
{
    m_pList->EndDown();
}
void CListUI::LineLeft()
{
    m_pList->LineLeft();
}
void CListUI::LineRight()
{
    m_pList->LineRight();
}
void CListUI::PageLeft()
{
    m_pList->PageLeft();
}
void CListUI::PageRight()
{
    m_pList->PageRight();
}
void CListUI::HomeLeft()
{
    m_pList->HomeLeft();
}
void CListUI::EndRight()
{
    m_pList->EndRight();
}
void CListUI::EnableScrollBar(bool bEnableVertical, bool bEnableHorizontal)
{
    m_pList->EnableScrollBar(bEnableVertical, bEnableHorizontal);
}
CScrollBarUI* CListUI::GetVerticalScrollBar() const
{
    return m_pList->GetVerticalScrollBar();
}
CScrollBarUI* CListUI::GetHorizontalScrollBar() const
{
    return m_pList->GetHorizontalScrollBar();
}

// ---- body

CListBodyUI::CListBodyUI(CListUI* pOwner) : m_pOwner(pOwner) {}

LPCTSTR CListBodyUI::GetClass() const
{
    return _T("ListBodyUI");
}

LPVOID CListBodyUI::GetInterface(LPCTSTR pstrName)
{
    if (std::wcscmp(pstrName, DUI_CTR_LISTBODY) == 0)
        return static_cast<CListBodyUI*>(this);
    return CVerticalLayoutUI::GetInterface(pstrName);
}

void CListBodyUI::SetScrollPos(SIZE szPos)
{
    // In row mode the new offset binds the rows anew (SetPos).
    if (m_pOwner && m_pOwner->IsRowMode())
        CContainerUI::SetScrollPos(szPos);
    else
        CVerticalLayoutUI::SetScrollPos(szPos);
}

void CListBodyUI::SetPos(RECT rc, bool bNeedInvalidate)
{
    // Outside row mode the ordinary vertical layout does the work. The postponed scroll follows in
    // both modes, since it needs positions that are up to date.
    if (!m_pOwner || !m_pOwner->IsRowMode()) {
        CVerticalLayoutUI::SetPos(rc, bNeedInvalidate);
        if (m_pOwner)
            m_pOwner->ApplyPendingVisible();
        return;
    }
    // Stores only the body's own rectangle. The vertical layout is bypassed, because it would
    // place the pool controls as if they were the whole list; BindRows places them instead.
    CControlUI::SetPos(rc, bNeedInvalidate);
    m_rows.clear();
    m_floats.clear();
    m_bRowsValid = false;
    // The scroll range in rows; the bar it shows or hides may change the
    // row width and so the row height.
    for (int pass = 0; pass < 2; ++pass) {
        const RECT area = ChildArea();
        // A height of at least 1 is required, as BindRows divides by it.
        m_cyRow = std::max(1, m_pOwner->m_pRowSource->GetRowHeight(area.right - area.left));
        // Computed in 64 bits and capped: 100,000,000 rows of 30 pixels need 3,000,000,000, which
        // is more than an int holds.
        const long long need = static_cast<long long>(m_pOwner->m_nRows) * m_cyRow;
        ProcessScrollBar(area, 0, static_cast<int>(std::min<long long>(need, INT_MAX)));
    }
    BindRows();
    m_pOwner->ApplyPendingVisible();
}

void CListBodyUI::BindRows()
{
    CListUI* list = m_pOwner;
    const RECT area = ChildArea();
    const int h = m_cyRow;
    const int n = list->m_nRows;
    const int top = CContainerUI::GetScrollPos().cy;
    // With rows of 20, an offset of 50 and a view of 100, first is 50 / 20 = 2 and want is 100 /
    // 20 + 2 = 7. Rows 2 to 8 then cover 40 to 180, around the visible 50 to 150. Limiting first
    // to n keeps n - first from going negative when the offset lies past the last row.
    const int first = std::min(top / h, n);
    // The rows that meet the view, one more for the partial rows at both ends.
    const int want = std::max(0, std::min(n - first, (area.bottom - area.top) / h + 2));
    // The pool grows when the view needs more controls and does not shrink here; spare ones are
    // parked. If the source returns null, the rows beyond the pool stay without a control.
    while (static_cast<int>(m_items.size()) < want) {
        CControlUI* c = list->m_pRowSource->MakeRowControl();
        if (!c)
            break;
        if (IListItemUI* item = AsItem(c))
            item->SetOwner(list);
        // Into the pool without a new layout: this is the layout.
        if (m_pManager)
            m_pManager->InitControls(c, this);
        else
            c->SetManager(nullptr, this, false);
        m_items.push_back(c);
    }
    m_iFirstRow = first;
    m_nBound = std::min(want, static_cast<int>(m_items.size()));
    for (int k = 0; k < static_cast<int>(m_items.size()); ++k) {
        CControlUI* c = m_items[k];
        IListItemUI* item = AsItem(c);
        // Controls beyond the bound ones are parked: hidden and numbered -1, so they stand for no
        // row.
        if (k >= m_nBound) {
            if (item)
                item->SetIndex(-1);
            // The keys stay with the list when a focused row is parked.
            if (m_pManager && m_pManager->GetFocus() == c)
                list->SetFocus();
            c->SetInternVisible(false);
            continue;
        }
        const int row = first + k;
        if (item) {
            // The number must be set before Select: selecting a row reports its number to the
            // list, and one left from the previous binding would move the selection to the wrong
            // row. With the right number SelectItem sees the current index and returns.
            item->SetIndex(row);
            const bool selected = row == list->m_iCurSel;
            if (item->IsSelected() != selected)
                item->Select(selected);
        }
        if (!c->IsVisible() && IsVisible())
            c->SetInternVisible(true);
        // The content is set before SetPos, so the control is laid out with what its new row
        // shows.
        list->m_pRowSource->BindRow(c, row);
        // The product is taken in 64 bits and the offset subtracted before narrowing. With rows of
        // 20 and an offset of 50, row 2 starts at 40 - 50 = -10, partly above the area.
        const int y = area.top + static_cast<int>(static_cast<long long>(row) * h - top);
        c->SetPos({area.left, y, area.right, y + h}, false);
    }
}

// Null for a row outside the bound range, which includes rows the list has but does not show.
CControlUI* CListBodyUI::BoundControl(int row) const
{
    const int k = row - m_iFirstRow;
    if (row < 0 || k < 0 || k >= m_nBound || k >= static_cast<int>(m_items.size()))
        return nullptr;
    return m_items[k];
}

// The reverse lookup searches the bound controls only, so a parked or foreign control gives -1.
int CListBodyUI::BoundRow(CControlUI* pControl) const
{
    for (int k = 0; k < m_nBound && k < static_cast<int>(m_items.size()); ++k)
        if (m_items[k] == pControl)
            return m_iFirstRow + k;
    return -1;
}

void CListBodyUI::ShowRow(int row)
{
    // Before the first layout in row mode there is no row height to reckon with.
    if (m_cyRow <= 0)
        return;
    const RECT area = ChildArea();
    const long long top = static_cast<long long>(row) * m_cyRow;
    const long long bottom = top + m_cyRow;
    const long long pos = CContainerUI::GetScrollPos().cy;
    const long long viewH = area.bottom - area.top;
    // Moves as little as possible: row 10 of height 20 spans 200 to 220, so with offset 50 and a
    // view of 100 the new offset is 220 - 100 = 120. A row above the view is aligned to the top,
    // and one already in view causes no scroll.
    long long to = pos;
    if (top < pos)
        to = top;
    else if (bottom > pos + viewH)
        to = bottom - viewH;
    if (to != pos)
        SetScrollPos({CContainerUI::GetScrollPos().cx, static_cast<int>(to)});
}

void CListBodyUI::DropRowsFrom(int row)
{
    // Counts the bound controls that still have a row. With rows 10 to 16 bound, dropping from 12
    // keeps 2; dropping from a row above the first bound one keeps none.
    const int keep = std::clamp(row - m_iFirstRow, 0, m_nBound);
    for (int k = keep; k < m_nBound && k < static_cast<int>(m_items.size()); ++k) {
        if (IListItemUI* item = AsItem(m_items[k]))
            item->SetIndex(-1);
        m_items[k]->SetInternVisible(false);
    }
    m_nBound = keep;
}

void CListBodyUI::DropPool()
{
    // The range is emptied first, so lookups by row find nothing while the controls are being
    // removed.
    m_nBound = 0;
    m_iFirstRow = 0;
    RemoveAll();
}

void CListBodyUI::ChildrenIn(const RECT& rc, std::vector<int>& out) const
{
    if (!m_pOwner || !m_pOwner->IsRowMode()) {
        CVerticalLayoutUI::ChildrenIn(rc, out);
        return;
    }
    // Parked controls are neither painted nor hit.
    out.clear();
    // The rectangle is not consulted: the bound rows are already limited to the view plus a row or
    // so at its ends.
    for (int k = 0; k < m_nBound && k < static_cast<int>(m_items.size()); ++k)
        out.push_back(k);
}

void CListBodyUI::DoEvent(TEventUI& event)
{
    if (!IsMouseEnabled() && event.Type > UIEVENT__MOUSEBEGIN && event.Type < UIEVENT__MOUSEEND) {
        if (m_pOwner)
            m_pOwner->DoEvent(event);
        else
            CVerticalLayoutUI::DoEvent(event);
        return;
    }
    // The list handles the body's events, so keys and the wheel act on the selection and scrolling
    // wherever they arrive.
    if (m_pOwner)
        m_pOwner->DoEvent(event);
    else
        CVerticalLayoutUI::DoEvent(event);
}

// ---- header

LPCTSTR CListHeaderUI::GetClass() const
{
    return _T("ListHeaderUI");
}

LPVOID CListHeaderUI::GetInterface(LPCTSTR pstrName)
{
    if (std::wcscmp(pstrName, DUI_CTR_LISTHEADER) == 0)
        return this;
    return CHorizontalLayoutUI::GetInterface(pstrName);
}

SIZE CListHeaderUI::EstimateSize(SIZE szAvailable)
{
    SIZE sz{0, m_cxyFixed.cy};
    // Without a fixed height the header is as tall as its tallest item.
    if (sz.cy == 0 && m_pManager) {
        for (CControlUI* c : m_items)
            sz.cy = std::max(sz.cy, c->EstimateSize(szAvailable).cy);
    }
    // An item without a width takes what is left, so the header spans the list.
    for (CControlUI* c : m_items) {
        // Items of 100 and 80 give a width of 180. A single visible item of width 0 makes the
        // whole result 0, which leaves the width to the layout; a hidden one of width 0 does not.
        LONG cx = c->EstimateSize(szAvailable).cx;
        if (cx == 0 && c->IsVisible())
            return {0, sz.cy};
        sz.cx += cx;
    }
    return sz;
}

// ---- header item

CListHeaderItemUI::CListHeaderItemUI() = default;

LPCTSTR CListHeaderItemUI::GetClass() const
{
    return _T("ListHeaderItemUI");
}

LPVOID CListHeaderItemUI::GetInterface(LPCTSTR pstrName)
{
    if (std::wcscmp(pstrName, DUI_CTR_LISTHEADERITEM) == 0)
        return this;
    return CControlUI::GetInterface(pstrName);
}

UINT CListHeaderItemUI::GetControlFlags() const
{
    // The item asks for cursor events only while it has a separator that could show the resize
    // cursor.
    return IsEnabled() && m_iSepWidth != 0 ? UIFLAG_SETCURSOR : 0;
}

void CListHeaderItemUI::SetEnabled(bool bEnable)
{
    CControlUI::SetEnabled(bEnable);
    // Clears hot, pushed and captured together, so a drag or press under way does not carry on in
    // a disabled item.
    if (!IsEnabled())
        m_uButtonState = 0;
}

void CListHeaderItemUI::SetDragable(bool b)
{
    m_bDragable = b;
    // Switching dragging off also ends a drag that is in progress.
    if (!m_bDragable)
        m_uButtonState &= ~UISTATE_CAPTURED;
}

void CListHeaderItemUI::SetSepWidth(int w)
{
    m_iSepWidth = w;
}

void CListHeaderItemUI::SetTextStyle(UINT u)
{
    m_uTextStyle = u;
    Invalidate();
}

void CListHeaderItemUI::SetTextColor(DWORD c)
{
    m_dwTextColor = c;
}

void CListHeaderItemUI::SetTextPadding(RECT rc)
{
    m_rcTextPadding = rc;
    Invalidate();
}

void CListHeaderItemUI::SetFont(int index)
{
    m_iFont = index;
}

void CListHeaderItemUI::SetShowHtml(bool b)
{
    if (m_bShowHtml == b)
        return;
    m_bShowHtml = b;
    Invalidate();
}

void CListHeaderItemUI::SetNormalImage(LPCTSTR s)
{
    m_sNormalImage = s;
    Invalidate();
}
void CListHeaderItemUI::SetHotImage(LPCTSTR s)
{
    m_sHotImage = s;
    Invalidate();
}
void CListHeaderItemUI::SetPushedImage(LPCTSTR s)
{
    m_sPushedImage = s;
    Invalidate();
}
void CListHeaderItemUI::SetFocusedImage(LPCTSTR s)
{
    m_sFocusedImage = s;
    Invalidate();
}
void CListHeaderItemUI::SetSepImage(LPCTSTR s)
{
    m_sSepImage = s;
    Invalidate();
}

void CListHeaderItemUI::SetAttribute(LPCTSTR n, LPCTSTR v)
{
    std::wstring name(n), val(v);
    if (name == L"dragable")
        SetDragable(DuiParseBool(v));
    else if (name == L"sepwidth")
        SetSepWidth(ToInt(v));
    else if (name == L"align") {
        DuiApplyAlign(m_uTextStyle, v);
    } else if (name == L"endellipsis") {
        if (DuiParseBool(v))
            m_uTextStyle |= DT_END_ELLIPSIS;
        else
            m_uTextStyle &= ~DT_END_ELLIPSIS;
    } else if (name == L"font")
        SetFont(ToInt(v));
    else if (name == L"textcolor")
        SetTextColor(DuiParseColor(v));
    else if (name == L"sepcolor")
        m_dwSepColor = DuiParseColor(v);
    else if (name == L"textpadding")
        SetTextPadding(DuiParseRect(v));
    else if (name == L"showhtml")
        SetShowHtml(DuiParseBool(v));
    else if (name == L"normalimage")
        SetNormalImage(v);
    else if (name == L"hotimage")
        SetHotImage(v);
    else if (name == L"pushedimage")
        SetPushedImage(v);
    else if (name == L"focusedimage")
        SetFocusedImage(v);
    else if (name == L"sepimage")
        SetSepImage(v);
    else
        CControlUI::SetAttribute(n, v);
}

// The sign of the width chooses the edge. For an item from 100 to 200, a width of 4 gives 196 to
// 200 and a width of -4 gives 100 to 104. A width of 0 gives an empty strip.
RECT CListHeaderItemUI::GetThumbRect() const
{
    if (m_iSepWidth >= 0)
        return {m_rcItem.right - m_iSepWidth, m_rcItem.top, m_rcItem.right, m_rcItem.bottom};
    return {m_rcItem.left, m_rcItem.top, m_rcItem.left - m_iSepWidth, m_rcItem.bottom};
}

void CListHeaderItemUI::DoEvent(TEventUI& event)
{
    if (!IsMouseEnabled() && event.Type > UIEVENT__MOUSEBEGIN && event.Type < UIEVENT__MOUSEEND) {
        if (m_pParent)
            m_pParent->DoEvent(event);
        else
            CControlUI::DoEvent(event);
        return;
    }
    switch (event.Type) {
    case UIEVENT_SETFOCUS:
    case UIEVENT_KILLFOCUS:
        Invalidate();
        return;
    case UIEVENT_BUTTONDOWN:
    case UIEVENT_DBLCLICK: {
        if (!IsEnabled())
            return;
        RECT sep = GetThumbRect();
        // A press on the separator starts a drag if dragging is allowed and does nothing
        // otherwise; it never counts as a header click.
        if (m_iSepWidth != 0 && ::PtInRect(&sep, event.ptMouse)) {
            if (m_bDragable) {
                m_uButtonState |= UISTATE_CAPTURED;
                ptLastMouse = event.ptMouse;
            }
        } else {
            m_uButtonState |= UISTATE_PUSHED;
            // The click is reported on the press, not on the release.
            if (m_pManager)
                m_pManager->SendNotify(this, DUI_MSGTYPE_HEADERCLICK);
            Invalidate();
        }
        return;
    }
    case UIEVENT_BUTTONUP:
        // A release ends either the drag or the press. Only the drag asks for a layout, since only
        // it changed the width.
        if (m_uButtonState & UISTATE_CAPTURED) {
            m_uButtonState &= ~UISTATE_CAPTURED;
            if (GetParent())
                GetParent()->NeedParentUpdate();
        } else if (m_uButtonState & UISTATE_PUSHED) {
            m_uButtonState &= ~UISTATE_PUSHED;
            Invalidate();
        }
        return;
    case UIEVENT_MOUSEMOVE:
        if (m_uButtonState & UISTATE_CAPTURED) {
            // Moves the dragged edge by the pointer's step since the last accepted move. With the
            // item at 100 to 200, a pointer going from 198 to 210 gives right = 200 + 12 and a
            // width of 112; on the left edge, moving from 102 to 90 gives left = 88 and also 112.
            RECT rc = m_rcItem;
            if (m_iSepWidth >= 0)
                rc.right -= ptLastMouse.x - event.ptMouse.x;
            else
                rc.left -= ptLastMouse.x - event.ptMouse.x;
            // A width at or below the minimum is refused and ptLastMouse stays put, so the edge
            // waits there and follows again once the pointer has come back.
            if (rc.right - rc.left > GetMinWidth()) {
                // The new width is stored as the item's fixed width. The layout asked for below
                // turns it into a new column position for the rows.
                m_cxyFixed.cx = rc.right - rc.left;
                ptLastMouse = event.ptMouse;
                if (GetParent())
                    GetParent()->NeedParentUpdate();
            }
        }
        return;
    case UIEVENT_SETCURSOR: {
        RECT sep = GetThumbRect();
        if (IsEnabled() && m_bDragable && m_iSepWidth != 0 && ::PtInRect(&sep, event.ptMouse))
            ::SetCursor(::LoadCursor(nullptr, MAKEINTRESOURCE(IDC_SIZEWE)));
        else
            ::SetCursor(::LoadCursor(nullptr, MAKEINTRESOURCE(IDC_ARROW)));
        return;
    }
    case UIEVENT_MOUSEENTER:
        if (IsEnabled()) {
            m_uButtonState |= UISTATE_HOT;
            Invalidate();
        }
        return;
    case UIEVENT_MOUSELEAVE:
        if (IsEnabled()) {
            m_uButtonState &= ~UISTATE_HOT;
            Invalidate();
        }
        return;
    default:
        break;
    }
    CControlUI::DoEvent(event);
}

SIZE CListHeaderItemUI::EstimateSize(SIZE)
{
    // Without a fixed height the item is the font's height plus 14; with no manager to ask, 14
    // stands in for the font and the result is 28.
    if (m_cxyFixed.cy == 0)
        return {m_cxyFixed.cx, (m_pManager ? m_pManager->GetFontInfo(m_iFont)->tmHeight : 14) + 14};
    return m_cxyFixed;
}

void CListHeaderItemUI::PaintStatusImage(HDC hDC)
{
    // Focus events only trigger a repaint, so the focused flag is brought up to date here.
    if (IsFocused())
        m_uButtonState |= UISTATE_FOCUSED;
    else
        m_uButtonState &= ~UISTATE_FOCUSED;
    auto draw = [&](CDuiString& img) { return DrawImageOrClear(hDC, img); };
    bool drawn = false;
    // Only the strongest state's image is tried, then the normal one. A hovered, focused item
    // without a hot image thus shows the normal image and not the focused one.
    if (m_uButtonState & UISTATE_PUSHED)
        drawn = draw(m_sPushedImage);
    else if (m_uButtonState & UISTATE_HOT)
        drawn = draw(m_sHotImage);
    else if (m_uButtonState & UISTATE_FOCUSED)
        drawn = draw(m_sFocusedImage);
    if (!drawn)
        draw(m_sNormalImage);
    if (!m_sSepImage.IsEmpty()) {
        RECT sep = GetThumbRect();
        // The destination is given relative to the item's own corner, so the item's position is
        // subtracted from the separator strip.
        RECT rel{sep.left - m_rcItem.left, sep.top - m_rcItem.top, sep.right - m_rcItem.left,
                 sep.bottom - m_rcItem.top};
        wchar_t modify[64];
        std::swprintf(modify, 64, L"dest='%d,%d,%d,%d'", rel.left, rel.top, rel.right, rel.bottom);
        // A separator image that cannot be drawn is dropped, and later paints use the divider
        // colour, if there is one.
        if (!DrawImage(hDC, m_sSepImage, modify))
            m_sSepImage.Empty();
    } else if (m_iSepWidth != 0 && m_dwSepColor) {
        // A thin divider at the edge that drags.
        int x = m_iSepWidth >= 0 ? m_rcItem.right - 1 : m_rcItem.left;
        // Leaves a quarter of the height free at both ends: in an item 40 high the divider runs
        // from 10 to 30.
        int inset = (m_rcItem.bottom - m_rcItem.top) / 4;
        CRenderEngine::DrawColor(hDC, {x, m_rcItem.top + inset, x + 1, m_rcItem.bottom - inset},
                                 m_dwSepColor);
    }
}

void CListHeaderItemUI::PaintText(HDC hDC)
{
    if (m_sText.IsEmpty())
        return;
    DWORD color = DuiTextColor(m_pManager, true, m_dwTextColor, 0);
    RECT rc = m_rcItem;
    rc.left += m_rcTextPadding.left;
    rc.top += m_rcTextPadding.top;
    rc.right -= m_rcTextPadding.right;
    rc.bottom -= m_rcTextPadding.bottom;
    if (m_bShowHtml) {
        // Header text offers no places to store links, so links in it are drawn but not recorded.
        int n = 0;
        CRenderEngine::DrawHtmlText(hDC, m_pManager, rc, m_sText, color, nullptr, nullptr, n,
                                    DT_SINGLELINE | m_uTextStyle);
    } else {
        CRenderEngine::DrawText(hDC, m_pManager, rc, m_sText, color, m_iFont, DT_SINGLELINE | m_uTextStyle);
    }
}

// ---- element

LPCTSTR CListElementUI::GetClass() const
{
    return _T("ListElementUI");
}

UINT CListElementUI::GetControlFlags() const
{
    return UIFLAG_WANTRETURN;
}

LPVOID CListElementUI::GetInterface(LPCTSTR pstrName)
{
    if (std::wcscmp(pstrName, DUI_CTR_LISTITEM) == 0)
        return static_cast<IListItemUI*>(this);
    if (std::wcscmp(pstrName, _T("ListElement")) == 0)
        return static_cast<CListElementUI*>(this);
    return CControlUI::GetInterface(pstrName);
}

void CListElementUI::SetEnabled(bool bEnable)
{
    CControlUI::SetEnabled(bEnable);
    if (!IsEnabled())
        m_uButtonState = 0;
}

void CListElementUI::SetOwner(CControlUI* pOwner)
{
    // Asks for the owner interface instead of assuming a list, so any control that offers it can
    // own rows.
    m_pOwner = pOwner ? static_cast<IListOwnerUI*>(pOwner->GetInterface(DUI_CTR_LISTOWNER)) : nullptr;
}

void CListElementUI::SetVisible(bool bVisible)
{
    CControlUI::SetVisible(bVisible);
    // Hiding the selected row clears the list's selection. The flag is dropped first, so the
    // list's Select(false) on this row finds nothing left to do.
    if (!IsVisible() && m_bSelected) {
        m_bSelected = false;
        if (m_pOwner)
            m_pOwner->SelectItem(-1);
    }
}

bool CListElementUI::Select(bool bSelect)
{
    if (!IsEnabled())
        return false;
    if (bSelect == m_bSelected)
        return true;
    // The flag is set before the list is told, because the list calls Select(true) back on this
    // row; that call finds the flag set and returns. Unselecting does not notify the list, which
    // does its own bookkeeping.
    m_bSelected = bSelect;
    if (bSelect && m_pOwner)
        m_pOwner->SelectItem(m_iIndex);
    Invalidate();
    return true;
}

bool CListElementUI::Expand(bool)
{
    return false;
}

bool CListElementUI::Activate()
{
    // The notification is sent only when the base control accepts the activation.
    if (!CControlUI::Activate())
        return false;
    if (m_pManager)
        m_pManager->SendNotify(this, DUI_MSGTYPE_ITEMACTIVATE);
    return true;
}

void CListElementUI::DoEvent(TEventUI& event)
{
    if (!IsMouseEnabled() && event.Type > UIEVENT__MOUSEBEGIN && event.Type < UIEVENT__MOUSEEND) {
        if (m_pOwner)
            m_pOwner->DoEvent(event);
        else
            CControlUI::DoEvent(event);
        return;
    }
    if (event.Type == UIEVENT_DBLCLICK) {
        if (IsEnabled()) {
            if (m_pManager)
                m_pManager->SendNotify(this, DUI_MSGTYPE_ITEMDBCLICK);
            // A double click sends two notifications: the double click itself and then, through
            // Activate, the activation that Return also sends.
            Activate();
            Invalidate();
        }
        return;
    }
    if (event.Type == UIEVENT_KEYDOWN && IsEnabled() && event.chKey == VK_RETURN) {
        Activate();
        Invalidate();
        return;
    }
    if (event.Type == UIEVENT_CONTEXTMENU && IsContextMenuUsed()) {
        if (m_pManager)
            m_pManager->SendNotify(this, DUI_MSGTYPE_MENU, event.wParam, event.lParam);
        return;
    }
    // Everything else goes to the list, so arrow keys and the wheel work while a row has the focus
    // or the pointer.
    if (m_pOwner)
        m_pOwner->DoEvent(event);
    else
        CControlUI::DoEvent(event);
}

void CListElementUI::SetAttribute(LPCTSTR n, LPCTSTR v)
{
    if (std::wcscmp(n, L"selected") == 0)
        Select();
    else
        CControlUI::SetAttribute(n, v);
}

void CListElementUI::DrawItemBk(HDC hDC, const RECT&)
{
    // m_sBkImage goes in by reference, and PaintRowBk empties it if it cannot be drawn. A row
    // without an owner passes null settings and paints nothing.
    PaintRowBk(this, hDC, m_pOwner ? m_pOwner->GetListInfo() : nullptr, m_iIndex, m_uButtonState, m_bSelected,
               IsEnabled(), m_sBkImage);
}

// ---- label element

LPCTSTR CListLabelElementUI::GetClass() const
{
    return _T("ListLabelElementUI");
}

LPVOID CListLabelElementUI::GetInterface(LPCTSTR pstrName)
{
    if (std::wcscmp(pstrName, DUI_CTR_LISTLABELELEMENT) == 0)
        return static_cast<CListLabelElementUI*>(this);
    return CListElementUI::GetInterface(pstrName);
}

void CListLabelElementUI::DoEvent(TEventUI& event)
{
    if (!IsMouseEnabled() && event.Type > UIEVENT__MOUSEBEGIN && event.Type < UIEVENT__MOUSEEND) {
        if (m_pOwner)
            m_pOwner->DoEvent(event);
        else
            CListElementUI::DoEvent(event);
        return;
    }
    switch (event.Type) {
    case UIEVENT_BUTTONDOWN:
    case UIEVENT_RBUTTONDOWN:
        if (IsEnabled()) {
            // Left and right presses both select the row. The click is announced before Select, so
            // a selection notification follows it, and only if the selection changes.
            if (m_pManager)
                m_pManager->SendNotify(this, DUI_MSGTYPE_ITEMCLICK);
            Select();
            Invalidate();
        }
        return;
    case UIEVENT_MOUSEMOVE:
    case UIEVENT_BUTTONUP:
        // Moves and releases stop here and do not reach the list.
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
        break;
    }
    CListElementUI::DoEvent(event);
}

SIZE CListLabelElementUI::EstimateSize(SIZE)
{
    if (!m_pOwner)
        return {0, 0};
    TListInfoUI* info = m_pOwner->GetListInfo();
    SIZE sz = m_cxyFixed;
    // A row without a fixed height takes the list's font height plus 12 plus the vertical padding:
    // a font of 16 with no vertical padding gives 28.
    if (sz.cy == 0 && m_pManager)
        sz.cy = m_pManager->GetFontInfo(info->nFont)->tmHeight + 12 + info->rcTextPadding.top +
                info->rcTextPadding.bottom;
    return sz;
}

void CListLabelElementUI::DoPaint(HDC hDC, const RECT& rcPaint)
{
    if (!::IntersectRect(&m_rcPaint, &rcPaint, &m_rcItem))
        return;
    DrawItemBk(hDC, m_rcItem);
    DrawItemText(hDC, m_rcItem);
}

namespace {
// Shared by painting and by the tooltip's measuring, so both judge the text against the same box.
RECT RowTextBox(const RECT& item, const TListInfoUI* info)
{
    return {item.left + info->rcTextPadding.left, item.top + info->rcTextPadding.top,
            item.right - info->rcTextPadding.right, item.bottom - info->rcTextPadding.bottom};
}
} // namespace

// A tooltip set on the row wins. Otherwise the row's full text is offered, but only when the box
// is too narrow to show it.
CDuiString CListLabelElementUI::GetToolTip() const
{
    CDuiString own = CListElementUI::GetToolTip();
    if (!own.IsEmpty() || m_sText.IsEmpty() || !m_pOwner)
        return own;
    TListInfoUI* info = m_pOwner->GetListInfo();
    const RECT box = RowTextBox(m_rcItem, info);
    RECT need{0, 0, 9999, 9999};
    // The text is measured in full: ellipsis flags would shorten it, and centring or right
    // alignment would shift it within the oversized box.
    const UINT style = ((DT_SINGLELINE | info->uTextStyle) &
                        ~(DT_END_ELLIPSIS | DT_PATH_ELLIPSIS | DT_WORD_ELLIPSIS | DT_CENTER | DT_RIGHT)) |
                       DT_CALCRECT;
    int links = 0;
    if (info->bShowHtml)
        CRenderEngine::DrawHtmlText(nullptr, m_pManager, need, m_sText, 0, nullptr, nullptr, links, style);
    else
        CRenderEngine::DrawText(nullptr, m_pManager, need, m_sText, 0, info->nFont, style);
    // One pixel for pango's rounding, as the lists measure elsewhere.
    if (need.right - need.left <= box.right - box.left + 1)
        return own;
    // Markup is removed for the tooltip, which would otherwise show the tags.
    return info->bShowHtml ? CRenderEngine::HtmlPlainText(m_sText) : m_sText;
}

void CListLabelElementUI::DrawItemText(HDC hDC, const RECT&)
{
    if (m_sText.IsEmpty() || !m_pOwner)
        return;
    TListInfoUI* info = m_pOwner->GetListInfo();
    DWORD color = RowTextColor(info, m_uButtonState, IsSelected(), IsEnabled());
    RECT rc = RowTextBox(m_rcItem, info);
    if (info->bShowHtml) {
        int n = 0;
        CRenderEngine::DrawHtmlText(hDC, m_pManager, rc, m_sText, color, nullptr, nullptr, n,
                                    DT_SINGLELINE | info->uTextStyle);
    } else {
        CRenderEngine::DrawText(hDC, m_pManager, rc, m_sText, color, info->nFont,
                                DT_SINGLELINE | info->uTextStyle);
    }
}

// ---- text element (one text per column)

LPCTSTR CListTextElementUI::GetClass() const
{
    return _T("ListTextElementUI");
}

LPVOID CListTextElementUI::GetInterface(LPCTSTR pstrName)
{
    if (std::wcscmp(pstrName, DUI_CTR_LISTTEXTELEMENT) == 0)
        return static_cast<CListTextElementUI*>(this);
    return CListLabelElementUI::GetInterface(pstrName);
}

UINT CListTextElementUI::GetControlFlags() const
{
    // Cursor events are requested only while the last paint found links to hover over.
    return UIFLAG_WANTRETURN | ((IsEnabled() && m_links.count > 0) ? UIFLAG_SETCURSOR : 0);
}

LPCTSTR CListTextElementUI::GetText(int iIndex) const
{
    if (iIndex >= 0 && iIndex < static_cast<int>(m_aTexts.size()))
        return m_aTexts[iIndex];
    // Null tells DrawItemText to leave the column blank, without treating it as an error.
    return nullptr;
}

void CListTextElementUI::SetText(int iIndex, LPCTSTR pstrText)
{
    if (iIndex < 0 || iIndex >= UILIST_MAX_COLUMNS)
        return;
    // Grows the texts up to the index: setting column 2 on a new row creates three entries, the
    // first two empty. Columns at or past the maximum are ignored.
    if (static_cast<int>(m_aTexts.size()) <= iIndex)
        m_aTexts.resize(iIndex + 1);
    m_aTexts[iIndex] = pstrText;
    Invalidate();
}

void CListTextElementUI::SetOwner(CControlUI* pOwner)
{
    CListElementUI::SetOwner(pOwner);
    // A second interface of the owner, needed for the text callback. It is null when there is no
    // owner, and the row then uses its own texts.
    m_pOwnerList = pOwner ? static_cast<IListUI*>(pOwner->GetInterface(_T("IList"))) : nullptr;
}

CDuiString* CListTextElementUI::GetLinkContent(int iIndex)
{
    return m_links.Content(iIndex);
}

void CListTextElementUI::DoEvent(TEventUI& event)
{
    if (!IsMouseEnabled() && event.Type > UIEVENT__MOUSEBEGIN && event.Type < UIEVENT__MOUSEEND) {
        if (m_pOwner)
            m_pOwner->DoEvent(event);
        else
            CListLabelElementUI::DoEvent(event);
        return;
    }
    auto linkAt = [&](POINT pt) { return m_links.At(pt); };
    if (m_links.count > 0) {
        if (event.Type == UIEVENT_SETCURSOR) {
            ::SetCursor(
                ::LoadCursor(nullptr, MAKEINTRESOURCE(linkAt(event.ptMouse) >= 0 ? IDC_HAND : IDC_ARROW)));
            return;
        }
        // The link is reported on the release, with its index. The press before it has already
        // selected the row through the label's handler.
        if (event.Type == UIEVENT_BUTTONUP && IsEnabled()) {
            int i = linkAt(event.ptMouse);
            if (i >= 0) {
                if (m_pManager)
                    m_pManager->SendNotify(this, DUI_MSGTYPE_LINK, i);
                return;
            }
        }
        if (event.Type == UIEVENT_MOUSEMOVE) {
            int i = linkAt(event.ptMouse);
            // Repaints only when the pointer enters or leaves a link, not on each move. The event
            // then goes on to the label's handler.
            if (i != m_links.hover) {
                m_links.hover = i;
                Invalidate();
            }
        }
    }
    CListLabelElementUI::DoEvent(event);
}

SIZE CListTextElementUI::EstimateSize(SIZE szAvailable)
{
    return CListLabelElementUI::EstimateSize(szAvailable);
}

void CListTextElementUI::DrawItemText(HDC hDC, const RECT&)
{
    if (!m_pOwner)
        return;
    TListInfoUI* info = m_pOwner->GetListInfo();
    DWORD color = RowTextColor(info, m_uButtonState, IsSelected(), IsEnabled());
    // When a callback is set it supplies the text of the columns, and the stored texts are not
    // used, even where it returns null.
    IListCallbackUI* cb = m_pOwnerList ? m_pOwnerList->GetTextCallback() : nullptr;
    int links = 0;
    for (int i = 0; i < info->nColumns; ++i) {
        // The horizontal extent comes from the header's column and the vertical one from the row,
        // so the columns line up down the list.
        RECT rc{info->rcColumn[i].left, m_rcItem.top, info->rcColumn[i].right, m_rcItem.bottom};
        rc.left += info->rcTextPadding.left;
        rc.right -= info->rcTextPadding.right;
        rc.top += info->rcTextPadding.top;
        rc.bottom -= info->rcTextPadding.bottom;
        LPCTSTR text = cb ? cb->GetItemText(this, m_iIndex, i) : GetText(i);
        if (!text)
            continue;
        if (info->bShowHtml) {
            // Goes in as the number of free link slots and comes back as the number used. If the
            // first column used 2, the next one writes from slot 2 on with MAX_LINK - 2 left, so
            // the columns share one numbering.
            int n = CLinkSet::MAX_LINK - links;
            CRenderEngine::DrawHtmlText(hDC, m_pManager, rc, text, color, &m_links.rects[links],
                                        &m_links.targets[links], n, DT_SINGLELINE | info->uTextStyle);
            links += n;
        } else {
            CRenderEngine::DrawText(hDC, m_pManager, rc, text, color, info->nFont,
                                    DT_SINGLELINE | info->uTextStyle);
        }
    }
    // Replaces the count of the previous paint. Hit tests and the cursor flag rely on it, so links
    // respond only after the row has been painted; without markup it is 0.
    m_links.count = links;
}

// ---- container element

LPCTSTR CListContainerElementUI::GetClass() const
{
    return _T("ListContainerElementUI");
}

UINT CListContainerElementUI::GetControlFlags() const
{
    return UIFLAG_WANTRETURN;
}

LPVOID CListContainerElementUI::GetInterface(LPCTSTR pstrName)
{
    if (std::wcscmp(pstrName, DUI_CTR_LISTITEM) == 0)
        return static_cast<IListItemUI*>(this);
    if (std::wcscmp(pstrName, DUI_CTR_LISTCONTAINERELEMENT) == 0)
        return static_cast<CListContainerElementUI*>(this);
    return CHorizontalLayoutUI::GetInterface(pstrName);
}

void CListContainerElementUI::SetOwner(CControlUI* pOwner)
{
    m_pOwner = pOwner ? static_cast<IListOwnerUI*>(pOwner->GetInterface(DUI_CTR_LISTOWNER)) : nullptr;
}

void CListContainerElementUI::SetVisible(bool bVisible)
{
    CHorizontalLayoutUI::SetVisible(bVisible);
    // Works as in CListElementUI: the flag goes first, then the list's selection is cleared.
    if (!IsVisible() && m_bSelected) {
        m_bSelected = false;
        if (m_pOwner)
            m_pOwner->SelectItem(-1);
    }
}

void CListContainerElementUI::SetEnabled(bool bEnable)
{
    CControlUI::SetEnabled(bEnable);
    if (!IsEnabled())
        m_uButtonState = 0;
}

bool CListContainerElementUI::Select(bool bSelect)
{
    if (!IsEnabled())
        return false;
    if (bSelect == m_bSelected)
        return true;
    // Set before the list is told, to end the calls between list and row as in
    // CListElementUI::Select.
    m_bSelected = bSelect;
    if (bSelect && m_pOwner)
        m_pOwner->SelectItem(m_iIndex);
    Invalidate();
    return true;
}

bool CListContainerElementUI::Expand(bool)
{
    return false;
}

void CListContainerElementUI::Invalidate()
{
    CControlUI::Invalidate();
}

bool CListContainerElementUI::Activate()
{
    if (!CContainerUI::Activate())
        return false;
    if (m_pManager)
        m_pManager->SendNotify(this, DUI_MSGTYPE_ITEMACTIVATE);
    return true;
}

void CListContainerElementUI::DoEvent(TEventUI& event)
{
    if (!IsMouseEnabled() && event.Type > UIEVENT__MOUSEBEGIN && event.Type < UIEVENT__MOUSEEND) {
        if (m_pOwner)
            m_pOwner->DoEvent(event);
        else
            CHorizontalLayoutUI::DoEvent(event);
        return;
    }
    switch (event.Type) {
    case UIEVENT_DBLCLICK:
        if (IsEnabled()) {
            if (m_pManager)
                m_pManager->SendNotify(this, DUI_MSGTYPE_ITEMDBCLICK);
            Activate();
            Invalidate();
        }
        return;
    case UIEVENT_KEYDOWN:
        if (IsEnabled() && event.chKey == VK_RETURN) {
            Activate();
            Invalidate();
            return;
        }
        break;
    case UIEVENT_BUTTONDOWN:
    case UIEVENT_RBUTTONDOWN:
        // Selects on either button, like a label row, and announces the click before the selection
        // changes.
        if (IsEnabled()) {
            if (m_pManager)
                m_pManager->SendNotify(this, DUI_MSGTYPE_ITEMCLICK);
            Select();
            Invalidate();
        }
        return;
    case UIEVENT_BUTTONUP:
    case UIEVENT_MOUSEMOVE:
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
    case UIEVENT_CONTEXTMENU:
        // If the menu is not in use or there is no manager, the event goes on to the list instead
        // of ending here.
        if (IsContextMenuUsed() && m_pManager) {
            m_pManager->SendNotify(this, DUI_MSGTYPE_MENU, event.wParam, event.lParam);
            return;
        }
        break;
    default:
        break;
    }
    if (m_pOwner)
        m_pOwner->DoEvent(event);
    else
        CHorizontalLayoutUI::DoEvent(event);
}

void CListContainerElementUI::SetAttribute(LPCTSTR n, LPCTSTR v)
{
    if (std::wcscmp(n, L"selected") == 0)
        Select();
    else
        CHorizontalLayoutUI::SetAttribute(n, v);
}

void CListContainerElementUI::DoPaint(HDC hDC, const RECT& rcPaint)
{
    if (!::IntersectRect(&m_rcPaint, &rcPaint, &m_rcItem))
        return;
    // The background goes down first, so that the child controls painted by the layout lie on top
    // of it.
    DrawItemBk(hDC, m_rcItem);
    CHorizontalLayoutUI::DoPaint(hDC, rcPaint);
}

// Empty because this kind of row shows its content through child controls.
void CListContainerElementUI::DrawItemText(HDC, const RECT&) {}

void CListContainerElementUI::DrawItemBk(HDC hDC, const RECT&)
{
    PaintRowBk(this, hDC, m_pOwner ? m_pOwner->GetListInfo() : nullptr, m_iIndex, m_uButtonState, m_bSelected,
               IsEnabled(), m_sBkImage);
}

} // namespace DuiLib
