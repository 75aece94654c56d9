// The first body of a new mail, an answer or a re-edited mail, the page
// calls, and the signature swap on a sender change.
#include "client/center/ControlCenterAccess.h"
#include "client/ui/frame/bridge/PageMessages.h"
#include "client/engine/center/IControlCenter.h"
#include "client/ui/compose/AttachmentList.h"
#include "client/ui/compose/WriteWnd.h"
#include "client/ui/compose/WriteWndText.h"
#include "client/ui/mailview/EmailWnd.h"
#include "client/ui/mailview/MailAttachmentTiles.h"
#include "common/MailCache.h"
#include "common/StringConversion.h"
#include "common/StringUtil.h"
#include "platform/web/UIWebBrowser.h"

using namespace DuiLib;

namespace {

constexpr int kMaxSourceFetches = 3;

const SignInfo* PickSign(const std::wstring& sender, bool newMail)
{
    IControlCenter* center = GetControlCenter();
    SignInfo *fresh = nullptr, *reply = nullptr;
    if (!center || !center->GetAccountSign(sender, fresh, reply))
        return nullptr;
    return newMail ? fresh : reply;
}

} // namespace

void CWriteWnd::CallPageFunction(const std::wstring& name, const std::wstring& text)
{
    if (closing || !editor)
        return;
    if (name == L"GetData_C") {
        const SelfDataItem item = pasteItems.empty() ? SelfDataItem{} : pasteItems[0];
        editor->InvokeMethodAsync(name.c_str(), {std::to_wstring(item.nKind), item.strText});
        return;
    }
    editor->InvokeMethodAsync(name.c_str(), {text});
}

std::string CWriteWnd::CallPageForText(const std::wstring& name)
{
    std::string text;
    ReadPageText(name, text);
    return text;
}

bool CWriteWnd::ReadPageText(const std::wstring& name, std::string& text)
{
    text.clear();
    if (closing || !editor)
        return false;
    // After the keys the page still has to handle: what was typed just
    // before Send or Save belongs to the mail. A long wait is a page busy
    // with many keys, not a dead one (a page whose process ended fails at once).
    std::wstring result;
    if (!editor->InvokeMethodAfterInput(name.c_str(), {}, &result, 60000))
        return false;
    text = WideToUtf8(result);
    return true;
}

bool CWriteWnd::ObtainSourceBody(std::wstring& body)
{
    IControlCenter* center = GetControlCenter();
    if (record.mSourceSaveFile.empty()) {
        // A fetch that keeps failing is asked for a few times only.
        if (center && m_nFetchAttempts < kMaxSourceFetches) {
            ++m_nFetchAttempts;
            int32_t id = record.ID;
            center->RecvEmailByID(account, folder, id, &CWriteWnd::OnOriginalMailFetched,
                                  reinterpret_cast<void*>(m_hWnd));
        }
        return false;
    }
    if (mode != kComposeReopen && record.mMailType % 10 != 0 && !folder.empty())
        body = Utf8ToWide(originalHtml);
    else if (mode != kComposeReopen && folder.empty() && record.ID == 0)
        body = Utf8ToWide(originalHtml);
    else if (center)
        center->GetEmailContent(record.ID, body);
    return true;
}

void CWriteWnd::OnOriginalMailFetched(MailTaskResult result, void* context)
{
    // Engine thread: the window is reached only through its handle.
    HWND window = reinterpret_cast<HWND>(context);
    if (window && result.code == kTaskMailCached && IsWindow(window))
        ::PostMessage(window, kMsgPageReady, kPageMailArrived, result.value);
}

void CWriteWnd::FillPage(const std::wstring& html)
{
    if (closing || !editor)
        return;
    // The page comes before the answered mail, and the user may type into
    // it meanwhile: the first fill keeps that typing, in the page's own turn
    // (a read here and a write later would lose the keys between them).
    editor->InvokeMethodAsync(L"SetDetail", {html, m_bBodyFilled ? L"" : L"keep"});
    m_bBodyFilled = true;
}

void CWriteWnd::FillInitialBody()
{
    if (mode == kComposeReply || mode == kComposeReplyAll)
        BuildQuotedBody(mode, false);
    else if (mode == kComposeForward)
        BuildQuotedBody(mode, true);
    else if (mode == kComposeReopen)
        FillStoredMailBody();
    else {
        const std::wstring sender = SenderText();
        if (sender.empty())
            return;
        FillPage(SanitizeForEditorW(presetBody) + SignatureBlock(PickSign(sender, true), sender));
    }
}

