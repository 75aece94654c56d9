// The local recycle bin's "RecycleBin.sqlite" in the account folder of the
// data drive, shared with the file box. Each statement opens the file and
// closes it; a missing file makes every operation do nothing.
#pragma once

#include "common/RecycleBinRecord.h"

#include <string>
#include <vector>

// Derives the path from g_strDataDriveLetter and g_strCurrentAccountName and
// makes the file when missing: a copy of the program folder's
// "Module/RecycleBin.sqlite", or the table itself without the template.
// Returns the path (empty when the account folder is no single component).
std::wstring InitRecycleBinDatabase();
std::wstring GetRecycleBinDatabasePath();

void InsertRecycleBinRow(const RecycleBinRecord& record);
// Table order. A database error ends the read with the rows read so far
// and sets failed.
std::vector<RecycleBinRecord> SelectAllRecycleBinRows(bool* failed = nullptr);
// The last row of that GUID; an empty record when none.
RecycleBinRecord SelectRecycleBinRow(const std::wstring& guid);
void DeleteRecycleBinRow(const std::wstring& guid);
void DeleteAllRecycleBinRows();
