/*
 * Runs the sign-in panel for the security center inside a host window. Prepare finds the controls,
 * lists the saved accounts and may start the automatic sign-in; otherwise OnLogin starts it from
 * the fields. Either way a worker signs in with a copy of the record from SignInRecord, and the
 * outcome goes back to the user-interface thread and on to the host window as a posted message.
 * Passwords to be remembered live in SecretStore, the automatic account's name in a configuration
 * file. Answers test the shared m_alive flag, because the panel can be gone before they arrive.
 */
#include "client/ui/account/AddSafeEmailAddress.h"

#include "client/settings/ConfigFile.h"
#include "client/center/ControlCenterAccess.h"
#include "client/settings/ParaFile.h"
#include "client/engine/center/IControlCenter.h"
#include "client/secure/EncryptVolume.h"
#include "client/ui/account/SAListContainerElement.h"
#include "client/ui/account/UiRelay.h"
#include "client/ui/frame/MainFrameWnd.h"
#include "client/ui/frame/SafeMailWnd.h"
#include "client/ui/frame/UIText.h"
#include "client/ui/mailview/EditTip.h"
#include "client/ui/mailview/EmailWnd.h"
#include "common/BackgroundJobs.h"
#include "common/DeploymentSettings.h"
#include "common/Logger.h"
#include "common/StringConversion.h"
#include "platform/secret/SecretStore.h"
#include "platform/win/Shell.h"
#include "security_client/WardhollowDll.h"

#include <algorithm>
#include <cwchar>

using namespace DuiLib;

namespace {

const char kAutoLoginFile[] = "\\AutoLogin.xml";

// An empty name means no automatic sign-in: OnPrepare then matches no record, and OnLogin has it
// written when the box is not ticked.
std::wstring AutoLoginAccount()
{
    std::wstring v;
    ReadConfigValue(kAutoLoginFile, L"AutoLogin", v);
    return v;
}

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

} // namespace

// The builder calls CreateControl on this object while the constructor still runs. The other
// controls are looked up later by Prepare, once the tree hangs in the panel.
CAddSafeEmailAddress::CAddSafeEmailAddress(CPaintManagerUI* pm, CSafeMailWnd* host, int isAuto)
    : m_iIsAuto(isAuto), m_pHostWnd(host), m_pPm(pm), m_alive(std::make_shared<std::atomic<bool>>(true))
{
    InitUiRelay();
    CDialogBuilder builder;
    CControlUI* root = builder.Create(STRINGorID(GetSkinFile().GetData()), STRINGorID(static_cast<LPCTSTR>(nullptr)),
                                      this, pm);
    pm->AddNotifier(this);
    if (root)
        Add(root);
    else
        RemoveAll();
    if (g_hEmailPellomir)
        LoadUITextRange(10602, 10614);
}

// The flag goes false first, so answers still on their way from a worker find it and leave the
// panel alone. The notifier is taken out because the paint manager would go on calling it.
CAddSafeEmailAddress::~CAddSafeEmailAddress()
{
    m_alive->store(false);
    if (m_pPm)
        m_pPm->RemoveNotifier(this);
}

CControlUI* CAddSafeEmailAddress::CreateControl(LPCTSTR pstrClass)
{
    if (std::wcscmp(pstrClass, L"EditTip") == 0)
        return new CEditTip;
    if (std::wcscmp(pstrClass, L"GifAnim") == 0)
        return m_pLoadingGif = new CGifAnimUI;
    return nullptr;
}

// Enter is sent as a click of the button, so it takes the same way as the mouse and does nothing
// while a sign-in has the button off. Enter and Escape both count as handled.
LRESULT CAddSafeEmailAddress::OnDefaultKey(WPARAM key)
{
    if (key == VK_RETURN) {
        if (m_pOkBtn && m_pOkBtn->IsEnabled())
            m_pPm->SendNotify(m_pOkBtn, DUI_MSGTYPE_CLICK);
        return 1;
    }
    return key == VK_ESCAPE ? 1 : 0;
}

LRESULT CAddSafeEmailAddress::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    if (uMsg != UM_SELF_LOGINWARDHOLLOW)
        return 0;
    OnMessageLoginWardhollow(wParam, static_cast<int32_t>(lParam));
    return 1;
}

