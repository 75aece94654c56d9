// What an attachment tile shows of its upload or download, and the helpers
// that hand a changed transfer packet to its tiles on the user-interface
// thread.
#pragma once

#include <memory>

class CAttachmentListElement;
class CGrellinPacket;
namespace DuiLib {
class CContainerUI;
}

bool UpdateElementUpload(CAttachmentListElement* tile, const std::shared_ptr<CGrellinPacket>& packet,
                         bool showRemove);
bool UpdateElementUploadAborted(CAttachmentListElement* tile);
bool UpdateElementDownload(CAttachmentListElement* tile, const std::shared_ptr<CGrellinPacket>& packet);

// An aborted upload leaves the list with removeOnAbort (the result of the
// removal), else goes back to the large look (false); any other status is
// shown (true).
bool OnAttachmentUploadPacket(const std::shared_ptr<CGrellinPacket>& packet, CAttachmentListElement* tile,
                              bool removeOnAbort, DuiLib::CContainerUI* list);
// which 2: the packet's first tile, 1: its second.
void OnAttachmentDownloadPacket(const std::shared_ptr<CGrellinPacket>& packet, int which);
