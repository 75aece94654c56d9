// The folder dialog's size count: adds up the files below a folder (links
// counted as entries, never followed) and sends the size and contents texts
// to the dialog's window every 500 files and at the end.
#pragma once

#include "filestore/TamsickThreadBase.h"
#include "filestore/WndAttributesMessages.h"

#include "platform/dui/WinUser.h"

#include <cstdint>
#include <string>


// "1.46 KB (1,500 Byte)": powers of 1000 choose the unit, powers of 1024 divide.
std::wstring FormatSizeWithBytes(uint64_t total);
// "1,500".
std::wstring GroupDigits(uint64_t n);

class CThreadCalculateFolderSize : public CTamsickThreadBase
{
public:
    CThreadCalculateFolderSize(HWND dialog, const std::wstring& folder);
    int DoTask() override;

    uint32_t folders = 0;
    uint32_t files = 0;
    uint64_t total = 0;

private:
    void Walk(const std::string& folder);
    void Report();

    HWND m_hDialog;
    std::string m_folder;
    uint32_t m_reportedAt = 0;
};
