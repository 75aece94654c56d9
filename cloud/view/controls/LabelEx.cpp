/*
 * Paints a label's text in one of three ways: with the label's effects, as HTML on one line, or as
 * plain text that may wrap. Plain text is first measured on one line, and PlanWrappedText turns
 * that size into a rectangle and a style. A separate helper takes a control out of its container.
 */
#include "cloud/view/controls/LabelEx.h"
#include "cloud/view/controls/TextRect.h"

#include <cwchar>

using namespace DuiLib;

LPVOID CLabelEx::GetInterface(LPCTSTR pstrName)
{
    if (std::wcscmp(pstrName, L"LabelEx") == 0)
        return this;
    return CLabelUI::GetInterface(pstrName);
}

bool CLabelEx::PlanWrappedText(RECT& rc, int w, int h, bool enabled, UINT& style)
{
    const int W = rc.right - rc.left;
    // A text area without width has no line count.
    if (W <= 0)
        return false;
    if (!enabled) {
        style = w <= W ? DT_SINGLELINE | DT_CENTER | DT_VCENTER | DT_NOPREFIX
                       : DT_WORDBREAK | DT_WORD_ELLIPSIS | DT_VCENTER | DT_NOPREFIX;
        return true;
    }
    if (w > W && rc.bottom - rc.top > 45) {
        // A text 250 wide in 100 takes 250 / 100 + 1 = 3 lines. At 195 the last line is 95 full,
        // over 90, so the count goes from 2 to 3, leaving room for the gaps that word breaks make.
        int lines = w / W + 1;
        if (w % W > 0.9 * W)
            ++lines;
        // With 3 lines of 16 in a rectangle from 0 to 60, top is 30 - 24 = 6 and bottom 54; from 7
        // lines on the rectangle stays as given.
        if (lines < 7) {
            const int top = (rc.top + rc.bottom) / 2 - (lines * h) / 2;
            rc.top = top;
            rc.bottom = top + lines * h;
        }
        style = DT_WORDBREAK | DT_END_ELLIPSIS | DT_VCENTER | DT_NOPREFIX;
    } else {
        style = DT_SINGLELINE | DT_CENTER | DT_VCENTER | DT_NOPREFIX;
    }
    return true;
}

void CLabelEx::PaintText(HDC hDC)
{
    if (!m_pManager)
        return;
    if (m_dwTextColor == 0)
        m_dwTextColor = m_pManager->GetDefaultFontColor();
    if (m_dwDisabledTextColor == 0)
        m_dwDisabledTextColor = m_pManager->GetDefaultDisabledColor();
    RECT rc = TextAreaOf(m_rcItem, m_rcTextPadding);
    if (GetEnabledEffect()) {
        if (!GetTextValue().IsEmpty() && rc.right > rc.left)
            PaintEffectText(hDC, rc);
        return;
    }
    if (m_sText.IsEmpty())
        return;
    if (IsShowHtml()) {
        int links = 0;
        CRenderEngine::DrawHtmlText(hDC, m_pManager, rc, m_sText, IsEnabled() ? m_dwTextColor : m_dwDisabledTextColor,
                                    nullptr, nullptr, links, m_uTextStyle | DT_SINGLELINE);
        return;
    }
    const SIZE sz = CRenderEngine::GetTextSize(hDC, m_pManager, m_sText, m_iFont, DT_SINGLELINE);
    UINT style = 0;
    if (!PlanWrappedText(rc, sz.cx, sz.cy, IsEnabled(), style))
        return;
    // The toolkit cannot end wrapped lines with an ellipsis: the planned
    // rectangle holds whole lines, so the wrapped text is clipped to it.
    if ((style & DT_WORDBREAK) && (style & DT_END_ELLIPSIS))
        style &= ~DT_END_ELLIPSIS;
    // A disabled label keeps its text colour.
    CRenderEngine::DrawText(hDC, m_pManager, rc, m_sText, m_dwTextColor, m_iFont, style);
}

void DetachControlFromContainer(CContainerUI* container, CControlUI* control)
{
    if (!container || !control)
        return;
    // A control that is not an item of this container gives a negative index and is left alone.
    const int i = container->GetItemIndex(control);
    if (i < 0)
        return;
    container->NeedUpdate();
    container->RemoveAt(i, true);
}
