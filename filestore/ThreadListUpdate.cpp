/*
 * Lists one location at a time on a long-lived worker thread and streams its rows to the host
 * window. PostPacket makes a packet current and sets the wake event; DoTask then runs
 * ProcessPacket, which picks a lister by the packet's kind. Listers collect rows in m_batch
 * through AddRow and send the remainder with Flush. m_lock guards which packet is current, and the
 * packet's own lock guards its state and cancel flag; where both are held, m_lock is taken first.
 */
#include "filestore/ThreadListUpdate.h"

#include "filestore/AttachmentCentre.h"
#include "filestore/RecycleBinRows.h"
#include "filestore/TamsickTexts.h"
#include "filestore/TmFiles.h"

#include "common/PathHelpers.h"
#include "common/StringConversion.h"
#include "platform/dui/WinUser.h"
#include "platform/win/Files.h"
#include "platform/win/Kernel.h"
#include "platform/win/Sync.h"

#include <dirent.h>
#include <sys/stat.h>


#include <map>
#include <vector>

CThreadListUpdate::CThreadListUpdate(HWND host) : m_hHost(host)
{
    // The event resets itself, so several posts before the worker wakes become one wake. That is
    // enough, because ProcessPacket takes the current packet and not a queue of them.
    m_hWakeEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!m_hWakeEvent || !BeginThread())
        DebugTraceA("ListUpdateThread Begin Failed! \n");
}

CThreadListUpdate::~CThreadListUpdate()
{
    {
        // Both locks are released before the wait for the thread's end, since the worker takes
        // them itself and could otherwise never finish.
        std::lock_guard<std::mutex> hold(m_lock);
        if (m_pCurrent) {
            std::lock_guard<std::mutex> p(m_pCurrent->lock);
            if (m_pCurrent->state == kPacketQueued || m_pCurrent->state == kPacketRunning)
                m_pCurrent->cancel = true;
        }
    }
    // Stop is set before wake, so a worker woken by the second event already finds the first one
    // set and leaves DoTask.
    SetEvent(m_hStopEvent);
    SetEvent(m_hWakeEvent);
    // The owner deletes the worker only after its thread has ended.
    WaitThreadEnd(INFINITE);
    // The event and the batch are released last, because the running thread waits on one and fills
    // the other.
    CloseHandle(m_hWakeEvent);
    FreeBatch();
}

bool CThreadListUpdate::PostPacket(const std::shared_ptr<CListUpdatePacket>& packet)
{
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (m_pCurrent) {
            std::lock_guard<std::mutex> p(m_pCurrent->lock);
            // Only the flag is set here; the worker changes the state when it next looks, and this
            // call does not wait for that.
            m_pCurrent->cancel = true;
        }
        m_pCurrent = packet;
    }
    return SetEvent(m_hWakeEvent) != FALSE;
}

void CThreadListUpdate::CancelAndWait()
{
    // This copy keeps the packet alive and lets the wait run without m_lock, which the worker and
    // PostPacket need.
    std::shared_ptr<CListUpdatePacket> packet;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (!m_pCurrent)
            return;
        std::lock_guard<std::mutex> p(m_pCurrent->lock);
        if (m_pCurrent->state == kPacketQueued || m_pCurrent->state == kPacketRunning) {
            m_pCurrent->cancel = true;
            packet = m_pCurrent;
        }
    }
    if (!packet)
        return;
    // A plain blocking wait could deadlock on the host window's thread: the worker may be inside
    // SendMessage, waiting for that same thread to handle its rows.
    HANDLE thread = m_hThread;
    DuiWaitServingMessages(
        [&](DWORD slice) {
            {
                // A change of state signals no event, so it is polled. The wait on the thread
                // handle below, at most 10 ms a turn, is the pause between two looks.
                std::lock_guard<std::mutex> p(packet->lock);
                if (packet->state == kPacketCancelled || packet->state == kPacketDone)
                    return true;
            }
            // A worker that has ended leaves a queued packet behind.
            if (WaitForSingleObject(thread, slice > 10 ? 10 : slice) == WAIT_OBJECT_0) {
                std::lock_guard<std::mutex> p(packet->lock);
                if (packet->state == kPacketQueued)
                    packet->state = kPacketCancelled;
                return true;
            }
            return false;
        },
        INFINITE);
}

