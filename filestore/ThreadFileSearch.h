// The file search: walks a folder tree for names matching a wildcard
// pattern and sends the hits to the host window in batches as search rows,
// parents before their sub-folders; hidden entries are left out.
#pragma once

#include "filestore/TamsickThreadBase.h"
#include "filestore/TmRecords.h"

#include <string>

// The whole name against the whole pattern: "*" any run, "?" one byte of
// the UTF-8 text, letters A to Z without case.
bool WildcardMatchWide(const std::wstring& name, const std::wstring& pattern);

class CThreadFileSearch : public CTamsickThreadBase
{
public:
    static constexpr size_t kBatchRows = 50;

    CThreadFileSearch(HWND host, const std::wstring& folder, const std::wstring& pattern);
    ~CThreadFileSearch() override;
    int DoTask() override;

private:
    void SearchFolder(const std::wstring& folder);
    void Send(UINT msg, WPARAM wParam, LPARAM lParam);
    void FreeBatch();

    HWND m_hHost;
    std::wstring m_folder;
    std::string m_pattern;
    std::wstring m_personal;
    std::wstring m_personalShown;
    RowBatch m_batch;
};
