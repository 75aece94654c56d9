// What the user does with the mail of a detail window: answers, delete,
// move, export, read state, flag, save to the cloud disk, withdraw, the
// more-operations menu and the attachment tiles. Engine calls that may wait
// on the server run on the view's workers; the window copies what they need.
#include "client/ui/mailview/EmailDetail.h"
#include "common/StringUtil.h"

#include "client/center/ControlCenterAccess.h"
#include "client/engine/center/IControlCenter.h"
#include "client/ui/compose/AttachmentListElement.h"
#include "client/ui/compose/WriteWnd.h"
#include "client/ui/frame/UIText.h"
#include "client/ui/mailview/EmailWnd.h"
#include "client/ui/mailview/EmailWndMenu.h"
#include "client/ui/mailview/MailAttachmentTiles.h"
#include "client/ui/mailview/MailAction.h"
#include "client/ui/mailview/MailBoxTree.h"
#include "client/ui/mailview/MailList.h"
#include "client/ui/mailview/MailListIndex.h"
#include "client/ui/mailview/MailTreeList.h"
#include "common/CommonFunction.h"
#include "common/Logger.h"
#include "common/StringConversion.h"
#include "platform/dui/WinUser.h"

#include <filesystem>

using namespace DuiLib;

namespace {

// Describes one menu layout: ShowMoreMenu gives items[i] the text UIText[firstText + i], so the
// order of the names decides which text each one gets.
struct DetailMenu
{
    const wchar_t* file;
    // Zero goes with an empty item list; the text loop then does not run and the number is not
    // used.
    int firstText;
    std::vector<const wchar_t*> items; // in the order of their texts
};

const std::vector<const wchar_t*> kAnswers = {L"menu_Reply", L"menu_All_Reply", L"menu_Forward"};
// The position is part of the data: with firstText 24001, menu_moveTo at index 4 gets text 24005.
// A name inserted in the middle shifts the text of each one after it.
const std::vector<const wchar_t*> kFull = {L"menu_Reply", L"menu_All_Reply", L"menu_Forward", L"menu_mark",
                                           L"menu_moveTo", L"outemail", L"menu_Save_Cloud", L"menu_Withdrawal",
                                           L"menu_Delete", L"menu_Final_Delete"};
const std::vector<const wchar_t*> kReply = {L"menu_Reply", L"menu_All_Reply", L"menu_mark", L"menu_moveTo",
                                            L"menu_Save_Cloud", L"menu_Withdrawal", L"menu_Delete",
                                            L"menu_Final_Delete"};
const std::vector<const wchar_t*> kBare = {L"menu_mark", L"menu_moveTo", L"menu_Save_Cloud", L"menu_Withdrawal",
                                           L"menu1_Delete1", L"menu1_Final_Delete1"};

// By mail not stored / sent folder / other, then forward, reply, neither.
const DetailMenu* PickMenu(bool stored, bool sent, bool forward, bool reply, bool del)
{
    // Three groups of three rows, picked as group start plus kind, so rows must not be reordered.
    // The table is static because callers receive pointers into it.
    static const DetailMenu kMenus[] = {
        {L"Menu/menutest5.xml", 22001, kAnswers},
        {L"Menu/menutest25.xml", 23001, {L"menu_Reply", L"menu_All_Reply"}},
        {L"Menu/menutesti5.xml", 0, {}},
        {L"Menu/menutesta.xml", 24001, kFull},
        {L"Menu/menutesta2.xml", 26001, kReply},
        {L"Menu/menutestai.xml", 29001, kBare},
        {L"Menu/menutest.xml", 20701, kFull},
        {L"Menu/menutest2.xml", 20901, kReply},
        {L"Menu/menutesti.xml", 30201, kBare},
    };
    // Forward wins over reply. A stored mail of the sent folder with forward hidden and reply
    // visible has kind 1, so row 3 + 1 is taken: menutesta2.xml with texts from 26001.
    const int kind = forward ? 0 : reply ? 1 : 2;
    if (!stored)
        return &kMenus[kind];
    if (sent)
        return &kMenus[3 + kind];
    // The delete button matters only for stored mail outside the sent folder. With the button
    // hidden there is no menu, and ShowMoreMenu returns an empty name.
    if (!del)
        return nullptr;
    return &kMenus[6 + kind];
}

CMenuElementUI* MenuItem(CMenuWnd* menu, const wchar_t* name)
{
    // Null when the layout lacks the control or the control is no menu element; callers must check
    // before adding entries to it.
    CControlUI* c = menu->GetMenuManager()->FindControl(name);
    return c ? static_cast<CMenuElementUI*>(c->GetInterface(L"MenuElement")) : nullptr;
}

// A file name of at most 255 bytes, its ".eml" kept.
std::wstring LimitFileName(const std::wstring& name)
{
    const std::wstring ext = L".eml";
    // The ending is taken off first so that it is neither doubled nor cut. The comparison is
    // case-sensitive.
    std::wstring stem = name.size() >= ext.size() && name.compare(name.size() - ext.size(), ext.size(), ext) == 0
                            ? name.substr(0, name.size() - ext.size())
                            : name;
    // The limit counts UTF-8 bytes, not characters. A stem of 100 characters of three bytes each
    // makes 304 bytes with the ending, and is cut to 83 characters, 253 bytes.
    while (!stem.empty() && WideToUtf8(stem + ext).size() > 255)
        stem.pop_back();
    return stem + ext;
}

std::wstring WithLimitedLastPart(const std::wstring& path)
{
    // Only a forward slash separates folders here. The folder part is kept untouched, and a path
    // without a slash is treated as a bare file name.
    const size_t slash = path.rfind(L'/');
    const std::wstring dir = slash == std::wstring::npos ? L"" : path.substr(0, slash + 1);
    const std::wstring last = slash == std::wstring::npos ? path : path.substr(slash + 1);
    // Exactly 255 bytes still fit, so such a path is returned unchanged.
    return WideToUtf8(last).size() > 255 ? dir + LimitFileName(last) : path;
}

} // namespace

