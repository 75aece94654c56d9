#include "client/ui/compose/AttachmentOpen.h"

#include "client/message/MessageText.h"
#include "client/ui/compose/AttachmentListElement.h"
#include "client/ui/compose/ShareLinkInfo.h"
#include "client/ui/frame/MainFrameWnd.h"
#include "client/ui/frame/MessageBox.h"
#include "client/ui/frame/UIText.h"
#include "common/CommonFunction.h"
#include "common/PathHelpers.h"
#include "common/ReaderProgram.h"
#include "common/StringConversion.h"
#include "common/StringUtil.h"
#include "common/VolumeLetter.h"
#include "platform/win/Files.h"
#include "platform/win/Process.h"
#include "platform/win/Shell.h"

#include <algorithm>
#include <cwchar>
#include <strings.h>

namespace {

void Notice(UINT id)
{
    ShowAttachmentNotice(id);
}

bool Exists(const std::wstring& path)
{
    return !path.empty() && PathFileExistsW(path.c_str());
}

std::wstring NameOf(const std::wstring& path)
{
    size_t sep = path.rfind(L'/');
    return sep == std::wstring::npos ? path : path.substr(sep + 1);
}

// The text after the last "." of the path's name; empty without one.
std::wstring ExtensionOf(const std::wstring& path)
{
    std::wstring name = NameOf(path);
    size_t dot = name.rfind(L'.');
    return dot == std::wstring::npos ? std::wstring() : name.substr(dot + 1);
}

// A copy of mail content: read-only and never runnable.
void SealCopy(const std::wstring& path)
{
    winport::RemoveExecuteBits(path);
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY);
}

// Reader, mail view or the desktop, by the tile's flag and the name's type.
void OpenCopy(const std::wstring& path, bool readOnly, UINT noProgramText)
{
    if (readOnly) {
        OpenWithReader(WideToUtf8(path));
        return;
    }
    if (ExtensionOf(path) == L"eml") {
        if (GetAttachmentHost().openEml)
            GetAttachmentHost().openEml(path);
        return;
    }
    HINSTANCE result = ShellExecuteW(nullptr, L"open", path.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    if (reinterpret_cast<INT_PTR>(result) <= 32)
        Notice(noProgramText);
}

// The large attachment's whole file is in the cache; otherwise 10324 while
// its download is listed, else its download starts.
bool LargeFileCached(CDowndLoadInfo& request, CAttachmentListElement* tile)
{
    uint64_t cached = 0;
    const bool present = CommonFunction::GetFileSize64(request.strCachePath, cached);
    if (present && cached == std::wcstoull(tile->m_attach.strFileSize.c_str(), nullptr, 10))
        return true;
    CShareLinkInfo link;
    if (present && link.Parse(tile->m_attach.strLocation) && IsInDownloadList(link.id))
        Notice(10324);
    else
        StartLargeAttachmentDownload(tile, request);
    return false;
}

} // namespace

AttachmentHost& GetAttachmentHost()
{
    static AttachmentHost host{
        [](const std::wstring& text, const std::wstring& caption) {
            CMainFrameWnd* frame = g_pFrame.load();
            ShowMessageBox(caption, frame ? frame->GetHWND() : nullptr, text, MB_OK);
        },
        [](const std::wstring& path) { OpenEmlInMailView(path); },
    };
    return host;
}

void ShowAttachmentNotice(UINT textId)
{
    // The save failure's text is newer than the text table: read from the library.
    std::wstring text = textId == kAttachmentNotSavedText ? ReadUIText(textId) : UIText[textId];
    if (GetAttachmentHost().box)
        GetAttachmentHost().box(text, UIText[10308]);
}

bool OpenWithReader(const std::string& path)
{
    const std::wstring wide = Utf8ToWide(path);
    if (ExtensionOf(wide).empty()) {
        Notice(10328);
        return false;
    }
    // A read-only PDF goes to the reader too, so it never opens where it can be copied.
    if (!ReaderShowsFile(wide))
        return false;
    StartReader(wide);
    return true;
}

std::wstring SafeAttachmentName(const std::wstring& name)
{
    return Utf8ToWide(SafeCacheFileName(WideToUtf8(name)));
}

