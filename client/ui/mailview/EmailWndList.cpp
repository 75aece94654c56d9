// Filling the mail list from the engine, the row lookup, the toolbar and
// the search of the shown folder.
#include "client/ui/mailview/EmailWnd.h"
#include "client/ui/mailview/EmailWndAccounts.h"

#include "client/center/ControlCenterAccess.h"
#include "client/engine/center/IControlCenter.h"
#include "client/ui/frame/UIText.h"
#include "client/ui/mailview/MailBoxTree.h"
#include "client/ui/mailview/MailList.h"
#include "common/Logger.h"
#include "common/MailAddress.h"
#include "common/StringConversion.h"
#include "platform/dui/WinUser.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <iterator>
#include <unordered_set>
#include <thread>
#include <utility>

using namespace DuiLib;

void (*g_pfnSetTrayIcon)(int icon) = nullptr;
int (*g_pfnMailViewMessageBox)(const std::wstring& caption, HWND parent, const std::wstring& text,
                               int type) = nullptr;

namespace {

std::wstring CurrentAccount()
{
    std::lock_guard<std::mutex> lock(g_CurrentAccountNameLock);
    return g_CurrentAccountName;
}

std::wstring SelectedFolder()
{
    std::lock_guard<std::mutex> lock(g_CurrentAccountNameLock);
    return g_SelectedFolderName;
}

// The language of the folder names a fill of the account's folder gives its
// rows, for the folder column; none where the column does not show. It shows
// for the frequent-folder group, whose rows mix folders, and for an account's
// folder filled in the group's place once one of its mails was selected.
std::optional<int> RowNames(const std::wstring& account)
{
    const bool shown = g_pMailListHeader && g_pMailListHeader->m_nFolderMode == 2;
    if (account.find(L'@') != std::wstring::npos && !shown)
        return std::nullopt;
    return g_nLanguage.load();
}

// The place of a row; named, it carries the folder's name as the tree shows
// it (the path stays the stored one).
uint32_t ListPlace(const std::wstring& address, const std::wstring& path, const std::optional<int>& names)
{
    return MailPlaceIndex(address, path, names ? FolderDisplayName(address, path) : std::wstring());
}

// Of g_EmailEnvelopVector; under m_csMailList. What the view changes in a
// row without the model (its flags, a fetched body's envelope put in its
// place) changes it; rows made from the model's folder unchanged give the
// folder's digest. The blocks of texts are named, not read, and rows
// unchanged keep the blocks of their fill alive, which the model's digest names.
// `unread`, where given, ends as the unread rows' count: the same walk.
uint64_t ShownRowsDigest(size_t* unread = nullptr)
{
    HeldMailsDigest digest(g_EmailEnvelopVector.size());
    size_t count = 0;
    for (const MailRow& m : g_EmailEnvelopVector) {
        digest.Add(m);
        count += m.mIsRead ? 0 : 1;
    }
    if (unread)
        *unread = count;
    return digest.Value();
}

// Makes the rows of a fill from the mails as the model hands them over, and
// takes what the fill's sort needs of each row while the row and its block
// of texts are at hand: one walk, where there were a list in between, a move
// into the rows and more walks over the rows and their blocks.
// Under m_csMailList.
class RowFill : public HeldMailList::Sink
{
public:
    RowFill(const HeldMailList& list, const std::unordered_set<int32_t>& gone, std::function<void()> dropRows,
            std::function<uint32_t(const HeldMailList::Place&)> placeIndex)
        : m_list(list), m_gone(gone), m_dropRows(std::move(dropRows)), m_placeIndex(std::move(placeIndex))
    {
    }
    void Reserve(size_t more) override
    {
        Start();
        g_EmailEnvelopVector.reserve(g_EmailEnvelopVector.size() + more);
        m_keys.dates.reserve(m_keys.dates.size() + more);
        m_keys.ids.reserve(m_keys.ids.size() + more);
    }
    void Take(const HeldMail& mail, uint32_t place) override { Make(mail, place); }
    void Cleared() override { Reset(); }
    void Put(HeldMail&& mail, uint32_t place) { Make(std::move(mail), place); }
    // Forgets what was made; the rows go at the next mail.
    void Reset()
    {
        m_started = false;
        m_places.clear();
        m_keys = MailRowKeys();
        m_unread = 0;
    }
    // Whether the rows are the ones made here.
    bool Started() const { return m_started; }
    size_t Unread() const { return m_unread; }
    uint64_t Made() const { return m_made; }
    const MailRowKeys* Keys() const
    {
        return m_started && m_keys.Cover(g_EmailEnvelopVector.size()) ? &m_keys : nullptr;
    }

private:
    void Start()
    {
        if (m_started)
            return;
        m_dropRows();
        m_started = true;
    }
    uint32_t PlaceOf(uint32_t place)
    {
        while (m_places.size() <= place && m_places.size() < m_list.places.size())
            m_places.push_back(m_placeIndex(m_list.places[m_places.size()]));
        return place < m_places.size() ? m_places[place] : 0;
    }
    template <typename Mail>
    void Make(Mail&& mail, uint32_t place)
    {
        Start();
        if (!m_gone.empty() && m_gone.count(mail.ID))
            return;
        const MailRow& row = g_EmailEnvelopVector.emplace_back(std::forward<Mail>(mail), PlaceOf(place));
        ++m_made;
        if (!row.mIsRead)
            ++m_unread;
        m_keys.dates.push_back(row.DateKey());
        m_keys.ids.push_back(row.ID);
    }