int CEmailDetail::Box(UINT textId, int type, bool parented)
{
    // Without a message box hook the answer is 2, which callers that wait for 1 take as a refusal.
    // Questions before a deletion therefore default to doing nothing.
    return s_messageBox ? s_messageBox(TableOrLibraryText(textId), parented ? m_hWnd : nullptr, type) : 2;
}

bool CEmailDetail::ButtonVisible(const wchar_t* name)
{
    // A control missing from the layout counts as hidden, so the menu choice in ShowMoreMenu
    // follows what the window really offers.
    CControlUI* c = m_PaintManager.FindControl(name);
    return c && c->IsVisible();
}

bool CEmailDetail::ShowsViewFolder() const
{
    // Account and folder are compared under one lock, so that they belong to the same selection
    // and not to two successive ones.
    std::lock_guard<std::mutex> hold(g_CurrentAccountNameLock);
    return g_CurrentAccountName == m_strAccount && g_SelectedFolderName == m_strFolder;
}

void CEmailDetail::OpenCompose(int mode)
{
    // The body stays empty for stored plain mail. Mail without a folder passes its own content,
    // and stored mail whose type has a last digit above 0 passes the text the page shows now.
    std::string body;
    if (m_strFolder.empty())
        body = m_strEmlContent;
    else if (m_emailEnvelop.mMailType % 10 > 0)
        body = CallPageFunctionResult(L"GetDetail");
    auto* wnd = new CWriteWnd(m_emailEnvelop, m_strAccount, m_strFolder, mode, body);
    // Only a forward takes attachments along, and it takes them from the tiles on screen rather
    // than from the envelope.
    if (EmailAttachList forward; mode == kComposeForward && ShownTileRecords(m_pTiles, forward))
        wnd->SetForwardAttachments(forward);
    // The view lists the compose window before it is created and shown.
    if (m_pOwner)
        m_pOwner->m_vecWriteWnds.push_back(wnd);
    wnd->CreateAndShow();
}