// static_cast checks nothing, so each name in the layout must keep the class given here. A missing
// control leaves null, and without okbtn Notify handles no message.
void CAddSafeEmailAddress::InitWindow()
{
    GetLogger(L"safewnd")->Debug(L"CAddSafeEmailAddress notify InitWindow");
    m_pAccountEdit = static_cast<CEditTip*>(m_pPm->FindControl(L"zennort_account"));
    m_pPasswordEdit = static_cast<CEditTip*>(m_pPm->FindControl(L"zennort_password"));
    m_pAccountCombo = static_cast<CComboUI*>(m_pPm->FindControl(L"accountcombo"));
    m_pErrorLabel = static_cast<CLabelUI*>(m_pPm->FindControl(L"showerror5"));
    m_pOkBtn = static_cast<CButtonUI*>(m_pPm->FindControl(L"okbtn"));
    m_pRememberCheck = static_cast<COptionUI*>(m_pPm->FindControl(L"checkboxrem"));
    m_pAutoLoginCheck = static_cast<COptionUI*>(m_pPm->FindControl(L"checkboxauto"));
    const std::pair<const wchar_t*, int> texts[] = {
        {L"accountname", 10603}, {L"passwordname", 10606},  {L"btnregister", 10608},
        {L"btnforget", 10609},   {L"checkboxrem", 10610},   {L"checkboxauto", 10611},
        {L"okbtn", 10612},       {L"loginloading", 10612},  {L"labelloginloading", 10613},
        {L"deletingaccountname", 10614}};
    for (const auto& t : texts)
        if (CControlUI* c = m_pPm->FindControl(t.first))
            c->SetText(UIText[t.second].c_str());
    if (CControlUI* c = m_pPm->FindControl(L"closebtn"))
        c->SetToolTip(UIText[10602].c_str());
    if (m_pAccountCombo)
        m_pAccountCombo->SetToolTip(UIText[10604].c_str());
    if (m_pAccountEdit)
        m_pAccountEdit->SetTipValue(UIText[10605].c_str());
    if (m_pPasswordEdit)
        m_pPasswordEdit->SetTipValue(UIText[10607].c_str());
    if (auto* title = static_cast<CLabelUI*>(m_pPm->FindControl(L"titletext")); title && g_dwTitleColor)
        title->SetTextColor(g_dwTitleColor);
}

// The password is looked up by account name; when the store has none, the field stays as it was.
void CAddSafeEmailAddress::FillPassword(const SecurityAccountInfo& record)
{
    std::wstring password;
    if (SecretStore::Lookup(record.Wd_AccountObj, password))
        m_pPasswordEdit->SetText(password.c_str());
}

// Lists the saved accounts and picks one of three starts: the automatic account if the list holds
// it, both boxes ticked if the list is empty, or else the first saved account. For an automatic
// sign-in it also readies the record the worker will copy.
void CAddSafeEmailAddress::OnPrepare()
{
    GetLogger(L"safewnd")->Debug(L"CAddSafeEmailAddress OnPrepare");
    if (!m_pAccountCombo || !m_pAccountEdit || !m_pPasswordEdit)
        return;
    m_pAccountCombo->RemoveAll();
    const std::wstring autoLogin = AutoLoginAccount();
    bool matched = false;
    for (SecurityAccountInfo& record : m_listSCAccount) {
        auto* row = new CSAListContainerElement(this);
        m_pAccountCombo->Add(row);
        row->Label()->SetText(record.Wd_AccountObj.c_str());
        // The row carries the address of the record itself, not of a copy, so the record must stay
        // in place as long as the row does: Notify and OnDeleteAccountNotify read through this
        // tag.
        row->SetTag(reinterpret_cast<UINT_PTR>(&record));
        if (!matched && !autoLogin.empty() && record.Wd_AccountObj == autoLogin) {
            matched = true;
            m_pAccountEdit->SetText(record.Wd_AccountObj.c_str());
            m_pAccountCombo->SelectItem(m_pAccountCombo->GetItemIndex(row));
            m_pAutoLoginCheck->Selected(true, false);
            m_pRememberCheck->Selected(true, false);
            FillPassword(record);
        }
    }
    if (matched) {
        m_pAccountCombo->SetFocus();
    } else if (m_listSCAccount.empty()) {
        m_pAutoLoginCheck->Selected(true, false);
        m_pRememberCheck->Selected(true, false);
        m_pAccountCombo->SetFocus();
    } else {
        const SecurityAccountInfo& first = m_listSCAccount.front();
        m_pAccountEdit->SetText(first.Wd_AccountObj.c_str());
        if (first.Wd_RememberPwd) {
            FillPassword(first);
            m_pRememberCheck->Selected(true, false);
        } else {
            m_pAccountEdit->SetFocus();
        }
    }
    if (!matched || m_iIsAuto != 1)
        return;
    if (m_pPasswordEdit->GetText().IsEmpty()) {
        // Without a secret the automatic sign-in waits for the password.
        m_iIsAuto = 0;
        m_pPasswordEdit->SetFocus();
        return;
    }
    // The automatic sign-in takes the password from the store, not the
    // engine's hash the record carries.
    SecurityAccountInfo& safe = SignInRecord();
    // find_if cannot miss here, because matched says the list holds this name.
    if (safe.Wd_AccountObj != autoLogin)
        safe = *std::find_if(m_listSCAccount.begin(), m_listSCAccount.end(),
                             [&](const SecurityAccountInfo& r) { return r.Wd_AccountObj == autoLogin; });
    safe.Wd_AccountPwd = m_pPasswordEdit->GetText().GetData();
    safe.Wd_RememberPwd = true;
}

