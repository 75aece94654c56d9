/*
 * Fills the panel's list from three chained worker threads. CThreadListUpdate takes the newest
 * packet, picks a lister by view kind and sends rows to the host window in batches. Cloud folders
 * go on to CThreadCSDBSelect, which copies the packet and, when online, posts it to
 * CThreadHttpRequest; that one fetches the children, hands them to the panel and writes the cache.
 * Each worker's m_lock guards which packet it holds, and each packet's own lock guards its state
 * and cancel flag; where both are needed, m_lock is taken first. A worker's thread is stopped
 * before the worker it feeds is destroyed.
 */
#include "cloud/service/UlverinListWorkers.h"

#include "cloud/service/AccountMap.h"
#include "cloud/service/NetworkStatusWatcher.h"
#include "cloud/service/RecycleBinDb.h"
#include "cloud/service/SqliteCloudStorage.h"
#include "cloud/service/UlverinFileOps.h"
#include "cloud/service/UlverinHelpers.h"
#include "cloud/service/UlverinLocalFiles.h"
#include "cloud/service/UlverinRequestInterface.h"
#include "cloud/service/UlverinState.h"
#include "cloud/view/UlverinWnd.h"
#include "common/CppSQLite3.h"
#include "common/DataFolder.h"
#include "common/PathHelpers.h"
#include "common/StringConversion.h"
#include "platform/dui/WinUser.h"
#include "platform/win/Shell.h"

#include <sys/stat.h>

#include <climits>
#include <exception>
#include <functional>
#include <optional>

namespace {

std::wstring W(const std::string& text)
{
    return CommonFunction::Utf8ToUnicode(text);
}

// The locks of a packet, taken for one scope.
struct PacketHold
{
    explicit PacketHold(CUlverinPacketBase& p) : packet(p) { EnterCriticalSection(&packet.m_lock); }
    ~PacketHold() { LeaveCriticalSection(&packet.m_lock); }
    CUlverinPacketBase& packet;
};

// "acc|p|f-mybox" gives "acc". Without a bar find returns npos and the whole path comes back.
std::wstring BeforeFirstBar(const std::wstring& path)
{
    return path.substr(0, path.find(L'|'));
}

// "acc|p|f-mybox" gives "f-mybox", the folder ID of an access path.
std::wstring AfterLastBar(const std::wstring& path)
{
    size_t bar = path.rfind(L'|');
    return bar == std::wstring::npos ? path : path.substr(bar + 1);
}

bool Online()
{
    CNetworkStatusWatcher::GetInstance();
    DWORD flags = 0;
    return InternetGetConnectedState(&flags, 0) != FALSE;
}

// Polls done every 10 ms; on the user-interface thread sent messages are
// served meanwhile.
void WaitUntil(const std::function<bool()>& done)
{
    DuiWaitServingMessages(
        [&](DWORD slice) {
            // Tested before the sleep too, so that a condition already met costs no delay.
            if (done())
                return true;
            Sleep(slice < 10 ? slice : 10);
            return done();
        },
        INFINITE);
}

} // namespace

// The state and the cancel flag are left out: the copy has its own, and cancelling the original
// later does not reach it. No packet lock is taken here; both callers hold their worker's m_lock
// meanwhile.
void CPacketUpdateCloudStorage::CopyContentFrom(const CPacketUpdateCloudStorage& other)
{
    m_nResult = other.m_nResult;
    m_strAccount = other.m_strAccount;
    m_strFolderId = other.m_strFolderId;
    m_nViewKind = other.m_nViewKind;
    m_strDisplayPath = other.m_strDisplayPath;
    m_strAccessPath = other.m_strAccessPath;
    m_rows = other.m_rows;
}

// The states used here: 1 waiting to be taken, 2 being worked on, 0 done or handed on, 3 stopped.
// The value is a snapshot and may be out of date once the lock is released, so a decision that
// must hold together with a change needs a lock around both.
int PacketState(CUlverinPacketBase& packet)
{
    PacketHold hold(packet);
    return packet.m_nState;
}

bool PacketCancelled(CUlverinPacketBase& packet)
{
    PacketHold hold(packet);
    return packet.m_bCancel;
}

void SetPacketState(CUlverinPacketBase& packet, int state)
{
    PacketHold hold(packet);
    packet.m_nState = state;
}

// Raises the flag only; the state stays as it is. CThreadListUpdate turns the flag into state 3
// when it next looks, which is why CancelAndWait has to wait after calling this.
void CancelPacket(CUlverinPacketBase& packet)
{
    PacketHold hold(packet);
    packet.m_bCancel = true;
}

