/*
 * Registers a new security-center account and then signs it in, from a page embedded in a host
 * window. The constructor builds the controls, but their pointers are set only in InitWindow, and
 * Notify ignores everything until then. Clicks check the edits first and then go out through
 * RunCenterCall, as one function that talks to the center and a second that takes its result. A
 * successful registration leaves account and password in the main frame's record, and OnLogin
 * later signs in with that record. Its outcome is posted back to the window, and OnCodeTimer
 * passes it on to the step that closes the host.
 */
#include "client/ui/account/AddSafeEmailAddressNew.h"

#include "client/center/ControlCenterAccess.h"
#include "client/engine/BuiltinTextTables.h"
#include "client/engine/center/IControlCenter.h"
#include "client/ui/account/UiRelay.h"
#include "client/ui/frame/MainFrameWnd.h"
#include "client/ui/frame/SafeMailWnd.h"
#include "client/ui/frame/UIText.h"
#include "client/ui/mailview/EditTip.h"
#include "client/ui/mailview/EmailWnd.h"
#include "common/Logger.h"

#include <cwchar>

using namespace DuiLib;

namespace {

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

// ASCII letters, digits and underscore only; letters of other scripts are refused.
bool IsNameChar(wchar_t c)
{
    return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') || c == L'_';
}

// A missing control reads as empty text, so the checks that follow report it like an edit left
// blank.
std::wstring TextOf(CControlUI* c) { return c ? std::wstring(c->GetText().GetData()) : std::wstring(); }

} // namespace

// The builder calls back into CreateControl while this constructor runs, so the loading animation
// is already known here, before InitWindow looks up the other controls. If the skin can't be
// built, the page stays empty.
CAddSafeEmailAddressNew::CAddSafeEmailAddressNew(CPaintManagerUI* pm, CSafeMailWnd* host)
    : m_pHostWnd(host), m_pPm(pm), m_alive(std::make_shared<std::atomic<bool>>(true))
{
    InitUiRelay();
    if (g_hEmailPellomir) {
        LoadUITextRange(10701, 10712);
        LoadUITextRange(10714, 10728);
    }
    CDialogBuilder builder;
    CControlUI* root = builder.Create(STRINGorID(GetSkinFile().GetData()), STRINGorID(static_cast<LPCTSTR>(nullptr)),
                                      this, pm);
    pm->AddNotifier(this);
    if (root)
        Add(root);
    else
        RemoveAll();
}

// The flag is cleared first, so that a center call still running can tell the page is gone. The
// notifier and the timer belong to the manager and its window, which may outlive the page, so both
// are taken back here.
CAddSafeEmailAddressNew::~CAddSafeEmailAddressNew()
{
    m_alive->store(false);
    if (m_pPm) {
        m_pPm->RemoveNotifier(this);
        if (HWND h = m_pPm->GetPaintWindow())
            ::KillTimer(h, kSendCodeTimer);
    }
}

// Supplies the two control classes the skin uses beyond the builder's own; null means the name is
// unknown here too. If the skin holds several GifAnim controls, the last one created is the one
// shown while registering.
CControlUI* CAddSafeEmailAddressNew::CreateControl(LPCTSTR pstrClass)
{
    if (std::wcscmp(pstrClass, L"EditTip") == 0)
        return new CEditTip;
    if (std::wcscmp(pstrClass, L"GifAnim") == 0)
        return m_pLoadingGif = new CGifAnimUI;
    return nullptr;
}

bool CAddSafeEmailAddressNew::SecondKeySelected() const
{
    return m_pSecondKeyCheck && m_pSecondKeyCheck->IsSelected();
}

