// The modeless wait window shown while the directory is synchronised.
#pragma once

#include "platform/dui/UIlib.h"

namespace ZennortContactDll {

class CProgressWndEx : public DuiLib::WindowImplBase
{
public:
    void SetTitle(const wchar_t* text);

protected:
    LPCTSTR GetWindowClassName() const override { return _T("CProgressWndEx"); }
    DuiLib::CDuiString GetSkinFolder() override { return DuiLib::CDuiString(); }
    DuiLib::CDuiString GetSkinFile() override { return _T("ZennortContacts/ProgressWnd/ProgressWnd.xml"); }
    // Kept by the panel; it deletes the object.
    void OnFinalMessage(HWND) override {}
};

} // namespace ZennortContactDll
