// Lists: a header of resizable items over a scrolling body of rows.
#pragma once

#include "platform/dui/UIContainer.h"

namespace DuiLib {

// A macro ignores the namespace below, so this name reaches every file that includes the header.
#define UILIST_MAX_COLUMNS 64

// Declared ahead because IListUI and CListUI name these types before their definitions. With only
// a declaration, inline code can pass the pointers along but cannot call members or convert to a
// base class.
class CListHeaderUI;
class CListBodyUI;

// The row attributes of a list owner's layout ("itemfont", "itemtextcolor",
// "itemselectedbkcolor", ...); true when name is one of them.
bool DuiSetListInfoAttribute(TListInfoUI& info, LPCTSTR name, LPCTSTR value);

// Supplies cell text by row and column. The result is a bare pointer, so the implementer has to
// keep the characters alive after GetItemText returns.
class IListCallbackUI
{
public:
    virtual ~IListCallbackUI() = default;
    virtual LPCTSTR GetItemText(CControlUI* pList, int iItem, int iSubItem) = 0;
};

// The rows of a list in row mode: the list holds controls only for the rows
// in view (plus a few) and binds each to its row as the view scrolls.
class IListRowSourceUI
{
public:
    virtual ~IListRowSourceUI() = default;
    // A bare control for the list's pool; the list owns it.
    virtual CControlUI* MakeRowControl() = 0;
    // Shows row iRow in pControl; its index and selected mark are set already.
    virtual void BindRow(CControlUI* pControl, int iRow) = 0;
    // The height of every row at this row width.
    virtual int GetRowHeight(int cxRow) = 0;
};

// The narrow view of a list that its rows hold. A row depends on these four calls and not on
// CListUI, so another control can own rows by implementing them.
class IListOwnerUI
{
public:
    virtual ~IListOwnerUI() = default;
    // Hands out a writable pointer to the owner's record and not a copy, so a change made through
    // it is seen by every row that reads the same owner.
    virtual TListInfoUI* GetListInfo() = 0;
    virtual int GetCurSel() const = 0;
    virtual bool SelectItem(int iIndex, bool bTakeFocus = false) = 0;
    virtual void DoEvent(TEventUI& event) = 0;
};

// The wider view, for rows that also need the header, the body, the text callback or expansion.
// CListTextElementUI keeps a pointer of this type beside the narrower one.
class IListUI : public IListOwnerUI
{
public:
    virtual CListHeaderUI* GetHeader() const = 0;
    virtual CContainerUI* GetList() const = 0;
    virtual IListCallbackUI* GetTextCallback() const = 0;
    virtual void SetTextCallback(IListCallbackUI* pCallback) = 0;
    virtual bool ExpandItem(int iIndex, bool bExpand = true) = 0;
    virtual int GetExpandedItem() const = 0;
};

// Kept apart from CControlUI so that a plain control (CListElementUI) and a container
// (CListContainerElementUI) can both serve as rows.
class IListItemUI
{
public:
    virtual ~IListItemUI() = default;
    virtual int GetIndex() const = 0;
    virtual void SetIndex(int iIndex) = 0;
    virtual IListOwnerUI* GetOwner() = 0;
    // Takes a control while GetOwner returns an IListOwnerUI. The two types are unrelated, so an
    // implementation has to obtain the owner interface from the control.
    virtual void SetOwner(CControlUI* pOwner) = 0;
    virtual bool IsSelected() const = 0;
    virtual bool Select(bool bSelect = true) = 0;
    virtual bool IsExpanded() const = 0;
    virtual bool Expand(bool bExpand = true) = 0;
    virtual void DrawItemText(HDC hDC, const RECT& rcItem) = 0;
};

class CListUI : public CVerticalLayoutUI, public IListUI
{
public:
    CListUI();

    LPCTSTR GetClass() const override;
    UINT GetControlFlags() const override;
    // The result is untyped, so cast it to exactly the type the name stands for. With several base
    // classes, the base parts of one object lie at different addresses, and a cast to the wrong
    // one gives a bad pointer.
    LPVOID GetInterface(LPCTSTR pstrName) override;

    bool GetScrollSelect() const { return m_bScrollSelect; }
    void SetScrollSelect(bool bScrollSelect) { m_bScrollSelect = bScrollSelect; }
    int GetCurSel() const override { return m_iCurSel; }
    bool SelectItem(int iIndex, bool bTakeFocus = false) override;