// Finds the controls, fills in their texts and adjusts the layout to the language. The casts are
// unchecked, so a control renamed or given another class in the skin must be changed here too. A
// name that isn't found leaves a null pointer.
void CAddSafeEmailAddressNew::InitWindow()
{
    auto find = [&](const wchar_t* name) { return m_pPm->FindControl(name); };
    m_pAccountEdit = static_cast<CEditTip*>(find(L"zennort_account1"));
    m_pPhoneEdit = static_cast<CEditTip*>(find(L"zennort_phonenum"));
    m_pCodeEdit = static_cast<CEditUI*>(find(L"zennort_code"));
    m_pPasswordEdit = static_cast<CEditTip*>(find(L"zennort_pwd2"));
    m_pSecondKeyEdit = static_cast<CEditTip*>(find(L"zennort_pwd5"));
    m_pLabelOk = static_cast<CLabelUI*>(find(L"labelok"));
    m_pLabelAccount = static_cast<CLabelUI*>(find(L"labelaccount"));
    m_pSecondKeyCheck = static_cast<COptionUI*>(find(L"checkboxsame"));
    m_pLayout1 = static_cast<CContainerUI*>(find(L"layout1"));
    m_pLayout3 = static_cast<CContainerUI*>(find(L"layout3"));
    m_pLayout4 = static_cast<CContainerUI*>(find(L"layout4"));
    m_pBtnNext = static_cast<CButtonUI*>(find(L"btnnext"));
    m_pBtnPre2 = static_cast<CButtonUI*>(find(L"btnpre2"));
    m_pBtnNext2 = static_cast<CButtonUI*>(find(L"btnnext2"));
    m_pBtnOk = static_cast<CButtonUI*>(find(L"btnok"));

    const std::pair<const wchar_t*, UINT> tips[] = {{L"zennort_account1", 10728},
                                                     {L"zennort_phonenum", 10727},
                                                     {L"zennort_pwd2", 10709},
                                                     {L"zennort_pwd5", 10709}};
    for (const auto& t : tips)
        if (auto* e = static_cast<CEditUI*>(find(t.first)))
            e->SetTipValue(UIText[t.second].c_str());
    const std::pair<const wchar_t*, UINT> texts[] = {
        {L"notice8name1", 10725},         {L"notice5name", 10726},      {L"notice7name", 10701},
        {L"notice8name", 10702},          {L"account11name", 10703},    {L"notice1name", 10704},
        {L"mobilephonenumbername", 10705}, {L"notice2name", 10706},     {L"verificationcodename", 10707},
        {L"password11name", 10708},       {L"checkboxsame", 10710},     {L"notice4name", 10711},
        {L"btnsendcode", 10712},          {L"btnnext", 10714},          {L"btnnext2", 10714},
        {L"securitycodename", 10715},     {L"btnpre2", 10716},          {L"accountsuccessname", 10717},
        {L"file4name", 10718},            {L"file5name", 10719},        {L"file6name", 10720},
        {L"btnok", 10721},                {L"notice9name", 10722},      {L"notice10name", 10723},
        {L"file7name", 10724}};
    for (const auto& t : texts)
        if (CControlUI* c = find(t.first))
            c->SetText(UIText[t.second].c_str());
    if (auto* title = static_cast<CLabelUI*>(find(L"titletext")); title && g_dwTitleColor)
        title->SetTextColor(g_dwTitleColor);

    // Only 0 and 1 have layout values below; with another language the positions from the skin
    // stay.
    const int language = g_nLanguage.load();
    if (language != 0 && language != 1)
        return;
    const bool en = language == 1;
    struct Attr
    {
        const wchar_t *control, *name, *zh, *en;
    };
    // Language 0 takes the third column, language 1 the fourth. For example, with 1 file7name
    // becomes visible at y 215, so file6name moves from 215 to 245 and btnok from 275 to 305. With
    // 0 file7name is hidden and file6name takes its place at 215.
    const Attr attrs[] = {
        {L"accountsuccessname", L"pos", L"125,15,0,0", L"35,15,0,0"},
        {L"accountsuccessname", L"width", L"345", L"420"},
        {L"securitycodename", L"pos", L"70,75,0,0", L"35,75,0,0"},
        {L"securitycodename", L"width", L"75", L"105"},
        {L"notice6name", L"pos", L"305,115,0,0", L"255,115,0,0"},
        {L"notice6name", L"width", L"295", L"345"},
        {L"file7name", L"pos", L"100,215,0,0", L"100,215,0,0"},
        {L"file7name", L"visible", L"false", L"true"},
        {L"file6lablename", L"pos", L"80,215,0,0", L"80,245,0,0"},
        {L"file6name", L"pos", L"100,215,0,0", L"100,245,0,0"},
        {L"btnok", L"pos", L"155,275,0,0", L"155,305,0,0"},
    };
    for (const Attr& a : attrs)
        if (CControlUI* c = find(a.control))
            c->SetAttribute(a.name, en ? a.en : a.zh);
    if (m_pSecondKeyCheck) {
        m_pSecondKeyCheck->SetFixedWidth(en ? 175 : 125);
        m_pSecondKeyCheck->SetAttribute(L"textpadding", L"18,5,0,0");
        m_pSecondKeyCheck->SetAttribute(L"align", L"left");
    }
}