// The main frame's record while there is a frame, the panel's own otherwise. It is a reference:
// OnPrepare and OnLogin write the sign-in data straight into it, and the worker starts from a
// copy.
SecurityAccountInfo& CAddSafeEmailAddress::SignInRecord()
{
    CMainFrameWnd* frame = g_pFrame.load();
    return frame ? frame->m_SafeAccount : m_account;
}

// " ann " becomes "ann". A text of blanks alone gives false and stays as it was, so the caller
// does not write the field back; an empty text gives true.
bool CAddSafeEmailAddress::TrimAccountText(std::wstring& text)
{
    std::wstring t = text;
    while (!t.empty() && IsBlank(t.front())) {
        if (t.size() == 1)
            return false;
        t.erase(0, 1);
    }
    while (!t.empty() && IsBlank(t.back())) {
        if (t.size() == 1)
            return false;
        t.pop_back();
    }
    text = t;
    return true;
}

void CAddSafeEmailAddress::ShowLoginLoading(bool show)
{
    if (CControlUI* c = m_pPm->FindControl(L"labelloginloading"))
        c->SetVisible(show);
    if (CControlUI* c = m_pPm->FindControl(L"loginloading"))
        c->SetVisible(show);
    m_pOkBtn->SetVisible(!show);
}

void CAddSafeEmailAddress::OnLogin()
{
    m_pErrorLabel->SetText(L"");
    std::wstring account = m_pAccountEdit->GetText().GetData();
    if (TrimAccountText(account))
        m_pAccountEdit->SetText(account.c_str());
    const std::wstring password = m_pPasswordEdit->GetText().GetData();
    if (account.empty()) {
        m_pErrorLabel->SetText(UIText[10099].c_str());
        return;
    }
    if (password.empty()) {
        m_pErrorLabel->SetText(UIText[10333].c_str());
        return;
    }
    m_pOkBtn->SetEnabled(false);
    ShowLoginLoading(true);
    SecurityAccountInfo& safe = SignInRecord();
    // A saved account brings its stored values first. Name, password and the remember choice are
    // written over them afterwards, so the loop has to come before those lines.
    for (const SecurityAccountInfo& record : m_listSCAccount)
        if (record.Wd_AccountObj == account) {
            safe = record;
            break;
        }
    safe.Wd_AccountObj = account;
    safe.Wd_AccountPwd = password;
    safe.Wd_RememberPwd = m_pRememberCheck->IsSelected();
    // Written once the sign-in succeeded: a refused name is never offered at the next start.
    StartLoginWorker(true, m_pAutoLoginCheck->IsSelected() ? account : std::wstring());
}