    const HeldMailList& m_list;
    const std::unordered_set<int32_t>& m_gone;
    std::function<void()> m_dropRows;
    std::function<uint32_t(const HeldMailList::Place&)> m_placeIndex;
    std::vector<uint32_t> m_places; // of the list's places, into MailPlaceIndex's table
    MailRowKeys m_keys;
    bool m_started = false;
    size_t m_unread = 0;
    uint64_t m_made = 0; // not reset: every row made counts
};

} // namespace

PendingPaneRecords<FolderMailsRecord>& PendingFolderRecords()
{
    static PendingPaneRecords<FolderMailsRecord> records;
    return records;
}

void CEmailWnd::SetRowCount(int n)
{
    if (n == m_nRowsShown)
        return;
    if (m_pMailList) {
        m_pMailList->ShowRows(n, false);
        m_nRowsCreated = std::max(m_nRowsCreated, n);
    }
    m_nRowsShown = n;
}

void CEmailWnd::ShowFolderMails(std::wstring folder)
{
    // Worker threads and engine callbacks hand the refill to the
    // user-interface thread: the rows are controls.
    if (!DuiIsUiThread() && m_pManager) {
        PostToSelf(L"mv_showfolder", reinterpret_cast<WPARAM>(new std::wstring(folder)));
        return;
    }
    // A search owns the list until a folder click stops it.
    if (m_bSearching && !m_bStopSearch)
        return;
    IControlCenter* center = GetControlCenter();
    const std::wstring account = CurrentAccount();
    // Another folder shown: a search waiting for the last one's rows is dropped.
    if (m_nSearchAfterRows && (account != m_strSearchAfterAccount || folder != m_strSearchAfterFolder))
        m_nSearchAfterRows = 0;
    if (center && !folder.empty() && !center->IsFolderLoaded(account, folder)) {
        const bool asked = m_bFolderReadAsked && m_strAwaitedAccount == account && m_strAwaitedFolder == folder;
        {
            // Its read on its way and nothing filled since: the rows shown
            // (none, or the newest come first) stay until the rest comes.
            std::lock_guard<std::recursive_mutex> lock(m_csMailList);
            if (asked && m_nAwaitedFill == m_nFolderMailFill)
                return;
        }
        // Never read on this thread: the folder shows empty until its rows come.
        HeldMailList none;
        FillFolderMails(account, folder, &none);
        {
            std::lock_guard<std::recursive_mutex> lock(m_csMailList);
            m_nAwaitedFill = m_nFolderMailFill;
        }
        // A read of this folder on its way serves this fill too.
        if (asked)
            return;
        m_bFolderReadAsked = true;
        m_strAwaitedAccount = account;
        m_strAwaitedFolder = folder;
        auto post = [target = ReadTarget(), account, folder](HeldMailList& mails, uint64_t digest, bool newestOnly) {
            std::lock_guard<std::mutex> lock(target->lock);
            if (!target->view)
                return;
            auto record = std::make_unique<FolderMailsRecord>();
            record->account = account;
            record->folder = folder;
            record->mails = std::move(mails);
            record->digest = digest;
            record->newestOnly = newestOnly;
            const uint64_t token = PendingFolderRecords().Put(std::move(record));
            target->view->PostToSelf(L"mv_folderrows", static_cast<WPARAM>(token));
        };
        center->ReadHeldMailsInPages(
            account, folder, [post](HeldMailList& newest) { post(newest, 0, true); },
            [post](HeldMailList& mails, uint64_t digest) { post(mails, digest, false); });
        return;
    }
    // The folder came into the model meanwhile: a read of it on its way is not needed.
    if (m_bFolderReadAsked && m_strAwaitedAccount == account && m_strAwaitedFolder == folder)
        m_bFolderReadAsked = false;
    if (center)
        ReadTarget();
    FillFolderMails(account, folder, nullptr);
    RunSearchAfterRows(account, folder);
}

