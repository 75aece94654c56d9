// The contacts grid: a toolkit list whose rows each carry a shared contact
// record, with a set of selected rows driven by Ctrl and Shift.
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

class CListContainerElementUIEx : public DuiLib::CListContainerElementUI
{
public:
    LPCTSTR GetClass() const override;
    LPVOID GetInterface(LPCTSTR pstrName) override;
    void DoEvent(DuiLib::TEventUI& event) override;
    void SetVisible(bool bVisible = true) override;
    void DrawItemText(HDC, const RECT&) override {}
    bool Select(bool bSelect = true) override;
    // Rows come from the grid's pool of control memory (CustomList.cpp).
    static void* operator new(size_t bytes);
    static void operator delete(void* p, size_t bytes);

    std::shared_ptr<ContactData> Contact;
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

class CCustomListUI : public DuiLib::CListUI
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

private:
    friend class CListContainerElementUIEx;
    void ReadModifiers(const DuiLib::TEventUI& event);
    void SelectOnly(int row);
    void Relayout();
    CListContainerElementUIEx* Row(int index) const;
    // A row with its empty cells, not yet in the list.
    CListContainerElementUIEx* MakeRow(int index) const;
    void AddCellLabel(CListContainerElementUIEx* row, int index, int column, LPCTSTR text, LPCTSTR namePrefix);
    // A row of the list that was emptied, made over for index with the given
    // cell texts; null when none fits the header.
    CListContainerElementUIEx* ReuseRow(int index, const wchar_t* name, const wchar_t* email);

    // The rows of the last list emptied, kept for the next fill: a search or
    // a department replaces thousands of rows at once.
    std::vector<CListContainerElementUIEx*> m_spareRows;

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
