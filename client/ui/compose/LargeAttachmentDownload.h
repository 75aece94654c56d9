// The download road of large attachments: the transfer calls the program
// (or a test) installs, the lookups in the task list, binding tiles to
// running transfers, and the watch that brings a transfer's progress to its
// tiles on the user-interface thread.
#pragma once

#include "client/transfer/TransferRequests.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class CAttachmentListElement;
class CGrellinPacket;

struct AttachmentDownloadCalls
{
    // Queues a download (AddDownloadFileTask with the cookie flag).
    std::function<bool(CDowndLoadInfo& request, bool withCookie)> add;
    // Every task the centre holds.
    std::function<std::vector<std::shared_ptr<CGrellinPacket>>()> tasks;
    // Resumes a paused or failed task.
    std::function<bool(std::shared_ptr<CGrellinPacket>&)> resume;
};
AttachmentDownloadCalls& GetAttachmentDownloadCalls();

// An unfinished download (or upload) task of the file id, or null.
std::shared_ptr<CGrellinPacket> FindDownloadTask(const std::wstring& fileId);
std::shared_ptr<CGrellinPacket> FindUploadTask(const std::wstring& fileId);

// Binds the tile as the packet's first (which 2) or second (which 1) tile,
// the tile keeping the packet; a tile held before in that slot lets go.
void BindTileToPacket(CAttachmentListElement* tile, const std::shared_ptr<CGrellinPacket>& packet, int which);
// The tile lets go of its packet and the packet of the tile.
void UnbindTile(CAttachmentListElement* tile);

// A large tile of a received mail shows the download of its file that is
// still listed, and follows it. which: as for BindTileToPacket. A draft's
// tile shows the upload of its file instead, as the packet's second tile.
bool RestoreTileState(CAttachmentListElement* tile, int which, bool draft = false);

// The packet's tiles follow its status and percentage on the user-interface
// thread until it ends; each change goes through the main window's
// transfer-packet message when there is one.
void WatchTransferPacket(const std::shared_ptr<CGrellinPacket>& packet);
// A changed download packet to its tiles (the main window's transfer-packet
// message ends here).
void DeliverTransferPacket(const std::shared_ptr<CGrellinPacket>& packet);
// Reads every watched packet once and reports the changed ones (the watch's
// timer does it; tests call it to step).
void PollWatchedTransfers();
size_t WatchedTransferCount();
