#include "client/ui/compose/LargeAttachmentDownload.h"

#include "client/transfer/TransferStatus.h"
#include "client/transfer/TransferTexts.h"
#include "client/ui/compose/AttachmentList.h"
#include "client/ui/compose/AttachmentListElement.h"
#include "client/ui/compose/AttachmentOpen.h"
#include "client/ui/compose/ShareLinkInfo.h"
#include "client/ui/compose/AttachmentTransfer.h"
#include "client/ui/frame/MainFrameWnd.h"
#include "common/CommonFunction.h"
#include "platform/dui/WinUser.h"
#include "platform/grellin/Grellin.h"

#include <algorithm>

namespace {

using PacketPtr = std::shared_ptr<CGrellinPacket>;

bool Unfinished(int status)
{
    return status != PACKET_STATUS_SUCCESS && status != PACKET_STATUS_ABORTED && status != PACKET_STATUS_INVALID;
}

PacketPtr FindTask(int type, const std::wstring& fileId)
{
    const AttachmentDownloadCalls& calls = GetAttachmentDownloadCalls();
    if (fileId.empty() || !calls.tasks)
        return nullptr;
    const std::string id = CommonFunction::WideToMbs(fileId);
    PacketPtr found;
    for (const PacketPtr& p : calls.tasks()) {
        std::lock_guard<CMYLock> hold(p->m_lock);
        if (p->m_nTaskType == type && p->m_strFileID == id && Unfinished(p->m_nPacketStatus))
            found = p; // the newest wins
    }
    return found;
}

// What a watched packet last showed its tiles.
struct Watched
{
    PacketPtr packet;
    int status = -1, percent = -1, stage = -1;
};

// Touched on the user-interface thread only.
std::vector<Watched>& Watch()
{
    static std::vector<Watched> watched;
    return watched;
}

UINT_PTR g_timer = 0;
constexpr UINT kWatchPeriodMs = 150;

void CALLBACK OnWatchTimer(HWND, UINT, UINT_PTR, DWORD)
{
    PollWatchedTransfers();
}

void Report(const PacketPtr& packet)
{
    if (CMainFrameWnd* frame = g_pFrame.load(); frame && frame->GetHWND()) {
        SendTransferPacket(frame->GetHWND(), packet);
        return;
    }
    DeliverTransferPacket(packet);
}

// Tiles of the reading pane (mode 2) are a download's first tile, those of
// the detail window (mode 1) its second.
int SlotOf(const CAttachmentListElement* tile)
{
    return tile->m_nMode == 1 ? 1 : 2;
}

// The tile of a list of the given mode that shows the same cached file.
CAttachmentListElement* TileShowing(const CAttachmentListElement* tile, int mode)
{
    for (CAttachmentList* list : CAttachmentList::LiveLists()) {
        if (list->GetMode() != mode)
            continue;
        CAttachmentListElement* other = list->FindItemByName(tile->m_attach.strFileName);
        if (other && other != tile && other->m_bLarge && other->m_strPath == tile->m_strPath)
            return other;
    }
    return nullptr;
}

} // namespace

bool IsInDownloadList(const std::wstring& fileId)
{
    return FindDownloadTask(fileId) != nullptr;
}

bool StartLargeAttachmentDownload(CAttachmentListElement* tile, CDowndLoadInfo& request)
{
    const AttachmentDownloadCalls& calls = GetAttachmentDownloadCalls();
    if (!tile || !tile->m_bLarge || !calls.add)
        return false;
    CShareLinkInfo link;
    if (!link.Parse(tile->m_attach.strLocation) || link.id.empty())
        return false;
    request.strShareCode = link.shareLink;
    request.strFileId = link.id;
    request.strSize = tile->m_attach.strFileSize;
    // A save names only its target: the file still goes to the tile's place in the mail's cache.
    if (request.strCachePath.empty())
        request.strCachePath = tile->m_strPath;
    // The server, port and scheme are the link's own, so that the account's
    // session is only sent where it belongs (the request code decides).
    request.strServerHost = link.host;
    request.nServerPort = link.port;
    request.strScheme = link.scheme;
    // A detail window's tile is second to the pane's (or a compose window's)
    // tile of the same file, and the reverse.
    const bool fromDetail = SlotOf(tile) == 1;
    CAttachmentListElement* first = fromDetail ? TileShowing(tile, 2) : tile;
    CAttachmentListElement* second = fromDetail ? tile : TileShowing(tile, 1);
    request.pTile = first;
    request.pTile2 = second;
    if (!request.pOwnerWnd)
        request.pOwnerWnd = g_pFrame.load();
    LoadTransferTexts();
    // The download needs the session on the account's own server; another
    // server never gets it (AddDownloadFileTask checks the link's server).
    const bool queued = calls.add(request, true);
    FreeTransferTexts();
    if (!queued || !calls.tasks)
        return queued;
    PacketPtr packet;
    for (const PacketPtr& p : calls.tasks()) {
        std::lock_guard<CMYLock> hold(p->m_lock);
        if (p->m_nTaskType == 2 && (p->m_pTile == tile || p->m_pTile2 == tile))
            packet = p;
    }
    if (packet) {
        if (first)
            BindTileToPacket(first, packet, 2);
        if (second)
            BindTileToPacket(second, packet, 1);
        UpdateElementDownload(tile, packet);
        WatchTransferPacket(packet);
    }
    return queued;
}