bool CThreadListUpdate::IsIdle()
{
    std::lock_guard<std::mutex> hold(m_lock);
    if (!m_pCurrent)
        return true;
    std::lock_guard<std::mutex> p(m_pCurrent->lock);
    return m_pCurrent->state == kPacketDone || m_pCurrent->state == kPacketCancelled;
}

int CThreadListUpdate::DoTask()
{
    for (;;) {
        const DWORD r = WaitForSingleObject(m_hWakeEvent, INFINITE);
        if (WaitForStop(0) == 0)
            break;
        if (r != WAIT_OBJECT_0)
            break;
        ProcessPacket();
    }
    return 0;
}

bool CThreadListUpdate::Cancelled(CListUpdatePacket& packet)
{
    // A stop of the whole thread counts as a cancel of the packet. It is stored in the flag, so
    // that later checks which read only the flag, as in Flush, give the same answer.
    std::lock_guard<std::mutex> p(packet.lock);
    if (packet.cancel || WaitForStop(0) == 0) {
        packet.cancel = true;
        packet.state = kPacketCancelled;
        return true;
    }
    return false;
}

void CThreadListUpdate::Send(UINT msg, WPARAM wParam, LPARAM lParam)
{
    // Nothing reaches a panel that is being torn down.
    if (WaitForStop(0) != 0)
        ::SendMessage(m_hHost, msg, wParam, lParam);
}

void CThreadListUpdate::AddRow(CListUpdatePacket& packet, ListRowRecord* row)
{
    // Takes ownership of the row. The batch is emptied after each send, so the test below fires at
    // exactly 50 rows: a list of 120 goes out as 50 and 50, and the last 20 wait for Flush.
    m_batch.push_back(row);
    if (m_batch.size() % kBatchRows == 0) {
        Send(UM_LIST_ADD_ROWS, static_cast<WPARAM>(packet.kind), reinterpret_cast<LPARAM>(&m_batch));
        // What the panel did not take stays the worker's.
        FreeBatch();
    }
}

void CThreadListUpdate::Flush(CListUpdatePacket& packet)
{
    if (m_batch.empty())
        return;
    bool cancelled;
    {
        // The lock is dropped before the send. The host's thread could be waiting for it in
        // PostPacket or CancelAndWait, and could then never handle the message.
        std::lock_guard<std::mutex> p(packet.lock);
        cancelled = packet.cancel;
        if (cancelled)
            packet.state = kPacketCancelled;
    }
    if (!cancelled)
        Send(UM_LIST_ADD_ROWS, static_cast<WPARAM>(packet.kind), reinterpret_cast<LPARAM>(&m_batch));
    FreeBatch();
}

void CThreadListUpdate::FreeBatch()
{
    for (ListRowRecord* row : m_batch)
        delete row;
    m_batch.clear();
}

