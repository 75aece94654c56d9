// The starters of the mail actions: they take the affected rows out of the
// list at once and hand a record to the worker.
#include "client/ui/mailview/EmailWnd.h"
#include "client/ui/mailview/EmailWndAccounts.h"

#include "client/ui/account/CheckFailureText.h"
#include "client/ui/frame/UIText.h"
#include "client/ui/mailview/MailAction.h"
#include "client/ui/mailview/MailBoxTree.h"
#include "client/ui/mailview/MailList.h"
#include "common/DeploymentSettings.h"
#include "common/StringConversion.h"
#include "platform/dui/WinUser.h"

#include <algorithm>

using namespace DuiLib;

namespace {

// Both names are read under one hold of g_CurrentAccountNameLock, so nobody who takes that lock to
// change them can slip in between and leave an account paired with a folder from another moment.
void CurrentPlace(std::wstring& account, std::wstring& folder)
{
    std::lock_guard<std::mutex> lock(g_CurrentAccountNameLock);
    account = g_CurrentAccountName;
    folder = g_SelectedFolderName;
}

// The caller owns the raw pointer until it goes to StartMailAction. Account and folder are copied
// here, so a later change of folder in the view does not alter the record.
MailActionRecord* NewRecord(const std::wstring& command)
{
    auto* r = new MailActionRecord;
    r->m_strCommand = command;
    CurrentPlace(r->m_strAccount, r->m_strFolder);
    return r;
}

// Both numbers are indices into UIText, and without a hook nothing is shown.
void MessageBox(int caption, HWND parent, int text)
{
    if (g_pfnMailViewMessageBox)
        g_pfnMailViewMessageBox(UIText[caption], parent, UIText[text], 0);
}

std::wstring Trimmed(const std::wstring& s)
{
    // Only spaces and tabs count. For a tab, a space, "Inbox" and a space, b is 2 and the last
    // kept position is 6, so 5 characters are taken. An all-blank text must leave early, because
    // substr throws when it starts at npos.
    const size_t b = s.find_first_not_of(L" \t");
    if (b == std::wstring::npos)
        return L"";
    return s.substr(b, s.find_last_not_of(L" \t") - b + 1);
}

} // namespace

// The flag lets a starter call this every time without adding the delegate again.
void CEmailWnd::HookMailActionNotify()
{
    if (m_bMailActionHooked)
        return;
    OnNotify += MakeDelegate(&CEmailWnd::OnMailActionNotify);
    m_bMailActionHooked = true;
}

// Works on the sending view, not on this, and passes over a null message or another kind of
// sender. It returns true in either case so that DuiLib goes on to the next delegate of OnNotify.
bool CEmailWnd::OnMailActionNotify(void* param)
{
    auto* msg = static_cast<TNotifyUI*>(param);
    auto* view = msg ? dynamic_cast<CEmailWnd*>(msg->pSender) : nullptr;
    if (!view)
        return true;
    if (msg->sType == kMailActionDoneNotify) {
        if (msg->wParam)
            view->ClickSelectedFolderName();
        else if (view->m_pMailList)
            view->m_pMailList->Invalidate();
    } else if (msg->sType == kMailActionFailedNotify) {
        // The worker's wParam is itself the UIText index of the failure text.
        MessageBox(10349, nullptr, static_cast<int>(msg->wParam));
    } else if (msg->sType == kFolderActionFailedNotify) {
        // The hook is called directly here because FolderFailureText yields a finished string,
        // while the helper above takes only text numbers.
        if (g_pfnMailViewMessageBox)
            g_pfnMailViewMessageBox(UIText[10308], nullptr,
                                    FolderFailureText(static_cast<uint32_t>(msg->wParam), L""), 0);
    } else if (msg->sType == kFolderDeleteAnsweredNotify) {
        view->FolderDeleteAnswered(static_cast<uint64_t>(msg->wParam), msg->lParam != 0);
    }
    return true;
}

