// The two requests that turn a user's wish into transfer tasks of the task
// centre: uploads of local files into a cloud folder and the download of one
// cloud file or large attachment.
#pragma once

#include <string>
#include <vector>

// A download request, filled by the mail view, the detail window, the
// attachment tiles and the cloud-disk page.
struct CDowndLoadInfo
{
    std::wstring strFileId;
    std::wstring strShareCode;
    std::wstring strCachePath;  // the local file to write
    std::wstring strSaveAsPath; // a copy's path, "0" for none after the download
    std::wstring strSize;       // decimal bytes
    std::wstring strAccount;    // mail address
    std::wstring strServerHost;
    int nServerPort = 0;
    // "http" or "https" of the link; empty to take the account's scheme when
    // the host is the account's cloud server, else TLS on port 443 only.
    std::wstring strScheme;
    // The file's version in decimal; empty for the current one.
    std::wstring strFileVersion;
    void* pOwnerWnd = nullptr;
    void* pTile = nullptr;
    void* pObserverWnd = nullptr;
    void* pTile2 = nullptr;
};

class CTaskProcessingCenter;

// accountKey: a mail address, or an address, "|" and a target folder id when
// the tiles are none. The result of handing the last readable file over.
bool AddUploadFileTask(const std::wstring& accountKey, const std::vector<std::wstring>& files, void* ownerWnd,
                       const std::vector<void*>& tiles, CTaskProcessingCenter* center = nullptr);
bool AddDownloadFileTask(CDowndLoadInfo& request, bool withCookie, CTaskProcessingCenter* center = nullptr);
