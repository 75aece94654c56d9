// Sends the queued offline operations to the service once the network is
// back. Uploads go to the host's upload callable and downloads and opened
// files to the host window; a row leaves the queue only when its replay was
// accepted.
#pragma once

#include "cloud/service/CloudRecords.h"
#include "cloud/service/UlverinListWorkers.h"
#include "cloud/view/IUlverinCallBackFun.h"

#include <atomic>

class CThreadOfflineOperate : public CUlverinListWorkerBase
{
public:
    // upload: the host's slot 3, called on the user-interface thread.
    CThreadOfflineOperate(CUlverinWnd* view, IUlverinCallBackFun::ListFun upload);
    ~CThreadOfflineOperate() override;
    // Wakes the worker unless a pass runs.
    void StartPass();
    bool IsBusy() const { return m_bBusy; }
    // Passes that ran online so far.
    unsigned PassCount() const { return m_nPasses; }
    void Run() override;
    // Done and Refused rows leave the queue; an Unreached one stays for the
    // next pass (no connection, no answer, a host that did not take it).
    enum class Replay
    {
        Done,
        Refused,
        Unreached
    };
    Replay ReplayOperation(const OfflineOperationRecord& record);

    // The host's download line of a download or open row (ten "|").
    static std::wstring DownloadLine(const OfflineOperationRecord& record);

private:
    std::atomic<bool> m_bBusy{false};
    std::atomic<unsigned> m_nPasses{0};
    IUlverinCallBackFun::ListFun m_upload;
    std::atomic<bool> m_cancelRequest{false};
};