// Returns at once; the outcome reaches the host window as UM_SELF_LOGINWARDHOLLOW or
// UM_SELF_LOGINSUCCESS. writeAutoLogin is false for the automatic sign-in, which leaves the stored
// name alone, while true with an empty name clears it.
void CAddSafeEmailAddress::StartLoginWorker(bool writeAutoLogin, const std::wstring& autoLogin)
{
    m_pHostWnd->m_bLoggingIn = 1;
    // The worker signs in with a copy; the frame's record takes the engine's
    // answer back on this thread.
    SecurityAccountInfo account = SignInRecord();
    // Fetched now, since the panel may be gone when the worker ends. The worker captures values,
    // the host's pointer and the shared flag, but not this.
    const HWND host = m_pPm->GetPaintWindow();
    std::shared_ptr<std::atomic<bool>> alive = m_alive;
    CSafeMailWnd* hostWnd = m_pHostWnd;
    BackgroundJobs().Start([account, host, alive, hostWnd, writeAutoLogin, autoLogin]() mutable {
        bool ok = false;
        int32_t code = 0;
        // An exception counts as a failed sign-in. It must not escape the job, or no message would
        // end the panel's loading display.
        try {
            IControlCenter* center = GetControlCenter();
            // The engine keeps the callback past this window: it gets no context.
            ok = center && center->LoginSafeCenter(account, &OnSafeCenterLoginStatus, nullptr, code);
        } catch (...) {
            ok = false;
        }
        GetLogger(L"logi")->Debug(ok ? L"CAddSafeEmailAddress::OnClickLoginThreadProc1"
                                     : L"CAddSafeEmailAddress::UM_SELF_LOGINWARDHOLLOW");
        if (!ok) {
            // The flag is tested on the user-interface thread, right before the host is used, and
            // not earlier on the worker, where the panel could go away between test and use.
            RunOnUiThread([host, alive, hostWnd, code]() {
                if (!alive->load())
                    return;
                hostWnd->m_bLoggingIn = 0;
                PostMessage(host, UM_SELF_LOGINWARDHOLLOW, 0, static_cast<LPARAM>(code));
            });
            return;
        }
        // The frame's record takes the engine's answer before the view's
        // post-sign-in steps read it.
        RunOnUiThreadAndWait([account, writeAutoLogin, autoLogin]() {
            if (writeAutoLogin)
                WriteConfigValue(kAutoLoginFile, L"AutoLogin", autoLogin);
            // The password leaves the secret store unless it is to be remembered.
            if (account.Wd_RememberPwd)
                SecretStore::Store(account.Wd_AccountObj, account.Wd_AccountPwd);
            else
                SecretStore::Remove(account.Wd_AccountObj);
            if (CMainFrameWnd* frame = g_pFrame.load())
                frame->m_SafeAccount = account;
            g_strSafeCenterUser = account.Wd_AccountObj;
        });
        // The receives and panels below use the volume, whose start-up mount
        // may still run beside the sign-in window.
        WaitEncryptVolumeMount();
        if (CEmailWnd* view = g_pEmailWnd.load())
            view->LoginStartCloud();
        RunOnUiThread([host, alive, hostWnd]() {
            if (!alive->load()) {
                // Signed in all the same: its receives do not wait for the window.
                if (CEmailWnd* view = g_pEmailWnd.load())
                    view->StartReceivesAfterSignIn();
                return;
            }
            hostWnd->m_bLoggingIn = 0;
            PostMessage(host, UM_SELF_LOGINSUCCESS, 1, 0);
        });
    });
}

// Takes back what OnLogin or Prepare did to the button, so the user can try again. The worker
// posts wParam 0 for a failed sign-in, with the error as code.
void CAddSafeEmailAddress::OnMessageLoginWardhollow(WPARAM wParam, int32_t code)
{
    GetLogger(L"logi")->Debug(L"LoginWardhollow ：OnMessageLoginWardhollow");
    if (wParam == 0) {
        m_pOkBtn->SetText(UIText[10334].c_str());
        // Not reached is not refused: the password may well be right.
        m_pErrorLabel->SetText(code == kWardhollowNoReply ? ReadUIText(kCenterNotReachedText).c_str()
                                                          : UIText[10335].c_str());
    }
    m_pOkBtn->SetEnabled(true);
    ShowLoginLoading(false);
}