CUlverinListWorkerBase::CUlverinListWorkerBase(CUlverinWnd* view) : m_pView(view) {}

LRESULT CUlverinListWorkerBase::SendToHost(UINT msg, WPARAM wParam, LPARAM lParam)
{
    // A panel that is going away handles nothing more from its workers.
    if (m_bStopping || !m_pView || !m_pView->m_hHostWnd)
        return 0;
    // SendMessage returns only after the window has handled the message. Callers rely on this when
    // they pass the address of a local or of m_batch, and the worker stands still for as long as
    // the user-interface thread is busy.
    return SendMessage(m_pView->m_hHostWnd, msg, wParam, lParam);
}

void CUlverinListWorkerBase::StopListWorker()
{
    // Raised before StopWorker, so that a running loop leaves at its next test and SendToHost
    // sends nothing more. The derived destructors call this first-hand, while the members their
    // Run uses still exist.
    m_bStopping = true;
    StopWorker();
}

// ---- request worker

CThreadHttpRequest::CThreadHttpRequest(CUlverinWnd* view) : CUlverinListWorkerBase(view)
{
    BeginThread();
}

CThreadHttpRequest::~CThreadHttpRequest()
{
    {
        std::lock_guard<std::mutex> hold(m_lock);
        // Run takes only a packet in state 1, so a waiting one moved to 3 is no longer picked up.
        for (auto* p : {m_pending.get(), m_working.get()})
            if (p && (PacketState(*p) == 1 || PacketState(*p) == 2))
                SetPacketState(*p, 3);
    }
    // The running request was given the address of this flag. It is raised before the thread is
    // stopped, so that the stop need not wait for a whole listing.
    m_cancelRequest = true;
    StopListWorker();
}

bool CThreadHttpRequest::Post(const std::shared_ptr<CPacketUpdateCloudStorage>& packet)
{
    bool busy;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        // There is one waiting place, not a queue: a newer packet replaces one that Run has not
        // taken yet.
        m_pending = packet;
        SetPacketState(*packet, 1);
        // While a packet is at state 2 Run is still in its loop and looks at m_pending again
        // afterwards, so no wake-up is needed.
        busy = m_working && PacketState(*m_working) == 2;
    }
    if (!busy)
        Wake();
    return true;
}

void CThreadHttpRequest::Run()
{
    for (;;) {
        std::shared_ptr<CPacketUpdateCloudStorage> work;
        {
            std::lock_guard<std::mutex> hold(m_lock);
            // A packet stays in m_pending after it was taken, at state 0; without the test for
            // state 1 the loop would list it over and over.
            if (!m_pending || PacketState(*m_pending) != 1)
                return;
            // The work is done on a copy, so that Post can replace m_pending during a long request
            // without touching the packet in progress.
            work = std::make_shared<CPacketUpdateCloudStorage>();
            work->CopyContentFrom(*m_pending);
            SetPacketState(*m_pending, 0);
            // Set together with state 2 under m_lock, so that Post cannot see the waiting packet
            // taken and no work in progress.
            m_working = work;
            SetPacketState(*work, 2);
        }
        if (m_bStopping)
            return;
        CloudFileCache folder;
        const std::string access = WideToUtf8(work->m_strAccessPath);
        // The folder's own cached row supplies the rid for the request. The outcome is not tested:
        // the listing is asked for without a cached row too.
        CSqliteCloudStorage::SelectRowByAccessPath(folder, access);
        CUlverinRequestInterface request(work->m_strAccount);
        request.SetCancelFlag(&m_cancelRequest);
        const std::string display = WideToUtf8(work->m_strDisplayPath);
        // The list gets the compact records, made one node at a time, and
        // shows them while the cache is written from the answer's text
        // (operations on the cache wait for that write): the whole nodes'
        // records never exist all at once.
        auto shared = std::make_shared<const CloudListedNode::Folder>(CloudListedNode::Folder{access, display});
        std::string answer;
        std::vector<CloudListedNode> rows;
        // The first callback adds a row for each child delivered; the second empties the rows, so
        // that children delivered after it do not stand beside those from before.
        work->m_nResult = request.GetChildren(
                              work->m_strFolderId, W(folder.m_info.rid), L"all", answer,
                              [&](const CCloudFileInfo& child) { rows.emplace_back(child, shared); },
                              [&] { rows.clear(); })
                              ? 1
                              : 0;
        // A listing that failed halfway hands over no rows, rather than a part that would look
        // like the whole folder.
        if (!work->m_nResult)
            rows.clear();
        {
            std::lock_guard<std::mutex> hold(m_lock);
            work->m_rows = std::move(rows);
        }
        if (m_bStopping)
            return;
        // A failed listing leaves the cache as it was.
        std::optional<CSqliteCloudStorage::CListingWrite> write;
        // The answer's text is moved into the write and must not be read after this. The write is
        // begun before the panel hears of the rows and ended by the reset after the send.
        if (work->m_nResult)
            write.emplace(std::move(answer), access, display, work->m_nViewKind);
        // From here a Post that comes in during the send sees no work in progress and wakes the
        // thread. Should the loop's next turn take that packet first, the wake-up finds it at
        // state 0 and Run returns.
        SetPacketState(*work, 0);
        // The message carries a plain pointer to the packet; work keeps it alive until the send
        // returns.
        SendToHost(UM_CHILDREN_RESULT, reinterpret_cast<WPARAM>(work.get()), 1);
        // Written through even when the worker is being stopped: the panel
        // has shown the rows. The next listing is written after this one.
        write.reset();
    }
}

