#include "client/ui/mailview/EmailWnd.h"

#include "client/app/ControlCenterAccess.h"
#include "client/engine/center/IControlCenter.h"
#include "platform/dui/WinUser.h"

std::atomic<CEmailWnd*> g_pEmailWnd{nullptr};
std::wstring g_CurrentAccountName;
std::mutex g_CurrentAccountNameLock;
std::list<MailAccountInfo> g_listAccount;
std::wstring g_strSafeCenterUser;

namespace {

// Runs on the engine's receive thread: only posts.
void OnReceiveProgress(MailTaskResult result, void* context)
{
    auto* view = static_cast<CEmailWnd*>(context);
    if (view->m_hHostWnd && !view->m_bReceiveBlocked)
        PostMessage(view->m_hHostWnd, WM_USER + 1305, static_cast<WPARAM>(result.code),
                    static_cast<LPARAM>(result.value));
}

} // namespace

bool CEmailWnd::StartReceive(const std::wstring& account, int priority)
{
    IControlCenter* center = GetControlCenter();
    if (!center || account.empty() || m_bExiting)
        return false;
    return center->RecvEmail(account, OnReceiveProgress, this, L"", priority);
}