const std::shared_ptr<CEmailWnd::FolderReadTarget>& CEmailWnd::ReadTarget()
{
    if (m_pFolderReadTarget)
        return m_pFolderReadTarget;
    m_pFolderReadTarget = std::make_shared<FolderReadTarget>();
    m_pFolderReadTarget->view = this;
    // The notice carries the mail's id only; the view looks it up on its own thread.
    if (IControlCenter* center = GetControlCenter())
        center->SetMailGoneListener([target = m_pFolderReadTarget](MailTaskResult result) {
            std::lock_guard<std::mutex> lock(target->lock);
            if (target->view && result.code == kTaskMailGone)
                target->view->PostToSelf(L"mv_mailgone",
                                         static_cast<WPARAM>(static_cast<uint32_t>(result.value)));
        });
    return m_pFolderReadTarget;
}

void CEmailWnd::OnMailGone(int32_t mailId)
{
    bool shown = false;
    {
        std::lock_guard<std::recursive_mutex> lock(m_csMailList);
        m_goneMailIds.insert(mailId);
        const int row = RowOfMail(mailId);
        if (row < 0)
            return;
        // The other selected rows keep their mails, though their row numbers move.
        std::vector<int> kept;
        if (m_pMailList)
            m_pMailList->SaveSelection(kept);
        std::vector<MailEnvelope> out;
        if (!TakeOutRows({row}, out))
            return;
        shown = m_emailID == mailId;
        if (m_pMailList && !shown)
            m_pMailList->RestoreSelection(kept);
    }
    // Unlike a delete, no row takes the shown mail's place: the engine
    // removed it, not the user, and a row selected now would be shown and
    // fetched as if the user had chosen it (mails the server no longer
    // holds would then leave one after another under the user's eyes).
    if (shown)
        ForgetShownMail();
    if (m_pMailList)
        m_pMailList->Invalidate();
}

bool CEmailWnd::ShownRowsPending()
{
    return m_bFolderReadAsked && m_strAwaitedAccount == CurrentAccount() && m_strAwaitedFolder == SelectedFolder();
}

bool CEmailWnd::SearchAfterRows(int mode)
{
    // A search now would find nothing, and the rows, when they came, would
    // show unfiltered under the search's words.
    if (!ShownRowsPending()) {
        // The search walks g_listFolderMail and puts its matches in the
        // rows: the shown folder moves there, unless an earlier search holds it.
        std::lock_guard<std::recursive_mutex> lock(m_csMailList);
        if (g_listFolderMail.empty()) {
            g_listFolderMail.swap(g_EmailEnvelopVector);
            g_EmailEnvelopVector.clear();
        }
        return false;
    }
    m_nSearchAfterRows = mode;
    m_strSearchAfterAccount = m_strAwaitedAccount;
    m_strSearchAfterFolder = m_strAwaitedFolder;
    return true;
}

void CEmailWnd::RunSearchAfterRows(const std::wstring& account, const std::wstring& folder)
{
    if (!m_nSearchAfterRows || account != m_strSearchAfterAccount || folder != m_strSearchAfterFolder)
        return;
    const int mode = std::exchange(m_nSearchAfterRows, 0);
    OnSearchClick(mode);
}

