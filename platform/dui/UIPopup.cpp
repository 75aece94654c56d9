/*
 * Runs a borderless pop-up window with its own paint manager beside a control, while the owner's
 * window keeps the keyboard. Init creates the window and then hooks two filters into the owner's
 * paint manager: one sees that window's messages and hides the pop-up, the other offers keys to
 * OnOwnerKey first. DetachFromOwner removes both filters, from the destructor or on WM_DESTROY,
 * whichever comes first.
 */
#include "platform/dui/UIPopup.h"
#include "platform/dui/UIControl.h"

namespace DuiLib {

CPopupWnd::~CPopupWnd()
{
    // Detaching first stops owner messages from reaching a half-destroyed object; the WM_DESTROY
    // sent by DestroyWindow then finds the manager pointer null and detaches nothing twice.
    DetachFromOwner();
    if (m_hWnd && ::IsWindow(m_hWnd))
        ::DestroyWindow(m_hWnd);
    // Still set only if WM_CREATE did not hand the root to the paint manager.
    delete m_pPendingRoot;
}

bool CPopupWnd::Init(CControlUI* pOwner, CControlUI* pRoot)
{
    if (!pOwner || !pOwner->GetManager() || m_hWnd) {
        // The root is taken over even on failure, so the caller must not use it after a false
        // return.
        delete pRoot;
        return false;
    }
    m_pOwner = pOwner;
    m_pOwnerManager = pOwner->GetManager();
    // Stored before Create, because WM_CREATE arrives during that call and reads both the root and
    // the owner's manager.
    m_pPendingRoot = pRoot;
    HWND h = Create(m_pOwnerManager->GetPaintWindow(), nullptr, WS_POPUP,
                    WS_EX_TOOLWINDOW | WS_EX_TOPMOST | WS_EX_NOACTIVATE, 0, 0, 10, 10);
    if (!h)
        return false;
    m_pOwnerManager->AddMessageFilter(this);
    m_keyFilter.popup = this;
    m_pOwnerManager->AddPreMessageFilter(&m_keyFilter, true);
    return true;
}

RECT CPopupWnd::PlaceNear(HWND hOwnerPaint, const RECT& rcAnchor, SIZE size)
{
    POINT below{rcAnchor.left, rcAnchor.bottom};
    POINT above{rcAnchor.left, rcAnchor.top};
    ::ClientToScreen(hOwnerPaint, &below);
    ::ClientToScreen(hOwnerPaint, &above);
    MONITORINFO mi{};
    mi.cbSize = sizeof(mi);
    ::GetMonitorInfo(::MonitorFromWindow(hOwnerPaint, MONITOR_DEFAULTTONEAREST), &mi);
    RECT work = mi.rcWork;
    RECT rc{below.x, below.y, below.x + size.cx, below.y + size.cy};
    // With a work area of 0 to 1040, an anchor from 980 to 1000 and a height of 100, the bottom
    // would be 1100, so the pop-up goes to 880 to 980.
    if (rc.bottom > work.bottom && above.y - size.cy >= work.top)
        rc = {above.x, above.y - size.cy, above.x + size.cx, above.y};
    if (rc.right > work.right)
        ::OffsetRect(&rc, work.right - rc.right, 0);
    // Checked last, so a pop-up wider than the work area keeps its left edge visible.
    if (rc.left < work.left)
        ::OffsetRect(&rc, work.left - rc.left, 0);
    return rc;
}

void CPopupWnd::ShowAt(const RECT& rc)
{
    if (!m_hWnd)
        return;
    ::SetWindowPos(m_hWnd, HWND_TOPMOST, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top,
                   SWP_NOACTIVATE | SWP_SHOWWINDOW);
}

void CPopupWnd::ShowNear(const RECT& rcAnchor, SIZE size)
{
    if (m_pOwnerManager)
        ShowAt(PlaceNear(m_pOwnerManager->GetPaintWindow(), rcAnchor, size));
}

void CPopupWnd::Hide()
{
    if (m_hWnd && ::IsWindowVisible(m_hWnd))
        ::ShowWindow(m_hWnd, SW_HIDE);
}

bool CPopupWnd::IsShown() const
{
    return m_hWnd && ::IsWindowVisible(m_hWnd);
}

void CPopupWnd::Notify(TNotifyUI&) {}

void CPopupWnd::OnOwnerDeactivated()
{
    Hide();
}

bool CPopupWnd::OnOwnerKey(UINT, WPARAM)
{
    return false;
}

LRESULT CPopupWnd::KeyFilter::MessageHandler(UINT uMsg, WPARAM wParam, LPARAM, bool& bHandled)
{
    bHandled = popup && popup->IsShown() && popup->OnOwnerKey(uMsg, wParam);
    return 0;
}

LRESULT CPopupWnd::MessageHandler(UINT uMsg, WPARAM wParam, LPARAM, bool& bHandled)
{
    // The owner's window still handles each of these messages itself.
    bHandled = false;
    if (!IsShown())
        return 0;
    switch (uMsg) {
    case WM_KILLFOCUS:
        // For WM_KILLFOCUS, wParam is the window gaining the focus.
        if (reinterpret_cast<HWND>(wParam) != m_hWnd)
            OnOwnerDeactivated();
        break;
    case WM_MOVE:
    case WM_SIZE:
    case WM_CLOSE:
        OnOwnerDeactivated();
        break;
    default:
        break;
    }
    return 0;
}

LRESULT CPopupWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    switch (uMsg) {
    case WM_CREATE:
        m_pm.Init(m_hWnd);
        m_pm.UseParentResource(m_pOwnerManager);
        m_pm.AttachDialog(m_pPendingRoot);
        m_pPendingRoot = nullptr;
        m_pm.AddNotifier(this);
        return 0;
    case WM_MOUSEACTIVATE:
        return MA_NOACTIVATE;
    case WM_DESTROY:
        DetachFromOwner();
        break;
    default:
        break;
    }
    LRESULT lRes = 0;
    if (m_pm.MessageHandler(uMsg, wParam, lParam, lRes))
        return lRes;
    return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
}

void CPopupWnd::DetachFromOwner()
{
    if (m_pOwnerManager) {
        m_pOwnerManager->RemoveMessageFilter(this);
        m_pOwnerManager->RemovePreMessageFilter(&m_keyFilter);
        m_pOwnerManager = nullptr;
    }
}

void CPopupWnd::OnFinalMessage(HWND hWnd)
{
    CWindowWnd::OnFinalMessage(hWnd);
}

} // namespace DuiLib