// Enter puts the focus on the forward button of the current page and Escape does nothing, yet both
// return 1 as taken. m_iPage decides the button, so it has to match the layout on show.
LRESULT CAddSafeEmailAddressNew::OnDefaultKey(WPARAM key)
{
    if (key == VK_RETURN) {
        CButtonUI* forward = m_iPage == 1 ? m_pBtnNext : m_iPage == 3 ? m_pBtnNext2 : m_iPage == 4 ? m_pBtnOk : nullptr;
        if (forward)
            forward->SetFocus();
        return 1;
    }
    return key == VK_ESCAPE ? 1 : 0;
}

// Gets the countdown ticks and the posted sign-in result. Only a tick of this page's own timer
// returns 1; the sign-in result is handled but still returns 0.
LRESULT CAddSafeEmailAddressNew::OnCodeTimer(UINT uMsg, WPARAM wParam, LPARAM)
{
    if (uMsg == WM_TIMER && wParam == kSendCodeTimer) {
        CountDownStep();
        return 1;
    }
    if (uMsg == UM_LOGIN_AFTER_REGISTER)
        OnLoginAfterRegister(wParam);
    return 0;
}

// Takes spaces and tabs off both ends and leaves inner ones alone. Text made only of blanks is not
// written back: three spaces shrink to one in the copy, the function returns, and the edit still
// holds three.
void CAddSafeEmailAddressNew::TrimEditText(CControlUI* edit)
{
    if (!edit)
        return;
    std::wstring t = edit->GetText().GetData();
    while (!t.empty() && IsBlank(t.front())) {
        if (t.size() == 1)
            return;
        t.erase(0, 1);
    }
    while (!t.empty() && IsBlank(t.back())) {
        if (t.size() == 1)
            return;
        t.pop_back();
    }
    edit->SetText(t.c_str());
}

// Returns 0 for a good name, otherwise the id of the text to show. Lengths 6 to 18 pass. Length is
// tested before characters, so "ab-cd" gives 10215 for its five characters, while "ab-cdef" gives
// 10218 for the dash.
UINT CAddSafeEmailAddressNew::CheckAccountName(const std::wstring& name)
{
    if (name.empty())
        return 10214;
    if (name.size() < 6)
        return 10215;
    if (name.size() > 18)
        return 10216;
    for (wchar_t c : name)
        if (!IsNameChar(c))
            return 10218;
    return 0;
}

// Same convention as CheckAccountName: 0 or a text id. Lengths 6 to 20 pass, with no limit on the
// characters. It serves both the password and the second key, so callers put the field's label in
// front of the text.
UINT CAddSafeEmailAddressNew::CheckSecret(const std::wstring& secret)
{
    if (secret.empty())
        return 10222;
    if (secret.size() < 6)
        return 10223;
    if (secret.size() > 20)
        return 10224;
    return 0;
}

