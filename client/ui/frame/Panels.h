// The library panels as the main window sees them: each is its library's
// own class, built by the library's factory.
#pragma once

#include "cloud/view/UlverinWnd.h"
#include "contacts/view/ContactExports.h"
#include "filestore/WndTamsick.h"
#include "platform/dui/UIlib.h"
#include "records/PanelRecords.h"

// The contacts panel is the contacts library's own class.
using ZennortContactDll::CContactMainWnd;

// The main window's answer to Enter and Escape on a tab whose panel hears no
// keys (mail, contacts), before the focused control sees them: Escape is
// taken, so it does not end the program; Enter and Escape typed into an edit
// are the edit's (edits are no windows of their own here: Enter reports
// "return", and an in-place editor cancels on Escape).
inline LRESULT FrameDefaultKeyAnswer(DuiLib::CPaintManagerUI& manager, WPARAM key)
{
    if (key != VK_RETURN && key != VK_ESCAPE)
        return 0;
    DuiLib::CControlUI* focus = manager.GetFocus();
    return focus && focus->GetInterface(DUI_CTR_EDIT) ? 0 : 1;
}
