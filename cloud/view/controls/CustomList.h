// The file-manager list of the cloud-disk view, its file picker and the file
// box: a toolkit list with a set of selected rows (Ctrl and Shift), frame
// selection by dragging a rectangle, rows dragged onto a folder tree, and the
// builders of header items, rows and cells.
#pragma once

#include "controls/baselist/BaseList.h"
#include "platform/dui/UIlib.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

class CCustomListUI;
class CListContainerElementUIEx;

// The cells of one row as texts, each cell's text and user data back to
// back in one buffer: a listing of tens of thousands of rows keeps these, not
// label controls, and labels are made only for the rows in view.
class RowCells
{
public:
    explicit RowCells(int columns = 0) : m_columns(columns) {}
    int Columns() const { return m_columns; }
    // A cell of a column past the row's columns is dropped.
    void AddCell(int column, LPCTSTR cellName, LPCTSTR align, LPCTSTR text, LPCTSTR userData);
    void AddNameCell(LPCTSTR cellName, LPCTSTR text, LPCTSTR iconPath);
    // The text (or user data) of the cell named so; false when there is none.
    bool View(LPCTSTR cellName, bool userData, std::wstring_view& out) const;
    // The cell named so takes this text; false when there is none.
    bool SetText(LPCTSTR cellName, LPCTSTR text);
    // The picture of the Name cell, empty without one.
    std::wstring NamePicture() const;

private:
    friend class CListContainerElementUIEx;
    struct Cell
    {
        const std::wstring* name;
        const std::wstring* alignOrIcon;
        // A row's texts stay far below 4 GB: 32-bit places keep a cell small.
        uint32_t textAt, textSize, userDataSize;
        int16_t column;
        bool nameCell;
    };
    void Add(int column, bool nameCell, LPCTSTR cellName, LPCTSTR alignOrIcon, LPCTSTR text, LPCTSTR userData);
    std::vector<Cell> m_cells;
    std::wstring m_texts;
    int m_columns = 0;
};

// The cells of rows made from records kept beside the list: a row asks its
// source only once its cells or their texts are wanted, so a listing of tens
// of thousands of rows formats the texts of the rows that are shown, sorted
// by or searched, not all of them up front.
class RowTextSource
{
public:
    virtual ~RowTextSource() = default;
    // Adds the cells of record row (AddNameCell, AddCell), in the order a
    // row filled at once would have had them.
    virtual void FillRow(size_t row, RowCells& into) const = 0;
    // The text (or user data) of record row's cell named so; false when the
    // row has no such cell.
    virtual bool CellOf(size_t row, LPCTSTR cellName, bool userData, std::wstring& out) const = 0;
    // As CellOf without a copy, for cells the source keeps as text (valid
    // while the source lives); false: ask CellOf.
    virtual bool CellView(size_t /*row*/, LPCTSTR /*cellName*/, bool /*userData*/, std::wstring_view& /*out*/) const
    {
        return false;
    }
};

// What the cloud-disk view and the file box do differently with the list.
struct CustomListLook
{
    // The drag picture's box around the pointer: left, top, right, bottom offsets.
    RECT dragBox{-25, -95, 125, -75};
    // false: a press on the Name column starts a drag (cloud); true: a press
    // on a selected row, more than dragRightMargin pixels before the right
    // edge of a single selected row (file box).
    bool dragOnSelection = false;
    int dragRightMargin = 100;
    // The file box's drop test looks at the list before the tree.
    bool dropListFirst = false;
    // Header items: the wider-gripped item or the toolkit's plain one.
    bool plainHeaderItem = false;
    // Folder of the listhead_* pictures.
    std::wstring headerPictures = L"Ulverin\\UlverinWnd\\";
    // A single selected row whose user data holds "f-mybox" is hit only
    // left of its last 260 pixels and of the end of its cells.
    bool myboxHitRule = true;

    static CustomListLook Cloud() { return {}; }
    static CustomListLook FileBox();
};

