// The panel's operations behind the mail list's icons and selection. The
// reading pane, the detail windows and the action worker come later; until
// then each request is only noted.
#include "client/ui/mailview/EmailWnd.h"

#include "common/Logger.h"

std::wstring g_SelectedFolderName;