void CEmailWnd::OnFolderMailsRead(uint64_t token)
{
    // Whatever becomes of this answer, the receives waiting for it start.
    struct AfterRows
    {
        CEmailWnd* view;
        ~AfterRows() { view->StartReceivesAfterRows(); }
    } afterRows{this};
    std::unique_ptr<FolderMailsRecord> record = PendingFolderRecords().Take(token);
    if (!record)
        return;
    if (!m_bFolderReadAsked || record->account != m_strAwaitedAccount || record->folder != m_strAwaitedFolder)
        return;
    // The newest mails alone leave the read awaited: a search waits for the rest.
    if (!record->newestOnly)
        m_bFolderReadAsked = false;
    {
        // Another fill since the read was asked for: its rows are not the ones shown.
        std::lock_guard<std::recursive_mutex> lock(m_csMailList);
        if (m_nAwaitedFill != m_nFolderMailFill)
            return;
    }
    if (record->account != CurrentAccount() || record->folder != SelectedFolder() ||
        (m_bSearching && !m_bStopSearch))
        return;
    FillFolderMails(record->account, record->folder, &record->mails, record->digest, record->newestOnly);
    if (record->newestOnly) {
        std::lock_guard<std::recursive_mutex> lock(m_csMailList);
        m_nAwaitedFill = m_nFolderMailFill;
        return;
    }
    RunSearchAfterRows(record->account, record->folder);
}