// ---- select worker

CThreadCSDBSelect::CThreadCSDBSelect(CUlverinWnd* view) : CUlverinListWorkerBase(view)
{
    BeginThread();
}

CThreadCSDBSelect::~CThreadCSDBSelect()
{
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (m_pending && (PacketState(*m_pending) == 1 || PacketState(*m_pending) == 2))
            SetPacketState(*m_pending, 3);
    }
    // The thread creates m_pRequest and posts to it, so it is stopped before that worker is
    // destroyed.
    StopListWorker();
    m_pRequest.reset();
}

bool CThreadCSDBSelect::Post(const std::shared_ptr<CPacketUpdateCloudStorage>& packet)
{
    {
        std::lock_guard<std::mutex> hold(m_lock);
        // As in the request worker, a newer packet takes the place of one not yet taken.
        m_pending = packet;
        SetPacketState(*packet, 1);
    }
    Wake();
    return true;
}

void CThreadCSDBSelect::Run()
{
    for (;;) {
        auto work = std::make_shared<CPacketUpdateCloudStorage>();
        {
            std::lock_guard<std::mutex> hold(m_lock);
            if (!m_pending || PacketState(*m_pending) != 1)
                return;
            work->CopyContentFrom(*m_pending);
            // State 0 says that the packet was taken, not that the folder was listed.
            // HandCloudFolder waits for just this and then goes on; the rows arrive later from the
            // request worker.
            SetPacketState(*m_pending, 0);
        }
        if (m_bStopping)
            return;
        // Made at the first packet, on this thread, and kept for the later ones.
        if (!m_pRequest)
            m_pRequest = std::make_unique<CThreadHttpRequest>(m_pView);
        // Offline the packet is dropped: the list keeps what the cache showed.
        if (Online())
            m_pRequest->Post(work);
    }
}

// ---- list-update worker

CThreadListUpdate::CThreadListUpdate(CUlverinWnd* view) : CUlverinListWorkerBase(view)
{
    DebugTraceA("ListUpdateThread: BeginThread () %d \n", static_cast<int>(GetCurrentThreadId()));
    if (!BeginThread())
        DebugTraceA("ListUpdateThread Begin Failed! \n");
}

CThreadListUpdate::~CThreadListUpdate()
{
    {
        std::lock_guard<std::mutex> hold(m_lock);
        // Only cancelled, not set to 3: the thread may be in the middle of a listing and ends the
        // packet itself at its next test.
        if (m_current && (PacketState(*m_current) == 1 || PacketState(*m_current) == 2))
            CancelPacket(*m_current);
    }
    StopListWorker();
    m_pSelect.reset();
    // Comes after the thread was stopped, since m_batch is used without a lock.
    FreeBatch();
}

bool CThreadListUpdate::PostPacket(const std::shared_ptr<CListUpdatePacket>& packet)
{
    {
        std::lock_guard<std::mutex> hold(m_lock);
        // The newest request wins. The earlier packet is cancelled even while it is being listed,
        // and Run reads m_current afresh when it is woken. The packet stays in place even when
        // false is returned because the event is missing or could not be set.
        if (m_current)
            CancelPacket(*m_current);
        m_current = packet;
    }
    return m_hWakeEvent && SetEvent(m_hWakeEvent);
}