void CWriteWnd::BuildQuotedBody(int m, bool forward)
{
    std::wstring body;
    if (!ObtainSourceBody(body))
        return;
    std::wstring sign;
    if (!account.empty())
        sign = SignatureBlock(PickSign(SenderText(), false), account);
    FillPage(sign + ReplyQuote(record, body, LoadQuoteTexts()));
    // The fill comes once the page and the source mail are ready; a window
    // the user has left by then keeps its focus where it was, since giving
    // a control the focus brings its window back in front.
    const bool holdsFocus = ::GetFocus() == m_hWnd;
    auto focus = [holdsFocus](CControlUI* control) {
        if (control && holdsFocus)
            control->SetFocus();
    };
    if (m == kComposeForward)
        focus(fieldRecipients);
    // Answers go where the mail asks them to (Reply-To), else to its sender.
    m_answer = {};
    std::wstring eml;
    if (MakeEmlPath(record.mSourceSaveFile, eml))
        ReadAnswerSource(eml, m_answer);
    if (m_answer.messageId.empty())
        m_answer.messageId = WideToUtf8(record.mMessageID);
    const std::wstring answerTo = m_answer.replyTo.empty() ? record.mFrom : m_answer.replyTo;
    if (m == kComposeReply) {
        if (fieldRecipients)
            fieldRecipients->SetText(answerTo.c_str());
        if (fieldSubject)
            fieldSubject->SetText((L"RE: " + record.mSubject).c_str());
        focus(editor);
    } else if (m == kComposeReplyAll) {
        const std::wstring self = SenderText();
        if (fieldRecipients)
            fieldRecipients->SetText(ReplyAllTo(record.mTo, answerTo, self).c_str());
        if (!record.mCc.empty() && fieldCc)
            fieldCc->SetText(ReplyAllCc(record.mCc, self).c_str());
        if (fieldSubject)
            fieldSubject->SetText((L"RE: " + record.mSubject).c_str());
        focus(editor);
    }
    if (forward && !record.mAttachmentList.empty() && attachmentList) {
        if (attachmentRow)
            attachmentRow->SetVisible(true);
        if (attachmentList->GetCount() == 0) {
            if (attachmentList->GetParent())
                attachmentList->GetParent()->SetVisible(true);
            // A large attachment's location is its link: its file belongs in the source mail's cache.
            for (const auto& a : record.mAttachmentList)
                if (!a.bReadOnly)
                    attachmentList->AddAttachment(
                        a, IsWebLink(a.strLocation) ? AttachmentCacheFolder(record.mSourceSaveFile) : a.strLocation,
                        false);
        }
    }
}

void CWriteWnd::FillStoredMailBody()
{
    std::wstring body;
    if (!ObtainSourceBody(body))
        return;
    if (fieldSubject && !record.mSubject.empty())
        fieldSubject->SetText(record.mSubject.c_str());
    if (fieldRecipients && !record.mTo.empty())
        fieldRecipients->SetText(record.mTo.c_str());
    if (fieldCc && !record.mCc.empty())
        fieldCc->SetText(record.mCc.c_str());
    if (fieldBcc && !record.mBcc.empty())
        fieldBcc->SetText(record.mBcc.c_str());
    FillPage(SanitizeForEditorW(body));
    if (!record.mAttachmentList.empty() && attachmentList && attachmentList->GetCount() == 0) {
        if (attachmentRow)
            attachmentRow->SetVisible(true);
        for (const auto& a : record.mAttachmentList)
            RebindLargeAttachment(attachmentList->AddAttachment(a, record.mSourceSaveFile, false));
    }
}

void CWriteWnd::OnSenderChanged()
{
    const std::wstring sender = SenderText();
    CEmailWnd* view = g_pEmailWnd.load();
    if (view) {
        std::list<MailAccountInfo> accounts;
        {
            std::lock_guard<std::recursive_mutex> hold(view->m_csTree);
            accounts = g_listAccount;
        }
        for (const auto& a : accounts) {
            if (a.aEmailAddress != sender)
                continue;
            if (a.aEncryptSerAddr.empty()) {
                if (sm9On)
                    sm9On->SetVisible(false);
                if (sm9Off)
                    sm9Off->SetVisible(false);
            } else {
                auto it = view->m_mapAccountOptions.find(sender);
                SetSm9(it != view->m_mapAccountOptions.end() && (it->second >> 16) == 1);
            }
            break;
        }
    }
    // Swapped in the page in one turn, after the keys typed before the pick:
    // a body read here and written back would lose what is typed between
    // the two and move the caret past the block.
    const std::wstring content = SignatureContent(PickSign(sender, mode == kComposeNew), sender);
    const std::wstring block = std::wstring(kSignBlockLead) + kSignBlockOpener + content + L"</div>";
    const wchar_t* where = sender.empty() ? L"" : mode == kComposeNew ? L"end" : L"start";
    if (!closing && editor)
        editor->InvokeMethodAfterInput(L"SetSignBlock", {content, block, where}, nullptr, 60000);
}
