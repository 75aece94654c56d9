// The transfer task centre: the program's one dispatcher of cloud uploads and
// downloads. Uploads run one at a time on one worker, downloads one at a time
// on another; every task is kept in the task table.
#pragma once

#include "platform/grellin/Grellin.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class CDatabaseModule;
class CGrellinWnd;

using PacketPtr = std::shared_ptr<CGrellinPacket>;

// What the centre asks of the program when a download has finished; the
// program installs it (tests install their own).
struct TransferHost
{
    // Opens an .eml file in the mail view; false when there is no mail view.
    std::function<bool(const std::wstring& path)> openEml;
    // Shows a message box with the text of the id (caption 10308).
    std::function<void(int textId)> showMessage;
};

class CTaskProcessingCenter
{
public:
    // The process-wide centre on the task table beside the program.
    static CTaskProcessingCenter* GetInstance();

    // A centre on the given task table (tests make their own).
    explicit CTaskProcessingCenter(std::shared_ptr<CDatabaseModule> table);

    // Shows the transfer-list window; the value is read whenever the window
    // shows its texts.
    void ShowTransferWnd(int* language);
    // The transfer-list window, made hidden at the start when the centre
    // starts on the user-interface thread; null otherwise.
    CGrellinWnd* GetTransferWnd() const;

    // May be called from any thread.
    bool AddTask(PacketPtr& packet);
    bool AddTaskRows(std::vector<PacketPtr>& packets);
    bool ResumeGrellinTask(PacketPtr& packet);
    bool PauseTransferTask(PacketPtr& packet);
    bool AbortTransferTask(PacketPtr& packet);

    void OnTransferProgress(const std::shared_ptr<CGrellinDBPacket>& request);
    void OnTransferComplete(const PacketPtr& packet);
    void RequestStoredTasks();

    // Asks the running transfers to pause, stores queued tasks as paused and
    // ends both workers within a bounded time. Further adds are refused.
    void Shutdown();

    // The tasks that have rows, in the order they were added.
    std::vector<PacketPtr> Tasks() const;
    void SetHost(TransferHost host);

private:
    CTaskProcessingCenter() = default;
    struct Impl;
    std::shared_ptr<Impl> m_impl;
};

void LogTransferWindowMissing();

// Told of every upload whose packet names an owner window when it ends or is
// aborted, on the thread that ends it; it must not wait for other threads.
using UploadOwnerNotice = void (*)(const PacketPtr& packet);
void SetUploadOwnerNotice(UploadOwnerNotice notice);

// Told of every download that ends (in any status) or is aborted while it
// waits, once for the owner window (which 2: the packet's first tile) and once
// for the observer window (which 1: its second tile) when the packet names
// them; on the thread that ends it, outside the packet's lock. It must not
// wait for other threads and must not reach a window that is gone.
using DownloadWindowNotice = void (*)(const PacketPtr& packet, int which);
void SetDownloadWindowNotice(DownloadWindowNotice notice);

// A name the listing shows matched against a local name that may be shortened
// with "..." in the middle.
bool MatchListedName(const std::string& listed, const std::string& local);
