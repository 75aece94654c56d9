// The file list of the panel: the column set of a location kind, rows made
// from the workers' records, and sorting by a header column with folder rows
// kept in their own group.
#pragma once

#include "filestore/TmRecords.h"

#include "cloud/view/controls/CustomList.h"

#include <string>

extern int sortColumnIndex;
extern bool sortAscending;
extern std::wstring sortColumnName;

class CTmList : public CCustomListUI
{
public:
    CTmList();
    ~CTmList() override;

    void SetColumns(int kind);
    // Takes the records of batch and empties it; kinds without rows leave it.
    void AddRows(RowBatch& batch, int kind);
    void Sort(int kind);

    // The text of the row's cell of that column name; empty when none.
    static std::wstring CellText(DuiLib::CControlUI* row, const wchar_t* cellName);
};

// The local folder names the mail database keeps in Chinese, in the
// interface language (whole text).
std::wstring TranslateFolderName(const std::wstring& name);