// Ends what ClearShownMails began for a folder delete. The token leads back to the account and
// folder, and the row is looked up again by these names because the tree may have changed while
// the server was working. An unknown token is ignored.
void CEmailWnd::FolderDeleteAnswered(uint64_t token, bool deleted)
{
    const auto it = m_folderDeletes.find(token);
    if (it == m_folderDeletes.end())
        return;
    // This must be a copy, since the erase on the next line destroys the map entry. Erasing at
    // once also makes a second answer with the same token do nothing.
    const auto [account, folder] = it->second;
    m_folderDeletes.erase(it);
    if (!m_pMailBoxTree)
        return;
    std::lock_guard<std::recursive_mutex> lock(m_csTree);
    CControlUI* row = FolderRowOf(account, folder);
    if (!row)
        return;
    // A failed delete gives back the row that ClearShownMails had disabled.
    if (deleted)
        m_pMailBoxTree->Remove(row);
    else
        row->SetEnabled(true);
}

// The set runs upwards, so it is read backwards: rows 2, 5 and 7 come out as 7, 5, 2.
// StartSelectionAction relies on the first entry being the highest row.
std::vector<int> CEmailWnd::SelectedRowsHighFirst() const
{
    std::vector<int> rows;
    if (m_pMailList) {
        const std::set<int> selected = m_pMailList->GetSelectedRows();
        rows.assign(selected.rbegin(), selected.rend());
    }
    return rows;
}

// Moves the given list rows out of g_EmailEnvelopVector and appends their envelopes to out. The
// caller holds m_csMailList. If one row cannot be mapped, it returns false with vector and out
// unchanged. Despite its name, keep picks the rows that leave: those for which it returns false
// stay in the list. True with nothing appended means that no row was chosen.
bool CEmailWnd::TakeOutRows(const std::vector<int>& rows, std::vector<MailEnvelope>& out,
                            const std::function<bool(const MailRow&)>& keep)
{
    const int n = static_cast<int>(g_EmailEnvelopVector.size());
    std::vector<int32_t> chosen;
    chosen.reserve(rows.size());
    for (int row : rows) {
        // The list can have one row more than the vector, see SetRowCount below. With 20 mails
        // that is row 20, which fails this test and makes the whole call fail.
        const int32_t index = row < n ? EnvelopeIndexOfRow(row) : -1;
        if (index < 0 || index >= n)
            return false;
        if (!keep || keep(g_EmailEnvelopVector[index]))
            chosen.push_back(index);
    }
    if (chosen.empty())
        return true;
    // One pass over the vector and one rebuild of the order, however many leave.
    std::vector<char> leaving(n, 0);
    // The flag also guards against duplicates, so a mail named by two rows is handed out once. The
    // envelopes are taken before the loop below moves the rows about.
    for (int32_t index : chosen) {
        if (!leaving[index])
            out.push_back(g_EmailEnvelopVector[index].Envelope());
        leaving[index] = 1;
    }
    size_t w = 0;
    // Closes the gaps and keeps the order of what stays. With 5 mails and 1 and 3 leaving, 2 moves
    // to 1, 4 moves to 2, and w ends at 3.
    for (int i = 0; i < n; ++i)
        if (!leaving[i]) {
            // A row still in its place is not moved onto itself, which could spoil its contents.
            if (w != static_cast<size_t>(i))
                g_EmailEnvelopVector[w] = std::move(g_EmailEnvelopVector[i]);
            ++w;
        }
    g_EmailEnvelopVector.resize(w);
    // The sort order refers to positions in the vector, which have just shifted, so it has to be
    // rebuilt before a row is mapped again.
    if (m_pMailList) {
        m_pMailList->ResetSortIndexTables();
        m_pMailList->SortCurrentColumn();
    } else {
        ResetSortIndexTables();
        SortMailIndex(g_nMailSortColumn);
    }
    // Zero older mails still gives the extra row; only a negative count drops it.
    SetRowCount(static_cast<int>(w) + (m_nOlderMailCount >= 0 ? 1 : 0));
    return true;
}

