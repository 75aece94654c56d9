/*
 * Implements the base control: its stored properties, its link to parent and manager, its
 * geometry, default event handling, attribute parsing and painting. Setters store a value and then
 * ask for a repaint through Invalidate, or for a new layout through NeedParentUpdate when size or
 * placement is affected; a layout ends in SetPos, which stores the rectangle and repaints the old
 * and new areas. Events enter at Event, pass the OnEvent listeners, and climb the parent chain
 * from DoEvent when not handled. DoPaint fixes the dirty rectangle m_rcPaint first, because the
 * image and colour steps it calls read it. Without a manager the control still keeps its state but
 * repaints nothing.
 */
#include "platform/dui/UIControl.h"

#include <algorithm>
#include <cwchar>

namespace DuiLib {

CControlUI::CControlUI() = default;

CControlUI::~CControlUI()
{
    // Listeners hear of the destruction first, while the members are still alive and before the
    // manager is told to drop the control.
    OnDestroy(this);
    if (m_pManager)
        m_pManager->ReapObjects(this);
}

CDuiString CControlUI::GetName() const
{
    return m_sName;
}

// Having a manager is not enough: a subtree can hold a manager pointer while detached from the
// root. Walking up to the topmost ancestor and comparing it with the root tells the two apart.
bool CControlUI::IsInManagerTree() const
{
    if (!m_pManager)
        return false;
    const CControlUI* top = this;
    while (top->GetParent())
        top = top->GetParent();
    return top == m_pManager->GetRoot();
}

void CControlUI::SetName(LPCTSTR pstrName)
{
    bool managed = IsInManagerTree();
    // The old entry is withdrawn while m_sName still holds the old name, and the new one is added
    // only after the change. Swapping the steps would unregister under the wrong name. Outside the
    // manager's tree only the string changes.
    if (managed)
        m_pManager->UnregisterName(this);
    m_sName = pstrName;
    if (managed)
        m_pManager->RegisterName(this);
}

void CControlUI::SetNameListed(bool listed)
{
    if (listed == m_bNameListed)
        return;
    m_bNameListed = listed;
    if (!m_pManager)
        return;
    // Withdrawing needs just a manager, but listing also needs the control to be in the root's
    // tree, the same condition SetName applies. The flag is already updated here, so the manager
    // sees the new state if it asks.
    if (!listed)
        m_pManager->UnregisterName(this);
    else if (IsInManagerTree())
        m_pManager->RegisterName(this);
}

LPCTSTR CControlUI::GetClass() const
{
    return _T("ControlUI");
}

// The result is an untyped pointer to the CControlUI part, so callers must cast it back to exactly
// CControlUI*. A container also derives from IContainerUI, whose address within the object
// differs.
LPVOID CControlUI::GetInterface(LPCTSTR pstrName)
{
    if (std::wcscmp(pstrName, DUI_CTR_CONTROL) == 0)
        return this;
    return nullptr;
}

UINT CControlUI::GetControlFlags() const
{
    return 0;
}

bool CControlUI::Activate()
{
    return IsVisible() && IsEnabled();
}

CPaintManagerUI* CControlUI::GetManager() const
{
    return m_pManager;
}

void CControlUI::SetManager(CPaintManagerUI* pManager, CControlUI* pParent, bool bInit)
{
    m_pManager = pManager;
    m_pParent = pParent;
    // A control attached without a parent, such as a root, is not initialised here even when bInit
    // is true.
    if (bInit && m_pParent)
        Init();
}

CControlUI* CControlUI::GetParent() const
{
    return m_pParent;
}

CDuiString CControlUI::GetText() const
{
    return m_sText;
}

void CControlUI::SetText(LPCTSTR pstrText)
{
    if (m_sText == pstrText)
        return;
    m_sText = pstrText;
    Invalidate();
}

void CControlUI::SetBkColor(DWORD c)
{
    if (m_dwBackColor == c)
        return;
    m_dwBackColor = c;
    Invalidate();
}

void CControlUI::SetBkColor2(DWORD c)
{
    m_dwBackColor2 = c;
    Invalidate();
}

void CControlUI::SetBkColor3(DWORD c)
{
    m_dwBackColor3 = c;
    Invalidate();
}

void CControlUI::SetBkImage(LPCTSTR pStrImage)
{
    if (m_sBkImage == pStrImage)
        return;
    m_sBkImage = pStrImage;
    Invalidate();
}

void CControlUI::SetFocusBorderColor(DWORD c)
{
    m_dwFocusBorderColor = c;
    Invalidate();
}

void CControlUI::SetBorderRound(SIZE cxyRound)
{
    m_cxyBorderRound = cxyRound;
    Invalidate();
}

// Relies on m_rcPaint, which DoPaint sets, so it belongs inside a paint pass.
bool CControlUI::DrawImage(HDC hDC, LPCTSTR pStrImage, LPCTSTR pStrModify)
{
    return CRenderEngine::DrawImageString(hDC, m_pManager, m_rcItem, m_rcPaint, pStrImage, pStrModify);
}

bool CControlUI::DrawImage(HDC hDC, TDrawInfo& drawInfo)
{
    // Works on the caller's own string: if drawing fails, drawInfo.sDrawString comes back empty.
    return DrawImageOrClear(hDC, drawInfo.sDrawString);
}

bool CControlUI::DrawImageOrClear(HDC hDC, CDuiString& image)
{
    if (image.IsEmpty())
        return false;
    if (DrawImage(hDC, image))
        return true;
    // Emptying the string after a failure keeps every later paint from trying the same image
    // again; it stays off until a new one is set. The string is therefore passed by reference to
    // the member itself.
    image.Empty();
    return false;
}

// Order in the list is priority: the first state that is on and whose image draws wins. A state
// that is on but has no drawable image falls through to the next, and finally to the normal image.
bool CControlUI::DrawStateImage(HDC hDC, std::initializer_list<std::pair<bool, CDuiString*>> states,
                                CDuiString& normal)
{
    for (const auto& [on, image] : states)
        if (on && DrawImageOrClear(hDC, *image))
            return true;
    return DrawImageOrClear(hDC, normal);
}

void CControlUI::SetBorderSize(int nSize)
{
    m_nBorderSize = nSize;
    Invalidate();
}

void CControlUI::SetBorderSize(RECT rc)
{
    m_rcBorderSize = rc;
    Invalidate();
}

void CControlUI::SetBorderColor(DWORD c)
{
    m_dwBorderColor = c;
    Invalidate();
}

void CControlUI::SetBorderStyle(int nStyle)
{
    m_nBorderStyle = nStyle;
    Invalidate();
}

const RECT& CControlUI::GetPos() const
{
    return m_rcItem;
}

void CControlUI::SetPos(RECT rc, bool bNeedInvalidate)
{
    // An inverted rectangle collapses to zero size at its left or top edge, so 50..40 becomes
    // 50..50 and width, height and the fixed size derived below never turn negative.
    if (rc.right < rc.left)
        rc.right = rc.left;
    if (rc.bottom < rc.top)
        rc.bottom = rc.top;
    if (m_bFloat && m_pParent && !DuiLayingOutFloat()) {
        // Placed by the program (an in-place editor over a row): the parent's
        // next layouts keep it there, relative to the parent's top-left.
        const RECT parent = m_pParent->GetPos();
        m_cXY = {rc.left - parent.left, rc.top - parent.top};
        m_cxyFixed = {rc.right - rc.left, rc.bottom - rc.top};
    }
    // Starts as the old area and is joined with the new one further down, so the place the control
    // leaves is repainted too. A control that had no area yet starts from the new rectangle, which
    // keeps an empty one out of the union.
    CDuiRect invalidateRc = m_rcItem;
    if (::IsRectEmpty(&invalidateRc))
        invalidateRc = rc;
    m_rcItem = rc;
    // A float control keeps the place it is given: the parent's next layout
    // would otherwise put it back where its layout attributes said.
    if (m_bFloat && m_pParent) {
        const RECT parent = m_pParent->GetPos();
        // The sign of the stored offset picks the edge it is measured from: zero or more from the
        // parent's left, negative from its right. With a parent ending at 400 and an offset of
        // -10, a control placed to end at 390 stores 390 - 400 = -10 again. The vertical offset
        // works the same way with top and bottom.
        m_cXY.cx = m_cXY.cx >= 0 ? rc.left - parent.left : rc.right - parent.right;
        m_cXY.cy = m_cXY.cy >= 0 ? rc.top - parent.top : rc.bottom - parent.bottom;
        m_cxyFixed.cx = rc.right - rc.left;
        m_cxyFixed.cy = rc.bottom - rc.top;
    }
    if (!m_pManager)
        return;
    // An OnSize handler may call SetPos on this same control; the flag lets that inner call store
    // its rectangle without raising OnSize again, which would recurse.
    if (!m_bSetPos) {
        m_bSetPos = true;
        OnSize(this);
        m_bSetPos = false;
    }
    m_bUpdateNeeded = false;
    if (bNeedInvalidate && IsVisible()) {
        invalidateRc.Join(m_rcItem);
        // Each ancestor trims the area further, since a child shows only inside its parents. Once
        // nothing is left there is nothing to repaint.
        for (CControlUI* p = m_pParent; p; p = p->GetParent()) {
            RECT pr = p->GetPos();
            if (!::IntersectRect(&invalidateRc, &invalidateRc, &pr))
                return;
        }
        m_pManager->Invalidate(invalidateRc);
    }
}

void CControlUI::Move(SIZE szOffset, bool bNeedInvalidate)
{
    RECT rc = m_rcItem;
    ::OffsetRect(&rc, szOffset.cx, szOffset.cy);
    // Going through SetPos keeps float offsets, OnSize and repainting in step with the shift.
    SetPos(rc, bNeedInvalidate);
}

int CControlUI::GetWidth() const
{
    return m_rcItem.right - m_rcItem.left;
}

int CControlUI::GetHeight() const
{
    return m_rcItem.bottom - m_rcItem.top;
}

int CControlUI::GetX() const
{
    return m_rcItem.left;
}

int CControlUI::GetY() const
{
    return m_rcItem.top;
}

RECT CControlUI::GetPadding() const
{
    return m_rcPadding;
}

void CControlUI::SetPadding(RECT rcPadding)
{
    m_rcPadding = rcPadding;
    NeedParentUpdate();
}

SIZE CControlUI::GetFixedXY() const
{
    return m_cXY;
}

// The offset is always stored, but a new layout is asked for only when floating. Setting it first
// and calling SetFloat later also works, as SetFloat asks for the layout itself.
void CControlUI::SetFixedXY(SIZE szXY)
{
    m_cXY = szXY;
    if (!m_bFloat)
        return;
    NeedParentUpdate();
}

int CControlUI::GetFixedWidth() const
{
    return m_cxyFixed.cx;
}

void CControlUI::SetFixedWidth(int cx)
{
    // A negative width is ignored and the earlier one stays. Unlike the minimum and maximum
    // setters, an unchanged value still asks for a new layout.
    if (cx < 0)
        return;
    m_cxyFixed.cx = cx;
    NeedParentUpdate();
}

int CControlUI::GetFixedHeight() const
{
    return m_cxyFixed.cy;
}

void CControlUI::SetFixedHeight(int cy)
{
    if (cy < 0)
        return;
    m_cxyFixed.cy = cy;
    NeedParentUpdate();
}

int CControlUI::GetMinWidth() const
{
    return m_cxyMin.cx;
}

void CControlUI::SetMinWidth(int cx)
{
    if (cx < 0 || m_cxyMin.cx == cx)
        return;
    m_cxyMin.cx = cx;
    NeedParentUpdate();
}

int CControlUI::GetMaxWidth() const
{
    return m_cxyMax.cx;
}

void CControlUI::SetMaxWidth(int cx)
{
    if (cx < 0 || m_cxyMax.cx == cx)
        return;
    m_cxyMax.cx = cx;
    NeedParentUpdate();
}

int CControlUI::GetMinHeight() const
{
    return m_cxyMin.cy;
}

void CControlUI::SetMinHeight(int cy)
{
    if (cy < 0 || m_cxyMin.cy == cy)
        return;
    m_cxyMin.cy = cy;
    NeedParentUpdate();
}

int CControlUI::GetMaxHeight() const
{
    return m_cxyMax.cy;
}

void CControlUI::SetMaxHeight(int cy)
{
    if (cy < 0 || m_cxyMax.cy == cy)
        return;
    m_cxyMax.cy = cy;
    NeedParentUpdate();
}

CDuiString CControlUI::GetToolTip() const
{
    return m_sToolTip;
}

void CControlUI::SetToolTip(LPCTSTR pstrText)
{
    m_sToolTip = pstrText;
}

bool CControlUI::IsVisible() const
{
    // Two independent flags must both be set, so hiding through SetInternVisible does not lose the
    // control's own SetVisible setting.
    return m_bVisible && m_bInternVisible;
}

void CControlUI::SetVisible(bool bVisible)
{
    if (m_bVisible == bVisible)
        return;
    // Taken before the flag changes, because only a change in the combined result matters to the
    // layout. While m_bInternVisible is false, switching m_bVisible moves nothing and no update is
    // requested.
    bool v = IsVisible();
    m_bVisible = bVisible;
    if (m_bFocused)
        m_bFocused = false;
    if (!bVisible && m_pManager && m_pManager->GetFocus() == this)
        m_pManager->SetFocus(nullptr);
    if (IsVisible() != v)
        NeedParentUpdate();
}

// Gives up the focus when hiding but asks for neither layout nor repaint; a caller that needs one
// must request it.
void CControlUI::SetInternVisible(bool bVisible)
{
    m_bInternVisible = bVisible;
    if (!bVisible && m_pManager && m_pManager->GetFocus() == this)
        m_pManager->SetFocus(nullptr);
}

bool CControlUI::IsEnabled() const
{
    return m_bEnabled;
}

void CControlUI::SetEnabled(bool bEnabled)
{
    if (m_bEnabled == bEnabled)
        return;
    m_bEnabled = bEnabled;
    Invalidate();
}

bool CControlUI::IsMouseEnabled() const
{
    return m_bMouseEnabled;
}

void CControlUI::SetMouseEnabled(bool bEnabled)
{
    m_bMouseEnabled = bEnabled;
}

bool CControlUI::IsKeyboardEnabled() const
{
    return m_bKeyboardEnabled;
}

void CControlUI::SetKeyboardEnabled(bool bEnabled)
{
    m_bKeyboardEnabled = bEnabled;
}

bool CControlUI::IsFocused() const
{
    return m_bFocused;
}

// m_bFocused is not touched here; it is set in DoEvent when UIEVENT_SETFOCUS arrives.
void CControlUI::SetFocus()
{
    if (m_pManager)
        m_pManager->SetFocus(this);
}

bool CControlUI::IsFloat() const
{
    return m_bFloat;
}

void CControlUI::SetFloat(bool bFloat)
{
    if (m_bFloat == bFloat)
        return;
    m_bFloat = bFloat;
    NeedParentUpdate();
}

CControlUI* CControlUI::FindControl(FINDCONTROLPROC Proc, LPVOID pData, UINT uFlags)
{
    if ((uFlags & UIFIND_VISIBLE) && !IsVisible())
        return nullptr;
    if ((uFlags & UIFIND_ENABLED) && !IsEnabled())
        return nullptr;
    // With UIFIND_HITTEST, pData must point to a POINT, and that same pointer is then handed to
    // Proc. Other searches may pass whatever Proc expects.
    if ((uFlags & UIFIND_HITTEST) &&
        (!m_bMouseEnabled || !::PtInRect(&m_rcItem, *static_cast<LPPOINT>(pData))))
        return nullptr;
    return Proc(this, pData);
}

void CControlUI::Invalidate()
{
    // A hidden control requests nothing, so the area it vacates has to be repainted through its
    // parent, as NeedParentUpdate does.
    if (!IsVisible() || !m_pManager)
        return;
    RECT rc = m_rcItem;
    for (CControlUI* p = m_pParent; p; p = p->GetParent()) {
        RECT pr = p->GetPos();
        if (!::IntersectRect(&rc, &rc, &pr))
            return;
    }
    m_pManager->Invalidate(rc);
}

void CControlUI::NeedUpdate()
{
    if (!IsVisible())
        return;
    // The mark stays until SetPos runs with a manager attached, which clears it.
    m_bUpdateNeeded = true;
    Invalidate();
    if (m_pManager)
        m_pManager->NeedUpdate();
}

// The request goes to the parent because it places its children, and because NeedUpdate on a
// control that has just been hidden returns at once. The manager is told separately, so hiding a
// control without a parent still triggers a layout.
void CControlUI::NeedParentUpdate()
{
    if (m_pParent) {
        m_pParent->NeedUpdate();
        m_pParent->Invalidate();
    } else {
        NeedUpdate();
    }
    if (m_pManager)
        m_pManager->NeedUpdate();
}

void CControlUI::Init()
{
    DoInit();
    OnInit(this);
}

void CControlUI::DoInit() {}

void CControlUI::Event(TEventUI& event)
{
    // A false result from OnEvent swallows the event: neither this control's default handling nor
    // any parent sees it.
    if (OnEvent(&event))
        DoEvent(event);
}

void CControlUI::DoEvent(TEventUI& event)
{
    if (event.Type == UIEVENT_SETCURSOR) {
        ::SetCursor(::LoadCursor(nullptr, MAKEINTRESOURCE(IDC_ARROW)));
        return;
    }
    if (event.Type == UIEVENT_SETFOCUS) {
        m_bFocused = true;
        Invalidate();
        return;
    }
    if (event.Type == UIEVENT_KILLFOCUS) {
        m_bFocused = false;
        Invalidate();
        return;
    }
    if (event.Type == UIEVENT_TIMER) {
        if (m_pManager)
            m_pManager->SendNotify(this, DUI_MSGTYPE_TIMER, event.wParam, event.lParam);
        return;
    }
    // Without its own menu use, the control lets the event fall through to the parent, so an
    // ancestor with the menu enabled can answer it.
    if (event.Type == UIEVENT_CONTEXTMENU && IsContextMenuUsed()) {
        if (m_pManager)
            m_pManager->SendNotify(this, DUI_MSGTYPE_MENU, event.wParam, event.lParam);
        return;
    }
    // The parent is entered at DoEvent, not Event, so its OnEvent listeners are not called for
    // events that climb up from a child.
    if (m_pParent)
        m_pParent->DoEvent(event);
}

// Names are matched exactly, including case, and an unknown one is ignored. Values go through the
// setters, so their checks and update requests apply here too. Numbers are read with wcstol, which
// yields 0 for text that does not start with a number.
void CControlUI::SetAttribute(LPCTSTR n, LPCTSTR v)
{
    std::wstring name(n);
    if (name == L"pos") {
        // The four numbers are edges, not a size: "10,20,110,50" gives offset 10,20, width 100 and
        // height 30. If right is less than left, SetFixedWidth rejects the negative width and the
        // old one stays.
        RECT r = DuiParseRect(v);
        SetFixedXY({r.left, r.top});
        SetFixedWidth(r.right - r.left);
        SetFixedHeight(r.bottom - r.top);
        m_rcFloatPos = r;
    } else if (name == L"padding") {
        SetPadding(DuiParseRect(v));
    } else if (name == L"bkcolor" || name == L"bkcolor1") {
        SetBkColor(DuiParseColor(v));
    } else if (name == L"bkcolor2") {
        SetBkColor2(DuiParseColor(v));
    } else if (name == L"bkcolor3") {
        SetBkColor3(DuiParseColor(v));
    } else if (name == L"bordercolor") {
        SetBorderColor(DuiParseColor(v));
    } else if (name == L"focusbordercolor") {
        SetFocusBorderColor(DuiParseColor(v));
    } else if (name == L"bordersize") {
        // A comma selects the per-side form: "1,0,1,0" sets left and right borders, while "2" sets
        // one thickness for the whole frame.
        if (std::wcschr(v, L','))
            SetBorderSize(DuiParseRect(v));
        else
            SetBorderSize(static_cast<int>(std::wcstol(v, nullptr, 10)));
    } else if (name == L"borderstyle") {
        SetBorderStyle(static_cast<int>(std::wcstol(v, nullptr, 10)));
    } else if (name == L"borderround") {
        SetBorderRound(DuiParseSize(v));
    } else if (name == L"bkimage") {
        SetBkImage(v);
    } else if (name == L"width") {
        SetFixedWidth(static_cast<int>(std::wcstol(v, nullptr, 10)));
    } else if (name == L"height") {
        SetFixedHeight(static_cast<int>(std::wcstol(v, nullptr, 10)));
    } else if (name == L"minwidth") {
        SetMinWidth(static_cast<int>(std::wcstol(v, nullptr, 10)));
    } else if (name == L"minheight") {
        SetMinHeight(static_cast<int>(std::wcstol(v, nullptr, 10)));
    } else if (name == L"maxwidth") {
        SetMaxWidth(static_cast<int>(std::wcstol(v, nullptr, 10)));
    } else if (name == L"maxheight") {
        SetMaxHeight(static_cast<int>(std::wcstol(v, nullptr, 10)));
    } else if (name == L"name") {
        SetName(v);
    } else if (name == L"text") {
        SetText(v);
    } else if (name == L"tooltip") {
        SetToolTip(v);
    } else if (name == L"userdata") {
        SetUserData(v);
    } else if (name == L"enabled") {
        SetEnabled(DuiParseBool(v));
    } else if (name == L"mouse") {
        SetMouseEnabled(DuiParseBool(v));
    } else if (name == L"keyboard") {
        SetKeyboardEnabled(DuiParseBool(v));
    } else if (name == L"visible") {
        SetVisible(DuiParseBool(v));
    } else if (name == L"float") {
        SetFloat(DuiParseBool(v));
    } else if (name == L"shortcut") {
        SetShortcut(v[0]);
    } else if (name == L"menu") {
        SetContextMenuUsed(DuiParseBool(v));
    } else if (name == L"virtualwnd") {
        SetVirtualWnd(v);
    }
}

CControlUI* CControlUI::ApplyAttributeList(LPCTSTR pstrList)
{
    // name="value" pairs; values are quoted with " or '.
    const wchar_t* p = pstrList ? pstrList : L"";
    // Each turn consumes one pair. A missing equals sign, opening quote or closing quote ends the
    // parsing, and the pairs before it stay applied.
    while (*p) {
        while (*p == L' ' || *p == L'\t' || *p == L'\n' || *p == L'\r')
            ++p;
        const wchar_t* eq = std::wcschr(p, L'=');
        if (!eq)
            break;
        std::wstring name(p, eq);
        while (!name.empty() && name.back() == L' ')
            name.pop_back();
        p = eq + 1;
        while (*p == L' ')
            ++p;
        wchar_t q = *p;
        if (q != L'"' && q != L'\'')
            break;
        // The value runs to the next quote of the same kind, so text='say "hi"' keeps its inner
        // double quotes. There is no escape for the enclosing quote.
        const wchar_t* close = std::wcschr(p + 1, q);
        if (!close)
            break;
        std::wstring value(p + 1, close);
        SetAttribute(name.c_str(), value.c_str());
        p = close + 1;
    }
    return this;
}

SIZE CControlUI::EstimateSize(SIZE)
{
    return m_cxyFixed;
}

void CControlUI::DoPaint(HDC hDC, const RECT& rcPaint)
{
    if (!::IntersectRect(&m_rcPaint, &rcPaint, &m_rcItem))
        return;
    if (m_cxyBorderRound.cx > 0 || m_cxyBorderRound.cy > 0) {
        // The rounded clip is scoped to this block, so it covers background, images and text,
        // while the border below is painted after it has gone out of scope.
        CRenderClip roundClip;
        CRenderClip::GenerateRoundClip(hDC, m_rcPaint, m_rcItem, m_cxyBorderRound.cx, m_cxyBorderRound.cy,
                                       roundClip);
        PaintBkColor(hDC);
        PaintBkImage(hDC);
        PaintStatusImage(hDC);
        PaintText(hDC);
    } else {
        PaintBkColor(hDC);
        PaintBkImage(hDC);
        PaintStatusImage(hDC);
        PaintText(hDC);
    }
    PaintBorder(hDC);
}

void CControlUI::PaintBkColor(HDC hDC)
{
    if (m_dwBackColor == 0)
        return;
    if (m_dwBackColor2 != 0) {
        if (m_dwBackColor3 != 0) {
            RECT rc = m_rcItem;
            // Both halves share this middle edge and the second colour, so they join without a
            // gap: top 10 and bottom 41 split at 51 / 2 = 25. Gradients are given the full item
            // rather than m_rcPaint, since a partial repaint would otherwise squeeze the whole
            // colour range into the dirty strip.
            rc.bottom = (rc.bottom + rc.top) / 2;
            CRenderEngine::DrawGradient(hDC, rc, m_dwBackColor, m_dwBackColor2, true, 8);
            rc.top = rc.bottom;
            rc.bottom = m_rcItem.bottom;
            CRenderEngine::DrawGradient(hDC, rc, m_dwBackColor2, m_dwBackColor3, true, 8);
        } else {
            CRenderEngine::DrawGradient(hDC, m_rcItem, m_dwBackColor, m_dwBackColor2, true, 16);
        }
    } else {
        CRenderEngine::DrawColor(hDC, m_rcPaint, m_dwBackColor);
    }
}

void CControlUI::PaintBkImage(HDC hDC)
{
    DrawImageOrClear(hDC, m_sBkImage);
}

void CControlUI::PaintStatusImage(HDC) {}

void CControlUI::PaintText(HDC) {}

void CControlUI::PaintBorder(HDC hDC)
{
    // A focus colour of 0 counts as unset, and the normal border colour is kept while focused.
    DWORD color = (m_bFocused && m_dwFocusBorderColor) ? m_dwFocusBorderColor : m_dwBorderColor;
    if (color == 0)
        return;
    // Any nonzero side makes the per-side widths win over m_nBorderSize, and the strips are drawn
    // square even when a border round is set.
    if (m_rcBorderSize.left || m_rcBorderSize.top || m_rcBorderSize.right || m_rcBorderSize.bottom) {
        const RECT& r = m_rcItem;
        const RECT& b = m_rcBorderSize;
        if (b.left)
            CRenderEngine::DrawColor(hDC, {r.left, r.top, r.left + b.left, r.bottom}, color);
        if (b.top)
            CRenderEngine::DrawColor(hDC, {r.left, r.top, r.right, r.top + b.top}, color);
        if (b.right)
            CRenderEngine::DrawColor(hDC, {r.right - b.right, r.top, r.right, r.bottom}, color);
        if (b.bottom)
            CRenderEngine::DrawColor(hDC, {r.left, r.bottom - b.bottom, r.right, r.bottom}, color);
        return;
    }
    if (m_nBorderSize <= 0)
        return;
    if (m_cxyBorderRound.cx > 0 || m_cxyBorderRound.cy > 0)
        CRenderEngine::DrawRoundRect(hDC, m_rcItem, m_cxyBorderRound.cx, m_cxyBorderRound.cy, m_nBorderSize,
                                     color);
    else
        CRenderEngine::DrawRect(hDC, m_rcItem, m_nBorderSize, color);
}

void CControlUI::DoPostPaint(HDC, const RECT&) {}

CDuiString CControlUI::GetVirtualWnd() const
{
    if (!m_sVirtualWnd.IsEmpty())
        return m_sVirtualWnd;
    // An empty name is inherited from the nearest ancestor that has one; without any, the result
    // is empty.
    return m_pParent ? m_pParent->GetVirtualWnd() : CDuiString();
}

} // namespace DuiLib