    CListHeaderUI* GetHeader() const override { return m_pHeader; }
    // Defined out of line because turning a CListBodyUI pointer into a CContainerUI pointer needs
    // the full class, which comes later. GetHeader needs no conversion and can stay inline.
    CContainerUI* GetList() const override;
    TListInfoUI* GetListInfo() override { return &m_ListInfo; }

    // Check for null when looping up to GetCount in row mode: with 10000 rows and about 30
    // controls in the pool, most indexes in range have no control.
    CControlUI* GetItemAt(int iIndex) const override;
    int GetItemIndex(CControlUI* pControl) const override;
    bool SetItemIndex(CControlUI* pControl, int iIndex) override;
    int GetCount() const override;
    bool Add(CControlUI* pControl) override;
    bool AddAt(CControlUI* pControl, int iIndex) override;
    bool Remove(CControlUI* pControl, bool bDoNotDestroy = false) override;
    bool RemoveAt(int iIndex, bool bDoNotDestroy = false) override;
    void RemoveAll() override;

    void EnsureVisible(int iIndex);
    void Scroll(int dx, int dy);

    // Row mode: the list knows a row count and asks the source for the rows
    // in view. GetCount, GetItemAt, GetItemIndex and the selection are then in
    // rows; a row out of view has no control (GetItemAt answers null).
    void SetRowSource(IListRowSourceUI* pSource);
    // The source pointer itself is the mode, so there is no second flag that could disagree with
    // it.
    bool IsRowMode() const { return m_pRowSource != nullptr; }
    void SetRowCount(int nRows);
    int FindSelectable(int iIndex, bool bForward = true) const override;

    int GetChildPadding() const override;
    void SetChildPadding(int iPadding) override;

    void SetItemFont(int index);
    void SetItemTextStyle(UINT uStyle);
    void SetItemTextPadding(RECT rc);
    void SetItemTextColor(DWORD dwTextColor);
    void SetItemBkColor(DWORD dwBkColor);
    void SetItemBkImage(LPCTSTR pStrImage);
    void SetAlternateBk(bool bAlternateBk);
    void SetSelectedItemTextColor(DWORD dwTextColor);
    void SetSelectedItemBkColor(DWORD dwBkColor);
    void SetSelectedItemImage(LPCTSTR pStrImage);
    void SetHotItemTextColor(DWORD dwTextColor);
    void SetHotItemBkColor(DWORD dwBkColor);
    void SetHotItemImage(LPCTSTR pStrImage);
    void SetDisabledItemTextColor(DWORD dwTextColor);
    void SetDisabledItemBkColor(DWORD dwBkColor);
    void SetDisabledItemImage(LPCTSTR pStrImage);
    void SetItemLineColor(DWORD dwLineColor);
    bool IsItemShowHtml() const { return m_ListInfo.bShowHtml; }
    void SetItemShowHtml(bool bShowHtml = true);
    RECT GetItemTextPadding() const { return m_ListInfo.rcTextPadding; }
    DWORD GetItemTextColor() const { return m_ListInfo.dwTextColor; }
    DWORD GetItemBkColor() const { return m_ListInfo.dwBkColor; }
    DWORD GetSelectedItemTextColor() const { return m_ListInfo.dwSelectedTextColor; }
    DWORD GetSelectedItemBkColor() const { return m_ListInfo.dwSelectedBkColor; }
    DWORD GetHotItemTextColor() const { return m_ListInfo.dwHotTextColor; }
    DWORD GetHotItemBkColor() const { return m_ListInfo.dwHotBkColor; }
    DWORD GetItemLineColor() const { return m_ListInfo.dwLineColor; }

    // Only stores the flag; rows already expanded stay as they are.
    void SetMultiExpanding(bool bMultiExpandable) { m_ListInfo.bMultiExpandable = bMultiExpandable; }
    // A single index, so even when several rows may be expanded it can name just one of them.
    int GetExpandedItem() const override { return m_iExpandedItem; }
    bool ExpandItem(int iIndex, bool bExpand = true) override;

    void SetPos(RECT rc, bool bNeedInvalidate = true) override;
    // Overrides two virtuals at once, the one from the layout base and the one in IListOwnerUI, so
    // events sent through either pointer arrive here.
    void DoEvent(TEventUI& event) override;
    void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;

