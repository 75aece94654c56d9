// The file-manager list of the cloud-disk view, its file picker and the file
// box: a toolkit list with a set of selected rows (Ctrl and Shift), frame
// selection by dragging a rectangle, rows dragged onto a folder tree, and the
// builders of header items, rows and cells.
#pragma once

#include "controls/baselist/BaseList.h"
#include "platform/dui/UIlib.h"

#include <deque>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

class CCustomListUI;
class CListContainerElementUIEx;

// The cells of rows made from records kept beside the list: a row asks its
// source only once its cells or their texts are wanted, so a listing of tens
// of thousands of rows formats the texts of the rows that are shown, sorted
// by or searched, not all of them up front.
class RowTextSource
{
public:
    virtual ~RowTextSource() = default;
    // Adds the cells of record row to the row (AddNameCell, AddCell), in
    // the order a row filled at once would have had them.
    virtual void FillRow(size_t row, CListContainerElementUIEx& into) const = 0;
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

// The body that scrolls rows and header together; it also puts all rows in
// a new order, or takes many out, at once. A refill's old rows are freed at
// once while no control's code runs, so that the new rows take their warm
// memory; inside an event (a refill behind a row's double click), and for
// rows taken out one by one, they wait for the delayed cleanup.
class CCustomListBodyUI : public __BaseList::CBaseListBodyUI
{
public:
    explicit CCustomListBodyUI(DuiLib::CListUI* owner) : CBaseListBodyUI(owner) {}
    void SetPos(RECT rc, bool bNeedInvalidate = true) override;
    // While set, a new place is only taken: the owner lays the rows out
    // once its columns are placed, not also before.
    void SetColumnsPending(bool pending) { m_bColumnsPending = pending; }
    void RemoveAll() override;
    bool Add(DuiLib::CControlUI* pControl) override;
    bool AddAt(DuiLib::CControlUI* pControl, int iIndex) override;
    bool Remove(DuiLib::CControlUI* pControl, bool bDoNotDestroy = false) override;
    bool RemoveAt(int iIndex, bool bDoNotDestroy = false) override;
    DuiLib::CControlUI* FindControl(DuiLib::FINDCONTROLPROC Proc, LPVOID pData, UINT uFlags) override;
    // Every item in this order, which holds each current item once; the
    // owner renumbers.
    void PlaceItems(std::vector<DuiLib::CControlUI*> order);
    // Appends the items as AddAt at the end does, one layout asked for all:
    // each AddAt asked for one and repainted the body.
    void AppendItems(const std::vector<DuiLib::CControlUI*>& items);
    // Takes the items at these ascending indices out in one pass and frees
    // them as the container's own removal does.
    void RemoveItemsAt(const std::vector<int>& ascending);
    // Indices of the rows whose laid-out place meets rc (every row before
    // the first layout).
    void RowsIn(const RECT& rc, std::vector<int>& out) const { ChildrenIn(rc, out); }

private:
    bool DelaysFreeing() const;
    bool m_bColumnsPending = false;
    static void InMemoryOrder(std::vector<DuiLib::CControlUI*>& rows);
};

// A row holds its cells' texts until it is first laid out or its cells are
// asked for: a list of 50,000 rows makes cell controls only for the rows
// that have been in view, not six more controls for every row.
class CListContainerElementUIEx : public DuiLib::CListContainerElementUI
{
public:
    ~CListContainerElementUIEx() override;
    LPCTSTR GetClass() const override;
    LPVOID GetInterface(LPCTSTR pstrName) override;
    UINT GetControlFlags() const override;
    bool Activate() override;
    void SetPos(RECT rc, bool bNeedInvalidate = true) override;
    void SetVisible(bool bVisible = true) override;
    void SetEnabled(bool bEnable = true) override;
    void DoEvent(DuiLib::TEventUI& event) override;
    void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;

    int GetIndex() const override;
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

    CControlUI* GetItemAt(int iIndex) const override;
    int GetCount() const override;
    bool Add(CControlUI* pControl) override;
    bool AddAt(CControlUI* pControl, int iIndex) override;
    CControlUI* FindControl(DuiLib::FINDCONTROLPROC Proc, LPVOID pData, UINT uFlags) override;

