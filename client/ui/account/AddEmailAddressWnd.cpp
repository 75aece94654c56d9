/*
 * Takes a new mail account from the typed address to a checked record joined to the windows.
 * Leaving the address field starts a worker that proposes servers for the domain, and its answer
 * fills whatever the user has not changed. Next reads the fields into a record and starts a second
 * worker that has the engine check it; JoinCheckedAccount then enters the account and the dialog
 * closes. Both workers carry a shared job and come back through RunOnUiThread, where the job's dlg
 * tells whether the dialog is still there. m_nCheckState decides how buttons, texts and late
 * answers behave.
 */
#include "client/ui/account/AddEmailAddressWnd.h"
#include "client/ui/account/CheckFailureText.h"

#include "client/center/ControlCenterAccess.h"
#include "client/engine/center/IControlCenter.h"
#include "client/ui/account/EmailAddressManagerWnd.h"
#include "client/ui/account/ServerProposal.h"
#include "client/ui/account/UiRelay.h"
#include "client/ui/frame/MainFrameWnd.h"
#include "client/ui/frame/MessageBox.h"
#include "client/ui/frame/UIText.h"
#include "client/ui/mailview/EditTip.h"
#include "client/ui/mailview/EmailWnd.h"
#include "client/ui/mailview/EmailWndAccounts.h"
#include "client/ui/mailview/EmailWndMenu.h"
#include "common/BackgroundJobs.h"
#include "common/DeploymentSettings.h"
#include "common/Logger.h"
#include "common/MailAddress.h"
#include "common/StringConversion.h"
#include "common/ThreadEmailLogin.h"

#include <algorithm>
#include <cwchar>
#include <future>
#include <utility>

using namespace DuiLib;

namespace {

// The literals do not fit a signed 32-bit integer, so the cast gives them the type of the engine's
// error: 0x80010002 becomes -2147418110. Both codes still lead to JoinCheckedAccount, which asks
// the engine whether it holds the address.
constexpr int32_t kAddressTaken = static_cast<int32_t>(0x80010002);
constexpr int32_t kModelAdd = static_cast<int32_t>(0x80010004);

template <class T> T* Find(CPaintManagerUI& pm, const wchar_t* name)
{
    return dynamic_cast<T*>(pm.FindControl(name));
}

void SetShown(CControlUI* c, bool shown)
{
    if (c)
        c->SetVisible(shown);
}

std::wstring TextOf(CControlUI* c)
{
    return c ? std::wstring(c->GetText().GetData()) : std::wstring();
}

constexpr UINT kNoServerText = 10510; // "Enter address of server"
constexpr UINT kBadPortText = 10520;

// A port as typed: 0 for an empty field (the protocol's own port), -1 for
// anything but 1 to 65535.
int32_t PortOf(CControlUI* c)
{
    const std::wstring t = TextOf(c);
    if (t.empty())
        return 0;
    // Five characters at most keep wcstol far from overflow, and the digits-only test turns away
    // signs and blanks that wcstol would accept. "00993" gives 993, "+25" gives -1, while "0" and
    // "70000" pass here and fail the range below.
    if (t.size() > 5 || !std::all_of(t.begin(), t.end(), [](wchar_t ch) { return ch >= L'0' && ch <= L'9'; }))
        return -1;
    const long port = std::wcstol(t.c_str(), nullptr, 10);
    return port >= 1 && port <= 65535 ? static_cast<int32_t>(port) : -1;
}

// stored may be null when only the answer matters. It is written on success alone, so the caller's
// record stays as it was when the engine does not hold the address.
bool EngineHolds(const std::wstring& address, MailAccountInfo* stored)
{
    IControlCenter* center = GetControlCenter();
    MailAccountInfo info;
    if (!center || !center->GetAccountPara(address, info))
        return false;
    if (stored)
        *stored = info;
    return true;
}

// Reuses a signature already named like the address, so an account added again gets no second one;
// otherwise adds one with the address as name and body. The search relies on that name staying
// equal to the address.
void ChooseDefaultSignature(IControlCenter* center, const std::wstring& address)
{
    std::list<SignInfo>* signs = nullptr;
    if (center->GetSignList(signs) && signs) {
        for (const SignInfo& s : *signs) {
            if (s.bSignName == address) {
                center->SetAccountSign(address, s.Id, s.Id);
                return;
            }
        }
    }
    SignInfo sign;
    sign.bSignName = address;
    sign.bSignBody = address;
    if (center->AddSign(sign))
        center->SetAccountSign(address, sign.Id, sign.Id);
}

} // namespace

