// The worker that lists one location for the file list: folders, drives,
// the attachment centre and the recycle bin, sending the rows in batches of
// 50 to the host window while it reads. A newer packet cancels the running one.
#pragma once

#include "filestore/TmRecords.h"
#include "filestore/TamsickThreadBase.h"

#include <functional>
#include <memory>
#include <mutex>

struct LocalDriveInfo;

// The rows of one folder without hidden entries, folders first (passDone
// after each pass); cancelled is asked before each row. False when the
// folder cannot be read.
bool ReadFolderRows(const std::wstring& folder, const std::function<bool()>& cancelled,
                    const std::function<void(ListRowRecord*)>& add, const std::function<void()>& passDone);
// The row of one drive in Computer's list.
ListRowRecord* MakeDriveRow(const LocalDriveInfo& drive);

class CThreadListUpdate : public CTamsickThreadBase
{
public:
    static constexpr size_t kBatchRows = 50;

    explicit CThreadListUpdate(HWND host);
    ~CThreadListUpdate() override;

    // Cancels the current packet and makes this one current; wakes the worker.
    bool PostPacket(const std::shared_ptr<CListUpdatePacket>& packet);
    // Cancels the current packet and waits (serving sent messages) until the
    // worker has left it.
    void CancelAndWait();
    bool IsIdle();
    int DoTask() override;

private:
    void ProcessPacket();
    bool Cancelled(CListUpdatePacket& packet);
    void Send(UINT msg, WPARAM wParam, LPARAM lParam);
    // Adds a row; every 50 rows the batch goes to the panel.
    void AddRow(CListUpdatePacket& packet, ListRowRecord* row);
    void Flush(CListUpdatePacket& packet);
    void FreeBatch();
    void ListFolder(CListUpdatePacket& packet);
    void ListDrives(CListUpdatePacket& packet);
    void ListAttachments(CListUpdatePacket& packet);
    void ListRecycleBin(CListUpdatePacket& packet);

    HWND m_hHost;
    HANDLE m_hWakeEvent = nullptr;
    std::mutex m_lock;
    std::shared_ptr<CListUpdatePacket> m_pCurrent;
    RowBatch m_batch;
};
