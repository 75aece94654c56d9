/*
 * Builds the mail panel from its XML layout, prepares it for use and takes it down again. The
 * constructor loads the interface texts and parses the layout, which calls back into CreateControl
 * and so fills in the tree and list pointers. OnPrepare follows: it registers the panel in
 * g_pEmailWnd, has InitControl look up the named controls, starts the engine and takes its
 * accounts into g_listAccount under m_csTree. The destructor stops the workers before it gives up
 * what they use. The remaining methods keep the search box, the receive animation and the emptied
 * reading pane in step with the view's state.
 */
#include "client/ui/mailview/EmailWnd.h"

#include "client/settings/ConfigFile.h"
#include "client/center/ControlCenterAccess.h"
#include "client/engine/center/ControlCenter.h"
#include "client/ui/account/UiRelay.h"
#include "client/ui/frame/UIText.h"
#include "client/ui/mailview/EmailWndAccounts.h"
#include "cloud/view/controls/LabelEx.h"
#include "client/ui/mailview/MailBoxTree.h"
#include "client/ui/mailview/MailList.h"
#include "common/Logger.h"
#include "platform/dui/UIGifAnim.h"
#include "platform/web/UIWebBrowser.h"
#include "platform/dui/WinUser.h"
#include "platform/win/Kernel.h"

#include <ctime>
#include <cwchar>

using namespace DuiLib;

std::atomic<CEmailWnd*> g_pEmailWnd{nullptr};
std::wstring g_CurrentAccountName;
std::mutex g_CurrentAccountNameLock;
std::list<MailAccountInfo> g_listAccount;
std::wstring g_strSafeCenterUser;
// Never freed, as g_EmailEnvelopVector.
std::vector<MailRow>& g_listFolderMail = *new std::vector<MailRow>;
std::list<std::wstring> g_listHistoryAddress;
int g_nUnreadCount = 0;
std::atomic<int> g_nAutoRecvMinutes{0};

namespace {

// Labels of the common-folder group: the group row and its five folders.
const UINT kFrequentTextIds[6] = {10008, 10009, 10010, 10011, 10012, 10013};

// The format must take four integers, in the order hour, minute, second, millisecond.
void LogLocalTime(const wchar_t* logger, const wchar_t* format)
{
    SYSTEMTIME t{};
    ::GetLocalTime(&t);
    GetLogger(logger)->Debug(format, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds);
}

} // namespace

CEmailWnd::CEmailWnd(CPaintManagerUI* manager, const int* language, const wchar_t* layout)
{
    // The panels' openers hand their windows to this thread through it.
    InitUiRelay();
    // An exception from any step is logged and swallowed, so the object still counts as
    // constructed. m_vecFrequentFolders may then hold fewer than six entries, which the destructor
    // checks for.
    try {
        if (language && *language != g_nLanguage.load())
            g_nLanguage = *language;
        ReloadInterfaceTexts();
        // The engine knows the group's folders by the texts as loaded now.
        SetGroupFolderTextSource([](int id) { return UIText[static_cast<UINT>(id)]; });
        m_nShownLanguage = g_nLanguage.load();
        m_pManager = manager;
        // The builder calls CreateControl on this object while it parses, so m_pMailBoxTree and
        // m_pMailList are already set on return if the layout names them.
        CControlUI* root = m_builder.Create(layout ? STRINGorID(layout) : STRINGorID(L"EmailWnd/EmailWnd.xml"),
                                            STRINGorID(static_cast<LPCTSTR>(nullptr)), this, manager, nullptr);
        if (manager)
            manager->AddNotifier(this);
        if (root)
            Add(root);
        else
            RemoveAll();
        int32_t flags[6] = {0, 0, 0, 0, 0, 0};
        ReadFrequentValue(flags);
        // Copies the labels out of UIText, so the texts must be loaded by now. Only a stored 1
        // means shown; any other value means hidden.
        for (int i = 0; i < 6; ++i)
            m_vecFrequentFolders.emplace_back(UIText[kFrequentTextIds[i]], flags[i] == 1);
    } catch (...) {
        GetLogger(L"qvx")->Debug(L"CEmailWnd: the panel was built as far as it went");
    }
}

