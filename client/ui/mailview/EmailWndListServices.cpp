// The panel's operations behind the mail list's icons and selection. The
// reading pane, the detail windows and the action worker come later; until
// then each request is only noted.
#include "client/ui/mailview/EmailWnd.h"

#include "common/Logger.h"

std::wstring g_SelectedFolderName;

void CEmailWnd::StartSetEmailState(const std::wstring&, const std::wstring&, int32_t mailId, int kind,
                                   int value)
{
    GetLogger(L"qvx")->Debug(L"StartSetEmailState %d kind %d value %d: not available yet", mailId, kind, value);
}

bool CEmailWnd::NotifyDetailWindowFlag(int32_t)
{
    return false;
}
