// The mail view's side of a compose test: the view the window reads, its
// accounts and the current account, set under the view's locks.
#pragma once

#include "client/ui/mailview/EmailWnd.h"

#include <mutex>
#include <vector>

namespace compose_test {

inline void UseViewAccounts(CEmailWnd& panel, const std::vector<MailAccountInfo>& accounts)
{
    g_pEmailWnd = &panel;
    {
        std::lock_guard<std::recursive_mutex> hold(panel.m_csTree);
        g_listAccount = {accounts.begin(), accounts.end()};
    }
    std::lock_guard<std::mutex> hold(g_CurrentAccountNameLock);
    g_CurrentAccountName = accounts.empty() ? std::wstring() : accounts.front().aEmailAddress;
}

} // namespace compose_test