// The body that scrolls rows and header together; in row mode it holds
// controls only for the rows in view.
class CCustomListBodyUI : public __BaseList::CBaseListBodyUI
{
public:
    explicit CCustomListBodyUI(DuiLib::CListUI* owner) : CBaseListBodyUI(owner) {}
    void SetPos(RECT rc, bool bNeedInvalidate = true) override;
    // While set, a new place is only taken: the owner lays the rows out
    // once its columns are placed, not also before.
    void SetColumnsPending(bool pending) { m_bColumnsPending = pending; }
    void SetOwnerList(CCustomListUI* list) { m_pCustomOwner = list; }
    // While the body binds its controls to rows: a row's selected mark is
    // then the list's to set, not a user's select.
    bool IsBinding() const { return m_bBinding; }
    // Where the rows are laid out, and the scrolled offset of the first.
    RECT RowArea() const { return ChildArea(); }
    int RowTop() const { return CContainerUI::GetScrollPos().cy; }

private:
    CCustomListUI* m_pCustomOwner = nullptr;
    bool m_bColumnsPending = false;
    bool m_bBinding = false;
};

// A control of the list's pool showing one row (its index, the row number;
// -1 while it is parked). Its cells are labels made from the row's texts when
// it is bound to the row.
class CListContainerElementUIEx : public DuiLib::CListContainerElementUI
{
public:
    LPCTSTR GetClass() const override;
    LPVOID GetInterface(LPCTSTR pstrName) override;
    UINT GetControlFlags() const override;
    bool Activate() override;
    void SetPos(RECT rc, bool bNeedInvalidate = true) override;
    void SetEnabled(bool bEnable = true) override;
    void DoEvent(DuiLib::TEventUI& event) override;
    void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;

    bool Select(bool bSelect = true) override;
    bool IsExpanded() const override { return false; }
    bool Expand(bool = true) override { return false; }
    void DrawItemText(HDC, const RECT&) override {}

    // by user: Ctrl toggles and the list's single or range selection follows;
    // update set: the list's selected-rows set follows.
    bool SelectEx(bool selected, bool byUser, bool updateSet);
    UINT GetButtonState() const { return m_uButtonState; }
    // Repaints the part of the row its ancestors let show.
    void InvalidateVisiblePart();
    // The text (or user data) of the cell named so.
    bool CellValue(LPCTSTR cellName, std::wstring& out, bool userData = false) const;

private:
    friend class CCustomListUI;
    CCustomListUI* OwnerList() const;
    // Label controls in one box a column, in the order the cells were added.
    void MakeCells(const RowCells& cells);
    // The record the cells were made from and its version then.
    uint64_t m_boundRecord = 0;
    uint32_t m_boundVersion = 0;
};

class CListTextElementUIEx : public DuiLib::CListTextElementUI
{
public:
    static constexpr int kColumns = 32;
    CListTextElementUIEx();
    LPCTSTR GetClass() const override;
    LPVOID GetInterface(LPCTSTR pstrName) override;
    void DrawItemText(HDC hDC, const RECT& rcItem) override;

    UINT m_uColumnTextStyle[kColumns];
};

class CListHeaderItemUIEx : public DuiLib::CListHeaderItemUI
{
public:
    CListHeaderItemUIEx();
    LPCTSTR GetClass() const override;
    LPVOID GetInterface(LPCTSTR pstrName) override;
    void DoEvent(DuiLib::TEventUI& event) override;
    // The toolkit's grip, 3 pixels wider.
    RECT GetGripRect() const;
};

// The list in the toolkit's row mode: its rows are records (a path, a name,
// the cells' texts or their source) and the selected set, the order and the
// filter live here; controls are made only for the rows in view. Rows are
// read and changed by number.
class CCustomListUI : public DuiLib::CListUI, public DuiLib::IListRowSourceUI
{
public:
    explicit CCustomListUI(CustomListLook look = CustomListLook::Cloud());
    ~CCustomListUI() override;

    void SetPos(RECT rc, bool bNeedInvalidate = true) override;
    void DoEvent(DuiLib::TEventUI& event) override;
    void DoPaint(HDC hDC, const RECT& rcPaint) override;
    virtual bool OnItemPressed(int index, bool flag);
    virtual bool OnItemHook(int index, bool flag);
    virtual bool SelectRange(int index, bool bTakeFocus = false);

