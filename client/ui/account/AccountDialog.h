// What the account dialogs share: layouts read from files, Escape swallowed
// and Enter left to the dialog (neither closes it), no maximising from a
// caption double click. The caller owns the object.
#pragma once

#include "platform/dui/UIlib.h"

class CAccountDialog : public DuiLib::WindowImplBase
{
protected:
    DuiLib::CDuiString GetSkinFolder() override { return DuiLib::CDuiString(); }
    DuiLib::UILIB_RESOURCETYPE GetResourceType() const override { return DuiLib::UILIB_FILE; }
    LRESULT ResponseDefaultKeyEvent(WPARAM wParam) override { return wParam == VK_ESCAPE ? TRUE : FALSE; }
    void OnFinalMessage(HWND) override {}
    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override
    {
        if (uMsg == WM_NCLBUTTONDBLCLK)
            return 0;
        return WindowImplBase::HandleMessage(uMsg, wParam, lParam);
    }
};
