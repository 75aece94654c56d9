// The security-center window: registration and sign-in pages (built in client/ui/account).
#pragma once

#include "platform/dui/UIlib.h"

#include <atomic>

class CAddSafeEmailAddress;
class CAddSafeEmailAddressNew;

class CSafeMailWnd : public DuiLib::WindowImplBase
{
public:
    // isAuto 1 signs in at once with the frame's m_SafeAccount.
    explicit CSafeMailWnd(int isAuto = 0);
    ~CSafeMailWnd() override;

    // 1 while a sign-in runs: the window swallows mouse and key input. Set on
    // the user-interface thread, cleared by the sign-in worker, read by the
    // update check.
    std::atomic<int> m_bLoggingIn{0};
    int m_iIsAuto;
    int m_bLoginTab = 0;
    CAddSafeEmailAddress* m_pSafeEmailAddress = nullptr;
    CAddSafeEmailAddressNew* m_pSafeEmailAddressNew = nullptr;

protected:
    LPCTSTR GetWindowClassName() const override { return L"CSafeMailWnd"; }
    DuiLib::CDuiString GetSkinFolder() override { return DuiLib::CDuiString(); }
    DuiLib::CDuiString GetSkinFile() override { return DuiLib::CDuiString(L"AddSafeEmailAddress/SafeMailWnd.xml"); }
    DuiLib::UILIB_RESOURCETYPE GetResourceType() const override { return DuiLib::UILIB_FILE; }
    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
    LRESULT ResponseDefaultKeyEvent(WPARAM wParam) override;
    void OnFinalMessage(HWND) override;
    void InitWindow() override;
    void Notify(DuiLib::TNotifyUI& msg) override;
    DuiLib::CControlUI* CreateControl(LPCTSTR pstrClass) override;

private:
    void OnCloseRequest();
    void SelectTab(bool signIn);
    bool StartsOnSignIn() const;
    void OnWatchTimer(DuiLib::TNotifyUI& msg);
};

// The open sign-in window; null while there is none.
extern std::atomic<CSafeMailWnd*> g_pSafeMailWnd;
// "timer" notifications the sign-in windows got since the program started.
extern int g_nSafeWndTimerTicks;