    // In rows, shown or not. A row out of view has no control.
    int GetCount() const override;
    DuiLib::CControlUI* GetItemAt(int iIndex) const override;
    int GetItemIndex(DuiLib::CControlUI* pControl) const override;
    int FindSelectable(int iIndex, bool bForward = true) const override;
    // Header items only: rows are made with InsertRow and AppendRow.
    bool Add(DuiLib::CControlUI* pControl) override;
    bool AddAt(DuiLib::CControlUI* pControl, int iIndex) override;
    bool RemoveAt(int iIndex, bool bDoNotDestroy = false) override;
    bool Remove(DuiLib::CControlUI* pControl, bool bDoNotDestroy = false) override;
    void RemoveAll() override;
    bool SelectItem(int iIndex, bool bTakeFocus = false) override;
    // Scrolls the least that brings the row into view (once laid out).
    void EnsureVisible(int iIndex);

    DuiLib::CControlUI* MakeRowControl() override;
    void BindRow(DuiLib::CControlUI* pControl, int iRow) override;
    int GetRowHeight(int cxRow) override;

    void ClearSelection();
    void SelectAllRows();
    void AddSelectedIndex(int index) { m_setSelected.insert(index); }
    void RemoveSelectedIndex(int index) { m_setSelected.erase(index); }
    const std::set<int>& GetSelectedIndices() const { return m_setSelected; }
    void SelectRowsInRect(const RECT& rc);

    CListContainerElementUIEx* RowAtPoint(int x, int y) const;
    // The number of the row at the point, -1 for none.
    int RowNumberAt(int x, int y) const;
    bool IsOverNameColumn(int x, int y) const;
    // Not below the last shown row.
    bool IsAboveLastRowEnd(int y) const;
    bool IsPointOnSelection(int x, int y) const;
    // Where a row is, or would be laid out, in the list's window; false for
    // a row that is not there or not shown.
    bool RowRect(int row, RECT& out) const;
    void BeginDrag(int x, int y);
    void MoveDrag(int x, int y);
    void EndDrag(int x, int y);

    // Builders.
    void InsertHeaderItem(LPCTSTR text, LPCTSTR name, int index, int width);
    int InsertRow(int index, LPCTSTR userData, LPCTSTR name);
    void SetCellText(int row, int column, LPCTSTR cellName, LPCTSTR align, LPCTSTR text, LPCTSTR userData);
    void SetNameCell(int row, LPCTSTR cellName, LPCTSTR text, LPCTSTR iconPath);
    // A row at the end whose cells are those of record sourceRow of source
    // (none: cells set later); below every selected row, so the selection
    // keeps its numbers. Its number.
    int AppendRow(LPCTSTR userData, LPCTSTR name, std::shared_ptr<const RowTextSource> source = nullptr,
                  size_t sourceRow = 0);
    void ReserveRows(size_t rows) { m_rows.reserve(rows); }
    // The text (or user data) of a shown row control's cell named so.
    static std::wstring CellText(DuiLib::CControlUI* row, LPCTSTR cellName, bool userData = false);
    // A row's path (its user data), its name and a cell's text (or user
    // data), by row number: empty for a row that is not there.
    std::wstring RowUserData(int row) const;
    std::wstring RowName(int row) const;
    std::wstring RowCell(int row, LPCTSTR cellName, bool userData = false) const;
    // As RowCell; false when the row has no such cell.
    bool FindRowCell(int row, LPCTSTR cellName, std::wstring& out, bool userData = false) const;
    // The picture of the row's Name cell as its attribute ("file='...' ..."),
    // empty without one.
    std::wstring RowNamePicture(int row) const;
    // As RowUserData without a copy, valid until the row's user data changes.
    std::wstring_view RowUserDataView(int row) const;
    // A cell's text as a sort key read by the ten thousand: a view of the
    // row's texts, or of a copy kept in copies.
    std::wstring_view RowKey(int row, LPCTSTR cellName, bool userData, std::deque<std::wstring>& copies) const;
    void SetRowUserData(int row, LPCTSTR userData);
    void SetRowName(int row, LPCTSTR name);
    // A row without the cell is left as it is.
    void SetRowCellText(int row, LPCTSTR cellName, LPCTSTR text);
    // A row a filter leaves out (false) takes no place and leaves the
    // selection; true shows it again.
    void SetRowShown(int row, bool shown);
    bool IsRowShown(int row) const;
    // The control of the row once it is scrolled into view (a pending
    // layout done first), for what goes over the row; null for a row that
    // is not there or not shown.
    CListContainerElementUIEx* BringRowIntoView(int row);
    // Whether the row's cells are made as labels (it is in view).
    bool RowCellsMade(int row) const;

