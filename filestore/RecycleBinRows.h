// The rows of the user's recycle-bin database as the list shows them.
#pragma once

#include <string>
#include <vector>

struct RecycleBinRecord
{
    std::wstring guid;
    std::wstring oldFolder;
    std::wstring name;
    std::wstring deleteTime;
    std::wstring size;
    std::wstring lastWriteTime;
    std::wstring type;
};

// Table order; nothing when the file is missing or cannot be read.
std::vector<RecycleBinRecord> SelectAllRecycleBinRows(const std::wstring& dbPath);