void CEmailDetail::DeleteToDeleted()
{
    // With no folder or no view there is nothing to move, so only the window closes.
    if (m_strFolder.empty() || !m_pOwner) {
        if (m_pWebView)
            m_pWebView->Navigate2(L"about:blank");
        Close(8);
        return;
    }
    // Without a Deleted folder the mail stays, and so does the window.
    const std::wstring target = m_pOwner->FindFolderRow(m_strAccount, L"tree_deleted_email");
    if (target.empty())
        return;
    // Copied before Close, because the worker may run when this window no longer exists; the
    // lambda must not capture this.
    CEmailWnd* view = m_pOwner;
    const std::wstring account = m_strAccount, folder = m_strFolder;
    const int32_t id = m_emailEnvelop.ID;
    if (m_pWebView)
        m_pWebView->Navigate2(L"about:blank");
    Close(8);
    IControlCenter* center = GetControlCenter();
    if (!center)
        return;
    view->StartViewWorker([view, center, account, folder, target, id] {
        // Mail that already lies in the Deleted folder cannot be moved there again, so it is
        // deleted for good. The folder names are compared without regard to case.
        if (EqualsNoCase(folder, target))
            center->DeleteEmail(account, id, folder);
        else
            center->MoveEmail(account, id, folder, target);
        GetLogger(L"qvx")->Debug(L"CEmailWnd::ClickSelectedFolderName");
        // The last argument queues the notice, so the view handles it on its own thread and not on
        // this worker.
        if (view->GetManager())
            view->GetManager()->SendNotify(view, kMailActionDoneNotify, 1, 0, true);
    });
}

void CEmailDetail::FinalDelete()
{
    // Only the answer 1 goes on; any other answer leaves the mail and the window as they are.
    if (Box(10341, 1) != 1)
        return;
    if (m_pWebView)
        m_pWebView->Navigate2(L"about:blank");
    CEmailWnd* view = m_pOwner;
    IControlCenter* center = GetControlCenter();
    if (!m_strFolder.empty() && view && center) {
        const std::wstring account = m_strAccount, folder = m_strFolder;
        const int32_t id = m_emailEnvelop.ID;
        // Worked out here and captured as a value, since the worker must not read the window's
        // members. The view is told to refill only if it showed this folder when the user
        // confirmed.
        const bool refill = ShowsViewFolder();
        view->StartViewWorker([view, center, account, folder, id, refill] {
            center->DeleteEmail(account, id, folder);
            if (refill && view->GetManager())
                view->GetManager()->SendNotify(view, kMailActionDoneNotify, 1, 0, true);
        });
    }
    // Reached for mail without a folder too: nothing is deleted then, but the window still closes.
    Close(8);
}

void CEmailDetail::MoveTo(const std::wstring& target)
{
    IControlCenter* center = GetControlCenter();
    // An empty target, mail without a folder, no view or no engine ends the move without a
    // message.
    if (target.empty() || m_strFolder.empty() || !m_pOwner || !center)
        return;
    CEmailWnd* view = m_pOwner;
    const std::wstring account = m_strAccount, folder = m_strFolder;
    const int32_t id = m_emailEnvelop.ID;
    // Taken before the worker starts, for the same reason as in FinalDelete. Unlike the delete
    // commands, a move leaves this window open.
    const bool refill = ShowsViewFolder();
    view->StartViewWorker([view, center, account, folder, target, id, refill] {
        center->MoveEmail(account, id, folder, target);
        if (refill && view->GetManager())
            view->GetManager()->SendNotify(view, kMailActionDoneNotify, 1, 0, true);
    });
}

