// The modal dialog that adds one mail account: address and password, the
// proposed servers in a manual-setup area, and a check by the engine on a
// worker thread.
#pragma once

#include "client/settings/EmailServerSetting.h"
#include "records/MailRecords.h"
#include "client/ui/account/AccountDialog.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CEmailAddressManagerWnd;
class CThreadEmailLogin;
class CEditTip;
struct AddCheckJob;
struct ProposalJob;

// The dialog's proposal and check workers still running (they outlive a
// closed dialog, but not the engine they ask: whoever ends the engine waits
// for none to be left).
std::atomic<int>& AddAccountWorkersRunning();

class CAddEmailAddressWnd : public CAccountDialog
{
public:
    explicit CAddEmailAddressWnd(CEmailAddressManagerWnd* owner);
    ~CAddEmailAddressWnd() override;

    // new, Create, CenterWindow, ShowModal; the modal result.
    static int Run(HWND parent, CEmailAddressManagerWnd* owner, const wchar_t* windowName);

    // Fills the current preset for the address (UTF-8).
    void FillDefaultServers(const std::string& address);

    // Check state: 0 idle (or the last check ended), 1 checking, 3 cancelled.
    int CheckState() const { return m_nCheckState; }
    const EmailServerSetting& CurrentPreset() const { return m_current; }

protected:
    LPCTSTR GetWindowClassName() const override { return L"CAddEmailAddressWnd"; }
    DuiLib::CDuiString GetSkinFile() override
    {
        return DuiLib::CDuiString(L"AddEmailAddressWnd/AddEmailAddressWnd.xml");
    }
    void InitWindow() override;
    void Notify(DuiLib::TNotifyUI& msg) override;
    DuiLib::CControlUI* CreateControl(LPCTSTR pstrClass) override;
    virtual void OnWindowInit();

private:
    friend struct AddCheckJob;
    friend struct ProposalJob;
    void TrimAddress();
    void OnLeaveAddress();
    // asked: the proposal's request, whose fields the user may have changed since.
    void ApplyPreset(const ProposalJob& asked);
    void OnProposal(const std::shared_ptr<ProposalJob>& job);
    void OnNext();
    void ShowArea(bool open);
    void ShowDisplayState(int state);
    void SetReceivePort(bool tls);
    // Shows a TLS choice (its on or off button) and keeps it, also while the
    // manual-setup area hides both buttons.
    void ShowTls(bool send, bool on);
    // The receive host follows the chosen protocol's proposal unless typed.
    void FollowProposedHost();
    bool ComboIsPop3() const;
    void OnCheckDone(const std::shared_ptr<AddCheckJob>& job);

    CEmailAddressManagerWnd* m_pOwner;
    std::vector<EmailServerSetting> m_presets;
    EmailServerSetting m_current;
    std::string m_strLastDomain;
    MailAccountInfo m_account;
    int m_nCheckState = 0;
    std::mutex m_csApply;
    std::shared_ptr<CThreadEmailLogin> m_pLoginThread;
    std::shared_ptr<AddCheckJob> m_job;
    // The proposal being asked for on a worker; a later request replaces it.
    std::shared_ptr<ProposalJob> m_proposal;
    // Next was pressed while the proposal was on its way.
    bool m_bNextOnProposal = false;
    // The cause of the last failed check, as display state 4 shows it.
    std::wstring m_strCheckFailure;
    // The TLS choices as the layout starts them.
    bool m_bReceiveTls = true;
    bool m_bSendTls = true;

    DuiLib::CLabelUI* m_pTitle = nullptr;
    DuiLib::CButtonUI* m_pClose = nullptr;
    CEditTip* m_pAccount = nullptr;
    CEditTip* m_pPassword = nullptr;
    DuiLib::CLabelUI* m_pError = nullptr;
    DuiLib::CControlUI* m_pRows[3] = {};
    DuiLib::CComboUI* m_pCombo = nullptr;
    CEditTip* m_pRecvServer = nullptr;
    DuiLib::CEditUI* m_pRecvPort = nullptr;
    DuiLib::CControlUI* m_pSslOpen = nullptr;
    DuiLib::CControlUI* m_pSslClose = nullptr;
    CEditTip* m_pSendServer = nullptr;
    DuiLib::CEditUI* m_pSendPort = nullptr;
    DuiLib::CControlUI* m_pSslOpenSmtp = nullptr;
    DuiLib::CControlUI* m_pSslCloseSmtp = nullptr;
    DuiLib::CControlUI* m_pLoading = nullptr;
    DuiLib::CLabelUI* m_pCheckText = nullptr;
    DuiLib::CControlUI* m_pCancelCheck = nullptr;
    DuiLib::CButtonUI* m_pOk = nullptr;
    DuiLib::CControlUI* m_pCancel = nullptr;
    DuiLib::CControlUI* m_pFinish = nullptr;
    DuiLib::CControlUI* m_pExpand = nullptr;
    DuiLib::CControlUI* m_pRetract = nullptr;
};

// Joins an account the engine holds to the windows: g_listAccount, tree,
// default signature, current account, receive. Also after its dialog is gone.
// False when the engine's account list does not hold the address.
bool JoinCheckedAccount(const MailAccountInfo& account, CEmailAddressManagerWnd* owner,
                        CThreadEmailLogin* loginThread);