void CThreadListUpdate::ProcessPacket()
{
    DebugTraceA("CThreadListUpdate::Run\r\n");
    std::shared_ptr<CListUpdatePacket> packet;
    {
        // The local pointer keeps the packet alive for the whole listing, even when PostPacket
        // replaces the current one meanwhile.
        std::lock_guard<std::mutex> hold(m_lock);
        packet = m_pCurrent;
    }
    if (!packet)
        return;
    {
        std::lock_guard<std::mutex> p(packet->lock);
        // A packet cancelled before it began ends here, with no columns, no rows and no
        // UM_LOCATION_LISTED.
        if (packet->cancel) {
            packet->state = kPacketCancelled;
            return;
        }
        packet->state = kPacketRunning;
    }
    switch (packet->kind) {
    case kRootLocation:
        Send(UM_LIST_SET_COLUMNS, kRootLocation, 0);
        break;
    case kAttachmentCenter:
        ListAttachments(*packet);
        break;
    case kPersonalFolder:
    case kDesktop:
    case kDrive:
        ListFolder(*packet);
        break;
    case kRecycleBin:
        ListRecycleBin(*packet);
        break;
    case kComputer:
        ListDrives(*packet);
        break;
    default:
        break;
    }
    // A cancelled folder read can return without a last Flush. Its rows are dropped here, so they
    // cannot turn up in the next packet's list.
    FreeBatch();
    Send(UM_LOCATION_LISTED, 0, reinterpret_cast<LPARAM>(&packet->key));
    std::lock_guard<std::mutex> p(packet->lock);
    // Set after the last message, so a listing that runs through is not idle before the host has
    // handled UM_LOCATION_LISTED. A cancel that came after the last row still ends as cancelled.
    packet->state = packet->cancel ? kPacketCancelled : kPacketDone;
}

