// The library panels as the main window sees them: the operations it calls
// and the factories that build them. The cloud-disk panel is its library's
// own class; the others derive from these, and until they do their
// factories give null and those pages stay empty.
#pragma once

#include "client/engine/SecurityAccountInfo.h"
#include "contacts/view/ContactExports.h"
#include "cloud/view/UlverinWnd.h"
#include "platform/dui/UIlib.h"

#include <string>

// The file-box panel.
class CWndTamsick : public DuiLib::CContainerUI
{
public:
    virtual LRESULT HandleHostMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) = 0;
    // Enter and Backspace.
    virtual LRESULT OnKeyDown(WPARAM wParam) = 0;
    // Ctrl+A, C, V, X.
    virtual LRESULT OnCtrlKey(WPARAM wParam) = 0;
    // Prepares the user's folder, recycle bin and its database on the volume.
    virtual void IAccountMgr(const std::wstring& account, const std::wstring& drive) = 0;
};

// What "UpdateSafe" hands the contacts panel: the security-center account and
// the contacts database it is to open.
struct UpdateSafeRecord : SecurityAccountInfo
{
    std::wstring strContactsDbPath;
};

// The contacts panel is the contacts library's own class.
using ZennortContactDll::CContactMainWnd;

CWndTamsick* GetTamsickWnd(DuiLib::CPaintManagerUI* pm, HWND host, int& language);