    // Puts every row in the order less gives (a stable sort of row numbers).
    void SortRows(const std::function<bool(int, int)>& less);
    // Puts the rows in this order of row numbers, which holds each row once.
    void PlaceRowsInOrder(const std::vector<int>& order);
    // Removes the rows at these ascending indices in one pass.
    void RemoveRowsAt(const std::vector<int>& ascending);
    const CustomListLook& Look() const { return m_look; }
    bool IsFrameSelecting() const { return m_bFrameSelecting; }
    bool IsDragging() const { return m_bDragging; }

    DuiLib::CControlUI* m_pDragControl = nullptr;
    DuiLib::CListUI* m_pDropTree = nullptr;
    bool m_bEnableDrag = false;
    // Set while a row is dragged, cleared when that row is removed; a tree
    // target is read during "customdrag" only.
    DuiLib::CControlUI* m_pDragRow = nullptr;
    int m_iDropKind = -1;
    DuiLib::CControlUI* m_pDropTarget = nullptr;
    // The dragged row's number and, for a drop on a row of the list, that
    // row's number; -1 for none. Read during "customdrag" only.
    int DraggedRow() const;
    int DropRow() const;

protected:
    struct RowRecord
    {
        std::wstring userData, name;
        // The cells come from the source until they are changed here.
        std::shared_ptr<const RowTextSource> source;
        size_t sourceRow = 0;
        std::unique_ptr<RowCells> cells;
        // Which record a control shows and whether it changed since.
        uint64_t id = 0;
        uint32_t version = 0;
        bool shown = true;
    };
    void EndFrameSelection(const DuiLib::TEventUI& event);
    void DecideDropTarget(POINT pt);
    // Clears the drag's hold of a row leaving the list.
    void ForgetRow(int row);
    friend class CCustomListBodyUI;
    // After a change of the rows: the shown rows' places and the toolkit's
    // row count are made again when next read, and the list is laid out.
    void RowsChanged();
    // The shown rows' places and the toolkit's row count, made again after
    // changes once they are read.
    void SyncShown() const;
    bool HasRow(int row) const { return row >= 0 && row < static_cast<int>(m_rows.size()); }
    // The place of a shown row among the shown rows, and back; -1 for none.
    int SlotOf(int row) const;
    int RowOfSlot(int slot) const;
    // The row's texts as cells of its own, its source's read once.
    RowCells& OwnCells(RowRecord& r);
    void MarkRow(int row, bool selected);
    CListContainerElementUIEx* Bound(int row) const;
    // The cells of the row's control when it is in view follow its record.
    void Rebind(int row);

    CustomListLook m_look;
    std::vector<RowRecord> m_rows;
    // The shown rows' numbers in order while a filter hides any; empty: all.
    mutable std::vector<int> m_shown;
    mutable std::vector<int> m_slotOfRow;
    mutable bool m_bShownStale = false;
    int m_nHidden = 0;
    uint64_t m_nextRecord = 1;
    std::set<int> m_setSelected;
    bool m_bFrameSelecting = false;
    bool m_bFrameDrawn = false;
    POINT m_ptPress{-1, -1};
    RECT m_rcFrame{0, 0, 0, 0};
    bool m_bDragging = false;
    bool m_bDragMoved = false;
    int m_iDragRow = -1;
    int m_iDropRow = -1;
};
