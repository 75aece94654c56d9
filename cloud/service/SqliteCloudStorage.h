// The node cache (T_CloudStorageCache) and the offline-operation queue
// (T_OperationOffLine) of "Tamsick.sqlite". Every operation opens its own
// connection and closes it before it returns, so that the user-interface
// thread and the workers may call at once; SQLite's locking serialises them.
#pragma once

#include "cloud/service/CloudRecords.h"

#include <string>
#include <thread>
#include <vector>

// Operation types of the offline queue.
enum OfflineOperationType
{
    kOfflineUpload = 1,
    kOfflineDownload = 2,
    kOfflineRename = 3,
    kOfflineDelete = 4,
    kOfflineDeleteForever = 5,
    kOfflineRestore = 6,
    kOfflineMove = 7,
    kOfflineCopy = 8,
    kOfflineRemark = 9,
    kOfflineRemoveShare = 10,
    kOfflineDownloadOpen = 11,
    kOfflineMoveOverwrite = 12,
    kOfflineCopyOverwrite = 13,
};

namespace CSqliteCloudStorage {

// "Tamsick.sqlite" in the data folder (the program folder when writable).
std::string DatabasePath();

bool InsertRow(const CloudFileCache& row);
// Rows whose changed flag is set, the rights mask by the view kind.
bool InsertRows(const std::vector<CloudFileCache>& rows, int viewKind);
// Rows of nodes the server listed under a parent, as InsertRows writes
// changed rows of them: the paths the parent's and the node's.
// A row already there keeps its local copy's columns.
bool InsertChildren(const std::vector<CCloudFileInfo>& nodes, const std::string& parentAccessPath,
                    const std::string& parentDisplayPath, int viewKind);
// The same for the nodes of a listing's answer, read one at a time.
bool InsertListingAnswer(const std::string& answer, const std::string& parentAccessPath,
                         const std::string& parentDisplayPath, int viewKind);

// InsertListingAnswer on a thread of its own, so that the panel shows a listing
// while its rows are written. Until the write has ended every other
// operation of the cache, on any thread, waits for it: none reads or
// changes the folder without its rows, nor has its change written over.
class CListingWrite
{
public:
    // answer: a listing's text, kept until written (a tenth or less of its
    // nodes' records).
    CListingWrite(std::string answer, std::string parentAccessPath, std::string parentDisplayPath, int viewKind);
    // Waits for the write.
    ~CListingWrite();
    CListingWrite(const CListingWrite&) = delete;
    CListingWrite& operator=(const CListingWrite&) = delete;

private:
    std::thread m_thread;
};

// Returns once no listing is being written.
void WaitForListingWrites();
// Tests hold a write: beforeWrite runs on the writing thread before it
// writes, waiting on a thread whose operation begins to wait for a write.
void SetListingWriteHooksForTesting(void (*beforeWrite)(), void (*waiting)());

bool MoveRowsToRecycle(const std::string& userName, const std::vector<std::string>& accessPaths,
                       const std::vector<std::string>& displayPaths);
bool RestoreRowFromRecycle(const std::vector<std::string>& accessPaths);
bool DeleteAllRows();
// The node and every row below "path|" (compared exactly).
bool DeleteRowsByAccessPrefix(const std::string& accessPath);
bool DeleteRowsByAccessPrefixes(const std::vector<std::string>& accessPaths);
// The rows below "from|" go below "to|", their display paths from
// fromDisplay to toDisplay and the local paths of their copies from the
// folder fromLocal to toLocal; a row already there gives way.
bool MoveRowsBelow(const std::string& from, const std::string& to, const std::string& fromDisplay,
                   const std::string& toDisplay, const std::string& fromLocal, const std::string& toLocal);
void SelectChildren(const std::string& parentAccessPath, std::vector<CloudFileCache>& out);
// 0 all, 2 ICON_TAG "in_img" (received shares), any other empty tags (sent).
void SelectChildrenByIconTag(const std::string& parentAccessPath, int filter, std::vector<CloudFileCache>& out);
// As SelectChildrenByIconTag, only what the file list shows of each row.
void SelectListedChildren(const std::string& parentAccessPath, int filter, std::vector<CloudListedNode>& out);
void SelectRowByAccessPath(CloudFileCache& row, const std::string& accessPath);
bool SelectRowByDisplayPath(const std::string& displayPath);
// The parent's rows at one display path.
void SelectChildrenByDisplayPath(const std::string& parentAccessPath, const std::string& displayPath,
                                 std::vector<CloudFileCache>& out);
// An empty local path leaves the row without a local copy.
bool RenameRow(const std::string& displayPath, const std::string& accessPath, const std::string& name,
               const std::string& localPath);
bool SetRowRemark(const std::string& accessPath, const std::string& remark);

// Merges types 1, 3, 7 and 12 into a queued row of the same account, id and type.
bool SaveOfflineOperation(const OfflineOperationRecord& record);
// Records of types that never merge go in in one transaction.
bool SaveOfflineOperations(const std::vector<OfflineOperationRecord>& records);
// By row id when the record has one, else every row of its account, id and type.
bool DeleteOfflineOperation(const OfflineOperationRecord& record);
bool SelectOfflineOperations(std::vector<OfflineOperationRecord>& out);

} // namespace CSqliteCloudStorage