// Gathers the selected mails into a record and starts the command. With takeOut the rows leave the
// list, otherwise their envelopes are only copied. If a row cannot be mapped, it returns false, no
// action starts, and the unique_ptr frees the record.
bool CEmailWnd::StartSelectionAction(const std::wstring& command, const std::wstring& target, bool takeOut)
{
    HookMailActionNotify();
    const std::vector<int> rows = SelectedRowsHighFirst();
    std::unique_ptr<MailActionRecord> record(NewRecord(command));
    record->m_strTarget = target;
    {
        std::lock_guard<std::recursive_mutex> lock(m_csMailList);
        if (takeOut) {
            if (!TakeOutRows(rows, record->m_vecMails))
                return false;
        } else {
            const int n = static_cast<int>(g_EmailEnvelopVector.size());
            for (int row : rows) {
                const int32_t index = row < n ? EnvelopeIndexOfRow(row) : -1;
                if (index < 0 || index >= n)
                    return false;
                record->m_vecMails.push_back(g_EmailEnvelopVector[index].Envelope());
            }
        }
    }
    // Any command with "Delete" in its name counts, such as menu1_Delete1 or menu_Final_Delete.
    // The match is case-sensitive, so a new command's spelling decides whether the detail pane is
    // cleared.
    const bool deleting = command.find(L"Delete") != std::wstring::npos;
    if (deleting)
        ClearRightDetail();
    // Ownership ends here, after the list lock was let go; the record must not be used below this
    // line.
    StartMailAction(record.release());
    if (!takeOut || !m_pMailList) {
        if (m_pMailList)
            m_pMailList->Invalidate();
        return true;
    }
    SelectAfterTakeOut(rows.empty() ? -1 : rows.front());
    return true;
}

// Selects the row that has moved up to the remembered position, or the last one. If rows 9 and 3
// leave a list of 10, 8 remain, 9 is out of range, and row 7 is selected. An empty list gives -1
// and no selection.
void CEmailWnd::SelectAfterTakeOut(int remembered)
{
    if (!m_pMailList)
        return;
    int left = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(m_csMailList);
        left = static_cast<int>(g_EmailEnvelopVector.size());
    }
    // The old selection holds row numbers that now stand for other mails.
    m_pMailList->ClearSelection();
    const int select = remembered >= 0 && remembered < left ? remembered : left - 1;
    if (select >= 0)
        m_pMailList->SelectItem(select, false);
    m_pMailList->Invalidate();
}

void CEmailWnd::DeleteSelectedMails()
{
    std::wstring account, folder;
    CurrentPlace(account, folder);
    StartSelectionAction(L"menu1_Delete1", FindFolderRow(account, L"tree_deleted_email"), true);
}

