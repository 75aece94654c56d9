// The reading pane: the page template in the view's web view, the header at
// once and the body from a worker. Workers and engine callbacks never touch
// the pane: their results come back as records posted to the host window and
// are shown only while their mail is still the one selected.
#include "client/ui/mailview/EmailWnd.h"
#include "client/ui/mailview/EmailWndMessages.h"

#include "client/center/ControlCenterAccess.h"
#include "client/engine/center/IControlCenter.h"
#include "client/ui/account/CheckFailureText.h"
#include "client/ui/frame/UIText.h"
#include "client/ui/frame/bridge/ScriptBridge.h"
#include "client/ui/mailview/EmailWndReadPane.h"
#include "client/ui/mailview/EmailWndReadPaneRecords.h"
#include "client/ui/mailview/SecureMailContent.h"
#include "client/ui/mailview/MailAction.h"
#include "client/ui/mailview/MailBoxTree.h"
#include "client/ui/mailview/MailList.h"
#include "client/ui/mailview/MailListIndex.h"
#include "common/Logger.h"
#include "common/ProgramFolder.h"
#include "common/StringConversion.h"
#include "platform/web/HtmlSanitizer.h"
#include "platform/web/UIWebBrowser.h"
#include "platform/win/Kernel.h"

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>

using namespace DuiLib;

namespace {

bool PathExists(const std::wstring& path, bool folder)
{
    std::error_code ec;
    const std::filesystem::path p(WideToUtf8(path));
    return folder ? std::filesystem::is_directory(p, ec) : std::filesystem::is_regular_file(p, ec);
}

PendingPaneRecords<MailShowContent>& Pending()
{
    return PendingShowRecords();
}

// The window that the engine's single-mail callback posts to.
std::atomic<HWND> s_hPaneHost{nullptr};
int s_nBlankNavigated = 0;


std::wstring TreeRowName(CMailBoxTree* tree)
{
    if (!tree)
        return L"";
    const int sel = tree->GetCurSel();
    if (sel < 0 || sel >= tree->GetCount())
        return L"";
    return tree->GetItemAt(sel)->GetName().c_str();
}

CWebBrowserUI* PaneWeb(const CEmailWnd* view)
{
    CControlUI* c = view->m_pWebBrowserUI;
    return c ? static_cast<CWebBrowserUI*>(c->GetInterface(L"WebBrowser")) : nullptr;
}

// The context is the id of the mail asked for.
void RecvEmailByIDCallback(MailTaskResult result, void* context)
{
    // Engine thread: only a post, the user-interface thread checks the rest.
    if (result.code != kTaskMailCached)
        return;
    GetLogger(L"DownSingleEmail")->Debug(L"RecvEmailByIDCallback：%d", result.code);
    if (HWND host = s_hPaneHost.load()) {
        if (result.value < 0)
            // The engine's failure report does not carry the id: the context does.
            ::PostMessage(host, kMsgPageReady, result.value == kErrorMailGone ? kPageMailGone : kPageMailFetchFailed,
                          static_cast<LPARAM>(reinterpret_cast<intptr_t>(context)));
        else
            ::PostMessage(host, kMsgPageReady, kPageMailArrived, static_cast<LPARAM>(result.value));
    }
}

void* MailIdContext(int32_t id)
{
    return reinterpret_cast<void*>(static_cast<intptr_t>(id));
}

constexpr UINT kNoMailText = 10410;

// The empty pane's own control ("readpane_nomail") or its words ("..._text").
CControlUI* NoMailPart(const CEmailWnd* view, const wchar_t* name)
{
    CPaintManagerUI* pm = view->GetManager();
    return pm && view->m_pRightDetail ? pm->FindSubControlByName(view->m_pRightDetail, name) : nullptr;
}

// The empty pane before any page: the page's own words, drawn by the
// toolkit, and no web view made for them.
void ShowNoMailWithoutPage(const CEmailWnd* view, CWebBrowserUI* web, const std::wstring& account)
{
    CControlUI* pane = NoMailPart(view, L"readpane_nomail");
    CControlUI* words = NoMailPart(view, L"readpane_nomail_text");
    if (!pane || !words)
        return;
    words->SetText((TableOrLibraryText(kNoMailText) + (account.empty() ? L"" : L" \u00B7 " + account)).c_str());
    pane->SetVisible(true);
    web->SetVisible(false);
}

// The template into the view (the process's first behind a blank page), the
// page in place of the empty pane's words.
void AskReadPanePage(CEmailWnd* view, CWebBrowserUI* web)
{
    if (CControlUI* pane = NoMailPart(view, L"readpane_nomail"))
        pane->SetVisible(false);
    web->SetVisible(true);
    if (s_nBlankNavigated == 0) {
        web->Navigate2(L"about:blank");
        ++s_nBlankNavigated;
    }
    view->LoadReadPanePage();
}

} // namespace

