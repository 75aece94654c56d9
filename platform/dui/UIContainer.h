// Containers: the base with scroll bars and the vertical, horizontal, tile
// and tab layouts.
#pragma once

#include "platform/dui/UIControl.h"

#include <vector>

namespace DuiLib {

class CScrollBarUI;

class IContainerUI
{
public:
    virtual ~IContainerUI() = default;
    virtual CControlUI* GetItemAt(int iIndex) const = 0;
    virtual int GetItemIndex(CControlUI* pControl) const = 0;
    virtual bool SetItemIndex(CControlUI* pControl, int iIndex) = 0;
    virtual int GetCount() const = 0;
    virtual bool Add(CControlUI* pControl) = 0;
    virtual bool AddAt(CControlUI* pControl, int iIndex) = 0;
    virtual bool Remove(CControlUI* pControl, bool bDoNotDestroy = false) = 0;
    virtual bool RemoveAt(int iIndex, bool bDoNotDestroy = false) = 0;
    virtual void RemoveAll() = 0;
};

class CContainerUI : public CControlUI, public IContainerUI
{
public:
    CContainerUI();
    ~CContainerUI() override;

    LPCTSTR GetClass() const override;
    LPVOID GetInterface(LPCTSTR pstrName) override;

    CControlUI* GetItemAt(int iIndex) const override;
    int GetItemIndex(CControlUI* pControl) const override;
    bool SetItemIndex(CControlUI* pControl, int iIndex) override;
    int GetCount() const override;
    bool Add(CControlUI* pControl) override;
    bool AddAt(CControlUI* pControl, int iIndex) override;
    bool Remove(CControlUI* pControl, bool bDoNotDestroy = false) override;
    bool RemoveAt(int iIndex, bool bDoNotDestroy = false) override;
    void RemoveAll() override;

    void DoEvent(TEventUI& event) override;
    void SetVisible(bool bVisible = true) override;
    void SetInternVisible(bool bVisible = true) override;
    void SetMouseEnabled(bool bEnable = true) override;

    virtual RECT GetInset() const { return m_rcInset; }
    virtual void SetInset(RECT rcInset);
    virtual int GetChildPadding() const { return m_iChildPadding; }
    virtual void SetChildPadding(int iPadding);
    virtual bool IsAutoDestroy() const { return m_bAutoDestroy; }
    virtual void SetAutoDestroy(bool bAuto) { m_bAutoDestroy = bAuto; }
    virtual bool IsDelayedDestroy() const { return m_bDelayedDestroy; }
    virtual void SetDelayedDestroy(bool bDelayed) { m_bDelayedDestroy = bDelayed; }
    virtual bool IsMouseChildEnabled() const { return m_bMouseChildEnabled; }
    virtual void SetMouseChildEnabled(bool bEnable = true) { m_bMouseChildEnabled = bEnable; }

    virtual int FindSelectable(int iIndex, bool bForward = true) const;

    // A separator makes the container a splitter: dragged by its right
    // (sepwidth > 0) or left (< 0) edge it takes a new fixed width, by its
    // bottom (sepheight > 0) or top (< 0) edge a new fixed height, and sends
    // "separatormoved" when the drag ends.
    void SetSepWidth(int iWidth) { m_iSepWidth = iWidth; }
    int GetSepWidth() const { return m_iSepWidth; }
    void SetSepHeight(int iHeight) { m_iSepHeight = iHeight; }
    int GetSepHeight() const { return m_iSepHeight; }
    bool IsSeparatorDragged() const { return m_bSepDragged; }
    UINT GetControlFlags() const override;

    void SetPos(RECT rc, bool bNeedInvalidate = true) override;
    void Move(SIZE szOffset, bool bNeedInvalidate = true) override;
    void DoPaint(HDC hDC, const RECT& rcPaint) override;
    void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
    void SetManager(CPaintManagerUI* pManager, CControlUI* pParent, bool bInit = true) override;
    CControlUI* FindControl(FINDCONTROLPROC Proc, LPVOID pData, UINT uFlags) override;

    bool SetSubControlText(LPCTSTR pstrSubControlName, LPCTSTR pstrText);
    bool SetSubControlFixedHeight(LPCTSTR pstrSubControlName, int cy);
    bool SetSubControlFixedWdith(LPCTSTR pstrSubControlName, int cx);
    bool SetSubControlUserData(LPCTSTR pstrSubControlName, LPCTSTR pstrText);
    CDuiString GetSubControlText(LPCTSTR pstrSubControlName);
    CControlUI* FindSubControl(LPCTSTR pstrSubControlName);