// One check: the worker fills the result, the user-interface thread reads it.
// dlg is only touched on that thread and is null once the dialog is gone.
struct AddCheckJob
{
    MailAccountInfo account;
    CAddEmailAddressWnd* dlg = nullptr;
    bool ok = false;
    int32_t error = 0;
    std::wstring failedHost;
    // Set once the engine is done with this check.
    std::promise<void> done;
    // Must stay below done: members are initialised in the order they are declared, and this one
    // takes its future from done. Being shared, it can be waited on by the check that follows.
    std::shared_future<void> ended = done.get_future().share();
};

// The servers proposed for an address, found on a worker: the security
// center may take its whole time-out to answer.
struct ProposalJob
{
    std::vector<EmailServerSetting> presets;
    std::string address;
    EmailServerSetting proposal;
    CAddEmailAddressWnd* dlg = nullptr;
    // The fields and choices as they were when the proposal was asked for,
    // and the servers the window filled them from; what the user changed
    // meanwhile is not overwritten.
    EmailServerSetting before;
    std::wstring recvServer, recvPort, sendServer, sendPort;
    bool pop3 = false, tls = true, sendTls = true;
};

// The engine's record replaces the checked one, with gaps filled from the typed password and the
// deployment settings. List, tree, signature and current account are touched only for an address
// g_listAccount lacks; a second call for the same address just starts a receive and returns true.
bool JoinCheckedAccount(const MailAccountInfo& checked, CEmailAddressManagerWnd* owner,
                        CThreadEmailLogin* loginThread)
{
    IControlCenter* center = GetControlCenter();
    MailAccountInfo account = checked;
    if (!center || !EngineHolds(checked.aEmailAddress, &account))
        return false;
    // The windows keep the password as typed.
    if (account.aPassword.empty())
        account.aPassword = checked.aPassword;
    if (account.aEnterpriseContactsSerAddr.empty())
        account.aEnterpriseContactsSerAddr =
            Utf8ToWide(DeploymentSettings::GetString("EnterpriseContactsDefaultAddress", ""));
    CEmailWnd* view = g_pEmailWnd.load();
    std::recursive_mutex spare;
    bool known = false;
    {
        std::lock_guard<std::recursive_mutex> lock(view ? view->m_csTree : spare);
        known = std::any_of(g_listAccount.begin(), g_listAccount.end(), [&](const MailAccountInfo& a) {
            return a.aEmailAddress == account.aEmailAddress;
        });
        if (!known) {
            g_listAccount.push_back(account);
            if (view)
                view->AddAccountToTree(account.aEmailAddress, account.aDisplayName);
        }
    }
    if (known) {
        if (view)
            view->StartReceive(account.aEmailAddress, 1);
        return true;
    }
    ChooseDefaultSignature(center, account.aEmailAddress);
    // An account with a cloud-disk server joins the cloud-disk tab at once.
    if (!account.aEnterpriseContactsSerAddr.empty() && MailMenu().prepareBindUserFolders)
        MailMenu().prepareBindUserFolders();
    // The thread and the owner are null when the dialog is already gone; the account is then
    // joined without the login thread and without a row in the manager.
    if (loginThread) {
        loginThread->SetText(account.aEmailAddress);
        loginThread->SetWorkEvent();
    }
    if (owner)
        owner->AddAccountRow(account.aDisplayName, account.aEmailAddress);
    std::wstring receive = account.aEmailAddress;
    {
        // The account name lock is taken first and the tree lock inside it. The block above has
        // let go of the tree lock by now, so the two are not taken in the opposite order here.
        std::lock_guard<std::mutex> lock(g_CurrentAccountNameLock);
        // With no current account, the front of the list becomes current and is the one received.
        // If the list was empty before, that is the account just added.
        if (g_CurrentAccountName.empty()) {
            std::lock_guard<std::recursive_mutex> tree(view ? view->m_csTree : spare);
            g_CurrentAccountName = g_listAccount.front().aEmailAddress;
            g_CurAccountInfo = g_listAccount.front();
            receive = g_CurrentAccountName;
        }
    }
    if (view)
        view->StartReceive(receive, 1);
    return true;
}