void CThreadListUpdate::CancelAndWait()
{
    std::shared_ptr<CListUpdatePacket> packet;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        // The shared pointer keeps the packet alive during the wait, even if PostPacket replaces
        // it. The wait runs without m_lock, which Run needs to take its packet.
        packet = m_current;
    }
    if (!packet)
        return;
    int state = PacketState(*packet);
    if (state != 1 && state != 2)
        return;
    CancelPacket(*packet);
    // A packet the worker has not taken yet is never taken: wait only for
    // one that is being worked on. The wait serves sent messages, since the
    // worker may be inside a send to this thread.
    WaitUntil([&] {
        // States 0 and 3 end the wait. A packet at state 1 ends it only when there is no thread;
        // otherwise Run finds the cancel flag and moves the packet to 3.
        int s = PacketState(*packet);
        return s == 0 || s == 3 || (s == 1 && !m_hThread);
    });
}

bool CThreadListUpdate::IsIdle()
{
    std::lock_guard<std::mutex> hold(m_lock);
    // A cancelled packet counts as busy until the worker has moved it to state 3.
    return !m_current || PacketState(*m_current) == 0 || PacketState(*m_current) == 3;
}

// Not a plain question: when the answer is yes it also moves the packet to state 3, under the same
// lock, which releases a waiter in CancelAndWait. A lister that gets true has to return without
// adding lines.
bool CThreadListUpdate::Stopped(CListUpdatePacket& packet)
{
    PacketHold hold(packet);
    if (packet.m_bCancel || m_bStopping) {
        packet.m_nState = 3;
        return true;
    }
    return false;
}

namespace {
// Shared by all list-update workers; atomic because it may be set while a worker's thread reads
// it.
std::atomic<void (*)(int)> g_lineHook{nullptr};
} // namespace

void CThreadListUpdate::SetLineHookForTesting(void (*hook)(int viewKind))
{
    g_lineHook = hook;
}

// Takes ownership of the line. The caller must not touch it afterwards: when it completes a batch,
// the batch has been sent and the line has been taken by the panel or deleted on return.
void CThreadListUpdate::AddLine(ListRowData* line, CListUpdatePacket& packet)
{
    m_batch.push_back(line);
    // Loaded once, so that the pointer tested is the one called even if the hook is changed in
    // between.
    if (auto hook = g_lineHook.load())
        hook(packet.m_nViewKind);
    // The batch is emptied after each send, so this holds each time kBatch lines have gathered.
    if (m_batch.size() % kBatch == 0) {
        SendToHost(UM_LIST_ROWS, static_cast<WPARAM>(packet.m_nViewKind), reinterpret_cast<LPARAM>(&m_batch));
        // The panel empties the batch of the lines it takes; what it did not
        // take (no panel, or one not ready) stays the worker's.
        FreeBatch();
    }
}

void CThreadListUpdate::FreeBatch()
{
    for (ListRowData* line : m_batch)
        delete line;
    m_batch.clear();
}

void CThreadListUpdate::ReportFailure()
{
    // The box belongs to the user-interface thread.
    if (m_pView && !m_bStopping)
        m_pView->RunOnUiThread([] { UlverinMessageBox(UlverinText(356), nullptr, UlverinText(355), 0); });
}

// Sends the incomplete last batch. The result tells the lister whether to go on: false means
// stopped, with the lines freed, and neither a next pass nor a failure message should follow. An
// empty batch is not sent, but the stop is still tested.
bool CThreadListUpdate::FlushBatch(CListUpdatePacket& packet)
{
    if (m_batch.empty())
        return !Stopped(packet);
    if (Stopped(packet)) {
        FreeBatch();
        return false;
    }
    SendToHost(UM_LIST_ROWS, static_cast<WPARAM>(packet.m_nViewKind), reinterpret_cast<LPARAM>(&m_batch));
    FreeBatch();
    return true;
}

