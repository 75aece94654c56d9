// The settings dialog: start the program at login or not. The object
// deletes itself once its window is gone.
#pragma once

#include "client/ui/small/SmallDialog.h"

class CMenuSetting : public CSelfDeletingDialog
{
public:
    CMenuSetting();

    // Creates, centres and runs the dialog over parent; 1 after OK, 8 otherwise.
    static int Run(HWND parent);

protected:
    LPCTSTR GetWindowClassName() const override { return L"MenuSetting"; }
    DuiLib::CDuiString GetSkinFile() override { return DuiLib::CDuiString(L"EmailWnd/MenuSetting.xml"); }
    void InitWindow() override;
    void Notify(DuiLib::TNotifyUI& msg) override;
    LRESULT ResponseDefaultKeyEvent(WPARAM wParam) override { return EnterPresses(wParam, L"okbtn"); }
    // Window icon; "autorun" checked unless the stored value is "0".
    virtual void ReadAutorun();

private:
    DuiLib::CButtonUI* m_pOkBtn = nullptr;
};
