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
    // A click on a header item: the order flips on the column sorted last,
    // another column sorts ascending.
    void SortByHeaderItem(DuiLib::CControlUI* item, int kind);
    // A folder-location row at the end for an item made here; its index.
    int AppendItemRow(const std::wstring& name, const std::wstring& icon, const std::wstring& time,
                      const std::wstring& type, const std::wstring& size);
    // The row alone selected by its own select (into the selection set, current).
    void SelectRow(int index);
    // The row's user data and its "Name" cell take the new name.
    void RenameRow(int row, const std::wstring& name);
    // The row whose item (user data) is name, -1 for none.
    int RowOfItem(const std::wstring& name) const;

    // The text of the row's cell of that column name; empty when none.
    static std::wstring CellText(DuiLib::CControlUI* row, const wchar_t* cellName);
};

// The local folder names the mail database keeps in Chinese, in the
// interface language (whole text).
std::wstring TranslateFolderName(const std::wstring& name);
