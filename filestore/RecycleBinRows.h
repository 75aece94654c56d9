// The rows of the user's recycle-bin database as the list shows them, and
// the statements the recycle-bin commands write with.
#pragma once

#include "common/RecycleBinRecord.h"

#include <string>
#include <vector>

// Table order; nothing when the file is missing or cannot be read.
std::vector<RecycleBinRecord> SelectAllRecycleBinRows(const std::wstring& dbPath);

// All rows; false when the table could not be read to its end (rows then
// holds what was read).
bool ReadAllRecycleBinRows(const std::wstring& dbPath, std::vector<RecycleBinRecord>& rows, int busyMs);

// Each statement opens the file and closes it. True only when the statement
// ran: a missing, read-only or corrupt file, or one locked past busyMs,
// gives false, so callers can keep items and rows in step.
bool InsertRecycleBinRow(const std::wstring& dbPath, const RecycleBinRecord& record, int busyMs);
// Every row in one transaction, or none (false).
bool InsertRecycleBinRows(const std::wstring& dbPath, const std::vector<RecycleBinRecord>& records, int busyMs);
bool DeleteRecycleBinRow(const std::wstring& dbPath, const std::wstring& guid, int busyMs);
// The rows of every GUID in one transaction, or none (false).
bool DeleteRecycleBinRows(const std::wstring& dbPath, const std::vector<std::wstring>& guids, int busyMs);
