// Records the cloud-disk library passes between its web-API client, its
// cache and workers and its panel: accounts, cache rows and work packets.
#pragma once

#include "common/CloudFileInfo.h"
#include "platform/win/Sync.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class CCloudAccountInfo
{
public:
    CCloudAccountInfo() = default;
    CCloudAccountInfo(const std::wstring& userName, const std::wstring& password,
                      const std::wstring& serverUrl, const std::wstring& tempDir);
    CCloudAccountInfo(const CCloudAccountInfo& other);
    CCloudAccountInfo& operator=(const CCloudAccountInfo& other);
    virtual ~CCloudAccountInfo() = default;

    int m_nLoginState = 0; // 0 not signed in, 1 signed in, 2 failed, 3 offline
    std::wstring m_strUserName;
    std::wstring m_strPassword;
    std::wstring m_strSession;
    int m_nSessionTime = 0; // seconds since 1970 of the last store
    std::wstring m_strServerUrl;
    std::wstring m_strTempDir;
    // Guards m_strSession of the records inside the account map.
    std::atomic<int> m_nSessionLock{0};
};

void AcquireSessionLock(CCloudAccountInfo& account);
void ReleaseSessionLock(CCloudAccountInfo& account);

// Holds an account's session lock for one scope.
class SessionLockHold
{
public:
    explicit SessionLockHold(CCloudAccountInfo& account) : m_account(account) { AcquireSessionLock(account); }
    ~SessionLockHold() { ReleaseSessionLock(m_account); }
    SessionLockHold(const SessionLockHold&) = delete;
    SessionLockHold& operator=(const SessionLockHold&) = delete;

private:
    CCloudAccountInfo& m_account;
};

// One row of the node cache in memory.
class CloudFileCache
{
public:
    CloudFileCache() = default;
    CloudFileCache(const CloudFileCache&) = default;
    CloudFileCache& operator=(const CloudFileCache&) = default;
    CloudFileCache(CloudFileCache&&) = default;
    CloudFileCache& operator=(CloudFileCache&&) = default;
    virtual ~CloudFileCache() = default;

    CCloudFileInfo m_info;
    int64_t m_nCopyOperatorDate = 0;
    int64_t m_nCopyWriteTime = 0;
    int32_t m_nLocalCopy = 0;
    int32_t m_nChanged = 0;
    int32_t m_nInts[2] = {0, 0};
    std::string m_strLocalPath;
    std::string m_strDisplayPath;
    std::string m_strAccessPath;
    std::string m_strParentAccessPath;
    std::string m_strFormerAccessPath;
    std::string m_strFormerDisplayPath;
};

// One node of a listed folder as the file list shows it, a tenth of a cache
// row's size: its texts in one UTF-8 buffer, the folder's paths shared by
// the nodes of one listing, and a node's own access and display paths kept
// only where they are not the folder's path and the node's id or name.
class CloudListedNode
{
public:
    struct Folder
    {
        std::string access;
        std::string display;
    };

    // The folder of a node whose display path is display: that path without
    // "\\name", or none when it does not end so.
    static std::shared_ptr<const Folder> FolderOf(const std::string& parentAccess, std::string_view display,
                                                  std::string_view name);

    CloudListedNode() = default;
    CloudListedNode(const CCloudFileInfo& node, const std::shared_ptr<const Folder>& folder);
    // From a row read from the cache; folder holds the row's parent access path.
    CloudListedNode(const CloudFileCache& row, const std::shared_ptr<const Folder>& folder);
    CloudListedNode(std::string_view id, std::string_view name, std::string_view viewSize, std::string_view access,
                    std::string_view display, const std::shared_ptr<const Folder>& folder);

    std::string_view Id() const { return Slice(0, m_idEnd); }
    std::string_view Name() const { return Slice(m_idEnd, m_nameEnd); }
    std::string_view ViewSize() const { return Slice(m_nameEnd, m_viewSizeEnd); }
    std::string AccessPath() const;
    std::string DisplayPath() const;
    const std::string& ParentAccessPath() const;
    // The folder the paths are made of: AccessPath() is its access, '|' and
    // Id(); DisplayPath() its display, '\\' and Name(). Null for a path the
    // node keeps whole.
    const Folder* AccessFolder() const { return m_accessEnd == m_viewSizeEnd ? m_folder.get() : nullptr; }
    const Folder* DisplayFolder() const { return m_displayEnd == m_accessEnd ? m_folder.get() : nullptr; }

    int64_t operatorDate = 0;
    int64_t logicSize = 0;
    int64_t physicalSize = 0;
    int32_t isValid = 0;
    int32_t browseNum = 0;
    int32_t downloadNum = 0;

private:
    std::string_view Slice(uint32_t from, uint32_t to) const { return std::string_view(m_text).substr(from, to - from); }

    std::shared_ptr<const Folder> m_folder;
    // Id, name, view size, then the access and display paths where kept.
    std::string m_text;
    uint32_t m_idEnd = 0;
    uint32_t m_nameEnd = 0;
    uint32_t m_viewSizeEnd = 0;
    uint32_t m_accessEnd = 0; // m_viewSizeEnd when the access path is the folder's and the id
    uint32_t m_displayEnd = 0; // m_accessEnd when the display path is the folder's and the name
};

// The listed nodes of cache rows of one parent.
std::vector<CloudListedNode> ListedNodesOf(const std::vector<CloudFileCache>& rows);

class CItemStatus
{
public:
    virtual ~CItemStatus() = default;
    std::wstring m_strPicture;
    std::wstring m_strFirstLine;
    std::wstring m_strSecondLine;
};

class CUlverinPacketBase
{
public:
    CUlverinPacketBase() { InitializeCriticalSection(&m_lock); }
    CUlverinPacketBase(const CUlverinPacketBase&) = delete;
    CUlverinPacketBase& operator=(const CUlverinPacketBase&) = delete;
    virtual ~CUlverinPacketBase() { DeleteCriticalSection(&m_lock); }

    bool m_bCancel = false;
    int m_nState = 1; // 1 posted, 2 working, 0 finished, 3 abandoned
    CRITICAL_SECTION m_lock;
};

class CListUpdatePacket : public CUlverinPacketBase
{
public:
    std::wstring m_strFirst;
    std::wstring m_strSecond;

    int m_nViewKind = 0;
    std::wstring m_strDisplayPath;
    // Cloud locations: identifiers joined by "|"; local folders: the path.
    std::wstring m_strAccessPath;
    // Copies of the panel's state taken when the packet is made, so that
    // the worker never reads what the user-interface thread changes.
    std::vector<std::wstring> m_vecAccountNames;
    std::map<std::wstring, int> m_mapLoginStates; // account name to login state
    std::wstring m_strDataDrive;
    std::wstring m_strAccountFolder;
};

class OfflineOperationRecord
{
public:
    virtual ~OfflineOperationRecord() = default;
    int32_t m_nType = 0;
    std::string m_strAccount;
    std::string m_strId;
    std::string m_strNewName;
    std::string m_strSourceParent;
    std::string m_strTargetParent;
    std::string m_strLocalPath;
    std::string m_strRemark;
    int64_t m_nDate = 0;
    // SQLite's row id of the queued row (0 for a record not read from the queue).
    int64_t m_nRowId = 0;
};
