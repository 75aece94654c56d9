// The view's list of open detail windows and what reaches them through it.
// Apart from EmailWndOpeners.cpp, whose host services tests replace.
#include "client/ui/mailview/EmailWnd.h"
#include "client/ui/mailview/EmailDetailMessages.h"

#include "client/ui/mailview/EmailDetail.h"
#include "platform/dui/WinUser.h"

#include <algorithm>
#include <memory>

CEmailWnd::DetailWindowList::~DetailWindowList()
{
    // Each window ends without naming the view; one never created is freed here.
    const std::vector<CEmailDetail*> left(begin(), end());
    clear();
    for (CEmailDetail* w : left) {
        w->m_pOwner = nullptr;
        if (w->GetHWND())
            ::DestroyWindow(w->GetHWND());
        else
            delete w;
    }
}

CEmailDetail* CEmailWnd::FindOpenDetailWindow(int32_t mailId, const std::wstring& path)
{
    for (CEmailDetail* w : m_vecDetailWnds)
        if (w->m_emailEnvelop.ID == mailId && w->m_strEmlPath.empty())
            return w;
    if (!path.empty())
        for (CEmailDetail* w : m_vecDetailWnds)
            if (w->m_strEmlPath == path)
                return w;
    return nullptr;
}

void CEmailWnd::RemoveDetailWindow(CEmailDetail* wnd)
{
    m_vecDetailWnds.erase(std::remove(m_vecDetailWnds.begin(), m_vecDetailWnds.end(), wnd), m_vecDetailWnds.end());
}

bool CEmailWnd::NotifyDetailWindowFlag(int32_t mailId)
{
    // A toggle the window started itself comes back through the pane: not again.
    if (m_bSubjectDivClicked)
        return false;
    for (CEmailDetail* w : m_vecDetailWnds)
        if (w->m_emailEnvelop.ID == mailId && !w->m_strFolder.empty() && w->GetHWND() &&
            ::IsWindowVisible(w->GetHWND())) {
            ::PostMessage(w->GetHWND(), kMsgDetailReloadFlag, 0, 0);
            return true;
        }
    return false;
}

void CEmailWnd::OnEmailDetailNotify(WPARAM wParam)
{
    std::unique_ptr<std::wstring> path(reinterpret_cast<std::wstring*>(wParam));
    if (path)
        OpenEmlFile(*path);
}