void CAddSafeEmailAddressNew::ShowError(const std::wstring& text, bool notice)
{
    // One line for both: a refusal in red, a step that went well in grey.
    if (auto* c = dynamic_cast<CLabelUI*>(m_pPm->FindControl(L"showerror"))) {
        // An empty text clears the line; a missing control, or one that is not a label, is skipped
        // by the cast above.
        c->SetTextColor(notice ? 0xFF666666 : 0xFFCA1E18);
        c->SetText(text.c_str());
    }
}

// The trimmed name is written back to the edit, so callers that read the edit after this succeeds
// get the name that was checked.
bool CAddSafeEmailAddressNew::CheckAccount()
{
    TrimEditText(m_pAccountEdit);
    if (const UINT failed = CheckAccountName(TextOf(m_pAccountEdit))) {
        ShowError(UIText[failed]);
        return false;
    }
    return true;
}

// The phone is filled in only once the account name has passed. It must be 11 characters long; the
// caller chooses the text for another length, 10220 when registering and 10227 when asking for a
// code.
bool CAddSafeEmailAddressNew::CheckAccountAndPhone(UINT wrongLength, std::wstring& phone)
{
    if (!CheckAccount())
        return false;
    phone = TextOf(m_pPhoneEdit);
    const UINT failed = phone.empty() ? 10219 : phone.size() != 11 ? wrongLength : 0;
    if (failed)
        ShowError(UIText[failed]);
    return failed == 0;
}

// Codes outside 0 to 40 are shown as code 1, so -5 and 41 both give that text.
std::wstring CAddSafeEmailAddressNew::ResultText(int code)
{
    return SafeCenterResultText(code < 0 || code > 40 ? 1 : code);
}

// True only while the first layout is visible and the host's m_bLoginTab is 0. OnRegisterDone uses
// it to decide whether its outcome belongs on this page.
bool CAddSafeEmailAddressNew::PageOneShown() const
{
    return m_pLayout1 && m_pLayout1->IsVisible() && m_pHostWnd && m_pHostWnd->m_bLoginTab == 0;
}

// Shows one of the layouts 1, 3 and 4 and hides the others; another number would hide all three.
// m_iPage is kept in step because OnDefaultKey relies on it.
void CAddSafeEmailAddressNew::ShowPage(int page)
{
    if (m_pLayout1)
        m_pLayout1->SetVisible(page == 1);
    if (m_pLayout3)
        m_pLayout3->SetVisible(page == 3);
    if (m_pLayout4)
        m_pLayout4->SetVisible(page == 4);
    m_iPage = page;
}

// Checks name, phone, password, code and, if ticked, the second key, in that order, and stops at
// the first refusal. Nothing is sent before all have passed.
void CAddSafeEmailAddressNew::OnRegister()
{
    std::wstring phone;
    if (!CheckAccountAndPhone(10220, phone))
        return;
    const std::wstring password = TextOf(m_pPasswordEdit);
    if (const UINT failed = CheckSecret(password)) {
        ShowError(UIText[10708] + UIText[failed]);
        return;
    }
    const std::wstring code = TextOf(m_pCodeEdit);
    if (code.empty()) {
        ShowError(UIText[10221]);
        return;
    }
    // The grey notice goes up before the second key is checked; a refusal there replaces it.
    ShowError(UIText[10225], true);
    const bool second = SecondKeySelected();
    const std::wstring secondKey = TextOf(m_pSecondKeyEdit);
    if (second)
        if (const UINT failed = CheckSecret(secondKey)) {
            ShowError(UIText[10725] + UIText[failed]);
            return;
        }
    // Keeps a second click from registering again while the call runs. OnRegisterDone enables the
    // button after success and failure alike.
    m_pBtnNext->SetEnabled(false);
    if (m_pLoadingGif)
        m_pLoadingGif->SetVisible(true);
    const std::wstring account = TextOf(m_pAccountEdit);
    // Both functions below hold copies of this pointer, so the code and text written by the call
    // are the ones the report reads.
    auto result = std::make_shared<std::pair<int32_t, std::wstring>>(0, std::wstring());
    // Empty stands for "box not ticked", which is how OnRegisterDone tells that there is no second
    // key.
    const std::wstring handedKey = second ? secondKey : std::wstring();
    RunCenterCall(
        m_alive,
        [=](IControlCenter& center) {
            return center.RegisterSafeCenterAccount(account, password, phone, code, result->first, result->second);
        },
        [=, this](bool ok) { OnRegisterDone(ok, result->first, result->second, account, password, handedKey); });
}

