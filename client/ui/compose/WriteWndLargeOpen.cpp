// Opening the large tiles of a compose window: a forwarded or re-opened
// mail's from its link into the source mail's cache, a cloud file's into the
// window's download folder.
#include "client/ui/compose/AttachmentListElement.h"
#include "client/ui/compose/AttachmentOpen.h"
#include "client/ui/compose/AttachmentTransfer.h"
#include "client/ui/compose/ShareLinkInfo.h"
#include "client/ui/compose/WriteWnd.h"
#include "client/ui/frame/MainFrameWnd.h"
#include "client/ui/mailview/MailAttachmentTiles.h"

namespace {

// False for a large tile whose link is no share link: nothing opens.
bool PrepareRequest(CAttachmentListElement* tile, const std::wstring& account, CDowndLoadInfo& request)
{
    request.strAccount = account;
    request.pOwnerWnd = g_pFrame.load();
    request.pTile = tile;
    request.strSize = tile->m_attach.strFileSize;
    CShareLinkInfo link;
    return !tile->m_bLarge || link.Parse(tile->m_attach.strLocation);
}

} // namespace

void CWriteWnd::OpenOriginalAttachment(CAttachmentListElement* tile)
{
    CDowndLoadInfo request;
    if (!tile || !PrepareRequest(tile, account, request))
        return;
    const std::wstring folder =
        AttachmentCacheFolder(tile->m_bLarge ? record.mSourceSaveFile : tile->m_attach.strLocation);
    OpenAttachment(folder, request, tile);
    if (tile->m_sptrPacket)
        UpdateElementDownload(tile, tile->m_sptrPacket);
}

void CWriteWnd::OpenCloudFileAttachment(CAttachmentListElement* tile)
{
    CDowndLoadInfo request;
    if (!tile || !PrepareRequest(tile, account, request))
        return;
    if (tile->m_bLarge)
        OpenLargeAttachmentInCompose(cloudFileContext, request, tile);
    else
        OpenAttachment(AttachmentCacheFolder(tile->m_attach.strLocation), request, tile);
}
