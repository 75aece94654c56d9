// One row of a user's "RecycleBin.sqlite": the file box and the cloud view's
// local recycle bin read and write the same table.
#pragma once

#include <string>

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
