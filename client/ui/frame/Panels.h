// The three library panels as the main window sees them: the operations it
// calls and the factories that build them. The libraries derive from these;
// until they do, the factories give null and those pages stay empty.
#pragma once

#include "client/engine/SecurityAccountInfo.h"
#include "contacts/view/ContactExports.h"
#include "platform/dui/UIlib.h"

#include <string>

// The cloud-disk panel.
class CUlverinWnd : public DuiLib::CContainerUI
{
public:
    // Messages of the main window while its tab is shown, and its own.
    virtual LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) = 0;
    virtual LRESULT ResponseDefaultKeyEvent(WPARAM wParam) = 0;
    virtual LRESULT ResponseCombinationKeyEvent(WPARAM wParam) = 0;
    // The bound user and the volume's drive.
    virtual void SetAccountName(const std::wstring& account, const std::wstring& drive) = 0;
    // The download count the frame last told it.
    int m_nDownloadListCount = 0;
};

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

CUlverinWnd* GetUlverinWnd(DuiLib::CPaintManagerUI* pm, HWND host, const std::wstring& drive, int& language);
CWndTamsick* GetTamsickWnd(DuiLib::CPaintManagerUI* pm, HWND host, int& language);