    // Empty cell boxes, one a column, whose controls are made later.
    void SetPendingColumns(int columns);
    // As SetPendingColumns, the cells those of record row of source, asked
    // for when first wanted.
    void SetTextSource(std::shared_ptr<const RowTextSource> source, size_t row, int columns);
    // Kept as text until the cells are made; added at once once they are.
    void AddCell(int column, LPCTSTR cellName, LPCTSTR align, LPCTSTR text, LPCTSTR userData);
    void AddNameCell(LPCTSTR cellName, LPCTSTR text, LPCTSTR iconPath);
    // The text (or user data) of the cell named so, without making cells.
    bool CellValue(LPCTSTR cellName, std::wstring& out, bool userData = false) const;
    // As CellValue without a copy, while the cells wait as text or their
    // source keeps the cell as text (false once they are made); valid until
    // the row's texts change. No such cell: an empty view without data.
    bool PendingCellView(LPCTSTR cellName, std::wstring_view& out, bool userData = false) const;
    bool CellsMade() const { return m_pending == nullptr && !m_source; }
    void MakeCells();

private:
    struct PendingCells;
    CCustomListUI* OwnerList() const;
    // The source's cells become the row's waiting texts.
    void TakeSourceTexts();
    PendingCells* m_pending = nullptr;
    std::shared_ptr<const RowTextSource> m_source;
    size_t m_sourceRow = 0;
    int m_sourceColumns = 0;
};

// Searches the list's owner and the toolkit make through the body (window-
// wide lookups, registering and reaping rows) must not make every row's
// cells; a search asked of a row itself does.
class QuietRows
{
public:
    QuietRows() { ++s_depth; }
    ~QuietRows() { --s_depth; }
    QuietRows(const QuietRows&) = delete;
    QuietRows& operator=(const QuietRows&) = delete;
    static bool Active() { return s_depth > 0; }

private:
    static int s_depth;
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

class CCustomListUI : public DuiLib::CListUI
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

    bool Add(DuiLib::CControlUI* pControl) override;
    bool AddAt(DuiLib::CControlUI* pControl, int iIndex) override;
    bool RemoveAt(int iIndex, bool bDoNotDestroy = false) override;
    bool Remove(DuiLib::CControlUI* pControl, bool bDoNotDestroy = false) override;
    void RemoveAll() override;
    bool SelectItem(int iIndex, bool bTakeFocus = false) override;

    void ClearSelection();
    void SelectAllRows();
    void AddSelectedIndex(int index) { m_setSelected.insert(index); }
    void RemoveSelectedIndex(int index) { m_setSelected.erase(index); }
    const std::set<int>& GetSelectedIndices() const { return m_setSelected; }
    void SelectRowsInRect(const RECT& rc);

    CListContainerElementUIEx* RowAtPoint(int x, int y) const;
    bool IsOverNameColumn(int x, int y) const;
    // Not below the last row (the rows' places as laid out).
    bool IsAboveLastRowEnd(int y) const;
    bool IsPointOnSelection(int x, int y) const;
    void BeginDrag(int x, int y);
    void MoveDrag(int x, int y);
    void EndDrag(int x, int y);