CAddEmailAddressWnd::CAddEmailAddressWnd(CEmailAddressManagerWnd* owner)
    : m_pOwner(owner), m_pLoginThread(std::make_shared<CThreadEmailLogin>())
{
    if (g_hEmailPellomir)
        LoadUITextRange(10501, 10519);
}

std::atomic<int>& AddAccountWorkersRunning()
{
    // One counter for all dialogs, since a worker can outlive the dialog that started it.
    static std::atomic<int> running{0};
    return running;
}

// Running jobs stay alive through the workers' own references. Clearing dlg tells their answers
// that the dialog is gone: a proposal is then dropped, while a check that succeeded is still
// joined.
CAddEmailAddressWnd::~CAddEmailAddressWnd()
{
    if (m_job)
        m_job->dlg = nullptr;
    if (m_proposal)
        m_proposal->dlg = nullptr;
}

// The result is 1 once an account was joined, 2 for cancel, 8 for the close button and -1 when the
// window could not be created. The unique_ptr frees the dialog, as OnFinalMessage in the base
// class deletes nothing.
int CAddEmailAddressWnd::Run(HWND parent, CEmailAddressManagerWnd* owner, const wchar_t* windowName)
{
    auto dlg = std::make_unique<CAddEmailAddressWnd>(owner);
    if (!dlg->Create(parent, windowName, 0x10CF0000, 0x110))
        return -1;
    dlg->CenterWindow();
    return static_cast<int>(dlg->ShowModal());
}

void CAddEmailAddressWnd::FillDefaultServers(const std::string& address)
{
    ::FillDefaultServers(m_presets, GetControlCenter(), address, m_current);
}

// Element names of the layout that stand for the program's own controls. Without the EditTip case,
// InitWindow would find no address, password or server field, as it looks for CEditTip.
CControlUI* CAddEmailAddressWnd::CreateControl(LPCTSTR pstrClass)
{
    if (std::wcscmp(pstrClass, L"GifAnim") == 0)
        return new CGifAnimUI;
    if (std::wcscmp(pstrClass, L"EditTip") == 0)
        return new CEditTip;
    return nullptr;
}

void CAddEmailAddressWnd::InitWindow()
{
    InitUiRelay();
    CPaintManagerUI& pm = m_PaintManager;
    m_pTitle = Find<CLabelUI>(pm, L"titletext");
    m_pClose = Find<CButtonUI>(pm, L"closebtn");
    m_pAccount = Find<CEditTip>(pm, L"email_account");
    m_pPassword = Find<CEditTip>(pm, L"email_password");
    m_pError = Find<CLabelUI>(pm, L"showerror");
    m_pRows[0] = pm.FindControl(L"receive_type");
    m_pRows[1] = pm.FindControl(L"receive_svr");
    m_pRows[2] = pm.FindControl(L"send_svr");
    m_pCombo = Find<CComboUI>(pm, L"pop3_imap_combo");
    m_pRecvServer = Find<CEditTip>(pm, L"pop_imap_service");
    m_pRecvPort = Find<CEditUI>(pm, L"pop_imap_edit");
    m_pSslOpen = pm.FindControl(L"btnsslopen");
    m_pSslClose = pm.FindControl(L"btnsslclose");
    m_pSendServer = Find<CEditTip>(pm, L"smtp_service");
    m_pSendPort = Find<CEditUI>(pm, L"smtp_edit");
    m_pSslOpenSmtp = pm.FindControl(L"btnsslopensmtp");
    m_pSslCloseSmtp = pm.FindControl(L"btnsslclosesmtp");
    m_pLoading = pm.FindControl(L"loginloading");
    m_pCheckText = Find<CLabelUI>(pm, L"labeltextcheck");
    m_pCancelCheck = pm.FindControl(L"cancelcheckbtn");
    m_pOk = Find<CButtonUI>(pm, L"okbtn");
    m_pCancel = pm.FindControl(L"cancelbtn");
    m_pFinish = pm.FindControl(L"finishbtn");
    m_pExpand = pm.FindControl(L"btnexpand");
    m_pRetract = pm.FindControl(L"btnretract");

    if (m_pTitle) {
        m_pTitle->SetText(UIText[10501].c_str());
        if (g_dwTitleColor)
            m_pTitle->SetTextColor(g_dwTitleColor);
    }
    if (m_pClose)
        m_pClose->SetToolTip(UIText[10502].c_str());
    const std::pair<const wchar_t*, UINT> labels[] = {
        {L"emailaddressname", 10504},  {L"emailpasswordname", 10506},
        {L"showerror", 10503},         {L"receiveservertypename", 10508},
        {L"receiptservername", 10509}, {L"portname", 10511},
        {L"port1name", 10511},         {L"sendservername", 10512},
        {L"labeltextcheck", 10513},    {L"okbtn", 10514},
        {L"cancelbtn", 10515},         {L"finishbtn", 10516},
        {L"btnexpand", 10517},         {L"btnretract", 10518},
    };
    for (const auto& l : labels)
        if (CControlUI* c = pm.FindControl(l.first))
            c->SetText(UIText[l.second].c_str());
    const std::pair<CEditTip*, UINT> tips[] = {
        {m_pAccount, 10505}, {m_pPassword, 10507}, {m_pRecvServer, 10510}, {m_pSendServer, 10519}};
    for (const auto& t : tips)
        if (t.first)
            t.first->SetTipValue(UIText[t.second].c_str());
    if (m_pAccount)
        m_pAccount->SetFocus();
    LoadEmailServerSettings(m_presets);
}