std::wstring CleanMailBody(const std::wstring& body, const std::wstring& cacheFolder)
{
    web::SanitizeOptions opts;
    opts.partBreak = kMailPartBreak;
    if (cacheFolder.size() > 3 && cacheFolder[0] == L'/') {
        opts.localFolder = WideToUtf8(cacheFolder);
        if (opts.localFolder.back() != '/')
            opts.localFolder += '/';
    }
    return web::SanitizeMailHtmlW(body, opts);
}

std::wstring BodyFetchFailureHtml()
{
    return L"<p class=\"fetchfailed\">" + Utf8ToWide(web::EscapeHtml(WideToUtf8(BodyFetchFailureText()))) +
           L"</p>";
}

PendingPaneRecords<MailShowContent>& PendingShowRecords()
{
    static PendingPaneRecords<MailShowContent> records;
    return records;
}

PendingPaneRecords<SecureMailContent>& PendingSecureRecords()
{
    static PendingPaneRecords<SecureMailContent> records;
    return records;
}

// What the pane keeps beside the view's members.
struct ReadPaneState : public IWebClientOwner
{
    explicit ReadPaneState(CEmailWnd* view) : view(view) {}
    ~ReadPaneState() override
    {
        Pending().Clear();
        PendingSecureRecords().Clear();
    }

    void OnBridgeClickDecry() override
    {
        if (view->GetManager())
            view->GetManager()->SendNotify(view->m_pMailList, L"UM_WEB_SHOWSMMAIL",
                                         static_cast<WPARAM>(view->m_emailID), 0, true);
    }
    void OnBridgeClickMoreBtn() override { view->OnClickMoreBtn(); }
    void OnBridgeClickSubjectDiv() override
    {
        if (view->GetManager())
            view->GetManager()->SendNotify(view, L"OnClickSubjectDiv1", 0, 0, true);
    }

    CEmailWnd* view;
    std::unique_ptr<COwnWebBrowserEventHandle> handler;
    // The template was asked of the view. Until a mail is shown the pane
    // shows no mail without a page (the web engine loads with the first).
    bool pageAsked = false;
    // The mail whose fetch runs; one request per mail.
    int32_t fetchingId = -1;
    int subjectDiv1Busy = 0;
};

namespace {

// From now on the pane shows its page: a mail is to be shown.
void AskPageFromNowOn(CEmailWnd* view)
{
    if (!view->m_readPane)
        view->m_readPane = std::make_shared<ReadPaneState>(view);
    if (view->m_readPane->pageAsked)
        return;
    view->m_readPane->pageAsked = true;
    view->InitWebBrowserUI();
}

} // namespace

std::wstring CEmailWnd::ReadPaneTemplate(int language)
{
    return Utf8ToWide(GetProgramFolderA()) +
           (language == 1 ? L"Template/test_mail_showe.htm" : L"Template/test_mail_show.htm");
}

void CEmailWnd::InitWebBrowserUI()
{
    GetLogger(L"qvx")->Debug(L"CEmailWnd::InitWebBrowserUI");
    CWebBrowserUI* web = PaneWeb(this);
    if (!web) {
        GetLogger(L"qvx")->Debug(L"CEmailWnd::m_pWebBrowserUI != NULL ");
        return;
    }
    if (!m_readPane)
        m_readPane = std::make_shared<ReadPaneState>(this);
    // One handler for the view's life; the host may be set after the view was built.
    if (!m_readPane->handler) {
        m_readPane->handler = std::make_unique<COwnWebBrowserEventHandle>(m_hHostWnd, web, m_readPane.get());
        web->SetWebBrowserEventHandler(m_readPane->handler.get());
    } else {
        m_readPane->handler->SetOwner(m_hHostWnd);
    }
    s_hPaneHost = m_hHostWnd;
    if (m_readPane->pageAsked)
        AskReadPanePage(this, web);
}

