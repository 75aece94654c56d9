// The three library panels as the main window sees them: the operations it
// calls and the factories that build them. The libraries derive from these;
// until they do, the factories give null and those pages stay empty. The
// file box's panel is its library's own class.
#pragma once

#include "client/engine/SecurityAccountInfo.h"
#include "filestore/WndTamsick.h"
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

// What "UpdateSafe" hands the contacts panel: the security-center account and
// the contacts database it is to open.
struct UpdateSafeRecord : SecurityAccountInfo
{
    std::wstring strContactsDbPath;
};

// The contacts panel.
class CContactMainWnd : public DuiLib::CContainerUI
{
};

CUlverinWnd* GetUlverinWnd(DuiLib::CPaintManagerUI* pm, HWND host, const std::wstring& drive, int& language);
namespace ZennortContactDll {
CContactMainWnd* GetContactMainWnd(DuiLib::CPaintManagerUI* pm, int& language);
}