void CEmailDetail::ExportMail()
{
    // The suggested name is shortened before the dialog opens. A missing dialog hook gives an
    // empty path, which counts as cancelled.
    std::wstring path = s_askSavePath ? s_askSavePath(LimitFileName(ExportFileName(m_emailEnvelop.mSubject)), m_hWnd)
                                      : L"";
    if (path.empty())
        return;
    if (path.find(L".eml") == std::wstring::npos)
        path += L".eml";
    // Limited once more, because the user may have typed a longer name and the ending may just
    // have been added.
    path = WithLimitedLastPart(path);
    std::error_code ec;
    // An existing file is reported and not overwritten. The error_code form keeps a failed check
    // from throwing; it then counts as not existing and the export goes on.
    if (std::filesystem::exists(WideToUtf8(path), ec)) {
        Box(10342, 0);
        return;
    }
    ExportMailAtomically(m_strAccount, m_strFolder, m_emailEnvelop.ID, path);
}

void CEmailDetail::SetSeen(bool seen)
{
    // An unchanged state returns early and spares the engine a call.
    if (m_emailEnvelop.mIsRead == seen || !m_pOwner || m_strFolder.empty())
        return;
    m_emailEnvelop.mIsRead = seen;
    {
        // The list's rows are shared with the view, so they change only under its lock; the engine
        // call below is made after the lock is released.
        std::lock_guard<std::recursive_mutex> lock(m_pOwner->m_csMailList);
        for (MailRow& m : g_EmailEnvelopVector)
            if (m.ID == m_emailEnvelop.ID)
                m.mIsRead = seen;
    }
    // The 1 selects the read state, as 16 selects the flag in OnClickSubjectDiv; the last argument
    // is the new value.
    m_pOwner->StartSetEmailState(m_strAccount, m_strFolder, m_emailEnvelop.ID, 1, seen ? 1 : 0);
}

void CEmailDetail::SaveMailToCloud()
{
    // State 2 is set by ShowSMMailEnd for read-only mail of kind 2 or 3. Each of the two states
    // has its own text, and both stop the save before a record is made.
    if (m_nSecureState == 1 || m_nSecureState == 2) {
        Box(m_nSecureState == 1 ? 10346 : 10347, 0, false);
        return;
    }
    if (m_strFolder.empty() || m_strAccount.empty())
        return;
    std::wstring user = g_strSafeCenterUser;
    // A user name without an at sign gets one at its end, so "user1" becomes "user1@|" in the
    // record below; an empty name stays empty.
    if (!user.empty() && user.find(L'@') == std::wstring::npos)
        user += L"@";
    auto* record = new MailActionRecord;
    record->m_strCommand = L"menu_Save_Cloud";
    record->m_strAccount = user + L"|";
    // Three values share one field, split by bars: account, folder title, folder. The account
    // field above holds the cloud user instead of the mail account.
    record->m_strFolder = m_strAccount + L"|" + m_strFolderTitle + L"|" + m_strFolder;
    MailEnvelope mail = m_emailEnvelop;
    // For these kinds the envelope does not hold the readable content, so the attachments and body
    // that ShowSMMailEnd kept are sent. The change is made on a copy, and the window's envelope
    // stays as it was.
    if (mail.mMailType % 10 >= 2) {
        mail.mAttachmentList = m_listDecryptedAttach;
        record->m_strBody = m_strDecodedBodyA;
    }
    record->m_vecMails.push_back(mail);
    StartMailAction(record);
}

void CEmailDetail::WithdrawMail()
{
    CEmailWnd* view = m_pOwner;
    // Withdrawing needs a kind of at least 2 and a signed-in view. A type of 21 has kind 1 and is
    // refused with the message.
    if (m_emailEnvelop.mMailType % 10 < 2 || !view || !view->m_bSafeCenterLogin) {
        Box(10360, 0);
        return;
    }
    // The pane lets go of the mail before its row leaves the list.
    if (view->m_emailID == m_emailEnvelop.ID)
        view->ClearRightDetail();
    WithdrawOneMail(m_emailEnvelop, m_strAccount, m_strFolder);
    Close(8);
}