// On success text goes into the account label; on failure code selects the error, shown only if
// page one is still up. The buttons and the animation are restored in both cases.
void CAddSafeEmailAddressNew::OnRegisterDone(bool ok, int code, const std::wstring& text, const std::wstring& account,
                                             const std::wstring& password, const std::wstring& secondKey)
{
    if (ok) {
        if (m_pLabelAccount)
            m_pLabelAccount->SetText(text.c_str());
        // OnLogin signs in with this record, so it has to be filled before the last page offers
        // its button.
        if (CMainFrameWnd* frame = g_pFrame.load()) {
            frame->m_SafeAccount.Wd_AccountObj = account;
            frame->m_SafeAccount.Wd_AccountPwd = password;
        }
        IControlCenter* center = GetControlCenter();
        CEmailWnd* view = g_pEmailWnd.load();
        // Has to be asked before ShowPage(4) hides the first layout. In both branches view is
        // tested last, so UpdatePassword runs even without a mail view, and the flag is set only
        // if it succeeded.
        if (PageOneShown()) {
            if (!password.empty() && center && center->UpdatePassword(password) && view)
                view->m_bEncryptionSecretSet = 1;
            ShowError(L"");
            if (m_pLabelOk)
                m_pLabelOk->SetText((account + UIText[10230]).c_str());
        } else if (!secondKey.empty() && center && center->UpdatePassword(secondKey) && view) {
            view->m_bEncryptionSecretSet = 1;
        }
        ShowPage(4);
        ShowError(L"");
    } else if (PageOneShown()) {
        ShowError(ResultText(code));
    }
    for (CButtonUI* b : {m_pBtnNext, m_pBtnPre2, m_pBtnNext2})
        if (b)
            b->SetEnabled(true);
    if (m_pLoadingGif)
        m_pLoadingGif->SetVisible(false);
}

// Does nothing while a countdown runs. The countdown starts only after the checks pass, so a
// refused name or phone does not lock the button.
void CAddSafeEmailAddressNew::OnSendCode()
{
    if (m_iCountDown > 0)
        return;
    std::wstring phone;
    if (!CheckAccountAndPhone(10227, phone))
        return;
    CControlUI* button = m_pPm->FindControl(L"btnsendcode");
    m_iCountDown = 60;
    if (button) {
        button->SetEnabled(false);
        button->SetText(UIText[10228].c_str());
    }
    ::SetTimer(m_pPm->GetPaintWindow(), kSendCodeTimer, 1000, nullptr);
    const std::wstring account = TextOf(m_pAccountEdit);
    auto result = std::make_shared<int32_t>(0);
    RunCenterCall(
        m_alive, [=](IControlCenter& center) { return center.SendPhoneVerificationCode(account, phone, *result); },
        [=, this](bool ok) {
            // Text 41 is fetched directly because ResultText would turn 41 into 1.
            ShowError(ok ? SafeCenterResultText(41) : ResultText(*result), ok);
            ResetSendCodeButton();
        });
}

// Runs once per timer tick. Left undisturbed, the first tick shows 59, the sixtieth shows 0, and
// the one after that resets the button.
void CAddSafeEmailAddressNew::CountDownStep()
{
    if (m_iCountDown > 0) {
        --m_iCountDown;
        if (CControlUI* b = m_pPm->FindControl(L"btnsendcode"))
            b->SetText((std::to_wstring(m_iCountDown) + UIText[10229]).c_str());
        return;
    }
    ResetSendCodeButton();
}