void CEmailWnd::LoadReadPanePage()
{
    CWebBrowserUI* web = PaneWeb(this);
    // A page not asked for yet comes in the language in force then.
    if (!web || !m_readPane || !m_readPane->pageAsked)
        return;
    const std::wstring page = ReadPaneTemplate(g_nLanguage.load());
    if (!PathExists(page, false))
        GetLogger(L"qvx")->Debug(L"reading pane template missing: %s", page.c_str());
    web->Navigate2(page.c_str());
}

void CEmailWnd::ResetReadingPane()
{
    CWebBrowserUI* web = PaneWeb(this);
    if (!web)
        return;
    ClearAttachmentTiles();
    // A mail is selected: the page is loaded again for it.
    if (m_readPane && m_readPane->pageAsked)
        InitWebBrowserUI();
    else
        AskPageFromNowOn(this);
}

void CEmailWnd::CallPageFunction(const std::wstring& name, const std::wstring& arg)
{
    CWebBrowserUI* web = PaneWeb(this);
    if (!web)
        return;
    if (!m_readPane || !m_readPane->pageAsked) {
        if (name == L"SetNoMail") {
            ShowNoMailWithoutPage(this, web, arg);
            return;
        }
        AskPageFromNowOn(this);
    }
    // Queued in order; the page answers later and nothing waits for it.
    web->InvokeMethodAsync(name.c_str(), {arg});
}

std::string CEmailWnd::CallPageFunctionText(const std::wstring& name)
{
    std::lock_guard<std::recursive_mutex> lock(m_csFrequent);
    CWebBrowserUI* web = PaneWeb(this);
    std::wstring text;
    // No page yet, nothing to read.
    if (!web || !m_readPane || !m_readPane->pageAsked || !web->InvokeMethod(name.c_str(), {}, &text, 2000))
        return "";
    return WideToUtf8(text);
}

bool CEmailWnd::ShowMailHeader(const MailActionRecord& record)
{
    if (record.m_vecMails.empty())
        return false;
    MailShowContent header;
    try {
        BuildMailHeader(record.m_vecMails[0], TreeRowName(m_pMailBoxTree) == L"tree_sent_email", header);
    } catch (...) {
        GetLogger(L"bExist")->Debug(L"ShowMailEnd ...");
        return true;
    }
    CallPageFunction(L"SetMailSuject", header.subject);
    if (!header.senderName.empty())
        CallPageFunction(L"SetMailFrom", header.senderName);
    if (!header.recipientsLine.empty())
        CallPageFunction(L"SetMailTo", header.recipientsLine);
    if (!header.dateLine.empty())
        CallPageFunction(L"SetMailDateTime", header.dateLine);
    CallPageFunction(L"SetMailHeader", header.headerRows);
    GetLogger(L"bExist")->Debug(L"ShowMailEnd::");
    return true;
}

