// Secure mail in the detail window: the checks before decrypting, the
// reading pane's decryption worker posting back to this window, the
// decrypted mail with its rights, and the close of a mail destroyed after
// reading. Every page and control change happens on the user-interface thread.
#include "client/ui/mailview/EmailDetail.h"

#include "client/center/ControlCenterAccess.h"
#include "client/engine/center/IControlCenter.h"
#include "client/ui/frame/UIText.h"
#include "client/ui/mailview/EmailWnd.h"
#include "client/ui/mailview/EmailWndReadPane.h"
#include "client/ui/mailview/EmailWndReadPaneRecords.h"
#include "client/ui/mailview/MailAction.h"
#include "client/ui/mailview/MailAttachmentTiles.h"
#include "client/ui/mailview/MailList.h"
#include "client/ui/mailview/MailListIndex.h"
#include "client/ui/mailview/SecureMailContent.h"
#include "common/Logger.h"
#include "common/StringConversion.h"
#include "platform/win/Kernel.h"

#include <cwchar>

using namespace DuiLib;

namespace {

void TimeLine(const wchar_t* step)
{
    SYSTEMTIME t{};
    ::GetLocalTime(&t);
    GetLogger(L"qvx")->Debug(L"%ls：%02d：%02d：%02d.%03d", step, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds);
}

} // namespace

void CEmailDetail::ShowSmMail()
{
    if (m_nDecrypting == 1)
        return;
    // Set until the result has been handled. Each early return below must clear it again, or the
    // mail could not be decrypted a second time in this window.
    m_nDecrypting = 1;
    GetLogger(L"qvx")->Debug(L"CEmailDetail::ShowSmMail()：%d", m_emailEnvelop.ID);
    // The last digit decides the path: a type of 23 has kind 3, which needs the password and not
    // the sign-in.
    const int kind = m_emailEnvelop.mMailType % 10;
    CEmailWnd* view = m_pOwner;
    if (!view) {
        m_nDecrypting = 0;
        return;
    }
    if (kind == 1 || kind == 3) {
        if (!view->EnsureSm9Password(m_strAccount, m_hWnd)) {
            m_nDecrypting = 0;
            return;
        }
    } else if (view->m_bSafeCenterLogin == 0) {
        // The user decrypts again once signed in.
        m_nDecrypting = 0;
        if (view->m_fnShowAddSafeMailWnd)
            view->m_fnShowAddSafeMailWnd();
        return;
    } else if (m_emailEnvelop.mMailType_Text2.empty() && view->m_bSecurePasswordReady == 0) {
        // Asked here, not on the worker: the prompt is a window.
        if (!view->AskSecurePassword(m_hWnd)) {
            m_nDecrypting = 0;
            return;
        }
    }
    IControlCenter* center = GetControlCenter();
    if (!center) {
        m_nDecrypting = 0;
        return;
    }
    // The worker gets its own copy of the mail and only the window's handle, so it does not touch
    // the window's members. The shared pointer keeps the record alive until the worker is done.
    auto record = std::make_shared<MailActionRecord>();
    record->m_strAccount = m_strAccount;
    record->m_strFolder = m_strFolder;
    record->m_vecMails.push_back(m_emailEnvelop);
    const HWND host = m_hWnd;
    TimeLine(L"CEmailWnd::ShowSMMailThreadPro");
    view->StartViewWorker([record, center, host] { CEmailWnd::ShowSMMailThreadPro1(*record, center, host); });
    GetLogger(L"qvx")->Debug(L"CEmailDetail::ShowSmMail()：:::::::::");
}

void CEmailDetail::OnSecureMailDone(uint64_t token)
{
    // The message carries only a token, and Take hands over the record with its ownership. A token
    // without a record is ignored.
    std::unique_ptr<SecureMailContent> record = PendingSecureRecords().Take(token);
    if (!record)
        return;
    // On success the busy mark stays set; ShowSMMailEnd clears it as its last step.
    if (record->decrypted) {
        ShowSMMailEnd(std::move(record));
        return;
    }
    m_nDecrypting = 0;
    // This failure says nothing about the password, so the stored one is kept and only a message
    // is shown.
    if (record->code == kDecryptMessageNotStored) {
        Box(10409, 0);
        return;
    }
    // Any other failure, a withdrawn mail included, empties the stored password, so that a wrong
    // one is not used again.
    if (m_pOwner)
        m_pOwner->SetSm9Password(m_strAccount, L"");
    if (record->code != kWithdrawnCode) {
        Box(10345, 0);
        return;
    }
    // The view is told first, while this window still holds the mail; the message and the close
    // follow.
    OnMailWithdrawn();
    Box(10344, 0);
    Close(8);
}

void CEmailDetail::OnMailWithdrawn()
{
    // The view takes the withdrawn mail out of its list, and out of the
    // reading pane when it shows it there.
    CEmailWnd* view = m_pOwner;
    if (!view || !view->GetManager())
        return;
    MailActionRecord withdrawn;
    withdrawn.m_strAccount = m_strAccount;
    withdrawn.m_strFolder = m_strFolder;
    withdrawn.m_vecMails.push_back(m_emailEnvelop);
    // The record lies on this stack and is passed by address, so the notice must be handled before
    // the call returns. Queuing it would leave the view with a dangling pointer.
    view->GetManager()->SendNotify(view, L"OnClickWithdrawal", reinterpret_cast<WPARAM>(&withdrawn), 0, false);
}