    virtual SIZE GetScrollPos() const;
    virtual SIZE GetScrollRange() const;
    virtual void SetScrollPos(SIZE szPos);
    virtual void LineUp();
    virtual void LineDown();
    virtual void PageUp();
    virtual void PageDown();
    virtual void HomeUp();
    virtual void EndDown();
    virtual void LineLeft();
    virtual void LineRight();
    virtual void PageLeft();
    virtual void PageRight();
    virtual void HomeLeft();
    virtual void EndRight();
    virtual void EnableScrollBar(bool bEnableVertical = true, bool bEnableHorizontal = false);
    virtual CScrollBarUI* GetVerticalScrollBar() const { return m_pVerticalScrollBar; }
    virtual CScrollBarUI* GetHorizontalScrollBar() const { return m_pHorizontalScrollBar; }

protected:
    // Runs `change` on the named sub-control; false when there is none.
    template <class Change> bool WithSubControl(LPCTSTR name, Change change);

    // Takes a child as Add does, without asking for a new layout: for a row
    // that is being laid out, or placed again at once.
    void AddWithoutLayout(CControlUI* pControl);
    virtual void SetFloatPos(int iIndex);
    virtual void ProcessScrollBar(RECT rc, int cxRequired, int cyRequired);
    // The client rectangle for children: the item minus inset and scroll bars.
    RECT ChildArea() const;
    void ScrollBy(int dx, int dy);
    // The grip of the separator, empty without one.
    RECT SeparatorRect() const;
    // True when the event belonged to the separator's drag.
    bool DoSeparatorEvent(TEventUI& event);
    int ViewWidth() const;
    int ViewHeight() const;
    // Indices of the children that may meet rc, in order; layouts that know
    // their order narrow this to the rows in rc, so that painting and hit
    // tests do not grow with the number of rows.
    virtual void ChildrenIn(const RECT& rc, std::vector<int>& out) const;

    std::vector<CControlUI*> m_items;
    RECT m_rcInset{0, 0, 0, 0};
    int m_iChildPadding = 0;
    bool m_bAutoDestroy = true;
    bool m_bDelayedDestroy = true;
    bool m_bMouseChildEnabled = true;
    bool m_bScrollProcess = false;
    CScrollBarUI* m_pVerticalScrollBar = nullptr;
    CScrollBarUI* m_pHorizontalScrollBar = nullptr;
    int m_nScrollStepSize = 0;
    int m_iSepWidth = 0;
    int m_iSepHeight = 0;
    bool m_bSepDragged = false;
    POINT m_ptSepFrom{0, 0};
    int m_iSepFromSize = 0;
};

class CVerticalLayoutUI : public CContainerUI
{
public:
    LPCTSTR GetClass() const override;
    LPVOID GetInterface(LPCTSTR pstrName) override;
    void SetPos(RECT rc, bool bNeedInvalidate = true) override;
    // Scrolling moves only the rows that come into view.
    void SetScrollPos(SIZE szPos) override;
    void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
    // Where the last layout put child index, padding left out, relative to
    // the top-left of the unscrolled child area; false for a child it did
    // not place (hidden, floating) or before any layout.
    bool GetLaidOutRect(int index, RECT& rc) const;

protected:
    void ChildrenIn(const RECT& rc, std::vector<int>& out) const override;
    std::vector<int> m_floats;
    // Laid-out rows in order: child index and its rectangle at scroll offset 0.
    struct Row
    {
        int index;
        RECT rc;
    };
    std::vector<Row> m_rows;
    POINT m_rowsOrigin{0, 0}; // the child area's top-left at the last layout
    bool m_bRowsValid = false;
};

class CHorizontalLayoutUI : public CContainerUI
{
public:
    LPCTSTR GetClass() const override;
    LPVOID GetInterface(LPCTSTR pstrName) override;
    void SetPos(RECT rc, bool bNeedInvalidate = true) override;
    void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
};

class CTileLayoutUI : public CContainerUI
{
public:
    LPCTSTR GetClass() const override;
    LPVOID GetInterface(LPCTSTR pstrName) override;
    void SetPos(RECT rc, bool bNeedInvalidate = true) override;
    SIZE GetItemSize() const { return m_szItem; }
    void SetItemSize(SIZE szItem);
    int GetColumns() const { return m_nColumns; }
    void SetColumns(int nCols);
    void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;

protected:
    SIZE m_szItem{0, 0};
    int m_nColumns = 1;
};

class CTabLayoutUI : public CContainerUI
{
public:
    LPCTSTR GetClass() const override;
    LPVOID GetInterface(LPCTSTR pstrName) override;
    bool Add(CControlUI* pControl) override;
    bool AddAt(CControlUI* pControl, int iIndex) override;
    bool Remove(CControlUI* pControl, bool bDoNotDestroy = false) override;
    void RemoveAll() override;
    int GetCurSel() const { return m_iCurSel; }
    virtual bool SelectItem(int iIndex);
    virtual bool SelectItem(CControlUI* pControl);
    void SetPos(RECT rc, bool bNeedInvalidate = true) override;
    void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;

protected:
    int m_iCurSel = -1;
};

} // namespace DuiLib