// Empties the list. With a command, the shown mails are first copied into a record and the action
// is started; an empty command only clears the view. The copy has to come before the clear, or the
// record would have no mails.
void CEmailWnd::ClearShownMails(const std::wstring& command)
{
    HookMailActionNotify();
    if (!command.empty()) {
        auto* record = NewRecord(command);
        {
            std::lock_guard<std::recursive_mutex> lock(m_csMailList);
            if (m_pMailList)
                m_pMailList->ClearSelection();
            record->m_vecMails = MailRowEnvelopes(g_EmailEnvelopVector);
        }
        if (ShownRowsPending()) {
            // The list is empty only until the rows come, and they are not to show now.
            record->m_bWholeFolder = true;
            m_bFolderReadAsked = false;
        }
        if (command == L"menu_Delete_Folder") {
            // The row stays until the server answered, but cannot be used meanwhile.
            record->m_nFolderDelete = ++m_nFolderDeleteToken;
            // The entry has to be in place before StartMailAction, or a quick answer would find no
            // token in FolderDeleteAnswered and the row would stay disabled.
            m_folderDeletes[record->m_nFolderDelete] = {record->m_strAccount, record->m_strFolder};
            std::lock_guard<std::recursive_mutex> lock(m_csTree);
            if (CControlUI* row = FolderRowOf(record->m_strAccount, record->m_strFolder))
                row->SetEnabled(false);
        }
        StartMailAction(record);
    }
    {
        std::lock_guard<std::recursive_mutex> lock(m_csMailList);
        g_EmailEnvelopVector.clear();
        if (m_pMailList)
            m_pMailList->ResetSortIndexTables();
        // Zero also drops the extra row for older mails, which TakeOutRows would keep.
        SetRowCount(0);
    }
    if (m_pMailList)
        m_pMailList->Invalidate();
    // The last argument makes the notification asynchronous, so it is queued and not handled
    // inside this call.
    if (m_pManager)
        m_pManager->SendNotify(this, L"ClearRightDetail", 0, 0, true);
}

// Takes only those selected mails out of the list that can be withdrawn; the others keep their
// rows. If none qualifies or a row cannot be mapped, a message is shown and no action starts.
void CEmailWnd::WithdrawSelectedMails()
{
    HookMailActionNotify();
    const std::vector<int> rows = SelectedRowsHighFirst();
    std::unique_ptr<MailActionRecord> record(NewRecord(L"menu_Withdrawal"));
    {
        std::lock_guard<std::recursive_mutex> lock(m_csMailList);
        const int32_t shown = m_emailID;
        bool shownLeaves = false;
        // The filter looks at the last digit of mMailType: 12 gives 2 and leaves, 21 gives 1 and
        // stays. shownLeaves is set only past that test, so a shown mail that stays keeps its
        // page.
        const bool mapped = TakeOutRows(rows, record->m_vecMails, [&](const MailRow& m) {
            // The last digit is the protection; the others are rights.
            if (m.mMailType % 10 < 2)
                return false;
            shownLeaves = shownLeaves || m.ID == shown;
            return true;
        });
        if (!mapped) {
            MessageBox(10308, m_hHostWnd, 10360);
            return;
        }
        // The pane lets go of the mail before its row goes (the rows are
        // already out, but the page is cleared before anything repaints).
        if (shownLeaves)
            CallPageFunctionText(L"SetNoMail", record->m_strAccount);
    }
    if (record->m_vecMails.empty()) {
        MessageBox(10308, m_hHostWnd, 10360);
        return;
    }
    if (m_bSafeCenterLogin == 0) {
        if (m_fnShowAddSafeMailWnd)
            m_fnShowAddSafeMailWnd();
        return;
    }
    StartMailAction(record.release());
    if (m_pMailList)
        m_pMailList->Invalidate();
}

namespace {

// The detail window's one-mail commands: its row leaves the list, the worker does the rest.
void StartOneMailAction(const wchar_t* command, const MailEnvelope& mail, const std::wstring& account,
                        const std::wstring& folder)
{
    // Account and folder come from the caller, not from CurrentPlace, because the list may be
    // showing another folder by now.
    auto* record = new MailActionRecord;
    record->m_strCommand = command;
    record->m_strAccount = account;
    record->m_strFolder = folder;
    record->m_vecMails.push_back(mail);
    if (CEmailWnd* view = g_pEmailWnd) {
        std::lock_guard<std::recursive_mutex> lock(view->m_csMailList);
        // A negative row means the mail is not in the list. The action starts all the same, as it
        // does without a view.
        const int row = RowOfMail(mail.ID);
        // Only there to satisfy TakeOutRows; the record already has the caller's mail.
        std::vector<MailEnvelope> out;
        if (row >= 0)
            view->TakeOutRows({row}, out);
    }
    StartMailAction(record);
}

} // namespace

