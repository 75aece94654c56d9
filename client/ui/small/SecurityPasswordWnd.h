// The two secure-mail password prompts: the security center's decryption
// password (the caller reads the edit after the modal loop) and the SM9
// password of one address (stored in the mail view's table; the object
// deletes itself).
#pragma once

#include "client/ui/small/SmallDialog.h"

#include <string>

class CSecurityPasswordWnd : public CSmallDialog
{
public:
    CSecurityPasswordWnd();

    // The text of "zennort_password"; the window may already be closed.
    std::wstring GetPassword();

    // The forgotten-password page: Para.xml's address (with "http://" unless
    // it has a scheme), else the deployment's security-center host; empty
    // when neither gives an http(s) address.
    static std::wstring ForgotPasswordPage();

protected:
    LPCTSTR GetWindowClassName() const override { return L"CSecurityPasswordWnd"; }
    DuiLib::CDuiString GetSkinFile() override
    {
        return DuiLib::CDuiString(L"AddSafeEmailAddress/SecurityPasswordWnd.xml");
    }
    void InitWindow() override;
    void Notify(DuiLib::TNotifyUI& msg) override;
    DuiLib::CControlUI* CreateControl(LPCTSTR) override { return nullptr; }
    LRESULT ResponseDefaultKeyEvent(WPARAM wParam) override;
    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;

private:
    DuiLib::CEditUI* m_pPasswordEdit = nullptr;
    DuiLib::CButtonUI* m_pOkBtn = nullptr;
    std::wstring m_strPassword;
};

class CSmAccount : public CSelfDeletingDialog
{
public:
    explicit CSmAccount(const DuiLib::CDuiString& address);

    // Creates, centres and runs the prompt over parent; 1 after OK, 8 after
    // cancel or close. The object is gone afterwards.
    static int Ask(HWND parent, const std::wstring& address);
    // The prompt's title in the language in force.
    static std::wstring Title();

protected:
    LPCTSTR GetWindowClassName() const override { return L"SmAccount"; }
    DuiLib::CDuiString GetSkinFile() override { return DuiLib::CDuiString(L"write/SmAccount.xml"); }
    void InitWindow() override;
    void Notify(DuiLib::TNotifyUI& msg) override;
    LRESULT ResponseDefaultKeyEvent(WPARAM wParam) override;
    virtual void FillAccount();

private:
    DuiLib::CDuiString m_strAddress;
    DuiLib::CComboUI* m_pAccountCombo = nullptr;
    DuiLib::CEditUI* m_pPasswordEdit = nullptr;
    DuiLib::CButtonUI* m_pOkBtn = nullptr;
};