void CThreadListUpdate::Run()
{
    std::shared_ptr<CListUpdatePacket> packet;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        packet = m_current;
    }
    if (!packet)
        return;
    {
        PacketHold hold(*packet);
        // Cancelled before it was taken: the packet ends here and the list keeps its columns and
        // rows. The test and the change to state 2 share one lock, so that no cancel falls between
        // them unseen.
        if (packet->m_bCancel) {
            packet->m_nState = 3;
            return;
        }
        packet->m_nState = 2;
    }
    CListUpdatePacket& p = *packet;
    const int kind = p.m_nViewKind;
    // The send returns once the panel has handled it, so the columns are set before the first rows
    // arrive.
    auto columns = [&](int columnKind) { SendToHost(UM_LIST_COLUMNS, static_cast<WPARAM>(columnKind), 0); };
    try {
        switch (kind) {
        case 0:
            columns(0);
            break;
        case 1:
            columns(1);
            ListLargeAttachments(p);
            break;
        case 3:
        case 6:
        case 7:
            columns(kind);
            ListLocalFolder(p);
            break;
        case 4:
            columns(kind);
            ListRecycleBin(p);
            break;
        case 5:
            columns(kind);
            ListDrives(p);
            break;
        case 10:
            columns(kind);
            ListAccounts(p);
            break;
        case 11:
            columns(kind);
            ListAccount(p);
            break;
        case 12:
            columns(kind);
            ListPersonalRoots(p);
            break;
        case 13:
            columns(kind);
            ListEnterpriseRoots(p);
            break;
        case 14:
        case 15:
        case 16:
        case 17:
        case 18:
        case 19:
            // Sends its own columns, since the column kind can differ from the view kind.
            HandCloudFolder(p);
            break;
        default:
            break;
        }
    } catch (const std::exception&) {
        // The lines read before the failure are still shown.
        FlushBatch(p);
        ReportFailure();
    }
    // A listing stopped between two lines leaves the ones it had not handed
    // over: they go with it, never into the next listing's first batch.
    FreeBatch();
    std::wstring access = p.m_strAccessPath;
    SendToHost(UM_SHOW_LOCATION_CAPTION, 0, reinterpret_cast<LPARAM>(&access));
    // The cached rows replace the list (and its selection): the packet is
    // not idle before they are shown, so that nothing takes the list as done.
    // Offline before the watcher has told the panel, the select worker has
    // dropped the request all the same: the cache is all there is to show.
    if (g_nLoginStartCount == 0 || !Online()) {
        // This message carries a pointer to a UTF-8 std::string, while the caption message above
        // carries one to a std::wstring; the receiver has to read each as the type it was sent as.
        std::string narrow = WideToUtf8(p.m_strAccessPath);
        SendToHost(UM_LIST_FROM_CACHE, static_cast<WPARAM>(kind), reinterpret_cast<LPARAM>(&narrow));
    }
    {
        PacketHold hold(p);
        // A packet cancelled late still ends, so that a waiter sees it leave.
        p.m_nState = p.m_bCancel ? 3 : 0;
    }
}

namespace {

std::wstring WriteTimeText(const std::wstring& path)
{
    LocalFileInfo info(path);
    return info.GetWriteTimeText();
}

} // namespace

void CThreadListUpdate::ListLocalFolder(CListUpdatePacket& p)
{
    std::wstring folder = p.m_strAccessPath;
    // PATH_MAX counts bytes with the terminator, so the path is measured as UTF-8. An empty or
    // overlong path gives an empty list, not a failure.
    if (folder.empty() || WideToUtf8(folder).size() >= PATH_MAX)
        return;
    // The first pass lists folders, the second files, so that folders stand first. Each pass
    // flushes its batch: the folders are shown before the files are read.
    for (int pass = 0; pass < 2; ++pass) {
        bool folders = pass == 0;
        std::vector<std::wstring> entries = folders ? ListSubdirectories(folder) : ListFiles(folder);
        for (const std::wstring& path : entries) {
            if (Stopped(p))
                return;
            auto* line = new ListRowData;
            std::wstring name = GetFileNameW(path);
            line->m_strSecondPath = name;
            line->m_strName = name;
            line->m_strColumn1 = WriteTimeText(path);
            if (folders) {
                line->m_strIcon = L"Ulverin/UlverinWnd/folder.png";
                // Text 148 is the type of a folder; ListRecycleBin tells folders from files by
                // comparing with the same text. The size column stays empty for folders.
                line->m_strColumn2 = UlverinText(148);
            } else {
                LocalFileItem item(path);
                line->m_strIcon = GetCachedShellIconPath(name, false);
                line->m_strColumn2 = item.GetTypeName();
                line->m_strColumn3 = item.GetSizeText();
            }
            AddLine(line, p);
        }
        if (!FlushBatch(p))
            return;
    }
}