    IListCallbackUI* GetTextCallback() const override { return m_pCallback; }
    // Keeps the raw pointer, and CListUI declares no destructor that would delete it. The callback
    // has to outlive its use here or be replaced with null first.
    void SetTextCallback(IListCallbackUI* pCallback) override { m_pCallback = pCallback; }

    SIZE GetScrollPos() const override;
    SIZE GetScrollRange() const override;
    void SetScrollPos(SIZE szPos) override;
    void LineUp() override;
    void LineDown() override;
    void PageUp() override;
    void PageDown() override;
    void HomeUp() override;
    void EndDown() override;
    void LineLeft() override;
    void LineRight() override;
    void PageLeft() override;
    void PageRight() override;
    void HomeLeft() override;
    void EndRight() override;
    void EnableScrollBar(bool bEnableVertical = true, bool bEnableHorizontal = false) override;
    CScrollBarUI* GetVerticalScrollBar() const override;
    CScrollBarUI* GetHorizontalScrollBar() const override;

protected:
    // Rows store their own index, so inserting or removing one makes the later ones stale. After
    // row 3 of 10 is removed, the rows marked 4 to 9 have to become 3 to 8, which makes 3 the
    // starting point.
    void Reindex(int from);
    // Lets the body, a separate class, call the protected ApplyPendingVisible and read the row
    // source and row count.
    friend class CListBodyUI;
    // After the body's layout: the row asked for while a layout was pending.
    void ApplyPendingVisible();

    bool m_bScrollSelect = false;
    // Counts rows, not pool controls, in row mode. It has to agree with the selected mark that
    // each row control keeps for itself.
    int m_iCurSel = -1;
    int m_iExpandedItem = -1;
    // Holds one waiting row, so a later request replaces an earlier one; -1 means none waits.
    int m_iPendingVisible = -1;
    // Null outside row mode. The pointer is not deleted by a destructor here, so the source has to
    // stay alive while it is set.
    IListRowSourceUI* m_pRowSource = nullptr;
    int m_nRows = 0;
    IListCallbackUI* m_pCallback = nullptr;
    CListBodyUI* m_pList = nullptr;
    CListHeaderUI* m_pHeader = nullptr;
    // One style record for the whole list. The row classes below have no colour or font fields of
    // their own and reach this through GetListInfo.
    TListInfoUI m_ListInfo;
};

// In row mode its children are a pool and not the rows themselves, so a child's position and its
// row number differ. The bound controls stand first and show consecutive rows; parked ones follow.
class CListBodyUI : public CVerticalLayoutUI
{
public:
    explicit CListBodyUI(CListUI* pOwner);
    LPCTSTR GetClass() const override;
    LPVOID GetInterface(LPCTSTR pstrName) override;
    // In row mode a scroll changes which rows are in view, so the pool has to be matched to rows
    // again.
    void SetScrollPos(SIZE szPos) override;
    // A new width can change the row height, because the source computes it from the width. A row
    // waiting in the list can be shown only once this layout is done.
    void SetPos(RECT rc, bool bNeedInvalidate = true) override;
    void DoEvent(TEventUI& event) override;

    // Row mode: the control showing row, null when the row is out of view;
    // the row a pooled control shows, -1 when it is parked.
    CControlUI* BoundControl(int row) const;
    // The inverse of BoundControl. With first row 100 and 20 bound, the control at pool position 5
    // shows row 105, and the one at position 20 is parked and gives -1.
    int BoundRow(CControlUI* pControl) const;
    int GetRowHeight() const { return m_cyRow; }
    // Scrolls the least that brings the row wholly into view.
    void ShowRow(int row);
    // The pool's controls past the row count are parked.
    void DropRowsFrom(int row);
    // Pool controls were made by one source's MakeRowControl, and another source may expect a
    // different kind, so a pool should not outlive its source.
    void DropPool();

protected:
    // Const, so it cannot rebind the pool; the binding has to be settled before this is asked.
    void ChildrenIn(const RECT& rc, std::vector<int>& out) const override;
    // Sets each control's index and selected mark before calling the source's BindRow, which
    // relies on that order.
    void BindRows();

