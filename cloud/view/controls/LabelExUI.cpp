/*
 * Draws a message label whose plain text is centred when it fits on one line and wrapped when it
 * does not. PaintText passes effect and HTML text to CLabelEx; for the rest it measures the text
 * on one line and lets PlanCenterOrWrap choose the style.
 */
#include "cloud/view/controls/LabelExUI.h"

#include "platform/dui/UIManager.h"
#include "platform/dui/UIRender.h"

#include <cwchar>

using namespace DuiLib;

LPVOID CLabelExUI::GetInterface(LPCTSTR name)
{
    if (std::wcscmp(name, _T("LabelEx")) == 0)
        return static_cast<CLabelExUI*>(this);
    return CLabelUI::GetInterface(name);
}

UINT CLabelExUI::PlanCenterOrWrap(int textWidth, int width)
{
    // An exact fit still counts as one line: 100 in 100 is centred, 101 wraps.
    return textWidth <= width ? (DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX)
                              : (DT_VCENTER | DT_WORDBREAK | DT_WORD_ELLIPSIS | DT_NOPREFIX);
}

void CLabelExUI::PaintText(HDC hDC)
{
    if (!m_pManager)
        return;
    if (GetEnabledEffect() || IsShowHtml()) {
        CLabelEx::PaintText(hDC);
        return;
    }
    if (m_dwTextColor == 0)
        m_dwTextColor = m_pManager->GetDefaultFontColor();
    if (m_dwDisabledTextColor == 0)
        m_dwDisabledTextColor = m_pManager->GetDefaultDisabledColor();
    if (m_sText.IsEmpty())
        return;
    RECT rc = m_rcItem;
    rc.left += m_rcTextPadding.left;
    rc.top += m_rcTextPadding.top;
    rc.right -= m_rcTextPadding.right;
    rc.bottom -= m_rcTextPadding.bottom;
    const SIZE sz = CRenderEngine::GetTextSize(hDC, m_pManager, m_sText, m_iFont, DT_SINGLELINE);
    UINT style = PlanCenterOrWrap(sz.cx, rc.right - rc.left);
    // The toolkit's text drawing turns a word ellipsis into a one-line
    // ellipsis of the whole text; wrapped, a too-long word breaks instead.
    if (style & DT_WORDBREAK)
        style &= ~DT_WORD_ELLIPSIS;
    // Unlike in CLabelEx, plain text takes the disabled colour when the label is disabled.
    CRenderEngine::DrawText(hDC, m_pManager, rc, m_sText, IsEnabled() ? m_dwTextColor : m_dwDisabledTextColor,
                            m_iFont, style);
}