CEmailWnd::~CEmailWnd()
{
    // Must come first: the workers read members that the steps below clear or free.
    JoinViewWorkers();
    if (m_pFolderReadTarget) {
        // The target is shared and can outlive the view. Clearing the pointer under its lock makes
        // the destructor wait for a reader that holds the lock.
        std::lock_guard<std::mutex> lock(m_pFolderReadTarget->lock);
        m_pFolderReadTarget->view = nullptr;
    }
    // A failed exchange writes the registered pointer into its first argument, hence the local
    // copy. If another panel is registered, it stays registered.
    CEmailWnd* self = this;
    g_pEmailWnd.compare_exchange_strong(self, nullptr);
    // A bare or half-built panel has fewer than six entries. Saving it would write 0 for the
    // missing ones over the user's stored choices.
    if (m_vecFrequentFolders.size() == 6)
        SaveFrequentFolderFlags();
    if (m_pManager)
        m_pManager->RemoveNotifier(this);
    // The receive-progress window is the view's own.
    delete m_pProgressReceiveWnd;
    m_pProgressReceiveWnd = nullptr;
    // The web view (when there is one) is a control the toolkit frees.
}

void CEmailWnd::SaveFrequentFolderFlags()
{
    int32_t flags[6];
    for (int i = 0; i < 6; ++i)
        flags[i] = i < static_cast<int>(m_vecFrequentFolders.size()) && m_vecFrequentFolders[i].second ? 1 : 0;
    WriteFrequentValue(flags);
}

// Called by the layout builder for class names. Names must match exactly, except LabelEx, which
// ignores case. A null or unknown name gives null.
CControlUI* CEmailWnd::CreateControl(LPCTSTR pstrClass)
{
    const std::wstring cls = pstrClass ? pstrClass : L"";
    if (cls == L"MailBoxTree") {
        m_pMailBoxTree = new CMailBoxTree;
        // With auto-destroy off on the tree and its inner list, rows taken out of them are not
        // deleted by the container.
        m_pMailBoxTree->SetAutoDestroy(false);
        m_pMailBoxTree->GetList()->SetAutoDestroy(false);
        return m_pMailBoxTree;
    }
    if (cls == L"MailList") {
        m_pMailList = new CMailList;
        return m_pMailList;
    }
    if (cls == L"AttachmentList")
        return MakeAttachmentList();
    if (cls == L"GifAnim")
        return new CGifAnimUI;
    if (cls == L"WebBrowser")
        return new CWebBrowserUI;
    if (cls == L"VMailDetailLayout")
        return new CVerticalLayoutUI;
    if (cls == L"HMailDetailLayout")
        return new CHorizontalLayoutUI;
    if (wcscasecmp(cls.c_str(), L"LabelEx") == 0)
        return new CLabelEx;
    return nullptr;
}

void CEmailWnd::SetManager(CPaintManagerUI* pManager, CControlUI* pParent, bool bInit)
{
    // A null manager is ignored before the base class sees it, so this call cannot detach the
    // panel.
    if (!pManager)
        return;
    CContainerUI::SetManager(pManager, pParent, bInit);
    for (CListUI* list : {static_cast<CListUI*>(m_pMailBoxTree), static_cast<CListUI*>(m_pMailList)})
        if (list)
            list->EnableScrollBar(true, false);
}

// The order matters: the controls are found before the animation touches them, the progress window
// is made before its first update, and the engine is initialised before it is asked for accounts.
void CEmailWnd::OnPrepare()
{
    LogLocalTime(L"Time1", L"CEmailWnd::OnPrepare InitControl：%02d：%02d：%02d.%03d");
    // One panel per process; a panel already registered stays the one.
    CEmailWnd* none = nullptr;
    g_pEmailWnd.compare_exchange_strong(none, this);
    if (m_pManager && !m_hHostWnd)
        m_hHostWnd = m_pManager->GetPaintWindow();
    InitControl();
    ShowReceiveAnimation(false);
    if (!m_pProgressReceiveWnd && ReceiveProgressWindowMaker())
        m_pProgressReceiveWnd = ReceiveProgressWindowMaker()();
    // Negative totals are phase codes, not counts: -1 goes out before the engine is set up, -2
    // once the accounts are in place.
    UpdateProgressWindow(L"", -1, -1, L"");
    IControlCenter* center = GetControlCenter();
    if (center)
        center->Init();
    {
        // Filled before the lock is taken, so m_csTree is not held during the engine call. Without
        // an engine the empty list is swapped in and g_listAccount ends up empty.
        std::list<MailAccountInfo> accounts;
        if (center)
            center->GetAccountList(accounts);
        std::lock_guard<std::recursive_mutex> lock(m_csTree);
        g_listAccount.swap(accounts);
    }
    RequestCloudSessions();
    UpdateProgressWindow(L"", -2, -1, L"");
    LoadAccountRecvSettings();
    LogLocalTime(L"Time1", L"CEmailWnd::OnPrepare m_listWdAccount：%02d：%02d：%02d.%03d");
    SignInAtStartUp();
}