    CListUI* m_pOwner;
    // Together with m_nBound this gives the range of rows shown: 100 and 20 mean rows 100 to 119.
    // Both have to change together, or the lookups in each direction give wrong rows.
    int m_iFirstRow = 0; // the row of the pool's first control
    int m_nBound = 0; // the pool's first m_nBound controls show rows
    // One height serves all rows, so positions come from arithmetic: without padding, at height 24
    // an offset of 2400 falls on row 100. It starts at 0, so check it before dividing.
    int m_cyRow = 0;
};

class CListHeaderUI : public CHorizontalLayoutUI
{
public:
    LPCTSTR GetClass() const override;
    LPVOID GetInterface(LPCTSTR pstrName) override;
    SIZE EstimateSize(SIZE szAvailable) override;
};

class CListHeaderItemUI : public CControlUI
{
public:
    CListHeaderItemUI();
    LPCTSTR GetClass() const override;
    LPVOID GetInterface(LPCTSTR pstrName) override;
    UINT GetControlFlags() const override;

    void SetEnabled(bool bEnable = true) override;
    bool IsDragable() const { return m_bDragable; }
    void SetDragable(bool bDragable);
    // The field is signed and the result unsigned: a width of -4 reads as 4294967292, and a cast
    // back to int restores it.
    DWORD GetSepWidth() const { return static_cast<DWORD>(m_iSepWidth); }
    void SetSepWidth(int iWidth);
    DWORD GetTextStyle() const { return m_uTextStyle; }
    void SetTextStyle(UINT uStyle);
    DWORD GetTextColor() const { return m_dwTextColor; }
    void SetTextColor(DWORD dwTextColor);
    void SetTextPadding(RECT rc);
    RECT GetTextPadding() const { return m_rcTextPadding; }
    void SetFont(int index);
    int GetFont() const { return m_iFont; }
    bool IsShowHtml() const { return m_bShowHtml; }
    void SetShowHtml(bool bShowHtml = true);
    // This and the other image getters return a pointer into the member string, so it should not
    // be kept across the matching setter.
    LPCTSTR GetNormalImage() const { return m_sNormalImage; }
    void SetNormalImage(LPCTSTR pStrImage);
    LPCTSTR GetHotImage() const { return m_sHotImage; }
    void SetHotImage(LPCTSTR pStrImage);
    LPCTSTR GetPushedImage() const { return m_sPushedImage; }
    void SetPushedImage(LPCTSTR pStrImage);
    LPCTSTR GetFocusedImage() const { return m_sFocusedImage; }
    void SetFocusedImage(LPCTSTR pStrImage);
    LPCTSTR GetSepImage() const { return m_sSepImage; }
    void SetSepImage(LPCTSTR pStrImage);
    UINT GetButtonState() const { return m_uButtonState; }

    void DoEvent(TEventUI& event) override;
    SIZE EstimateSize(SIZE szAvailable) override;
    void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
    RECT GetThumbRect() const;

    void PaintText(HDC hDC) override;
    void PaintStatusImage(HDC hDC) override;

protected:
    // A drag works on distances, so the previous point has to survive from one event to the next.
    POINT ptLastMouse{0, 0};
    bool m_bDragable = true;
    UINT m_uButtonState = 0;
    int m_iSepWidth = 4;
    DWORD m_dwTextColor = 0;
    // The high byte is alpha: FF makes this light grey fully opaque.
    DWORD m_dwSepColor = 0xFFE3E6EA;
    int m_iFont = -1;
    // DT_VCENTER works only together with DT_SINGLELINE, so dropping the latter also loses the
    // vertical centring.
    UINT m_uTextStyle = DT_VCENTER | DT_LEFT | DT_SINGLELINE;
    bool m_bShowHtml = false;
    // In the order left, top, right, bottom: an item 100 wide leaves 84 for its text.
    RECT m_rcTextPadding{8, 0, 8, 0};
    CDuiString m_sNormalImage;
    CDuiString m_sHotImage;
    CDuiString m_sPushedImage;
    CDuiString m_sFocusedImage;
    CDuiString m_sSepImage;
};

// Common state and behaviour for rows that are plain controls. It leaves DrawItemText undefined,
// so it stays abstract and only derived classes can be created.
class CListElementUI : public CControlUI, public IListItemUI
{
public:
    LPCTSTR GetClass() const override;
    UINT GetControlFlags() const override;
    LPVOID GetInterface(LPCTSTR pstrName) override;

