// The compose windows that answer, forward or re-open the selected mail.
// Apart from the host services of EmailWndOpeners.cpp, which tests replace.
#include "client/ui/mailview/EmailWnd.h"

#include "client/ui/account/UiRelay.h"
#include "client/ui/compose/WriteWnd.h"
#include "client/ui/mailview/EmailDetail.h"
#include "client/ui/mailview/MailAttachmentTiles.h"
#include "client/ui/mailview/MailBoxTree.h"
#include "client/ui/mailview/MailList.h"
#include "client/ui/mailview/MailListIndex.h"
#include "common/Logger.h"
#include "platform/dui/WinUser.h"

namespace {

// The envelope of the selected list row; the caller holds m_csMailList.
bool SelectedEnvelope(CEmailWnd* view, MailEnvelope& mail)
{
    const int n = static_cast<int>(g_EmailEnvelopVector.size());
    const int row = view->m_pMailList ? view->m_pMailList->GetCurSel() : -1;
    if (row < 0 || row >= n)
        return false;
    const int32_t pos = EnvelopeIndexOfRow(row);
    if (pos < 0 || pos >= n)
        return false;
    mail = g_EmailEnvelopVector[pos].Envelope();
    return true;
}

std::wstring CurrentAccount()
{
    std::lock_guard<std::mutex> hold(g_CurrentAccountNameLock);
    return g_CurrentAccountName;
}

// The reading pane's shown text of a secure mail; empty for a plain one.
std::string AnswerBody(CEmailWnd* view, const MailEnvelope& mail)
{
    return mail.mMailType % 10 > 0 ? view->CallPageFunctionText(L"GetDetail") : std::string();
}

std::wstring Trimmed(std::wstring s)
{
    s.erase(0, s.find_first_not_of(L' '));
    s.erase(s.find_last_not_of(L' ') + 1);
    return s;
}

// Off the user-interface thread the request goes there, for the view
// that is still live then.
bool HandedOver(CEmailWnd* view, void (CEmailWnd::*open)())
{
    return HandToUiThread(
        [view, open] {
            if (view == g_pEmailWnd.load())
                (view->*open)();
        },
        false);
}

CWriteWnd* OpenAnswer(CEmailWnd* view, int mode)
{
    MailEnvelope mail;
    {
        std::lock_guard<std::recursive_mutex> hold(view->m_csMailList);
        if (!SelectedEnvelope(view, mail))
            return nullptr;
    }
    auto* wnd = new CWriteWnd(mail, CurrentAccount(), g_SelectedFolderName, mode, AnswerBody(view, mail));
    // A forward carries the files the pane shows, set before the window builds its tiles.
    if (EmailAttachList forward;
        mode == kComposeForward && ShownTileRecords(view->AttachmentTileList(), forward))
        wnd->SetForwardAttachments(forward);
    view->m_vecWriteWnds.push_back(wnd);
    wnd->CreateAndShow(mode == kComposeReopen);
    return wnd;
}

} // namespace

void CEmailWnd::ReplyMail()
{
    if (!HandedOver(this, &CEmailWnd::ReplyMail))
        OpenAnswer(this, kComposeReply);
}

void CEmailWnd::ReplyAllMail()
{
    if (!HandedOver(this, &CEmailWnd::ReplyAllMail))
        OpenAnswer(this, kComposeReplyAll);
}

void CEmailWnd::ForwardMail()
{
    if (!HandedOver(this, &CEmailWnd::ForwardMail))
        OpenAnswer(this, kComposeForward);
}

void CEmailWnd::OpenSelectedMail()
{
    if (HandedOver(this, &CEmailWnd::OpenSelectedMail) || !m_pMailBoxTree)
        return;
    const int sel = m_pMailBoxTree->GetCurSel();
    DuiLib::CControlUI* row = sel >= 0 ? m_pMailBoxTree->GetItemAt(sel) : nullptr;
    if (!row)
        return;
    const std::wstring treeRow = row->GetName().GetData();
    if (treeRow == L"tree_draftbox" || treeRow == L"tree_sendbox") {
        OpenAnswer(this, kComposeReopen);
        return;
    }
    MailEnvelope mail;
    {
        std::lock_guard<std::recursive_mutex> hold(m_csMailList);
        if (!SelectedEnvelope(this, mail))
            return;
    }
    if (CEmailDetail* open = FindOpenDetailWindow(mail.ID)) {
        ::SetForegroundWindow(open->GetHWND());
        return;
    }
    // The row's shown name follows the markup before its last ">".
    std::wstring title = row->GetText().GetData();
    const size_t gt = title.rfind(L'>');
    if (gt != std::wstring::npos)
        title = title.substr(gt + 1);
    if (gt != std::wstring::npos && title.empty())
        return;
    std::wstring account, folder;
    {
        std::lock_guard<std::mutex> hold(g_CurrentAccountNameLock);
        account = g_CurrentAccountName;
        folder = g_SelectedFolderName;
    }
    auto* wnd = new CEmailDetail(mail, account, folder, this, treeRow == L"tree_sent_email", L"");
    wnd->SetFolderDisplayName(Trimmed(title));
    m_vecDetailWnds.push_back(wnd);
    if (!wnd->CreateAndShow(false)) {
        RemoveDetailWindow(wnd);
        delete wnd;
        return;
    }
    if (mail.ID == m_nReadOnceMailID)
        wnd->SetDestroyAfterReading();
    ::SetForegroundWindow(wnd->GetHWND());
}