void CAddEmailAddressWnd::OnWindowInit()
{
    SetIcon(105);
}

void CAddEmailAddressWnd::TrimAddress()
{
    if (!m_pAccount)
        return;
    std::wstring t = TextOf(m_pAccount);
    const auto blank = [](wchar_t c) { return c == L' ' || c == L'\t'; };
    // True for an empty text too, so both loops below are sure to meet a character that is not
    // blank.
    if (std::all_of(t.begin(), t.end(), blank))
        return;
    while (!t.empty() && blank(t.front()))
        t.erase(t.begin());
    while (!t.empty() && blank(t.back()))
        t.pop_back();
    m_pAccount->SetText(t.c_str());
}

bool CAddEmailAddressWnd::ComboIsPop3() const
{
    return m_pCombo && TextOf(m_pCombo) == L"POP3";
}

// Asks for servers once per domain: changing the address to another one at the same domain keeps
// what the fields hold. OnNext calls this as well and then sees from m_proposal whether an answer
// is still due.
void CAddEmailAddressWnd::OnLeaveAddress()
{
    TrimAddress();
    const std::string address = WideToUtf8(TextOf(m_pAccount));
    if (address.empty())
        return;
    const std::string domain = GetAddressDomain(address);
    if (domain.empty() || domain == m_strLastDomain)
        return;
    m_strLastDomain = domain;
    if (m_proposal)
        m_proposal->dlg = nullptr;
    auto job = std::make_shared<ProposalJob>();
    job->presets = m_presets;
    job->address = address;
    job->proposal = m_current;
    job->before = m_current;
    job->dlg = this;
    job->pop3 = ComboIsPop3();
    job->tls = m_bReceiveTls;
    job->sendTls = m_bSendTls;
    job->recvServer = TextOf(m_pRecvServer);
    job->recvPort = TextOf(m_pRecvPort);
    job->sendServer = TextOf(m_pSendServer);
    job->sendPort = TextOf(m_pSendPort);
    m_proposal = job;
    // Counted before the start, so whoever waits for zero cannot miss a job that is queued but not
    // yet running. A refused start takes the count back.
    ++AddAccountWorkersRunning();
    if (!BackgroundJobs().Start([job] {
            ::FillDefaultServers(job->presets, GetControlCenter(), job->address, job->proposal);
            RunOnUiThread([job] {
                if (job->dlg)
                    job->dlg->OnProposal(job);
            });
            --AddAccountWorkersRunning();
        }))
        --AddAccountWorkersRunning();
}

