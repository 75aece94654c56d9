// The local recycle bin's "RecycleBin.sqlite" in the account folder of the
// data drive, shared with the file box. Each statement opens the file and
// closes it; a missing file makes every operation do nothing.
#pragma once

#include <string>
#include <vector>

struct RecycleBinRecord
{
    std::wstring m_strGuid;
    std::wstring m_strOldPath; // the folder that held the item
    std::wstring m_strName;
    std::wstring m_strDeleteTime;
    std::wstring m_strSize;
    std::wstring m_strLastWriteTime;
    std::wstring m_strType;

    // The path the entry came from.
    std::wstring OriginalPath() const { return m_strOldPath + L"/" + m_strName; }
};

// Derives the path from g_strDataDriveLetter and g_strCurrentAccountName and
// makes the file when missing: a copy of the program folder's
// "Module/RecycleBin.sqlite", or the table itself without the template.
// Returns the path (empty when the account folder is no single component).
std::wstring InitRecycleBinDatabase();
std::wstring GetRecycleBinDatabasePath();

void InsertRecycleBinRow(const RecycleBinRecord& record);
// Table order. A database error ends the read with the rows read so far.
std::vector<RecycleBinRecord> SelectAllRecycleBinRows();
// The last row of that GUID; an empty record when none.
RecycleBinRecord SelectRecycleBinRow(const std::wstring& guid);
void DeleteRecycleBinRow(const std::wstring& guid);
void DeleteAllRecycleBinRows();