bool ReadFolderRows(const std::wstring& folder, const std::function<bool()>& cancelled,
                    const std::function<void(ListRowRecord*)>& add, const std::function<void()>& passDone)
{
    // Folders first, then files, each in the file system's order. Rows are
    // made while the folder is read: a folder row at once, a file row as soon
    // as every sub-folder has been seen (a folder's link count is two plus its
    // sub-folders on the file systems that keep it), so the first rows of a
    // large folder come long before its last entry was read.
    const std::string native = NativePath(folder);
    // A failed open is the only way to return false; a cancelled read returns true. The callbacks
    // cancelled and passDone may be empty, but add is called without a test and takes ownership of
    // its row.
    DIR* dir = opendir(native.c_str());
    if (!dir)
        return false;
    struct stat self
    {
    };
    // A link count of 5 means three sub-folders. A failed fstat or a count below 2 gives -1, which
    // never becomes 0, so files then wait until the whole folder has been read.
    long long foldersLeft = fstat(dirfd(dir), &self) == 0 && self.st_nlink >= 2
                                ? static_cast<long long>(self.st_nlink) - 2
                                : -1;
    std::map<std::wstring, std::wstring> typeOfExtension;
    auto makeRow = [&](const WIN32_FIND_DATAW& e, bool isFolder) {
        const std::wstring name = e.cFileName;
        auto* row = new ListRowRecord;
        row->r[1] = row->r[3] = name;
        row->r[4] = FormatWriteTime(e);
        if (isFolder) {
            row->r[2] = L"Tamsick/MainWnd/folder.png";
            row->r[5] = TmText(3128);
        } else {
            row->r[2] = GetCachedShellIconPath(name, false);
            // The type database answers by name: one look-up per extension.
            const std::wstring ext = IconExtension(name);
            // A name without an extension maps to end() and is looked up each time, as nothing
            // could serve as its key.
            auto t = ext.empty() ? typeOfExtension.end() : typeOfExtension.find(ext);
            if (t == typeOfExtension.end()) {
                row->r[5] = ShellTypeName(JoinPath(folder, name));
                if (!ext.empty())
                    typeOfExtension[ext] = row->r[5];
            } else {
                row->r[5] = t->second;
            }
            row->r[6] = FormatSizeKB(FindDataSize(e));
        }
        add(row);
    };
    struct Entry
    {
        std::wstring name;
        unsigned char type;
    };
    // The find data of an entry, or false when it cannot be read.
    auto look = [&](const Entry& e, WIN32_FIND_DATAW& fd) {
        return GetFindDataW(JoinPath(folder, e.name).c_str(), &fd) != FALSE;
    };
    // Files (and entries whose kind is not known yet) waiting for the last folder.
    std::vector<Entry> waiting;
    bool filesFlowing = false;
    size_t waitingLinks = 0;
    auto takeFile = [&](const Entry& entry) {
        WIN32_FIND_DATAW e;
        // An entry that can no longer be read, or has become a folder since it was listed, gets no
        // row.
        if (look(entry, e) && (e.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
            makeRow(e, false);
    };
    bool stopped = false;
    while (dirent* d = readdir(dir)) {
        const std::string raw = d->d_name;
        if (raw == "." || raw == "..")
            continue;
        // Counted before the hidden test, because the link count includes hidden folders. Counted
        // after it, one hidden folder would keep foldersLeft above 0 and hold back the files.
        if (d->d_type == DT_DIR && foldersLeft > 0)
            --foldersLeft;
        Entry entry{Utf8ToWide(raw), d->d_type};
        if (IsHiddenName(entry.name))
            continue;
        if (cancelled && cancelled()) {
            stopped = true;
            break;
        }
        if (entry.type == DT_DIR) {
            WIN32_FIND_DATAW e;
            if (look(entry, e) && (e.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
                makeRow(e, true);
            continue;
        }
        if (filesFlowing) {
            // A link that names a folder after the files began: the list puts
            // folder rows with the folders.
            WIN32_FIND_DATAW e;
            if (look(entry, e))
                makeRow(e, (e.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0);
            continue;
        }
        // Until the last folder is seen, files and links (which may name a folder) wait.
        waitingLinks += entry.type != DT_REG;
        waiting.push_back(std::move(entry));
        // With two sub-folders and the order a/, x, b/, y, file x waits while foldersLeft is 1, b/
        // brings it to 0, and y starts the flow: rows a, b, x, y. waitingLinks never goes down, so
        // a single link seen before this point leaves the files to the pass after the loop.
        if (foldersLeft == 0 && waitingLinks == 0) {
            // Every folder is listed: the folder pass ends and the files follow.
            filesFlowing = true;
            if (passDone)
                passDone();
            for (const Entry& w : waiting) {
                // This leaves the inner loop only; the outer loop asks again at its next visible
                // entry.
                if (cancelled && cancelled())
                    break;
                takeFile(w);
            }
            waiting.clear();
        }
    }
    closedir(dir);
    // Returns without passDone, so a cancelled read does not announce a finished pass.
    if (stopped)
        return true;
    // Also reached when the last visible entry was a folder, since the flow starts only when a
    // file arrives.
    if (!filesFlowing) {
        // Links and entries of no known kind, looked at now: folders first.
        std::vector<Entry> files;
        for (const Entry& w : waiting) {
            if (w.type == DT_REG) {
                files.push_back(w);
                continue;
            }
            if (cancelled && cancelled())
                return true;
            WIN32_FIND_DATAW e;
            // An entry that cannot be read is dropped. A link to a file joins the files in reading
            // order, and a link to a folder gets its row now.
            if (!look(w, e))
                continue;
            if ((e.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
                makeRow(e, true);
            else
                files.push_back(w);
        }
        if (passDone)
            passDone();
        for (const Entry& f : files) {
            if (cancelled && cancelled())
                return true;
            takeFile(f);
        }
    }
    // Ends the file pass on both paths, so a read that is not cancelled calls passDone twice, even
    // for an empty folder.
    if (passDone)
        passDone();
    return true;
}

ListRowRecord* MakeDriveRow(const LocalDriveInfo& drive)
{
    auto* row = new ListRowRecord;
    // Unlike file rows, which hold the name in both r[1] and r[3], a drive row keeps its root path
    // in r[1]. The caller owns the row.
    row->r[1] = drive.rootPath;
    row->r[2] = drive.iconPath;
    row->r[3] = drive.displayName;
    row->r[4] = drive.typeText;
    row->r[5] = drive.totalText;
    row->r[6] = drive.freeText;
    return row;
}

void CThreadListUpdate::ListFolder(CListUpdatePacket& packet)
{
    // Columns go out before any row. A cancelled read still ends with UM_LIST_UPDATE_DONE, because
    // ReadFolderRows returns true for it.
    Send(UM_LIST_SET_COLUMNS, static_cast<WPARAM>(packet.kind), 0);
    // A folder that cannot be read sends no end of update.
    if (ReadFolderRows(
            packet.key, [&] { return Cancelled(packet); }, [&](ListRowRecord* row) { AddRow(packet, row); },
            [&] { Flush(packet); }))
        Send(UM_LIST_UPDATE_DONE, 0, 0);
}

void CThreadListUpdate::ListDrives(CListUpdatePacket& packet)
{
    Send(UM_LIST_SET_COLUMNS, static_cast<WPARAM>(packet.kind), 0);
    for (const LocalDriveInfo& drive : ListLocalDrives()) {
        if (Cancelled(packet))
            break;
        AddRow(packet, MakeDriveRow(drive));
    }
    // After a cancel this sends nothing and deletes the rows still in the batch.
    Flush(packet);
    Send(UM_LIST_UPDATE_DONE, 0, 0);
}

void CThreadListUpdate::ListAttachments(CListUpdatePacket& packet)
{
    Send(UM_LIST_SET_COLUMNS, static_cast<WPARAM>(packet.kind), 0);
    for (const AttachmentRecord& a : ReadMailAttachments(MailDatabasePath())) {
        if (Cancelled(packet))
            break;
        // Attachments whose file is not on disk are left out. The folder and name are joined as
        // they stand, so sourceFolder must end with its own slash.
        if (!PathFileExistsW((a.sourceFolder + a.name).c_str()))
            continue;
        auto* row = new ListRowRecord;
        row->r[0] = a.mailId + L"|" + a.index + L"|" + a.name + L"|" + a.sourceFolder;
        row->r[1] = row->r[3] = a.name;
        row->r[2] = GetCachedShellIconPath(a.name, false);
        row->r[4] = a.subject;
        row->r[5] = a.sender;
        row->r[6] = a.date;
        // Text that does not begin with a number parses as 0, and a negative value is shown as 0
        // as well.
        const long long bytes = wcstoll(a.sizeOrLink.c_str(), nullptr, 10);
        row->r[7] = FormatSizeKB(bytes > 0 ? static_cast<uint64_t>(bytes) : 0);
        row->r[8] = a.folderName;
        row->r[9] = a.account;
        AddRow(packet, row);
    }
    Flush(packet);
    Send(UM_LIST_UPDATE_DONE, 0, 0);
}

void CThreadListUpdate::ListRecycleBin(CListUpdatePacket& packet)
{
    Send(UM_LIST_SET_COLUMNS, static_cast<WPARAM>(packet.kind), 0);
    const std::wstring personalRoot = GetPersonalFolderPath();
    for (const RecycleBinRecord& rec : SelectAllRecycleBinRows(recycleDbPath)) {
        if (Cancelled(packet))
            break;
        auto* row = new ListRowRecord;
        std::wstring type = rec.m_strType;
        // Both stored spellings become the current folder text, so the row follows the present
        // language and the icon test below needs one comparison.
        if (type == L"文件夹" || type == L"Folder")
            type = TmText(3128);
        row->r[0] = rec.m_strGuid;
        row->r[1] = row->r[3] = rec.m_strName;
        row->r[2] = type == TmText(3128) ? L"Tamsick/MainWnd/folder.png" : GetCachedShellIconPath(rec.m_strName, false);
        // A row written by other means shows its folder as stored.
        const bool inPersonal = rec.m_strOldPath.compare(0, personalRoot.size(), personalRoot) == 0;
        // Only the leading root is replaced: with root /home/ann, /home/ann/docs shows as the
        // caption plus /docs.
        row->r[4] = inPersonal ? TmText(3110) + rec.m_strOldPath.substr(personalRoot.size()) : rec.m_strOldPath;
        row->r[5] = rec.m_strDeleteTime;
        row->r[6] = rec.m_strSize;
        row->r[7] = type;
        row->r[8] = rec.m_strLastWriteTime;
        AddRow(packet, row);
    }
    Flush(packet);
    Send(UM_LIST_UPDATE_DONE, 0, 0);
}