void CThreadListUpdate::ListRecycleBin(CListUpdatePacket& p)
{
    std::wstring prefix;
    // An account folder that is no safe path component leaves the prefix empty, and the old paths
    // are then shown in full.
    if (IsSafePathComponent(p.m_strAccountFolder))
        prefix = PathJoinW(PathJoinW(p.m_strDataDrive, p.m_strAccountFolder), L"PersonalFolder");
    // A read that fails partway still lists the records it returned; the message follows after the
    // last batch, and only if the listing was not stopped.
    bool failed = false;
    for (const RecycleBinRecord& r : SelectAllRecycleBinRows(&failed)) {
        if (Stopped(p))
            return;
        auto* line = new ListRowData;
        // The GUID goes into the first path, since two deleted items can share a name.
        line->m_strFirstPath = r.m_strGuid;
        line->m_strSecondPath = r.m_strName;
        line->m_strName = r.m_strName;
        line->m_strIcon =
            r.m_strType == UlverinText(148) ? L"Ulverin/UlverinWnd/folder.png" : GetCachedShellIconPath(r.m_strName, false);
        // The personal folder reads as text 158.
        line->m_strColumn1 = r.m_strOldPath;
        // With the prefix "/d/acc/PersonalFolder" the old path "/d/acc/PersonalFolder/a.txt" is
        // shown as text 158 followed by "/a.txt".
        if (!prefix.empty() && r.m_strOldPath.compare(0, prefix.size(), prefix) == 0)
            line->m_strColumn1 = UlverinText(158) + r.m_strOldPath.substr(prefix.size());
        line->m_strColumn2 = r.m_strDeleteTime;
        line->m_strColumn3 = r.m_strSize;
        line->m_strColumn4 = r.m_strType;
        line->m_strColumn5 = r.m_strLastWriteTime;
        AddLine(line, p);
    }
    if (FlushBatch(p) && failed)
        ReportFailure();
}

void CThreadListUpdate::ListDrives(CListUpdatePacket& p)
{
    for (const LocalDriveInfo& d : ListLocalDrives()) {
        if (Stopped(p))
            return;
        auto* line = new ListRowData;
        line->m_strSecondPath = d.m_strRoot;
        line->m_strIcon = d.m_strIcon;
        line->m_strName = d.m_strLabel;
        line->m_strColumn1 = d.m_strType;
        line->m_strColumn2 = d.m_strTotal;
        line->m_strColumn3 = d.m_strFree;
        AddLine(line, p);
    }
    FlushBatch(p);
}

void CThreadListUpdate::ListAccounts(CListUpdatePacket& p)
{
    // Names and login states were put into the packet beforehand, so the loop needs no lock on the
    // live accounts. The order is that of the names; a name without a login state is left out.
    for (const std::wstring& name : p.m_vecAccountNames) {
        if (Stopped(p))
            return;
        auto state = p.m_mapLoginStates.find(name);
        if (state == p.m_mapLoginStates.end())
            continue;
        std::wstring text = name;
        // State 0 appends text 316 and state 2 text 315; with another state the name stands alone.
        // The appended text is part of the first path too, not only of the caption.
        if (state->second == 0)
            text += UlverinText(316);
        else if (state->second == 2)
            text += UlverinText(315);
        auto* line = new ListRowData;
        line->m_strFirstPath = text;
        line->m_strName = text;
        line->m_strIcon = L"Ulverin/UlverinWnd/CloudAccount.png";
        AddLine(line, p);
    }
    FlushBatch(p);
}

void CThreadListUpdate::ListAccount(CListUpdatePacket& p)
{
    // The access path is the account name itself here; an account without a login state gets no
    // row.
    if (!p.m_mapLoginStates.count(p.m_strAccessPath))
        return;
    auto* line = new ListRowData;
    line->m_strFirstPath = p.m_strDisplayPath + L"\\" + UlverinText(102);
    // For the account "acc" this is "acc|p". The display path above is joined with a backslash,
    // the access path with a bar.
    line->m_strSecondPath = p.m_strAccessPath + L"|p";
    line->m_strIcon = L"Ulverin/UlverinWnd/CloudStorageP.png";
    line->m_strName = UlverinText(102);
    AddLine(line, p);
    FlushBatch(p);
}

void CThreadListUpdate::ListPersonalRoots(CListUpdatePacket& p)
{
    // Holds text numbers, not texts, so that each caption is looked up when the list is made.
    static const struct
    {
        const wchar_t* id;
        const wchar_t* icon;
        int text;
    } roots[] = {{L"f-mybox", L"Ulverin/UlverinWnd/CloudMyBox.png", 103},
                 {L"f-myshare", L"Ulverin/UlverinWnd/CloudMyShare.png", 104},
                 {L"f-transferstation", L"Ulverin/UlverinWnd/CloudTransStation.png", 105},
                 {L"f-recycle", L"Ulverin/UlverinWnd/CloudRecycle.png", 106}};
    for (const auto& r : roots) {
        auto* line = new ListRowData;
        // With the access path "acc|p" the first row gets "acc|p|f-mybox", which BeforeFirstBar
        // and AfterLastBar later split into account and folder ID.
        line->m_strFirstPath = p.m_strAccessPath + L"|" + r.id;
        line->m_strIcon = r.icon;
        line->m_strName = UlverinText(r.text);
        AddLine(line, p);
    }
    FlushBatch(p);
}

