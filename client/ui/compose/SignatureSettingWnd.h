// The name window of a new signature: proposes the next free name, refuses
// an empty or taken one, and adds the signature through the engine.
#pragma once

#include "client/ui/small/SmallDialog.h"

class CSignManageWnd;

class CSignsettingWnd : public CSelfDeletingDialog
{
public:
    explicit CSignsettingWnd(CSignManageWnd* manager);
    ~CSignsettingWnd() override;

    LPCTSTR GetWindowClassName() const override { return L"SignSettingWnd"; }
    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
    void InitWindow() override;
    DuiLib::CDuiString GetSkinFile() override
    {
        return DuiLib::CDuiString(L"Signature/SignatureSettingWnd.xml");
    }
    LRESULT ResponseDefaultKeyEvent(WPARAM wParam) override;
    void Notify(DuiLib::TNotifyUI& msg) override;

    // The manager is going before this window.
    void DetachManager() { m_pManager = nullptr; }

    DuiLib::CEditUI* m_pEdit = nullptr;

private:
    void FocusAll();
    void OnOk();

    CSignManageWnd* m_pManager;
    bool m_bFocused = false;
};
