// The contacts grid: a toolkit list in row mode over shared contact records,
// controls only for the rows in view, with a set of selected rows driven by
// Ctrl and Shift.
#pragma once

#include "contacts/data/AddrData.h"
#include "platform/dui/UIlib.h"

#include <memory>
#include <set>
#include <vector>

namespace ZennortContactDll {

class CCustomListUI;

class CListHeaderItemUIEx : public DuiLib::CListHeaderItemUI
{
public:
    CListHeaderItemUIEx();
    LPCTSTR GetClass() const override;
    LPVOID GetInterface(LPCTSTR pstrName) override;
    void DoEvent(DuiLib::TEventUI& event) override;
};

// A row control of the grid's pool; the grid binds it to the row it shows
// (its index), -1 while it is parked.
class CListContainerElementUIEx : public DuiLib::CListContainerElementUI
{
public:
    LPCTSTR GetClass() const override;
    LPVOID GetInterface(LPCTSTR pstrName) override;
    void DoEvent(DuiLib::TEventUI& event) override;
    void SetVisible(bool bVisible = true) override;
    void DrawItemText(HDC, const RECT&) override {}
    bool Select(bool bSelect = true) override;

    bool MultiSelect = true;

private:
    CCustomListUI* Grid() const;
};

// Row-order rules over the texts of one named cell.
enum class RowOrder
{
    TextAscending,
    TextDescending,
    SizeAscending,
    SizeDescending
};
// True when a goes before b.
bool RowBefore(const std::wstring& a, const std::wstring& b, RowOrder order);
// The rules for a column: by size when its name holds "Size".
RowOrder OrderForColumn(const std::wstring& column, bool ascending);

class CCustomListUI : public DuiLib::CListUI, public DuiLib::IListRowSourceUI
{
public:
    CCustomListUI();
    ~CCustomListUI() override;

    void DoEvent(DuiLib::TEventUI& event) override;
    bool Add(DuiLib::CControlUI* pControl) override;
    bool AddAt(DuiLib::CControlUI* pControl, int iIndex) override;
    bool RemoveAt(int iIndex, bool bDoNotDestroy = false) override;
    void RemoveAll() override;
    bool SelectItem(int iIndex, bool bTakeFocus = false) override;

    void AddColumn(LPCTSTR title, LPCTSTR name, int index, int width);
    void ResetHeader();
    void FillContacts(std::vector<ContactData> contacts);
    int AddRow(int index);
    void SetCellText(int row, int column, LPCTSTR text, LPCTSTR namePrefix);
    std::shared_ptr<ContactData> GetRowContact(int row) const;
    // The text of a row's cell; empty when there is none.
    std::wstring CellText(int row, int column) const;
    // Puts the rows in the order of one column's texts, by the column's rules
    // (a stable sort); the selection goes.
    void SortRows(int column, bool ascending);
    void SetRowContact(int row, std::shared_ptr<ContactData> contact);
    std::set<int> GetSelection() const { return m_selection; }
    void UnselectAll();

    int Anchor() const { return m_nAnchor; }
    int RangeStart() const { return m_nRangeStart; }
    int RangeEnd() const { return m_nRangeEnd; }
    int ModifierMode() const { return m_nModifier; }

    DuiLib::CControlUI* MakeRowControl() override;
    void BindRow(DuiLib::CControlUI* pControl, int iRow) override;
    int GetRowHeight(int cxRow) override;

private:
    friend class CListContainerElementUIEx;
    // A cell's text and the prefix of its label's name (the row number follows).
    struct Cell
    {
        std::wstring text;
        std::wstring namePrefix;
        bool set = false;
    };
    struct GridRow
    {
        std::shared_ptr<ContactData> contact;
        // Rows of a fill show the contact's name and address; rows added one
        // by one show the cells set on them (none until set).
        bool fromContact = false;
        std::vector<Cell> cells;
    };
    void ReadModifiers(const DuiLib::TEventUI& event);
    void SelectOnly(int row);
    // Adds or takes row from the selection and marks its control when in view.
    void MarkRow(int row, bool selected);
    bool HasRow(int row) const { return row >= 0 && row < static_cast<int>(m_rows.size()); }
    void Relayout();
    // The row count after m_rows changed; parked controls let go of their names.
    void RowsChanged();
    CListContainerElementUIEx* Row(int index) const;
    // The cell's text and name prefix; false when the cell has no label.
    bool CellOf(const GridRow& row, int column, const wchar_t*& text, const wchar_t*& namePrefix) const;

    std::vector<GridRow> m_rows;
    std::set<int> m_selection;
    bool m_bMultiSelect = true;
    int m_nModifier = -1;
    int m_nRangeStart = -1;
    int m_nRangeEnd = -1;
    bool m_bDragging = false;
    bool m_bButtonDown = false;
    int m_nAnchor = -1;
};

} // namespace ZennortContactDll