void CThreadListUpdate::ListEnterpriseRoots(CListUpdatePacket& p)
{
    std::vector<CloudFileCache> rows;
    // Reads the cache, not the service: for the account "acc" the children of "acc|e".
    CSqliteCloudStorage::SelectChildren(WideToUtf8(BeforeFirstBar(p.m_strAccessPath)) + "|e", rows);
    // Points into rows, which must not change while root is in use.
    const CloudFileCache* root = nullptr;
    for (const CloudFileCache& r : rows)
        if (r.m_info.id == "f-enterprisefolder")
            root = &r;
    // Without the enterprise folder in the cache neither row is added, the recycle row included.
    if (!root)
        return;
    auto* first = new ListRowData;
    first->m_strFirstPath = p.m_strAccessPath + L"|f-enterprisefolder";
    first->m_strIcon = L"Ulverin/UlverinWnd/CloudStorageE.png";
    // This name comes from the cached node, while the recycle row below has a fixed caption.
    first->m_strName = W(root->m_info.name);
    AddLine(first, p);
    auto* second = new ListRowData;
    second->m_strFirstPath = p.m_strAccessPath + L"|f-recycle-enterprise";
    second->m_strIcon = L"Ulverin/UlverinWnd/CloudRecycle.png";
    second->m_strName = UlverinText(108);
    AddLine(second, p);
    FlushBatch(p);
}

void CThreadListUpdate::ListLargeAttachments(CListUpdatePacket& p)
{
    EnsureGdiplusStarted();
    std::wstring database = CommonFunction::Utf8ToUnicode(GetDataFolderA() + "VorUzur.sqlite");
    bool failed = false;
    // The records are borrowed from the recycle bin and hold other things here: m_strGuid the file
    // name, m_strOldPath the subject, m_strName the sender, m_strDeleteTime the date,
    // m_strLastWriteTime the mail ID and m_strType the index. ReadMailAttachments fills them in
    // the same way, so the two must change together.
    for (const RecycleBinRecord& r : ReadMailAttachments(database, p.m_strAccountFolder, &failed)) {
        if (Stopped(p))
            return;
        std::string size = WideToUtf8(r.m_strSize.substr(0, 260));
        int64_t bytes = StringToInt64(size);
        auto* line = new ListRowData;
        // Mail ID, index and file name: attachment 2 of mail 12 gives "12|2|a.pdf", which tells
        // apart files of the same name.
        line->m_strFirstPath = r.m_strLastWriteTime + L"|" + r.m_strType + L"|" + r.m_strGuid;
        line->m_strSecondPath = r.m_strGuid;
        line->m_strIcon = GetCachedShellIconPath(r.m_strGuid, false);
        line->m_strName = r.m_strGuid;
        line->m_strColumn1 = r.m_strOldPath;
        line->m_strColumn2 = r.m_strName;
        line->m_strColumn3 = r.m_strDeleteTime;
        // A size text that is no number was read as 0; a negative one is cut to 0 before the cast
        // to unsigned.
        line->m_strColumn4 = FormatSizeKB(bytes < 0 ? 0 : static_cast<uint64_t>(bytes));
        AddLine(line, p);
    }
    if (FlushBatch(p) && failed)
        ReportFailure();
}