void CAddEmailAddressWnd::OnProposal(const std::shared_ptr<ProposalJob>& job)
{
    if (job != m_proposal)
        return;
    m_proposal.reset();
    {
        // The mutex is not recursive. Choosing a protocol in ApplyPreset comes back through Notify
        // to SetReceivePort and FollowProposedHost, so neither of them may lock it.
        std::lock_guard<std::mutex> lock(m_csApply);
        // Set before ApplyPreset, which reads the new servers from m_current and the old ones from
        // the job.
        m_current = job->proposal;
        ApplyPreset(*job);
    }
    // Unless the wait was cancelled.
    if (std::exchange(m_bNextOnProposal, false) && m_nCheckState == 1)
        OnNext();
}

void CAddEmailAddressWnd::ApplyPreset(const ProposalJob& asked)
{
    if (!m_pCombo || !m_pRecvServer || !m_pRecvPort || !m_pSendServer || !m_pSendPort)
        return;
    const EmailServerSetting& was = asked.before;
    const bool pop3Now = ComboIsPop3(), tlsNow = m_bReceiveTls, sendTlsNow = m_bSendTls;
    // A field the user changed since the proposal was asked for stays. The
    // window's own filling (a protocol or TLS switch fills the port, a
    // protocol switch the host) is no change of the user's.
    const std::wstring host = TextOf(m_pRecvServer), port = TextOf(m_pRecvPort);
    // The old hosts of both protocols count as the window's own filling, because
    // FollowProposedHost leaves the host alone when the newly chosen protocol has none proposed.
    const bool hostTyped = host != asked.recvServer && host != Utf8ToWide(ProposedReceiveServer(was, pop3Now)) &&
                           host != Utf8ToWide(ProposedReceiveServer(was, !pop3Now));
    // Only the old port for the present protocol and TLS choice is compared, since SetReceivePort
    // refills the field at each switch of either.
    const bool portTyped = port != asked.recvPort && port != Utf8ToWide(ProposedReceivePort(was, pop3Now, tlsNow));
    // Typed receive fields were meant for the protocol and TLS shown.
    const bool keepReceive = hostTyped || portTyped;
    // The condition is the whole || expression, so a typed field or a switched protocol keeps
    // pop3Now. Say the request saw IMAP and the user then chose POP3: the window filled in the old
    // POP3 host, hostTyped is false, pop3 stays true, and the new POP3 host goes in below.
    const bool pop3 = keepReceive || pop3Now != asked.pop3 ? pop3Now : m_current.IsUsePOP3;
    const bool tls = keepReceive || tlsNow != asked.tls ? tlsNow : m_current.IsSSLReceive;
    // First: choosing a protocol fills the receive fields itself.
    m_pCombo->SelectItem(pop3 ? 1 : 0);
    // Comes after the choice of protocol, whose notification fills the port for the earlier TLS
    // choice. The port set below then fits the new one.
    ShowTls(false, tls);
    if (!hostTyped)
        m_pRecvServer->SetText(Utf8ToWide(ProposedReceiveServer(m_current, pop3)).c_str());
    if (!portTyped)
        m_pRecvPort->SetText(Utf8ToWide(ProposedReceivePort(m_current, pop3, tls)).c_str());

    // No switch in the window fills this field, so a difference from the request is the user's
    // typing.
    if (TextOf(m_pSendServer) == asked.sendServer)
        m_pSendServer->SetText(Utf8ToWide(m_current.SMTPServer).c_str());
    const std::wstring sendPort = TextOf(m_pSendPort);
    const bool sendPortTyped =
        sendPort != asked.sendPort && sendPort != Utf8ToWide(ProposedSendPort(was, sendTlsNow));
    const bool sendTls = sendPortTyped || sendTlsNow != asked.sendTls ? sendTlsNow : m_current.IsSSLSend;
    ShowTls(true, sendTls);
    if (!sendPortTyped)
        m_pSendPort->SetText(Utf8ToWide(ProposedSendPort(m_current, sendTls)).c_str());
}