void WithdrawOneMail(MailEnvelope mail, std::wstring account, std::wstring folder)
{
    StartOneMailAction(L"menu_Withdrawal", mail, account, folder);
}

void FinalDeleteOneMail(std::wstring account, std::wstring folder, MailEnvelope mail)
{
    StartOneMailAction(L"menu_Final_Delete", mail, account, folder);
}

// Saves one given row, or the whole selection if row is negative. The rows stay in the list. If a
// precondition fails or a row cannot be mapped, it returns before an action is started.
void CEmailWnd::SaveSelectedMailsToCloud(int row)
{
    HookMailActionNotify();
    const int current = m_pMailList ? m_pMailList->GetCurSel() : -1;
    // Applies only when the current row is meant, by a negative number or by its own: its
    // protection is known from the pane.
    if ((row < 0 || row == current) && m_nShownMailProtection != 0) {
        MessageBox(10308, nullptr, m_nShownMailProtection == 1 ? 10346 : 10347);
        return;
    }
    std::wstring account, folder;
    CurrentPlace(account, folder);
    if (folder.empty() || (g_strSafeCenterUser.empty() && account.empty()) || !m_pMailBoxTree ||
        m_pMailBoxTree->GetCurSel() < 0)
        return;
    std::wstring label;
    if (CControlUI* treeRow = m_pMailBoxTree->GetItemAt(m_pMailBoxTree->GetCurSel()))
        label = treeRow->GetText().c_str();
    // Keeps what follows the last '>' of the row's text, so "a>b> Work" becomes "Work" once
    // trimmed.
    const size_t gt = label.rfind(L'>');
    if (gt != std::wstring::npos)
        label = label.substr(gt + 1);
    label = Trimmed(label);
    if (label.empty())
        return;
    const std::vector<int> rows = row < 0 ? SelectedRowsHighFirst() : std::vector<int>{row};
    if (m_bSafeCenterLogin == 0)
        g_strSafeCenterUser.clear();
    const std::wstring domain = Utf8ToWide(DeploymentSettings::GetString("HomeMailDomain", ""));
    std::wstring user = g_strSafeCenterUser;
    if (!user.empty() && user.find(L'@') == std::wstring::npos)
        user += L"@" + domain;
    std::unique_ptr<MailActionRecord> record(new MailActionRecord);
    record->m_strCommand = L"menu_Save_Cloud";
    record->m_strAccount = user + L"|";
    if (!g_strSafeCenterUser.empty() && g_strSafeCenterUser != account && user != account &&
        !g_CurAccountInfo.aEnterpriseContactsSerAddr.empty())
        record->m_strAccount += account;
    record->m_strFolder = account + L"|" + label + L"|" + folder;
    {
        std::lock_guard<std::recursive_mutex> lock(m_csMailList);
        const int n = static_cast<int>(g_EmailEnvelopVector.size());
        for (int r : rows) {
            const int32_t index = r < n ? EnvelopeIndexOfRow(r) : -1;
            if (index < 0 || index >= n)
                return;
            MailRow& m = g_EmailEnvelopVector[index];
            const bool shown = m.ID == m_emailID;
            // A single protected mail that is not shown is refused with a message. In a selection
            // such mails are left out silently by the last test of the loop.
            if (row >= 0 && m.mMailType % 10 > 0 && !shown) {
                MessageBox(10308, nullptr, 10346);
                return;
            }
            // The decrypted parts exist only for the shown mail and must be filled in before
            // Envelope() is taken. m is a reference, so the attachment list also changes in the
            // shared vector.
            if (shown && (m.mMailType % 10 == 2 || m.mMailType % 10 == 3)) {
                m.mAttachmentList = m_listDecryptedAttach;
                record->m_strBody = m_strDecryptedBody;
            }
            if (m.mMailType <= 0 || shown)
                record->m_vecMails.push_back(m.Envelope());
        }
    }
    StartMailAction(record.release());
}