// Stops the timer and sets the count to 0, which is what lets OnSendCode start again. It can be
// called with no countdown running.
void CAddSafeEmailAddressNew::ResetSendCodeButton()
{
    ::KillTimer(m_pPm->GetPaintWindow(), kSendCodeTimer);
    if (CControlUI* b = m_pPm->FindControl(L"btnsendcode")) {
        b->SetText(UIText[10063].c_str());
        b->SetEnabled(true);
    }
    m_iCountDown = 0;
}

// Signs in with the record left by the registration, or with an empty one if there is no main
// frame. Notify calls it only for a click on m_pBtnOk, so that pointer is set here.
void CAddSafeEmailAddressNew::OnLogin()
{
    m_pHostWnd->m_bLoggingIn = 1;
    m_pBtnOk->SetEnabled(false);
    SecurityAccountInfo account;
    if (CMainFrameWnd* frame = g_pFrame.load())
        account = frame->m_SafeAccount;
    const HWND host = m_pPm->GetPaintWindow();
    // The call works on its own copy; the frame's record is replaced only after success, so a
    // failed sign-in leaves it as it was.
    auto signedIn = std::make_shared<SecurityAccountInfo>(account);
    RunCenterCall(
        m_alive,
        [signedIn](IControlCenter& center) {
            int32_t code = 0;
            return center.LoginSafeCenter(*signedIn, &OnSafeCenterLoginStatus, nullptr, code);
        },
        [this, signedIn, host](bool ok) {
            if (ok) {
                if (CMainFrameWnd* frame = g_pFrame.load())
                    frame->m_SafeAccount = *signedIn;
                g_strSafeCenterUser = signedIn->Wd_AccountObj;
            }
            m_pHostWnd->m_bLoggingIn = 0;
            // Posted rather than called, because the handler closes the host window and should run
            // only after this function has returned.
            PostMessage(host, UM_LOGIN_AFTER_REGISTER, ok ? 1 : 0, ok ? 1 : 0);
        });
}

// Ends the page after success and failure alike: receiving is unblocked and the host closes. Only
// a success starts the follow-up thread. The global pointer is cleared before Close so that it no
// longer names a closing window.
void CAddSafeEmailAddressNew::OnLoginAfterRegister(WPARAM ok)
{
    GetLogger(L"logi")->Debug(L"LoginWardhollow ：OnMessageLoginWardhollow1");
    if (m_pBtnOk)
        m_pBtnOk->SetEnabled(true);
    if (CEmailWnd* view = g_pEmailWnd.load())
        view->m_bReceiveBlocked = 0;
    if (ok)
        StartSafeCenterLoginEndThread();
    g_pSafeMailWnd = nullptr;
    m_pHostWnd->Close(1);
}

void CAddSafeEmailAddressNew::Notify(TNotifyUI& msg)
{
    // The notifier is registered in the constructor, so messages can arrive before InitWindow has
    // found the controls.
    if (!m_pBtnNext)
        return;
    // Typing in an edit withdraws the last message, so an old refusal does not stand beside new
    // input.
    if (msg.sType == DUI_MSGTYPE_TEXTCHANGED) {
        ShowError(L"");
        if (CControlUI* c = m_pPm->FindControl(L"showerror2"))
            c->SetText(L"");
        return;
    }
    if (msg.sType != DUI_MSGTYPE_CLICK)
        return;
    const std::wstring name = msg.pSender->GetName().GetData();
    if (msg.pSender == m_pBtnNext) {
        OnRegister();
    } else if (name == L"btnsendcode") {
        OnSendCode();
    } else if (msg.pSender == m_pBtnOk) {
        OnLogin();
    } else if (msg.pSender == m_pBtnPre2) {
        ShowPage(1);
        ShowError(L"");
        if (CControlUI* c = m_pPm->FindControl(L"showerror2"))
            c->SetText(L"");
    } else if (name == L"show_password" || name == L"show_passwordd") {
        // Each eye button flips its own edit between hidden and readable text; show_passwordd
        // belongs to the second key.
        auto* edit = name == L"show_password" ? m_pPasswordEdit : m_pSecondKeyEdit;
        if (edit)
            edit->SetPasswordMode(!edit->IsPasswordMode());
    }
}
