// A skin change reaches the windows the view opened; hidden compose and
// detail windows keep the colours they had.
#include "client/ui/compose/WriteWnd.h"
#include "client/ui/mailview/EmailDetail.h"
#include "client/ui/mailview/EmailWnd.h"

using namespace DuiLib;

void CEmailWnd::ReloadSkinOfOpenWindows()
{
    if (m_pProgressReceiveWnd)
        m_pProgressReceiveWnd->ReloadSkinColor();
    for (CWriteWnd* wnd : m_vecWriteWnds)
        if (wnd && wnd->GetHWND() && ::IsWindowVisible(wnd->GetHWND()))
            wnd->ReloadSkinColor();
    for (CEmailDetail* wnd : m_vecDetailWnds)
        if (wnd && wnd->GetHWND() && ::IsWindowVisible(wnd->GetHWND()))
            CPaintManagerUI::ReloadSkin();
}
