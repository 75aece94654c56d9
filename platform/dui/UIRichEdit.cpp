/*
 * Joins a text core to a container: the core edits, lays out and paints m_sText, while the control
 * supplies the font, the rectangle and the events. Calls that depend on geometry hand the core a
 * frame built from the current layout. The core keeps the scroll offset, and the container's
 * vertical bar is brought into line with it when text, selection, size or offset change. User
 * edits and ReplaceSel end in Changed, which scrolls to the caret, adjusts the automatic height,
 * repaints and notifies.
 */
#include "platform/dui/UIRichEdit.h"
#include "platform/dui/UIScrollBar.h"

#include <algorithm>
#include <cwchar>

namespace DuiLib {

CRichEditUI::CRichEditUI()
{
    m_core.multiLine = true;
    m_core.wantReturn = true;
}

LPCTSTR CRichEditUI::GetClass() const
{
    return _T("RichEditUI");
}

LPVOID CRichEditUI::GetInterface(LPCTSTR pstrName)
{
    if (std::wcscmp(pstrName, _T("RichEdit")) == 0)
        return static_cast<CRichEditUI*>(this);
    return CContainerUI::GetInterface(pstrName);
}

UINT CRichEditUI::GetControlFlags() const
{
    return IsEnabled() ? m_core.ControlFlags() : CControlUI::GetControlFlags();
}

void CRichEditUI::SetText(LPCTSTR pstrText)
{
    // Null counts as empty text. The caret can go to the end only once the new text is in place,
    // and the bar is synced after the scroll. Unlike Changed, this sends no text-changed
    // notification.
    m_sText = pstrText ? pstrText : L"";
    m_core.CaretToEnd();
    m_core.ScrollToCaret(TextFrame());
    SyncScrollBar();
    UpdateAutoHeight();
    OnTxViewChange(TRUE);
    Invalidate();
}

void CRichEditUI::SetEnabled(bool bEnable)
{
    CContainerUI::SetEnabled(bEnable);
    // Asks for the resulting state instead of using bEnable, and drops the button state so that a
    // press under way does not outlast the disabling.
    if (!IsEnabled())
        m_uButtonState = 0;
}

void CRichEditUI::SetReadOnly(bool bReadOnly)
{
    m_core.readOnly = bReadOnly;
    Invalidate();
}

void CRichEditUI::SetMultiLine(bool bMultiLine)
{
    m_core.multiLine = bMultiLine;
    NeedUpdate();
}

void CRichEditUI::SetPasswordMode(bool bPassword)
{
    m_core.password = bPassword;
    Invalidate();
}

void CRichEditUI::SetFont(int index)
{
    m_iFont = index;
    NeedUpdate();
}

void CRichEditUI::SetTextColor(DWORD dwTextColor)
{
    m_dwTextColor = dwTextColor;
    Invalidate();
}

void CRichEditUI::SetTextPadding(RECT rc)
{
    m_rcTextPadding = rc;
    NeedUpdate();
}

void CRichEditUI::SetSel(long nStartChar, long nEndChar)
{
    m_core.SetSel(nStartChar, nEndChar);
    m_core.ScrollToCaret(TextFrame());
    SyncScrollBar();
    Invalidate();
}

void CRichEditUI::GetSel(long& nStartChar, long& nEndChar) const
{
    nStartChar = m_core.SelStart();
    nEndChar = m_core.SelEnd();
}

void CRichEditUI::ReplaceSel(LPCTSTR lpszNewText)
{
    // Changed runs only when the core reports a replacement, so otherwise no notification goes
    // out.
    if (m_core.ReplaceSel(lpszNewText ? lpszNewText : L""))
        Changed();
}

int CRichEditUI::GetLineCount() const
{
    return m_core.LineCount(TextFrame());
}

int CRichEditUI::GetLineHeight() const
{
    return m_core.LineHeight(TextFrame());
}

int CRichEditUI::LineFromChar(long nIndex) const
{
    return m_core.LineFromChar(TextFrame(), nIndex);
}

RECT CRichEditUI::GetCaretRect() const
{
    return m_core.CaretRect(TextFrame());
}

RECT CRichEditUI::GetTextRect() const
{
    // Takes the padding off each side of the area left for children: with the default padding, an
    // area of 0,0,100,50 gives 4,3,96,47.
    RECT rc = ChildArea();
    rc.left += m_rcTextPadding.left;
    rc.top += m_rcTextPadding.top;
    rc.right -= m_rcTextPadding.right;
    rc.bottom -= m_rcTextPadding.bottom;
    return rc;
}

CEditTextCore::Frame CRichEditUI::TextFrame() const
{
    // Built anew on each call, because a frame kept across a layout change holds an old rectangle.
    return {m_pManager, m_iFont, GetTextRect()};
}

void CRichEditUI::SetAutoHeight(bool bAuto, int nMaxLines)
{
    m_bAutoHeight = bAuto;
    m_nMaxLines = std::max(0, nMaxLines);
    UpdateAutoHeight();
}

int CRichEditUI::HeightForLines(int nLines) const
{
    // With a line height of 20, no inset and the default padding, three lines need 20 * 3 + 3 + 3
    // = 66. Zero lines count as one.
    return GetLineHeight() * std::max(1, nLines) + m_rcInset.top + m_rcInset.bottom + m_rcTextPadding.top +
           m_rcTextPadding.bottom;
}

void CRichEditUI::UpdateAutoHeight()
{
    // Only once laid out: the line count depends on the width.
    if (!m_bAutoHeight || m_rcItem.right <= m_rcItem.left)
        return;
    int lines = GetLineCount();
    if (m_nMaxLines > 0)
        lines = std::min(lines, m_nMaxLines);
    int cy = HeightForLines(lines);
    // SetPos ends up here too, so an unchanged height is not set again; otherwise one layout could
    // keep setting off the next.
    if (cy != m_cxyFixed.cy)
        SetFixedHeight(cy);
}

bool CRichEditUI::OnTxViewChange(BOOL)
{
    return true;
}

void CRichEditUI::Changed()
{
    m_core.ScrollToCaret(TextFrame());
    SyncScrollBar();
    UpdateAutoHeight();
    OnTxViewChange(TRUE);
    Invalidate();
    // Sent last, so that listeners find the scroll offset and the height already settled.
    if (m_pManager)
        m_pManager->SendNotify(this, DUI_MSGTYPE_TEXTCHANGED);
}

void CRichEditUI::SyncScrollBar()
{
    if (!m_pVerticalScrollBar)
        return;
    CEditTextCore::Frame f = TextFrame();
    // The padding is added because the bar is worked out against ChildArea, which still includes
    // it.
    int content = m_core.ContentHeight(f) + m_rcTextPadding.top + m_rcTextPadding.bottom;
    bool wasVisible = m_pVerticalScrollBar->IsVisible();
    ProcessScrollBar(ChildArea(), 0, content);
    if (wasVisible != m_pVerticalScrollBar->IsVisible()) {
        // The width for the text changed: lay the lines out again.
        f = TextFrame();
        m_core.ScrollToCaret(f);
    }
    m_pVerticalScrollBar->SetScrollPos(m_core.ScrollY());
}

SIZE CRichEditUI::GetScrollPos() const
{
    return {0, m_core.ScrollY()};
}

void CRichEditUI::SetScrollPos(SIZE szPos)
{
    int before = m_core.ScrollY();
    m_core.SetScrollY(TextFrame(), szPos.cy);
    // Paragraphs laid out on the way may have changed the text's height.
    SyncScrollBar();
    // Compared after the sync, since that may scroll too. The notification carries the difference
    // really made: from 40 to 100 gives 60, whatever was asked for.
    if (m_core.ScrollY() == before)
        return;
    Invalidate();
    if (m_pManager)
        m_pManager->SendNotify(this, DUI_MSGTYPE_SCROLL, m_core.ScrollY() - before, 0);
}

void CRichEditUI::SetPos(RECT rc, bool bNeedInvalidate)
{
    // Taken before the base class moves the control. The second rectangle is taken after the sync,
    // which may show or hide the bar. A pure move also counts as a difference.
    RECT before = GetTextRect();
    CContainerUI::SetPos(rc, bNeedInvalidate);
    SyncScrollBar();
    RECT now = GetTextRect();
    if (!::EqualRect(&before, &now)) {
        m_core.ScrollToCaret(TextFrame());
        if (m_pVerticalScrollBar)
            m_pVerticalScrollBar->SetScrollPos(m_core.ScrollY());
        OnTxViewChange(TRUE);
    }
    UpdateAutoHeight();
}

void CRichEditUI::DoEvent(TEventUI& event)
{
    if (!IsMouseEnabled() && event.Type > UIEVENT__MOUSEBEGIN && event.Type < UIEVENT__MOUSEEND) {
        if (m_pParent)
            m_pParent->DoEvent(event);
        else
            CControlUI::DoEvent(event);
        return;
    }
    // There is no return here, so the event still goes on to the text core. Gaining focus while
    // disabled leaves the flag false.
    if (event.Type == UIEVENT_SETFOCUS || event.Type == UIEVENT_KILLFOCUS)
        m_bFocused = event.Type == UIEVENT_SETFOCUS && IsEnabled();
    if (event.Type == UIEVENT_SCROLLWHEEL) {
        // Ctrl with the wheel is the window's (zoom), not the text's.
        if (event.wKeyState & MK_CONTROL)
            return;
        // Three lines a step: at a line height of 20 the offset moves by 60, up for SB_LINEUP and
        // down otherwise.
        int step = GetLineHeight() * 3;
        SetScrollPos({0, m_core.ScrollY() + (LOWORD(event.wParam) == SB_LINEUP ? -step : step)});
        return;
    }
    bool changed = false;
    int scroll = m_core.ScrollY();
    if (DuiEditHandleEvent(this, m_core, TextFrame(), event, m_uButtonState, changed)) {
        // Changed already syncs the bar, so a separate sync is needed only when the event scrolled
        // without editing.
        if (changed)
            Changed();
        else if (m_core.ScrollY() != scroll)
            SyncScrollBar();
        return;
    }
    CContainerUI::DoEvent(event);
}

void CRichEditUI::SetAttribute(LPCTSTR n, LPCTSTR v)
{
    // autoheight and maxlines each pass on the other's current value, so they can come in either
    // order. A number without leading digits reads as 0.
    std::wstring name(n);
    if (name == L"readonly")
        SetReadOnly(DuiParseBool(v));
    else if (name == L"wantreturn")
        SetWantReturn(DuiParseBool(v));
    else if (name == L"multiline")
        SetMultiLine(DuiParseBool(v));
    else if (name == L"password")
        SetPasswordMode(DuiParseBool(v));
    else if (name == L"numberonly")
        SetNumberOnly(DuiParseBool(v));
    else if (name == L"maxchar")
        SetLimitText(static_cast<UINT>(std::wcstoul(v, nullptr, 10)));
    else if (name == L"font")
        SetFont(static_cast<int>(std::wcstol(v, nullptr, 10)));
    else if (name == L"textcolor")
        SetTextColor(DuiParseColor(v));
    else if (name == L"disabledtextcolor")
        m_dwDisabledTextColor = DuiParseColor(v);
    else if (name == L"textpadding")
        SetTextPadding(DuiParseRect(v));
    else if (name == L"autoheight")
        SetAutoHeight(DuiParseBool(v), m_nMaxLines);
    else if (name == L"maxlines")
        SetAutoHeight(m_bAutoHeight, static_cast<int>(std::wcstol(v, nullptr, 10)));
    else
        CContainerUI::SetAttribute(n, v);
}

void CRichEditUI::PaintText(HDC hDC)
{
    DWORD color = DuiTextColor(m_pManager, IsEnabled(), m_dwTextColor, m_dwDisabledTextColor);
    CEditTextCore::Frame f = TextFrame();
    m_core.Paint(hDC, f, f.rc, color, m_bFocused, !m_core.readOnly);
}

} // namespace DuiLib