void CEmailWnd::ShowMail()
{
    SYSTEMTIME now{};
    ::GetLocalTime(&now);
    GetLogger(L"bExist")->Debug(L"CEmailWnd::ShowMail：%02d：%02d：%02d.%03d", now.wHour, now.wMinute, now.wSecond,
                                now.wMilliseconds);
    auto record = std::make_unique<MailActionRecord>();
    {
        std::unique_lock<std::recursive_mutex> lock(m_csMailList);
        const int row = m_pMailList ? m_pMailList->GetCurSel() : -1;
        const int32_t pos = row < 0 || row >= static_cast<int>(g_EmailEnvelopVector.size())
                                ? -1
                                : EnvelopeIndexOfRow(row);
        if (pos < 0) {
            lock.unlock();
            std::lock_guard<std::mutex> hold(g_CurrentAccountNameLock);
            CallPageFunction(L"SetNoMail", g_CurrentAccountName);
            return;
        }
        record->m_vecMails.push_back(g_EmailEnvelopVector[static_cast<size_t>(pos)].Envelope());
    }
    {
        std::lock_guard<std::mutex> hold(g_CurrentAccountNameLock);
        record->m_strAccount = g_CurrentAccountName;
        record->m_strFolder = g_SelectedFolderName;
    }
    const MailEnvelope& mail = record->m_vecMails[0];
    // Results of an earlier selection are dropped by this id.
    if (mail.ID != m_emailID)
        return;
    const bool cached = mail.mSourceSaveFile.size() > 3 && PathExists(mail.mSourceSaveFile, true);
    GetLogger(L"bExist")->Debug(L"CEmailWnd::ShowMail1：%s:%s", mail.mSubject.c_str(),
                                mail.mSourceSaveFile.c_str());
    // Tiles come with the body or the decrypted content.
    ClearAttachmentTiles();
    ShowMailHeader(*record);
    IControlCenter* center = GetControlCenter();
    if (!center)
        return;
    // While this mail's fetch runs, its end shows the body: a request now,
    // even once the folder is written, would show it twice.
    if (m_readPane && m_readPane->fetchingId == mail.ID)
        return;
    if (cached) {
        std::shared_ptr<MailActionRecord> task(record.release());
        const HWND host = m_hHostWnd;
        StartViewWorker([task, center, host] { LoadMailContentThread(*task, center, host); });
        return;
    }
    GetLogger(L"bExist")->Debug(L"CEmailWnd::ShowMail1：%s:bExist:%d", mail.mSubject.c_str(),
                                static_cast<int>(mail.mSourceSaveFile.size()));
    if (m_readPane)
        m_readPane->fetchingId = mail.ID;
    s_hPaneHost = m_hHostWnd;
    std::shared_ptr<MailActionRecord> task(record.release());
    const HWND host = m_hHostWnd;
    StartViewWorker([task, center, host] {
        int32_t id = task->m_vecMails[0].ID;
        const int32_t asked = id;
        // A refused request ends the fetch as a failed one would.
        if (!center->RecvEmailByID(task->m_strAccount, task->m_strFolder, id, RecvEmailByIDCallback,
                                   MailIdContext(asked)))
            ::PostMessage(host, kMsgPageReady, kPageMailFetchFailed, static_cast<LPARAM>(asked));
    });
}

bool CEmailWnd::SelectedMailCacheFile(std::wstring& cacheFile)
{
    std::lock_guard<std::recursive_mutex> lock(m_csMailList);
    const int row = m_pMailList ? m_pMailList->GetCurSel() : -1;
    const int32_t pos =
        row < 0 || row >= static_cast<int>(g_EmailEnvelopVector.size()) ? -1 : EnvelopeIndexOfRow(row);
    if (pos < 0)
        return false;
    cacheFile = g_EmailEnvelopVector[static_cast<size_t>(pos)].CacheFolder();
    return true;
}

void CEmailWnd::LoadMailContentThread(const MailActionRecord& record, IControlCenter* center, HWND host)
{
    const MailEnvelope& mail = record.m_vecMails[0];
    auto content = std::make_unique<MailShowContent>();
    content->account = record.m_strAccount;
    content->folder = record.m_strFolder;
    content->mailId = mail.ID;
    const int kind = mail.mMailType % 10;
    if (kind == 0) {
        std::wstring body;
        if (center->GetEmailContent(mail.ID, body))
            content->body = std::move(body);
        content->attachments = mail.mAttachmentList;
        content->cacheFile = mail.mSourceSaveFile;
        content->isRead = mail.mIsRead;
    }
    Pending().Post(host, kMsgShowMailContent, std::move(content), kind);
}