// Called when the combo has already changed: its text names the new protocol, while the host shown
// may still be the one proposed for the other.
void CAddEmailAddressWnd::FollowProposedHost()
{
    if (!m_pRecvServer || !m_pCombo)
        return;
    const std::wstring kind = TextOf(m_pCombo);
    if (kind != L"POP3" && kind != L"IMAP")
        return;
    const bool pop3 = kind == L"POP3";
    const std::wstring shown = TextOf(m_pRecvServer);
    // A host that is not the other protocol's proposal was typed: it stays.
    if (!shown.empty() && shown != Utf8ToWide(pop3 ? m_current.IMAPServer : m_current.POP3Server))
        return;
    const std::string host = ProposedReceiveServer(m_current, pop3);
    if (!host.empty())
        m_pRecvServer->SetText(Utf8ToWide(host).c_str());
}

void CAddEmailAddressWnd::SetReceivePort(bool tls)
{
    if (!m_pRecvPort || !m_pCombo)
        return;
    const std::wstring kind = TextOf(m_pCombo);
    if (kind != L"POP3" && kind != L"IMAP")
        return;
    m_pRecvPort->SetText(Utf8ToWide(ProposedReceivePort(m_current, kind == L"POP3", tls)).c_str());
}

void CAddEmailAddressWnd::ShowTls(bool send, bool on)
{
    (send ? m_bSendTls : m_bReceiveTls) = on;
    SetShown(send ? m_pSslOpenSmtp : m_pSslOpen, on);
    SetShown(send ? m_pSslCloseSmtp : m_pSslClose, !on);
}

void CAddEmailAddressWnd::ShowArea(bool open)
{
    RECT rc{};
    ::GetWindowRect(m_hWnd, &rc);
    ::MoveWindow(m_hWnd, rc.left, rc.top, 450, open ? 395 : 240, TRUE);
    for (CControlUI* row : m_pRows)
        SetShown(row, open);
    SetShown(m_pExpand, !open);
    SetShown(m_pRetract, open);
}

void CAddEmailAddressWnd::ShowDisplayState(int state)
{
    // A cancelled check stays cancelled on screen, so a failure that arrives late shows no text. A
    // caller that wants state 1 or 4 shown must first move m_nCheckState away from 3.
    if (m_nCheckState == 3)
        state = 3;
    SetShown(m_pLoading, state == 1);
    SetShown(m_pCheckText, state == 1 || state == 4);
    SetShown(m_pCancelCheck, state == 1);
    SetShown(m_pOk, true);
    SetShown(m_pCancel, true);
    SetShown(m_pFinish, false);
    if (!m_pCheckText)
        return;
    if (state == 1) {
        m_pCheckText->SetTextColor(0xFF666666);
        m_pCheckText->SetText(UIText[10330].c_str());
    } else if (state == 4) {
        m_pCheckText->SetTextColor(0xFFCA1E18);
        m_pCheckText->SetText(m_strCheckFailure.empty() ? UIText[10332].c_str() : m_strCheckFailure.c_str());
    }
}