    void SetEnabled(bool bEnable = true) override;
    int GetIndex() const override { return m_iIndex; }
    // Only records the number; it does not move the row in the list. The list has to keep the two
    // in step.
    void SetIndex(int iIndex) override { m_iIndex = iIndex; }
    IListOwnerUI* GetOwner() override { return m_pOwner; }
    void SetOwner(CControlUI* pOwner) override;
    void SetVisible(bool bVisible = true) override;
    bool IsSelected() const override { return m_bSelected; }
    bool Select(bool bSelect = true) override;
    bool IsExpanded() const override { return false; }
    bool Expand(bool bExpand = true) override;
    bool Activate() override;
    void DoEvent(TEventUI& event) override;
    void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
    virtual void DrawItemBk(HDC hDC, const RECT& rcItem);

protected:
    int m_iIndex = -1;
    // Belongs to the control, so when a pooled control passes to another row the mark has to be
    // set again for that row.
    bool m_bSelected = false;
    UINT m_uButtonState = 0;
    // Null until SetOwner is called, so code that may run on a row outside a list has to test it.
    IListOwnerUI* m_pOwner = nullptr;
};

class CListLabelElementUI : public CListElementUI
{
public:
    LPCTSTR GetClass() const override;
    LPVOID GetInterface(LPCTSTR pstrName) override;
    void DoEvent(TEventUI& event) override;
    SIZE EstimateSize(SIZE szAvailable) override;
    void DoPaint(HDC hDC, const RECT& rcPaint) override;
    void DrawItemText(HDC hDC, const RECT& rcItem) override;
    // The row's own tooltip; else, when its text is cut, the whole text.
    CDuiString GetToolTip() const override;
};

// A row with one text per column. The index in GetText and SetText is a column, unlike m_iIndex,
// which is the row.
class CListTextElementUI : public CListLabelElementUI
{
public:
    LPCTSTR GetClass() const override;
    LPVOID GetInterface(LPCTSTR pstrName) override;
    UINT GetControlFlags() const override;

    LPCTSTR GetText(int iIndex) const;
    void SetText(int iIndex, LPCTSTR pstrText);
    // Overridden because this class keeps a second owner pointer, m_pOwnerList, which has to
    // follow the base's m_pOwner.
    void SetOwner(CControlUI* pOwner) override;
    CDuiString* GetLinkContent(int iIndex);
    void DoEvent(TEventUI& event) override;
    SIZE EstimateSize(SIZE szAvailable) override;
    void DrawItemText(HDC hDC, const RECT& rcItem) override;

protected:
    CLinkSet m_links;
    IListUI* m_pOwnerList = nullptr;
    // Growing the vector can move its strings, so a pointer into one should not be held across
    // SetText.
    std::vector<CDuiString> m_aTexts;
};

// A row that holds child controls. It repeats the row state of CListElementUI because inheriting
// from both would bring in two CControlUI bases; a change to row behaviour usually has to be made
// in both classes.
class CListContainerElementUI : public CHorizontalLayoutUI, public IListItemUI
{
public:
    LPCTSTR GetClass() const override;
    UINT GetControlFlags() const override;
    LPVOID GetInterface(LPCTSTR pstrName) override;

    int GetIndex() const override { return m_iIndex; }
    void SetIndex(int iIndex) override { m_iIndex = iIndex; }
    IListOwnerUI* GetOwner() override { return m_pOwner; }
    void SetOwner(CControlUI* pOwner) override;
    void SetVisible(bool bVisible = true) override;
    void SetEnabled(bool bEnable = true) override;
    bool IsSelected() const override { return m_bSelected; }
    bool Select(bool bSelect = true) override;
    // Fixed at false, as in CListElementUI; a row type that can expand has to override this
    // together with Expand.
    bool IsExpanded() const override { return false; }
    bool Expand(bool bExpand = true) override;
    void Invalidate();
    bool Activate() override;
    void DoEvent(TEventUI& event) override;
    void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
    void DoPaint(HDC hDC, const RECT& rcPaint) override;
    void DrawItemText(HDC hDC, const RECT& rcItem) override;
    virtual void DrawItemBk(HDC hDC, const RECT& rcItem);

protected:
    int m_iIndex = -1;
    bool m_bSelected = false;
    UINT m_uButtonState = 0;
    IListOwnerUI* m_pOwner = nullptr;
};

} // namespace DuiLib
