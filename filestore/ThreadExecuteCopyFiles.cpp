/*
 * Runs one copy or move on a worker thread and keeps two windows informed. DoTask sizes the items,
 * publishes the totals, then hands the work to CopyItemsInto, or to CopyFilesAs when the packet
 * carries rename pairs, with callbacks for questions, stopping and progress. The numbers travel in
 * the packet's shared progress record; the message posted to the progress window carries none.
 */
#include "filestore/ThreadExecuteCopyFiles.h"

#include "filestore/WndCopyProgress.h"

#include "platform/dui/UIlib.h"

CThreadExecuteCopyFiles::CThreadExecuteCopyFiles(const std::shared_ptr<CopyFileInfo>& packet, int kind)
    : m_packet(packet), m_kind(kind)
{
}

CThreadExecuteCopyFiles::~CThreadExecuteCopyFiles() = default;

int CThreadExecuteCopyFiles::DoTask()
{
    if (!m_packet || m_packet->cancelled)
        return 0;
    const HWND host = m_packet->hostWindow;
    CopyProgress& progress = m_packet->progress;
    auto wake = [this] {
        if (m_packet->progressWindow)
            ::PostMessage(m_packet->progressWindow, UM_COPY_PROGRESS, 0, 0);
    };
    // Counted first, so the bar and the time left follow the bytes; a move
    // within one file system is a rename, counted by items alone.
    std::vector<uint64_t> bytes;
    if (m_packet->renames.empty())
        for (const std::wstring& source : m_packet->sources)
            bytes.push_back(m_packet->cut && SameFileSystem(source, m_packet->targetFolder) ? 0 : ItemBytes(source));
    else
        for (const auto& pair : m_packet->renames)
            bytes.push_back(ItemBytes(pair.first));
    uint64_t total = 0;
    for (uint64_t b : bytes)
        total += b;
    progress.totalItems = static_cast<int>(bytes.size());
    progress.totalBytes = total;
    wake();

    auto ask = [&](const std::wstring& name) {
        // The send blocks until the host has answered, so the pointer to name stays valid. An
        // answer other than 1 or 2 skips the item.
        const LRESULT answer = ::SendMessage(host, UM_COPY_CLASH, 0, reinterpret_cast<LPARAM>(&name));
        return answer == 1   ? ClashAnswer::kReplace
               : answer == 2 ? ClashAnswer::kKeepBoth
                             : ClashAnswer::kSkip;
    };
    auto stop = [&] { return WaitForStop(0) == 0 || progress.stopRequested.load(); };
    auto itemDone = [&](size_t index) {
        // Items count whole: with sizes 300 and 700, doneBytes is 300 after index 0 and 1000 after
        // index 1.
        progress.doneBytes += index < bytes.size() ? bytes[index] : 0;
        progress.doneItems = static_cast<int>(index + 1);
        wake();
    };
    outcome = m_packet->renames.empty() ? CopyItemsInto(m_packet->sources, m_packet->targetFolder,
                                                        m_packet->cut, ask, stop, itemDone)
                                        : CopyFilesAs(m_packet->renames, stop, itemDone);
    progress.finished = true;
    wake();
    // A user's stopRequested does not set the thread's stop event, so the host still hears the end
    // of a cancelled copy.
    if (WaitForStop(0) != 0)
        ::SendMessage(host, UM_COPY_DONE, static_cast<WPARAM>(m_kind),
                      reinterpret_cast<LPARAM>(&m_packet->targetFolder));
    return 0;
}