// Tests the input step by step, waits for a proposal still due, then hands the record to a worker.
// One press can run it twice: the first pass stops at the proposal and OnProposal calls it again.
void CAddEmailAddressWnd::OnNext()
{
    // Off from the start, so a second press cannot begin a second check. After refused input the
    // next text change turns it on again.
    if (m_pOk)
        m_pOk->SetEnabled(false);
    TrimAddress();
    const std::wstring address = TextOf(m_pAccount);
    if (address.empty())
        return;
    const std::string narrow = WideToUtf8(address);
    if (!IsValidEmailAddress(narrow)) {
        SetShown(m_pError, true);
        return;
    }
    if (TextOf(m_pPassword).empty()) {
        ShowMessageBox(UIText[10308], m_hWnd, UIText[10333], 0);
        return;
    }
    if (GetMailServerDomain(narrow).empty())
        return;
    // The check takes the servers proposed for the address, asked for here
    // when the address field was never left: it waits for them.
    OnLeaveAddress();
    if (m_proposal) {
        // State 1 makes the wait look like a check and lets it be cancelled like one; OnProposal
        // goes on only if the state is still 1.
        m_bNextOnProposal = true;
        m_nCheckState = 1;
        ShowDisplayState(1);
        return;
    }
    // A server or port no check can use is said before any check, on its field.
    const auto noServer = [](CControlUI* c) { return TextOf(c).find_first_not_of(L" \t") == std::wstring::npos; };
    const auto badPort = [](CControlUI* c) { return PortOf(c) < 0; };
    // Listed in the order they are tested, so the first bad field is the one reported and focused.
    // A control the layout lacks reads as empty, and the loop skips it.
    const struct
    {
        CControlUI* field;
        bool bad;
        UINT text;
    } required[] = {
        {m_pRecvServer, noServer(m_pRecvServer), kNoServerText},
        {m_pRecvPort, badPort(m_pRecvPort), kBadPortText},
        {m_pSendServer, noServer(m_pSendServer), kNoServerText},
        {m_pSendPort, badPort(m_pSendPort), kBadPortText},
    };
    for (const auto& r : required) {
        if (r.field && r.bad) {
            // Leaves the state 3 of an earlier cancelled check, which would keep ShowDisplayState
            // from showing the message.
            m_nCheckState = 0;
            m_strCheckFailure = TableOrLibraryText(r.text);
            ShowDisplayState(4);
            ShowArea(true);
            r.field->SetFocus();
            return;
        }
    }
    m_account = MailAccountInfo();
    m_account.aReceiveType = TextOf(m_pCombo) == L"IMAP" ? 0 : 1;
    m_account.aSmtp = TextOf(m_pSendServer);
    // Cannot be -1 here, as the loop above has returned for a bad port. 0 stands for an empty
    // field and leaves the port to the protocol.
    m_account.aSmtpPort = PortOf(m_pSendPort);
    m_account.aIsSmtpSSL = m_bSendTls;
    m_account.aEmailAddress = address;
    m_account.aPassword = TextOf(m_pPassword);
    m_account.aDisplayName = Utf8ToWide(GetAddressDomainName(narrow));
    m_account.aPop3IMAP = TextOf(m_pRecvServer);
    m_account.aPop3IMAPPort = PortOf(m_pRecvPort);
    m_account.aIsPop3IMAPSSL = m_bReceiveTls;

    m_nCheckState = 1;
    ShowDisplayState(1);
    if (m_job)
        m_job->dlg = nullptr;
    auto job = std::make_shared<AddCheckJob>();
    job->account = m_account;
    job->dlg = this;
    // The new worker holds on to the earlier job, because it has to wait until the engine is done
    // with that one.
    std::shared_ptr<AddCheckJob> previous = std::exchange(m_job, job);
    ++AddAccountWorkersRunning();
    const bool started = BackgroundJobs().Start([job, previous] {
        // The engine takes one check at a time and refuses another as busy:
        // a cancelled check may still be ending.
        if (previous)
            previous->ended.wait();
        IControlCenter* center = BackgroundJobs().StopRequested() ? nullptr : GetControlCenter();
        int32_t error = 0;
        const bool ok = center && center->CheckEmailSetting(job->account, error);
        GetLogger(L"qvx")->Debug(L"CAddEmailAddressWnd::CheckThreadProc::%d", ok ? 1 : 0);
        job->ok = ok;
        job->error = error;
        // Asked before done is set, since after that the next check may start in the engine.
        if (!ok && center)
            job->failedHost = center->GetCheckFailedHost();
        job->done.set_value();
        RunOnUiThread([job] {
            if (job->dlg)
                job->dlg->OnCheckDone(job);
            else if (job->ok || job->error == kAddressTaken || job->error == kModelAdd)
                JoinCheckedAccount(job->account, nullptr, nullptr);
        });
        --AddAccountWorkersRunning();
    });
    // No worker will run, so done is set here: a later check would otherwise wait for this job
    // forever.
    if (!started) {
        job->done.set_value();
        --AddAccountWorkersRunning();
    }
}

