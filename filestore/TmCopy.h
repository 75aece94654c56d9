// Copying and moving items into a folder the way the panel's paste, drop
// and drag do: folders recursively, links as links, a move within one file
// system a rename, across file systems a copy whose source is deleted only
// when the whole copy succeeded. A clash of a name asks the caller.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

enum class ClashAnswer
{
    kReplace,
    kKeepBoth, // the new item under "name(n)"
    kSkip,
    kCancel, // this item and all after it stay where they are
};

enum class CopyRefusal
{
    kNone,
    kSameFolder,   // the source already lies in the target folder
    kIntoItself,   // a folder into itself or one of its sub-folders
};

struct CopyOutcome
{
    std::vector<std::wstring> done;   // target paths written
    std::vector<std::wstring> failed; // sources that could not be copied or moved
    bool cancelled = false;
};

// Why source cannot go into folder, or kNone.
CopyRefusal CheckCopyTarget(const std::wstring& source, const std::wstring& folder);

// ask(target name) answers a clash; stop() is polled between items;
// itemDone(index) follows each item, whatever became of it.
CopyOutcome CopyItemsInto(const std::vector<std::wstring>& sources, const std::wstring& folder, bool move,
                          const std::function<ClashAnswer(const std::wstring&)>& ask,
                          const std::function<bool()>& stop = nullptr,
                          const std::function<void(size_t)>& itemDone = nullptr);

// Copies each source file to its target path, a taken target getting "(n)"
// before its extension; nothing is asked.
CopyOutcome CopyFilesAs(const std::vector<std::pair<std::wstring, std::wstring>>& renames,
                        const std::function<bool()>& stop = nullptr,
                        const std::function<void(size_t)>& itemDone = nullptr);

// The bytes of the files at path and below it; links count as nothing and
// are never followed.
uint64_t ItemBytes(const std::wstring& path);

// True when both paths lie on one file system (a move is then a rename).
bool SameFileSystem(const std::wstring& a, const std::wstring& b);
