// Opening and saving the attachment of a tile: a read-only temporary copy on
// the encrypted volume opened by the reader, the mail view or the desktop's
// application (never run as a program), and copies to where the user chose.
#pragma once

#include "client/transfer/TransferRequests.h"
#include "common/ReaderProgram.h"
#include "platform/win/WinTypes.h"

#include <functional>
#include <string>

class CAttachmentListElement;

// Text shown when a confirmed save could not be written.
inline constexpr UINT kAttachmentNotSavedText = 10387;

// Where the helpers report: the notice box (text id) and the mail view's
// opener of a mail file. Tests replace them; the defaults are the program's.
struct AttachmentHost
{
    // A plain box with one OK button over the main window.
    std::function<void(const std::wstring& text, const std::wstring& caption)> box;
    std::function<void(const std::wstring& path)> openEml;
};
// Text id in the box under caption 10308.
void ShowAttachmentNotice(UINT textId);
AttachmentHost& GetAttachmentHost();

// The task list holds an unfinished download of the file id.
bool IsInDownloadList(const std::wstring& fileId);
// Queues the download of a large tile's file from its link into
// request.strCachePath and binds the tile (and a tile of another list
// showing the same file) to it; false for an ordinary tile, a link that is
// no share link or a download that could not be queued.
bool StartLargeAttachmentDownload(CAttachmentListElement* tile, CDowndLoadInfo& request);

// Starts the reader of the program folder with the argument vector
// [reader, path] for a PDF or a reader type; 10328 for a path without an
// extension. True when a start was asked for.
bool OpenWithReader(const std::string& path);

// A name from mail as one plain file name (no "/", not "." or "..", no
// control characters, bounded length).
std::wstring SafeAttachmentName(const std::wstring& name);
// The free temporary copy path for an attachment of the cache folder:
// "<volume>/Temp/<mail folder>/<name with _ for blanks>", then "%s%d%s" with
// n = 1..99. The folder is made. Empty without a mounted volume.
std::wstring MakeTempCopyPath(const std::wstring& folder, const std::wstring& fileName);

// Double click on a received (or ordinary compose) attachment.
void OpenAttachment(const std::wstring& folder, CDowndLoadInfo& request, CAttachmentListElement* tile);
// A large attachment of the compose window from its download folder:
// opened when it is there, else downloaded there first.
void OpenLargeAttachmentInCompose(const std::wstring& downloadFolder, CDowndLoadInfo& request,
                                  CAttachmentListElement* tile);
// The compose window's own file.
void OpenLocalAttachment(CAttachmentListElement* tile);
// Saves to request.strSaveAsPath (replacing a file the user confirmed).
void CopyAttachmentTo(const std::wstring& folder, CDowndLoadInfo& request, CAttachmentListElement* tile);