void CAddEmailAddressWnd::OnCheckDone(const std::shared_ptr<AddCheckJob>& job)
{
    // The record as checked (the engine gave it its identifier).
    m_account = job->account;
    bool joined = false;
    if (job->ok || job->error == kAddressTaken || job->error == kModelAdd) {
        if (!job->ok)
            GetLogger(L"qvx")->Debug(L"CAddEmailAddressWnd::CheckThreadProc:EMAIL_ERROR_CHECK_EXIST_IN_DB");
        joined = JoinCheckedAccount(m_account, m_pOwner, m_pLoginThread.get());
    }
    if (joined && m_nCheckState != 3) {
        Close(1);
        return;
    }
    // Only a running check goes back to idle. A 3 stays, and ShowDisplayState(4) below then shows
    // no failure.
    if (m_nCheckState == 1)
        m_nCheckState = 0;
    if (m_pOk)
        m_pOk->SetEnabled(true);
    if (!joined) {
        m_strCheckFailure = CheckFailureText(job->error, job->failedHost);
        ShowDisplayState(4);
    }
}

void CAddEmailAddressWnd::Notify(TNotifyUI& msg)
{
    const std::wstring name = msg.pSender ? msg.pSender->GetName().GetData() : L"";
    if (msg.sType == DUI_MSGTYPE_WINDOWINIT) {
        OnWindowInit();
    } else if (msg.sType == DUI_MSGTYPE_CLICK) {
        if (name == L"okbtn") {
            OnNext();
            return;
        }
        if (name == L"cancelbtn" || name == L"cancelbtn1" || name == L"closebtn") {
            // The engine is told to stop, and state 3 keeps a late success from closing the dialog
            // a second time.
            if (m_nCheckState == 1) {
                if (IControlCenter* center = GetControlCenter())
                    center->CancelCheckEmailSetting();
                m_nCheckState = 3;
            }
            Close(name == L"closebtn" ? 8 : 2);
            return;
        }
        if (name == L"btnretract" || name == L"btnexpand") {
            // The area shows the choices as they were left: the proposal set them.
            ShowArea(name == L"btnexpand");
        } else if (name == L"btnsslopen" || name == L"btnsslclose") {
            // The visible button of the pair shows the present state, so a click on it asks for
            // the opposite: btnsslclose shows while TLS is off, and clicking it turns TLS on.
            const bool on = name == L"btnsslclose";
            ShowTls(false, on);
            SetReceivePort(on);
        } else if (name == L"btnsslopensmtp" || name == L"btnsslclosesmtp") {
            const bool on = name == L"btnsslclosesmtp";
            ShowTls(true, on);
            if (m_pSendPort)
                m_pSendPort->SetText(Utf8ToWide(ProposedSendPort(m_current, on)).c_str());
        } else if (name == L"finishbtn") {
            Close(1);
        } else if (name == L"cancelcheckbtn") {
            // The worker is not waited for here, which keeps the window responsive. It ends by
            // itself, and the next check waits for it through ended.
            if (IControlCenter* center = GetControlCenter())
                center->CancelCheckEmailSetting();
            if (m_pOk)
                m_pOk->SetEnabled(true);
            m_nCheckState = 3;
            ShowDisplayState(3);
        } else if (name == L"show_password") {
            // DuiLib sends the click before the option changes, so IsSelected() is still the state
            // being left: a click that selects the option turns the masking off, the next one
            // turns it on again.
            auto* opt = dynamic_cast<COptionUI*>(msg.pSender);
            if (opt && m_pPassword)
                m_pPassword->SetPasswordMode(opt->IsSelected());
        }
    } else if (msg.sType == DUI_MSGTYPE_ITEMSELECT && name == L"pop3_imap_combo") {
        SetReceivePort(m_bReceiveTls);
        FollowProposedHost();
    } else if (msg.sType == DUI_MSGTYPE_TEXTCHANGED && m_nCheckState != 1) {
        // While a check runs, Next stays off and its state shows: the edit
        // counts for the next check.
        SetShown(m_pError, false);
        const bool any = !TextOf(m_pAccount).empty();
        if (m_pOk) {
            m_pOk->SetEnabled(any);
            m_pOk->SetFont(any ? 4 : 2);
        }
        SetShown(m_pCheckText, false);
    } else if (msg.sType == DUI_MSGTYPE_KILLFOCUS && name == L"email_account") {
        OnLeaveAddress();
    } else if (msg.sType == DUI_MSGTYPE_RETURN) {
        if (m_pOk && m_pOk->IsEnabled()) {
            m_pOk->SetEnabled(false);
            OnNext();
        }
        return;
    }
    WindowImplBase::Notify(msg);
}
