/*
 * Keeps a list of child controls, gives them rectangles, paints them, finds them and scrolls them.
 * The layouts differ mainly in SetPos: each places its children inside ChildArea, and all but the
 * tab layout and the plain container then hand the content size to ProcessScrollBar, which may
 * show or hide a bar and run SetPos once more. A scroll bar holds just an offset and a range.
 * Input on it goes to its owner, whose SetScrollPos stores the clamped offset back in the bar and
 * moves the children to match.
 */
#include "platform/dui/UIContainer.h"
#include "platform/dui/UIScrollBar.h"

#include <algorithm>
#include <cstdlib>
#include <cwchar>

namespace DuiLib {

CContainerUI::CContainerUI() = default;

// RemoveAll runs as this class's version here, since overrides are gone by the time a base
// destructor executes.
CContainerUI::~CContainerUI()
{
    // With delayed cleanup off, RemoveAll deletes auto-destroyed children at once instead of
    // queueing them with the manager.
    m_bDelayedDestroy = false;
    RemoveAll();
    // The bars are not in m_items, so RemoveAll does not reach them. Either may be null, which
    // delete accepts.
    delete m_pVerticalScrollBar;
    delete m_pHorizontalScrollBar;
}

LPCTSTR CContainerUI::GetClass() const
{
    return _T("ContainerUI");
}

// The result is a void pointer, so each branch casts to the exact type asked for first; with
// several base classes the address can differ. A caller must cast back to that same type. Names
// compare case-sensitively, and unknown ones go up to the base class.
LPVOID CContainerUI::GetInterface(LPCTSTR pstrName)
{
    if (std::wcscmp(pstrName, _T("IContainer")) == 0)
        return static_cast<IContainerUI*>(this);
    if (std::wcscmp(pstrName, DUI_CTR_CONTAINER) == 0)
        return static_cast<CContainerUI*>(this);
    return CControlUI::GetInterface(pstrName);
}

// An index out of range gives null instead of failing; RemoveAt and FindSelectable rely on that.
CControlUI* CContainerUI::GetItemAt(int iIndex) const
{
    if (iIndex < 0 || iIndex >= static_cast<int>(m_items.size()))
        return nullptr;
    return m_items[iIndex];
}

// Linear search by pointer. The pointer is only compared, not dereferenced, and -1 means it is not
// a child.
int CContainerUI::GetItemIndex(CControlUI* pControl) const
{
    auto it = std::find(m_items.begin(), m_items.end(), pControl);
    return it == m_items.end() ? -1 : static_cast<int>(it - m_items.begin());
}

// iIndex is the final position, because the control is taken out before it is put back. With A B C
// D, moving A to 2 erases it to leave B C D and inserts it to give B C A D. An index equal to the
// count is refused.
bool CContainerUI::SetItemIndex(CControlUI* pControl, int iIndex)
{
    int cur = GetItemIndex(pControl);
    if (cur < 0 || iIndex < 0 || iIndex >= static_cast<int>(m_items.size()))
        return false;
    m_items.erase(m_items.begin() + cur);
    m_items.insert(m_items.begin() + iIndex, pControl);
    NeedUpdate();
    return true;
}

int CContainerUI::GetCount() const
{
    return static_cast<int>(m_items.size());
}

// Fails only for null. A hidden container skips the layout request.
bool CContainerUI::Add(CControlUI* pControl)
{
    if (!pControl)
        return false;
    AddWithoutLayout(pControl);
    if (IsVisible())
        NeedUpdate();
    return true;
}

// Lists a child without asking for layout, so a caller can add many and request one update
// afterwards. pControl must not be null, as there is no check here.
void CContainerUI::AddWithoutLayout(CControlUI* pControl)
{
    // Without a manager only the parent link is set; the child receives its manager later, when
    // SetManager runs through m_items.
    if (m_pManager)
        m_pManager->InitControls(pControl, this);
    else
        pControl->SetManager(nullptr, this, false);
    // A child joining a hidden container is marked hidden internally, leaving its own visible
    // setting to SetVisible. Showing the container passes the new state down again.
    if (!IsVisible())
        pControl->SetInternVisible(false);
    m_items.push_back(pControl);
}

// iIndex may equal the count, which appends. Null or any other index outside the list is refused
// before the control is touched.
bool CContainerUI::AddAt(CControlUI* pControl, int iIndex)
{
    if (!pControl)
        return false;
    if (iIndex < 0 || iIndex > static_cast<int>(m_items.size()))
        return false;
    if (m_pManager)
        m_pManager->InitControls(pControl, this);
    else
        pControl->SetManager(nullptr, this, false);
    if (IsVisible())
        NeedUpdate();
    else
        pControl->SetInternVisible(false);
    m_items.insert(m_items.begin() + iIndex, pControl);
    return true;
}

// The qualified calls bypass overrides, so the search and the removal both work on m_items and
// agree about the index.
bool CContainerUI::Remove(CControlUI* pControl, bool bDoNotDestroy)
{
    int i = CContainerUI::GetItemIndex(pControl);
    if (i < 0)
        return false;
    return CContainerUI::RemoveAt(i, bDoNotDestroy);
}

// A removed child is either deleted, queued for delayed cleanup, or kept. It is kept when the
// caller asks for that or auto-destroy is off; the manager then gets ReapTree for it and the
// control stays alive, for the caller to own.
bool CContainerUI::RemoveAt(int iIndex, bool bDoNotDestroy)
{
    // This container's own children, whatever a derived class lists.
    CControlUI* pControl = CContainerUI::GetItemAt(iIndex);
    if (!pControl)
        return false;
    // Unlisted before it is destroyed, so m_items never holds a pointer to a deleted control.
    m_items.erase(m_items.begin() + iIndex);
    if (!bDoNotDestroy && m_bAutoDestroy) {
        if (m_bDelayedDestroy && m_pManager)
            m_pManager->AddDelayedCleanup(pControl);
        else
            delete pControl;
    } else if (m_pManager) {
        m_pManager->ReapTree(pControl);
    }
    NeedUpdate();
    return true;
}

void CContainerUI::RemoveAll()
{
    // The list moves to a local first, so code that calls back into this container while a child
    // is destroyed finds it empty rather than half deleted.
    auto items = std::move(m_items);
    // A moved-from vector is valid but its content is unspecified; clear makes it certainly empty.
    m_items.clear();
    for (CControlUI* c : items) {
        if (m_bAutoDestroy) {
            if (m_bDelayedDestroy && m_pManager)
                m_pManager->AddDelayedCleanup(c);
            else
                delete c;
        } else if (m_pManager) {
            m_pManager->ReapTree(c);
        }
    }
    NeedUpdate();
}

// A separator of either sign asks for cursor events, which DoSeparatorEvent answers with a resize
// cursor.
UINT CContainerUI::GetControlFlags() const
{
    return m_iSepWidth != 0 || m_iSepHeight != 0 ? UIFLAG_SETCURSOR : 0;
}

// The sign picks the edge and the magnitude the thickness. For an item from x 100 to 300, a width
// of 4 gives 296 to 300 at the right, and -4 gives 100 to 104 at the left. Width takes precedence
// over height, and with both zero the rectangle is empty.
RECT CContainerUI::SeparatorRect() const
{
    RECT rc = m_rcItem;
    if (m_iSepWidth > 0)
        rc.left = rc.right - m_iSepWidth;
    else if (m_iSepWidth < 0)
        rc.right = rc.left - m_iSepWidth;
    else if (m_iSepHeight > 0)
        rc.top = rc.bottom - m_iSepHeight;
    else if (m_iSepHeight < 0)
        rc.bottom = rc.top - m_iSepHeight;
    else
        return RECT{0, 0, 0, 0};
    return rc;
}

// Lets the user resize this container by dragging its edge strip. True means the event is consumed
// and DoEvent must stop; a press outside the strip, or a move or release with no drag running,
// returns false and takes the normal route.
bool CContainerUI::DoSeparatorEvent(TEventUI& event)
{
    if (m_iSepWidth == 0 && m_iSepHeight == 0)
        return false;
    const bool across = m_iSepWidth != 0;
    const RECT grip = SeparatorRect();
    switch (event.Type) {
    case UIEVENT_BUTTONDOWN:
    case UIEVENT_DBLCLICK:
        if (!IsEnabled() || !::PtInRect(&grip, event.ptMouse))
            return false;
        m_bSepDragged = true;
        m_ptSepFrom = event.ptMouse;
        // The size and mouse point at the press are kept, and each move is measured from them.
        // Measuring from the previous move would lose distance whenever the size hits a limit.
        m_iSepFromSize = across ? m_rcItem.right - m_rcItem.left : m_rcItem.bottom - m_rcItem.top;
        return true;
    case UIEVENT_MOUSEMOVE: {
        if (!m_bSepDragged)
            return false;
        // A strip on the right or bottom edge grows the container as the mouse moves away from the
        // origin; one on the left or top edge does the reverse. From size 200 with a strip of -4,
        // a move of -30 gives 230.
        const int sign = (across ? m_iSepWidth : m_iSepHeight) > 0 ? 1 : -1;
        const int moved = across ? event.ptMouse.x - m_ptSepFrom.x : event.ptMouse.y - m_ptSepFrom.y;
        int size = m_iSepFromSize + sign * moved;
        // The grip stays in reach, and the parent keeps room for the
        // neighbours: a quarter of it, at most 200 pixels.
        int most = across ? GetMaxWidth() : GetMaxHeight();
        if (m_pParent) {
            const RECT parent = m_pParent->GetPos();
            const int room = across ? parent.right - parent.left : parent.bottom - parent.top;
            // A parent 1000 wide keeps back 200, so the size may reach 800; one 400 wide keeps
            // back 100, so the limit is 300.
            most = std::min(most, room - std::min(room / 4, 200));
        }
        // Twice the strip's thickness is the floor even when the minimum size is smaller, so the
        // strip cannot cover the whole control.
        const int least = std::max(across ? GetMinWidth() : GetMinHeight(),
                                   2 * std::abs(across ? m_iSepWidth : m_iSepHeight));
        // The lower limit is applied last, so it wins when the parent is too small for both limits
        // to hold.
        size = std::max(least, std::min(size, most));
        if (across)
            SetFixedWidth(size);
        else
            SetFixedHeight(size);
        return true;
    }
    case UIEVENT_BUTTONUP:
        if (!m_bSepDragged)
            return false;
        m_bSepDragged = false;
        // Listeners hear of the new size once, on release, not on each move.
        if (m_pManager)
            m_pManager->SendNotify(this, DUI_MSGTYPE_SEPARATORMOVED);
        return true;
    case UIEVENT_SETCURSOR:
        // During a drag the resize cursor stays even if the pointer runs ahead of the strip.
        if (!m_bSepDragged && !::PtInRect(&grip, event.ptMouse))
            return false;
        ::SetCursor(::LoadCursor(nullptr, MAKEINTRESOURCE(across ? IDC_SIZEWE : IDC_SIZENS)));
        return true;
    default:
        return false;
    }
}

// The order of the steps decides who gets an event: the separator first, then the parent for mouse
// events this container does not take, then focus, then scrolling, and last the base class. Each
// step that handles the event returns.
void CContainerUI::DoEvent(TEventUI& event)
{
    if (DoSeparatorEvent(event))
        return;
    // The two markers bound the mouse events, so a mouse-disabled container passes those up and
    // still handles keys and focus itself.
    if (!IsMouseEnabled() && event.Type > UIEVENT__MOUSEBEGIN && event.Type < UIEVENT__MOUSEEND) {
        if (m_pParent)
            m_pParent->DoEvent(event);
        else
            CControlUI::DoEvent(event);
        return;
    }
    if (event.Type == UIEVENT_SETFOCUS || event.Type == UIEVENT_KILLFOCUS) {
        m_bFocused = event.Type == UIEVENT_SETFOCUS;
        return;
    }
    // Keys and the wheel scroll vertically only while the vertical bar is both visible and
    // enabled. Keys not listed in the switch fall through to the base class.
    if (m_pVerticalScrollBar && m_pVerticalScrollBar->IsVisible() && m_pVerticalScrollBar->IsEnabled()) {
        if (event.Type == UIEVENT_KEYDOWN) {
            switch (event.chKey) {
            case VK_DOWN:
                LineDown();
                return;
            case VK_UP:
                LineUp();
                return;
            case VK_NEXT:
                PageDown();
                return;
            case VK_PRIOR:
                PageUp();
                return;
            case VK_HOME:
                HomeUp();
                return;
            case VK_END:
                EndDown();
                return;
            }
        } else if (event.Type == UIEVENT_SCROLLWHEEL) {
            // The low word of wParam tells the direction: SB_LINEUP is up, and any other value
            // counts as down.
            if (LOWORD(event.wParam) == SB_LINEUP)
                LineUp();
            else
                LineDown();
            return;
        }
    } else if (m_pHorizontalScrollBar && m_pHorizontalScrollBar->IsVisible() &&
               m_pHorizontalScrollBar->IsEnabled() && event.Type == UIEVENT_SCROLLWHEEL) {
        // The wheel scrolls sideways only when there is no usable vertical bar, since the branch
        // above takes it first.
        if (LOWORD(event.wParam) == SB_LINEUP)
            LineLeft();
        else
            LineRight();
        return;
    }
    CControlUI::DoEvent(event);
}

// Children receive the result of IsVisible rather than bVisible, so they follow the container's
// effective state and not just the flag set here. An unchanged flag returns early and spares the
// walk through the children.
void CContainerUI::SetVisible(bool bVisible)
{
    if (m_bVisible == bVisible)
        return;
    CControlUI::SetVisible(bVisible);
    for (CControlUI* c : m_items)
        c->SetInternVisible(IsVisible());
}

// Carries an ancestor's visibility down the tree; a child that is itself a container repeats this
// for its own children.
void CContainerUI::SetInternVisible(bool bVisible)
{
    CControlUI::SetInternVisible(bVisible);
    if (m_items.empty())
        return;
    for (CControlUI* c : m_items)
        c->SetInternVisible(IsVisible());
}

// The bars are not listed children, so they have to be switched separately.
void CContainerUI::SetMouseEnabled(bool bEnabled)
{
    if (m_pVerticalScrollBar)
        m_pVerticalScrollBar->SetMouseEnabled(bEnabled);
    if (m_pHorizontalScrollBar)
        m_pHorizontalScrollBar->SetMouseEnabled(bEnabled);
    CControlUI::SetMouseEnabled(bEnabled);
}

void CContainerUI::SetInset(RECT rcInset)
{
    m_rcInset = rcInset;
    NeedUpdate();
}

void CContainerUI::SetChildPadding(int iPadding)
{
    m_iChildPadding = iPadding;
    NeedUpdate();
}

// Starts at iIndex, itself included, and scans one way without wrapping. The start is clamped, so
// with 5 rows an index of 9 begins at 4. A row counts only if it exposes the ListItem interface
// and is visible and enabled; -1 means none was found.
int CContainerUI::FindSelectable(int iIndex, bool bForward) const
{
    int n = GetCount();
    if (n == 0)
        return -1;
    iIndex = std::clamp(iIndex, 0, n - 1);
    // Through the virtual accessors: a list answers with its body's rows.
    auto selectable = [&](int i) {
        CControlUI* c = GetItemAt(i);
        return c && c->GetInterface(_T("ListItem")) != nullptr && c->IsVisible() && c->IsEnabled();
    };
    if (bForward) {
        for (int i = iIndex; i < n; ++i)
            if (selectable(i))
                return i;
        return -1;
    }
    for (int i = iIndex; i >= 0; --i)
        if (selectable(i))
            return i;
    return -1;
}

// The item rectangle less the inset and less each visible bar's thickness. An item from 0 to 200
// with insets of 10 and a vertical bar 8 wide leaves 10 to 182. Showing or hiding a bar therefore
// changes the result, which is why ProcessScrollBar lays out again.
RECT CContainerUI::ChildArea() const
{
    RECT rc = m_rcItem;
    rc.left += m_rcInset.left;
    rc.top += m_rcInset.top;
    rc.right -= m_rcInset.right;
    rc.bottom -= m_rcInset.bottom;
    if (m_pVerticalScrollBar && m_pVerticalScrollBar->IsVisible())
        rc.right -= m_pVerticalScrollBar->GetFixedWidth();
    if (m_pHorizontalScrollBar && m_pHorizontalScrollBar->IsVisible())
        rc.bottom -= m_pHorizontalScrollBar->GetFixedHeight();
    return rc;
}

// Lists candidate child indexes for a rectangle, in child order. This default ignores the
// rectangle and lists every child, which is allowed because painting and hit testing still check
// each one; a layout that knows its geometry can list fewer.
void CContainerUI::ChildrenIn(const RECT&, std::vector<int>& out) const
{
    out.resize(m_items.size());
    for (size_t i = 0; i < m_items.size(); ++i)
        out[i] = static_cast<int>(i);
}

// Without a layout of its own, the container gives every visible, non-floating child the whole
// child area, so they lie on top of one another.
void CContainerUI::SetPos(RECT rc, bool bNeedInvalidate)
{
    CControlUI::SetPos(rc, bNeedInvalidate);
    if (m_items.empty())
        return;
    RECT area = ChildArea();
    for (size_t i = 0; i < m_items.size(); ++i) {
        CControlUI* c = m_items[i];
        if (!c->IsVisible())
            continue;
        if (c->IsFloat())
            SetFloatPos(static_cast<int>(i));
        else
            c->SetPos(area, false);
    }
}

// Shifts the existing rectangles without a new layout. Hidden children and hidden bars keep their
// old position until they are placed again.
void CContainerUI::Move(SIZE szOffset, bool bNeedInvalidate)
{
    CControlUI::Move(szOffset, bNeedInvalidate);
    if (m_pVerticalScrollBar && m_pVerticalScrollBar->IsVisible())
        m_pVerticalScrollBar->Move(szOffset, false);
    if (m_pHorizontalScrollBar && m_pHorizontalScrollBar->IsVisible())
        m_pHorizontalScrollBar->Move(szOffset, false);
    for (CControlUI* c : m_items)
        if (c->IsVisible())
            c->Move(szOffset, false);
}

// Offsets of zero or more count from the left or top edge, negative ones from the right or bottom.
// With the item's right edge at 500, an offset of -20 and a width of 100, the child spans 380 to
// 480. The item rectangle is used, not ChildArea, so neither inset nor scrolling moves a floating
// child.
void CContainerUI::SetFloatPos(int iIndex)
{
    CControlUI* c = CContainerUI::GetItemAt(iIndex);
    if (!c || !c->IsVisible() || !c->IsFloat())
        return;
    SIZE xy = c->GetFixedXY();
    SIZE sz{c->GetFixedWidth(), c->GetFixedHeight()};
    RECT r{};
    if (xy.cx >= 0) {
        r.left = m_rcItem.left + xy.cx;
        r.right = r.left + sz.cx;
    } else {
        r.right = m_rcItem.right + xy.cx;
        r.left = r.right - sz.cx;
    }
    if (xy.cy >= 0) {
        r.top = m_rcItem.top + xy.cy;
        r.bottom = r.top + sz.cy;
    } else {
        r.bottom = m_rcItem.bottom + xy.cy;
        r.top = r.bottom - sz.cy;
    }
    // Declared before the SetPos call so that it is alive while that call runs.
    DuiFloatLayout placing;
    c->SetPos(r, false);
}

// Paints from back to front: the control itself, ordinary children, floating children, then the
// bars. FindControl searches in the matching order, so a change here needs one there.
void CContainerUI::DoPaint(HDC hDC, const RECT& rcPaint)
{
    RECT rcTemp{};
    if (!::IntersectRect(&rcTemp, &rcPaint, &m_rcItem))
        return;
    CRenderClip clip;
    CRenderClip::GenerateClip(hDC, rcTemp, clip);
    CControlUI::DoPaint(hDC, rcPaint);
    if (!m_items.empty()) {
        RECT rc = ChildArea();
        RECT rcArea{};
        std::vector<int> idx;
        // Fetched before the area test because the floating pass below uses the same list even
        // when no part of the child area needs painting.
        ChildrenIn(rcPaint, idx);
        if (::IntersectRect(&rcArea, &rcPaint, &rc)) {
            // This clip belongs to the inner block and ends with it, before the floating children
            // are painted.
            CRenderClip childClip;
            CRenderClip::GenerateClip(hDC, rcArea, childClip);
            for (int i : idx) {
                CControlUI* c = m_items[i];
                if (!c->IsVisible() || c->IsFloat())
                    continue;
                RECT pos = c->GetPos();
                // A child must touch both the dirty rectangle and the child area. A row scrolled
                // out of view can still have a rectangle that meets the dirty part under the
                // inset.
                if (!::IntersectRect(&rcTemp, &rcPaint, &pos) || !::IntersectRect(&rcTemp, &rc, &pos))
                    continue;
                c->DoPaint(hDC, rcPaint);
            }
        }
        // Floating children may cover the inset; they clip to the item only.
        for (int i : idx) {
            CControlUI* c = m_items[i];
            if (!c->IsVisible() || !c->IsFloat())
                continue;
            RECT pos = c->GetPos();
            if (!::IntersectRect(&rcTemp, &rcPaint, &pos) || !::IntersectRect(&rcTemp, &m_rcItem, &pos))
                continue;
            c->DoPaint(hDC, rcPaint);
        }
    }
    if (m_pVerticalScrollBar && m_pVerticalScrollBar->IsVisible()) {
        RECT p = m_pVerticalScrollBar->GetPos();
        if (::IntersectRect(&rcTemp, &rcPaint, &p))
            m_pVerticalScrollBar->DoPaint(hDC, rcPaint);
    }
    if (m_pHorizontalScrollBar && m_pHorizontalScrollBar->IsVisible()) {
        RECT p = m_pHorizontalScrollBar->GetPos();
        if (::IntersectRect(&rcTemp, &rcPaint, &p))
            m_pHorizontalScrollBar->DoPaint(hDC, rcPaint);
    }
}

// Attribute names must match exactly, and those not handled here go to the base class.
// EnableScrollBar takes the wanted state of both bars, so every branch passes the other bar's
// present state to leave it alone.
void CContainerUI::SetAttribute(LPCTSTR n, LPCTSTR v)
{
    std::wstring name(n);
    if (name == L"inset")
        SetInset(DuiParseRect(v));
    else if (name == L"sepwidth")
        SetSepWidth(static_cast<int>(std::wcstol(v, nullptr, 10)));
    else if (name == L"sepheight")
        SetSepHeight(static_cast<int>(std::wcstol(v, nullptr, 10)));
    else if (name == L"mousechild")
        SetMouseChildEnabled(DuiParseBool(v));
    else if (name == L"vscrollbar")
        EnableScrollBar(DuiParseBool(v), m_pHorizontalScrollBar != nullptr);
    else if (name == L"vscrollbarstyle") {
        // The bar is created first if needed, so the style has something to apply to. The
        // horizontal style below does the same.
        EnableScrollBar(true, m_pHorizontalScrollBar != nullptr);
        m_pVerticalScrollBar->ApplyAttributeList(v);
    } else if (name == L"hscrollbar")
        EnableScrollBar(m_pVerticalScrollBar != nullptr, DuiParseBool(v));
    else if (name == L"hscrollbarstyle") {
        EnableScrollBar(m_pVerticalScrollBar != nullptr, true);
        m_pHorizontalScrollBar->ApplyAttributeList(v);
    } else if (name == L"childpadding")
        SetChildPadding(static_cast<int>(std::wcstol(v, nullptr, 10)));
    else if (name == L"scrollstepsize")
        m_nScrollStepSize = static_cast<int>(std::wcstol(v, nullptr, 10));
    else if (name == L"autodestroy")
        SetAutoDestroy(DuiParseBool(v));
    else if (name == L"delayeddestroy")
        SetDelayedDestroy(DuiParseBool(v));
    else
        CControlUI::SetAttribute(n, v);
}

// Children added before there was a manager receive it here. Each one gets this container as its
// parent, while pParent is for the container alone.
void CContainerUI::SetManager(CPaintManagerUI* pManager, CControlUI* pParent, bool bInit)
{
    for (CControlUI* c : m_items)
        c->SetManager(pManager, this, bInit);
    if (m_pVerticalScrollBar)
        m_pVerticalScrollBar->SetManager(pManager, this, bInit);
    if (m_pHorizontalScrollBar)
        m_pHorizontalScrollBar->SetManager(pManager, this, bInit);
    CControlUI::SetManager(pManager, pParent, bInit);
}

// Tests the container's own state first, then the bars, then the children, and tests the container
// itself either before or after them depending on UIFIND_ME_FIRST. For a hit test pData must point
// to a POINT; otherwise it is just passed on to Proc.
CControlUI* CContainerUI::FindControl(FINDCONTROLPROC Proc, LPVOID pData, UINT uFlags)
{
    if ((uFlags & UIFIND_VISIBLE) && !IsVisible())
        return nullptr;
    if ((uFlags & UIFIND_ENABLED) && !IsEnabled())
        return nullptr;
    if (uFlags & UIFIND_HITTEST) {
        if (!::PtInRect(&m_rcItem, *static_cast<LPPOINT>(pData)))
            return nullptr;
        // With mouse children off, a hit can only land on a bar or on the container itself; the
        // children are not searched.
        if (!m_bMouseChildEnabled) {
            CControlUI* r = nullptr;
            if (m_pVerticalScrollBar)
                r = m_pVerticalScrollBar->FindControl(Proc, pData, uFlags);
            if (!r && m_pHorizontalScrollBar)
                r = m_pHorizontalScrollBar->FindControl(Proc, pData, uFlags);
            if (r)
                return r;
            return CControlUI::FindControl(Proc, pData, uFlags);
        }
    }
    if (uFlags & UIFIND_ME_FIRST) {
        if (CControlUI* r = CControlUI::FindControl(Proc, pData, uFlags))
            return r;
    }
    CControlUI* r = nullptr;
    // Bars come before children because they are painted over them.
    if (m_pVerticalScrollBar)
        r = m_pVerticalScrollBar->FindControl(Proc, pData, uFlags);
    if (!r && m_pHorizontalScrollBar)
        r = m_pHorizontalScrollBar->FindControl(Proc, pData, uFlags);
    if (r)
        return r;
    if (uFlags & UIFIND_HITTEST) {
        POINT pt = *static_cast<LPPOINT>(pData);
        RECT area = ChildArea();
        std::vector<int> idx;
        // One pixel wide and high, because rectangles exclude their right and bottom edges and an
        // empty probe would overlap nothing.
        RECT probe{pt.x, pt.y, pt.x + 1, pt.y + 1};
        ChildrenIn(probe, idx);
        // Later children are painted on top, so they are hit first.
        for (auto it = idx.rbegin(); it != idx.rend(); ++it) {
            CControlUI* c = m_items[*it];
            // Outside the child area only floating children can be hit. This keeps a partly
            // scrolled row from taking clicks that land on the inset.
            if (!c->IsFloat() && !::PtInRect(&area, pt))
                continue;
            if ((r = c->FindControl(Proc, pData, uFlags)) != nullptr) {
                // A match that takes no mouse input is passed over so that a control beneath it
                // gets its chance.
                if (!r->IsMouseEnabled())
                    continue;
                return r;
            }
        }
    } else if (uFlags & UIFIND_TOP_FIRST) {
        for (auto it = m_items.rbegin(); it != m_items.rend(); ++it)
            if ((r = (*it)->FindControl(Proc, pData, uFlags)) != nullptr)
                return r;
    } else {
        for (CControlUI* c : m_items)
            if ((r = c->FindControl(Proc, pData, uFlags)) != nullptr)
                return r;
    }
    // Tested last in this mode, so a matching child is preferred to the container.
    if (!(uFlags & UIFIND_ME_FIRST))
        r = CControlUI::FindControl(Proc, pData, uFlags);
    return r;
}

// Needs a manager for the lookup by name; without one nothing is found, and the helpers below
// report failure.
CControlUI* CContainerUI::FindSubControl(LPCTSTR pstrSubControlName)
{
    return m_pManager ? m_pManager->FindSubControlByName(this, pstrSubControlName) : nullptr;
}

// Shared by the setters below: runs change on the named control if it exists. The result says
// whether the control was found, not whether its value differed.
template <class Change> bool CContainerUI::WithSubControl(LPCTSTR name, Change change)
{
    CControlUI* c = FindSubControl(name);
    if (!c)
        return false;
    change(c);
    return true;
}

bool CContainerUI::SetSubControlText(LPCTSTR name, LPCTSTR text)
{
    return WithSubControl(name, [&](CControlUI* c) { c->SetText(text); });
}

bool CContainerUI::SetSubControlFixedHeight(LPCTSTR name, int cy)
{
    return WithSubControl(name, [&](CControlUI* c) { c->SetFixedHeight(cy); });
}

bool CContainerUI::SetSubControlFixedWdith(LPCTSTR name, int cx)
{
    return WithSubControl(name, [&](CControlUI* c) { c->SetFixedWidth(cx); });
}

bool CContainerUI::SetSubControlUserData(LPCTSTR name, LPCTSTR text)
{
    return WithSubControl(name, [&](CControlUI* c) { c->SetUserData(text); });
}

// A name that is not found gives an empty string, which looks the same as a control with no text.
CDuiString CContainerUI::GetSubControlText(LPCTSTR name)
{
    CControlUI* c = FindSubControl(name);
    return c ? c->GetText() : CDuiString();
}

// A missing or hidden bar counts as offset 0, whatever value the bar still holds, so layouts can
// subtract the result without checking for bars.
SIZE CContainerUI::GetScrollPos() const
{
    SIZE sz{0, 0};
    if (m_pVerticalScrollBar && m_pVerticalScrollBar->IsVisible())
        sz.cy = m_pVerticalScrollBar->GetScrollPos();
    if (m_pHorizontalScrollBar && m_pHorizontalScrollBar->IsVisible())
        sz.cx = m_pHorizontalScrollBar->GetScrollPos();
    return sz;
}

SIZE CContainerUI::GetScrollRange() const
{
    SIZE sz{0, 0};
    if (m_pVerticalScrollBar && m_pVerticalScrollBar->IsVisible())
        sz.cy = m_pVerticalScrollBar->GetScrollRange();
    if (m_pHorizontalScrollBar && m_pHorizontalScrollBar->IsVisible())
        sz.cx = m_pHorizontalScrollBar->GetScrollRange();
    return sz;
}

// Stores the offset in the bars, then lays out again if it really changed.
void CContainerUI::SetScrollPos(SIZE szPos)
{
    SIZE old = CContainerUI::GetScrollPos();
    if (m_pVerticalScrollBar && m_pVerticalScrollBar->IsVisible())
        m_pVerticalScrollBar->SetScrollPos(szPos.cy);
    if (m_pHorizontalScrollBar && m_pHorizontalScrollBar->IsVisible())
        m_pHorizontalScrollBar->SetScrollPos(szPos.cx);
    // Read back because the bar clamps the request. At the end of the range a further step leaves
    // the offset as it was, and the function returns without layout or notification.
    SIZE now = CContainerUI::GetScrollPos();
    if (now.cx == old.cx && now.cy == old.cy)
        return;
    // Lay out again from the new offset; rows outside the view are skipped.
    SetPos(m_rcItem, false);
    Invalidate();
    // The notification carries the distances moved, vertical first, not the new offsets.
    if (m_pManager)
        m_pManager->SendNotify(this, DUI_MSGTYPE_SCROLL, now.cy - old.cy, now.cx - old.cx);
}

namespace {
// A positive configured step is used as it is. Otherwise a line is the default font's height plus
// 8, or 12 + 8 = 20 without a manager.
int LineStep(CPaintManagerUI* pm, int step)
{
    if (step > 0)
        return step;
    int h = pm ? pm->GetDefaultFontInfo()->tmHeight : 12;
    return h + 8;
}
} // namespace

// Adds to the present offset without checking limits; the bar clamps the sum. Every line, page,
// home and end method goes through here.
void CContainerUI::ScrollBy(int dx, int dy)
{
    SIZE sz = GetScrollPos();
    SetScrollPos({sz.cx + dx, sz.cy + dy});
}

// At least 1, so a page step still moves when the inset and bars use up the whole width.
int CContainerUI::ViewWidth() const
{
    RECT a = ChildArea();
    return std::max<int>(a.right - a.left, 1);
}

int CContainerUI::ViewHeight() const
{
    RECT a = ChildArea();
    return std::max<int>(a.bottom - a.top, 1);
}

void CContainerUI::LineUp()
{
    ScrollBy(0, -LineStep(m_pManager, m_nScrollStepSize));
}

void CContainerUI::LineDown()
{
    ScrollBy(0, LineStep(m_pManager, m_nScrollStepSize));
}

void CContainerUI::PageUp()
{
    ScrollBy(0, -ViewHeight());
}

void CContainerUI::PageDown()
{
    ScrollBy(0, ViewHeight());
}

void CContainerUI::HomeUp()
{
    ScrollBy(0, -GetScrollPos().cy);
}

// The range is the largest offset, so the difference lands exactly on the end: range 500 at offset
// 120 scrolls by 380.
void CContainerUI::EndDown()
{
    ScrollBy(0, GetScrollRange().cy - GetScrollPos().cy);
}

void CContainerUI::LineLeft()
{
    ScrollBy(-LineStep(m_pManager, m_nScrollStepSize), 0);
}

void CContainerUI::LineRight()
{
    ScrollBy(LineStep(m_pManager, m_nScrollStepSize), 0);
}

void CContainerUI::PageLeft()
{
    ScrollBy(-ViewWidth(), 0);
}

void CContainerUI::PageRight()
{
    ScrollBy(ViewWidth(), 0);
}

void CContainerUI::HomeLeft()
{
    ScrollBy(-GetScrollPos().cx, 0);
}

void CContainerUI::EndRight()
{
    ScrollBy(GetScrollRange().cx - GetScrollPos().cx, 0);
}

// Takes the wanted state of both bars. A bar that exists and stays wanted is left untouched and
// keeps its offset and style; only a difference creates or deletes one.
void CContainerUI::EnableScrollBar(bool bEnableVertical, bool bEnableHorizontal)
{
    if (bEnableVertical && !m_pVerticalScrollBar) {
        m_pVerticalScrollBar = new CScrollBarUI;
        m_pVerticalScrollBar->SetOwner(this);
        m_pVerticalScrollBar->SetManager(m_pManager, nullptr, false);
        // Starts hidden; ProcessScrollBar shows it once the content is larger than the view.
        m_pVerticalScrollBar->SetVisible(false);
        if (m_pManager) {
            // The defaults are applied at creation, so a style set by the caller afterwards
            // overrides them.
            LPCTSTR def = m_pManager->GetDefaultAttributeList(_T("VScrollBar"));
            if (def)
                m_pVerticalScrollBar->ApplyAttributeList(def);
        }
    } else if (!bEnableVertical && m_pVerticalScrollBar) {
        delete m_pVerticalScrollBar;
        // Null is how the rest of the class knows there is no bar, so the pointer is cleared as
        // soon as the bar is deleted.
        m_pVerticalScrollBar = nullptr;
    }
    if (bEnableHorizontal && !m_pHorizontalScrollBar) {
        m_pHorizontalScrollBar = new CScrollBarUI;
        m_pHorizontalScrollBar->SetHorizontal(true);
        m_pHorizontalScrollBar->SetOwner(this);
        m_pHorizontalScrollBar->SetManager(m_pManager, nullptr, false);
        m_pHorizontalScrollBar->SetVisible(false);
        if (m_pManager) {
            LPCTSTR def = m_pManager->GetDefaultAttributeList(_T("HScrollBar"));
            if (def)
                m_pHorizontalScrollBar->ApplyAttributeList(def);
        }
    } else if (!bEnableHorizontal && m_pHorizontalScrollBar) {
        delete m_pHorizontalScrollBar;
        m_pHorizontalScrollBar = nullptr;
    }
    NeedUpdate();
}

// Fits the bars to the content. rc is the child area as laid out, already reduced by bars that
// were visible, and the other arguments are the content's size. A required size of 0 always hides
// that axis's bar.
void CContainerUI::ProcessScrollBar(RECT rc, int cxRequired, int cyRequired)
{
    bool relayout = false;
    if (m_pHorizontalScrollBar) {
        int width = rc.right - rc.left;
        if (cxRequired > width) {
            // The range is just the overflow: content 500 wide in a view of 300 can scroll by 200.
            m_pHorizontalScrollBar->SetScrollRange(cxRequired - width);
            if (!m_pHorizontalScrollBar->IsVisible()) {
                m_pHorizontalScrollBar->SetVisible(true);
                relayout = true;
            }
            int h = m_pHorizontalScrollBar->GetFixedHeight();
            // The bar lies just outside rc, in the strip ChildArea leaves free for a visible bar.
            // A bar shown only now gets its final place from the second layout.
            m_pHorizontalScrollBar->SetPos({rc.left, rc.bottom, rc.right, rc.bottom + h}, false);
        } else if (m_pHorizontalScrollBar->IsVisible()) {
            // The offset is cleared before hiding, so the bar does not come back already scrolled
            // when the content grows again.
            m_pHorizontalScrollBar->SetScrollPos(0);
            m_pHorizontalScrollBar->SetVisible(false);
            relayout = true;
        }
    }
    if (m_pVerticalScrollBar) {
        int height = rc.bottom - rc.top;
        if (cyRequired > height) {
            // Saved first, because SetScrollRange may pull the offset down. The children were
            // placed with the old offset and would then need placing again.
            int before = m_pVerticalScrollBar->GetScrollPos();
            m_pVerticalScrollBar->SetScrollRange(cyRequired - height);
            if (!m_pVerticalScrollBar->IsVisible()) {
                m_pVerticalScrollBar->SetVisible(true);
                relayout = true;
            }
            if (m_pVerticalScrollBar->GetScrollPos() != before)
                relayout = true; // the range shrank below the offset
            int w = m_pVerticalScrollBar->GetFixedWidth();
            m_pVerticalScrollBar->SetPos({rc.right, rc.top, rc.right + w, rc.bottom}, false);
        } else if (m_pVerticalScrollBar->IsVisible()) {
            m_pVerticalScrollBar->SetScrollPos(0);
            m_pVerticalScrollBar->SetVisible(false);
            relayout = true;
        }
    }
    // SetPos ends by calling this method, and a bar that appears narrows the area, which can
    // change what the content needs. The flag allows one nested pass, so a bar that toggles back
    // and forth cannot recurse without end.
    if (relayout && !m_bScrollProcess) {
        m_bScrollProcess = true;
        SetPos(m_rcItem, false);
        m_bScrollProcess = false;
    }
}

// ---- vertical layout

LPCTSTR CVerticalLayoutUI::GetClass() const
{
    return _T("VerticalLayoutUI");
}

LPVOID CVerticalLayoutUI::GetInterface(LPCTSTR pstrName)
{
    if (std::wcscmp(pstrName, DUI_CTR_VERTICALLAYOUT) == 0)
        return static_cast<CVerticalLayoutUI*>(this);
    return CContainerUI::GetInterface(pstrName);
}

namespace {
// The upper limit is raised to the minimum when it is below it, because std::clamp is undefined
// for a reversed range. The minimum therefore wins over the maximum.
void Clamp(CControlUI* c, SIZE& sz)
{
    sz.cx = std::clamp<LONG>(sz.cx, c->GetMinWidth(), std::max(c->GetMinWidth(), c->GetMaxWidth()));
    sz.cy = std::clamp<LONG>(sz.cy, c->GetMinHeight(), std::max(c->GetMinHeight(), c->GetMaxHeight()));
}
} // namespace

// Stacks the children in two passes: the first adds up fixed heights and counts rows with height
// 0, the second shares out the rest and places each row. It also records every row for ChildrenIn,
// SetScrollPos and GetLaidOutRect, which work from that record instead of measuring again.
void CVerticalLayoutUI::SetPos(RECT rc, bool bNeedInvalidate)
{
    CControlUI::SetPos(rc, bNeedInvalidate);
    m_rows.clear();
    m_floats.clear();
    m_bRowsValid = true;
    rc = ChildArea();
    // Kept so that GetLaidOutRect can give positions relative to the corner of the child area.
    m_rowsOrigin = {rc.left, rc.top};
    if (m_items.empty()) {
        ProcessScrollBar(rc, 0, 0);
        return;
    }
    SIZE avail{rc.right - rc.left, rc.bottom - rc.top};
    if (m_pHorizontalScrollBar && m_pHorizontalScrollBar->IsVisible())
        avail.cx += m_pHorizontalScrollBar->GetScrollRange();

    // First pass: fixed heights and the number of rows that share what is left.
    int adjustables = 0, cyFixed = 0, estimated = 0;
    std::vector<SIZE> sizes(m_items.size());
    for (size_t i = 0; i < m_items.size(); ++i) {
        CControlUI* c = m_items[i];
        if (!c->IsVisible() || c->IsFloat())
            continue;
        SIZE sz = c->EstimateSize(avail);
        sizes[i] = sz;
        RECT pad = c->GetPadding();
        if (sz.cy == 0) {
            ++adjustables;
        } else {
            Clamp(c, sz);
            // Only the height is taken from the clamped copy. Clamping could raise a width of 0 to
            // the minimum, and the second pass would no longer see that the row wants the full
            // width.
            sizes[i].cy = sz.cy;
            cyFixed += sz.cy;
        }
        cyFixed += pad.top + pad.bottom;
        ++estimated;
    }
    cyFixed += (estimated - 1) * m_iChildPadding;
    // With 100 available, 30 fixed and three flexible rows, each gets 70 / 3 = 23 and the 1 pixel
    // left over goes to the last of them. When the fixed rows already fill the view the share is
    // 0, not negative.
    int cyExpand = adjustables > 0 ? std::max(0, (static_cast<int>(avail.cy) - cyFixed) / adjustables) : 0;
    int cyRemain =
        adjustables > 0 ? std::max(0, static_cast<int>(avail.cy) - cyFixed - cyExpand * adjustables) : 0;

    SIZE scroll = CContainerUI::GetScrollPos(); // this container's own bars
    int y = rc.top - scroll.cy;
    int x = rc.left - scroll.cx;
    int cyNeeded = 0;
    int seenAdjustable = 0;
    for (size_t i = 0; i < m_items.size(); ++i) {
        CControlUI* c = m_items[i];
        if (!c->IsVisible())
            continue;
        // Floating children take no row and no height, and are remembered apart because m_rows
        // does not list them.
        if (c->IsFloat()) {
            SetFloatPos(static_cast<int>(i));
            m_floats.push_back(static_cast<int>(i));
            continue;
        }
        RECT pad = c->GetPadding();
        SIZE sz = sizes[i];
        if (sz.cy == 0) {
            ++seenAdjustable;
            sz.cy = cyExpand + (seenAdjustable == adjustables ? cyRemain : 0);
            // A minimum height can lift a row above its share. The other rows are not reduced for
            // it, so the total may exceed the view and bring up the bar.
            Clamp(c, sz);
        }
        if (sz.cx == 0)
            sz.cx = avail.cx - pad.left - pad.right;
        Clamp(c, sz);
        // The available width has the last word, even over the child's minimum width.
        if (sz.cx > avail.cx - pad.left - pad.right)
            sz.cx = std::max<LONG>(0, avail.cx - pad.left - pad.right);
        RECT r{x + pad.left, y + pad.top, x + pad.left + sz.cx, y + pad.top + sz.cy};
        // Rows outside the view keep their old rectangle until they scroll in.
        if (r.bottom >= rc.top && r.top <= rc.bottom)
            c->SetPos(r, false);
        // The offset is added back, so stored rows are vertically independent of scrolling: a row
        // drawn at 60 with offset 40 is stored at 100. Rows out of view are recorded too, or
        // scrolling could not find them.
        m_rows.push_back({static_cast<int>(i), {r.left, r.top + scroll.cy, r.right, r.bottom + scroll.cy}});
        y += sz.cy + m_iChildPadding + pad.top + pad.bottom;
        cyNeeded += sz.cy + pad.top + pad.bottom;
    }
    cyNeeded += (estimated - 1) * m_iChildPadding;
    ProcessScrollBar(rc, 0, cyNeeded);
}

// Answers for rows that were never positioned because they are out of view. It returns false
// before the first layout and for children that are hidden or floating, since they have no row.
// The result ignores scrolling: origin 20 and a stored top of 120 give 100.
bool CVerticalLayoutUI::GetLaidOutRect(int index, RECT& rc) const
{
    if (!m_bRowsValid)
        return false;
    // Rows are kept in child order.
    auto it = std::lower_bound(m_rows.begin(), m_rows.end(), index,
                               [](const Row& r, int i) { return r.index < i; });
    if (it == m_rows.end() || it->index != index)
        return false;
    rc = it->rc;
    ::OffsetRect(&rc, -m_rowsOrigin.x, -m_rowsOrigin.y);
    return true;
}

void CVerticalLayoutUI::ChildrenIn(const RECT& rc, std::vector<int>& out) const
{
    // While a layout is pending the recorded rows may not match the children, so every child is
    // listed instead.
    if (!m_bRowsValid || m_pManager == nullptr || IsUpdateNeeded()) {
        CContainerUI::ChildrenIn(rc, out);
        return;
    }
    out.clear();
    LONG dy = CContainerUI::GetScrollPos().cy;
    // Binary search for the first row that ends below the top of rc, which works because rows are
    // stored from top to bottom. With rows 20 high and no padding, rc from 30 to 50 and offset 0
    // begin at the row 20 to 40, take 40 to 60 and stop at 60. An offset of 100 shifts the search
    // to 130 to 150.
    auto first = std::lower_bound(m_rows.begin(), m_rows.end(), rc.top + dy,
                                  [](const Row& r, LONG top) { return r.rc.bottom <= top; });
    for (auto it = first; it != m_rows.end() && it->rc.top < rc.bottom + dy; ++it)
        if (it->index < static_cast<int>(m_items.size()))
            out.push_back(it->index);
    // Always listed, since floating children do not follow the rows. At the end of the list they
    // are also the first tried by the reverse hit test.
    for (int f : m_floats)
        if (f < static_cast<int>(m_items.size()))
            out.push_back(f);
}

// Scrolls a long list cheaply by moving only the rows that come into view, with no measuring. The
// cost follows the size of the view rather than the number of children.
void CVerticalLayoutUI::SetScrollPos(SIZE szPos)
{
    SIZE old = CContainerUI::GetScrollPos();
    // The shortcut needs rows from a finished layout, a visible vertical bar and an unchanged
    // horizontal offset. Otherwise the base class lays everything out again.
    bool fast = m_bRowsValid && !IsUpdateNeeded() && m_pVerticalScrollBar &&
                m_pVerticalScrollBar->IsVisible() && szPos.cx == old.cx;
    if (!fast) {
        CContainerUI::SetScrollPos(szPos);
        return;
    }
    m_pVerticalScrollBar->SetScrollPos(szPos.cy);
    SIZE now = CContainerUI::GetScrollPos();
    if (now.cy == old.cy)
        return;
    RECT view = ChildArea();
    auto first = std::lower_bound(m_rows.begin(), m_rows.end(), view.top + now.cy,
                                  [](const Row& r, LONG top) { return r.rc.bottom <= top; });
    for (auto it = first; it != m_rows.end() && it->rc.top <= view.bottom + now.cy; ++it) {
        // Turns the stored position into a screen position: a row stored at 300 with offset 120 is
        // placed at 180. Floating children are fixed to the container and need no move.
        RECT r = it->rc;
        ::OffsetRect(&r, 0, -now.cy);
        m_items[it->index]->SetPos(r, false);
    }
    Invalidate();
    if (m_pManager)
        m_pManager->SendNotify(this, DUI_MSGTYPE_SCROLL, now.cy - old.cy, 0);
}

void CVerticalLayoutUI::SetAttribute(LPCTSTR n, LPCTSTR v)
{
    CContainerUI::SetAttribute(n, v);
}

// ---- horizontal layout

LPCTSTR CHorizontalLayoutUI::GetClass() const
{
    return _T("HorizontalLayoutUI");
}

LPVOID CHorizontalLayoutUI::GetInterface(LPCTSTR pstrName)
{
    if (std::wcscmp(pstrName, DUI_CTR_HORIZONTALLAYOUT) == 0)
        return static_cast<CHorizontalLayoutUI*>(this);
    return CContainerUI::GetInterface(pstrName);
}

// The vertical scheme turned sideways, but with no row record: every visible child is placed on
// each layout, including those out of view. Scrolling affects x alone.
void CHorizontalLayoutUI::SetPos(RECT rc, bool bNeedInvalidate)
{
    CControlUI::SetPos(rc, bNeedInvalidate);
    rc = ChildArea();
    if (m_items.empty()) {
        ProcessScrollBar(rc, 0, 0);
        return;
    }
    SIZE avail{rc.right - rc.left, rc.bottom - rc.top};
    int adjustables = 0, cxFixed = 0, estimated = 0;
    std::vector<SIZE> sizes(m_items.size());
    for (size_t i = 0; i < m_items.size(); ++i) {
        CControlUI* c = m_items[i];
        if (!c->IsVisible() || c->IsFloat())
            continue;
        SIZE sz = c->EstimateSize(avail);
        RECT pad = c->GetPadding();
        if (sz.cx == 0) {
            ++adjustables;
        } else {
            Clamp(c, sz);
            cxFixed += sz.cx;
        }
        sizes[i] = sz;
        cxFixed += pad.left + pad.right;
        ++estimated;
    }
    cxFixed += (estimated - 1) * m_iChildPadding;
    // With 200 available, 50 fixed and four flexible children, each gets 150 / 4 = 37, and the
    // last takes the remaining 2 as well, for 39.
    int cxExpand = adjustables > 0 ? std::max(0, (static_cast<int>(avail.cx) - cxFixed) / adjustables) : 0;
    int cxRemain =
        adjustables > 0 ? std::max(0, static_cast<int>(avail.cx) - cxFixed - cxExpand * adjustables) : 0;
    SIZE scroll = CContainerUI::GetScrollPos(); // this container's own bars
    int x = rc.left - scroll.cx;
    int cxNeeded = 0;
    int seenAdjustable = 0;
    for (size_t i = 0; i < m_items.size(); ++i) {
        CControlUI* c = m_items[i];
        if (!c->IsVisible())
            continue;
        if (c->IsFloat()) {
            SetFloatPos(static_cast<int>(i));
            continue;
        }
        RECT pad = c->GetPadding();
        SIZE sz = sizes[i];
        if (sz.cx == 0) {
            ++seenAdjustable;
            sz.cx = cxExpand + (seenAdjustable == adjustables ? cxRemain : 0);
        }
        if (sz.cy == 0)
            sz.cy = avail.cy - pad.top - pad.bottom;
        Clamp(c, sz);
        // Height is cut to what fits, so the content cannot overflow downwards and the required
        // height passed to ProcessScrollBar is 0.
        if (sz.cy > avail.cy - pad.top - pad.bottom)
            sz.cy = std::max<LONG>(0, avail.cy - pad.top - pad.bottom);
        RECT r{x + pad.left, rc.top + pad.top, x + pad.left + sz.cx, rc.top + pad.top + sz.cy};
        c->SetPos(r, false);
        x += sz.cx + m_iChildPadding + pad.left + pad.right;
        cxNeeded += sz.cx + pad.left + pad.right;
    }
    cxNeeded += (estimated - 1) * m_iChildPadding;
    ProcessScrollBar(rc, cxNeeded, 0);
}

void CHorizontalLayoutUI::SetAttribute(LPCTSTR n, LPCTSTR v)
{
    CContainerUI::SetAttribute(n, v);
}

// ---- tile layout

LPCTSTR CTileLayoutUI::GetClass() const
{
    return _T("TileLayoutUI");
}

LPVOID CTileLayoutUI::GetInterface(LPCTSTR pstrName)
{
    if (std::wcscmp(pstrName, DUI_CTR_TILELAYOUT) == 0)
        return static_cast<CTileLayoutUI*>(this);
    return CContainerUI::GetInterface(pstrName);
}

void CTileLayoutUI::SetItemSize(SIZE szItem)
{
    m_szItem = szItem;
    NeedUpdate();
}

// Zero and negative counts are ignored because SetPos divides by the column count.
void CTileLayoutUI::SetColumns(int nCols)
{
    if (nCols <= 0)
        return;
    m_nColumns = nCols;
    NeedUpdate();
}

// Fills cells from left to right and starts a new row when the columns run out. Hidden and
// floating children use no cell, so the ones after them close the gap.
void CTileLayoutUI::SetPos(RECT rc, bool bNeedInvalidate)
{
    CControlUI::SetPos(rc, bNeedInvalidate);
    rc = ChildArea();
    if (m_items.empty()) {
        ProcessScrollBar(rc, 0, 0);
        return;
    }
    int width = rc.right - rc.left;
    int columns = m_nColumns;
    // With a fixed tile width the column count follows from the space. There is one gap fewer than
    // columns, so adding a gap to the width makes the division exact: 320 wide, tiles of 100 and
    // gaps of 10 give 330 / 110 = 3. One column is kept even if a tile is too wide.
    if (m_szItem.cx > 0)
        columns = std::max(1, (width + m_iChildPadding) / (m_szItem.cx + m_iChildPadding));
    // Without a tile width the space is split over the configured columns: 320 less two gaps of
    // 10, over 3, is 100.
    int cellW = m_szItem.cx > 0 ? m_szItem.cx : (width - (columns - 1) * m_iChildPadding) / columns;
    SIZE scroll = CContainerUI::GetScrollPos(); // this container's own bars
    int y = rc.top - scroll.cy;
    int col = 0, rowH = 0, cyNeeded = 0;
    for (size_t i = 0; i < m_items.size(); ++i) {
        CControlUI* c = m_items[i];
        if (!c->IsVisible())
            continue;
        if (c->IsFloat()) {
            SetFloatPos(static_cast<int>(i));
            continue;
        }
        RECT pad = c->GetPadding();
        SIZE sz = c->EstimateSize({cellW, rc.bottom - rc.top});
        // The tile height comes from the item size, else from the child's own estimate, else the
        // cell is made square.
        int h = m_szItem.cy > 0 ? m_szItem.cy : sz.cy;
        if (h == 0)
            h = cellW;
        int x = rc.left + col * (cellW + m_iChildPadding);
        int w = sz.cx > 0 && sz.cx < cellW ? sz.cx : cellW;
        // Padding is taken from inside the cell, whereas the row layouts add it around the child.
        // A child narrower than its cell stays at the left.
        c->SetPos({x + pad.left, y + pad.top, x + w - pad.right, y + h - pad.bottom}, false);
        rowH = std::max(rowH, h);
        if (++col >= columns) {
            col = 0;
            // The tallest tile sets the row's height, so the next row starts below all of them.
            y += rowH + m_iChildPadding;
            cyNeeded += rowH + m_iChildPadding;
            rowH = 0;
        }
    }
    // Adds a last row that was not filled; after a full row rowH is already 0.
    cyNeeded += rowH;
    ProcessScrollBar(rc, 0, cyNeeded);
}

void CTileLayoutUI::SetAttribute(LPCTSTR n, LPCTSTR v)
{
    if (std::wcscmp(n, L"itemsize") == 0)
        SetItemSize(DuiParseSize(v));
    else if (std::wcscmp(n, L"columns") == 0)
        SetColumns(static_cast<int>(std::wcstol(v, nullptr, 10)));
    else
        CContainerUI::SetAttribute(n, v);
}

// ---- tab layout

LPCTSTR CTabLayoutUI::GetClass() const
{
    return _T("TabLayoutUI");
}

LPVOID CTabLayoutUI::GetInterface(LPCTSTR pstrName)
{
    if (std::wcscmp(pstrName, DUI_CTR_TABLAYOUT) == 0)
        return static_cast<CTabLayoutUI*>(this);
    return CContainerUI::GetInterface(pstrName);
}

// The first visible page added while nothing is selected becomes the current one, and later pages
// are hidden as they arrive.
bool CTabLayoutUI::Add(CControlUI* pControl)
{
    if (!CContainerUI::Add(pControl))
        return false;
    if (m_iCurSel == -1 && pControl->IsVisible())
        m_iCurSel = GetItemIndex(pControl);
    else
        pControl->SetVisible(false);
    return true;
}

bool CTabLayoutUI::AddAt(CControlUI* pControl, int iIndex)
{
    if (!CContainerUI::AddAt(pControl, iIndex))
        return false;
    if (m_iCurSel == -1 && pControl->IsVisible())
        m_iCurSel = GetItemIndex(pControl);
    else if (m_iCurSel != -1 && iIndex <= m_iCurSel) {
        // A page inserted at or before the current one pushes it along: with page 2 current,
        // inserting at 1 makes it page 3. The selection stays on the same control.
        ++m_iCurSel;
        pControl->SetVisible(false);
    } else
        pControl->SetVisible(false);
    return true;
}

bool CTabLayoutUI::Remove(CControlUI* pControl, bool bDoNotDestroy)
{
    // Looked up before the removal, which may delete the control and in any case takes it off the
    // list.
    int index = GetItemIndex(pControl);
    if (!CContainerUI::Remove(pControl, bDoNotDestroy))
        return false;
    if (m_iCurSel == index) {
        // The page after the removed one slides into the same index. Without this reset SelectItem
        // would take it for the current page and return before showing it.
        m_iCurSel = -1;
        if (GetCount() > 0)
            SelectItem(std::min(index, GetCount() - 1));
    } else if (m_iCurSel > index) {
        // Pages after the removed one move down by one, so the index follows its page.
        --m_iCurSel;
    }
    return true;
}

void CTabLayoutUI::RemoveAll()
{
    m_iCurSel = -1;
    CContainerUI::RemoveAll();
}

// Shows one page and hides all others. Choosing the current page again succeeds without an update
// or notification; an index out of range fails and changes nothing.
bool CTabLayoutUI::SelectItem(int iIndex)
{
    if (iIndex < 0 || iIndex >= GetCount())
        return false;
    if (iIndex == m_iCurSel)
        return true;
    int old = m_iCurSel;
    m_iCurSel = iIndex;
    for (int i = 0; i < GetCount(); ++i)
        m_items[i]->SetVisible(i == iIndex);
    NeedParentUpdate();
    if (m_pManager) {
        m_pManager->SetNextTabControl();
        // Sends the new index and then the previous one, which is -1 if no page was selected.
        m_pManager->SendNotify(this, DUI_MSGTYPE_TABSELECT, m_iCurSel, old);
    }
    return true;
}

bool CTabLayoutUI::SelectItem(CControlUI* pControl)
{
    int i = GetItemIndex(pControl);
    return i >= 0 && SelectItem(i);
}

// Only the current page is given the child area; the others are laid out when they are selected,
// because SelectItem asks the parent for an update. Floating children are placed as long as they
// are visible.
void CTabLayoutUI::SetPos(RECT rc, bool bNeedInvalidate)
{
    CControlUI::SetPos(rc, bNeedInvalidate);
    RECT area = ChildArea();
    for (size_t i = 0; i < m_items.size(); ++i) {
        CControlUI* c = m_items[i];
        if (!c->IsVisible())
            continue;
        if (c->IsFloat()) {
            SetFloatPos(static_cast<int>(i));
            continue;
        }
        if (static_cast<int>(i) != m_iCurSel)
            continue;
        c->SetPos(area, false);
    }
}

void CTabLayoutUI::SetAttribute(LPCTSTR n, LPCTSTR v)
{
    if (std::wcscmp(n, L"selectedid") == 0) {
        int id = static_cast<int>(std::wcstol(v, nullptr, 10));
        if (id < GetCount())
            SelectItem(id);
        else
            m_iCurSel = id; // children arrive after the attribute
    } else
        CContainerUI::SetAttribute(n, v);
}

// ---- scroll bar

CScrollBarUI::CScrollBarUI()
{
    // Both dimensions are set because the container reads the width of a vertical bar and the
    // height of a horizontal one.
    m_cxyFixed = {8, 8};
}

LPCTSTR CScrollBarUI::GetClass() const
{
    return _T("ScrollBarUI");
}

LPVOID CScrollBarUI::GetInterface(LPCTSTR pstrName)
{
    if (std::wcscmp(pstrName, DUI_CTR_SCROLLBAR) == 0)
        return this;
    return CControlUI::GetInterface(pstrName);
}

// Changes the flag and repaints without going through the base class. The owning container decides
// about a new layout itself in ProcessScrollBar.
void CScrollBarUI::SetVisible(bool bVisible)
{
    if (m_bVisible == bVisible)
        return;
    m_bVisible = bVisible;
    Invalidate();
}

void CScrollBarUI::SetEnabled(bool bEnable)
{
    CControlUI::SetEnabled(bEnable);
}

void CScrollBarUI::SetHorizontal(bool bHorizontal)
{
    m_bHorizontal = bHorizontal;
}

// The range is the largest offset, not the content's length, and is never negative. Shrinking it
// pulls the offset along: offset 150 with a new range of 100 becomes 100.
void CScrollBarUI::SetScrollRange(int nRange)
{
    m_nRange = std::max(nRange, 0);
    if (m_nScrollPos > m_nRange)
        m_nScrollPos = m_nRange;
    Invalidate();
}

// Only stores the offset, held between 0 and the range. The content moves when the change comes
// through the owner's SetScrollPos, which calls this.
void CScrollBarUI::SetScrollPos(int nPos)
{
    m_nScrollPos = std::clamp(nPos, 0, m_nRange);
    Invalidate();
}

// The thumb is to the track as the view is to the whole content. A track of 200 with range 600
// stands for 800, so the thumb is 200 * 200 / 800 = 50 and can travel 150; offset 300 puts it 75
// along. It is at least 24 long unless the track is shorter, and fills the track when nothing
// scrolls.
RECT CScrollBarUI::GetThumbRect() const
{
    RECT r = m_rcItem;
    int len = m_bHorizontal ? r.right - r.left : r.bottom - r.top;
    int total = len + m_nRange;
    int thumb = total > 0 ? std::max(len * len / total, std::min(len, 24)) : len;
    int travel = len - thumb;
    // Multiplied in 64 bits, since a long content's offset times the travel could exceed an int.
    int off = m_nRange > 0 ? static_cast<int>(static_cast<long long>(travel) * m_nScrollPos / m_nRange) : 0;
    if (m_bHorizontal) {
        r.left += off;
        r.right = r.left + thumb;
    } else {
        r.top += off;
        r.bottom = r.top + thumb;
    }
    return r;
}

void CScrollBarUI::SetPos(RECT rc, bool bNeedInvalidate)
{
    CControlUI::SetPos(rc, bNeedInvalidate);
}

void CScrollBarUI::DoEvent(TEventUI& event)
{
    if (!IsMouseEnabled() && event.Type > UIEVENT__MOUSEBEGIN && event.Type < UIEVENT__MOUSEEND) {
        if (m_pOwner)
            m_pOwner->DoEvent(event);
        return;
    }
    if (event.Type == UIEVENT_SETFOCUS || event.Type == UIEVENT_KILLFOCUS)
        return;
    // Reads both offsets and replaces just its own axis, so the other keeps its position. Going
    // through the owner makes the content move along with the thumb.
    auto scrollTo = [&](int pos) {
        if (!m_pOwner)
            return;
        SIZE sz = m_pOwner->GetScrollPos();
        (m_bHorizontal ? sz.cx : sz.cy) = pos;
        m_pOwner->SetScrollPos(sz);
    };
    switch (event.Type) {
    case UIEVENT_BUTTONDOWN:
    case UIEVENT_DBLCLICK: {
        RECT thumb = GetThumbRect();
        if (::PtInRect(&thumb, event.ptMouse)) {
            m_bDragging = true;
            m_ptLastMouse = event.ptMouse;
            // The drag is measured from this offset and mouse point, so rounding does not build up
            // from one move to the next.
            m_nLastScrollPos = m_nScrollPos;
        } else if (m_pOwner) {
            // A press on the track beside the thumb moves one page towards the pointer.
            bool before = m_bHorizontal ? event.ptMouse.x < thumb.left : event.ptMouse.y < thumb.top;
            if (m_bHorizontal)
                before ? m_pOwner->PageLeft() : m_pOwner->PageRight();
            else
                before ? m_pOwner->PageUp() : m_pOwner->PageDown();
        }
        return;
    }
    case UIEVENT_BUTTONUP:
        m_bDragging = false;
        Invalidate();
        return;
    case UIEVENT_MOUSEMOVE:
        if (m_bDragging) {
            int len = m_bHorizontal ? GetWidth() : GetHeight();
            RECT thumb = GetThumbRect();
            int thumbLen = m_bHorizontal ? thumb.right - thumb.left : thumb.bottom - thumb.top;
            // At least 1, so the division below is defined when the thumb fills the whole track.
            int travel = std::max(len - thumbLen, 1);
            int moved = m_bHorizontal ? event.ptMouse.x - m_ptLastMouse.x : event.ptMouse.y - m_ptLastMouse.y;
            // Reverses the calculation in GetThumbRect: with a travel of 150 and a range of 600, a
            // move of 30 pixels scrolls by 120. Going past either end is harmless because the
            // offset is clamped when stored.
            scrollTo(m_nLastScrollPos + static_cast<int>(static_cast<long long>(moved) * m_nRange / travel));
        }
        return;
    case UIEVENT_MOUSEENTER:
        m_bHot = true;
        Invalidate();
        return;
    case UIEVENT_MOUSELEAVE:
        m_bHot = false;
        Invalidate();
        return;
    case UIEVENT_SCROLLWHEEL:
        // The owner's DoEvent turns the wheel into line steps, so it acts the same over the bar as
        // over the content.
        if (m_pOwner)
            m_pOwner->DoEvent(event);
        return;
    default:
        break;
    }
    if (m_pOwner)
        m_pOwner->DoEvent(event);
}

// Attributes act at once and a value is clamped to the range in force, so a range has to be
// applied before the value that depends on it.
void CScrollBarUI::SetAttribute(LPCTSTR n, LPCTSTR v)
{
    std::wstring name(n);
    if (name == L"thumbcolor")
        m_dwThumbColor = DuiParseColor(v);
    else if (name == L"thumbhotcolor")
        m_dwThumbHotColor = DuiParseColor(v);
    else if (name == L"trackcolor")
        m_dwTrackColor = DuiParseColor(v);
    else if (name == L"linesize")
        m_nLineSize = static_cast<int>(std::wcstol(v, nullptr, 10));
    else if (name == L"range")
        SetScrollRange(static_cast<int>(std::wcstol(v, nullptr, 10)));
    else if (name == L"value")
        SetScrollPos(static_cast<int>(std::wcstol(v, nullptr, 10)));
    else if (name == L"hor")
        SetHorizontal(DuiParseBool(v));
    else
        CControlUI::SetAttribute(n, v);
}

void CScrollBarUI::DoPaint(HDC hDC, const RECT& rcPaint)
{
    if (!::IntersectRect(&m_rcPaint, &rcPaint, &m_rcItem))
        return;
    CControlUI::DoPaint(hDC, rcPaint);
    // A track colour of 0 means no track is drawn.
    if (m_dwTrackColor)
        CRenderEngine::DrawColor(hDC, m_rcItem, m_dwTrackColor);
    RECT t = GetThumbRect();
    ::InflateRect(&t, m_bHorizontal ? 0 : -1, m_bHorizontal ? -1 : 0);
    // The thumb's thickness after it was drawn in by a pixel on each side, so a bar 8 wide gives
    // 6.
    int r = m_bHorizontal ? t.bottom - t.top : t.right - t.left;
    CRenderEngine::FillRoundRect(hDC, t, r, r, (m_bHot || m_bDragging) ? m_dwThumbHotColor : m_dwThumbColor);
}

} // namespace DuiLib
