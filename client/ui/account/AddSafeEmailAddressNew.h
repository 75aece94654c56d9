// The registration page of the security-center window: an account name, a
// phone number with its text-message code and a password (optionally a
// second key). Registering, sending the code and the sign-in afterwards run
// on short workers that hand their results back to the user-interface thread.
#pragma once

#include "platform/dui/UIlib.h"
#include "client/ui/account/SafeMailWndMessages.h"

#include <atomic>
#include <memory>
#include <string>

class CSafeMailWnd;
class CEditTip;

// The send-code countdown, a timer of the host window.
constexpr UINT_PTR kSendCodeTimer = 4545;

class CAddSafeEmailAddressNew : public DuiLib::CContainerUI, public DuiLib::IDialogBuilderCallback,
                                public DuiLib::INotifyUI
{
public:
    CAddSafeEmailAddressNew(DuiLib::CPaintManagerUI* pm, CSafeMailWnd* host);
    ~CAddSafeEmailAddressNew() override;

    // Enter moves the focus to the page's forward button; Escape does nothing.
    virtual LRESULT OnDefaultKey(WPARAM key);
    virtual int GetResourceType() const { return 1; }
    virtual DuiLib::CDuiString GetSkinFile() { return L"AddSafeEmailAddress/AddSafeEmailAddressNew.xml"; }
    virtual DuiLib::CDuiString GetSkinFolder() { return DuiLib::CDuiString(); }
    virtual void InitWindow();
    // WM_TIMER 4545 (result 1) and UM_LOGIN_AFTER_REGISTER (result 0) from the host window.
    virtual LRESULT OnCodeTimer(UINT uMsg, WPARAM wParam, LPARAM lParam);

    void Notify(DuiLib::TNotifyUI& msg) override;
    DuiLib::CControlUI* CreateControl(LPCTSTR pstrClass) override;

    int Page() const { return m_iPage; }
    int CountDown() const { return m_iCountDown; }
    bool SecondKeySelected() const;

    // Spaces and tabs off both ends of the edit's text, written back; leaves
    // the edit alone when that would drop its last character.
    static void TrimEditText(DuiLib::CControlUI* edit);
    // The first failing account-name rule's text id, or 0.
    static UINT CheckAccountName(const std::wstring& name);

private:
    bool CheckAccount();
    // The account rule, then the phone: empty, or not 11 characters (wrongLength's text).
    bool CheckAccountAndPhone(UINT wrongLength, std::wstring& phone);
    // 0 when the secret passes, else the text id of its failure.
    static UINT CheckSecret(const std::wstring& secret);
    void OnRegister();
    void OnSendCode();
    void OnLogin();
    void CountDownStep();
    void ResetSendCodeButton();
    void OnRegisterDone(bool ok, int code, const std::wstring& text, const std::wstring& account,
                        const std::wstring& password, const std::wstring& secondKey);
    void OnLoginAfterRegister(WPARAM ok);
    // notice: a step that went well, not a refusal.
    void ShowError(const std::wstring& text, bool notice = false);
    void ShowPage(int page);
    bool PageOneShown() const;
    static std::wstring ResultText(int code);

    int m_iCountDown = 0;
    CEditTip* m_pAccountEdit = nullptr;
    CEditTip* m_pPhoneEdit = nullptr;
    DuiLib::CEditUI* m_pCodeEdit = nullptr;
    CEditTip* m_pPasswordEdit = nullptr;
    CEditTip* m_pSecondKeyEdit = nullptr;
    DuiLib::CLabelUI* m_pLabelOk = nullptr;
    DuiLib::CLabelUI* m_pLabelAccount = nullptr;
    DuiLib::COptionUI* m_pSecondKeyCheck = nullptr;
    DuiLib::CContainerUI* m_pLayout1 = nullptr;
    DuiLib::CContainerUI* m_pLayout3 = nullptr;
    DuiLib::CContainerUI* m_pLayout4 = nullptr;
    CSafeMailWnd* m_pHostWnd;
    int m_iPage = 1;
    DuiLib::CGifAnimUI* m_pLoadingGif = nullptr;
    DuiLib::CButtonUI* m_pBtnNext = nullptr;
    DuiLib::CButtonUI* m_pBtnPre2 = nullptr;
    DuiLib::CButtonUI* m_pBtnNext2 = nullptr;
    DuiLib::CButtonUI* m_pBtnOk = nullptr;
    DuiLib::CPaintManagerUI* m_pPm;
    // Cleared by the destructor; a worker's report finding it cleared is dropped.
    std::shared_ptr<std::atomic<bool>> m_alive;
};
