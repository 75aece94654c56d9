// Connects the large-attachment uploads and downloads to a task centre:
// the program does it at start-up, tests with a centre of their own.
#pragma once

#include "client/transfer/TaskProcessingCenter.h"
#include "client/transfer/TransferRequests.h"
#include "client/ui/compose/LargeAttachmentDownload.h"
#include "client/ui/compose/WriteWnd.h"
#include "client/ui/account/UiRelay.h"
#include "client/ui/mailview/EmailDetail.h"

inline void UseTransferCenter(CTaskProcessingCenter* center)
{
    CWriteWnd::UploadTransferCalls calls;
    if (center) {
        calls.add = [center](const std::wstring& account, const std::vector<std::wstring>& files, void* owner,
                             const std::vector<void*>& tiles) {
            return AddUploadFileTask(account, files, owner, tiles, center);
        };
        calls.tasks = [center] { return center->Tasks(); };
        calls.abort = [center](PacketPtr& p) { return center->AbortTransferTask(p); };
        calls.resume = [center](PacketPtr& p) { return center->ResumeGrellinTask(p); };
    }
    CWriteWnd::s_transfers = std::move(calls);
    AttachmentDownloadCalls downloads;
    if (center) {
        downloads.add = [center](CDowndLoadInfo& request, bool withCookie) {
            return AddDownloadFileTask(request, withCookie, center);
        };
        downloads.tasks = [center] { return center->Tasks(); };
        downloads.resume = [center](PacketPtr& p) { return center->ResumeGrellinTask(p); };
    }
    GetAttachmentDownloadCalls() = std::move(downloads);
    UploadOwnerNotice notice = [](const PacketPtr& p) { CWriteWnd::OnLargeAttachmentUploaded(p); };
    SetUploadOwnerNotice(center ? notice : nullptr);
    // Ends of downloads reach their windows at once; the notice hands them over.
    if (center)
        InitUiRelay();
    SetDownloadWindowNotice(center ? &CEmailDetail::OnDownloadWindowNotice : nullptr);
}