void CEmailDetail::OnMenuCommand(const std::wstring& item)
{
    // Filled by ParseMoveTarget in the last branch, for the entries that AddMoveItems named after
    // their folder. The test for a marker position above 0 refuses a marker with no folder before
    // it.
    std::wstring target;
    if (item == L"menu_Reply")
        OpenCompose(kComposeReply);
    else if (item == L"menu_All_Reply")
        OpenCompose(kComposeReplyAll);
    else if (item == L"menu_Forward")
        OpenCompose(kComposeForward);
    else if (item == L"menu_Delete")
        DeleteToDeleted();
    else if (item == L"menu_Final_Delete")
        FinalDelete();
    else if (item == L"outemail")
        ExportMail();
    else if (item == L"submenu_Seen" || item == L"submenu_UnSeen")
        SetSeen(item == L"submenu_Seen");
    else if (item == L"menu_Save_Cloud")
        SaveMailToCloud();
    else if (item == L"menu_Withdrawal")
        WithdrawMail();
    else if (item == L"menuAttachOpen")
        OpenClickedAttachment();
    else if (item == L"menuAttachDownload") {
        // The tile was remembered by ShowAttachmentMenu. It is passed on after the dialog closes,
        // and DownloadAttachment then checks that it is still in the list.
        if (m_pClickedAttachment && s_askSavePath) {
            const std::wstring path = s_askSavePath(m_pClickedAttachment->m_attach.strFileName, m_hWnd);
            if (!path.empty())
                DownloadAttachment(m_pClickedAttachment, path);
        }
    } else if (item == L"menuAttachSaveAll")
        SaveAllAttachments();
    else if (ParseMoveTarget(item, target) && item.find(kMoveToMarker) > 0)
        MoveTo(target);
}

void CEmailDetail::AddMarkItem(CMenuWnd* menu)
{
    CMenuElementUI* mark = MenuItem(menu, L"menu_mark");
    if (!mark)
        return;
    const bool read = m_emailEnvelop.mIsRead;
    auto* entry = new CMenuElementUI;
    entry->SetText(UIText[read ? 10067 : 10068].c_str());
    // Only the opposite of the present state is offered. The name is what OnMenuCommand receives,
    // so both spellings must match there.
    entry->SetName(read ? L"submenu_UnSeen" : L"submenu_Seen");
    // Hidden in the main menu, as the entry belongs to the submenu of its parent item.
    entry->SetInternVisible(false);
    mark->Add(entry);
}

void CEmailDetail::AddMoveItems(CMenuWnd* menu)
{
    CMenuElementUI* moveTo = MenuItem(menu, L"menu_moveTo");
    CMailBoxTree* tree = m_pOwner ? m_pOwner->m_pMailBoxTree : nullptr;
    if (!moveTo || !tree)
        return;
    const int n = tree->GetCount();
    int k = 0;
    // Finds the row of this mail's account. If there is none, k ends at n and the loop below adds
    // nothing.
    while (k < n && tree->GetItemAt(k)->GetName() != m_strAccount.c_str())
        ++k;
    const int sel = tree->GetCurSel();
    for (int j = k + 1; j < n; ++j) {
        CControlUI* row = tree->GetItemAt(j);
        // The row's tag holds its tree node. A node of level 0 starts the next account, so the
        // folders of this one end there.
        auto* node = reinterpret_cast<MailTreeNode*>(row->GetTag());
        if (node && node->level == 0)
            break;
        const std::wstring name = row->GetName().c_str();
        const std::wstring data = row->GetUserData().c_str();
        // Left out are the send box, the archive, the row selected in the tree, and rows without
        // user data, which would give no move target.
        if (name == L"tree_sendbox" || name == L"tree_archive" || j == sel || data.empty())
            continue;
        auto* entry = new CMenuElementUI;
        entry->SetText(StandardFolderText(name, row->GetText().c_str()).c_str());
        moveTo->Add(entry);
        // The target folder travels in the entry's name: the row's data followed by the marker,
        // which OnMenuCommand takes apart again.
        entry->SetName((data + kMoveToMarker).c_str());
        entry->SetInternVisible(false);
    }
    // Must come after the entries are added, so that the menu's size takes them into account.
    menu->ResizeMenu();
}

