/*
 * Fits the height of the control it sits in to the laid-out lines of its own text. New text and
 * each paint lead to FitTarget, which compares the text rectangle and line count with the last
 * ones and resizes only on a change. Notifications from the paint manager go on to the same
 * target, apart from a few types.
 */
#include "contacts/view/RichEditEx.h"

#include <cstring>
#include <cwchar>

using namespace DuiLib;

namespace ZennortContactDll {

CRichEditExUI::CRichEditExUI(CPaintManagerUI* manager, CControlUI* target) : m_pTarget(target)
{
    if (!manager || !manager->GetPaintWindow())
        return;
    m_pHostManager = manager;
    m_hPaintWnd = manager->GetPaintWindow();
    CDialogBuilder builder;
    CControlUI* root = builder.Create(STRINGorID(L"write/RichEditEx/RichEditEx.xml"),
                                      STRINGorID(static_cast<LPCTSTR>(nullptr)), this, manager, nullptr);
    if (!root || !Add(root)) {
        delete root;
        RemoveAll();
        return;
    }
    manager->AddNotifier(this);
    // The row it sits in, once placed.
    m_pTarget = nullptr;
}

CRichEditExUI::~CRichEditExUI()
{
    if (m_pHostManager)
        m_pHostManager->RemoveNotifier(this);
}

LPCTSTR CRichEditExUI::GetClass() const
{
    return _T("CRichEditExUI");
}

LPVOID CRichEditExUI::GetInterface(LPCTSTR pstrName)
{
    if (pstrName && std::wcscmp(pstrName, L"RichEditExUI") == 0)
        return this;
    return CRichEditUI::GetInterface(pstrName);
}

void CRichEditExUI::SetMaxLines(int n)
{
    m_nMaxLines = n == -1 || n >= 65535 ? -1 : n;
}

void CRichEditExUI::SetText(LPCTSTR pstrText)
{
    CRichEditUI::SetText(pstrText);
    FitTarget();
}

CControlUI* CRichEditExUI::Target()
{
    // The parent is looked up on first use and then kept.
    if (!m_pTarget)
        m_pTarget = GetParent();
    return m_pTarget;
}

bool CRichEditExUI::OnTxViewChange(BOOL)
{
    return true;
}

void CRichEditExUI::FitTarget()
{
    // Before the first layout the rectangle is empty; nothing is remembered then, so a later paint
    // still does the fitting.
    const RECT host = GetTextRect();
    if (host.right <= host.left)
        return;
    const int count = GetLineCount();
    // A new text of another line count refits too, not only a new place.
    if (std::memcmp(&host, &m_rcLastHost, sizeof host) == 0 && count == m_nLines)
        return;
    m_rcLastHost = host;
    m_nLines = count;
    CControlUI* target = Target();
    const int lineHeight = GetLineHeight();
    if (!target || lineHeight <= 0)
        return;
    int lines = count;
    if (m_nMaxLines == -1) {
        SetAttribute(_T("vscrollbar"), _T("false"));
    } else if (m_nMaxLines < count) {
        SetAttribute(_T("vscrollbar"), _T("true"));
        lines = m_nMaxLines;
    }
    const RECT inset = GetInset();
    // With 18 pixel lines, 3 lines and insets of 2 above and below, this gives 54 + 4 + 5 = 63.
    const int height = lineHeight * lines + inset.top + inset.bottom + 5;
    // FitTarget runs on each paint, so an equal height is not set again.
    if (target->GetFixedHeight() != height)
        target->SetFixedHeight(height);
}

void CRichEditExUI::DoPaint(HDC hDC, const RECT& rcPaint)
{
    CRichEditUI::DoPaint(hDC, rcPaint);
    FitTarget();
}

void CRichEditExUI::Notify(TNotifyUI& msg)
{
    const std::wstring& type = msg.sType;
    if (type == DUI_MSGTYPE_WINDOWINIT || type == DUI_MSGTYPE_SETFOCUS || type == DUI_MSGTYPE_CLICK ||
        type == DUI_MSGTYPE_ITEMSELECT || type == L"menu_msg")
        return;
    if (CControlUI* target = Target())
        target->OnNotify(&msg);
}

} // namespace ZennortContactDll