std::wstring MakeTempCopyPath(const std::wstring& folder, const std::wstring& fileName)
{
    if (g_wstrVolumeLetter.empty())
        return std::wstring();
    std::wstring trimmed = folder;
    while (!trimmed.empty() && trimmed.back() == L'/')
        trimmed.pop_back();
    const std::wstring tempRoot = PathJoinW(g_wstrVolumeLetter, L"Temp");
    const std::wstring tempFolder = PathJoinW(tempRoot, SafeAttachmentName(NameOf(trimmed)));
    CreateDirectoryW(tempRoot.c_str(), nullptr);
    CreateDirectoryW(tempFolder.c_str(), nullptr);
    std::wstring name = SafeAttachmentName(fileName);
    std::replace(name.begin(), name.end(), L' ', L'_');
    const std::wstring path = PathJoinW(tempFolder, name);
    if (!Exists(path))
        return path;
    size_t dot = name.rfind(L'.');
    const std::wstring base = PathJoinW(tempFolder, dot == std::wstring::npos ? name : name.substr(0, dot));
    const std::wstring ext = dot == std::wstring::npos ? std::wstring() : name.substr(dot);
    for (int n = 1; n <= 99; ++n) {
        std::wstring candidate = base + std::to_wstring(n) + ext;
        if (!Exists(candidate))
            return candidate;
    }
    return path;
}

void OpenAttachment(const std::wstring& folder, CDowndLoadInfo& request, CAttachmentListElement* tile)
{
    if (!tile)
        return;
    const std::wstring& fileName = tile->m_attach.strFileName;
    request.strCachePath = PathJoinW(folder, SafeAttachmentName(fileName));
    // A large attachment opens from its cache once the whole file is there.
    if (tile->m_bLarge && !LargeFileCached(request, tile))
        return;
    const std::wstring copy = MakeTempCopyPath(folder, fileName);
    if (copy.empty() || !Exists(request.strCachePath))
        return;
    CopyFileW(request.strCachePath.c_str(), copy.c_str(), FALSE);
    if (!Exists(copy))
        return;
    SealCopy(copy);
    OpenCopy(copy, tile->m_attach.bReadOnly, 10322);
}

void OpenLargeAttachmentInCompose(const std::wstring& downloadFolder, CDowndLoadInfo& request,
                                  CAttachmentListElement* tile)
{
    if (!tile || downloadFolder.empty())
        return;
    CreateDirectoryW(downloadFolder.c_str(), nullptr);
    const std::wstring target = PathJoinW(downloadFolder, SafeAttachmentName(tile->m_attach.strFileName));
    if (!Exists(target)) {
        request.strCachePath = target;
        StartLargeAttachmentDownload(tile, request);
    }
    if (Exists(target))
        OpenCopy(target, tile->m_attach.bReadOnly, 10322);
}

void OpenLocalAttachment(CAttachmentListElement* tile)
{
    if (!tile || tile->m_strPath.empty())
        return;
    if (!Exists(tile->m_strPath)) {
        Notice(10326);
        return;
    }
    // The sender sees a read-only attachment in its usual program.
    OpenCopy(tile->m_strPath, tile->m_attach.bReadOnly && tile->m_nMode != 3, 10327);
}

void CopyAttachmentTo(const std::wstring& folder, CDowndLoadInfo& request, CAttachmentListElement* tile)
{
    if (!tile)
        return;
    request.strCachePath = PathJoinW(folder, SafeAttachmentName(tile->m_attach.strFileName));
    if (request.strSaveAsPath.empty())
        return;
    if (tile->m_bLarge && !LargeFileCached(request, tile))
        return;
    // "0": only the download was asked for.
    if (request.strSaveAsPath == L"0")
        return;
    if (!Exists(request.strCachePath)) {
        Notice(10325);
        return;
    }
    // The save dialog has confirmed a replacement: write beside it, then rename over it.
    const std::wstring& target = request.strSaveAsPath;
    std::wstring temp;
    for (int n = 0; n < 100 && (temp.empty() || Exists(temp)); ++n)
        temp = target + L".part" + std::to_wstring(n);
    bool saved = !Exists(temp) && CopyFileW(request.strCachePath.c_str(), temp.c_str(), TRUE) &&
                 winport::RemoveExecuteBits(temp) &&
                 SetFileAttributesW(temp.c_str(), FILE_ATTRIBUTE_NORMAL) &&
                 MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING);
    if (!saved) {
        DeleteFileW(temp.c_str());
        Notice(kAttachmentNotSavedText);
    }
}
