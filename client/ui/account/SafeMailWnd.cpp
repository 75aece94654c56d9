#include "client/ui/frame/SafeMailWnd.h"

#include "client/app/ControlCenterAccess.h"
#include "client/engine/center/IControlCenter.h"
#include "client/ui/account/AddSafeEmailAddress.h"
#include "client/ui/frame/MainFrameWnd.h"
#include "client/ui/frame/MessageBox.h"
#include "client/ui/frame/UIText.h"
#include "client/ui/mailview/EmailWnd.h"
#include "common/Logger.h"

#include <cwchar>

using namespace DuiLib;

CSafeMailWnd::CSafeMailWnd(int isAuto) : m_iIsAuto(isAuto)
{
    if (CEmailWnd* view = g_pEmailWnd.load()) {
        view->m_nPendingDecryptID = -2;
        view->m_nDecryptingID = -1;
    }
    if (g_hEmailPellomir) {
        LoadUITextRange(37001, 37005);
        LoadUIText(10308);
    }
}

CSafeMailWnd::~CSafeMailWnd()
{
    CSafeMailWnd* self = this;
    g_pSafeMailWnd.compare_exchange_strong(self, nullptr);
}

CControlUI* CSafeMailWnd::CreateControl(LPCTSTR pstrClass)
{
    if (std::wcscmp(pstrClass, L"AddSafeEmailAddress") != 0)
        return nullptr;
    m_pSafeEmailAddress = new CAddSafeEmailAddress(&m_PaintManager, this, m_iIsAuto);
    std::vector<SecurityAccountInfo> rows;
    if (IControlCenter* center = GetControlCenter())
        center->GetSafeCenterAccounts(rows);
    m_pSafeEmailAddress->m_listSCAccount.assign(rows.begin(), rows.end());
    return m_pSafeEmailAddress;
}

LRESULT CSafeMailWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    if (m_bLoggingIn == 1 && (uMsg == WM_LBUTTONDOWN || uMsg == WM_KEYDOWN || uMsg == WM_LBUTTONDBLCLK))
        return 1;
    if (uMsg == WM_NCLBUTTONDBLCLK)
        return 1;
    if (uMsg == UM_SELF_LOGINWARDHOLLOW) {
        if (m_pSafeEmailAddress)
            m_pSafeEmailAddress->HandleMessage(uMsg, wParam, lParam);
        return 1;
    }
    if (uMsg == UM_SELF_LOGINSUCCESS) {
        StartSafeCenterLoginEndThread();
        g_pSafeMailWnd = nullptr;
        Close(1);
        return 1;
    }
    return WindowImplBase::HandleMessage(uMsg, wParam, lParam);
}

LRESULT CSafeMailWnd::ResponseDefaultKeyEvent(WPARAM wParam)
{
    return m_pSafeEmailAddress ? m_pSafeEmailAddress->OnDefaultKey(wParam) : 1;
}

void CSafeMailWnd::OnCloseRequest()
{
    CEmailWnd* view = g_pEmailWnd.load();
    if (view)
        view->m_bExiting = true;
    if (ShowMessageBox(UIText[10308], m_hWnd, UIText[10357], 1) == 1) {
        if (CMainFrameWnd* frame = g_pFrame.load())
            frame->OnCloseButton();
        g_pSafeMailWnd = nullptr;
        Close(1);
        return;
    }
    if (view)
        view->m_bExiting = false;
}

void CSafeMailWnd::Notify(TNotifyUI& msg)
{
    GetLogger(L"safewnd")->Debug(L"safewnd notify:%s", msg.sType.c_str());
    if (msg.sType == DUI_MSGTYPE_WINDOWINIT) {
        const std::pair<const wchar_t*, int> texts[] = {
            {L"titletext", 37001}, {L"btnregistertab", 37003}, {L"btnsafemailtab", 37004}};
        for (const auto& t : texts)
            if (CControlUI* c = m_PaintManager.FindControl(t.first))
                c->SetText(UIText[t.second].c_str());
        if (CControlUI* c = m_PaintManager.FindControl(L"closebtn"))
            c->SetToolTip(UIText[37002].c_str());
        // The registration page is not part of this window yet: the sign-in page is the one page.
        m_bLoginTab = 1;
        ResizeClient(465, 292);
        if (auto* title = static_cast<CLabelUI*>(m_PaintManager.FindControl(L"titletext")); title && g_dwTitleColor)
            title->SetTextColor(g_dwTitleColor);
        g_pSafeMailWnd = this;
        if (CEmailWnd* view = g_pEmailWnd.load())
            view->m_bReceiveBlocked = 1;
        return;
    }
    if (msg.sType == DUI_MSGTYPE_CLICK && msg.pSender->GetName() == L"closebtn") {
        OnCloseRequest();
        return;
    }
    if (msg.sType == DUI_MSGTYPE_CLICK)
        return;
    WindowImplBase::Notify(msg);
}