// A control the layout lacks leaves its pointer null, so users of these pointers must check them.
void CEmailWnd::InitControl()
{
    if (!m_pManager)
        return;
    CPaintManagerUI& pm = *m_pManager;
    m_pRightDetail = pm.FindControl(L"right_detail");
    m_pWebBrowserUI = m_pRightDetail ? pm.FindSubControlByName(m_pRightDetail, L"Web_Email") : nullptr;
    m_pContentDetail = dynamic_cast<CContainerUI*>(pm.FindControl(L"content_detail"));
    m_pContentDetail1 = dynamic_cast<CContainerUI*>(pm.FindControl(L"content_detail1"));
    m_pMailListLayout = pm.FindControl(L"maillistlayout");
    m_nListLayoutWidth = m_pMailListLayout ? m_pMailListLayout->GetFixedWidth() : 0;
    if (std::wstring share; ReadConfigValue("/AutoLogin.xml", L"iMailListShare", share)) {
        // Text that is no number parses as 0 and is rejected. Only 1 to 999 thousandths count:
        // "590" gives the list 59% of the width, while "1000" leaves m_nListShare as it was.
        const long kept = std::wcstol(share.c_str(), nullptr, 10);
        if (kept > 0 && kept < 1000)
            m_nListShare = static_cast<int>(kept);
    }
    m_pBtnShowProgress = pm.FindControl(L"btnShowProgress");
    m_pProgressGif = pm.FindControl(L"progressgif");
    m_pProgressGifIh = pm.FindControl(L"progressgifih");
    m_pBtnMailSearch = pm.FindControl(L"btnmailsearch");
    m_pBtnMailSearchE = pm.FindControl(L"btnmailsearche");
    m_pBtnMailSearchNe = pm.FindControl(L"btnmailsearchne");
    m_pSearchLayout = pm.FindControl(L"searchlayout");
    m_pEditMailSearch = pm.FindControl(L"editmailsearch");
    m_pEditMailSend = pm.FindControl(L"editmailsend");
    m_pEditMailReceive = pm.FindControl(L"editmailreceive");
    m_pEditMailSubject = pm.FindControl(L"editmailsubject");
    m_pEditMailContent = pm.FindControl(L"editmailcontent");
    ApplyLanguagePictures();
    for (CControlUI* edit : {m_pEditMailSearch, m_pEditMailSend, m_pEditMailReceive, m_pEditMailSubject,
                             m_pEditMailContent})
        if (edit)
            edit->OnNotify += MakeDelegate(this, &CEmailWnd::OnSearchEditEvent);
}

// Attached to all five edits, but only Return in the main search edit acts, as a click on the
// search button. The click is sent synchronously. Returning true lets further handlers of the
// event run.
bool CEmailWnd::OnSearchEditEvent(void* param)
{
    auto* msg = static_cast<TNotifyUI*>(param);
    if (msg && msg->sType == DUI_MSGTYPE_RETURN && msg->pSender == m_pEditMailSearch && m_pBtnMailSearch &&
        m_pManager)
        m_pManager->SendNotify(m_pBtnMailSearch, DUI_MSGTYPE_CLICK, 0, 0, false);
    return true;
}

// Queued rather than sent, so it returns before the notification is handled. Without a manager the
// notification is dropped.
void CEmailWnd::PostToSelf(LPCTSTR type, WPARAM wParam, LPARAM lParam)
{
    if (m_pManager)
        m_pManager->SendNotify(this, type, wParam, lParam, true);
}

void CEmailWnd::ShowReceiveAnimation(bool show)
{
    // Set on the calling thread before any hand-over, so readers see the new state at once even
    // while the controls still wait for the posted "mv_animation".
    m_bReceiveAnimation = show;
    if (!DuiIsUiThread()) {
        PostToSelf(L"mv_animation", show ? 1 : 0);
        return;
    }
    for (CControlUI* c : {m_pBtnShowProgress, m_pProgressGif})
        if (c)
            c->SetVisible(show);
}

void CEmailWnd::ClearRightDetail()
{
    ClearAttachmentTiles();
    CallPageFunctionText(L"SetNoMail", g_CurrentAccountName);
}

void CEmailWnd::ForgetShownMail()
{
    if (m_pMailList) {
        // Held for the selection change only, and released before the page is called.
        std::lock_guard<std::recursive_mutex> lock(m_csMailList);
        m_pMailList->SelectNone();
    }
    // Reset before the pane is emptied, so anything compared with the shown mail's id from here on
    // no longer matches the old mail.
    m_emailID = -2;
    ClearRightDetail();
    UpdateToolbar(4);
}