std::wstring CEmailDetail::ShowMoreMenu(CMenuWnd** opened)
{
    // An ID of 0 stands for mail that is not stored. The other choices follow the buttons visible
    // at this moment.
    const DetailMenu* layout = PickMenu(m_emailEnvelop.ID != 0, m_bSentFolder, ButtonVisible(L"relay"),
                                        ButtonVisible(L"reply"), ButtonVisible(L"delete"));
    if (!layout)
        return L"";
    POINT pt{};
    ::GetCursorPos(&pt);
    auto* menu = new CMenuWnd(m_hWnd);
    if (!menu->Init(nullptr, layout->file, pt, &m_PaintManager))
        return L"";
    // An item the layout lacks is skipped, but its number still counts, so the later texts stay
    // right. In menutest.xml, menu_mark at index 3 gets text 20704.
    for (size_t i = 0; i < layout->items.size(); ++i)
        if (CControlUI* item = menu->GetMenuManager()->FindControl(layout->items[i]))
            item->SetText(UIText[layout->firstText + static_cast<int>(i)].c_str());
    AddMarkItem(menu);
    AddMoveItems(menu);
    // Set only when the menu was created; on the early returns the caller's pointer is left
    // unchanged.
    if (opened)
        *opened = menu;
    return layout->file;
}

void CEmailDetail::OnClickSubjectDiv()
{
    CEmailWnd* view = m_pOwner;
    if (!view || m_strFolder.empty())
        return;
    view->m_bSubjectDivClicked = 1;
    // Stops a second click from toggling again while the first is still being handled.
    if (m_nFlagging == 1)
        return;
    m_nFlagging = 1;
    const int32_t id = m_emailEnvelop.ID;
    // When the reading pane shows the same mail, the pane does the storing, and this method
    // changes only the window's own record.
    const bool current = view->m_emailID == id;
    {
        std::lock_guard<std::recursive_mutex> lock(view->m_csMailList);
        // A list row and a place in the envelope vector are different numbers, so the row is
        // translated and then checked against the vector's size, all under the lock.
        const int row = RowOfMail(id);
        const int32_t pos = row < 0 ? -1 : EnvelopeIndexOfRow(row);
        if (pos >= 0 && pos < static_cast<int32_t>(g_EmailEnvelopVector.size())) {
            MailRow& shown = g_EmailEnvelopVector[static_cast<size_t>(pos)];
            if (shown.mIsFlag != m_emailEnvelop.mIsFlag) {
                // Changed elsewhere (the pane or the list): the page followed it, so does the record.
                GetLogger(L"qvx")->Debug(L"GetTemplateValueg_EmailEnvelopVector");
                m_emailEnvelop.mIsFlag = shown.mIsFlag;
                m_nFlagging = 0;
                view->m_bSubjectDivClicked = 0;
                return;
            }
            // Row and record agreed, so both flip together: from unset to set, and the engine is
            // then given 16 and 1. For the pane's mail the row is left for the pane to change.
            if (!current) {
                m_emailEnvelop.mIsFlag = !m_emailEnvelop.mIsFlag;
                shown.mIsFlag = m_emailEnvelop.mIsFlag;
            }
        } else if (!current) {
            // The mail is not in the loaded list, so only the window's record can follow; the
            // engine call below still stores the flag.
            m_emailEnvelop.mIsFlag = !m_emailEnvelop.mIsFlag;
        }
    }
    if (current) {
        // The pane stores it and mirrors it; its busy mark is cleared there.
        GetLogger(L"qvx")->Debug(L"GetTemplateValueSOnClickSubjectDiv");
        m_emailEnvelop.mIsFlag = !m_emailEnvelop.mIsFlag;
        // Queued, so the view's mark must stay set after this method returns. Without a manager
        // nobody would handle the notice, and the mark is cleared here.
        if (view->GetManager())
            view->GetManager()->SendNotify(view, L"OnClickSubjectDiv", 0, 0, true);
        else
            view->m_bSubjectDivClicked = 0;
        m_nFlagging = 0;
        return;
    }
    GetLogger(L"qvx")->Debug(L"GetTemplateValueSetEmailEnvelopStatus");
    // Sent after the lock is released, with the value that the record now holds.
    view->StartSetEmailState(m_strAccount, m_strFolder, id, 16, m_emailEnvelop.mIsFlag ? 1 : 0);
    if (view->m_pMailList)
        view->m_pMailList->Invalidate();
    m_nFlagging = 0;
    view->m_bSubjectDivClicked = 0;
}

