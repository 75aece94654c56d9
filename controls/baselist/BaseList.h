// Lists whose rows are made of cells that follow the list header: each row
// holds one cell per header column, cells stay under their header items when
// the header is resized or scrolled, rows sort by a column, and Ctrl and Shift
// select several rows. Concrete lists supply the row content and comparators.
#pragma once

#include "platform/dui/UIList.h"

#include <unordered_set>
#include <vector>

namespace __BaseList {

using DuiLib::CControlUI;
using DuiLib::TEventUI;
using DuiLib::TListInfoUI;

// Above 0: a belongs after b.
using BaseListCompareFunc = int (*)(CControlUI* a, CControlUI* b, int key);

class CBaseIList
{
public:
    virtual ~CBaseIList() = default;
    virtual void OnItemEvent(CControlUI* row, TEventUI& event) = 0;
    virtual int GetColumnCount() = 0;
    virtual int GetColumnWidth(int column) = 0;
    virtual bool GetColumnRect(int column, RECT& rect) = 0;
    virtual TListInfoUI* GetListInfo() = 0;
};

class CBaseIItem
{
public:
    virtual ~CBaseIItem() = default;
    virtual void Select(bool selected) = 0;
    virtual void SetOwner(CBaseIList* owner) = 0;
    virtual int GetIndex() = 0;
    virtual void SetIndex(int index) = 0;
    virtual bool IsSelected() = 0;
    virtual bool InitItem() = 0;
};

// The row interface of a control, or null.
CBaseIItem* AsItem(CControlUI* control);

class CBaseListBodyUI : public DuiLib::CListBodyUI
{
public:
    explicit CBaseListBodyUI(DuiLib::CListUI* owner);
    ~CBaseListBodyUI() override = default;

    void SetScrollPos(SIZE size) override;
    void SetPos(RECT rc, bool bNeedInvalidate = true) override;
    bool Add(CControlUI* control) override;

    virtual void ReverseItems();
    virtual void SortItems(int key, BaseListCompareFunc compare);

    int GetLastSortKey() const { return m_nLastSortKey; }

private:
    void Renumber();
    void LayOutRows(RECT rc, bool bNeedInvalidate);
    int m_nLastSortKey = -1;
    bool m_bLayingOut = false; // a scroll bar that appears lays the body out again
};

class CBaseListContainerElementUI : public DuiLib::CHorizontalLayoutUI, public CBaseIItem
{
public:
    CBaseListContainerElementUI();
    ~CBaseListContainerElementUI() override = default;

    LPCTSTR GetClass() const override;
    LPVOID GetInterface(LPCTSTR name) override;
    UINT GetControlFlags() const override;
    bool Activate() override;
    void SetPos(RECT rc, bool bNeedInvalidate = true) override;
    void SetVisible(bool visible = true) override;
    void SetEnabled(bool enable = true) override;
    void DoEvent(TEventUI& event) override;
    void DoPaint(HDC hDC, const RECT& rcPaint) override;

    void Select(bool selected) override;
    void SetOwner(CBaseIList* owner) override { m_pOwner = owner; }
    int GetIndex() override { return m_nIndex; }
    void SetIndex(int index) override { m_nIndex = index; }
    bool IsSelected() override { return m_bSelected; }
    bool InitItem() override;

    virtual DuiLib::CHorizontalLayoutUI* CreateCell();
    // Creates the row's controls and places them with AddToCell.
    virtual void FillCells() {}
    virtual bool AddToCell(CControlUI* control, int column);

    int GetCellCount() const { return m_nCellCount; }
    UINT GetButtonState() const { return m_uButtonState; }

protected:
    bool EnsureCells();
    void DrawItemBk(HDC hDC);

    int m_nIndex = -1;
    CBaseIList* m_pOwner = nullptr;
    int m_nCellCount = 0;
    bool m_bSelected = false;
    UINT m_uButtonState = 0;
};

// The list keeps its selection as row numbers, in the order they were
// selected. In the toolkit's row mode (SetRowSource) the source holds the
// rows, makes the controls of the rows in view and marks them with
// MarkBoundRow; erasing and ordering rows are then the source's (EraseRows,
// OrderRows).
class CBaseListUI : public DuiLib::CListUI, public CBaseIList
{
public:
    CBaseListUI();
    ~CBaseListUI() override = default;

    void DoEvent(TEventUI& event) override;

    void OnItemEvent(CControlUI* row, TEventUI& event) override;
    int GetColumnCount() override;
    int GetColumnWidth(int column) override;
    bool GetColumnRect(int column, RECT& rect) override;
    TListInfoUI* GetListInfo() override { return DuiLib::CListUI::GetListInfo(); }

    bool AddItem(CControlUI* row);
    bool RemoveItem(CControlUI* row);
    bool RemoveSelectedItems();
    // In row mode the source orders its rows (OrderRows); compare is not used.
    void SortByHeader(CControlUI* headerItem, BaseListCompareFunc compare);
    void ClearSelection();
    void SetItemSelected(CControlUI* row, bool selected);
    bool RemoveFromSelection(CControlUI* row);
    bool IsInSelection(CControlUI* row) const;
    // The controls of the selected rows that have one (in row mode, those in view).
    std::vector<CControlUI*> GetSelection() const;
    const std::vector<int>& GetSelectedRows() const { return m_vecSelected; }
    bool IsRowSelected(int row) const { return m_setSelected.count(row) != 0; }
    void SetRowSelected(int row, bool selected);

protected:
    // Row mode: the source's rows at these ascending numbers go (the list
    // then mends its selection), or take the order of a header column
    // (reverse: the present order backwards).
    virtual void EraseRows(const std::vector<int>& ascending);
    virtual void OrderRows(int /*key*/, bool /*reverse*/) {}
    // Row mode: a bound control takes its row's number and selected mark.
    void MarkBoundRow(CControlUI* control, int row);
    // Row mode: rows were added, so the next header click sorts again.
    void ForgetSortKey() { m_nRowSortKey = -1; }
    void SelectSingle(int index);
    void SelectWithModifiers(int index, WORD keyState);
    void OnKeyDown(TEventUI& event);
    void OnScrollWheel(TEventUI& event);
    void SelectOnly(int index);
    void AddToSelection(int row);
    void MarkRow(int row, bool selected);
    // The selection after the rows at these ascending numbers went.
    void SelectionAfterErase(const std::vector<int>& ascending);

    std::vector<int> m_vecSelected;
    std::unordered_set<int> m_setSelected;
    bool m_bMultiSelect = true;
    int m_nRowSortKey = -1;
};

} // namespace __BaseList
