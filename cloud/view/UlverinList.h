// The panel's list: the column set of each view kind, local rows handed over
// by the list-update worker, rows of cloud folders from the node cache, and
// the sort that puts folders and files in their groups.
#pragma once

#include "cloud/view/controls/CustomList.h"

#include <string>
#include <vector>

class CloudFileCache;
class CloudListedNode;
class CUlverinWnd;
struct ListRowData;

class CUlverinList : public CCustomListUI
{
public:
    CUlverinList() : CCustomListUI(CustomListLook::Cloud()) {}

    void SetColumnsForKind(int kind);
    // Appends the batch's rows and frees its records.
    void AddLocalRows(std::vector<ListRowData*>* batch, int kind);
    void ShowCacheRows(std::vector<CloudListedNode> rows, int kind);
    void ShowCacheRows(const std::vector<CloudFileCache>& rows, int kind);
    // As ShowCacheRows, for a folder the server has just listed: a file
    // with a local copy shows it.
    void ShowRefreshRows(std::vector<CloudListedNode> rows, int kind);
    // The sent (1), received (2) or all (0) shares of the My share root at
    // currentAccess, from the cache; elsewhere the list is left as it is.
    void ShowShareList(int filter, const std::wstring& currentAccess);
    // column: the sort column's index (0 the names); columnName the cells
    // compared; currentAccess tells the My share root.
    void SortRows(int kind, int column, const std::wstring& columnName, bool ascending,
                  const std::wstring& currentAccess);
    // Recycles (0), restores (1), deletes for good (2) or unshares (3) the
    // selected nodes: the cache at once, the local copies, then the service
    // (through the panel's request worker) or the offline queue.
    void ProcessSelection(CUlverinWnd& panel, int flag);
    // The personal folder (kind 3) into the local recycle bin; other local
    // folders (6, 7) for good; any other kind only takes the rows out.
    void DeleteLocalSelection(CUlverinWnd& panel, int kind);
    void DeleteRecycledSelection(CUlverinWnd& panel);
    void RestoreRecycledSelection(CUlverinWnd& panel);
    // Clears the selection and takes these rows out, the highest first.
    void RemoveRows(const std::vector<int>& ascending);
    // Takes out the rows of the items gone; tells the user when some stayed.
    void RemoveRowsDone(CUlverinWnd& panel, const std::vector<int>& selected, const std::vector<int>& gone);
    bool HasRowNamed(const std::wstring& name) const;
    std::wstring MakeUniqueRowName(const std::wstring& base) const;
    // The text of a row's sub-control, empty when it has none.
    static std::wstring CellText(DuiLib::CControlUI* row, const wchar_t* cell);

private:
    // How the Name cell's picture of a file is chosen.
    enum class FilePicture
    {
        OfUpload,    // whether its upload is complete
        OfLocalCopy, // a local copy first, then as OfUpload
        OfShell,     // the shell's picture of its type
    };
    // The rows keep the records: their cells are made from them when wanted.
    void ShowRows(std::vector<CloudListedNode> rows, int kind, FilePicture files);
};

// The place of a name in the current account's local recycle bin.
std::wstring RecycleBinPathOf(const std::wstring& name);