std::wstring CEmailDetail::ShowAttachmentMenu(CControlUI* tile, CMenuWnd** opened)
{
    const std::wstring file = CEmailWnd::AttachmentMenuLayout(tile);
    if (file.empty())
        return L"";
    // Remembered for the command that comes later, because a menu command carries only the item's
    // name and not the tile.
    m_pClickedAttachment = static_cast<CAttachmentListElement*>(tile);
    POINT pt{};
    ::GetCursorPos(&pt);
    auto* menu = new CMenuWnd(m_hWnd);
    if (!menu->Init(nullptr, file.c_str(), pt, &m_PaintManager))
        return L"";
    // Each layout has its own block of three texts in the order of the items below; save all in
    // the read-only menu gets 18003.
    const int first = file == L"Menu/menuAttachDownload.xml" ? 17001 : file == L"Menu/menuAttachReadOnly.xml" ? 18001
                                                                                                              : 16001;
    const wchar_t* items[] = {L"menuAttachOpen", L"menuAttachDownload", L"menuAttachSaveAll"};
    for (int i = 0; i < 3; ++i)
        if (CControlUI* item = menu->GetMenuManager()->FindControl(items[i]))
            item->SetText(UIText[first + i].c_str());
    if (opened)
        *opened = menu;
    return file;
}

void CEmailDetail::OpenClickedAttachment()
{
    // The tile comes from the last ShowAttachmentMenu, and the cache folder is derived from the
    // file the mail was saved in.
    OpenTileAttachment(m_pClickedAttachment, m_strAccount, AttachmentCacheFolder(m_emailEnvelop.mSourceSaveFile));
    ObserveTileTransfers();
}

void CEmailDetail::DownloadAttachment(CAttachmentListElement* tile, const std::wstring& target)
{
    // A tile that left the list meanwhile is gone.
    if (!IsTileOf(m_pTiles, tile))
        return;
    // Reached only for a tile found in the current list. The transfers are observed afterwards, so
    // that a packet started here is included.
    SaveTileAttachment(tile, m_strAccount, AttachmentCacheFolder(m_emailEnvelop.mSourceSaveFile), target);
    ObserveTileTransfers();
}

void CEmailDetail::SaveAllAttachments()
{
    const std::wstring folder = s_askFolder ? s_askFolder(m_hWnd) : L"";
    if (folder.empty() || !m_pTiles)
        return;
    // The targets are all settled before the first download starts. A question about a name counts
    // as agreed only on the answer 1, so without a hook it is refused.
    const auto targets = PlanSaveAll(AttachmentTilesOf(m_pTiles), folder, [this](const std::wstring& name) {
        return s_messageBox && s_messageBox(UIText[10304] + name + UIText[10305], m_hWnd, 1) == 1;
    });
    for (const auto& [tile, path] : targets)
        DownloadAttachment(tile, path);
}

void CEmailDetail::ToggleTransfer(TNotifyUI& msg)
{
    // The nearest tile above the box; none, nothing.
    CAttachmentListElement* tile = nullptr;
    // The search starts at the sender itself and stops at the first tile, or at the top of the
    // control tree.
    for (CControlUI* c = msg.pSender; c && !tile; c = c->GetParent())
        if (std::wcscmp(c->GetClass(), L"CAttachmentListElement") == 0)
            tile = static_cast<CAttachmentListElement*>(c);
    // A tile without a packet has no transfer to toggle, so the click is ignored.
    if (tile && tile->m_sptrPacket && m_pOwner)
        m_pOwner->ToggleAttachmentTransfer(msg);
}
