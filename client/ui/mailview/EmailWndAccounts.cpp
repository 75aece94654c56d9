// The account list of the mail view. Until the mailbox tree exists the tree
// operations keep only g_listAccount; the rows come with the tree.
#include "client/ui/mailview/EmailWnd.h"
#include "client/ui/mailview/EmailWndAccounts.h"

#include "client/app/ControlCenterAccess.h"
#include "client/engine/center/IControlCenter.h"
#include "platform/dui/UIlib.h"

std::list<MailAccountInfo> g_listAccount;
MailAccountInfo g_CurAccountInfo;
std::wstring g_strSafeCenterUser;

namespace {

void RecvEmailCallback(MailTaskResult result, void* context)
{
    auto* view = static_cast<CEmailWnd*>(context);
    if (!view || view->m_bReceiveBlocked)
        return;
    // The main window, found by its class: the view sits below the frame.
    HWND frame = ::FindWindow(L"MainFrame", nullptr);
    if (frame && result.code >= 1 && result.code <= 3)
        ::PostMessage(frame, WM_USER + 1305, static_cast<WPARAM>(result.code),
                      static_cast<LPARAM>(result.value));
}

} // namespace

void CEmailWnd::StartReceive(const std::wstring& account, int priority)
{
    if (IControlCenter* center = GetControlCenter())
        center->RecvEmail(account, RecvEmailCallback, this, L"", priority);
}

void CEmailWnd::ReloadMailBoxTree()
{
    std::list<MailAccountInfo> accounts;
    if (IControlCenter* center = GetControlCenter())
        center->GetAccountList(accounts);
    std::lock_guard<std::recursive_mutex> lock(m_csTree);
    g_listAccount.swap(accounts);
}

void CEmailWnd::AddAccountToTree(const std::wstring&, const std::wstring&) {}

void CEmailWnd::RemoveAccountFromTree(const std::wstring& account)
{
    std::lock_guard<std::mutex> lock(g_CurrentAccountNameLock);
    if (g_CurrentAccountName != account)
        return;
    std::lock_guard<std::recursive_mutex> tree(m_csTree);
    g_CurrentAccountName = g_listAccount.empty() ? std::wstring() : g_listAccount.front().aEmailAddress;
    if (!g_listAccount.empty())
        g_CurAccountInfo = g_listAccount.front();
}
