// The file system and database steps of the recycle-bin commands: keeping an
// item under a GUID name with its row, bringing it back, and deleting items
// for good. No step asks the user; the questions are the caller's.
//
// An item and its row go together: the row is written before the item
// moves in (a failed move takes the row out again), and a kept item leaves
// its row only once it is gone from the recycle folder.
#pragma once

#include "filestore/RecycleBinRows.h"

#include <functional>
#include <string>
#include <vector>

struct RecycleBinPlace
{
    std::wstring folder; // the recycle folder
    std::wstring dbPath; // "RecycleBin.sqlite"
    int busyMs = 60000;
};

enum class RecycleResult
{
    kKept,         // moved in, with its row
    kRowNotWritten, // the database refused the row; the item stays where it was
    kMoveFailed,   // the item could not move; its row was taken out again
    kMissing,      // nothing at that path
};

// The row the delete writes for the item at path.
RecycleBinRecord MakeRecycleBinRecord(const std::wstring& path);
RecycleResult MoveToRecycleBin(const RecycleBinPlace& place, const std::wstring& path, std::wstring* guid = nullptr);
// The same for several items, their rows written in one commit before any
// item moves and the rows of failed moves taken out in a second. One result
// (and one GUID, empty unless kept) per path.
std::vector<RecycleResult> MoveAllToRecycleBin(const RecycleBinPlace& place, const std::vector<std::wstring>& paths,
                                               std::vector<std::wstring>* guids = nullptr);

enum class RestoreResult
{
    kRestored,
    kNoRow,      // no row of that GUID: nothing done
    kCancelled,  // a clash the user declined: the item stays kept
    kMoveFailed, // the item, its row and its list row stay
};

// askCopy(isFolder, name): a clash at the original place; true makes a
// "(n)" copy. restoredPath receives where the item went.
RestoreResult RestoreFromRecycleBin(const RecycleBinPlace& place, const std::wstring& guid,
                                    const std::function<bool(bool, const std::wstring&)>& askCopy,
                                    std::wstring* restoredPath = nullptr);
// The same for several GUIDs, in order; the rows of the restored items go
// in one commit at the end. One result (and path) per GUID.
std::vector<RestoreResult> RestoreAllFromRecycleBin(const RecycleBinPlace& place,
                                                    const std::vector<std::wstring>& guids,
                                                    const std::function<bool(bool, const std::wstring&)>& askCopy,
                                                    std::vector<std::wstring>* restoredPaths = nullptr);

// Deletes the kept items of these GUIDs for good, each with its row; the
// GUIDs whose item could not be deleted (and keep their row) are returned.
std::vector<std::wstring> DeleteKeptItems(const RecycleBinPlace& place, const std::vector<std::wstring>& guids);
// Every kept item with its row; items without a row go too. The folder
// exists afterwards. Returns the GUIDs left behind.
std::vector<std::wstring> EmptyRecycleBinFolder(const RecycleBinPlace& place);

// Removes a file, a link (never its target) or a folder with everything in
// it, following no link; false when anything is left.
bool DeletePathPermanently(const std::wstring& path);
// "path(n)" for a folder, n from 1, the first that names nothing.
std::wstring MakeUniqueFolderPath(const std::wstring& path);