void CEmailDetail::ShowSMMailEnd(std::unique_ptr<SecureMailContent> record)
{
    TimeLine(L"CEmailDetail::ShowSMMailEnd");
    const int id = record->mailId;
    const int kind = record->kind;
    // Read-only counts only for kinds 2 and 3, and SaveMailToCloud refuses such mail because of
    // the 2 set here.
    m_nSecureState = (kind == 2 || kind == 3) && record->options.readOnly ? 2 : 0;
    if (kind == 2 || kind == 3) {
        // Kept for SaveMailToCloud, which sends these in place of the envelope's encrypted
        // content.
        m_strDecodedBodyA = WideToAnsi(record->html);
        m_listDecryptedAttach = record->attachments;
    }
    wchar_t sentLine[260];
    swprintf(sentLine, 260, L"<br />%ls", UIText[10244].c_str());
    // The text of the read receipt, used only if one is sent below: subject, line break, fixed
    // text 10244, then the date.
    const std::wstring receipt = record->subject + sentLine + record->date;
    GetLogger(L"qvx")->Debug(kind == 1 ? L"DecryptEmail4" : kind == 3 ? L"DecryptEmail5" : L"DecryptEmail");
    CallPageFunction(L"SetMailSafeTag", L"0");
    CallPageFunction(L"SetMailContect", CleanMailBody(record->html, record->cacheFile));

    const SafeMailOptions& o = record->options;
    // Mail of kind 1 may come without options, and its option fields are then not acted on.
    const bool rightsCount = kind != 1 || record->optionsPresent;
    // Destroying after reading takes precedence, so mail that also forbids forwarding goes through
    // this branch only.
    if (rightsCount && o.destroyAfterReading)
        SetDestroyAfterReading();
    else if (rightsCount && o.forbidForward)
        ShowActionButtons(2);
    else
        ShowActionButtons(0);

    if (!record->attachments.empty() && m_pAttachmentRegion) {
        // Cleared before the tiles are refilled, so that a later menu command cannot use a pointer
        // to a tile that is gone.
        m_pClickedAttachment = nullptr;
        // The decrypted attachments keep their read-only rights.
        // Rows follow the decrypted attachments, not the envelope's.
        FillAttachmentTiles(m_pAttachmentRegion, record->attachments, record->cacheFile, true);
        ObserveTileTransfers();
    }

    // The first reading only: an already read mail changes no state and sends no second receipt.
    if (!record->isRead) {
        m_emailEnvelop.mIsRead = true;
        if (CEmailWnd* view = m_pOwner) {
            {
                // The braces end the lock before the repaint and the engine call.
                std::lock_guard<std::recursive_mutex> lock(view->m_csMailList);
                const int row = ::RowOfMail(id);
                const int32_t pos = row < 0 ? -1 : ::EnvelopeIndexOfRow(row);
                if (pos >= 0 && pos < static_cast<int32_t>(g_EmailEnvelopVector.size()))
                    g_EmailEnvelopVector[static_cast<size_t>(pos)].mIsRead = true;
            }
            if (view->m_pMailList)
                view->m_pMailList->Invalidate();
            view->StartSetEmailState(m_strAccount, m_strFolder, id, 1, 1);
            if (o.readReceipt && rightsCount) {
                auto* task = new MailActionRecord;
                task->m_strCommand = L"readreceipt";
                task->m_strAccount = m_strAccount;
                // For this command the folder field carries the sender's address, and the target
                // field the receipt text.
                task->m_strFolder = record->sender;
                task->m_strTarget = receipt;
                StartMailAction(task);
            }
        }
    }
    TimeLine(L"CEmailDetail::ShowSMMailEnd....");
    m_nDecrypting = 0;
}

bool CEmailDetail::CloseDestroyedAfterReading()
{
    // Returns true when the window may close and false when it must stay; ordinary mail passes
    // without a question.
    if (!m_nDestroyAfterReading)
        return true;
    if (Box(10340, 1) != 1)
        return false;
    CEmailWnd* view = m_pOwner;
    if (view && view->GetManager())
        view->GetManager()->SendNotify(view, L"ClearRightDetail", 0, 0, false);
    if (IControlCenter* center = GetControlCenter()) {
        // The mail's decrypted folder goes first, then the mail itself. Both run directly on this
        // thread, so the refill below comes after them.
        center->DeleteSecFolder(m_strAccount, m_strFolder, m_emailEnvelop.ID);
        center->DeleteEmail(m_strAccount, m_emailEnvelop.ID, m_strFolder);
    }
    if (view) {
        view->ClickSelectedFolderName();
        // Reset only if the view still holds this mail's number; the number of another mail is
        // left alone.
        if (view->m_nReadOnceMailID == m_emailEnvelop.ID)
            view->m_nReadOnceMailID = -5;
    }
    return true;
}