void CEmailWnd::ShowMailEnd(std::unique_ptr<MailShowContent> record, int kind)
{
    if (!record)
        return;
    if (record->mailId != m_emailID) {
        GetLogger(L"bExist")->Debug(L"ShowMailEnd::!m_emailID");
        return;
    }
    if (kind != 0) {
        m_nShownMailProtection = 1;
        CallPageFunction(L"SetMailSafeTag", kind == 2 ? L"2" : L"1");
        GetLogger(L"bExist")->Debug(L"CEmailWnd::delete pShowMail");
        return;
    }
    m_nShownMailProtection = 0;
    try {
        CallPageFunction(L"SetMailContect", CleanMailBody(record->body, record->cacheFile));
    } catch (...) {
        GetLogger(L"bExist")->Debug(L"ShowMailEnd ...");
        return;
    }
    ShowAttachmentTiles(record->attachments, record->cacheFile, false);
    if (!record->isRead) {
        {
            std::lock_guard<std::recursive_mutex> lock(m_csMailList);
            const int row = ::RowOfMail(record->mailId);
            const int32_t pos = row < 0 ? -1 : EnvelopeIndexOfRow(row);
            if (pos >= 0 && pos < static_cast<int32_t>(g_EmailEnvelopVector.size()))
                g_EmailEnvelopVector[static_cast<size_t>(pos)].mIsRead = true;
        }
        StartSetEmailState(record->account, record->folder, record->mailId, 1, 1);
    }
    GetLogger(L"bExist")->Debug(L"ShowMailEnd::");
    if (m_pMailList)
        m_pMailList->Invalidate();
}

void CEmailWnd::OnMailFetchFailed(int32_t id, bool gone)
{
    if (m_readPane && m_readPane->fetchingId == id)
        m_readPane->fetchingId = -1;
    if (id < 0 || id != m_emailID)
        return;
    GetLogger(L"DownSingleEmail")->Debug(L"RecvEmailByIDCallback：fetch failed:%d:%d", id, gone ? 1 : 0);
    // A gone mail is no failure: its row leaves with the engine's notice,
    // which may come after this, and the pane lets it go as that does.
    if (gone) {
        ClearRightDetail();
        return;
    }
    // The header stays; the body's place says why it is empty.
    CallPageFunction(L"SetMailContect", BodyFetchFailureHtml());
}

void CEmailWnd::OnMailFetched(int32_t id)
{
    if (m_readPane && (m_readPane->fetchingId == id || id < 0))
        m_readPane->fetchingId = -1;
    if (m_emailID == -2 || id < 0 || id != m_emailID)
        return;
    GetLogger(L"DownSingleEmail")->Debug(L"RecvEmailByIDCallback：m_emailID");
    IControlCenter* center = GetControlCenter();
    MailEnvelope fresh;
    std::wstring account, folder;
    {
        std::lock_guard<std::mutex> hold(g_CurrentAccountNameLock);
        account = g_CurrentAccountName;
        folder = g_SelectedFolderName;
    }
    if (!center || !center->GetEmailInfo(account, folder, id, fresh))
        return;
    {
        std::lock_guard<std::recursive_mutex> lock(m_csMailList);
        const int row = m_pMailList ? m_pMailList->GetCurSel() : -1;
        const int32_t pos = row < 0 || row >= static_cast<int>(g_EmailEnvelopVector.size())
                                ? -1
                                : EnvelopeIndexOfRow(row);
        if (pos < 0)
            return;
        MailRow& shown = g_EmailEnvelopVector[static_cast<size_t>(pos)];
        if (shown.ID != id) {
            GetLogger(L"DownSingleEmail")
                ->Debug(L"RecvEmailByIDCallback：!g_pEmailWnd->m_emailID:%d:%d:%s", m_emailID, shown.ID,
                        shown.SubjectText().c_str());
            return;
        }
        // The list's own fields (account, folder and its shown name in a group row) stay.
        shown.Set(fresh);
    }
    GetLogger(L"DownSingleEmail")->Debug(L"RecvEmailByIDCallback：g_pEmailWnd->m_emailID");
    ShowMail();
}