AttachmentDownloadCalls& GetAttachmentDownloadCalls()
{
    static AttachmentDownloadCalls calls;
    return calls;
}

PacketPtr FindDownloadTask(const std::wstring& fileId)
{
    return FindTask(2, fileId);
}

PacketPtr FindUploadTask(const std::wstring& fileId)
{
    return FindTask(1, fileId);
}

void BindTileToPacket(CAttachmentListElement* tile, const PacketPtr& given, int which)
{
    // The caller's pointer may be a tile's own, which this may reset.
    const PacketPtr packet = given;
    if (!tile || !packet)
        return;
    if (tile->m_sptrPacket && tile->m_sptrPacket != packet)
        UnbindTile(tile);
    std::lock_guard<CMYLock> hold(packet->m_lock);
    void*& slot = which == 1 ? packet->m_pTile2 : packet->m_pTile;
    if (slot && slot != tile)
        static_cast<CAttachmentListElement*>(slot)->m_sptrPacket.reset();
    slot = tile;
    tile->m_sptrPacket = packet;
}

void UnbindTile(CAttachmentListElement* tile)
{
    if (!tile || !tile->m_sptrPacket)
        return;
    const PacketPtr packet = std::move(tile->m_sptrPacket);
    std::lock_guard<CMYLock> hold(packet->m_lock);
    if (packet->m_pTile == tile)
        packet->m_pTile = nullptr;
    if (packet->m_pTile2 == tile)
        packet->m_pTile2 = nullptr;
}

void DeliverTransferPacket(const PacketPtr& packet)
{
    if (!packet)
        return;
    int type;
    bool first, second;
    {
        std::lock_guard<CMYLock> hold(packet->m_lock);
        type = packet->m_nTaskType;
        first = packet->m_pTile != nullptr;
        second = packet->m_pTile2 != nullptr;
    }
    if (type != 2)
        return;
    if (first)
        OnAttachmentDownloadPacket(packet, 2);
    if (second)
        OnAttachmentDownloadPacket(packet, 1);
}

void WatchTransferPacket(const PacketPtr& packet)
{
    if (!packet)
        return;
    auto& watched = Watch();
    if (std::none_of(watched.begin(), watched.end(), [&](const Watched& w) { return w.packet == packet; }))
        watched.push_back({packet});
    if (!g_timer)
        g_timer = SetTimer(nullptr, 0, kWatchPeriodMs, OnWatchTimer);
}

void PollWatchedTransfers()
{
    // Reports may bind or drop tiles: work on a copy of the list.
    std::vector<PacketPtr> changed;
    auto& watched = Watch();
    for (Watched& w : watched) {
        std::lock_guard<CMYLock> hold(w.packet->m_lock);
        const int status = w.packet->m_nPacketStatus, percent = w.packet->m_nPercent,
                  stage = w.packet->m_nPacketStage;
        if (status != w.status || percent != w.percent || stage != w.stage) {
            w.status = status;
            w.percent = percent;
            w.stage = stage;
            changed.push_back(w.packet);
        }
    }
    for (const PacketPtr& p : changed)
        Report(p);
    // An ended transfer, or one no tile shows any more, leaves the watch.
    watched.erase(std::remove_if(watched.begin(), watched.end(),
                                 [](const Watched& w) {
                                     std::lock_guard<CMYLock> hold(w.packet->m_lock);
                                     return !Unfinished(w.status) ||
                                            (!w.packet->m_pTile && !w.packet->m_pTile2);
                                 }),
                  watched.end());
    if (watched.empty() && g_timer) {
        KillTimer(nullptr, g_timer);
        g_timer = 0;
    }
}

size_t WatchedTransferCount()
{
    return Watch().size();
}

bool RestoreTileState(CAttachmentListElement* tile, int which, bool draft)
{
    if (!tile || !tile->m_bLarge)
        return false;
    CShareLinkInfo link;
    if (!link.Parse(tile->m_attach.strLocation))
        return false;
    if (draft) {
        // The compose window that started the upload keeps the first tile.
        PacketPtr upload = FindUploadTask(link.ulid);
        if (!upload)
            return false;
        BindTileToPacket(tile, upload, 1);
        UpdateElementUpload(tile, upload, false);
        return true;
    }
    PacketPtr packet = FindDownloadTask(link.id);
    if (!packet)
        return false;
    BindTileToPacket(tile, packet, which);
    UpdateElementDownload(tile, packet);
    WatchTransferPacket(packet);
    return true;
}