    // Builders.
    void InsertHeaderItem(LPCTSTR text, LPCTSTR name, int index, int width);
    int InsertRow(int index, LPCTSTR userData, LPCTSTR name);
    void SetCellText(int row, int column, LPCTSTR cellName, LPCTSTR align, LPCTSTR text, LPCTSTR userData);
    void SetNameCell(int row, LPCTSTR cellName, LPCTSTR text, LPCTSTR iconPath);
    // A row is filled before it joins the list: the list's manager then
    // takes each row once, not each of its cells.
    CListContainerElementUIEx* NewRow(LPCTSTR userData, LPCTSTR name) const;
    // As NewRow, its cells those of record sourceRow of source (none: as
    // NewRow).
    CListContainerElementUIEx* NewRow(LPCTSTR userData, LPCTSTR name, std::shared_ptr<const RowTextSource> source,
                                      size_t sourceRow) const;
    static void AddCellText(CListContainerElementUIEx* row, int column, LPCTSTR cellName, LPCTSTR align,
                            LPCTSTR text, LPCTSTR userData);
    static void AddNameCell(CListContainerElementUIEx* row, LPCTSTR cellName, LPCTSTR text, LPCTSTR iconPath);
    // The text (or user data) of a row's cell named so; a row whose cells
    // are not made yet answers from its texts.
    static std::wstring CellText(DuiLib::CControlUI* row, LPCTSTR cellName, bool userData = false);
    // As CellText for sort keys read by the ten thousand: a view of the
    // row's waiting texts, or of a copy kept in copies for a row whose cells
    // are made.
    static std::wstring_view CellKey(DuiLib::CControlUI* row, LPCTSTR cellName, bool userData,
                                     std::deque<std::wstring>& copies);
    // A row's path (its user data), its name and a cell's text (or user
    // data), by row number: empty for a row that is not there. Readers of
    // the rows go through these, not through the rows' controls.
    std::wstring RowUserData(int row) const;
    std::wstring RowName(int row) const;
    std::wstring RowCell(int row, LPCTSTR cellName, bool userData = false) const;
    // The picture of the row's Name cell as its attribute ("file='...' ..."),
    // empty without one.
    std::wstring RowNamePicture(int row) const;
    // As RowUserData without a copy, valid until the row's user data changes.
    std::wstring_view RowUserDataView(int row) const;
    // As CellKey, by row number.
    std::wstring_view RowKey(int row, LPCTSTR cellName, bool userData, std::deque<std::wstring>& copies) const;
    void SetRowUserData(int row, LPCTSTR userData);
    void SetRowName(int row, LPCTSTR name);
    // A row without the cell is left as it is.
    void SetRowCellText(int row, LPCTSTR cellName, LPCTSTR text);
    // A row a filter leaves out (false) takes no place and leaves the
    // selection; true shows it again.
    void SetRowShown(int row, bool shown);
    // Appends the rows in their order; the vector is emptied.
    void AppendRows(std::vector<CListContainerElementUIEx*>& rows);

    // Puts every row in the order less gives, renumbered once.
    void SortRows(const std::function<bool(DuiLib::CControlUI*, DuiLib::CControlUI*)>& less);
    // Puts the rows in this order, which holds each row once; renumbered once.
    void PlaceRows(std::vector<DuiLib::CControlUI*> order);
    // As PlaceRows, the order in row numbers.
    void PlaceRowsInOrder(const std::vector<int>& order);
    // Removes the rows at these ascending indices in one pass.
    void RemoveRowsAt(const std::vector<int>& ascending);
    // Gives later rows their places after removals (done once, when read).
    void FlushIndices();
    bool IndicesPending() const { return m_nIndexDirtyFrom >= 0; }
    const CustomListLook& Look() const { return m_look; }
    bool IsFrameSelecting() const { return m_bFrameSelecting; }
    bool IsDragging() const { return m_bDragging; }

    DuiLib::CControlUI* m_pDragControl = nullptr;
    DuiLib::CListUI* m_pDropTree = nullptr;
    bool m_bEnableDrag = false;
    // Rows of this list, cleared when their row is removed; a tree target
    // is read during "customdrag" only.
    DuiLib::CControlUI* m_pDragRow = nullptr;
    int m_iDropKind = -1;
    DuiLib::CControlUI* m_pDropTarget = nullptr;
    // The dragged row's number and, for a drop on a row of the list, that
    // row's number; -1 for none. Read during "customdrag" only.
    int DraggedRow() const;
    int DropRow() const;

protected:
    void EndFrameSelection(const DuiLib::TEventUI& event);
    void DecideDropTarget(POINT pt);
    // Clears the drag's pointers to a row leaving the list.
    void ForgetRow(DuiLib::CControlUI* row);

    CustomListLook m_look;
    std::set<int> m_setSelected;
    bool m_bFrameSelecting = false;
    bool m_bFrameDrawn = false;
    POINT m_ptPress{-1, -1};
    RECT m_rcFrame{0, 0, 0, 0};
    bool m_bDragging = false;
    bool m_bDragMoved = false;
    int m_nIndexDirtyFrom = -1;
};