bool CEmailWnd::OnReadPaneMessage(UINT msg, WPARAM wParam, LPARAM lParam, bool inFront)
{
    CEmailWnd* view = g_pEmailWnd.load();
    switch (msg) {
    case kMsgPageReady:
        if (view && inFront) {
            if (wParam == kPageMailArrived)
                view->OnMailFetched(static_cast<int32_t>(lParam));
            else if (wParam == kPageMailFetchFailed || wParam == kPageMailGone)
                view->OnMailFetchFailed(static_cast<int32_t>(lParam), wParam == kPageMailGone);
            else
                view->ShowMail();
        }
        return true;
    case kMsgShowMailContent: {
        std::unique_ptr<MailShowContent> record = Pending().Take(static_cast<uint64_t>(wParam));
        if (view && inFront)
            view->ShowMailEnd(std::move(record), static_cast<int>(lParam));
        return true;
    }
    case kMsgSecureMailDone: {
        std::unique_ptr<SecureMailContent> record = PendingSecureRecords().Take(static_cast<uint64_t>(wParam));
        // The decrypt state ends whatever tab is in front; only the showing waits for the pane.
        if (view && record)
            view->OnSecureMailDone(std::move(record), inFront);
        return true;
    }
    default:
        return false;
    }
}

size_t CEmailWnd::PendingReadPaneRecords()
{
    return Pending().Size() + PendingSecureRecords().Size();
}

bool CEmailWnd::OnReadPaneNotify(TNotifyUI& msg)
{
    if (msg.sType == L"OnClickSubjectDiv") {
        // The flag changed in the list: the page mirrors it and the mail is stored once.
        CallPageFunction(L"OnClickSubjectDiv", L"");
        OnClickSubjectDiv1();
        return true;
    }
    if (msg.sType == L"OnClickSubjectDiv1") {
        if (!m_readPane || m_readPane->subjectDiv1Busy > 0)
            return true;
        ++m_readPane->subjectDiv1Busy;
        OnClickSubjectDiv1();
        --m_readPane->subjectDiv1Busy;
        return true;
    }
    return false;
}

void CEmailWnd::OnClickSubjectDiv1()
{
    int32_t id = -1;
    bool flagged = false;
    std::wstring account, folder;
    {
        std::lock_guard<std::recursive_mutex> lock(m_csMailList);
        const int row = m_pMailList ? m_pMailList->GetCurSel() : -1;
        const int32_t pos = g_EmailEnvelopVector.empty() || row < 0 ||
                                    row >= static_cast<int>(g_EmailEnvelopVector.size())
                                ? -1
                                : EnvelopeIndexOfRow(row);
        if (pos < 0) {
            m_bSubjectDivClicked = 0;
            return;
        }
        MailRow& mail = g_EmailEnvelopVector[static_cast<size_t>(pos)];
        id = mail.ID;
        mail.mIsFlag = !mail.mIsFlag;
        flagged = mail.mIsFlag;
        account = mail.AccountAddress();
        folder = mail.FolderPath();
    }
    if (m_pMailList)
        m_pMailList->Invalidate();
    if (account.empty()) {
        std::lock_guard<std::mutex> hold(g_CurrentAccountNameLock);
        account = g_CurrentAccountName;
        folder = g_SelectedFolderName;
    }
    StartSetEmailState(account, folder, id, 16, flagged ? 1 : 0);
    NotifyDetailWindowFlag(id);
    m_bSubjectDivClicked = 0;
}

void CEmailWnd::OnClickMoreBtn()
{
    if (m_pManager)
        m_pManager->SendNotify(m_pMailList, L"menu", 0, 0, false);
}

void CEmailWnd::StartSetEmailState(const std::wstring& account, const std::wstring& folder, int32_t mailId,
                                   int kind, int value)
{
    if (kind == 1 && value)
        MarkEnvelopeRead(mailId);
    IControlCenter* center = GetControlCenter();
    if (!center)
        return;
    StartViewWorker([center, account, folder, mailId, kind, value] {
        if (kind == 1)
            center->SetEmailState(account, folder, mailId, 1, value != 0, false, 0);
        else
            center->SetEmailState(account, folder, mailId, 16, true, value != 0, 0);
    });
}

void CEmailWnd::MarkEnvelopeRead(int32_t mailId)
{
    {
        std::lock_guard<std::recursive_mutex> lock(m_csMailList);
        for (MailRow& m : g_EmailEnvelopVector)
            if (m.ID == mailId) {
                m.mIsRead = true;
                break;
            }
    }
    if (m_pMailList)
        m_pMailList->Invalidate();
}