void CAddSafeEmailAddress::OpenRecoveryPage()
{
    std::wstring address;
    std::wstring page;
    if (ReadWardhollowAddress(address) && !address.empty()) {
        const bool hasScheme = address.rfind(L"http://", 0) == 0 || address.rfind(L"https://", 0) == 0;
        page = (hasScheme ? L"" : L"http://") + address + L"/wd.auth.findpwd.do";
    } else {
        const std::string host = DeploymentSettings::GetString("SecurityCenterDefaultHost", std::string());
        if (!host.empty())
            page = L"http://" + Utf8ToWide(host) + L"/wd.auth.findpwd.do";
    }
    // Stops the empty page that is left when neither source gives a host, so ShellExecute is
    // handed nothing but a web page.
    if (page.rfind(L"http://", 0) == 0 || page.rfind(L"https://", 0) == 0)
        ShellExecute(nullptr, L"open", page.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

void CAddSafeEmailAddress::Prepare()
{
    // InitWindow comes first, for OnPrepare fills the controls it finds. OnPrepare may in turn set
    // m_iIsAuto to 0, so the test for the automatic sign-in has to follow it.
    InitWindow();
    OnPrepare();
    if (m_iIsAuto == 1 && m_pOkBtn) {
        m_pOkBtn->SetEnabled(false);
        ShowLoginLoading(true);
        StartLoginWorker(false, std::wstring());
    }
}

void CAddSafeEmailAddress::Notify(TNotifyUI& msg)
{
    GetLogger(L"safewnd")->Debug(L"CAddSafeEmailAddress notify:%s", msg.sType.c_str());
    if (!m_pOkBtn)
        return;
    if (msg.sType == DUI_MSGTYPE_ITEMSELECT && msg.pSender == m_pAccountCombo) {
        const int index = m_pAccountCombo->GetCurSel();
        if (index < 0)
            return;
        auto* row = static_cast<CControlUI*>(m_pAccountCombo->GetItemAt(index));
        auto* record = reinterpret_cast<SecurityAccountInfo*>(row->GetTag());
        m_pAccountEdit->SetText(record->Wd_AccountObj.c_str());
        if (record->Wd_RememberPwd)
            FillPassword(*record);
        m_pAccountEdit->SetFocus();
        // With no row left selected, choosing the same account again is a new selection.
        m_pAccountCombo->SelectItem(-1);
    } else if (msg.sType == DUI_MSGTYPE_TEXTCHANGED) {
        m_pErrorLabel->SetText(L"");
    } else if (msg.sType == DUI_MSGTYPE_CLICK) {
        // DuiLib sends the click before an option changes, so IsSelected() being false on the
        // automatic box means it is just being ticked. That needs a stored password, so the
        // remember box is ticked along with it.
        if (msg.pSender == m_pOkBtn)
            OnLogin();
        else if (msg.pSender == m_pAutoLoginCheck && !m_pAutoLoginCheck->IsSelected())
            m_pRememberCheck->Selected(true, false);
        else if (msg.pSender->GetName() == L"btnforget")
            OpenRecoveryPage();
        else if (msg.pSender->GetName() == L"closebtn" && m_pOkBtn->IsEnabled() && m_pLoadingGif)
            m_pLoadingGif->StopGif();
    }
}

bool CAddSafeEmailAddress::OnDeleteAccountNotify(void* param)
{
    auto* msg = static_cast<TNotifyUI*>(param);
    // One deletion at a time: m_iDeleteIndex and m_strDeleteAccount have room for just one, and
    // OnDeleteDone ends it after success and refusal alike.
    if (msg->sType != DUI_MSGTYPE_CLICK || m_bDeleting)
        return true;
    // Two tags lead to the account: the clicked control's tag is its row, and the row's tag is the
    // record.
    auto* row = reinterpret_cast<CSAListContainerElement*>(msg->pSender->GetTag());
    m_iDeleteIndex = m_pAccountCombo->GetItemIndex(row);
    m_pAccountCombo->SelectItem(-1);
    std::wstring account = m_pAccountEdit->GetText().GetData();
    if (TrimAccountText(account))
        m_pAccountEdit->SetText(account.c_str());
    m_strDeleteAccount = reinterpret_cast<SecurityAccountInfo*>(row->GetTag())->Wd_AccountObj;
    if (CControlUI* c = m_pPm->FindControl(L"deleteaccount"))
        c->SetVisible(true);
    m_bDeleting = 1;
    // The engine call works on this copy of the name and needs neither panel nor record. The
    // answer does use the panel, which is why m_alive goes along.
    const std::wstring name = m_strDeleteAccount;
    RunCenterCall(
        m_alive, [name](IControlCenter& center) { return center.DeleteSafeCenterAccount(name); },
        [this, name](bool deleted) { OnDeleteDone(name, deleted); });
    return true;
}

void CAddSafeEmailAddress::OnDeleteDone(const std::wstring& account, bool deleted)
{
    // A refused delete (the signed-in account) keeps the row, the edits and "AutoLogin".
    if (deleted) {
        m_pAccountCombo->RemoveAt(m_iDeleteIndex);
        // The edits are emptied only if they still show the deleted account; another name typed
        // meanwhile stays.
        if (account == m_pAccountEdit->GetText().GetData()) {
            m_pAccountEdit->SetText(L"");
            m_pPasswordEdit->SetText(L"");
        }
        // A name left here would have the next start look for an account that is gone.
        if (AutoLoginAccount() == account)
            WriteConfigValue(kAutoLoginFile, L"AutoLogin", std::wstring());
        SecretStore::Remove(account);
    }
    m_strDeleteAccount.clear();
    m_iDeleteIndex = -1;
    if (CControlUI* c = m_pPm->FindControl(L"deleteaccount"))
        c->SetVisible(false);
    m_bDeleting = 0;
}