void CThreadListUpdate::HandCloudFolder(CListUpdatePacket& p)
{
    std::wstring folderId = AfterLastBar(p.m_strAccessPath);
    // Kind 17 keeps its own columns only at the share root: "acc|p|f-myshare" gives 17, while a
    // folder below it, "acc|p|f-myshare|123", gives 16. The cloud packet still carries the
    // unchanged view kind.
    int columnKind = p.m_nViewKind == 17 && folderId != L"f-myshare" ? 16 : p.m_nViewKind;
    SendToHost(UM_LIST_COLUMNS, static_cast<WPARAM>(columnKind), 0);
    // Made at the first cloud folder and kept; a user who opens none never starts the two further
    // threads.
    if (!m_pSelect)
        m_pSelect = std::make_unique<CThreadCSDBSelect>(m_pView);
    auto cloud = std::make_shared<CPacketUpdateCloudStorage>();
    cloud->m_strAccount = BeforeFirstBar(p.m_strAccessPath);
    cloud->m_strFolderId = folderId;
    cloud->m_nViewKind = p.m_nViewKind;
    cloud->m_strDisplayPath = p.m_strDisplayPath;
    cloud->m_strAccessPath = p.m_strAccessPath;
    // The last test before the packet leaves this worker.
    if (Stopped(p))
        return;
    m_pSelect->Post(cloud);
    // Waits until the select worker has taken the packet, not until the rows are there, so this
    // worker is free again while the request runs. A stop ends the wait early; the shared pointers
    // keep the packet alive for both sides.
    while (PacketState(*cloud) != 0) {
        if (Stopped(p)) {
            CancelPacket(*cloud);
            return;
        }
        Sleep(10);
    }
}

// ---- mail attachments

std::vector<RecycleBinRecord> ReadMailAttachments(const std::wstring& databasePath, const std::wstring& accountFolder,
                                                  bool* failed)
{
    std::vector<RecycleBinRecord> out;
    struct stat st;
    std::string path = WideToUtf8(databasePath);
    // Tested before the open, so that a missing database is an empty list and not a failure.
    if (stat(path.c_str(), &st) != 0)
        return out;
    CppSQLite3DB db;
    if (db.open(path.c_str()) != SQLITE_OK) {
        if (failed)
            *failed = true;
        return out;
    }
    // Waits up to a minute for a lock held by another connection before a statement fails.
    db.setBusyTimeout(60000);
    // "BindUser" stands for addresses bound to no account, whose aWdActUID is NULL. That needs IS
    // NULL, as "=" matches no NULL in SQL. Only the other form has the parameter ?1, so the bind
    // below is skipped in this case.
    bool unbound = accountFolder == L"BindUser";
    std::string sql =
        "SELECT ID, mCreateDate, mSubject, mFrom, mAttachmentList FROM Email WHERE mMailType = 0 AND mAccountID IN "
        "(SELECT ID FROM Account WHERE aEmailAddress IN (SELECT aEmailAddress FROM BindEmail WHERE ";
    sql += unbound ? "aWdActUID IS NULL" : "aWdActUID = ?1";
    sql += ")) ORDER BY mCreateDate DESC;";
    try {
        CppSQLite3Transaction transaction(db);
        CppSQLite3Statement st = db.compileStatement(sql.c_str());
        if (!unbound)
            st.bind(1, WideToUtf8(accountFolder));
        for (CppSQLite3Query q = st.execQuery(); !q.eof(); q.nextRow()) {
            std::wstring id = W(q.getStringField(0));
            std::wstring date = W(q.getStringField(1));
            std::wstring subject = W(q.getStringField(2));
            std::wstring from = W(q.getStringField(3));
            std::wstring list = W(q.getStringField(4));
            // Counts each entry from 1, also those skipped below: in "a.pdf|10;x;b.pdf|20" the
            // second file gets index 3, its place in the list and not among the files shown.
            int position = 0;
            for (const std::wstring& entry : CommonFunction::tsplit(list, L";")) {
                ++position;
                std::vector<std::wstring> fields = CommonFunction::tsplit(entry, L"|");
                RecycleBinRecord r;
                // Three fields carry their own index: "5|a.pdf|1200" is index 5, name and size.
                // Two fields are name and size, and the position serves as index. Entries of
                // another shape are skipped.
                if (fields.size() == 3) {
                    r.m_strType = fields[0];
                    r.m_strGuid = fields[1];
                    r.m_strSize = fields[2];
                } else if (fields.size() == 2) {
                    r.m_strType = std::to_wstring(position);
                    r.m_strGuid = fields[0];
                    r.m_strSize = fields[1];
                } else {
                    continue;
                }
                // name, subject, sender, date, size, mail ID, index
                r.m_strOldPath = subject;
                r.m_strName = from;
                r.m_strDeleteTime = date;
                r.m_strLastWriteTime = id;
                out.push_back(r);
            }
        }
        transaction.commit();
    } catch (const CppSQLite3Exception& e) {
        // The records gathered before the error are still returned; failed tells the caller that
        // the list may be incomplete.
        DebugTraceA("mail attachments: %s\n", e.errorMessage());
        if (failed)
            *failed = true;
    }
    return out;
}
