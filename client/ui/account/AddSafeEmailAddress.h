// The sign-in page of the security-center window: an account and password,
// or a remembered account from the drop-down, signed in on a worker thread.
// A remembered password lives in the desktop's secret store, keyed by the
// account name; the engine's stored hash never fills the edit.
#pragma once

#include "records/SecurityAccountInfo.h"
#include "client/ui/account/SafeMailWndMessages.h"
#include "platform/dui/UIlib.h"

#include <atomic>
#include <list>
#include <memory>
#include <string>

class CSafeMailWnd;
class CEditTip;

// The sign-in failed because the security center could not be reached.
constexpr UINT kCenterNotReachedText = 10391;

class CAddSafeEmailAddress : public DuiLib::CContainerUI, public DuiLib::IDialogBuilderCallback,
                             public DuiLib::INotifyUI
{
public:
    CAddSafeEmailAddress(DuiLib::CPaintManagerUI* pm, CSafeMailWnd* host, int isAuto);
    ~CAddSafeEmailAddress() override;

    // Enter presses "okbtn"; Escape does nothing. 1 when the key was taken.
    virtual LRESULT OnDefaultKey(WPARAM key);
    virtual int GetResourceType() const { return 1; }
    virtual DuiLib::CDuiString GetSkinFile() { return L"AddSafeEmailAddress/AddSafeEmailAddress.xml"; }
    virtual DuiLib::CDuiString GetSkinFolder() { return DuiLib::CDuiString(); }
    virtual LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam);
    virtual void InitWindow();
    // Texts, the account rows, the focus and an automatic sign-in: done by
    // the window before it is shown.
    void Prepare();

    void Notify(DuiLib::TNotifyUI& msg) override;
    DuiLib::CControlUI* CreateControl(LPCTSTR pstrClass) override;
    bool OnDeleteAccountNotify(void* param);

    // Filled by the window before Prepare(); rows point into it, so it
    // does not change while they exist.
    std::list<SecurityAccountInfo> m_listSCAccount;

    // Spaces and tabs off both ends, never down to nothing; false when it
    // would have to drop the last character (text unchanged then).
    static bool TrimAccountText(std::wstring& text);

private:
    void OnPrepare();
    void OnLogin();
    // writeAutoLogin: "AutoLogin" becomes autoLogin once the sign-in succeeded.
    void StartLoginWorker(bool writeAutoLogin, const std::wstring& autoLogin);
    // The main window's record, or this page's own while there is none.
    SecurityAccountInfo& SignInRecord();
    // code: the engine's result of the failed sign-in.
    void OnMessageLoginWardhollow(WPARAM wParam, int32_t code);
    void ShowLoginLoading(bool show);
    void OpenRecoveryPage();
    void FillPassword(const SecurityAccountInfo& record);
    void OnDeleteDone(const std::wstring& account, bool deleted);

    CEditTip* m_pAccountEdit = nullptr;
    CEditTip* m_pPasswordEdit = nullptr;
    DuiLib::CComboUI* m_pAccountCombo = nullptr;
    DuiLib::CLabelUI* m_pErrorLabel = nullptr;
    DuiLib::CButtonUI* m_pOkBtn = nullptr;
    DuiLib::COptionUI* m_pRememberCheck = nullptr;
    DuiLib::COptionUI* m_pAutoLoginCheck = nullptr;
    DuiLib::CGifAnimUI* m_pLoadingGif = nullptr;
    int m_iIsAuto;
    SecurityAccountInfo m_account;
    std::wstring m_strDeleteAccount;
    int m_iDeleteIndex = -1;
    int m_bDeleting = 0;
    CSafeMailWnd* m_pHostWnd;
    DuiLib::CPaintManagerUI* m_pPm;
    // Cleared by the destructor; a worker's report finding it cleared is dropped.
    std::shared_ptr<std::atomic<bool>> m_alive;
};
