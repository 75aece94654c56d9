/*
 * Runs a window whose controls are built from a skin file. On creation it strips the native
 * caption, builds the layout and registers itself with the paint manager as message filter and
 * notifier; the final message undoes both registrations. Each window message goes to its own
 * handler first, then to HandleCustomMessage, the paint manager and the base window, until one of
 * them takes it. Control notifications go through the notify pump, and clicks it leaves over reach
 * the caption buttons.
 */
#include "platform/dui/WindowImplBase.h"

#include <cstdio>

namespace DuiLib {

bool CNotifyPump::AddVirtualWnd(CDuiString strName, CNotifyPump* pObject)
{
    // An existing name keeps its first object and the call returns false. Only the pointer is
    // stored, so the object must be removed here before it goes away.
    return m_VirtualWndMap.emplace(strName, pObject).second;
}

bool CNotifyPump::RemoveVirtualWnd(CDuiString strName)
{
    return m_VirtualWndMap.erase(strName) > 0;
}

bool CNotifyPump::NotifyPump(TNotifyUI& msg)
{
    if (!msg.sVirtualWnd.empty()) {
        auto it = m_VirtualWndMap.find(msg.sVirtualWnd);
        // The answer of a registered object is final, even when it is false. An unknown name or a
        // null entry falls through to this object's own OnPumpNotify.
        if (it != m_VirtualWndMap.end() && it->second)
            return it->second->NotifyPump(msg) || it->second->OnPumpNotify(msg);
    }
    return OnPumpNotify(msg);
}

bool CNotifyPump::OnPumpNotify(TNotifyUI&)
{
    return false;
}

void WindowImplBase::OnFinalMessage(HWND)
{
    // Takes back what OnCreate registered, so that the manager no longer calls this window, and
    // only then gives up the control tree.
    m_PaintManager.RemovePreMessageFilter(this);
    m_PaintManager.RemoveNotifier(this);
    m_PaintManager.ReapObjects(m_PaintManager.GetRoot());
}

void WindowImplBase::Notify(TNotifyUI& msg)
{
    // A pump that returns true ends the notification here, so OnClick sees only the clicks nobody
    // took.
    if (NotifyPump(msg))
        return;
    if (msg.sType == DUI_MSGTYPE_CLICK)
        OnClick(msg);
}

void WindowImplBase::OnClick(TNotifyUI& msg)
{
    if (!msg.pSender)
        return;
    // These names are the contract with the skin file. The size commands go out as WM_SYSCOMMAND
    // so that they pass through OnSysCommand, which swaps the maximise and restore buttons.
    CDuiString name = msg.pSender->GetName();
    if (name == L"closebtn")
        Close();
    else if (name == L"minbtn")
        SendMessage(WM_SYSCOMMAND, SC_MINIMIZE, 0);
    else if (name == L"maxbtn")
        SendMessage(WM_SYSCOMMAND, SC_MAXIMIZE, 0);
    else if (name == L"restorebtn")
        SendMessage(WM_SYSCOMMAND, SC_RESTORE, 0);
}

LRESULT WindowImplBase::ResponseDefaultKeyEvent(WPARAM wParam)
{
    // Enter is reported as not handled and so travels on, while Escape closes the window and is
    // used up.
    if (wParam == VK_RETURN)
        return FALSE;
    if (wParam == VK_ESCAPE) {
        Close();
        return TRUE;
    }
    return FALSE;
}

LRESULT WindowImplBase::ResponseCombinationKeyEvent(WPARAM)
{
    return FALSE;
}

UINT WindowImplBase::GetClassStyle() const
{
    return 0;
}

UILIB_RESOURCETYPE WindowImplBase::GetResourceType() const
{
    return UILIB_FILE;
}

CDuiString WindowImplBase::GetZIPFileName() const
{
    return CDuiString();
}

LPCTSTR WindowImplBase::GetResourceID() const
{
    return _T("");
}

CControlUI* WindowImplBase::CreateControl(LPCTSTR)
{
    // OnCreate passes this window to the builder, so a derived window can override this to supply
    // its own control classes.
    return nullptr;
}

LRESULT WindowImplBase::MessageHandler(UINT uMsg, WPARAM wParam, LPARAM, bool& bHandled)
{
    if (uMsg != WM_KEYDOWN)
        return FALSE;
    // Tested before the Ctrl case, so Ctrl+Enter also ends up in the default key handler.
    if (wParam == VK_RETURN || wParam == VK_ESCAPE) {
        LRESULT r = ResponseDefaultKeyEvent(wParam);
        bHandled = r != 0;
        return r;
    }
    // A negative key state means the key is down. The modifiers themselves are left out, so
    // pressing Ctrl alone is not taken for a combination.
    if (::GetKeyState(VK_CONTROL) < 0 && wParam != VK_CONTROL && wParam != VK_SHIFT && wParam != VK_MENU) {
        LRESULT r = ResponseCombinationKeyEvent(wParam);
        bHandled = r != 0;
        return r;
    }
    return FALSE;
}

LRESULT WindowImplBase::OnClose(UINT, WPARAM, LPARAM, BOOL& bHandled)
{
    // HandleMessage presets the flag to TRUE, so a handler must clear it to let the message travel
    // on. An override that leaves it alone ends the message with its own result.
    bHandled = FALSE;
    return 0;
}

LRESULT WindowImplBase::OnDestroy(UINT, WPARAM, LPARAM, BOOL& bHandled)
{
    bHandled = FALSE;
    return 0;
}

LRESULT WindowImplBase::OnNcHitTest(UINT, WPARAM, LPARAM lParam, BOOL&)
{
    POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    ::ScreenToClient(m_hWnd, &pt);
    RECT rc{};
    ::GetClientRect(m_hWnd, &rc);
    // A maximised window has no sizing edges. With a box of 4 on every side and a height of 300, y
    // 3 is the top edge and y 297 the bottom one. Corners are tested within each edge, before the
    // plain edge is returned.
    if (!::IsZoomed(m_hWnd)) {
        RECT box = m_PaintManager.GetSizeBox();
        if (pt.y < rc.top + box.top) {
            if (pt.x < rc.left + box.left)
                return HTTOPLEFT;
            if (pt.x > rc.right - box.right)
                return HTTOPRIGHT;
            return HTTOP;
        }
        if (pt.y > rc.bottom - box.bottom) {
            if (pt.x < rc.left + box.left)
                return HTBOTTOMLEFT;
            if (pt.x > rc.right - box.right)
                return HTBOTTOMRIGHT;
            return HTBOTTOM;
        }
        if (pt.x < rc.left + box.left)
            return HTLEFT;
        if (pt.x > rc.right - box.right)
            return HTRIGHT;
    }
    // Left and right are margins from the window's sides, but top and bottom are coordinates. In a
    // window 800 wide, a caption of 0,0,100,32 covers x 0 to 699 and y 0 to 31.
    RECT cap = m_PaintManager.GetCaptionRect();
    if (pt.x >= rc.left + cap.left && pt.x < rc.right - cap.right && pt.y >= cap.top && pt.y < cap.bottom) {
        // A point over no control at all counts as client area and does not drag the window.
        CControlUI* c = m_PaintManager.FindControl(pt);
        // Buttons, options, links and edits in the caption stay clickable.
        if (c && !c->GetInterface(DUI_CTR_BUTTON) && !c->GetInterface(DUI_CTR_TEXT) &&
            !c->GetInterface(DUI_CTR_EDIT))
            return HTCAPTION;
    }
    return HTCLIENT;
}

LRESULT WindowImplBase::OnGetMinMaxInfo(UINT, WPARAM, LPARAM lParam, BOOL& bHandled)
{
    auto* mmi = reinterpret_cast<MINMAXINFO*>(lParam);
    // The work area replaces the full screen, so a maximised window leaves panels uncovered. A
    // work area of 0,28,1920,1080 gives position 0,28 and size 1920 by 1052.
    RECT work{};
    ::SystemParametersInfo(SPI_GETWORKAREA, 0, &work, 0);
    mmi->ptMaxPosition = {work.left, work.top};
    mmi->ptMaxSize = {work.right - work.left, work.bottom - work.top};
    SIZE mn = m_PaintManager.GetMinInfo(), mx = m_PaintManager.GetMaxInfo();
    // The width decides whether a limit applies; without one, the value already in the structure
    // stays.
    if (mn.cx > 0)
        mmi->ptMinTrackSize = {mn.cx, mn.cy};
    if (mx.cx > 0)
        mmi->ptMaxTrackSize = {mx.cx, mx.cy};
    bHandled = FALSE;
    return 0;
}

LRESULT WindowImplBase::OnMouseWheel(UINT, WPARAM, LPARAM, BOOL& bHandled)
{
    bHandled = FALSE;
    return 0;
}

LRESULT WindowImplBase::OnMouseHover(UINT, WPARAM, LPARAM, BOOL& bHandled)
{
    bHandled = FALSE;
    return 0;
}

LRESULT WindowImplBase::OnSize(UINT, WPARAM, LPARAM, BOOL& bHandled)
{
    bHandled = FALSE;
    return 0;
}

LRESULT WindowImplBase::OnChar(UINT, WPARAM, LPARAM, BOOL& bHandled)
{
    bHandled = FALSE;
    return 0;
}

LRESULT WindowImplBase::OnSysCommand(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled)
{
    // The low four bits are masked off because the system may use them: 0xF063 still counts as
    // SC_CLOSE. Sending WM_CLOSE lets OnClose have its say.
    if ((wParam & 0xFFF0) == SC_CLOSE) {
        bHandled = TRUE;
        SendMessage(WM_CLOSE);
        return 0;
    }
    // Read before the base class carries out the command, so that a change can be told afterwards.
    BOOL zoomed = ::IsZoomed(m_hWnd);
    LRESULT r = CWindowWnd::HandleMessage(uMsg, wParam, lParam);
    if (::IsZoomed(m_hWnd) != zoomed) {
        // The maximise and restore buttons trade places.
        CControlUI* maxbtn = m_PaintManager.FindControl(_T("maxbtn"));
        CControlUI* restorebtn = m_PaintManager.FindControl(_T("restorebtn"));
        if (maxbtn && restorebtn) {
            // zoomed is the state before the command: if it was TRUE, the window has just been
            // restored, so the maximise button appears and the restore button hides.
            maxbtn->SetVisible(zoomed != FALSE);
            restorebtn->SetVisible(zoomed == FALSE);
        }
    }
    return r;
}

LRESULT WindowImplBase::OnCreate(UINT, WPARAM, LPARAM, BOOL&)
{
    // The window draws its own caption and borders.
    LONG style = ::GetWindowLong(m_hWnd, GWL_STYLE);
    ::SetWindowLong(m_hWnd, GWL_STYLE, static_cast<LONG>(static_cast<DWORD>(style) & ~WS_CAPTION));
    m_PaintManager.Init(m_hWnd);
    m_PaintManager.AddPreMessageFilter(this);
    CDuiString folder = GetSkinFolder();
    if (!folder.IsEmpty()) {
        // A leading slash marks a full path; other folders are taken relative to the instance
        // path. The resource path is static, so it is shared by all windows, and it is set before
        // the builder runs.
        std::wstring f = folder;
        if (f[0] == L'/')
            CPaintManagerUI::SetResourcePath(f.c_str());
        else
            CPaintManagerUI::SetResourcePath((CPaintManagerUI::GetInstancePath() + f).c_str());
    }
    CDialogBuilder builder;
    CControlUI* root = builder.Create(GetSkinFile().GetData(), STRINGorID(static_cast<LPCTSTR>(nullptr)),
                                      this, &m_PaintManager);
    if (!root) {
        // The window cannot exist without its layout: creation fails.
        std::fprintf(stderr, "layout %ls: %ls\n", GetSkinFile().GetData(),
                     builder.GetLastErrorMessage().GetData());
        return -1;
    }
    m_PaintManager.AttachDialog(root);
    m_PaintManager.AddNotifier(this);
    // Applied only when both sides are positive, and without moving the window.
    SIZE init = m_PaintManager.GetInitSize();
    if (init.cx > 0 && init.cy > 0)
        ::SetWindowPos(m_hWnd, nullptr, 0, 0, init.cx, init.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // Runs last, so that an override finds the controls attached and the initial size set.
    InitWindow();
    return 0;
}

LRESULT WindowImplBase::OnKeyDown(UINT, WPARAM, LPARAM, BOOL& bHandled)
{
    bHandled = FALSE;
    return 0;
}

LRESULT WindowImplBase::OnKillFocus(UINT, WPARAM, LPARAM, BOOL& bHandled)
{
    bHandled = FALSE;
    return 0;
}

LRESULT WindowImplBase::OnSetFocus(UINT, WPARAM, LPARAM, BOOL& bHandled)
{
    bHandled = FALSE;
    return 0;
}

LRESULT WindowImplBase::OnLButtonDown(UINT, WPARAM, LPARAM, BOOL& bHandled)
{
    bHandled = FALSE;
    return 0;
}

LRESULT WindowImplBase::OnLButtonUp(UINT, WPARAM, LPARAM, BOOL& bHandled)
{
    bHandled = FALSE;
    return 0;
}

LRESULT WindowImplBase::OnMouseMove(UINT, WPARAM, LPARAM, BOOL& bHandled)
{
    bHandled = FALSE;
    return 0;
}

LRESULT WindowImplBase::HandleCustomMessage(UINT, WPARAM, LPARAM, BOOL& bHandled)
{
    bHandled = FALSE;
    return 0;
}

LONG WindowImplBase::GetStyle()
{
    // WS_CAPTION covers both WS_BORDER and WS_DLGFRAME, so both are cleared: 0x00CF0000 becomes
    // 0x000F0000.
    return static_cast<LONG>(static_cast<DWORD>(::GetWindowLong(m_hWnd, GWL_STYLE)) & ~WS_CAPTION);
}

LRESULT WindowImplBase::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    LRESULT lRes = 0;
    BOOL bHandled = TRUE;
    switch (uMsg) {
    case WM_CREATE:
        lRes = OnCreate(uMsg, wParam, lParam, bHandled);
        break;
    case WM_CLOSE:
        lRes = OnClose(uMsg, wParam, lParam, bHandled);
        break;
    case WM_DESTROY:
        lRes = OnDestroy(uMsg, wParam, lParam, bHandled);
        break;
    case WM_NCHITTEST:
        lRes = OnNcHitTest(uMsg, wParam, lParam, bHandled);
        break;
    case WM_GETMINMAXINFO:
        lRes = OnGetMinMaxInfo(uMsg, wParam, lParam, bHandled);
        break;
    case WM_MOUSEWHEEL:
        lRes = OnMouseWheel(uMsg, wParam, lParam, bHandled);
        break;
    case WM_SIZE:
        lRes = OnSize(uMsg, wParam, lParam, bHandled);
        break;
    case WM_CHAR:
        lRes = OnChar(uMsg, wParam, lParam, bHandled);
        break;
    case WM_SYSCOMMAND:
        lRes = OnSysCommand(uMsg, wParam, lParam, bHandled);
        break;
    case WM_KEYDOWN:
        lRes = OnKeyDown(uMsg, wParam, lParam, bHandled);
        break;
    case WM_KILLFOCUS:
        lRes = OnKillFocus(uMsg, wParam, lParam, bHandled);
        break;
    case WM_SETFOCUS:
        lRes = OnSetFocus(uMsg, wParam, lParam, bHandled);
        break;
    case WM_LBUTTONUP:
        lRes = OnLButtonUp(uMsg, wParam, lParam, bHandled);
        break;
    case WM_LBUTTONDOWN:
        lRes = OnLButtonDown(uMsg, wParam, lParam, bHandled);
        break;
    case WM_MOUSEMOVE:
        lRes = OnMouseMove(uMsg, wParam, lParam, bHandled);
        break;
    case WM_MOUSEHOVER:
        lRes = OnMouseHover(uMsg, wParam, lParam, bHandled);
        break;
    default:
        bHandled = FALSE;
        break;
    }
    if (bHandled)
        return lRes;
    // Receives messages without a case above as well as those whose handler declined. The flag is
    // FALSE on entry, so an override must set it to TRUE to stop the message here.
    lRes = HandleCustomMessage(uMsg, wParam, lParam, bHandled);
    if (bHandled)
        return lRes;
    // When the paint manager takes the message, its result has been put into lRes; otherwise the
    // base window decides.
    if (m_PaintManager.MessageHandler(uMsg, wParam, lParam, lRes))
        return lRes;
    return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
}

} // namespace DuiLib
