// What the information area says: the large picture of a location, the two
// lines describing one row, and the free space of the encrypted volume.
#pragma once

#include "filestore/TmRecords.h"

#include "platform/dui/UIlib.h"

class CCustomListUI;

#include <string>

class CCloudStorageControl
{
public:
    CCloudStorageControl() = default;
    virtual ~CCloudStorageControl() = default;

    // Of row of list; a row that is not there leaves the status empty.
    void GetItemStatus(int kind, const CCustomListUI& list, int row, CItemStatus& status);
    // "Available space:" and the free bytes of the volume's drive folder; the
    // last text when the system cannot tell.
    const std::wstring& GetFreeSpaceText();
    std::wstring GetLocationImage(int kind, const std::wstring& title);
};

// The free-space text of a byte count, e.g. 2^30 -> "Available space:1.02e+03 MB".
std::wstring FormatFreeSpace(unsigned long long bytes);