void CEmailWnd::FillFolderMails(const std::wstring& account, const std::wstring& folder,
                                HeldMailList* read, uint64_t readDigest, bool newestOnly)
{
    IControlCenter* center = GetControlCenter();
    // The folder as the engine hands it over; its mails become the rows as they come.
    HeldMailList held;
    {
        std::lock_guard<std::recursive_mutex> lock(m_csMailList);
        // A receive refills the shown folder after each folder it finishes:
        // where the model's folder and the rows are as the last fill left
        // them, the rows stay.
        bool kept = false;
        uint64_t digest = 0;
        size_t unreadKept = SIZE_MAX; // of the rows kept, where counted on the way
        // The rows as they were, so that a refill to the same rows keeps the selection as it is.
        const size_t rowsBefore = g_EmailEnvelopVector.size();
        const int32_t firstBefore = rowsBefore ? g_EmailEnvelopVector.front().ID : 0;
        std::vector<int> savedIds;
        bool selectionTaken = false;
        auto takeSelection = [&] {
            if (!selectionTaken && m_pMailList)
                m_pMailList->SaveSelection(savedIds);
            selectionTaken = true;
        };
        // The rows go before the folder comes again: one copy of it at a time.
        auto dropRows = [&] {
            takeSelection();
            g_EmailEnvelopVector.clear();
        };
        const std::optional<int> names = RowNames(account);
        RowFill fill(held, m_goneMailIds, dropRows,
                     [names](const HeldMailList::Place& p) { return ListPlace(p.address, p.path, names); });
        ParkShownRows(account, folder, !folder.empty() && !read && center, takeSelection);
        if (!folder.empty() && !read && center) {
            if (m_goneMailIds.empty() && m_keptFill.model != 0 && m_keptFill.account == account &&
                m_keptFill.folder == folder && m_keptFill.names == names &&
                m_keptFill.sortColumn == g_nMailSortColumn && g_nMailSortColumn >= 0 &&
                g_nMailSortColumn < kMailColumnCount &&
                g_MailSortIndex[static_cast<size_t>(g_nMailSortColumn)].size() == g_EmailEnvelopVector.size())
                digest = m_keptFill.model;
            g_listFolderMail.clear();
            uint64_t changesMade = 0;
            const int changes = digest != 0 && m_keptFill.stamp != 0
                                    ? TakeFolderChanges(account, folder, *center, takeSelection, changesMade,
                                                        unreadKept)
                                    : 0;
            if (changes < 0)
                digest = 0;
            m_nFolderRowsMade += changesMade;
            if (changes > 0) {
                kept = true;
            } else {
            if (digest == 0)
                dropRows();
            held.into = &fill;
            bool answered = center->GetHeldMailsUnlessSame(account, folder, held, digest, kept);
            if (kept && m_keptFill.model != ShownRowsDigest()) {
                // The rows changed without the model: the folder again, whole.
                kept = false;
                digest = 0;
                dropRows();
                held.clear();
                answered = center->GetHeldMailsUnlessSame(account, folder, held, digest, kept);
            }
            held.into = nullptr;
            if (!answered) {
                held.clear();
                if (fill.Started())
                    g_EmailEnvelopVector.clear();
                fill.Reset();
            }
            if (kept)
                m_keptFill.stamp = held.stamp;
            }
        } else {
            g_listFolderMail.clear();
        }
        if (!kept)
            m_keptFill.model = 0;
        ++m_nFolderMailFill;
        m_nFolderRowsMade += fill.Made();
        bool saved = false;
        if (kept) {
            if (unreadKept == SIZE_MAX)
                ShownRowsDigest(&unreadKept);
            g_nUnreadCount = static_cast<int>(unreadKept);
            if (!g_EmailEnvelopVector.empty() && (g_EmailEnvelopVector.size() != rowsBefore ||
                                                  g_EmailEnvelopVector.front().ID != firstBefore))
                saved = true;
        } else if (!folder.empty()) {
            const bool modelRows = m_goneMailIds.empty();
            if (read) {
                dropRows();
                held = std::move(*read);
                read->clear();
                digest = readDigest;
                fill.Reset();
                fill.Reserve(held.mails.size());
                for (size_t i = 0; i < held.mails.size(); ++i)
                    fill.Put(std::move(held.mails[i]), held.placeOf[i]);
                held.clear();
            }
            // The rest of the folder still comes: it may hold them too.
            if (!newestOnly)
                m_goneMailIds.clear();
            if (!fill.Started())
                g_EmailEnvelopVector.clear();
            if (!g_EmailEnvelopVector.empty() && (g_EmailEnvelopVector.size() != rowsBefore || rowsBefore == 0 ||
                                                  g_EmailEnvelopVector.front().ID != firstBefore))
                saved = true;
            g_nUnreadCount = fill.Unread();
            // The rows are the folder's records as the model digested them.
            if (modelRows && digest != 0)
                m_keptFill = KeptFill{account, folder, digest, g_nMailSortColumn, held.stamp, names};
        }
        if (!folder.empty()) {
            int32_t older = -1;
            std::wstring selected;
            {
                std::lock_guard<std::mutex> hold(g_CurrentAccountNameLock);
                selected = g_SelectedFolderName;
            }
            if (!center || !center->GetFolderNumber(account, selected, older))
                older = -1;
            m_nOlderMailCount = older;
        } else {
            g_EmailEnvelopVector.clear();
            m_nOlderMailCount = -1;
        }
        const int n = static_cast<int>(g_EmailEnvelopVector.size());
        if (m_pMailList) {
            if (!kept) {
                m_pMailList->ResetSortIndexTables();
                m_pMailList->SortCurrentColumn(fill.Keys());
            }
            m_pMailList->ShowRows(n, m_nOlderMailCount >= 0);
            m_nRowsShown = n + (m_nOlderMailCount >= 0 ? 1 : 0);
            m_nRowsCreated = std::max(m_nRowsCreated, m_nRowsShown);
            if (saved)
                m_pMailList->RestoreSelection(savedIds);
        }
    }
    m_nTrayIcon = g_nUnreadCount > 0 ? 107 : 106;
    if (g_pfnSetTrayIcon)
        g_pfnSetTrayIcon(m_nTrayIcon);
    if (m_pMailList)
        m_pMailList->Invalidate();
}

