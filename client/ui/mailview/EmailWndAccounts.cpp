// The account list of the mail view. Until the mailbox tree exists the tree
// operations keep only g_listAccount; the rows come with the tree.
#include "client/ui/mailview/EmailWnd.h"
#include "client/ui/mailview/EmailWndAccounts.h"

#include "client/app/ControlCenterAccess.h"
#include "client/engine/center/IControlCenter.h"

MailAccountInfo g_CurAccountInfo;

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