void CEmailWnd::ParkShownRows(const std::wstring& account, const std::wstring& folder, bool restore,
                              const std::function<void()>& beforeChange)
{
    const std::optional<int> names = RowNames(account);
    auto fillOf = [&](const KeptFill& f) {
        return f.model != 0 && f.account == account && f.folder == folder && f.names == names;
    };
    if (fillOf(m_keptFill))
        return;
    // A search's rows are its matches, not the fill's.
    const bool shownKept = m_keptFill.model != 0 && g_listFolderMail.empty();
    const bool back = restore && fillOf(m_parkedRows.fill);
    if (!shownKept && !back)
        return;
    beforeChange();
    // Rows put aside keep no room beyond them (a fill's room outlives its rows).
    auto trim = [](std::vector<MailRow>& rows) {
        if (rows.capacity() / 2 > rows.size())
            rows.shrink_to_fit();
    };
    if (back) {
        SwapShownRows(m_parkedRows.rows);
        std::swap(m_keptFill, m_parkedRows.fill);
        if (!shownKept)
            m_parkedRows = ParkedRows();
        trim(m_parkedRows.rows.rows);
        return;
    }
    // The rows kept before go. This fill's rows take the larger room, theirs
    // or what the shown rows have beyond them: fresh pages cost more than the copy.
    std::vector<MailRow> room;
    room.swap(m_parkedRows.rows.rows);
    room.clear();
    m_parkedRows = ParkedRows();
    MailRowsState state;
    SwapShownRows(state);
    std::vector<MailRow>& shown = state.rows;
    if (shown.capacity() / 2 > shown.size() && shown.capacity() > room.capacity()) {
        std::vector<MailRow> rows(std::make_move_iterator(shown.begin()), std::make_move_iterator(shown.end()));
        shown.clear();
        room = std::move(shown);
        shown = std::move(rows);
    }
    g_EmailEnvelopVector.swap(room);
    m_parkedRows.rows = std::move(state);
    m_parkedRows.fill = std::exchange(m_keptFill, KeptFill());
}

int CEmailWnd::TakeFolderChanges(const std::wstring& account, const std::wstring& folder, IControlCenter& center,
                                 const std::function<void()>& beforeChange, uint64_t& made, size_t& unread)
{
    // More changes than this and a whole refill is about as quick.
    constexpr size_t kMostChanges = 256;
    size_t unreadBefore = 0;
    if (!DateTableSortedByKeys() || m_keptFill.model != ShownRowsDigest(&unreadBefore))
        return 0;
    uint64_t stamp = m_keptFill.stamp;
    HeldMailChanges changes;
    if (!center.GetHeldMailChanges(account, folder, stamp, changes) || changes.mails.size() > kMostChanges)
        return 0;
    auto& rows = g_EmailEnvelopVector;
    if (!changes.mails.empty()) {
        beforeChange();
        const uint32_t place = ListPlace(account, folder, m_keptFill.names);
        auto indexOf = [](int32_t id) {
            const int row = RowOfMail(id);
            return row < 0 ? -1 : EnvelopeIndexOfRow(row);
        };
        // Rows gone or moved out first; a row that keeps its place and date is changed where it is.
        std::vector<HeldMailChange*> put;
        for (HeldMailChange& c : changes.mails) {
            const int32_t v = indexOf(c.id);
            if (v >= 0 && c.held) {
                const size_t at = static_cast<size_t>(v);
                const int32_t next = at + 1 < rows.size() ? rows[at + 1].ID : 0;
                if (next == c.nextId && rows[at].DateKey() == c.mail.DateKey()) {
                    rows[at] = MailRow(std::move(c.mail), place);
                    ++made;
                    continue;
                }
            }
            if (v >= 0 && !TakeRowFromDateOrder(static_cast<size_t>(v)))
                return -1;
            if (c.held)
                put.push_back(&c);
        }
        // Then each mail before the one after it in the folder, once that one is a row.
        while (!put.empty()) {
            bool progress = false;
            for (auto it = put.begin(); it != put.end();) {
                HeldMailChange& c = **it;
                const int32_t before = c.nextId == 0 ? static_cast<int32_t>(rows.size()) : indexOf(c.nextId);
                if (before < 0) {
                    ++it;
                    continue;
                }
                if (!PutRowIntoDateOrder(static_cast<size_t>(before), MailRow(std::move(c.mail), place)))
                    return -1;
                ++made;
                progress = true;
                it = put.erase(it);
            }
            if (!progress)
                return -1;
        }
    }
    if (rows.size() != changes.folderSize)
        return -1;
    if (!changes.mails.empty())
        m_keptFill.model = ShownRowsDigest(&unreadBefore);
    m_keptFill.stamp = stamp;
    unread = unreadBefore;
    return 1;
}

void CEmailWnd::ClickSelectedFolderName()
{
    GetLogger(L"qvx")->Debug(L"CEmailWnd::ClickSelectedFolderName");
    std::wstring folder;
    {
        std::lock_guard<std::mutex> lock(g_CurrentAccountNameLock);
        folder = g_SelectedFolderName;
    }
    ShowFolderMails(folder);
}

void CEmailWnd::RefreshCurrentFolder()
{
    std::wstring folder;
    {
        std::lock_guard<std::mutex> lock(g_CurrentAccountNameLock);
        if (g_CurrentAccountName.empty() || g_SelectedFolderName.empty())
            return;
        folder = g_SelectedFolderName;
    }
    ShowFolderMails(folder);
}

void CEmailWnd::MarkShownMailRow()
{
    if (m_pMailList)
        m_pMailList->Invalidate();
}

int32_t CEmailWnd::LookupEnvelope(int row, bool* secure, int mode)
{
    std::wstring account, folder;
    const int32_t id = LookupEnvelopeLocked(row, secure, mode == 2 ? &account : nullptr, &folder);
    // The account's record is read under the tree lock, which is never taken
    // while the list lock is held (a worker holding the tree lock may wait
    // for the list).
    if (!account.empty()) {
        {
            std::lock_guard<std::mutex> hold(g_CurrentAccountNameLock);
            g_CurrentAccountName = account;
            g_SelectedFolderName = folder;
        }
        LoadCurrentAccountInfo();
    }
    return id;
}

int32_t CEmailWnd::LookupEnvelopeLocked(int row, bool* secure, std::wstring* account, std::wstring* folder)
{
    std::lock_guard<std::recursive_mutex> lock(m_csMailList);
    const int n = static_cast<int>(g_EmailEnvelopVector.size());
    if (row < 0) {
        row = m_pMailList ? m_pMailList->GetCurSel() : -1;
        if (row < 0 || row >= n)
            return -1;
    }
    if (row >= n)
        return -1;
    const int32_t pos = EnvelopeIndexOfRow(row);
    if (pos < 0 || pos >= n)
        return -1;
    const MailRow& mail = g_EmailEnvelopVector[pos];
    if (secure)
        *secure = mail.mMailType % 10 > 0;
    if (account && !mail.AccountAddress().empty()) {
        *account = mail.AccountAddress();
        *folder = mail.FolderPath();
    }
    return mail.ID;
}

int CEmailWnd::ConfirmLeaveReadOnceMail()
{
    if (m_nReadOnceMailID <= 0)
        return 0;
    const int answer = g_pfnMailViewMessageBox
                           ? g_pfnMailViewMessageBox(UIText[10308], m_hHostWnd, UIText[10348], 1)
                           : IDCANCEL;
    if (answer != IDOK)
        return 2;
    const std::wstring account = CurrentAccount();
    std::wstring folder;
    {
        std::lock_guard<std::mutex> lock(g_CurrentAccountNameLock);
        folder = g_SelectedFolderName;
    }
    IControlCenter* center = GetControlCenter();
    if (!center)
        return 2;
    center->DeleteSecFolder(account, folder, m_nReadOnceMailID);
    if (!center->DeleteEmail(account, m_nReadOnceMailID, folder))
        return 2;
    m_nReadOnceMailID = -5;
    ClearRightDetail();
    ClickSelectedFolderName();
    return 1;
}

void CEmailWnd::UpdateToolbar(int mode)
{
    if (!m_pManager)
        return;
    CPaintManagerUI& pm = *m_pManager;
    auto show = [&](const wchar_t* name, bool visible) {
        if (CControlUI* c = pm.FindControl(name))
            c->SetVisible(visible);
    };
    bool sentRow = false;
    if (m_pMailBoxTree && m_pMailBoxTree->GetCurSel() >= 0)
        if (CControlUI* row = m_pMailBoxTree->GetItemAt(m_pMailBoxTree->GetCurSel()))
            sentRow = row->GetName() == L"tree_sent_email";
    show(L"btnmailwithdral", m_pMailList && m_pMailList->GetCurSel() >= 0 && sentRow);
    if (mode >= 0 && mode <= 4) {
        const bool reply = mode == 0 || mode == 2;
        const bool forward = mode == 0;
        const bool act = mode <= 2;
        show(L"btnmailreceive", true);
        show(L"btnmailwrite", true);
        show(L"btnmailanswer", reply);
        show(L"btnmailanswera", reply);
        show(L"btnmailforward", forward);
        show(L"btnmaildelete", act);
        show(L"btnmailcloud", act);
    }
    if (g_strSafeCenterUser.empty() && g_CurAccountInfo.aEnterpriseContactsSerAddr.empty())
        show(L"btnmailcloud", false);
}
